/*
 * Assembles the home screen and routes its taps to the other screens. The constructor settles the
 * nib name, the builder registered under that name supplies the root view with its two nib
 * buttons, and viewDidLoad adds the remaining controls to that root and slides the four large ones
 * in. Nib and frames are chosen separately, the nib by pixel mode and then system version, the
 * frames by screen height crossed with version. Taps leave through openScreen; only the
 * single-person editor's path also plays a sound, consults the registry and writes GeneralData.
 */
#include "app/view_controller2.h"

#include "app/app_resources.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "platform/core/log.h"
#include "platform/graphics/font.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace {

// These names are the keys shared by chooseNibName and registerNibs, so a name changed in one
// place only would leave the screen asking for a nib nobody registered.
constexpr const char* kNibTall = "ViewController2_i5";
constexpr const char* kNibIos7 = "ViewController2_ios7";
constexpr const char* kNibClassic = "ViewController2";

// The layouts, one per screen kind.
const ViewController2::Layout kTallIos7Layout = {
    Rect(-577, 218, 100, 100), Rect(60, 218, 100, 100),  // man
    Rect(797, 218, 100, 100),  Rect(160, 218, 100, 100), // woman
    Rect(697, 332, 200, 40),   Rect(60, 332, 200, 40),   // pair
    Rect(-577, 382, 200, 40),  Rect(60, 382, 200, 40),   // history
    Rect(0, 180, 320, 20),                               // title
    Rect(0, 554, 320, 15),                               // footer
};
// Differs from the layout above in the footer alone, which sits 20 points higher (534 instead of
// 554).
const ViewController2::Layout kTallBefore7Layout = {
    Rect(-577, 218, 100, 100), Rect(60, 218, 100, 100),  // man
    Rect(797, 218, 100, 100),  Rect(160, 218, 100, 100), // woman
    Rect(697, 332, 200, 40),   Rect(60, 332, 200, 40),   // pair
    Rect(-577, 382, 200, 40),  Rect(60, 382, 200, 40),   // history
    Rect(0, 180, 320, 20),                               // title
    Rect(0, 534, 320, 15),                               // footer
};
const ViewController2::Layout kShortIos7Layout = {
    Rect(-577, 156, 100, 100), Rect(60, 156, 100, 100),  // man
    Rect(797, 156, 100, 100),  Rect(160, 156, 100, 100), // woman
    Rect(697, 274, 200, 40),   Rect(60, 274, 200, 40),   // pair
    Rect(-577, 324, 200, 40),  Rect(60, 324, 200, 40),   // history
    Rect(0, 120, 320, 20),                               // title
    Rect(0, 467, 320, 15),                               // footer
};
// The man and woman buttons stand as in the short layout above, while the rows around them move up
// by different amounts: pair 2 points, history 4, title 7 and footer 20.
const ViewController2::Layout kShortBefore7Layout = {
    Rect(-577, 156, 100, 100), Rect(60, 156, 100, 100),  // man
    Rect(797, 156, 100, 100),  Rect(160, 156, 100, 100), // woman
    Rect(697, 272, 200, 40),   Rect(60, 272, 200, 40),   // pair
    Rect(-577, 320, 200, 40),  Rect(60, 320, 200, 40),   // history
    Rect(0, 113, 320, 20),                               // title
    Rect(0, 447, 320, 15),                               // footer
};

constexpr double kTitleFontSize = 12;
constexpr double kTitleAlpha = 0.7;

// The screens the home screen opens.
constexpr const char* kSingleEditorClass = "ViewController";
constexpr const char* kSingleEditorNib = "ViewController";
constexpr const char* kPairChooserClass = "twotypeViewController";
constexpr const char* kPairChooserNib = "twotypeViewController";
constexpr const char* kHistoryClass = "picViewController";
constexpr const char* kHistoryNib = "picViewController";
constexpr const char* kTeamClass = "teamviewViewController";
constexpr const char* kTeamNib = "teamviewViewController";
constexpr const char* kHelpClass = "techviewViewController";
// Class and nib names differ here, unlike the pairs above, so one cannot stand in for the other.
constexpr const char* kHelpNib = "techViewController";


// ---- the nibs: the screen's view and the help and team buttons ----

const Color kNibBackground = Color::rgba(0.96, 0.95, 0.92);
// The two heights are 20 points apart, the height of the status bar that a view runs under from
// system 7.0 on.
constexpr double kNibButtonYBelowStatusBar = 26;
constexpr double kNibButtonYClassic = 6;
constexpr double kNibButtonWidth = 60;
constexpr double kNibButtonHeight = 30;
constexpr double kNibHelpX = 10;
// With a width of 60 the team button ends at x 310, leaving the same 10-point margin on a
// 320-point screen as the help button has on the left.
constexpr double kNibTeamX = 250;

std::shared_ptr<platform::Button> makeNibButton(const std::string& title, const std::string& id, const Rect& frame) {
    auto button = platform::Button::make(platform::ButtonType::Custom, frame);
    button->setTitle(title);
    button->setTitleColor(Color::white(0.3));
    button->setTitleColor(Color::white(0.6), platform::ControlStateHighlighted);
    button->setTitleFont(platform::Font::systemFont(15));
    button->setAccessibilityIdentifier(id);
    return button;
}

// Returns a builder that carries only the button height, which lets one function serve all three
// nibs. The owner must be a ViewController2: the reference cast throws std::bad_cast for anything
// else. The handlers keep a reference to that owner, so the buttons must not fire once it is gone.
platform::NibBuilder homeNib(double buttonY) {
    return [buttonY](platform::ViewController& owner) -> std::shared_ptr<platform::View> {
        auto& home = dynamic_cast<ViewController2&>(owner);
        auto root = platform::View::make(platform::Screen::main().bounds());
        root->setBackgroundColor(kNibBackground);
        auto help = makeNibButton("Help", "help", Rect(kNibHelpX, buttonY, kNibButtonWidth, kNibButtonHeight));
        help->addTarget(&home, "techMessage", platform::ControlEventTouchUpInside,
                        [&home](platform::Control&) { home.techMessage(); });
        root->addSubview(help);
        auto team = makeNibButton("Team", "team", Rect(kNibTeamX, buttonY, kNibButtonWidth, kNibButtonHeight));
        team->addTarget(&home, "infoMessage", platform::ControlEventTouchUpInside,
                        [&home](platform::Control&) { home.infoMessage(); });
        root->addSubview(team);
        return root;
    };
}

}  // namespace

ViewController2::ViewController2(const std::string& nibName) {
    (void)nibName;  // the screen chooses its own nib
    setNibName(chooseNibName());
}

std::string ViewController2::chooseNibName() {
    const auto& screen = platform::Screen::main();
    // hasCurrentMode comes first so that the size is read only when there is a mode. Without one
    // the choice falls through to the system version.
    if (screen.hasCurrentMode() && screen.currentModeSize() == platform::Size{640, 1136}) return kNibTall;
    if (isIos7OrLater()) return kNibIos7;
    return kNibClassic;
}

void ViewController2::registerNibs() {
    platform::NibRegistry::add(kNibTall, homeNib(kNibButtonYBelowStatusBar));
    platform::NibRegistry::add(kNibIos7, homeNib(kNibButtonYBelowStatusBar));
    platform::NibRegistry::add(kNibClassic, homeNib(kNibButtonYClassic));
}

// Hands out a reference to one of the constants above, which live as long as the program, so a
// caller may keep it beyond the call.
const ViewController2::Layout& ViewController2::currentLayout() {
    if (isTallScreen()) return isIos7OrLater() ? kTallIos7Layout : kTallBefore7Layout;
    return isIos7OrLater() ? kShortIos7Layout : kShortBefore7Layout;
}

void ViewController2::viewDidLoad() {
    ViewController::viewDidLoad();

    // A failed seeding is only logged; the home screen still builds itself completely.
    auto seeded = history_file::seed();
    if (!seeded) platform::logEvent("history", "seeding the history file failed: " + seeded.error().message);

    auto root = view();
    // Turns a member function into a handler of the shape addTarget takes. The inner lambda copies
    // both this and the member pointer, so it stays valid after viewDidLoad returns, for as long
    // as the controller exists.
    auto action = [this](void (ViewController2::*member)()) {
        return [this, member](platform::Control&) { (this->*member)(); };
    };

    // Controls begin with an empty frame; their real frames come at the end of the method, once
    // the layout is known.
    edit1Button_ = std::make_shared<Main_boy_gril_Btn>(Rect());
    edit1Button_->setImage(app_resources::image("homepagbt_boy2"), platform::ControlStateNormal);
    edit1Button_->setImage(app_resources::image("homepagbt_boy2_down"), platform::ControlStateHighlighted);
    edit1Button_->addTarget(this, "editMessage", platform::ControlEventTouchUpInside,
                            action(&ViewController2::editMessage));
    edit1Button_->setAccessibilityIdentifier("man");
    root->addSubview(edit1Button_);
    edit1Button_->setSex("m");

    edit2Button_ = std::make_shared<Main_boy_gril_Btn>(Rect());
    edit2Button_->setImage(app_resources::image("homepagbt_girl2"), platform::ControlStateNormal);
    edit2Button_->setImage(app_resources::image("homepagbt_girl2_down"), platform::ControlStateHighlighted);
    edit2Button_->addTarget(this, "editMessage2", platform::ControlEventTouchUpInside,
                            action(&ViewController2::editMessage2));
    edit2Button_->setAccessibilityIdentifier("woman");
    root->addSubview(edit2Button_);
    edit2Button_->setSex("f");

    historyBtn_ = platform::Button::withType<His_two_btn>(platform::ButtonType::Custom);
    historyBtn_->setStyle("his");
    historyBtn_->addTarget(this, "historyApp", platform::ControlEventTouchUpInside,
                           action(&ViewController2::historyApp));
    historyBtn_->setAccessibilityIdentifier("history");
    root->addSubview(historyBtn_);

    twoManBtn_ = platform::Button::withType<His_two_btn>(platform::ButtonType::Custom);
    twoManBtn_->setStyle("two");
    twoManBtn_->addTarget(this, "twoMessage", platform::ControlEventTouchUpInside,
                          action(&ViewController2::twoMessage));
    twoManBtn_->setAccessibilityIdentifier("pair");
    root->addSubview(twoManBtn_);

    titleLabel_ = platform::Label::make();
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setText(app_resources::localizedString("main_title"));
    titleLabel_->setTextColor(Color::black());
    titleLabel_->setAlpha(kTitleAlpha);
    titleLabel_->setFont(platform::Font::named(platform::fontFamilyNames().front(), kTitleFontSize));
    titleLabel_->setTextAlignment(platform::TextAlignment::Center);
    root->addSubview(titleLabel_);

    underLine_ = std::make_shared<UnderLine>(Rect());
    root->addSubview(underLine_);

    // The buttons start off-screen and slide in together; the title and the footer stand at once.
    const Layout& layout = currentLayout();
    edit1Button_->setFrame(layout.manStart);
    edit2Button_->setFrame(layout.womanStart);
    twoManBtn_->setFrame(layout.pairStart);
    historyBtn_->setFrame(layout.historyStart);
    titleLabel_->setFrame(layout.title);
    underLine_->setFrame(layout.footer);
    // Start frames are set before this call and end frames inside it, because only changes made
    // within the block are animated. Each button covers 637 points, for instance the man from -577
    // to 60 and the woman from 797 to 160, so all four move at the same pace and arrive together.
    platform::View::animate(kEntryAnimationDuration, [this, &layout] {
        edit1Button_->setFrame(layout.manEnd);
        edit2Button_->setFrame(layout.womanEnd);
        twoManBtn_->setFrame(layout.pairEnd);
        historyBtn_->setFrame(layout.historyEnd);
    });
}

void ViewController2::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Drops the view only while it is off-screen, and asks isViewLoaded first so that view() is
    // called only for a view that exists. viewDidLoad assigns every control member anew, so it can
    // run again on a fresh view.
    if (isViewLoaded() && view()->window() == nullptr) setView(nullptr);
}

platform::ImagePtr ViewController2::convertViewToImage(const platform::View& view) {
    return platform::renderView(view, 0, /*opaque=*/false);
}

// The sound plays before the registry check, so it is heard even when the editor cannot open.
// GeneralData changes only after that check, so a refused tap leaves the shared state alone, and
// before openScreen, so the editor already finds two_ind 0 when it is created.
void ViewController2::openSingleEditor(const char* sound, int sex) {
    app_resources::playSound(sound, "wav");
    if (!ScreenRegistry::contains(kSingleEditorClass)) {
        platform::logEvent("screen", std::string("screen not available yet: ") + kSingleEditorClass);
        return;
    }
    GeneralData::sharedInstance().setTwo_ind(0);
    openScreen(*this, kSingleEditorClass, kSingleEditorNib, ScreenTransition::None, {{"sex_ind", sex}});
}

void ViewController2::editMessage() { openSingleEditor("boy", 1); }
void ViewController2::editMessage2() { openSingleEditor("girl", 0); }

// Passes two_ind as a property of the new screen and leaves GeneralData as it is, unlike
// openSingleEditor.
void ViewController2::twoMessage() {
    openScreen(*this, kPairChooserClass, kPairChooserNib, ScreenTransition::Forward, {{"two_ind", 1}});
}

void ViewController2::historyApp() { openScreen(*this, kHistoryClass, kHistoryNib, ScreenTransition::Forward); }
void ViewController2::infoMessage() { openScreen(*this, kTeamClass, kTeamNib, ScreenTransition::Forward); }
void ViewController2::techMessage() { openScreen(*this, kHelpClass, kHelpNib, ScreenTransition::Forward); }
