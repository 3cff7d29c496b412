#pragma once
// techviewViewController: the help screen. Ten labels of localized help text, given by the nib and filled by
// loadTheText; the Back button pushes a new home screen in from the left.
//
// Nib choice (the name the opener gives, "techViewController", is ignored): "techviewViewController_ios7" from system
// 7.0 on, else "techviewViewController". The nibs give the ten labels lab1 to lab10 (accessibility ids "lab1" to
// "lab10"); registerNibs() registers them.

#include "app/screen_buttons.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <array>
#include <memory>
#include <string>

class techviewViewController : public platform::ViewController {
public:
    static constexpr int kLabelCount = 10;
    // The localization key of each label, lab1 first.
    static const std::array<const char*, kLabelCount>& labelKeys();

    // The nib name callers pass; the screen chooses its own.
    explicit techviewViewController(const std::string& nibName = "techViewController");

    std::string className() const override { return "techviewViewController"; }

    static std::string chooseNibName();
    // Registers the two nibs with the NibRegistry (again is harmless).
    static void registerNibs();
    // Registers the nibs and the screen's factory (class name "techviewViewController") with the screen registry.
    static void registerScreen();

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    // Sets each label's text to the localized text of its key.
    void loadTheText();
    // A new home screen, pushed in from the left.
    void backApp();

    // Label i (1 to 10), connected by the nib; null before the view loads.
    std::shared_ptr<platform::Label> lab(int i) const;
    void setLab(int i, const std::shared_ptr<platform::Label>& label);
    const std::shared_ptr<Back_Btn>& backButton() const { return backButton_; }

private:
    std::array<std::weak_ptr<platform::Label>, kLabelCount> labs_;
    std::shared_ptr<Back_Btn> backButton_;
};
