#include "app/app_delegate.h"

#include "app/guide.h"
#include "app/screen_switch.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/kestrel_oauth.h"
#include "natter/nt_api.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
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

    // The first launch and the guide are decided from the user defaults only once they have been read: a file the
    // process could not read (out of descriptors, say) may well say that the guide was seen. Meanwhile the launch
    // marks nothing and shows no guide; the store reads its file again at its next use.
    const platform::Status read = defaults->readState();
    if (read && !defaults->boolForKey(kEverLaunchedKey)) {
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

    if (!read) {
        platform::logEvent("launch", "guide decision: none, as the user defaults could not be read (" +
                                         read.error().message + ")");
    } else if (shouldShowGuide(defaults->boolForKey(kFirstLaunchKey), storedVersion, shortVersion)) {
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
    // A run that was killed while it unpacked a script-package update left its staging folder: it goes now, whether
    // or not this run opens a JY-connect session.
    JsUpdateManager::removeLeftoversOfUnfinishedRuns();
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

void AppDelegate::onReq(const std::shared_ptr<BaseReq>& request) {
    platform::AlertView::Ptr alert;
    if (std::dynamic_pointer_cast<GetMessageFromNTReq>(request)) {
        // Its delegate is this one, which answers no alert operation: the alert only closes.
        alert = platform::AlertView::make("Natter", "Natter asks the application for content.", weak_from_this().lock(),
                                          "OK");
        alert->setTag(kNatterContentAlertTag);
    } else if (auto show = std::dynamic_pointer_cast<ShowMessageFromNTReq>(request)) {
        const auto& message = show->message();
        std::optional<std::string> extInfo;
        if (auto object = message ? std::dynamic_pointer_cast<NTAppExtendObject>(message->mediaObject()) : nullptr)
            extInfo = object->extInfo();
        const std::size_t thumbBytes = message && message->thumbData() ? message->thumbData()->size() : 0;
        const auto text = [](const std::optional<std::string>& t) { return t.value_or("(null)"); };
        alert = platform::AlertView::make(
            "A message from Natter",
            platform::format("Title: %s\nDescription: %s\nExtension: %s\nThumbnail: %zu bytes",
                             text(message ? message->title() : std::nullopt).c_str(),
                             text(message ? message->description() : std::nullopt).c_str(), text(extInfo).c_str(),
                             thumbBytes),
            nullptr, "OK");
    } else if (std::dynamic_pointer_cast<LaunchFromNTReq>(request)) {
        alert = platform::AlertView::make("Natter", "Natter opened the application.", nullptr, "OK");
    }
    if (alert) alert->show();
}

void AppDelegate::onResp(const std::shared_ptr<BaseResp>& response) {
    // Only the class is looked at; a send answer changes nothing.
    (void)std::dynamic_pointer_cast<SendMessageToNTResp>(response);
}
