#include "app/screen_switch.h"
#include "app/teamview_view_controller.h"
#include "app/techview_view_controller.h"
#include "app/twotype_view_controller.h"
#include "app/view_controller2.h"
#include "editor/view_controller.h"

void registerApplicationScreens() {
    ViewController2::registerNibs();
    ScreenRegistry::add("ViewController2", [](const std::string& nibName, const ScreenProperties&) {
        return std::make_shared<ViewController2>(nibName);
    });
    twotypeViewController::registerScreen();
    teamviewViewController::registerScreen();
    techviewViewController::registerScreen();
    editor::ViewController::registerScreen();
}
