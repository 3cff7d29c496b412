#include "pair_editor/two_view_controller.h"

#include "app/app_resources.h"
#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "editor/avatar_page.h"
#include "app/progress_hud.h"
#include "app/screen_buttons.h"
#include "app/screen_switch.h"
#include "catalogue/catalogue_resources.h"
#include "editor/editor_core.h"
#include "editor/share_flow.h"
#include "editor/view_controller.h"
#include "pair_editor/pair_page.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/font.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/window.h"
#include "platform/system/photo_album.h"
#include "platform/runloop/run_loop.h"

#include <array>

using platform::Color;
using platform::Rect;

namespace pair_editor {

namespace {

namespace page = pair_page;
using catalogue::IdList;
using catalogue::PartIdTables;

constexpr const char* kEverLaunchedKey = "everLaunched4";
constexpr const char* kFirstLaunchKey = "firstLaunch4";
constexpr const char* kPageTapSelector = "handleSingleTap:";

const Color kButtonTitleColor = Color::rgba(6 / 255.0, 102 / 255.0, 1.0, 1.0);
const Color kButtonHighlightColor = Color::white(226 / 255.0, 1.0);

bool isTallScreen() { return platform::Screen::main().bounds().height() == 568; }
bool isIos7OrLater() { return platform::Device::current().systemVersionFloat() >= 7.0f; }

// The guide of the first runs: picture, label frame and button centre by layout.
struct Guide {
    const char* picture;
    Rect label;
    platform::Point buttonCenter;
};
const Guide& currentGuide() {
    static const Guide tallIos7{"two_teach_iphone5_ios7", Rect(27, 370, 250, 20), {130, 419}};
    static const Guide tallBefore7{"two_teach_iphone5", Rect(27, 370, 250, 20), {130, 419}};
    static const Guide otherIos7{"two_teach_iphone4_ios7", Rect(37, 340, 250, 20), {140, 396}};
    static const Guide otherBefore7{"two_teach_iphone4", Rect(37, 340, 250, 20), {140, 396}};
    if (isTallScreen()) return isIos7OrLater() ? tallIos7 : tallBefore7;
    return isIos7OrLater() ? otherIos7 : otherBefore7;
}

// The kept outfit rows a pair kind starts with: person A, person B.
struct KindOutfits {
    editor::OutfitRows a;
    editor::OutfitRows b;
};
std::optional<KindOutfits> defaultOutfits(int pairKind) {
    switch (pairKind) {
        case 0: return KindOutfits{{65, 60, 0, 0}, {165, 60, 0, 0}};
        case 1: return KindOutfits{{137, 59, 0, 0}, {137, 59, 0, 0}};
        case 2: return KindOutfits{{65, 58, 0, 0}, {137, 58, 0, 0}};
        default: return std::nullopt;
    }
}

// The parts of a default person of a pair kind.
int slotIndex(PersonSlot slot) {
    switch (slot) {
        case PersonSlot::lc: return 0;
        case PersonSlot::rc: return 1;
        case PersonSlot::lg: return 2;
        case PersonSlot::rg: return 3;
        case PersonSlot::lc2: return 4;
        case PersonSlot::rg2: return 5;
        default: return -1;
    }
}

std::vector<std::string> splitAtColons(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return parts;
        start = colon + 1;
    }
}

}  // namespace

twoViewController::twoViewController(std::string nibName) : platform::ViewController(std::move(nibName)) {
    setNibName(kNibName);
}

twoViewController::~twoViewController() {
    if (keyboardObserved_) platform::NotificationCenter::defaultCenter().removeObserver(this);
    for (auto& timer : alertTimers_) timer->invalidate();
    if (webview_) {
        for (auto& tap : pageTaps_) webview_->removeGestureRecognizer(tap.get());
    }
}

void twoViewController::registerNibs() {
    catalogue::registerCatalogueResources();
    platform::NibRegistry::add(kNibName, [](platform::ViewController&) {
        auto root = platform::View::make(platform::Screen::main().bounds());
        root->setBackgroundColor(Color::whiteColor());
        return root;
    });
}

void twoViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties& properties) {
        auto screen = std::make_shared<twoViewController>(nibName);
        for (const auto& [name, value] : properties) {
            if (name == "sex_ind") {
                screen->setSex_ind(value);
            } else if (name == "two_ind") {
                screen->setTwo_ind(value);
            } else if (name == "two_type_ind") {
                screen->setTwo_type_ind(value);
            } else if (name == "two_op_ind") {
                screen->setTwo_op_ind(value);
            } else if (name == "edit_index") {
                screen->setEdit_index(value);
            } else {
                platform::logEvent("screen", std::string(kClassName) + " has no property " + name);
            }
        }
        return screen;
    });
}

std::string twoViewController::ToHex(int value) { return editor::toHex(value); }

std::optional<PersonSlot> twoViewController::slotFor(int pairKind, int person) {
    const bool b = person != 0;
    switch (pairKind) {
        case 0: return b ? PersonSlot::rc : PersonSlot::lc;
        case 1: return b ? PersonSlot::rg : PersonSlot::lg;
        case 2: return b ? PersonSlot::rg2 : PersonSlot::lc2;
        default: return std::nullopt;
    }
}

int twoViewController::sexOfPerson(int pairKind, int person) {
    if (pairKind == 1) return 0;
    if (pairKind == 2) return person == 0 ? 1 : 0;
    return 1;
}

std::pair<std::string, std::string> twoViewController::defaultPairTexts(int pairKind) {
    using avatar_record::BubbleKey;
    const std::string a = avatar_record::pairPerson('A', avatar_record::defaultPairParts(pairKind, sexOfPerson(pairKind, 0)),
                                                    BubbleKey::BdBubble);
    const std::string b = avatar_record::pairPerson('B', avatar_record::defaultPairParts(pairKind, sexOfPerson(pairKind, 1)),
                                                    pairKind == 1 ? BubbleKey::BdBubble : BubbleKey::Bubble);
    return {"{" + a, b + "}"};
}

int twoViewController::backFlag(PersonSlot slot) const {
    const int i = slotIndex(slot);
    return i < 0 ? 0 : backFlags_[i];
}

int& twoViewController::backFlagRef(PersonSlot slot) {
    static int none = 0;
    const int i = slotIndex(slot);
    if (i < 0) return none = 0;
    return backFlags_[i];
}

// ---- view set-up ----

void twoViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    buildTextBar();

    for (int& flag : backFlags_) flag = 1;
    auto& data = GeneralData::sharedInstance();
    if (auto outfits = defaultOutfits(twoTypeInd_)) {
        editor::setKeptOutfit(1, outfits->a);  // fields ending in 1: person A
        editor::setKeptOutfit(0, outfits->b);  // fields ending in 2: person B
    }
    data.setSex_ind(sexInd_);
    screenx_ = 0;
    screeny_ = 0;

    buildButtons();
    buildCatalogue();

    permissions_ = {"get_user_info",   "get_simple_userinfo", "add_album",        "add_idol",
                    "add_one_blog",    "add_pic_t",           "add_share",        "add_topic",
                    "check_page_fans", "del_idol",            "del_t",            "get_fanslist",
                    "get_idollist",    "get_info",            "get_other_info",   "get_repost_list",
                    "list_album",      "upload_pic",          "get_vip_info",     "get_vip_rich_info",
                    "get_intimate_friends_weibo",             "match_nick_tips_weibo"};
    kestrelOAuth_ = KestrelOAuth::initWithAppId(
        kJyAppId, std::weak_ptr<KestrelSessionDelegate>(
                      std::static_pointer_cast<twoViewController>(shared_from_this())));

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
    if (defaults->boolForKey(kFirstLaunchKey)) buildGuide();
}

void twoViewController::buildTextBar() {
    auto self = std::static_pointer_cast<twoViewController>(shared_from_this());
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
    view()->addSubview(textb_);

    texta_->setDelegate(self);
    texta_->setFont(platform::Font::named("Arial", 16));
    texta_->setBorderStyle(platform::TextBorderStyle::RoundedRect);
    texta_->setReturnKeyType(platform::ReturnKeyType::Done);
    texta_->setPlaceholder(app_resources::localizedString("pleaseInputContent"));

    button1_->setBackgroundColor(Color::clear());
    button1_->setTitle(app_resources::localizedString("Input"));
    button1_->setTitleFont(platform::Font::named("Arial", 16));
    button1_->addTarget(this, "pressmytextButton:", platform::ControlEventTouchUpInside,
                        [this](platform::Control&) { pressmytextButton(); });
    mytextui_->setBackgroundColor(Color::whiteColor());
    mytextui_->setTag(10);
    mytext_.clear();
    mytext2_.clear();
}

void twoViewController::buildButtons() {
    const double top = editor::ViewController::currentLayout().buttonTop;
    backButton_ = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    std::static_pointer_cast<Back_Btn>(backButton_)->setStyle("Main_Click");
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

std::shared_ptr<catalogue::HostViewController> twoViewController::makeCatalogue() {
    auto host = std::dynamic_pointer_cast<catalogue::HostViewController>(platform::StoryboardRegistry::instantiate(
        catalogue::HostViewController::kStoryboard, catalogue::HostViewController::kIdentifier));
    if (!host) {
        platform::logEvent("editor", "the catalogue scene is not a HostViewController");
        return nullptr;
    }
    host->view()->setFrame(editor::ViewController::currentLayout().hostView);
    viewB_->addSubview(host->view());
    viewB_->setBackgroundColor(Color::rgba(1, 0, 0));
    viewB_->bringSubviewToFront(host->view().get());
    return host;
}

void twoViewController::buildCatalogue() {
    viewB_ = platform::View::make(editor::ViewController::currentLayout().viewB);
    cont0_ = makeCatalogue();
    viewB_->setBackgroundColor(Color::rgba(1, 0, 0));
    view()->addSubview(viewB_);
}

void twoViewController::buildWebView() {
    const auto& layout = editor::ViewController::currentLayout();
    screenwidth_ = int(layout.webView.width());
    screenheigth_ = int(layout.webView.height());
    screeny2_ = int(layout.webView.y());

    webview_ = platform::WebView::make(Rect(screenx_, screeny2_, screenwidth_, screenheigth_));
    webview_->setBackgroundColor(Color::clear());
    webview_->setContentMode(platform::ContentMode::ScaleAspectFit);
    webview_->setDelegate(std::weak_ptr<platform::WebViewDelegate>(
        std::static_pointer_cast<twoViewController>(shared_from_this())));
    webview_->setOpaque(true);
    view()->addSubview(webview_);

    auto url = platform::Bundle::main().urlForResource(page::kResourceName, page::kResourceType);
    if (!url) {
        platform::logEvent("editor", "the pair page headEdit2.html is missing from the bundle");
        return;
    }
    webview_->loadRequest(platform::URLRequest(*url));
}

void twoViewController::buildGuide() {
    const Guide& guide = currentGuide();
    viewA_ = platform::View::make(platform::Screen::main().bounds());
    auto label = platform::Label::make(Rect());
    label->setBackgroundColor(Color::clear());
    label->setFont(platform::Font::systemFont(19));
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(Color::whiteColor());
    label->setText(app_resources::localizedString("teach1"));
    label->sizeToFit();
    viewA_->addSubview(label);
    label->setFrame(guide.label);
    if (auto path = platform::Bundle::main().pathForResource(guide.picture, "png")) {
        if (auto picture = platform::Image::fromFile(*path)) viewA_->layer().setContents(*picture);
    }
    viewA_->setBackgroundColor(Color::clear());
    viewA_->setAlpha(1);

    auto button = platform::Button::make(platform::ButtonType::Custom, Rect(0, 0, 101, 37));
    button->setCenter(guide.buttonCenter);
    button->setTitle(app_resources::localizedString("mackSure"));
    button->setTitleColor(Color::whiteColor());
    button->setTitleColor(Color::whiteColor(), platform::ControlStateHighlighted);
    auto background = app_resources::image("teach_button");
    button->setBackgroundImage(background);
    button->setBackgroundImage(background, platform::ControlStateHighlighted);
    button->setAccessibilityIdentifier("guide");
    button->addTarget(this, "pressEnterButton:", platform::ControlEventTouchUpInside,
                      [this](platform::Control&) { pressEnterButton(); });
    viewA_->addSubview(button);
    view()->addSubview(viewA_);
}

void twoViewController::pressEnterButton() {
    guideHidden();
    (void)platform::UserDefaults::standard()->setBool(kFirstLaunchKey, false);
}

void twoViewController::guideHidden() {
    if (viewA_) viewA_->removeFromSuperview();
}

// ---- the page ----

void twoViewController::sendScript(const std::string& call) {
    if (webview_) (void)webview_->stringByEvaluatingJavaScriptFromString(call);
}

void twoViewController::didFinishLoad(platform::WebView&) {
    pageLoaded_ = true;
    if (slotFor(twoTypeInd_, 0)) {
        auto& data = GeneralData::sharedInstance();
        auto stored = platform::UserDefaults::standard()->stringForKey(history_file::kPicIndSKey);
        if (data.edit_ind() != 0 && stored) {
            sendScript(page::initTwoPerson(*stored));
        } else {
            // Edit mode without a stored record would start an empty pair: the default pair is shown instead.
            if (data.edit_ind() != 0) {
                platform::logEvent("editor", "edit mode without a stored pair record: showing a new pair");
            }
            startDefaultPair();
        }
    }
    editor::removeLoadingCover(colorView_);
}

void twoViewController::startDefaultPair() {
    auto& data = GeneralData::sharedInstance();
    const auto& tables = PartIdTables::shared();
    for (int person = 0; person < 2; ++person) {
        const PersonSlot slot = *slotFor(twoTypeInd_, person);
        const int sexInd = sexOfPerson(twoTypeInd_, person);
        const auto sex = editor::sexOf(sexInd);
        const avatar_record::PersonParts parts = avatar_record::defaultPairParts(twoTypeInd_, sexInd);
        const std::array<int, 16> ids = {parts.hair,   0,           parts.face,    0,
                                         parts.eyebrow, parts.eye,  parts.mouth,   parts.feature,
                                         parts.glass,  parts.cloth, parts.hat,     parts.hobby,
                                         parts.background, parts.express, parts.bubble, parts.nose};
        for (int k = 0; k < 16; ++k) {
            data.setFlag(slot, k, 1);
            if (k == editor::kHairColorCategory) {
                if (auto row = tables.colorRow(catalogue::ColorList::HAIRCOLOR_PIC_ARRAY, "#" + parts.hairColor)) {
                    data.setRow(slot, k, *row);
                }
            } else if (k == editor::kSkinColorCategory) {
                if (auto row = tables.colorRow(catalogue::ColorList::FACECOLOR_PIC_ARRAY, "#" + parts.skinColor)) {
                    data.setRow(slot, k, *row);
                }
            } else {
                data.setRow(slot, k, ids[std::size_t(k)]);
                if (auto list = PartIdTables::idListFor(k, sex, catalogue::Editor::pair)) {
                    if (auto row = tables.row(*list, ids[std::size_t(k)])) data.setRow(slot, k, *row);
                }
            }
        }
        editor::setKeptColorText(slot, editor::kHairColorCategory, std::nullopt);
        editor::setKeptColorText(slot, editor::kSkinColorCategory, std::nullopt);
    }
    auto texts = defaultPairTexts(twoTypeInd_);
    resultStr1_ = texts.first;
    resultStr2_ = texts.second;
    resultStrSave_ = resultStr1_ + "," + resultStr2_;
    sendScript(page::initTwoPerson(resultStrSave_));
}

std::optional<bool> twoViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                                       platform::WebViewNavigationType) {
    const std::vector<std::string> parts = splitAtColons(request.url);
    if (parts.size() < 2 || parts[0] != "iosapp") return true;
    if (parts[1] == "next") {
        const std::string side = parts.size() > 2 ? parts[2] : std::string();
        auto& data = GeneralData::sharedInstance();
        if (side == "left" || side == "right") {
            twoOpInd_ = side == "left" ? 0 : 1;
            if (twoTypeInd_ == 2) {
                sexInd_ = side == "left" ? 1 : 0;
                data.setSex_ind(sexInd_);
                changeperson();
            }
        }
        data.setTwo_op_ind(twoOpInd_);
    }
    return false;
}

void twoViewController::changeperson() {
    if (twoInd_ != 1 || twoTypeInd_ != 2 || !viewB_) return;
    if (cont0_) cont0_->view()->removeFromSuperview();
    if (cont1_) cont1_->view()->removeFromSuperview();
    // A new catalogue, made after the selection state's sex_ind names the person now edited.
    if (twoOpInd_ == 0) {
        cont0_ = makeCatalogue();
    } else if (twoOpInd_ == 1) {
        cont1_ = makeCatalogue();
    }
}

// ---- the layout pass ----

void twoViewController::viewWillLayoutSubviews() {
    if (!isViewLoaded()) return;
    if (mytextui_) mytextui_->setAlpha(0);
    if (!coverBuilt_) buildLoadingCover();
    observeKeyboardOnce();
    if (pageLoaded_) applyPick(GeneralData::sharedInstance().s_ind());
    lastLayoutBounds_ = view()->bounds();
}

void twoViewController::buildLoadingCover() {
    coverBuilt_ = true;
    colorView_ = editor::makeLoadingCover(sexInd_);
    view()->addSubview(colorView_);
}

void twoViewController::observeKeyboardOnce() {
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

void twoViewController::keyboardWillShow(const Rect& endFrame) {
    const bool ios7 = isIos7OrLater();
    double offset;
    if (int(endFrame.y()) == 316) {
        offset = isTallScreen() ? (ios7 ? 0 : 20) : (ios7 ? 0 : 20);
    } else {
        offset = isTallScreen() ? (ios7 ? 13 : 28) : (ios7 ? 0 : 20);
    }
    const Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - offset - frame.height(), frame.width(), frame.height()));
}

void twoViewController::keyboardWillHide(const Rect& endFrame) {
    const bool ios7 = isIos7OrLater();
    const double e = isTallScreen() ? (ios7 ? 229 : 244) : (ios7 ? 185 : 195);
    const Rect frame = mytextui_->frame();
    mytextui_->setFrame(Rect(frame.x(), endFrame.y() - e - frame.height(), frame.width(), frame.height()));
    mytextInd_ = 1;
}

void twoViewController::applyPick(int k) {
    if (k < 0 || k >= kPartCategoryCount) return;
    auto slotOpt = slotFor(twoTypeInd_, twoOpInd_);
    if (!slotOpt) return;
    const PersonSlot slot = *slotOpt;
    auto& data = GeneralData::sharedInstance();
    if (data.flag(slot, k) == 0) return;
    const int r = data.row(slot, k);
    const bool b = personIsB();
    const int personSex = sexOfPerson(twoTypeInd_, twoOpInd_);
    const auto sex = editor::sexOf(personSex);
    const auto& tables = PartIdTables::shared();

    if (k == editor::kHairColorCategory || k == editor::kSkinColorCategory) {
        if (editor::isPickerRow(k, r)) {
            // The platform's own layouts (first show, bounds change) never open the picker: only a pick does.
            const bool platformLayout = !lastLayoutBounds_ || *lastLayoutBounds_ != view()->bounds();
            if (!platformLayout) openColorPicker();
            return;
        }
        const auto list = k == editor::kHairColorCategory ? catalogue::ColorList::HAIRCOLOR_PIC_SHOW
                                                          : catalogue::ColorList::SKINCOLOR_PIC_SHOW;
        auto text = tables.colorText(list, r);
        if (!text) {
            platform::logEvent("editor", "colour row " + std::to_string(r) + " has no swatch; nothing sent");
            return;
        }
        const std::string color = "#" + std::string(*text);
        sendScript(page::colorChange(k == editor::kHairColorCategory ? "hairColorChange" : "faceColorChange", b,
                                     color));
        return;
    }
    if (k == 16) {
        int& backFlag = backFlagRef(slot);
        auto ids = editor::applyShortcutRow(slot, sex, b ? 0 : 1, r, backFlag == 1);
        if (!ids) {
            platform::logEvent("editor", "shortcut row " + std::to_string(r) + " is no preset; nothing sent");
            return;
        }
        if (r != 0) backFlag = 0;
        sendScript(page::partCall("clothChange", b, ids->cloth));
        sendScript(page::partCall("backgroundChange", b, ids->background));
        sendScript(page::partCall("hobbyChange", b, ids->hobby));
        sendScript(page::partCall("hatChange", b, ids->hat));
        return;
    }
    if (k == 14 && r == 1) {
        enterBubbleText();
        return;
    }
    if (k == 14 && r == 0) {
        sendScript(page::cleanBubbleText(b));
        return;
    }
    auto id = editor::partIdForRow(k, sex, catalogue::Editor::pair, r);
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
            sendScript(page::partCall(editor::avatar_page::partFunction(k), b, *id));
            sendScript(page::partCall("expressChange", b, 0));
            break;
        case editor::kClothCategory:
            backFlagRef(slot) = 1;
            sendScript(page::clothChangeQuoted(b, *id));
            break;
        case editor::kHatCategory:
            backFlagRef(slot) = 1;
            sendScript(page::hatChangeStatement(b, *id));
            break;
        case editor::kHobbyCategory:
            backFlagRef(slot) = 1;
            sendScript(page::partCall("hobbyChange", b, *id));
            break;
        case editor::kBackgroundCategory:
            // One background for the pair: person B's pick sends person A's call.
            backFlagRef(slot) = 1;
            sendScript(page::partCall("backgroundChange", false, *id));
            break;
        case 14:
            sendScript(page::bdBubbleChange(*id));
            break;
        default:
            sendScript(page::partCall(editor::avatar_page::partFunction(k), b, *id));
            break;
    }
}

void twoViewController::openColorPicker() {
    if (presentedViewController()) return;  // one picker at a time
    auto picker = catalogue::HsbColorPickerController::colorPickerViewController();
    picker->setSourceColor(view()->backgroundColor());
    picker->setDelegate(std::static_pointer_cast<twoViewController>(shared_from_this()));
    picker->presentModallyOverViewController(*this);
}

void twoViewController::colorPickerControllerDidFinish(catalogue::HsbColorPickerController& picker) {
    const std::string color = editor::colorHexText(picker.resultColor());
    const int k = GeneralData::sharedInstance().s_ind();
    if (k == editor::kHairColorCategory || k == editor::kSkinColorCategory) {
        if (auto slot = slotFor(twoTypeInd_, twoOpInd_)) editor::setKeptColorText(*slot, k, color);
        sendScript(page::colorChange(k == editor::kHairColorCategory ? "hairColorChange" : "faceColorChange",
                                     personIsB(), color));
    }
    dismissViewController(true);
}

// ---- speech bubble ----

void twoViewController::enterBubbleText() {
    sendScript(page::textBubbleChange(personIsB()));
    webview_->setUserInteractionEnabled(true);
    auto tap = std::make_shared<platform::TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(1);
    tap->addTarget(this, kPageTapSelector, [this](platform::GestureRecognizer&) { handleSingleTap(); });
    tap->setSimultaneous(true);
    webview_->addGestureRecognizer(tap);
    pageTaps_.push_back(tap);
    mytextui_->setAlpha(1);
    texta_->becomeFirstResponder();
}

void twoViewController::textFieldDidBeginEditing(platform::TextField& field) {
    if (&field != texta_.get()) return;
    webview_->setUserInteractionEnabled(true);
    textb_->setText("");
    std::string& text = personIsB() ? mytext2_ : mytext_;
    text.clear();
    texta_->setText("");
    sendScript(page::bubbleEdit(personIsB(), text + editor::kBubbleLineMarker));
}

void twoViewController::pressmytextButton() {
    const editor::MarkedBubbleText marked = editor::markBubbleText(texta_->text());
    if (marked.tooWide()) {
        showLimitAlert();
        return;
    }
    // The text goes to the person current at the press; the field keeps it and the keyboard.
    sendScript(page::bubbleEdit(personIsB(), marked.text));
}

void twoViewController::showLimitAlert() {
    alertb_ = platform::AlertView::make("", app_resources::localizedString("numberOfWords"), nullptr, "Ok");
    // Each timer closes the alert it was made for, never a newer one.
    std::weak_ptr<platform::AlertView> alert = alertb_;
    alertTimers_.push_back(platform::RunLoop::main().addTimer(kWidthAlertSeconds, [alert](platform::Timer&) {
        if (auto shown = alert.lock()) shown->dismissWithClickedButtonIndex(0, false);
    }));
    alertb_->show();
}

std::optional<bool> twoViewController::textFieldShouldReturn(platform::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void twoViewController::handleSingleTap() {
    if (mytextInd_ != 1) return;
    mytextui_->setAlpha(0);
    mytextInd_ = 0;
}

// ---- saving ----

std::optional<std::string> twoViewController::pairRecordText() const {
    auto slotA = slotFor(twoTypeInd_, 0);
    auto slotB = slotFor(twoTypeInd_, 1);
    auto bubbleList = PartIdTables::bubbleSaveList(twoTypeInd_);
    if (!slotA || !slotB || !bubbleList) return std::nullopt;
    auto& data = GeneralData::sharedInstance();
    auto person = [&](PersonSlot slot, int personIndex) {
        const auto sex = editor::sexOf(sexOfPerson(twoTypeInd_, personIndex));
        avatar_record::PersonParts parts = editor::resolvePersonParts(slot, sex, catalogue::Editor::pair);
        // The bubble is saved through the kind's own list, which holds the kind's text-bubble id in row 1.
        const int row = data.flag(slot, 14) != 0 ? data.row(slot, 14) : 0;
        const auto& tables = PartIdTables::shared();
        parts.bubble = tables.id(*bubbleList, row).value_or(tables.id(*bubbleList, 0).value_or(0));
        return parts;
    };
    const std::string a = avatar_record::pairPerson('A', person(*slotA, 0), avatar_record::BubbleKey::BdBubble);
    const std::string b = avatar_record::pairPerson('B', person(*slotB, 1), avatar_record::BubbleKey::BdBubble);
    return avatar_record::pairRecord(avatar_record::pairRecordId(twoTypeInd_), avatar_record::pairType(twoTypeInd_),
                                     a, b);
}

void twoViewController::saveScreen() {
    auto self = std::static_pointer_cast<twoViewController>(shared_from_this());
    auto record = pairRecordText();
    if (!record) {
        editor::showSaveOutcome(false, "no pair kind", kSaveAlertTag, self);
        return;
    }
    const int id = avatar_record::pairRecordId(twoTypeInd_);
    const std::vector<std::string> keys = {"'id':-" + std::to_string(id) + ",'count':2",
                                           "'id':" + std::to_string(id) + ",'count':2"};
    // One write replaces every entry holding either key (a seed entry becomes the saved one).
    auto replaced = history_file::replaceRecord(keys, *record);
    if (!replaced) {
        platform::logEvent("editor", "pair save failed: " + replaced.error().message);
        editor::showSaveOutcome(false, replaced.error().message, kSaveAlertTag, self);
        return;
    }
    const std::size_t comma = record->find(",'personTagB':{");
    resultStrSave_ = *record;
    resultStr1_ = record->substr(0, comma);
    resultStr2_ = record->substr(comma + 1);
    sendScript(page::cleanHalo());
    // The picture is taken when the alert's button is tapped.
    editor::showSaveOutcome(true, {}, kSaveAlertTag, self);
}

void twoViewController::alertViewClickedButtonAtIndex(platform::AlertView& alert, int) {
    if (alert.tag() != kSaveAlertTag || alert.title() != app_resources::localizedString("Save_Success")) return;
    saveImage();
}

void twoViewController::saveImage() {
    if (!webview_) return;
    platform::ImagePtr picture = editor::squareCapture(*webview_);
    if (!picture) {
        platform::logEvent("editor", "the pair page could not be captured");
        return;
    }
    platform::writeImageToSavedPhotosAlbum(
        picture, [](const platform::ImagePtr&, const std::optional<platform::Error>& error) {
            if (error) platform::logEvent("editor", "album write failed: " + error->message);
        });
}

// ---- sharing ----

void twoViewController::shareApp() {
    if (!webview_) return;
    sendScript(page::cleanHalo());
    if (!shareFlow_) shareFlow_ = std::make_shared<editor::ShareFlow>();
    auto panel = shareFlow_->share(*this, *webview_);
    if (!panel) return;
    // The messaging targets take the page as it is at the tap: the picture is made and written again first.
    std::weak_ptr<twoViewController> weak = std::static_pointer_cast<twoViewController>(shared_from_this());
    auto recaptured = [weak](std::function<void(editor::ShareFlow&, const editor::SharePicture&)> send) {
        return [weak, send]() {
            auto self = weak.lock();
            if (!self || !self->webview_ || !self->shareFlow_) return;
            auto picture = editor::ShareFlow::preparePicture(*self->webview_);
            if (!picture) {
                platform::logEvent("editor", "share picture failed: " + picture.error().message);
                return;
            }
            send(*self->shareFlow_, *picture);
        };
    };
    panel->setLeftBlock(recaptured([](editor::ShareFlow& f, const editor::SharePicture& p) { f.shareToNatter(p, 0); }));
    panel->setRightBlock(
        recaptured([](editor::ShareFlow& f, const editor::SharePicture& p) { f.shareToNatter(p, 1); }));
    panel->setJybubleBlock(
        recaptured([](editor::ShareFlow& f, const editor::SharePicture& p) { f.shareToJY(p, false); }));
    panel->setJyplazaBlock(
        recaptured([](editor::ShareFlow& f, const editor::SharePicture& p) { f.shareToJY(p, true); }));
}

// ---- leaving ----

void twoViewController::viewWillAppear(bool) {
    if (mytextui_) mytextui_->setAlpha(0);
}

void twoViewController::backApp() {
    auto& data = GeneralData::sharedInstance();
    const bool toHistory = data.edit_ind() == 1;
    const char* destination = toHistory ? "picViewController" : "twotypeViewController";
    if (!ScreenRegistry::contains(destination)) {
        // Logs "screen not available yet"; the editor stays with its picks.
        (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
        return;
    }
    auto clear = [&data](PersonSlot slot, int lastCategory) {
        for (int k = 0; k <= lastCategory; ++k) {
            data.setFlag(slot, k, 0);
            data.setRow(slot, k, 0);
        }
    };
    clear(PersonSlot::c, 15);
    clear(PersonSlot::g, 15);
    if (toHistory) {
        // The edited pair's rows would otherwise leak into the next restore.
        for (int person = 0; person < 2; ++person) {
            if (auto slot = slotFor(twoTypeInd_, person)) clear(*slot, 16);
        }
        data.setEdit_ind(0);
    } else {
        for (PersonSlot slot : {PersonSlot::lc, PersonSlot::rc, PersonSlot::lg, PersonSlot::rg, PersonSlot::lc2,
                                PersonSlot::rg2}) {
            clear(slot, 16);
        }
        editor::setKeptOutfit(1, {});
        editor::setKeptOutfit(0, {});
    }
    (void)openScreen(*this, destination, destination, ScreenTransition::BackFromEditor);
}

}  // namespace pair_editor
