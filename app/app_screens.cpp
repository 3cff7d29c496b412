/*
 * Registers the built-in screens first, then runs the registrars queued through
 * addScreenRegistrar, in the order they were added.
 */
#include "app/screen_switch.h"
#include "app/teamview_view_controller.h"
#include "app/techview_view_controller.h"
#include "app/twotype_view_controller.h"
#include "app/view_controller2.h"

#include <vector>

namespace {
// Built on first use, so a static initialiser in another source file can already add to it.
std::vector<std::function<void()>>& registrars() {
    static std::vector<std::function<void()>> list;
    return list;
}
}  // namespace

void addScreenRegistrar(std::function<void()> registrar) { registrars().push_back(std::move(registrar)); }

void registerApplicationScreens() {
    ViewController2::registerNibs();
    ScreenRegistry::add("ViewController2", [](const std::string& nibName, const ScreenProperties&) {
        return std::make_shared<ViewController2>(nibName);
    });
    twotypeViewController::registerScreen();
    teamviewViewController::registerScreen();
    techviewViewController::registerScreen();
    // A registrar must not add another one: growing the vector could invalidate this loop's
    // iterators.
    for (const auto& registrar : registrars()) registrar();
}
