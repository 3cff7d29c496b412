/*
 * Keeps the process-wide settings for sharing and the callbacks that style its screens. Two
 * singletons work together: the public one's setters pass values on to the internal one, and many
 * then post an analytics event. Choosing a theme installs ready-made styling callbacks, and
 * separate setters replace them one at a time, so the order of these calls decides which callback
 * stays. Platform descriptors and toast settings go to shared objects of their own instead.
 */
#include "share/platforms/share_config.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/runloop/dispatch.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "share/client/client_log.h"
#include "share/client/op_analytics.h"
#include "share/platforms/toaster.h"
#include "share/platforms/ui_helper.h"

namespace {

constexpr const char* kThemeFolder = "RAVazivuSDKResourcesNew.bundle/OtherTheme/";

// A picture that is not found comes back as a null pointer, not as an error, so callers must test
// it before calling anything on it.
platform::ImagePtr themeImage(const std::string& name) {
    auto image = platform::imageNamed(platform::Bundle::main().path(), std::string(kThemeFolder) + name,
                                      platform::Screen::main().scale());
    return image ? *image : nullptr;
}

// A black-theme button: its background picture (stretchable with a left cap of 8 and a top cap of 10 when `stretched`),
// no picture, the title in bold 13 and the title inset.
void styleBlackButton(platform::Button* button, const char* background, bool stretched, const char* title,
                      double leftInset) {
    // A screen may lack some of the buttons; a null one is skipped and the others are still
    // styled.
    if (!button) return;
    platform::ImagePtr image = themeImage(background);
    if (image && stretched) image = image->stretchableImage(8, 10);
    button->setBackgroundImage(image);
    button->setImage(nullptr);
    button->setTitle(title);
    button->setTitleFont(platform::Font::boldSystemFont(13));
    // An inset of 0 leaves the button's present insets alone; it does not clear them.
    if (leftInset > 0) button->setTitleEdgeInsets(platform::EdgeInsets{0, leftInset, 0, 0});
}

}  // namespace

// Running reset here means that the defaults are written in one place and hold from the first use
// on.
RAVazivuConfigInternal::RAVazivuConfigInternal() { reset(); }

// Built on the first call, once even with several threads, and never deleted, so the reference
// stays valid until the process ends.
RAVazivuConfigInternal& RAVazivuConfigInternal::shareInstance() {
    static RAVazivuConfigInternal* config = new RAVazivuConfigInternal;
    return *config;
}

platform::Array RAVazivuConfigInternal::defaultSnsPlatformNames() {
    return {"sina", "kestrel", "plaza", "renren", "douban", "email", "sms", "facebook", "twitter"};
}

void RAVazivuConfigInternal::reset() {
    boundsForiPad_.reset();
    defaultColor = platform::Color::whiteColor();
    followSnsUids.reset();
    shouldCommentWithLocation = true;
    shouldCommentWithShare = true;
    shouldShareSynchronous = false;
    socialInterfaceOrientations = platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad
                                      ? kRAVazivuInterfaceOrientationsPad
                                      : kRAVazivuInterfaceOrientationsPhone;
    supportSinaSSO = supportKestrelSSO = supportPlazaSSO = false;
    sharePlazaWithJYSDK = true;
    jyType = 0;
    gridViewConfig_ = nullptr;
    navigationbarConfig_ = nullptr;
    tableViewCellConfig_ = nullptr;
    snsPlatformNames_ = defaultSnsPlatformNames();
    // Has to come after the three blocks are cleared, because it installs two of them again. The
    // grid block stays empty under this theme.
    setSocialTheme(1);
}

// Any value but 0 selects the white theme. White sets the bar and cell blocks, black the bar and
// grid blocks; the remaining one is left as it was.
void RAVazivuConfigInternal::setSocialTheme(int theme) {
    socialTheme_ = theme;
    if (theme != 0) {
        navigationbarConfig_ = whiteNavigationBarBlock();
        tableViewCellConfig_ = whiteTableViewCellBlock();
    } else {
        navigationbarConfig_ = blackNavigationBarBlock();
        gridViewConfig_ = blackGridViewBlock();
    }
}

bool RAVazivuConfigInternal::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // Bit n of the mask permits orientation n. With mask 30 (binary 11110), orientation 3 gives 30
    // >> 3 = 3, whose lowest bit is 1, so it is allowed and 8 is logged; orientation 0 is refused
    // and 0 is logged. The range test must come first, since shifting an int by a negative count
    // or by 32 or more is undefined.
    bool allowed = orientation >= 0 && orientation < 32 && ((socialInterfaceOrientations >> orientation) & 1) != 0;
    clientLog(platform::format("mask is %d", allowed ? 1 << orientation : 0));
    return allowed;
}

// The white bar block gives the navigation item a title label in the theme's dark grey-blue; the buttons and the
// bar keep their look.
RAVazivuNavigationBarConfig RAVazivuConfigInternal::whiteNavigationBarBlock() {
    return [](platform::NavigationBar*, platform::Button*, platform::Button*, platform::Button*, platform::Button*,
              platform::NavigationItem* item) {
        if (item) RAVazivuUIHelper::customNavigationItem(*item);
    };
}

// The block captures nothing, so it can be kept and called for any number of bars. The fourth
// button is unnamed and keeps its look.
RAVazivuNavigationBarConfig RAVazivuConfigInternal::blackNavigationBarBlock() {
    return [](platform::NavigationBar* bar, platform::Button* close, platform::Button* back, platform::Button* post,
              platform::Button*, platform::NavigationItem* item) {
        styleBlackButton(close, "ZAZ_nav_button_normal", true, "关 闭", 0);
        styleBlackButton(back, "ZAZ_nav_back_button_normal", false, "返 回", 6);
        // Each bar feature is used only if the platform reports it. A bar without them keeps its
        // look, while the buttons and the title are styled all the same.
        if (bar) {
            // The black bar has no title text attributes: whatever an earlier styling gave the title goes.
            if (platform::NavigationBar::respondsToSetBackgroundImageForBarMetrics())
                bar->setBackgroundImage(themeImage("ZAZ_nav_bar_bg_black"));
            if (platform::NavigationBar::respondsToTitleTextAttributes()) bar->setTitleTextAttributes({});
        }
        styleBlackButton(post, "ZAZ_nav_button_normal", true, "发 布", 0);
        if (item) RAVazivuUIHelper::setTitleLabel(*item, platform::Color::whiteColor());
    };
}

RAVazivuTableViewCellConfig RAVazivuConfigInternal::whiteTableViewCellBlock() {
    return [](platform::TableViewCell* cell, int) {
        if (cell) cell->textLabel().setTextColor(platform::Color::white(0.353));
    };
}

RAVazivuGridViewConfig RAVazivuConfigInternal::blackGridViewBlock() {
    // The two pointers are tested separately, so a caller may pass just the one it wants styled.
    return [](platform::BitmapContext* context, platform::ImageView* imageView, platform::Label*) {
        if (context) {
            context->setStrokeColor(platform::Color::whiteColor());
            context->setLineWidth(0);
        }
        // Written with decimals on purpose: the integer division 1 / 3 would give 0.
        if (imageView) imageView->setBackgroundColor(platform::Color::white(1.0 / 3.0));
    };
}

// ---- the public door ----

RAVazivuConfig::RAVazivuConfig() { RAVazivuToasterSettings::getSharedSettings().gravity = kRAVazivuToastGravityTop; }

// The first call also runs the constructor, which moves toasts to the top. That happens once,
// before anything is set through the returned object, so a later setFinishToastIsHidden keeps its
// position.
RAVazivuConfig& RAVazivuConfig::shareInstance() {
    static RAVazivuConfig* config = new RAVazivuConfig;
    return *config;
}

// Either theme replaces the navigation bar block, so a caller's own block must be set after the
// theme.
void RAVazivuConfig::setTheme(int theme) { RAVazivuConfigInternal::shareInstance().setSocialTheme(theme); }

void RAVazivuConfig::setSupportKestrelSSO(bool support) {
    RAVazivuConfigInternal::shareInstance().supportKestrelSSO = support;
    // Posted after the value is stored. Each setter that posts passes a different string.
    RAVazivuOpAnalytics::postSocialAnalytics("42");
}

void RAVazivuConfig::setSnsPlatformNames(platform::Array names) {
    RAVazivuConfigInternal::shareInstance().setSnsPlatformNames(std::move(names));
    RAVazivuOpAnalytics::postSocialAnalytics("29");
}

void RAVazivuConfig::setSupportedInterfaceOrientations(unsigned mask) {
    // Stored unchecked, one bit per orientation number: 6 (binary 110) permits 1 and 2, and 0
    // refuses every rotation.
    RAVazivuConfigInternal::shareInstance().socialInterfaceOrientations = static_cast<int>(mask);
    RAVazivuOpAnalytics::postSocialAnalytics("30");
}

void RAVazivuConfig::setFollowWeiboUids(platform::Dictionary uids) {
    RAVazivuConfigInternal::shareInstance().followSnsUids = std::move(uids);
    RAVazivuOpAnalytics::postSocialAnalytics("31");
}

void RAVazivuConfig::setBoundsSizeForiPad(platform::Size size) {
    RAVazivuConfigInternal::shareInstance().setBoundsSizeForiPad(size);
    RAVazivuOpAnalytics::postSocialAnalytics("34");
}

void RAVazivuConfig::setShouldShareSynchronous(bool value) {
    RAVazivuConfigInternal::shareInstance().shouldShareSynchronous = value;
    RAVazivuOpAnalytics::postSocialAnalytics("35");
}

void RAVazivuConfig::setShouldCommentWithShare(bool value) {
    RAVazivuConfigInternal::shareInstance().shouldCommentWithShare = value;
    RAVazivuOpAnalytics::postSocialAnalytics("36");
}

void RAVazivuConfig::addSocialSnsPlatform(const std::vector<RAVazivuSnsPlatformPtr>& platforms) {
    auto& registry = RAVazivuSnsPlatformManager::sharedInstance();
    // Untyped descriptors get the next type from 33 on that no registered descriptor has yet (docs/DIFFERENCES.md).
    int nextType = 33;
    for (const auto& descriptor : platforms) {
        // A null entry is logged and passed over; the rest of the list is still handled.
        if (!descriptor) {
            clientLog("you must set a RAVazivuSnsPlatform in snsPlatformArray!");
            continue;
        }
        // The first descriptor with a name wins. A later one is dropped unchanged, also when both
        // come in the same list, because each accepted one is registered before the next is looked
        // up.
        if (registry.find(descriptor->platformName())) continue;
        // 0 means untyped. A type the caller has set is kept and not compared with the registered
        // ones.
        if (descriptor->shareToType() == 0) {
            while (registry.hasShareType(nextType)) ++nextType;
            // If 33 is taken, the first untyped descriptor gets 34 and the search goes on from 35.
            // The type is set before the insertion, so the descriptor enters the registry
            // complete.
            descriptor->setShareToType(nextType++);
        }
        registry.insertPlatform(descriptor);
    }
    // Posted once for each call, even when no descriptor was added.
    RAVazivuOpAnalytics::postSocialAnalytics("32");
}

void RAVazivuConfig::setDefaultColor(platform::Color color) {
    RAVazivuConfigInternal::shareInstance().defaultColor = color;
    RAVazivuOpAnalytics::postSocialAnalytics("33");
}

void RAVazivuConfig::setShouldCommentWithLocation(bool value) {
    RAVazivuConfigInternal::shareInstance().shouldCommentWithLocation = value;
    RAVazivuOpAnalytics::postSocialAnalytics("37");
}

void RAVazivuConfig::setShareGridViewTheme(RAVazivuGridViewConfig block) {
    // A black theme chosen later replaces this block; a white one leaves it.
    RAVazivuConfigInternal::shareInstance().setGridViewConfig(std::move(block));
}

void RAVazivuConfig::setNavigationBarConfig(RAVazivuNavigationBarConfig block) {
    RAVazivuConfigInternal::shareInstance().setNavigationbarConfig(std::move(block));
}

void RAVazivuConfig::setTableViewCellConfig(RAVazivuTableViewCellConfig block) {
    // The reverse of the grid block: a white theme chosen later replaces it, a black one does not.
    RAVazivuConfigInternal::shareInstance().setTableViewCellConfig(std::move(block));
}

void RAVazivuConfig::setFinishToastIsHidden(bool hidden, int position) {
    // These values live in the toaster's settings, so resetting the configuration does not restore
    // them. The position is written even when toasts are hidden.
    auto& settings = RAVazivuToasterSettings::getSharedSettings();
    settings.isHidden = hidden;
    settings.gravity = position;
}

// Queued on a background queue, so the caller goes on at once and the log line may appear later.
void RAVazivuConfigModuleInit() { platform::DispatchQueue::global()->async([] { RAVazivuLoadSystemFrameworks(); }); }

// Loads nothing itself: its whole effect is one log event.
void RAVazivuLoadSystemFrameworks() { platform::logEvent("share", kRAVazivuSystemFrameworksLine); }
