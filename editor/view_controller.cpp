#include "editor/view_controller.h"

#include "app/app_resources.h"
#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "app/progress_hud.h"
#include "app/screen_buttons.h"
#include "app/screen_switch.h"
#include "app/text_layer.h"
#include "catalogue/catalogue_resources.h"
#include "editor/avatar_page.h"
#include "editor/editor_core.h"
#include "editor/share_flow.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/font.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/window.h"

using platform::Color;
using platform::Rect;

namespace editor {

namespace {

namespace page = avatar_page;
using catalogue::IdList;
using catalogue::PartIdTables;

constexpr const char* kPageTapSelector = "handleSingleTap:";
constexpr const char* kEverLaunchedKey = "everLaunched2";
constexpr const char* kFirstLaunchKey = "firstLaunch2";

const Color kButtonTitleColor = Color::rgba(6 / 255.0, 102 / 255.0, 1.0, 1.0);
const Color kButtonHighlightColor = Color::white(226 / 255.0, 1.0);

bool isTallScreen() { return platform::Screen::main().bounds().height() == 568; }
bool isIos7OrLater() { return platform::Device::current().systemVersionFloat() >= 7.0f; }

const ViewController::Layout kTallIos7 = {17, Rect(0, 55, 320, 284), Rect(0, 339, 320, 330), Rect(0, 0, 320, 229),
                                          true, "teach_iphone5_ios7", 460, {160, 519}};
const ViewController::Layout kTallBefore7 = {0, Rect(0, 35, 320, 284), Rect(0, 319, 320, 330), Rect(0, 0, 320, 229),
                                             true, "teach_iphone5", 450, {160, 509}};
const ViewController::Layout kOtherIos7 = {17, Rect(0, 55, 320, 240), Rect(0, 295, 320, 330), Rect(0, 0, 320, 210),
                                           true, "teach_iphone4_ios7", 400, {160, 450}};
const ViewController::Layout kOtherBefore7 = {3, Rect(0, 45, 320, 240), Rect(0, 285, 320, 330), Rect(0, 0, 320, 220),
                                              false, "teach_iphone4", 390, {160, 435}};

}  // namespace

ViewController::ViewController(std::string nibName) : platform::ViewController(std::move(nibName)) {
    // The editor uses only the root view of its nib, whatever name its opener gives.
    setNibName(kNibName);
}

ViewController::~ViewController() {
    if (keyboardObserved_) platform::NotificationCenter::defaultCenter().removeObserver(this);
    if (alertTimer_) alertTimer_->invalidate();
    if (pageTap_ && webview_) webview_->removeGestureRecognizer(pageTap_.get());
}

void ViewController::registerNibs() {
    // The catalogue the editor embeds comes with its own nibs and storyboard scenes.
    catalogue::registerCatalogueResources();
    platform::NibRegistry::add(kNibName, [](platform::ViewController&) {
        auto root = platform::View::make(platform::Screen::main().bounds());
        root->setBackgroundColor(Color::whiteColor());
        return root;
    });
}

void ViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties& properties) {
        auto screen = std::make_shared<ViewController>(nibName);
        for (const auto& [name, value] : properties) {
            if (name == "sex_ind") {
                screen->setSex_ind(value);
            } else if (name == "edit_index") {
                screen->setEdit_index(value);
            } else if (name != "two_ind") {
                platform::logEvent("screen", std::string(kClassName) + " has no property " + name);
            }
        }
        return screen;
    });
}

const ViewController::Layout& ViewController::currentLayout() {
    if (isTallScreen()) return isIos7OrLater() ? kTallIos7 : kTallBefore7;
    return isIos7OrLater() ? kOtherIos7 : kOtherBefore7;
}

std::string ViewController::ToHex(int value) { return toHex(value); }

PersonSlot ViewController::slot() const { return sexInd_ == 1 ? PersonSlot::c : PersonSlot::g; }

int& ViewController::backFlag() { return sexInd_ == 1 ? backBInd_ : backGInd_; }

// ---- view set-up ----

void ViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    buildTextBar();

    backBInd_ = 1;
    backGInd_ = 1;
    setKeptOutfit(sexInd_, defaultOutfit(sexInd_));
    GeneralData::sharedInstance().setSex_ind(sexInd_);
    screenx_ = 0;
    screeny_ = 0;

    buildButtons();
    buildCatalogue();

    // The JY-connect session and the permissions of its sign-in.
    permissions_ = {"get_user_info",   "get_simple_userinfo", "add_album",        "add_idol",
                    "add_one_blog",    "add_pic_t",           "add_share",        "add_topic",
                    "check_page_fans", "del_idol",            "del_t",            "get_fanslist",
                    "get_idollist",    "get_info",            "get_other_info",   "get_repost_list",
                    "list_album",      "upload_pic",          "get_vip_info",     "get_vip_rich_info",
                    "get_intimate_friends_weibo",             "match_nick_tips_weibo"};
    kestrelOAuth_ = KestrelOAuth::initWithAppId(
        kJyAppId, std::weak_ptr<KestrelSessionDelegate>(
                      std::static_pointer_cast<ViewController>(shared_from_this())));

    buildWebView();

    mytextui_->addSubview(texta_);
    mytextui_->addSubview(button1_);
    view()->addSubview(mytextui_);
    mytextui_->setAlpha(0);

    if (isIos7OrLater()) ProgressHUD::dismiss();

    auto defaults = platform::UserDefaults::standard();
    if (!defaults->boolForKey(kEverLaunchedKey)) {
        (void)defaults->setBool(kEverLaunchedKey, true);
        (void)defaults->setBool(kFirstLaunchKey, true);
    }
    if (defaults->boolForKey(kFirstLaunchKey)) buildTips();
}

void ViewController::buildTextBar() {
    auto self = std::static_pointer_cast<ViewController>(shared_from_this());
    mytextui_ = platform::View::make(Rect(0, 295, 320, 36));
    texta_ = platform::TextField::make(Rect(4, 3, 240, 30));
    const bool systemButton = isTallScreen() || isIos7OrLater();
    button1_ = platform::Button::make(systemButton ? platform::ButtonType::System : platform::ButtonType::Custom,
                                      Rect(249.5, 3, 65, 30));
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
    view()->addSubview(textb_);

    texta_->setFont(platform::Font::named("Arial", 16));
    texta_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    texta_->setReturnKeyType(platform::ReturnKeyType::Done);
    texta_->setPlaceholder(app_resources::localizedString("pleaseInputContent"));

    button1_->setBackgroundColor(Color::clear());
    button1_->setTitle(app_resources::localizedString("Input"));
    button1_->setTitleFont(platform::Font::named("Arial", 16));
    button1_->addTarget(this, "pressmytextButton:", platform::ControlEventTouchUpInside,
                        [this](platform::Control&) { pressmytextButton(); });
    mytextui_->addSubview(button1_);
    mytextui_->setBackgroundColor(Color::whiteColor());
    mytextui_->setTag(10);
    mytext_.clear();
}

void ViewController::buildButtons() {
    const double top = currentLayout().buttonTop;
    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    std::static_pointer_cast<Back_Btn>(backButton_)->setStyle("back");
    backButton_->setAccessibilityIdentifier("back");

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

void ViewController::buildCatalogue() {
    const Layout& layout = currentLayout();
    viewB_ = platform::View::make(layout.viewB);
    cont0_ = std::dynamic_pointer_cast<catalogue::HostViewController>(platform::StoryboardRegistry::instantiate(
        catalogue::HostViewController::kStoryboard, catalogue::HostViewController::kIdentifier));
    if (cont0_) {
        auto hostView = cont0_->view();
        hostView->setFrame(layout.hostView);
        viewB_->addSubview(hostView);
    } else {
        platform::logEvent("editor", "the catalogue scene is not a HostViewController");
    }
    viewB_->setBackgroundColor(Color::rgba(1, 0, 0));
    view()->addSubview(viewB_);
}

void ViewController::buildWebView() {
    const Layout& layout = currentLayout();
    screenwidth_ = int(layout.webView.width());
    screenheigth_ = int(layout.webView.height());
    screeny2_ = int(layout.webView.y());
    screeny_ = 0;

    webview_ = platform::WebView::make(Rect(screenx_, screeny2_, screenwidth_, screenheigth_));
    webview_->setBackgroundColor(Color::clear());
    webview_->setContentMode(platform::ContentMode::ScaleAspectFit);
    webview_->setDelegate(std::weak_ptr<platform::WebViewDelegate>(
        std::static_pointer_cast<ViewController>(shared_from_this())));
    webview_->setUserInteractionEnabled(false);
    webview_->setOpaque(true);
    view()->addSubview(webview_);

    auto url = platform::Bundle::main().urlForResource(page::kResourceName, page::kResourceType);
    if (!url) {
        platform::logEvent("editor", "the avatar page headEdit.html is missing from the bundle");
        return;
    }
    webview_->loadRequest(platform::URLRequest(*url));
}

void ViewController::buildTips() {
    const Layout& layout = currentLayout();
    viewA_ = platform::View::make(platform::Screen::main().bounds());
    auto label = [&](const char* key, double x) {
        auto l = platform::Label::make(Rect(x, layout.tipsLabelY, 150, 25));
        l->setBackgroundColor(Color::clear());
        l->setTextAlignment(platform::TextAlignment::Center);
        l->setTextColor(Color::whiteColor());
        l->setText(app_resources::localizedString(key));
        return l;
    };
    auto browse = label("Browse", 3);
    auto changeOver = label("ChangeOver", 165);
    if (auto path = platform::Bundle::main().pathForResource(layout.tipsPicture, "png")) {
        if (auto picture = platform::Image::fromFile(*path)) viewA_->layer().setContents(*picture);
    }
    viewA_->setBackgroundColor(Color::clear());
    viewA_->setAlpha(1);

    auto button = platform::Button::make(platform::ButtonType::Custom, Rect(0, 0, 66, 25));
    button->setCenter(layout.tipsButtonCenter);
    button->setTitle(app_resources::localizedString("mackSure"));
    button->setTitleColor(Color::whiteColor());
    button->setTitleColor(Color::whiteColor(), platform::ControlStateHighlighted);
    auto background = app_resources::image("teach_button");
    button->setBackgroundImage(background);
    button->setBackgroundImage(background, platform::ControlStateHighlighted);
    button->setAccessibilityIdentifier("tips");
    button->addTarget(this, "pressEnterButton:", platform::ControlEventTouchUpInside,
                      [this](platform::Control&) { pressEnterButton(); });
    viewA_->addSubview(button);
    viewA_->addSubview(browse);
    viewA_->addSubview(changeOver);
    view()->addSubview(viewA_);
}

void ViewController::pressEnterButton() {
    guideHidden();
    auto defaults = platform::UserDefaults::standard();
    (void)defaults->setBool(kFirstLaunchKey, false);
}

void ViewController::guideHidden() {
    if (viewA_) viewA_->removeFromSuperview();
}

// ---- appearance ----

void ViewController::viewWillAppear(bool) {
    if (mytextui_) mytextui_->setAlpha(0);
}

void ViewController::viewDidAppear(bool animated) {
    platform::ViewController::viewDidAppear(animated);
    becomeFirstResponder();
}

void ViewController::viewWillDisappear(bool animated) {
    resignFirstResponder();
    platform::ViewController::viewWillDisappear(animated);
}

void ViewController::didReceiveMemoryWarning() {
    platform::ViewController::didReceiveMemoryWarning();
    if (isViewLoaded() && view()->window() == nullptr) {
        if (keyboardObserved_) platform::NotificationCenter::defaultCenter().removeObserver(this);
        keyboardObserved_ = false;
        coverBuilt_ = false;
        lastLayoutBounds_.reset();
        pageTap_.reset();
        setView(nullptr);
    }
}

// ---- the page ----

void ViewController::sendScript(const std::string& call) {
    if (webview_) (void)webview_->stringByEvaluatingJavaScriptFromString(call);
}

std::optional<bool> ViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest&,
                                                    platform::WebViewNavigationType) {
    return true;
}

void ViewController::didStartLoad(platform::WebView&) {}

void ViewController::didFinishLoad(platform::WebView&) {
    pageLoaded_ = true;
    auto& data = GeneralData::sharedInstance();
    auto stored = platform::UserDefaults::standard()->stringForKey(history_file::kPicIndSKey);
    if (data.edit_ind() != 0 && stored) {
        sendScript(page::initHeadEdit(*stored));
    } else {
        if (data.edit_ind() != 0) {
            platform::logEvent("editor", "edit mode without a stored record: showing a new avatar");
        }
        setNewAvatarDefaults();
        sendScript(page::initHeadEdit(
            avatar_record::singleDescription(sexInd_, avatar_record::defaultSingleParts(sexInd_), /*womanForm=*/sexInd_ == 0)));
    }
    replayPicks();
    removeLoadingCover();
}

void ViewController::setNewAvatarDefaults() {
    auto& data = GeneralData::sharedInstance();
    const auto& tables = PartIdTables::shared();
    const PersonSlot s = slot();
    const auto sex = sexOf(sexInd_);
    const avatar_record::PersonParts parts = avatar_record::defaultSingleParts(sexInd_);
    const int ids[16] = {parts.hair,  0,          parts.face,    0,          parts.eyebrow, parts.eye,
                         parts.mouth, parts.feature, parts.glass, parts.cloth, parts.hat,   parts.hobby,
                         parts.background, parts.express, parts.bubble, parts.nose};
    for (int k = 0; k < 16; ++k) {
        data.setFlag(s, k, 1);
        if (k == kHairColorCategory) {
            data.setRow(s, k, 0);
        } else if (k == kSkinColorCategory) {
            data.setRow(s, k, 5);
        } else {
            data.setRow(s, k, ids[k]);
            if (auto list = PartIdTables::idListFor(k, sex, catalogue::Editor::single)) {
                if (auto row = tables.row(*list, ids[k])) data.setRow(s, k, *row);
            }
        }
    }
    setKeptColorText(s, kHairColorCategory, std::nullopt);
    setKeptColorText(s, kSkinColorCategory, std::nullopt);
}

void ViewController::replayPicks() {
    auto& data = GeneralData::sharedInstance();
    const PersonSlot s = slot();
    const auto sex = sexOf(sexInd_);
    for (int k = 0; k < 16; ++k) {
        if (data.flag(s, k) == 0) continue;
        const int r = data.row(s, k);
        if (k == kHairColorCategory) {
            sendScript(page::hairColorChange("#" + swatchColorText(s, k, r)));
            continue;
        }
        if (k == kSkinColorCategory) {
            sendScript(page::faceColorChange("#" + swatchColorText(s, k, r)));
            continue;
        }
        auto id = partIdForRow(k, sex, catalogue::Editor::single, r);
        if (!id) {
            platform::logEvent("editor", "replay: category " + std::to_string(k) + " row " + std::to_string(r) +
                                             " has no part id; nothing sent");
            continue;
        }
        switch (k) {
            case kClothCategory:
                backFlag() = 1;
                sendScript(page::clothChangeQuoted(*id));
                break;
            case kHatCategory:
                backFlag() = 1;
                sendScript(page::hatChangeStatement(*id));
                break;
            case kHobbyCategory:
            case kBackgroundCategory:
                backFlag() = 1;
                sendScript(page::partCall(avatar_page::partFunction(k), *id));
                break;
            case 15:
                sendScript(page::partCall("noseChange", *id));
                sendScript(page::partCall("expressChange", 0));
                break;
            default:
                sendScript(page::partCall(avatar_page::partFunction(k), *id));
                break;
        }
    }
}

void ViewController::removeLoadingCover() {
    if (!colorView_) return;
    platform::Transition transition;
    transition.type = "moveIn";
    transition.duration = 1.5;
    if (auto* holder = colorView_->superview()) holder->layer().addAnimation(transition, "transition");
    colorView_->removeFromSuperview();
    colorView_.reset();
}

// ---- the layout pass ----

void ViewController::viewWillLayoutSubviews() {
    if (!isViewLoaded()) return;
    if (mytextui_) mytextui_->setAlpha(0);
    if (!coverBuilt_) buildLoadingCover();
    observeKeyboardOnce();

    // The platform lays the view out when it first shows and when its bounds change; the catalogue calls this pass
    // after every pick with the bounds unchanged. Only a pick may open the colour picker.
    const Rect bounds = view()->bounds();
    const bool platformLayout = !lastLayoutBounds_ || *lastLayoutBounds_ != bounds;
    lastLayoutBounds_ = bounds;

    if (pageLoaded_) applyPick(GeneralData::sharedInstance().s_ind(), !platformLayout);
}

void ViewController::buildLoadingCover() {
    coverBuilt_ = true;
    const bool tall = isTallScreen();
    colorView_ = platform::View::make(platform::Screen::main().bounds());
    std::string name = tall ? "loading_iphone5" : "loading_iphone4";
    if (isIos7OrLater()) name += "_ios7";
    name += sexInd_ == 1 ? "_b" : "_g";
    if (auto path = platform::Bundle::main().pathForResource(name, "png")) {
        if (auto picture = platform::Image::fromFile(*path)) colorView_->layer().setContents(*picture);
    }
    auto text = TextLayer::make();
    text->setString(app_resources::localizedString("loding"));
    text->setFontSize(12);
    text->setAlignmentMode(platform::TextAlignment::Center);
    text->setForegroundColor(Color::black());
    const platform::Size size =
        platform::measureText(text->string(), platform::Font::systemFont(12), platform::Size{220, 20});
    text->setBounds(Rect(0, 0, size.width, size.height));
    text->setPosition(platform::Point{160, tall ? 290.0 : 240.0});
    colorView_->layer().addSublayer(text);
    view()->addSubview(colorView_);
}

void ViewController::observeKeyboardOnce() {
    if (keyboardObserved_) return;
    keyboardObserved_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto endFrame = [](const platform::Notification& note) {
        const platform::Value* value = note.userInfo.find(platform::kKeyboardFrameEndUserInfoKey);
        if (!value) return std::optional<Rect>();
        return platform::rectFromValue(*value);
    };
    auto show = [this, endFrame](const platform::Notification& note) {
        if (auto frame = endFrame(note)) keyboardWillShow(*frame);
    };
    center.addObserver(this, platform::kKeyboardWillShowNotification, nullptr, show);
    center.addObserver(this, platform::kKeyboardWillHideNotification, nullptr,
                       [this, endFrame](const platform::Notification& note) {
                           if (auto frame = endFrame(note)) keyboardWillHide(*frame);
                       });
    if (platform::Device::current().systemVersionFloat() >= 5.0f) {
        center.addObserver(this, platform::kKeyboardWillChangeFrameNotification, nullptr, show);
    }
}

void ViewController::applyPick(int k, bool openPicker) {
    auto& data = GeneralData::sharedInstance();
    if (k < 0 || k >= kPartCategoryCount) return;
    const PersonSlot s = slot();
    if ((sexInd_ != 1 && sexInd_ != 0) || data.flag(s, k) == 0) return;
    const int r = data.row(s, k);
    const auto sex = sexOf(sexInd_);

    if (k == kHairColorCategory || k == kSkinColorCategory) {
        if (isPickerRow(k, r)) {
            if (openPicker) openColorPicker();
            return;
        }
        const std::string color = "#" + swatchColorText(s, k, r);
        sendScript(k == kHairColorCategory ? page::hairColorChange(color) : page::faceColorChange(color));
        return;
    }
    if (k == 16) {
        const bool saveFirst = backFlag() == 1;
        auto ids = applyShortcutRow(s, sexInd_, r, saveFirst);
        if (!ids) {
            platform::logEvent("editor", "shortcut row " + std::to_string(r) + " is no preset; nothing sent");
            return;
        }
        if (r != 0) backFlag() = 0;
        sendPreset(*ids);
        return;
    }
    if (k == 14 && r == 1) {
        enterBubbleText();
        return;
    }
    auto id = partIdForRow(k, sex, catalogue::Editor::single, r);
    if (!id) {
        platform::logEvent("editor", "category " + std::to_string(k) + " row " + std::to_string(r) +
                                         " has no part id; nothing sent");
        return;
    }
    switch (k) {
        case 4:
        case 5:
        case 6:
        case 15:
            sendScript(page::partCall(avatar_page::partFunction(k), *id));
            sendScript(page::partCall("expressChange", 0));
            break;
        case kClothCategory:
            backFlag() = 1;
            sendScript(page::clothChangeQuoted(*id));
            break;
        case kHatCategory:
            backFlag() = 1;
            sendScript(page::hatChangeStatement(*id));
            break;
        case kHobbyCategory:
        case kBackgroundCategory:
            backFlag() = 1;
            sendScript(page::partCall(avatar_page::partFunction(k), *id));
            break;
        default:
            sendScript(page::partCall(avatar_page::partFunction(k), *id));
            break;
    }
}

void ViewController::sendPreset(const catalogue::ShortcutPreset& ids) {
    sendScript(page::partCall("clothChange", ids.cloth));
    sendScript(page::partCall("backgroundChange", ids.background));
    sendScript(page::partCall("hobbyChange", ids.hobby));
    sendScript(page::partCall("hatChange", ids.hat));
}

void ViewController::openColorPicker() {
    if (presentedViewController()) return;  // one picker at a time
    auto picker = catalogue::HsbColorPickerController::colorPickerViewController();
    picker->setSourceColor(view()->backgroundColor());
    picker->setDelegate(std::static_pointer_cast<ViewController>(shared_from_this()));
    picker->presentModallyOverViewController(*this);
}

void ViewController::colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) {
    const std::string color = colorHexText(picker.resultColor());
    const int k = GeneralData::sharedInstance().s_ind();
    if (k == kHairColorCategory || k == kSkinColorCategory) {
        // Kept in the selection state so that the replay and the save use the picked colour.
        setKeptColorText(slot(), k, color);
        sendScript(k == kHairColorCategory ? page::hairColorChange(color) : page::faceColorChange(color));
    }
    dismissViewController(true);
}

// ---- speech bubble ----

void ViewController::enterBubbleText() {
    sendScript(page::partCall("bubbleChange", 1));
    if (!mytext_.empty()) sendScript(page::bubbleEdit(mytext_));
    webview_->setUserInteractionEnabled(true);
    addPageTapOnce();
    mytextui_->setAlpha(1);
    texta_->becomeFirstResponder();
}

void ViewController::addPageTapOnce() {
    if (pageTap_) return;
    pageTap_ = std::make_shared<platform::TapGestureRecognizer>();
    pageTap_->setNumberOfTapsRequired(1);
    pageTap_->addTarget(this, kPageTapSelector, [this](platform::GestureRecognizer&) { handleSingleTap(); });
    pageTap_->setDelegate(std::static_pointer_cast<ViewController>(shared_from_this()));
    pageTap_->setSimultaneous(true);
    webview_->addGestureRecognizer(pageTap_);
}

std::optional<bool> ViewController::shouldRecognizeSimultaneously(platform::GestureRecognizer&,
                                                                  platform::GestureRecognizer&) {
    return true;
}

void ViewController::pressmytextButton() {
    MarkedBubbleText marked = markBubbleText(texta_->text());
    if (marked.tooWide()) {
        showLimitAlert(kWidthAlertSeconds);
        return;
    }
    sendScript(page::bubbleEdit(marked.text));
    mytext_ = marked.text;
}

void ViewController::showLimitAlert(double seconds) {
    if (alertTimer_) alertTimer_->invalidate();
    alertb_ = platform::AlertView::make("", app_resources::localizedString("numberOfWords"), nullptr, "Ok");
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    alertTimer_ = platform::RunLoop::main().addTimer(seconds, [weak](platform::Timer&) {
        if (auto self = std::static_pointer_cast<ViewController>(weak.lock())) self->performDismiss();
    });
    alertb_->show();
}

void ViewController::performDismiss() {
    if (alertb_) alertb_->dismissWithClickedButtonIndex(0, false);
}

void ViewController::textFieldDidBeginEditing(platform::TextField&) {
    webview_->setUserInteractionEnabled(true);
    textb_->setText("");
    sendScript(page::bubbleEdit(mytext_));
}

void ViewController::textFieldDidEndEditing(platform::TextField& field) {
    if (&field != textb_.get()) return;
    const std::string text = textb_->text();
    sendScript(page::bubbleEdit(text + kBubbleLineMarker));
    mytext_ = text;
    textb_->setText("");
}

std::optional<bool> ViewController::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

std::optional<bool> ViewController::textFieldShouldChangeCharacters(platform::TextField& field,
                                                                    platform::TextRange range,
                                                                    const std::string& replacement) {
    if (replacement == "\n") return true;
    if (&field != textb_.get()) return true;
    std::u16string text = platform::utf8ToUtf16(field.text());
    const std::size_t start = std::min(range.location, text.size());
    const std::size_t length = std::min(range.length, text.size() - start);
    text.replace(start, length, platform::utf8ToUtf16(replacement));
    if (text.size() <= kBubbleFieldMaxLength) return true;
    textb_->setText(cutToCodeUnits(platform::utf16ToUtf8(text), kBubbleFieldMaxLength));
    showLimitAlert(kTypingAlertSeconds);
    return false;
}

std::optional<bool> ViewController::textFieldShouldClear(platform::TextField&) { return true; }

void ViewController::keyboardWillShow(const Rect& endFrame) {
    double offset;
    const bool ios7 = isIos7OrLater();
    if (int(endFrame.y()) == 316) {
        offset = ios7 ? 0 : 20;
    } else if (isTallScreen()) {
        offset = ios7 ? 13 : 28;
    } else {
        offset = ios7 ? 0 : 20;
    }
    Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - offset - frame.height(), frame.width(), frame.height()));
}

void ViewController::keyboardWillHide(const Rect& endFrame) {
    const bool ios7 = isIos7OrLater();
    const double k = isTallScreen() ? (ios7 ? 229 : 244) : (ios7 ? 185 : 195);
    Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - k - frame.height(), frame.width(), frame.height()));
    mytextInd_ = 1;
}

void ViewController::handleSingleTap() {
    if (mytextInd_ != 1) return;
    mytextui_->setAlpha(0);
    mytextInd_ = 0;
}

// ---- sharing ----

void ViewController::shareApp() {
    if (!shareFlow_) shareFlow_ = std::make_shared<ShareFlow>();
    if (webview_) (void)shareFlow_->share(*this, *webview_);
}

// ---- leaving ----

void ViewController::clearPicksOfPerson(int lastCategory) {
    auto& data = GeneralData::sharedInstance();
    const PersonSlot s = slot();
    for (int k = 0; k <= lastCategory; ++k) data.setFlag(s, k, 0);
    for (int k = 0; k <= lastCategory; ++k) data.setRow(s, k, 0);
}

void ViewController::backApp() {
    auto& data = GeneralData::sharedInstance();
    const bool toHistory = data.edit_ind() == 1;
    const char* destination = toHistory ? "picViewController" : "ViewController2";
    if (!ScreenRegistry::contains(destination)) {
        // Logs "screen not available yet"; the editor stays with its picks.
        (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
        return;
    }
    setKeptOutfit(1, {});
    setKeptOutfit(0, {});
    if (sexInd_ == 1 || sexInd_ == 0) {
        clearPicksOfPerson(16);
        setKeptColorText(slot(), kHairColorCategory, std::nullopt);
        setKeptColorText(slot(), kSkinColorCategory, std::nullopt);
    }
    if (toHistory) data.setEdit_ind(0);
    (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
}

void ViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) {
    if (alert.tag() == kSaveAlertTag) return;
    if (buttonIndex != 0 && buttonIndex != 1) return;
    auto& data = GeneralData::sharedInstance();
    const PersonSlot s = slot();
    if (buttonIndex == 1) {
        for (int k : {kHairColorCategory, kSkinColorCategory}) {
            if (isPickerRow(k, data.row(s, k))) {
                data.setFlag(s, k, 0);
                data.setRow(s, k, 0);
            }
        }
        data.setFlag(s, 14, 0);
        data.setRow(s, 14, 0);
    } else {
        clearPicksOfPerson(15);
    }
    (void)openScreen(*this, "ViewController2", "ViewController2", ScreenTransition::BackFromEditor);
}

}  // namespace editor
