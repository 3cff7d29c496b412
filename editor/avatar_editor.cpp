/*
 * Runs an avatar editing screen: a web page draws the avatar, a catalogue below it offers the
 * parts, and each pick becomes a script call to the page. viewDidLoad builds the views and starts
 * the page load. The catalogue stores a pick in GeneralData and triggers a layout pass, in which
 * viewWillLayoutSubviews hands the current category to applyPick. pageLoaded_ gates this path:
 * until the page has shown the avatar no pick is sent, and saving or sharing is refused. A loading
 * cover, the speech-bubble text bar and a first-use guide lie over these views and come and go
 * with page, keyboard and buttons.
 */
#include "editor/avatar_editor.h"

#include "app/app_resources.h"
#include "app/history_file.h"
#include "app/progress_hud.h"
#include "app/screen_buttons.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "editor/editor_core.h"
#include "editor/share_flow.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/font.h"
#include "platform/system/photo_album.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/window.h"

#include <algorithm>

using platform::Color;
using platform::Rect;

namespace editor {

namespace {

namespace page = avatar_page;

constexpr const char* kPageTapSelector = "handleSingleTap:";

const Color kButtonTitleColor = Color::rgba(6 / 255.0, 102 / 255.0, 1.0, 1.0);
const Color kButtonHighlightColor = Color::white(226 / 255.0, 1.0);


// In each of the four layouts the page area ends exactly where the catalogue area begins, here 55
// + 284 = 339, so a change to one rectangle needs the matching change in the other. The host
// view's rectangle is relative to the catalogue area, hence its origin of 0, 0.
const AvatarEditor::Layout kTallIos7 = {17, Rect(0, 55, 320, 284), Rect(0, 339, 320, 330), Rect(0, 0, 320, 229), true};
const AvatarEditor::Layout kTallBefore7 = {0, Rect(0, 35, 320, 284), Rect(0, 319, 320, 330), Rect(0, 0, 320, 229),
                                           true};
const AvatarEditor::Layout kOtherIos7 = {17, Rect(0, 55, 320, 240), Rect(0, 295, 320, 330), Rect(0, 0, 320, 210),
                                         true};
const AvatarEditor::Layout kOtherBefore7 = {3, Rect(0, 45, 320, 240), Rect(0, 285, 320, 330), Rect(0, 0, 320, 220),
                                            false};

// The keyboard's end frame of a keyboard notification.
std::optional<Rect> keyboardEndFrame(const platform::Notification& note) {
    // A notification without an end frame gives nothing, and the keyboard handlers then leave the
    // text bar where it is.
    const platform::Value* value = note.userInfo.find(platform::kKeyboardFrameEndUserInfoKey);
    if (!value) return std::nullopt;
    return platform::rectFromValue(*value);
}

}  // namespace

// Chooses by two questions, tall screen and iOS 7 or later. The result refers to a constant of
// this file, so callers may keep the reference.
const AvatarEditor::Layout& AvatarEditor::currentLayout() {
    if (isTallScreen()) return isIos7OrLater() ? kTallIos7 : kTallBefore7;
    return isIos7OrLater() ? kOtherIos7 : kOtherBefore7;
}

AvatarEditor::AvatarEditor(std::string nibName, Profile profile)
    : platform::ViewController(std::move(nibName)),
      profile_(profile),
      pageLoad_("editor", std::string(profile.page) + ".html", profile.pageFailedKey) {}

// The keyboard handlers and the page tap hold a plain pointer to this editor, so both must be
// taken off before it goes; the web view or the notification centre could otherwise call into a
// destroyed object. The alert timers hold only a weak pointer to their alert and are stopped
// because nobody needs them any more.
AvatarEditor::~AvatarEditor() {
    if (keyboardObserved_) platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (auto& timer : alertTimers_) timer->invalidate();
    if (pageTap_ && webview_) webview_->removeGestureRecognizer(pageTap_.get());
}

std::string AvatarEditor::ToHex(int value) { return toHex(value); }

// ---- view set-up ----

void AvatarEditor::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    // Must come first among the view builders: it creates the bar, field and button that the end
    // of this method puts together, and the layout pass and viewWillAppear hide the bar by the
    // same pointer.
    buildTextBar();

    // One flag per person slot. 1 means that clothes, hat, hobby or background were last picked
    // singly, 0 that a preset last set them; applyPick and sendPartPick keep it up to date.
    backFlags_.fill(1);
    resetSelectionState();
    // The catalogue made below chooses its hair and cloth lists by this field.
    GeneralData::sharedInstance().setSex_ind(sexInd_);
    // buildWebView takes the left edge of the web view from screenx_, so this has to be set before
    // that call.
    screenx_ = 0;
    screeny_ = 0;

    buildButtons();
    // The catalogue area must exist before makeCatalogue runs, because that method adds the host's
    // view to it.
    viewB_ = platform::View::make(currentLayout().viewB);
    cont0_ = makeCatalogue();
    viewB_->setBackgroundColor(Color::rgba(1, 0, 0));
    view()->addSubview(viewB_);

    // The JY-connect session and the permissions of its sign-in.
    permissions_ = {"get_user_info",   "get_simple_userinfo", "add_album",        "add_idol",
                    "add_one_blog",    "add_pic_t",           "add_share",        "add_topic",
                    "check_page_fans", "del_idol",            "del_t",            "get_fanslist",
                    "get_idollist",    "get_info",            "get_other_info",   "get_repost_list",
                    "list_album",      "upload_pic",          "get_vip_info",     "get_vip_rich_info",
                    "get_intimate_friends_weibo",             "match_nick_tips_weibo"};
    // The session gets the editor as a weak pointer, since the editor owns the session and a
    // strong one would keep both alive for good.
    kestrelOAuth_ = KestrelOAuth::initWithAppId(
        kJyAppId,
        std::weak_ptr<KestrelSessionDelegate>(std::static_pointer_cast<AvatarEditor>(shared_from_this())));

    buildWebView();

    // The bar goes in after the catalogue area and the web view, which places it above both. It
    // starts at alpha 0 and stays invisible until showTextBar.
    mytextui_->addSubview(texta_);
    mytextui_->addSubview(button1_);
    view()->addSubview(mytextui_);
    mytextui_->setAlpha(0);

    if (isIos7OrLater()) ProgressHUD::dismiss();

    // The editor's first use and its guide are decided only from user defaults that have been read (as the launch's).
    auto defaults = platform::UserDefaults::standard();
    // An unreadable store must not pass for a first launch, which would show the guide again and
    // write over the flags. This return also skips whatever follows, so set-up that does not
    // depend on the defaults belongs above it.
    if (platform::Status read = defaults->readState(); !read) {
        platform::logEvent("editor", "no guide: the user defaults could not be read (" + read.error().message + ")");
        return;
    }
    // The very first start sets both keys. The second one stays true until the guide's button is
    // pressed, so a guide that was left without pressing it is built again the next time the view
    // loads.
    if (!defaults->boolForKey(profile_.everLaunchedKey)) {
        (void)defaults->setBool(profile_.everLaunchedKey, true);
        (void)defaults->setBool(profile_.firstLaunchKey, true);
    }
    if (defaults->boolForKey(profile_.firstLaunchKey)) buildGuide();
}

void AvatarEditor::buildTextBar() {
    // shared_from_this needs an editor that a shared_ptr already owns; called from the constructor
    // it would throw. That is why the delegates are set during view loading.
    auto self = std::static_pointer_cast<AvatarEditor>(shared_from_this());
    mytextui_ = platform::View::make(Rect(0, 295, 320, 36));
    texta_ = platform::TextField::make(Rect(4, 3, 240, 30));
    const bool systemButton = currentLayout().systemButton;
    button1_ = platform::Button::make(systemButton ? platform::ButtonType::System : platform::ButtonType::Custom,
                                      Rect(249.5, 3, 65, 30));
    // Only the layout for shorter screens before iOS 7 uses a custom button, which has no title
    // colours of its own and is given them here.
    if (!systemButton) {
        button1_->setTitle(app_resources::localizedString("Input"));
        button1_->setTitleColor(kButtonTitleColor);
        button1_->setTitleColor(kButtonHighlightColor, platform::ControlStateHighlighted);
        button1_->setTitleShadowColor(Color::rgba(1, 0, 0));
    }

    textb_ = platform::TextField::make(Rect(190, 60, 90, 90));
    textb_->setDelegate(self);
    textb_->setClearsOnBeginEditing(true);
    textb_->setFont(platform::Font::named("Arial", 12));
    textb_->setReturnKeyType(platform::ReturnKeyType::Done);
    texta_->setDelegate(self);
    // Added before the catalogue area and the web view, so this field lies beneath both of them.
    view()->addSubview(textb_);

    texta_->setFont(platform::Font::named("Arial", 16));
    texta_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    texta_->setReturnKeyType(platform::ReturnKeyType::Done);
    texta_->setPlaceholder(app_resources::localizedString("pleaseInputContent"));

    button1_->setBackgroundColor(Color::clear());
    button1_->setTitle(app_resources::localizedString("Input"));
    button1_->setTitleFont(platform::Font::named("Arial", 16));
    // The handler holds a plain pointer to the editor, which is sound as long as the button does
    // not outlive it.
    button1_->addTarget(this, "pressmytextButton:", platform::ControlEventTouchUpInside,
                        [this](platform::Control&) { pressmytextButton(); });
    mytextui_->setBackgroundColor(Color::whiteColor());
    mytextui_->setTag(10);
    mytext_.clear();
}

void AvatarEditor::buildButtons() {
    // Only Save and Share are placed by this value; the back button is given a style instead of a
    // frame.
    const double top = currentLayout().buttonTop;
    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    std::static_pointer_cast<Back_Btn>(backButton_)->setStyle(profile_.backStyle);
    backButton_->setAccessibilityIdentifier("back");

    // Builds a 70 by 40 button at the given left edge. Save at x = 125 reaches to 195 and so has
    // its middle at 160, the centre of the 320-point layout.
    auto makeTitled = [&](const char* key, double x, const char* id) {
        auto button = platform::Button::make(platform::ButtonType::Custom, Rect(x, top, 70, 40));
        button->setTitle(app_resources::localizedString(key));
        button->setTitleColor(kButtonTitleColor);
        button->setTitleColor(kButtonHighlightColor, platform::ControlStateHighlighted);
        button->setAccessibilityIdentifier(id);
        return button;
    };
    saveButton_ = makeTitled("PIC_Save", 125, "save");
    shareButton_ = makeTitled("PIC_Share", 253, "share");

    backButton_->addTarget(this, "backApp", platform::ControlEventTouchUpInside,
                           [this](platform::Control&) { backApp(); });
    saveButton_->addTarget(this, "saveScreen:", platform::ControlEventTouchUpInside,
                           [this](platform::Control&) { saveScreen(); });
    shareButton_->addTarget(this, "shareApp", platform::ControlEventTouchUpInside,
                            [this](platform::Control&) { shareApp(); });
    view()->addSubview(backButton_);
    view()->addSubview(saveButton_);
    view()->addSubview(shareButton_);
}

// Makes the catalogue scene and puts its view into viewB_, which must already exist. Returns null,
// after logging, when the storyboard gives another kind of controller; the editor then still
// opens, with an empty catalogue area.
std::shared_ptr<catalogue::HostViewController> AvatarEditor::makeCatalogue() {
    auto host = std::dynamic_pointer_cast<catalogue::HostViewController>(platform::StoryboardRegistry::instantiate(
        catalogue::HostViewController::kStoryboard, catalogue::HostViewController::kIdentifier));
    if (!host) {
        platform::logEvent("editor", "the catalogue scene is not a HostViewController");
        return nullptr;
    }
    host->view()->setFrame(currentLayout().hostView);
    viewB_->addSubview(host->view());
    viewB_->setBackgroundColor(Color::rgba(1, 0, 0));
    viewB_->bringSubviewToFront(host->view().get());
    return host;
}

// Builds the web view from the current layout and starts loading the page. The load's result
// arrives later in didFinishLoad or didFailLoad, so nothing here may count on the page being
// there.
void AvatarEditor::buildWebView() {
    const Layout& layout = currentLayout();
    screenwidth_ = int(layout.webView.width());
    screenheigth_ = int(layout.webView.height());
    screeny2_ = int(layout.webView.y());
    screeny_ = 0;

    webview_ = platform::WebView::make(Rect(screenx_, screeny2_, screenwidth_, screenheigth_));
    webview_->setBackgroundColor(Color::clear());
    webview_->setContentMode(platform::ContentMode::ScaleAspectFit);
    webview_->setDelegate(
        std::weak_ptr<platform::WebViewDelegate>(std::static_pointer_cast<AvatarEditor>(shared_from_this())));
    // With touches off, the page stays inert until showTextBar or the start of text editing turns
    // them on.
    if (!profile_.pageTouchableAtStart) webview_->setUserInteractionEnabled(false);
    if (webview_->scrollView()) webview_->scrollView()->setBounces(false);
    webview_->setOpaque(true);
    view()->addSubview(webview_);

    auto url = platform::Bundle::main().urlForResource(profile_.page, "html");
    if (!url) {
        // No cover is built over a page that will never load.
        coverBuilt_ = true;
        // No load is started on this path, so no load callback will set pageLoaded_: picks are not
        // sent, and sharing is refused with a message.
        pageLoad_.unavailable("it is missing from the bundle");
        return;
    }
    pageLoad_.start(webview_, platform::URLRequest(*url));
}

// Lays a full-screen view over everything built so far, filled from the profile's guide
// description. It has to be added last to cover the buttons as well. If the picture is missing the
// background stays clear, but labels and button still appear, so the guide can be closed.
void AvatarEditor::buildGuide() {
    const Guide spec = guide();
    viewA_ = platform::View::make(platform::Screen::main().bounds());
    viewA_->setCoverName("the guide");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    std::vector<std::shared_ptr<platform::Label>> labels;
    for (const GuideLabel& entry : spec.labels) {
        auto label = platform::Label::make(Rect());
        label->setBackgroundColor(Color::clear());
        // A size of 0 or less leaves the label its default font.
        if (entry.systemFontSize > 0) label->setFont(platform::Font::systemFont(entry.systemFontSize));
        label->setTextAlignment(platform::TextAlignment::Center);
        label->setTextColor(Color::whiteColor());
        label->setText(app_resources::localizedString(entry.key));
        label->setFrame(entry.frame);
        labels.push_back(std::move(label));
    }
    if (auto path = platform::Bundle::main().pathForResource(spec.picture, "png")) {
        if (auto picture = platform::Image::fromFile(*path)) viewA_->layer().setContents(*picture);
    }
    viewA_->setBackgroundColor(Color::clear());
    viewA_->setAlpha(1);

    auto button = platform::Button::make(platform::ButtonType::Custom,
                                         Rect(0, 0, spec.buttonSize.width, spec.buttonSize.height));
    button->setCenter(spec.buttonCenter);
    button->setTitle(app_resources::localizedString("mackSure"));
    button->setTitleColor(Color::whiteColor());
    button->setTitleColor(Color::whiteColor(), platform::ControlStateHighlighted);
    auto background = app_resources::image("teach_button");
    button->setBackgroundImage(background);
    button->setBackgroundImage(background, platform::ControlStateHighlighted);
    button->setAccessibilityIdentifier(spec.buttonId);
    button->addTarget(this, "pressEnterButton:", platform::ControlEventTouchUpInside,
                      [this](platform::Control&) { pressEnterButton(); });
    // Subviews added later lie on top, so this choice decides whether the labels cover the button
    // or the button covers the labels.
    if (spec.buttonFirst) viewA_->addSubview(button);
    for (auto& label : labels) viewA_->addSubview(std::move(label));
    if (!spec.buttonFirst) viewA_->addSubview(button);
    view()->addSubview(viewA_);
}

// Takes the guide away and clears the flag that viewDidLoad checks, so it is not built at the next
// load.
void AvatarEditor::pressEnterButton() {
    guideHidden();
    (void)platform::UserDefaults::standard()->setBool(profile_.firstLaunchKey, false);
}

void AvatarEditor::guideHidden() {
    if (viewA_) viewA_->removeFromSuperview();
}

// ---- appearance ----

void AvatarEditor::viewWillAppear(bool) {
    // The check covers a call made before viewDidLoad has built the bar. Only the alpha changes:
    // the bar keeps its text and its place, and showTextBar brings it back.
    if (mytextui_) mytextui_->setAlpha(0);
}

void AvatarEditor::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    becomeFirstResponder();
}

void AvatarEditor::viewWillDisappear(bool animated) {
    resignFirstResponder();
    platform::ViewController::viewWillDisappear(animated);
}

void AvatarEditor::didReceiveMemoryWarning() {
    platform::ViewController::didReceiveMemoryWarning();
    if (isViewLoaded() && view()->window() == nullptr) {
        // The view goes; what was registered for it goes with it, and a new view starts afresh.
        if (keyboardObserved_) platform::NotificationCenter::defaultCenter().removeObserver(this);
        // These flags describe the view being released. Left set, they would keep the next view
        // from getting its keyboard observers and its cover, would let picks go to a page not yet
        // loaded, and would make the new view's first layout pass look like a pick.
        keyboardObserved_ = false;
        coverBuilt_ = false;
        pageLoaded_ = false;
        lastLayoutBounds_.reset();
        if (pageTap_ && webview_) webview_->removeGestureRecognizer(pageTap_.get());
        // addPageTapOnce does nothing while this pointer is set, so it must be empty for the next
        // web view to get a recogniser.
        pageTap_.reset();
        setView(nullptr);
    }
}

bool AvatarEditor::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const {
    if (platform::Device::current().userInterfaceIdiom() != platform::UserInterfaceIdiom::Phone) return true;
    return orientation != platform::InterfaceOrientation::PortraitUpsideDown;
}

// ---- the page ----

void AvatarEditor::sendScript(const std::string& call) {
    // The script's result is dropped, and without a web view the call does nothing; callers get no
    // sign that the page took the change.
    if (webview_) (void)webview_->stringByEvaluatingJavaScriptFromString(call);
}

std::optional<bool> AvatarEditor::shouldStartLoad(platform::WebView&, const platform::URLRequest&,
                                                  platform::WebViewNavigationType) {
    return true;
}

void AvatarEditor::didStartLoad(platform::WebView&) {}

void AvatarEditor::didFinishLoad(platform::WebView& webView) {
    // The page has the whole avatar before it is asked whether it shows it.
    startPage();
    // A finished load is not enough: the page must also have drawn. Only Yes opens the way for
    // picks, saving and sharing. TryingAgain leaves cover and flag as they are and waits for the
    // next load callback.
    switch (pageLoad_.loaded(webView, /*mustDraw=*/true)) {
    case PageLoad::Shown::Yes:
        pageLoaded_ = true;
        removeLoadingCover(colorView_);
        break;
    case PageLoad::Shown::TryingAgain:
        break;
    case PageLoad::Shown::GivenUp:
        pageGivenUp();
        break;
    }
}

void AvatarEditor::didFailLoad(platform::WebView&, const platform::WebLoadError& error) {
    // The page load decides whether an error is final; otherwise the cover stays up.
    if (pageLoad_.failed(error)) pageGivenUp();
}

void AvatarEditor::pageGivenUp() {
    // The cover goes at once (and none is built later): the person has been told the page is not shown, so nothing
    // may still say it is loading, and Back and the other buttons answer.
    pageLoaded_ = false;
    // Matters when the failure comes before the first layout pass, which would otherwise still
    // build a cover that no later load removes.
    coverBuilt_ = true;
    removeLoadingCover(colorView_, CoverGoes::AtOnce);
}

// ---- the layout pass ----

void AvatarEditor::viewWillLayoutSubviews() {
    if (!isViewLoaded()) return;
    // The bar is hidden before the pick is handled, so a bar that the pick brings up stays
    // visible. Hiding it after applyPick would take it away at once.
    if (mytextui_) mytextui_->setAlpha(0);
    if (!coverBuilt_) {
        // Set before the cover is made, so there is one attempt per view even when
        // makeLoadingCover returns nothing.
        coverBuilt_ = true;
        colorView_ = makeLoadingCover(sexInd_);
        if (colorView_) view()->addSubview(colorView_);
    }
    observeKeyboardOnce();

    // The platform lays the view out when it first shows and when its bounds change; the catalogue calls this pass
    // after every pick with the bounds unchanged. Only a pick may open the colour picker.
    const Rect bounds = view()->bounds();
    // The first pass has no earlier bounds and counts as the platform's, as does a pass after a
    // rotation from 320 by 568 to 568 by 320. A second pass at 320 by 568 counts as a pick.
    const bool platformLayout = !lastLayoutBounds_ || *lastLayoutBounds_ != bounds;
    lastLayoutBounds_ = bounds;

    // The current pick is sent again on every pass, the platform's included; only the opening of
    // the colour picker is held back there.
    if (pageLoaded_) applyPick(GeneralData::sharedInstance().s_ind(), !platformLayout);
}

// Registers once per view, on the first layout pass. The destructor and didReceiveMemoryWarning
// remove the observers, and the latter clears the flag so that a new view registers again.
void AvatarEditor::observeKeyboardOnce() {
    if (keyboardObserved_) return;
    keyboardObserved_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto show = [this](const platform::Notification& note) {
        if (auto frame = keyboardEndFrame(note)) keyboardWillShow(*frame);
    };
    center.addObserver(this, platform::kKeyboardWillShowNotification, nullptr, show);
    center.addObserver(this, platform::kKeyboardWillHideNotification, nullptr,
                       [this](const platform::Notification& note) {
                           if (auto frame = keyboardEndFrame(note)) keyboardWillHide(*frame);
                       });
    // The frame-change notification exists from iOS 5 on. It shares the handler for showing, so
    // the bar follows a keyboard that changes height while it is up.
    if (platform::Device::current().systemVersionFloat() >= 5.0f) {
        center.addObserver(this, platform::kKeyboardWillChangeFrameNotification, nullptr, show);
    }
}

// Turns the current person's pick in category k into script calls. Colours, presets (16) and the
// bubble (14) have their own branches; the rest go through partIdForRow and sendPartPick. Since it
// runs on every layout pass, it must bear being repeated with the same pick.
void AvatarEditor::applyPick(int k, bool openPicker) {
    // A category outside 0 to kPartCategoryCount - 1 is ignored, which also keeps it from being
    // used to look up the flag and row below.
    if (k < 0 || k >= kPartCategoryCount) return;
    const std::optional<PersonSlot> slot = currentSlot();
    auto& data = GeneralData::sharedInstance();
    // A category whose flag is 0 for the current person has nothing to apply, so its row is not
    // read.
    if (!slot || data.flag(*slot, k) == 0) return;
    const int r = data.row(*slot, k);
    const Person person = currentPerson();
    auto nothingFor = [&](const char* what) {
        platform::logEvent("editor", "category " + std::to_string(k) + " row " + std::to_string(r) + " " + what +
                                         "; nothing sent");
    };

    if (k == kHairColorCategory || k == kSkinColorCategory) {
        // This row stands for a free colour and has no swatch. Nothing is sent now;
        // colorPickerControllerDidFinish sends the colour once it is chosen.
        if (isPickerRow(k, r)) {
            if (openPicker) openColorPicker();
            return;
        }
        const auto list = k == kHairColorCategory ? catalogue::ColorList::HAIRCOLOR_PIC_SHOW
                                                  : catalogue::ColorList::SKINCOLOR_PIC_SHOW;
        const auto swatch = catalogue::PartIdTables::shared().colorText(list, r);
        if (!swatch) return nothingFor("has no swatch");
        // The table's text comes without the leading mark: a swatch F0C8A0 goes to the page as
        // #F0C8A0.
        sendScript(page::colorChange(k, "#" + std::string(*swatch), person));
        return;
    }
    if (k == 16) {
        // A reference, so the assignment below changes the slot's stored flag.
        int& flag = backFlagOf(*slot);
        auto ids = applyShortcutRow(*slot, sexOf(currentSex()), keptOutfitSet(), r, flag == 1);
        if (!ids) return nothingFor("is no preset");
        // Runs after applyShortcutRow has been given the old value. Example: with the flag at 1,
        // preset row 3 passes true and leaves 0, so a following row 5 passes false, until a single
        // hat pick sets 1 again. Row 0 leaves the flag unchanged.
        if (r != 0) flag = 0;
        sendScript(page::partCall("clothChange", ids->cloth, person));
        sendScript(page::partCall("backgroundChange", ids->background, person));
        sendScript(page::partCall("hobbyChange", ids->hobby, person));
        sendScript(page::partCall("hatChange", ids->hat, person));
        return;
    }
    // True means that the bubble pick has been dealt with; on false, category 14 goes on as an
    // ordinary part.
    if (k == 14 && applyBubblePick(r)) return;

    auto id = partIdForRow(k, sexOf(currentSex()), profile_.idTables, r);
    if (!id) return nothingFor("has no part id");
    // A new eyebrow, eye, mouth or nose takes the expression away.
    sendPartPick(*slot, k, *id, k == 4 || k == 5 || k == 6 || k == 15);
}

// Sends one part to the page. The four categories that a preset also sets mark the slot's outfit
// as picked singly, which the next preset pick reads. Clothes and hat have call builders of their
// own, so they must not be folded into the default case.
void AvatarEditor::sendPartPick(PersonSlot slot, int k, int id, bool resetExpression) {
    const Person person = currentPerson();
    switch (k) {
        case kClothCategory:
            backFlagOf(slot) = 1;
            sendScript(page::clothChangeQuoted(id, person));
            break;
        case kHatCategory:
            backFlagOf(slot) = 1;
            sendScript(page::hatChangeStatement(id, person));
            break;
        case kHobbyCategory:
            backFlagOf(slot) = 1;
            sendScript(page::partCall("hobbyChange", id, person));
            break;
        case kBackgroundCategory:
            backFlagOf(slot) = 1;
            // With a shared background the call always names person A, whoever is current, while
            // the flag set above is still that of the current slot.
            sendScript(page::partCall("backgroundChange", id, profile_.sharedBackground ? Person::A : person));
            break;
        default:
            sendScript(page::partCall(page::partFunction(k), id, person));
            break;
    }
    // Sent after the part itself, so the page already has the new feature when the expression goes
    // back to 0.
    if (resetExpression) sendScript(page::partCall("expressChange", 0, person));
}

// ---- colours ----

void AvatarEditor::openColorPicker() {
    // Layout passes repeat while a picker is open, and each could ask for another one.
    if (presentedViewController()) return;  // one picker at a time
    auto picker = catalogue::HsbColorPickerController::colorPickerViewController();
    picker->setSourceColor(view()->backgroundColor());
    picker->setDelegate(std::static_pointer_cast<AvatarEditor>(shared_from_this()));
    picker->presentModallyOverViewController(*this);
}

void AvatarEditor::colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) {
    // The editor gives every picker its background as the source, so there is always a result; a picker without
    // one has no colour to send.
    const std::optional<platform::Color> result = picker.resultColor();
    // The category is read when the picker closes, not when it opened, so it is checked again: a
    // colour is kept and sent only if a colour category is still current.
    const int k = GeneralData::sharedInstance().s_ind();
    if (result && (k == kHairColorCategory || k == kSkinColorCategory)) {
        const std::string color = colorHexText(*result);
        // Kept in the selection state so that a replay and the save use the picked colour.
        if (auto slot = currentSlot()) setKeptColorText(*slot, k, color);
        sendScript(page::colorChange(k, color, currentPerson()));
    }
    // Runs on every path, so the picker closes even when there was no colour to send.
    dismissViewController(true);
}

// ---- speech bubble ----

void AvatarEditor::showTextBar() {
    // The tap recogniser sits on the web view and gets no touches while interaction is off. Making
    // the field first responder comes last: it raises the keyboard, whose notification then moves
    // the bar into place.
    webview_->setUserInteractionEnabled(true);
    addPageTapOnce();
    mytextui_->setAlpha(1);
    texta_->becomeFirstResponder();
}

void AvatarEditor::addPageTapOnce() {
    // One recogniser per web view; a second would run handleSingleTap twice for each tap.
    if (pageTap_) return;
    pageTap_ = std::make_shared<platform::TapGestureRecognizer>();
    pageTap_->setNumberOfTapsRequired(1);
    pageTap_->addTarget(this, kPageTapSelector, [this](platform::GestureRecognizer&) { handleSingleTap(); });
    // The delegate's yes to simultaneous recognition leaves the page its own touch events: the pair page still
    // selects the person tapped.
    pageTap_->setDelegate(std::static_pointer_cast<AvatarEditor>(shared_from_this()));
    webview_->addGestureRecognizer(pageTap_);
}

std::optional<bool> AvatarEditor::shouldRecognizeSimultaneously(platform::GestureRecognizer&,
                                                                platform::GestureRecognizer&) {
    return true;
}

// Sends the text as markBubbleText returns it, not the raw field text. Text that is too wide is
// not sent at all; the alert appears and the field keeps it for shortening.
void AvatarEditor::pressmytextButton() {
    const MarkedBubbleText marked = markBubbleText(texta_->text());
    if (marked.tooWide()) {
        showLimitAlert(kWidthAlertSeconds);
        return;
    }
    // The text goes to the person current at the press; the field keeps it and the keyboard.
    sendBubbleText(marked.text);
}

void AvatarEditor::showLimitAlert(double seconds) {
    alertb_ = platform::AlertView::make("", app_resources::localizedString("numberOfWords"), nullptr, "Ok");
    // Each timer closes the alert it was made for, never a newer one.
    std::erase_if(alertTimers_, [](const platform::TimerPtr& timer) { return !timer->isValid(); });
    // A weak pointer, so the timer does not keep the alert alive and does nothing if the alert has
    // gone before it fires.
    std::weak_ptr<platform::AlertView> alert = alertb_;
    alertTimers_.push_back(platform::RunLoop::main().addTimer(seconds, [alert](platform::Timer&) {
        if (auto shown = alert.lock()) shown->dismissWithClickedButtonIndex(0, false);
    }));
    alertb_->show();
}

void AvatarEditor::performDismiss() {
    if (alertb_) alertb_->dismissWithClickedButtonIndex(0, false);
}

void AvatarEditor::textFieldDidBeginEditing(platform::TextField& field) {
    webview_->setUserInteractionEnabled(true);
    textb_->setText("");
    bubbleEditingBegan(field);
}

void AvatarEditor::textFieldDidEndEditing(platform::TextField&) {}

std::optional<bool> AvatarEditor::textFieldShouldReturn(platform::TextField& field) {
    // Giving up first responder lowers the keyboard, which leads to keyboardWillHide and so lets
    // the next tap on the page hide the bar.
    field.resignFirstResponder();
    return true;
}

std::optional<bool> AvatarEditor::textFieldShouldChangeCharacters(platform::TextField&, platform::TextRange,
                                                                  const std::string&) {
    return true;
}

std::optional<bool> AvatarEditor::textFieldShouldClear(platform::TextField&) { return true; }

std::optional<bool> AvatarEditor::textViewShouldBeginEditing(platform::Responder& textView) {
    textView.becomeFirstResponder();
    return true;
}

std::optional<bool> AvatarEditor::textViewShouldEndEditing(platform::Responder& textView) {
    textView.resignFirstResponder();
    return true;
}

std::optional<bool> AvatarEditor::textViewShouldChangeTextInRange(platform::Responder& textView, platform::TextRange,
                                                                  const std::string& replacementText) {
    // The return key ends editing instead of adding a line break; any other change is let through.
    if (replacementText != "\n") return true;
    textView.resignFirstResponder();
    return false;
}

// Puts the bar's lower edge a fixed offset above the keyboard. On a tall iOS 7 screen with the
// keyboard's top at 352 the offset is 13, so a bar 36 high gets y = 352 - 13 - 36 = 303 and ends
// at 339, the top of the catalogue.
void AvatarEditor::keyboardWillShow(const Rect& endFrame) {
    const bool ios7 = isIos7OrLater();
    double offset;
    // The comparison drops the fraction, so a top of 316.5 also counts. This case comes first
    // because it overrides the tall-screen offsets.
    if (int(endFrame.y()) == 316) {
        offset = ios7 ? 0 : 20;
    } else if (isTallScreen()) {
        offset = ios7 ? 13 : 28;
    } else {
        offset = ios7 ? 0 : 20;
    }
    const Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - offset - frame.height(), frame.width(), frame.height()));
}

// Sets the bar down on the catalogue's upper edge, measured from the keyboard's end position. On a
// 480-point iOS 7 screen the keyboard ends at 480, so the bar gets y = 480 - 185 - 36 = 259 and
// ends at 295, where the catalogue begins.
void AvatarEditor::keyboardWillHide(const Rect& endFrame) {
    const bool ios7 = isIos7OrLater();
    const double above = isTallScreen() ? (ios7 ? 229 : 244) : (ios7 ? 185 : 195);
    const Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - above - frame.height(), frame.width(), frame.height()));
    mytextInd_ = 1;
}

void AvatarEditor::handleSingleTap() {
    // keyboardWillHide sets the value to 1, and the first tap after that hides the bar and sets 0,
    // so further taps do nothing until the keyboard goes down again.
    if (mytextInd_ != 1) return;
    mytextui_->setAlpha(0);
    mytextInd_ = 0;
}

void AvatarEditor::alertViewClickedButtonAtIndex(platform::AlertView&, int) {}

// ---- saving and sharing ----

bool AvatarEditor::storeRecord(const std::vector<std::string>& keys, const std::string& record, bool firstOnly) {
    // On false the failure has already been logged and shown to the person, so a caller only needs
    // to stop.
    auto replaced = history_file::replaceRecord(keys, record, firstOnly);
    if (replaced) return true;
    platform::logEvent("editor", "save failed: " + replaced.error().message);
    showSaveOutcome(false, replaced.error().message, kSaveAlertTag,
                    std::static_pointer_cast<AvatarEditor>(shared_from_this()));
    return false;
}

// True means refused, with the alert already shown. The load state is tested first because the
// drawing check needs a web view to ask. Both tests matter: a page that loaded well may have
// failed at a later drawing.
bool AvatarEditor::refusedWithoutPage(const char* action, const char* titleKey) {
    const std::string page = std::string(profile_.page) + ".html";
    const char* messageKey = nullptr;
    if (!pageLoaded_ || !webview_) {
        platform::logEvent("editor", std::string(action) + " refused: the page " + page + " is not shown");
        messageKey = "No_Avatar_Shown";
    } else if (auto fault = pageNotShown(*webview_, /*mustDraw=*/true)) {
        // The page was shown, but what it shows now is not the avatar the editor holds (its last drawing failed).
        platform::logEvent("editor", std::string(action) + " refused: the page " + page + " does not show the avatar: " +
                                         *fault);
        messageKey = "No_Avatar_Drawn";
    } else {
        return false;
    }
    platform::AlertView::make(app_resources::localizedString(titleKey), app_resources::localizedString(messageKey),
                              nullptr, "OK")
        ->show();
    return true;
}

// Calls done once on every path, with no error on success. The two early failures call it before
// this method returns, the album write when it finishes, so a caller must be ready for both.
void AvatarEditor::writeCaptureToAlbum(std::function<void(const std::optional<platform::Error>&)> done) {
    // A page not shown would give a blank picture, and one whose drawing failed a picture of another avatar.
    platform::ImagePtr picture = webview_ && pageLoaded_ ? squareCapture(*webview_) : nullptr;
    if (!picture) {
        done(platform::Error{"editor", 1, "the page could not be captured"});
        return;
    }
    if (auto fault = pageNotShown(*webview_, /*mustDraw=*/true)) {
        platform::logEvent("editor", "album write skipped: the page does not show the avatar: " + *fault);
        done(platform::Error{"editor", 1, "the page does not show the avatar"});
        return;
    }
    // done is moved into the callback and must not be used in this method after this point.
    platform::writeImageToSavedPhotosAlbum(
        picture, [done = std::move(done)](const platform::ImagePtr&, const std::optional<platform::Error>& error) {
            if (error) platform::logEvent("editor", "album write failed: " + error->message);
            done(error);
        });
}

void AvatarEditor::shareApp() {
    // Without a web view the press is ignored silently; in the other refused cases
    // refusedWithoutPage shows the reason. The check comes before prepareForCapture, so a refused
    // share changes nothing on the screen.
    if (!webview_ || refusedWithoutPage("share", "Share_Failed")) return;
    prepareForCapture();
    // Made at the first share and kept for later ones, while the options are filled afresh each
    // time.
    if (!shareFlow_) shareFlow_ = std::make_shared<ShareFlow>();
    ShareOptions options;
    options.recaptureMessaging = profile_.recaptureMessaging;
    options.jyTitle = bindingTitle_;
    options.jyDescription = bindingDescription_;
    (void)shareFlow_->share(*this, webview_, options);
}

// ---- leaving ----

void AvatarEditor::leaveTo(const char* destination, const std::function<void()>& clear) {
    // Asked before clear runs, because clearing cannot be undone: with an unknown destination the
    // person stays in the editor and must not lose the picks.
    if (!ScreenRegistry::contains(destination)) {
        // Logs "screen not available yet"; the editor stays with its picks.
        (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
        return;
    }
    // Clears first, so the screen opened next does not find the old picks.
    clear();
    (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
}

}  // namespace editor
