#include "history/pic_view_controller.h"

#include "app/app_resources.h"
#include "app/avatar_record.h"
#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_buttons.h"
#include "app/screen_kind.h"
#include "app/screen_switch.h"
#include "app/text_layer.h"
#include "editor/editor_core.h"
#include "history/history_restore.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/window.h"
#include "platform/web/script_text.h"

#include <cstdint>
#include <string_view>
#include <vector>

using platform::Color;
using platform::Rect;

namespace history {

namespace {

constexpr const char* kHomeClass = "ViewController2";
constexpr const char* kSingleEditorClass = "ViewController";
constexpr const char* kPairEditorClass = "twoViewController";
constexpr const char* kCoverMessage = "卖力加载中...";


// The nibs: the screen's view and the title label in the top bar.
std::shared_ptr<platform::View> buildNib(picViewController& owner, bool ios7) {
    auto root = platform::View::make(platform::Screen::main().bounds());
    root->setBackgroundColor(Color::whiteColor());
    auto title = platform::Label::make(Rect(90, ios7 ? 17 : 0, 140, 40));
    title->setTextAlignment(platform::TextAlignment::Center);
    title->setFont(platform::Font::boldSystemFont(18));
    title->setTextColor(Color::black());
    title->setBackgroundColor(Color::clear());
    title->setAccessibilityIdentifier("myTittle");
    root->addSubview(title);
    owner.setMyTittle(title);
    return root;
}

}  // namespace

picViewController::picViewController(const std::string& nibName) : platform::ViewController(nibName) {
    setNibName(chooseNibName());
}

std::string picViewController::chooseNibName() {
    const auto& screen = platform::Screen::main();
    if (isIos7OrLater()) return kNibIos7;
    if (screen.hasCurrentMode() && screen.currentModeSize() == platform::Size{640, 1136}) return kNibIos6;
    return kNibName;
}

void picViewController::registerNibs() {
    for (const char* name : {kNibName, kNibIos6, kNibIos7}) {
        const bool ios7 = std::string(name) == kNibIos7;
        platform::NibRegistry::add(name, [ios7](platform::ViewController& owner) {
            return buildNib(dynamic_cast<picViewController&>(owner), ios7);
        });
    }
}

void picViewController::registerScreen() {
    registerNibs();
    ScreenRegistry::add(kClassName, [](const std::string& nibName, const ScreenProperties&) {
        return std::make_shared<picViewController>(nibName);
    });
}

void picViewController::viewDidLoad() {
    platform::ViewController::viewDidLoad();
    if (auto title = myTittle()) title->setText(app_resources::localizedString("main_history"));

    auto back = platform::Button::withType<Back_Btn>(platform::ButtonType::Custom);
    back->setStyle("back");
    back->setAccessibilityIdentifier("back");
    back->addTarget(this, "backApp", platform::ControlEventTouchUpInside, [this](platform::Control&) { backApp(); });
    backButton_ = back;
    view()->addSubview(backButton_);

    screenx1_ = 0;
    screeny1_ = isIos7OrLater() ? 55 : 45;
    screenwidth_ = 320;
    screenheigth_ = isTallScreen() ? 520 : 480;

    webview1_ = platform::WebView::make(Rect(screenx1_, screeny1_, screenwidth_, screenheigth_));
    webview1_->setBackgroundColor(Color::clear());
    webview1_->setDelegate(
        std::weak_ptr<platform::WebViewDelegate>(std::static_pointer_cast<picViewController>(shared_from_this())));
    if (webview1_->scrollView()) webview1_->scrollView()->setBounces(false);
    webview1_->setOpaque(true);
    webview1_->setBackgroundColor(Color::clear());
    view()->addSubview(webview1_);

    auto url = platform::Bundle::main().urlForResource(kPageName, kPageType);
    if (!url) {
        pageGivenUp_ = true;
        pageLoad_.unavailable("it is missing from the bundle");
        return;
    }
    pageLoad_.start(webview1_, platform::URLRequest(*url));
}

void picViewController::viewWillLayoutSubviews() {
    platform::ViewController::viewWillLayoutSubviews();
    if (myAlert_ || pageGivenUp_ || !isViewLoaded()) return;
    // The alert is made but never shown: it marks that the cover has been built.
    myAlert_ = platform::AlertView::make("", kCoverMessage,
                                         std::static_pointer_cast<picViewController>(shared_from_this()));

    const bool tall = isTallScreen();
    auto text = TextLayer::make();
    text->contentsScale = 2.0;
    text->setString(app_resources::localizedString("loding"));
    text->setFontSize(12);
    text->setAlignmentMode(platform::TextAlignment::Center);
    text->setForegroundColor(Color::black());
    text->setBounds(Rect(0, 0, 320, 20));
    text->setPosition(platform::Point{160, tall ? 290.0 : 240.0});

    std::string picture = tall ? "loading_iphone5" : "loading_iphone4";
    if (isIos7OrLater()) picture += "_ios7";
    picture += "_b";
    // Decoded when first drawn: the page usually loads, and takes the cover away, before anything is drawn. A picture
    // that cannot be read makes no cover: a bare text over the page would take every touch all the same.
    auto path = platform::Bundle::main().pathForResource(picture, "png");
    if (!path) {
        platform::logEvent("history", "no loading cover: its picture " + picture + ".png is missing from the bundle");
        return;
    }
    auto image = platform::Image::fromPngFileDecodedOnUse(*path);
    if (!image) {
        platform::logEvent("history", "no loading cover: " + image.error().message);
        return;
    }
    colorView_ = platform::View::make(platform::Screen::main().bounds());
    colorView_->setCoverName("the loading cover");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    colorView_->layer().setContents(*image);
    colorView_->layer().addSublayer(text);
    view()->addSubview(colorView_);
}

void picViewController::didReceiveMemoryWarning() { platform::ViewController::didReceiveMemoryWarning(); }

void picViewController::didFinishLoad(platform::WebView& webView) {
    // One reading of the file serves both the check and the hand-over. A page handed records must draw them; one
    // handed none may draw nothing.
    const bool listed = sendFileListing();
    switch (pageLoad_.loaded(webView, /*mustDraw=*/listed)) {
    case editor::PageLoad::Shown::Yes:
        removeLoadingCover(editor::CoverGoes::BehindTransition);
        break;
    case editor::PageLoad::Shown::TryingAgain:
        break;
    case editor::PageLoad::Shown::GivenUp:
        pageGivenUp();
        break;
    }
}

void picViewController::didFailLoad(platform::WebView&, const platform::WebLoadError& error) {
    if (pageLoad_.failed(error)) pageGivenUp();
}

void picViewController::pageGivenUp() {
    // The person has been told the page is not shown: the cover goes at once, so nothing still says it is loading.
    pageGivenUp_ = true;
    removeLoadingCover(editor::CoverGoes::AtOnce);
}

void picViewController::removeLoadingCover(editor::CoverGoes goes) {
    if (!colorView_ || !colorView_->superview()) return;
    if (goes == editor::CoverGoes::BehindTransition)
        colorView_->superview()->layer().addAnimation(editor::loadingCoverTransition(), {});
    colorView_->removeFromSuperview();
}

std::optional<bool> picViewController::shouldStartLoad(platform::WebView&, const platform::URLRequest& request,
                                                       platform::WebViewNavigationType) {
    const std::vector<std::string> parts = platform::split(request.url, ":");
    if (parts.size() < 2 || parts[0] != "iosapp") return true;
    if (parts[1] == "readapp" && parts.size() >= 3) {
        const int id = platform::intValue(parts[2]);
        if (id >= 1) {
            readgetArray(id);
        } else {
            platform::logEvent("history", "no avatar to open for \"" + request.url + "\"");
        }
    }
    return false;
}

void picViewController::backApp() {
    (void)openScreen(*this, kHomeClass, kHomeClass, ScreenTransition::BackFromHistory);
}

int picViewController::readFile() const {
    std::size_t records = 0;
    auto skipped = history_file::readListing([&](std::uint64_t) { records = 0; }, [&](std::string_view) { ++records; });
    return skipped && (records > 0 || !skipped->empty()) ? 1 : 0;
}

void picViewController::readFileArray() { (void)sendFileListing(); }

bool picViewController::sendFileListing() {
    if (!webview1_) return false;
    // The records go from the file straight into the call's text, which is the one copy of them made here; room is
    // made for the file's size once the reading has opened it within its limit.
    std::string script;
    std::size_t records = 0;
    platform::Error why;
    auto skipped = history_file::readListing(
        [&](std::uint64_t fileSize) {
            script.clear();
            script.reserve(static_cast<std::size_t>(fileSize) + 32);
            script += "initHistoryList(\"[";
            records = 0;
        },
        [&](std::string_view record, avatar_record::RecordForm form) {
            if (records++ > 0) script += ',';
            // A record in the form the editors write holds nothing a double-quoted string escapes.
            if (form == avatar_record::RecordForm::Editors) {
                script += record;
            } else {
                platform::appendEscapedScriptString(script, record, '"');
            }
        },
        &why);
    if (!skipped) {
        // Said as a save or a share says why it failed: an empty list alone would look like no history at all.
        platform::logEvent("history", "the history cannot be listed: " + why.message);
        platform::AlertView::make(app_resources::localizedString("History_Failed"),
                                  app_resources::localizedString("History_Failed_Information") + " (" +
                                      platform::withHomeRelativePaths(why.message) + ")",
                                  nullptr, "OK")
            ->show();
        return false;
    }
    // Entries that are not records stay in the file but not in the list: one of them would make the page refuse
    // every avatar.
    for (const auto& entry : *skipped) {
        platform::logEvent("history", platform::format("entry %zu of the history file is not a record, not listed: %s",
                                                       entry.position, entry.description.c_str()));
    }
    if (records == 0) return false;
    script += "]\");";
    (void)webview1_->stringByEvaluatingJavaScriptFromString(script);
    return true;
}

void picViewController::readgetArray(int id) {
    (void)platform::UserDefaults::standard()->setString(history_file::kEditIndexKey,
                                                        "{'id':" + std::to_string(id));
    // The records the page lists (entries that are not records were never listed).
    platform::Error why;
    auto listing = history_file::readListing(&why);
    if (!listing || listing->records.empty()) {
        platform::logEvent("history", "no history records: nothing to open for id " + std::to_string(id) +
                                          (listing ? std::string() : " (" + why.message + ")"));
        return;
    }
    auto choice = findRecord(listing->records, id);
    if (!choice) {
        platform::logEvent("history", "no record opens for id " + std::to_string(id));
        return;
    }
    // The debugging line the restore of a man-and-man pair writes (the application's console lines are "debug").
    if (choice->pair && choice->pairKind == 0) platform::logEvent("debug", "count:2 雙人模式........男男");
    const char* editorClass = choice->pair ? kPairEditorClass : kSingleEditorClass;
    if (!ScreenRegistry::contains(editorClass)) {
        // Logs "screen not available yet"; the selection state stays as it was and this screen stays.
        (void)openScreen(*this, editorClass, editorClass, ScreenTransition::None);
        return;
    }

    auto ask = [this](const std::string& script) {
        return webview1_ ? webview1_->stringByEvaluatingJavaScriptFromString(script) : std::string();
    };
    for (const SlotPlan& plan : slotPlan(*choice)) restorePerson(plan, choice->pairKind, ask);

    auto& data = GeneralData::sharedInstance();
    ScreenProperties properties;
    if (choice->pair) {
        data.setTwo_ind(1);
        data.setTwo_op_ind(0);
        data.setTwo_type_ind(choice->pairKind);
        data.setEdit_ind(1);
        properties = {{"sex_ind", choice->sexInd},
                      {"two_type_ind", choice->pairKind},
                      {"two_ind", 1},
                      {"two_op_ind", 0},
                      {"edit_index", id}};
    } else {
        data.setEdit_ind(1);
        data.setTwo_ind(0);
        properties = {{"sex_ind", choice->sexInd}, {"edit_index", id}};
    }
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, choice->record);
    platform::logEvent("history", "opening record " + std::to_string(id) + " in " + editorClass);
    (void)openScreen(*this, editorClass, editorClass, ScreenTransition::None, properties);
}

}  // namespace history
