/*
 * Shows ten labels of help text with a back button. The nib builder creates the labels, places
 * them and hands each to the controller through setLab; viewDidLoad then adds the button and has
 * loadTheText fill the labels by position from labelKeys. The view owns the labels while the
 * controller keeps weak references, so the controller's access to them ends with the view.
 */
#include "app/techview_view_controller.h"

#include "app/app_resources.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kClassName = "techviewViewController";
constexpr const char* kNibIos7 = "techviewViewController_ios7";
constexpr const char* kNibClassic = "techviewViewController";
constexpr const char* kHomeClass = "ViewController2";
constexpr const char* kHomeNib = "ViewController2";

// The nibs' layout: the title line, then nine lines of help 36 points apart. Before system 7 the screen's view starts
// below the status bar, so everything stands 20 points higher.
constexpr double kTitleYIos7 = 70;
constexpr double kFirstLineYIos7 = 110;
constexpr double kLineGap = 36;
constexpr double kClassicShift = 20;

std::shared_ptr<platform::View> buildNib(techviewViewController& owner, bool ios7) {
    const double shift = ios7 ? 0 : kClassicShift;
    auto root = platform::View::make(Rect(0, 0, 320, ios7 ? 480 : 460));
    root->setBackgroundColor(Color::whiteColor());
    for (int i = 1; i <= techviewViewController::kLabelCount; ++i) {
        std::shared_ptr<platform::Label> label;
        if (i == 1) {
            label = platform::Label::make(Rect(0, kTitleYIos7 - shift, 320, 30));
            label->setTextAlignment(platform::TextAlignment::Center);
            label->setFont(platform::Font::boldSystemFont(18));
        } else {
            // i = 2 is the first help line, at 110; i = 10 stands at 110 + 36 * 8 = 398 and ends
            // at 432 of 480. With the classic shift it ends at 412 of 460.
            label = platform::Label::make(Rect(20, kFirstLineYIos7 - shift + kLineGap * (i - 2), 280, 34));
            label->setFont(platform::Font::systemFont(13));
            label->setNumberOfLines(2);
            label->setLineBreakMode(platform::LineBreakMode::WordWrap);
        }
        label->setAccessibilityIdentifier("lab" + std::to_string(i));
        label->setBackgroundColor(Color::clear());
        label->setTextColor(Color::black());
        root->addSubview(label);
        // After this iteration the subview list is what keeps the label alive, since setLab stores
        // only a weak reference.
        owner.setLab(i, label);
    }
    return root;
}

}  // namespace

const std::array<const char*, techviewViewController::kLabelCount>& techviewViewController::labelKeys() {
    // Position is the link: entry 0 belongs to lab1. A list shorter than kLabelCount would still
    // compile and leave null pointers at its end.
    static const std::array<const char*, kLabelCount> keys = {
        "help_title", "help_question", "help_cannotSavePic", "help_setting",     "help_secret",
        "help_pic",   "help_logo",     "help_turnOn",        "help_anyQuestion", "help_email",
    };
    return keys;
}

techviewViewController::techviewViewController(const std::string& nibName) : ViewController(nibName) {
    setNibName(chooseNibName());
}

std::string techviewViewController::chooseNibName() {
    return isIos7OrLater() ? kNibIos7 : kNibClassic;
}

void techviewViewController::registerNibs() {
    platform::NibRegistry::add(kNibIos7, [](platform::ViewController& owner) {
        // The cast to a reference throws std::bad_cast if this nib is loaded for a controller of
        // another class.
        return buildNib(dynamic_cast<techviewViewController&>(owner), true);
    });
    platform::NibRegistry::add(kNibClassic, [](platform::ViewController& owner) {
        return buildNib(dynamic_cast<techviewViewController&>(owner), false);
    });
}

void techviewViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties&) {
        return std::make_shared<techviewViewController>(nibName);
    });
}

void techviewViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    backButton_->setTwoStyle("back");
    backButton_->setAccessibilityIdentifier("back");
    backButton_->addTarget(this, "backApp", platform::ControlEventTouchUpInside,
                           [this](platform::Control&) { backApp(); });
    view()->addSubview(backButton_);
    // The nib's labels are connected by now; before that, loadTheText would find each one null and
    // set nothing.
    loadTheText();
}

void techviewViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Dropping the view also releases its hold on the labels, and once they are destroyed lab(i)
    // gives null. A view still in a window is kept.
    if (isViewLoaded() && view()->window() == nullptr) setView(nullptr);
}

void techviewViewController::loadTheText() {
    for (int i = 1; i <= kLabelCount; ++i) {
        // lab() counts from 1 and the keys from 0, so lab10 takes entry 9. A null label is
        // skipped.
        if (auto label = lab(i)) label->setText(app_resources::localizedString(labelKeys()[i - 1]));
    }
}

// The window may let go of this screen during the call, so no code that uses its members may
// follow.
void techviewViewController::backApp() { openScreen(*this, kHomeClass, kHomeNib, ScreenTransition::Back); }

std::shared_ptr<platform::Label> techviewViewController::lab(int i) const {
    if (i < 1 || i > kLabelCount) return nullptr;
    return labs_[i - 1].lock();
}

void techviewViewController::setLab(int i, const std::shared_ptr<platform::Label>& label) {
    if (i < 1 || i > kLabelCount) return;
    labs_[i - 1] = label;
}
