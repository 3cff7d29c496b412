#include "app/app_delegate.h"

#include "app/guide.h"
#include "app/screen_switch.h"
#include "jyconnect/kestrel_oauth.h"
#include "natter/nt_api.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/device.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/handoff_handlers.h"

AppDelegate::AppDelegate() { registerApplicationScreens(); }

bool AppDelegate::shouldShowGuide(bool firstLaunch, const platform::Value& storedVersion,
                                  const std::string& shortVersion) {
    if (firstLaunch) return true;
    const std::string* stored = storedVersion.stringIf();
    return !stored || *stored != shortVersion;
}

std::optional<bool> AppDelegate::didFinishLaunching(platform::Application& app, const platform::Dictionary& options) {
    (void)options;  // the launch options are never read
    auto defaults = platform::UserDefaults::standard();

    window_ = platform::Window::make(platform::Screen::main().bounds());

    if (!defaults->boolForKey(kEverLaunchedKey)) {
        defaults->setBool(kEverLaunchedKey, true);
        defaults->setBool(kFirstLaunchKey, true);
        platform::logEvent("launch", "first launch: everLaunched and firstLaunch set");
    }

    platform::Value storedVersion = defaults->object(kVersionsKey);
    std::string shortVersion = platform::Bundle::main().shortVersion();

    viewController2_ = std::make_shared<ViewController2>("ViewController2");
    platform::logEvent("launch", "home screen ViewController2 nib=" + viewController2_->nibName());
    window_->setRootViewController(viewController2_);
    window_->makeKeyAndVisible();

    if (shouldShowGuide(defaults->boolForKey(kFirstLaunchKey), storedVersion, shortVersion)) {
        platform::logEvent("launch", "guide decision: show");
        presentGuidePages();
    } else {
        platform::logEvent("launch", "guide decision: no guide");
    }

    NTApi::registerApp(kNatterAppId, kNatterAppDescription);
    app.setApplicationSupportsShakeToEdit(true);
    RAVazivuData::setAppKey(kShareServiceAppKey);
    RAVazivuInstagramHandler::openInstagramWithScale(false, platform::Color::black());
    RAVazivuTumblrHandler::openTumblr();
    RAVazivuWhatsappHandler::openWhatsapp();
    RAVazivuLineHandler::openLine();
    return true;
}

std::optional<bool> AppDelegate::handleOpenURL(platform::Application& app, const std::string& url) {
    (void)app;
    return KestrelOAuth::HandleOpenURL(url);
}

std::optional<bool> AppDelegate::openURL(platform::Application& app, const std::string& url,
                                         const std::string& sourceApplication, const platform::Value& annotation) {
    (void)app, (void)sourceApplication, (void)annotation;
    return KestrelOAuth::HandleOpenURL(url);
}
