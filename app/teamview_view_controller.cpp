/*
 * Builds the team-information screen in code: the registered nib builders supply a bare white
 * view, and viewDidLoad puts the title, seven single lines, two wrapping labels and the back
 * button on it. The system version picks both the nib and the frames. registerScreen has to run
 * before another screen can open this one by class name, and backApp leaves through openScreen.
 */
#include "app/teamview_view_controller.h"

#include "app/app_resources.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kClassName = "teamviewViewController";
constexpr const char* kNibIos7 = "teamviewViewController_ios7";
constexpr const char* kNibClassic = "teamviewViewController";
constexpr const char* kHomeClass = "ViewController2";
constexpr const char* kHomeNib = "ViewController2";

constexpr const char* kTeamFont = "Heiti KS";
constexpr int kSingleLines = 7;
constexpr double kLineSpacing = 4;


// The nibs give only the view.
std::shared_ptr<platform::View> buildNib(bool ios7) {
    // The classic view is 20 points shorter, the same 20 by which viewDidLoad raises its labels
    // (76 against 96 for the first line).
    auto root = platform::View::make(Rect(0, 0, 320, ios7 ? 480 : 460));
    root->setBackgroundColor(Color::whiteColor());
    return root;
}

std::shared_ptr<platform::Label> makeLabel(const Rect& frame, const std::string& key) {
    auto label = platform::Label::make(frame);
    label->setAccessibilityIdentifier(key);
    label->setTextColor(Color::black());
    label->setBackgroundColor(Color::clear());
    return label;
}

}  // namespace

teamviewViewController::teamviewViewController(const std::string& nibName) : ViewController(nibName) {
    setNibName(chooseNibName());
}

std::string teamviewViewController::chooseNibName() { return isIos7OrLater() ? kNibIos7 : kNibClassic; }

void teamviewViewController::registerNibs() {
    platform::NibRegistry::add(kNibIos7, [](platform::ViewController&) { return buildNib(true); });
    platform::NibRegistry::add(kNibClassic, [](platform::ViewController&) { return buildNib(false); });
}

void teamviewViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties&) {
        return std::make_shared<teamviewViewController>(nibName);
    });
}

void teamviewViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Asked again instead of derived from the nib name chosen in the constructor, so the device
    // profile has to stay the same in between for frames and view to match.
    const bool ios7 = isIos7OrLater();
    auto root = view();
    // Loading can happen again after a memory warning has dropped the view; without this the new
    // labels would pile up behind the old ones.
    labels_.clear();

    // The title, in the label's default font.
    auto title = makeLabel(Rect(0, ios7 ? 22 : 2, 320, 40), "team_introduce");
    title->setText(app_resources::localizedString("team_introduce"));
    title->setTextAlignment(platform::TextAlignment::Center);
    root->addSubview(title);
    labels_.push_back(title);

    // Seven single lines, 23 points apart.
    for (int i = 0; i < kSingleLines; ++i) {
        const std::string key = "team_infomation" + std::to_string(i + 1);
        // For i = 6 the top is 96 + 138 = 234 and the bottom 254, 3 points above the first
        // wrapping label at 257; before system 7 the same sums give 214, 234 and 237.
        auto line = makeLabel(Rect(40, (ios7 ? 96 : 76) + 23.0 * i, 300, 20), key);
        line->setText(app_resources::localizedString(key));
        line->setTextAlignment(platform::TextAlignment::Left);
        line->setFont(platform::Font::named(kTeamFont, i == 0 ? 17 : 14));
        root->addSubview(line);
        labels_.push_back(line);
    }

    // Two wrapping labels with 4 points between their lines.
    struct Wrapped {
        const char* key;
        double fontSize;
        double yIos7;
        double yBefore7;
    };
    for (const Wrapped& w : {Wrapped{"team_infomation8", 17, 257, 237}, Wrapped{"team_infomation9", 10, 284, 264}}) {
        auto label = makeLabel(Rect(40, ios7 ? w.yIos7 : w.yBefore7, 120, 30), w.key);
        label->setNumberOfLines(0);
        label->setAttributedText({app_resources::localizedString(w.key), kLineSpacing});
        label->setFont(platform::Font::named(kTeamFont, w.fontSize));
        root->addSubview(label);
        labels_.push_back(label);
    }

    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    backButton_->setTwoStyle("back");
    backButton_->setAccessibilityIdentifier("back");
    // The closure holds a bare `this`; a shared pointer would close a cycle through backButton_
    // and keep the screen alive.
    backButton_->addTarget(this, "backApp", platform::ControlEventTouchUpInside,
                           [this](platform::Control&) { backApp(); });
    root->addSubview(backButton_);
}

void teamviewViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // A view in a window stays. isViewLoaded comes first so that view() does not load one only to
    // drop it. labels_ and backButton_ hold the old objects until the next viewDidLoad.
    if (isViewLoaded() && view()->window() == nullptr) setView(nullptr);
}

void teamviewViewController::backApp() { openScreen(*this, kHomeClass, kHomeNib, ScreenTransition::Back); }
