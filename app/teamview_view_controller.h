#pragma once
// teamviewViewController: the team-information screen. A title and nine lines of localized text that the screen lays
// out itself (the nib gives only the view); the Back button pushes a new home screen in from the left.
//
// Nib choice (the name the opener gives is ignored): "teamviewViewController_ios7" from system 7.0 on, else
// "teamviewViewController"; registerNibs() registers them.
//
// Layout (x, y, width, height; iOS 7 = system 7.0 or later; black text on clear):
//   title "team_introduce"          centred, default label font   (0, 22, 320, 40) on iOS 7, (0, 2, 320, 40) before
//   "team_infomation1" to "...7"    left, "Heiti KS" 17 then 14    (40, 96 + 23 i, 300, 20), before: 76 + 23 i
//   "team_infomation8", "...9"      any number of lines, line spacing 4, "Heiti KS" 17 / 10,
//                                   (40, 257 / 284, 120, 30) on iOS 7, (40, 237 / 264, 120, 30) before

#include "app/screen_buttons.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>
#include <vector>

class teamviewViewController : public platform::ViewController {
public:
    // The nib name callers pass ("teamviewViewController"); the screen chooses its own.
    explicit teamviewViewController(const std::string& nibName = "teamviewViewController");

    std::string className() const override { return "teamviewViewController"; }

    static std::string chooseNibName();
    // Registers the two nibs with the NibRegistry (again is harmless).
    static void registerNibs();
    // Registers the nibs and the screen's factory (class name "teamviewViewController") with the screen registry.
    static void registerScreen();

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    // A new home screen, pushed in from the left.
    void backApp();

    // The labels viewDidLoad made: the title, then the nine lines in order.
    const std::vector<std::shared_ptr<platform::Label>>& labels() const { return labels_; }
    const std::shared_ptr<Back_Btn>& backButton() const { return backButton_; }

private:
    std::vector<std::shared_ptr<platform::Label>> labels_;
    std::shared_ptr<Back_Btn> backButton_;
};
