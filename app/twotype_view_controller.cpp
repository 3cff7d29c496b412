/*
 * Lets the user choose which kind of pair to edit. The nib builder lays out the title and three
 * buttons, whose taps call the two_..._Message methods; these pass a pair kind and a starting sex
 * to openPairEditor, which makes the editor, records the choice in the shared GeneralData and
 * swaps the editor in without a transition. The kind thus travels twice, as a property of the
 * editor and as shared state, and the two must agree.
 */
#include "app/twotype_view_controller.h"

#include "app/app_resources.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "platform/core/log.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"

using platform::Color;
using platform::Rect;

namespace {

constexpr const char* kClassName = "twotypeViewController";
constexpr const char* kNibTall = "twotypeViewController_ios7";
constexpr const char* kNibSmallIos7 = "twotypeViewController_i4_ios7";
constexpr const char* kNibClassic = "twotypeViewController";

constexpr const char* kPairEditorClass = "twoViewController";
constexpr const char* kPairEditorNib = "twoViewController";
constexpr const char* kHomeClass = "ViewController2";
constexpr const char* kHomeNib = "ViewController2";

// These values reach the editor as two_type_ind and are stored in GeneralData, so renumbering them
// affects more than this screen. They do not follow the order of the buttons: Man & Woman is the
// second button but kind 2.
constexpr PairKind kManAndMan = 0;
constexpr PairKind kWomanAndWoman = 1;
constexpr PairKind kManAndWoman = 2;

// Where a nib puts the title and the first of the three pair-kind buttons (the others follow `gap` points apart).
struct NibLayout {
    double screenHeight;
    double titleY;
    double firstButtonY;
    double gap;
};
// The buttons' tops come to 180, 260 and 340 here, to 150, 220 and 290 in the small layout, and to
// 130, 200 and 270 in the classic one.
constexpr NibLayout kTallLayout{568, 90, 180, 80};
constexpr NibLayout kSmallIos7Layout{480, 80, 150, 70};
constexpr NibLayout kClassicLayout{460, 60, 130, 70};
constexpr double kButtonX = 60;
constexpr double kButtonWidth = 200;
constexpr double kButtonHeight = 50;

std::shared_ptr<platform::View> buildNib(twotypeViewController& owner, const NibLayout& layout) {
    auto root = platform::View::make(Rect(0, 0, 320, layout.screenHeight));
    root->setBackgroundColor(Color::whiteColor());

    auto title = platform::Label::make(Rect(0, layout.titleY, 320, 30));
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setFont(platform::Font::boldSystemFont(18));
    title->setBackgroundColor(Color::clear());
    root->addSubview(title);
    owner.setMyTitle(title);

    struct Choice {
        const char* id;
        const char* caption;
        // A member function pointer lets one loop wire all three buttons; `selector` is the same
        // method's name as text for addTarget.
        void (twotypeViewController::*action)();
        const char* selector;
    };
    const Choice choices[] = {
        {"two_mm", "Man & Man", &twotypeViewController::two_mm_Message, "two_mm_Message"},
        {"two_mf", "Man & Woman", &twotypeViewController::two_mf_Message, "two_mf_Message"},
        {"two_ff", "Woman & Woman", &twotypeViewController::two_ff_Message, "two_ff_Message"},
    };
    double y = layout.firstButtonY;
    for (const Choice& choice : choices) {
        auto button = platform::Button::make(platform::ButtonType::Custom,
                                             Rect(kButtonX, y, kButtonWidth, kButtonHeight));
        button->setAccessibilityIdentifier(choice.id);
        button->setTitle(choice.caption);
        button->setTitleColor(Color::rgba(6.0 / 255.0, 0.4, 1.0));
        button->setTitleColor(Color::rgba(226.0 / 255.0, 226.0 / 255.0, 226.0 / 255.0),
                              platform::ControlStateHighlighted);
        button->setBackgroundColor(Color::rgba(0.93, 0.95, 1.0));
        button->layer().cornerRadius = 8;
        // Copied out because `choices` ends with this function while the button keeps the closure.
        // `owner` is captured by reference, so the buttons must not fire after the controller is
        // gone.
        auto action = choice.action;
        button->addTarget(&owner, choice.selector, platform::ControlEventTouchUpInside,
                          [&owner, action](platform::Control&) { (owner.*action)(); });
        root->addSubview(button);
        y += layout.gap;
    }
    return root;
}

void addNib(const char* name, const NibLayout& layout) {
    // `layout` is captured by value, so the builder does not depend on the caller's reference when
    // it runs later. The cast throws std::bad_cast for a controller of another class.
    platform::NibRegistry::add(name, [layout](platform::ViewController& owner) {
        return buildNib(dynamic_cast<twotypeViewController&>(owner), layout);
    });
}

}  // namespace

twotypeViewController::twotypeViewController(const std::string& nibName) : ViewController(nibName) {
    setNibName(chooseNibName());
}

std::string twotypeViewController::chooseNibName() {
    const auto& screen = platform::Screen::main();
    // The screen mode is tested before the system version, so a 640 by 1136 screen gets the tall
    // nib even before system 7. Without a current mode the version alone decides.
    if (screen.hasCurrentMode() && screen.currentModeSize() == platform::Size{640, 1136}) return kNibTall;
    if (isIos7OrLater()) return kNibSmallIos7;
    return kNibClassic;
}

void twotypeViewController::registerNibs() {
    addNib(kNibTall, kTallLayout);
    addNib(kNibSmallIos7, kSmallIos7Layout);
    addNib(kNibClassic, kClassicLayout);
}

void twotypeViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties& properties) {
        auto screen = std::make_shared<twotypeViewController>(nibName);
        // Applied before the screen is returned, hence before openScreen can ask for its view. An
        // unknown name is logged and passed over, and the screen is still made.
        for (const auto& [name, value] : properties) {
            if (name == "two_ind") {
                screen->setTwo_ind(value);
            } else if (name == "two_type_ind") {
                screen->setTwo_type_ind(value);
            } else {
                platform::logEvent("screen", std::string(kClassName) + " has no property " + name);
            }
        }
        return screen;
    });
}

void twotypeViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The nib builder leaves the title blank and connects it through setMyTitle; the localized
    // text goes in here.
    if (auto title = myTitle()) title->setText(app_resources::localizedString("main_2Pmode"));

    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    backButton_->set2PStyle("back");
    backButton_->setAccessibilityIdentifier("back");
    backButton_->addTarget(this, "backApp", platform::ControlEventTouchUpInside,
                           [this](platform::Control&) { backApp(); });
    view()->addSubview(backButton_);
}

void twotypeViewController::didReceiveMemoryWarning() { ViewController::didReceiveMemoryWarning(); }

// Sex 1 goes with the two kinds that include a man, 0 with two women; Man & Woman therefore opens
// as kind 2, sex 1.
void twotypeViewController::two_mm_Message() { openPairEditor(kManAndMan, 1); }
void twotypeViewController::two_mf_Message() { openPairEditor(kManAndWoman, 1); }
void twotypeViewController::two_ff_Message() { openPairEditor(kWomanAndWoman, 0); }

void twotypeViewController::openPairEditor(PairKind kind, int sex) {
    // The editor is made and configured first (the left person is edited first) ...
    auto editor = ScreenRegistry::make(kPairEditorClass, kPairEditorNib,
                                       {{"sex_ind", sex}, {"two_ind", 1}, {"two_type_ind", kind}, {"two_op_ind", 0}});
    // Returning here leaves GeneralData as it was, so an editor that cannot be made does not
    // change the stored selection.
    if (!editor) return;
    // ... then the shared selection state, before the editor's view loads ...
    auto& data = GeneralData::sharedInstance();
    data.setTwo_type_ind(kind);
    data.setTwo_ind(1);
    data.setTwo_op_ind(0);
    // ... and the editor replaces this screen at once.
    switchRootViewController(*this, editor, ScreenTransition::None);
}

void twotypeViewController::backApp() { openScreen(*this, kHomeClass, kHomeNib, ScreenTransition::Back); }
