/*
 * Runs social sharing from a click on a platform to the share or sign-in screen, and holds the
 * helpers that flow needs. A click first reaches the caller's UI delegate, then goes to a platform
 * handler object, straight to the share screen, or through a sign-in. During a sign-in the
 * companion replaces the service's UI delegate and remembers the old one, so results come back
 * through it and are sorted by view-controller type. The shared handler keeps the application
 * information, the toast and a weak reference to the object awaiting another app's URL; that
 * object must be registered before its login starts. The remaining helpers look up URL schemes,
 * pick and scale pictures, cut texts and upload accounts.
 */
#include "share/platforms/sns_handler.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/string_encoding.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/graphics/context.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "share/client/zaz_cache_manager.h"
#include "share/platforms/compose_handlers.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/image_loader.h"
#include "share/platforms/progress_hud.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/toaster.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <typeinfo>

namespace {

constexpr const char* kShareEditFailMessage = "show share edit view fail!";
// Used in both directions: as the screen type asked of the service, and as the view-controller
// type that marks a result as coming from a share screen. The companion treats any other type as a
// sign-in answer, so the two uses must keep the same number.
constexpr int kShareEditType = 3;
constexpr int kOauthType = 7;
constexpr int kPlazaType = 10;

// The application's Info.plist read as a dictionary, or nothing when the bundle has none.
std::optional<platform::Dictionary> infoPropertyList() {
    // The file is read again on each call. A missing path, a failed read, an unparsable list and a
    // root that is not a dictionary all end in the same empty result, so callers have one failure
    // case to handle.
    auto path = platform::Bundle::main().pathForResource("Info", "plist");
    if (!path) return std::nullopt;
    auto bytes = platform::readFile(*path, platform::kMaxPropertyListFileLength);
    if (!bytes) return std::nullopt;
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->dictionaryIf();
}

}  // namespace

RAVazivuSnsHandler& RAVazivuSnsHandler::shareInstance() {
    // Allocated once on first use and never deleted, so no destructor runs at exit and references
    // to it stay valid for the life of the process.
    static RAVazivuSnsHandler* handler = new RAVazivuSnsHandler;
    return *handler;
}

void RAVazivuSnsHandler::requestAppInfo(RAVazivuCompletion completion) {
    ZAZUserManager::shareInstance().requestAppInfo(std::move(completion));
}

void RAVazivuSnsHandler::setAppInfo(const std::optional<platform::Dictionary>& info) {
    if (!info) return;
    appInfo_ = info;
    // The cache works on an optional Value while the field holds an optional Dictionary, so a
    // local copy is passed instead of the field itself.
    std::optional<platform::Value> held = platform::Value(*info);
    ZAZCacheManager::shareInstance().setCacheToVariable(held, held, "appInfo");
}

platform::Dictionary RAVazivuSnsHandler::appInfo() {
    // The cache is consulted only while the field is empty. Once a dictionary is held, even the
    // empty one stored below, later calls answer from memory until setAppInfo or reset changes the
    // field.
    if (!appInfo_) {
        std::optional<platform::Value> stored;
        ZAZCacheManager::shareInstance().changeVariableFromCache(stored, "appInfo");
        if (stored && stored->isDictionary()) appInfo_ = *stored->dictionaryIf();
    }
    if (!appInfo_) appInfo_ = platform::Dictionary{};
    return *appInfo_;
}

void RAVazivuSnsHandler::removeMaskView() {
    // The toast leaves the screen but is still owned here; setToast or reset lets go of it.
    if (toast_) toast_->removeToast();
}

void RAVazivuSnsHandler::postOpWithText(const std::optional<std::string>& text, const std::string& snsName) {
    RAVazivuShareContent content;
    content.content = text.value_or("");
    content.sourceOpType = "3";
    RAVazivuDataService::defaultDataService()->postSNSWithTypesInternal({snsName}, content);
}

void RAVazivuSnsHandler::postOpWithSnsName(const std::string& snsName) {
    RAVazivuOpAnalytics::postSocialAnalytics("3", std::nullopt, snsName);
}

bool RAVazivuSnsHandler::handleOpenURL(const std::string& url) {
    // Locking the weak reference into a local keeps the handler alive for the whole call, even if
    // its other owners drop it meanwhile.
    auto handler = currentSnsHandler();
    if (!handler) return false;
    bool handled = handler->handleOpenURL(url);
    // Forgotten whatever the handler answered: one registration serves one URL, and the next URL
    // gets false until setCurrentSnsHandler is called again.
    currentSnsHandler_.reset();
    return handled;
}

void RAVazivuSnsHandler::upLoadSnsAccount(const RAVazivuAccountEntityPtr& account, RAVazivuCompletion completion) {
    // The progress box covers the application's first window while the upload and the refresh run. Hidden, it stays
    // on the window at alpha 0 (remove-on-hide stays off), where it takes no touches.
    std::shared_ptr<RAVazivuBXProgressHUD> hud;
    auto windows = platform::Application::shared().windows();
    if (!windows.empty() && windows.front()) {
        hud = RAVazivuBXProgressHUD::initWithWindow(windows.front());
        windows.front()->addSubview(hud);
        hud->show(true);
    }
    // The lambda holds its own reference to the box, and both service callbacks copy the lambda,
    // so the box outlives this method. Without a window the pointer is empty and hiding does
    // nothing.
    auto hideBox = [hud] {
        if (hud) hud->hide(true);
    };
    platform::Dictionary described = account ? account->descriptionDictionary() : platform::Dictionary{};
    // Only the description made for the log is changed; the account sent to the service keeps its
    // token. The replacement has to come before the log call below, or the token would be written
    // out.
    if (described.contains("accessToken")) described.set("accessToken", "<redacted>");
    clientLog("snsAccount is " + platform::describe(platform::Value(described)));
    // Taken now because both callbacks need it later. An account without a platform name gives the
    // empty key, which is then also the key of the result data.
    const std::string key = account && account->platformName ? *account->platformName : std::string();
    platform::logEvent("share", "account upload for " + key);

    RAVazivuAccountManager::postSnsAccountInternal(
        account,
        [account, key, completion, hideBox](const RAVazivuResponseEntity& posted) {
            if (posted.responseCode() != kRAVazivuResponseSuccess) {
                platform::logEvent("share", platform::format("account upload for %s answered %d", key.c_str(),
                                                             posted.responseCode()));
                // The box goes before the completion runs, so whatever the completion shows is not
                // covered by it. The alert comes last, after the caller has been told.
                hideBox();
                if (completion) {
                    RAVazivuResponseEntity failed;
                    failed.setResponseType(9);
                    failed.setViewControllerType(7);
                    failed.setResponseCode(5051);
                    failed.setMessage("post sns info fail!");
                    completion(failed);
                }
                platform::AlertView::make(ravazivuLocalized("oauth_error_title"),
                                          ravazivuLocalized("oauth_error_message"), {},
                                          ravazivuLocalized("button_ok"))
                    ->show();
                return;
            }
            // The response is const here, so a copy is prepared and carried into the refresh
            // callback, which is mutable so that it can fill in the type and data.
            RAVazivuResponseEntity first = posted;
            first.setResponseCode(kRAVazivuResponseSuccess);
            first.setMessage("no error");
            // The account is stored before the refresh is requested, and the result is built only
            // in the refresh callback, from the account dictionary as it stands then.
            RAVazivuAccountManager::setSnsAccount(account);
            RAVazivuDataService::defaultDataService()->requestSocialAccountWithCompletionInternal(
                [first, key, completion, hideBox](const RAVazivuResponseEntity&) mutable {
                    hideBox();
                    platform::logEvent("share", "account upload for " + key + " done");
                    if (!completion) return;
                    first.setResponseType(9);
                    first.setViewControllerType(7);
                    // The stored account after the refresh; a value it lacks is left out rather than sent empty.
                    platform::Dictionary entry;
                    const auto& accounts = RAVazivuAccountManager::socialAccountDictionary();
                    if (auto found = accounts.find(key); found != accounts.end() && found->second) {
                        const auto& stored = *found->second;
                        if (stored.usid) entry.set("usid", *stored.usid);
                        if (stored.accessToken) entry.set("accessToken", *stored.accessToken);
                        if (stored.userName) entry.set("username", *stored.userName);
                    }
                    platform::Dictionary data;
                    // The key is set even when no stored account was found; the caller then gets
                    // an empty dictionary under it, not missing data.
                    data.set(key, std::move(entry));
                    first.setData(std::move(data));
                    completion(first);
                });
        },
        std::string("4"));
}

void RAVazivuSnsHandler::reset() {
    appkey_.clear();
    jyAppId_.clear();
    // Clears only the copy in memory. The disk cache is not touched, so the next appInfo() call
    // tries it again.
    appInfo_.reset();
    currentSnsHandler_.reset();
    toast_.reset();
}

// ---- URL schemes ----

const std::string& RAVazivuSnsHandler::urlSchemeNotice() {
    // Built once on the first call and kept, which is why a reference can be returned. The text,
    // framed by lines of 42 dashes, tells the developer that single sign-on needs the URL scheme
    // set in Xcode.
    static const std::string notice = [] {
        const std::string rule(42, '-');
        return "\n" + rule + "\n" + rule + "\n" +
               "注意，使用社会化分享组件的微博SSO功能，需要按照文档要求在xcode设置url scheme！\n" + rule + "\n" + rule +
               "\n";
    }();
    return notice;
}

bool RAVazivuSnsHandler::searchForURLSchemeWithURLName(const std::string& name) {
    auto info = infoPropertyList();
    if (!info) return false;
    if (const platform::Array* types = info->get("CFBundleURLTypes").arrayIf()) {
        for (const auto& type : *types) {
            // The name must match exactly, unlike the prefix searches below. An entry without a
            // string name is skipped, and a list without CFBundleURLTypes falls through to the
            // notice.
            if (const std::string* found = type["CFBundleURLName"].stringIf(); found && *found == name) return true;
        }
    }
    platform::consoleLog(urlSchemeNotice());
    return false;
}

std::optional<std::string> RAVazivuSnsHandler::searchForURLSchemeWithPrefix(const std::string& prefix,
                                                                            const platform::Array& urlTypes) {
    std::optional<std::string> result;
    for (const auto& type : urlTypes) {
        const platform::Array* schemes = type["CFBundleURLSchemes"].arrayIf();
        if (!schemes) continue;
        for (const auto& scheme : *schemes) {
            const std::string* text = scheme.stringIf();
            if (text && text->starts_with(prefix)) {
                result = *text + "://";
                break;
            }
        }
    }
    if (!result) platform::consoleLog(urlSchemeNotice());
    return result;
}

std::optional<std::string> RAVazivuSnsHandler::getUrlSchemeWithPrefix(const std::string& prefix) {
    auto info = infoPropertyList();
    const platform::Array* types = info ? info->get("CFBundleURLTypes").arrayIf() : nullptr;
    if (!types) {
        platform::consoleLog(urlSchemeNotice());
        return std::nullopt;
    }
    return searchForURLSchemeWithPrefix(prefix, *types);
}

bool RAVazivuSnsHandler::searchForURLSchemeWithPrefix(const std::string& prefix) {
    // Goes through the same lookup as getUrlSchemeWithPrefix, so asking whether a scheme exists
    // also writes the notice when it does not.
    return getUrlSchemeWithPrefix(prefix).has_value();
}

RAVazivuShareImage RAVazivuSnsHandler::getShareImage(const std::shared_ptr<RAVazivuData>& data,
                                                     const std::string& key) {
    std::shared_ptr<RAVazivuSnsData> platformData;
    // Either the manager or its bar entity may be absent; platformData then stays null and the
    // choice rests on the social data alone.
    if (auto manager = ZAZDataManager::currentDataManager()) {
        if (auto bar = manager->barEntity()) platformData = bar->getSnsData(key);
    }
    // An image URL (the platform's own resource, or the social data's when the platform's has no type) gives the
    // picture: from the image cache, else downloaded here. A failed download falls back to the share images.
    RAVazivuUrlResourcePtr resource = platformData ? platformData->urlResource() : nullptr;
    if ((!resource || resource->resourceType() == RAVazivuUrlResourceTypeDefault) && data) {
        resource = data->urlResource();
    }
    // A resource of another type, or one without a URL, is not an error: the search goes on to the
    // share images, the platform's own before the general one.
    if (resource && resource->resourceType() == RAVazivuUrlResourceTypeImage && resource->url()) {
        if (auto picture = rzSharePictureForURL(*resource->url()); picture && picture->image) return picture->image;
    }
    if (platformData && hasShareImage(platformData->shareImage())) return platformData->shareImage();
    return data ? data->shareImage() : RAVazivuShareImage{};
}

void RAVazivuSnsHandler::handleUIDelegate(const std::shared_ptr<RAVazivuUIDelegate>& delegate, const std::string& key,
                                          int code, const std::string& message,
                                          const std::optional<platform::Error>& error) {
    if (!delegate || !delegate->respondsToDidFinishGetRAVazivuDataInViewController()) return;
    RAVazivuResponseEntity response;
    response.setResponseCode(code);
    response.setMessage(message);
    response.setViewControllerType(3);
    response.setResponseType(5);
    platform::Dictionary data;
    // The platform is identified by the dictionary key alone; the empty value carries nothing.
    data[key] = "";
    response.setData(std::move(data));
    response.setError(error);
    // The delegate is the caller's code. A standard exception it throws is logged and stops here,
    // so it does not break the share flow that reported the outcome.
    try {
        delegate->didFinishGetRAVazivuDataInViewController(response);
    } catch (const std::exception&) {
        clientLog("handle UIDelegate error");
    }
}

void RAVazivuSnsHandler::handleClickHandler(const std::shared_ptr<RAVazivuControllerService>& service,
                                            const std::string& key) {
    auto delegate = service ? service->socialUIDelegate() : nullptr;
    if (!delegate || !delegate->respondsToDidSelectSocialPlatform()) return;
    try {
        delegate->didSelectSocialPlatform(key, service->socialData());
    } catch (const std::exception&) {
        clientLog("handleClickHandler exception");
    }
}

void RAVazivuSnsHandler::handleClickHandler(const std::shared_ptr<RAVazivuControllerService>& service,
                                            const std::string& key, const std::optional<std::string>& sourceOpType) {
    handleClickHandler(service, key);
    // Runs whether or not a delegate was told, since the overload above returns normally without
    // one and swallows standard exceptions. Every call is therefore counted.
    RAVazivuOpAnalytics::postSocialAnalytics("3", sourceOpType, key);
}

std::shared_ptr<RAVazivuPlatformHandler> RAVazivuSnsHandler::getSocialSnsHandler(const std::string& key) {
    // Two keys share one handler object, so the key must be passed on with the click for the
    // handler to know which platform was meant.
    if (key == "email" || key == "sms") return RAVazivuMailHandler::shareInstance();
    if (key == "facebook" || key == "twitter") return RAVazivuFacebookSnsHandler::shareInstance();
    return nullptr;
}

void RAVazivuSnsHandler::clickHandlerWithSnsName(const std::string& key,
                                                 const std::shared_ptr<platform::ViewController>& controller,
                                                 const std::shared_ptr<RAVazivuControllerService>& service) {
    if (auto handler = getSocialSnsHandler(key)) handler->clickHandlerWithSnsName(key, controller, service);
}

platform::ImagePtr RAVazivuSnsHandler::scaleImage(const platform::ImagePtr& image, platform::Size target) {
    if (!image) return nullptr;
    const double width = image->pixelWidth(), height = image->pixelHeight();
    // Both sides must be smaller for the picture to pass untouched. One that is narrow but too
    // tall is still reduced: 100x600 for a 300x300 target has ratios 3 and 0.5, and becomes
    // 50x300.
    if (width < target.width && height < target.height) return image;
    // The smaller ratio keeps the proportions and makes both sides fit. For 1000x600 and a 300x300
    // target the ratios are 0.3 and 0.5, so 0.3 is used and the result is 300x180.
    const double factor = std::min(target.width / width, target.height / height);
    const platform::Size size{std::round(width * factor), std::round(height * factor)};
    // A very thin picture can round down to nothing: 2000x2 for 100x100 has the factor 0.05,
    // giving 100x0. No bitmap can be made of that, so the original is returned at its full size,
    // as it is when no context can be created.
    if (size.width < 1 || size.height < 1) return image;
    auto context = platform::BitmapContext::create(size, 1);
    if (!context) return image;
    context->drawImage(*image, {0, 0, size.width, size.height});
    return context->makeImage();
}

std::optional<platform::Bytes> RAVazivuSnsHandler::scaleAndComplessImage(const platform::ImagePtr& image,
                                                                         platform::Size target) {
    auto scaled = scaleImage(image, target);
    if (!scaled) return std::nullopt;
    auto bytes = scaled->encodeJpeg(0.8);
    // An encoding error is dropped, so the caller cannot tell it from a missing picture.
    if (!bytes) return std::nullopt;
    return bytes.value();
}

namespace {

// The number of bytes of the text in the encoding, as the platform counts a string's length in it (UTF-16 without
// its byte-order mark); nothing when a character has no form in it.
std::optional<std::size_t> encodedLength(std::string_view text, platform::StringEncoding encoding) {
    if (text.empty()) return 0;
    const auto bytes = platform::encodeString(text, encoding);
    if (!bytes) return std::nullopt;
    // The encoder puts a two-byte mark in front of this encoding, which must not count against the
    // limit: "abc" encodes to 8 bytes and counts as 6.
    const std::size_t mark = encoding == platform::kUnicodeStringEncoding ? 2 : 0;
    return bytes->size() > mark ? bytes->size() - mark : 0;
}

}  // namespace

std::optional<std::string> RAVazivuSnsHandler::subString(const std::string& text, platform::StringEncoding encoding,
                                                         std::size_t byteLength) {
    if (text.empty()) return std::nullopt;
    const std::optional<std::size_t> whole = encodedLength(text, encoding);
    // A text the encoding cannot hold is left as it is, as one that is short enough.
    if (byteLength == 0 || !whole || *whole == 0 || *whole <= byteLength) return text;
    // The places where a character starts (the text converted, so it is valid UTF-8), and its end.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In UTF-8 every byte after a character's first has the form 10xxxxxx, so masking with
        // 0xC0 gives 0x80 for those alone. "a中b" has starts at 0, 1 and 4, and with its end the
        // list is 0, 1, 4, 5.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    }
    ends.push_back(text.size());
    // The most whole characters whose bytes fit: a longer start never takes fewer bytes.
    std::size_t fits = 0, over = ends.size() - 1;
    while (over - fits > 1) {
        // Example: "a中b" in UTF-8 with a limit of 3 starts with fits 0 and over 3. Middle 1 takes
        // 1 byte, so fits becomes 1; middle 2 takes 4 bytes, so over becomes 2. The loop ends and
        // "a" is returned.
        const std::size_t middle = fits + (over - fits) / 2;
        const auto length = encodedLength(std::string_view(text).substr(0, ends[middle]), encoding);
        if (!length) return text;
        (*length <= byteLength ? fits : over) = middle;
    }
    // When even the first character is too long, fits is still 0 and the result is an empty
    // string, not an absent one; only an empty input gives nothing.
    return text.substr(0, ends[fits]);
}

// ---- the companion ----

RAVazivuSnsPlatformInternal::RAVazivuSnsPlatformInternal(std::weak_ptr<RAVazivuSnsPlatform> platform)
    : platform_(std::move(platform)) {
    // The name is copied once, so it remains usable after the descriptor is gone. setSnsPlatform
    // replaces the descriptor but leaves this name as it is.
    if (auto descriptor = platform_.lock()) platformName_ = descriptor->platformName();
}

int RAVazivuSnsPlatformInternal::shareToType() const {
    return RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(platformName_);
}

void RAVazivuSnsPlatformInternal::openShareEditor(const std::shared_ptr<platform::ViewController>& controller,
                                                  const std::shared_ptr<RAVazivuControllerService>& service,
                                                  bool present, const std::string& sourceOpType) {
    if (!service) return;
    // The source reaches the service only for a presented screen; the pushed form is asked for by
    // type and name alone.
    std::shared_ptr<platform::ViewController> screen =
        present ? service->getSocialShareEditControllerInternal(platformName_, sourceOpType)
                : service->getSocialViewController(kShareEditType, platformName_);
    if (!screen || !controller) {
        // No screen object (or nothing to show it over): nothing is shown.
        clientLog(kShareEditFailMessage);
        platform::logEvent("share", "share screen for " + platformName_ + ": none to show");
    } else if (present) {
        platform::logEvent("share", "share screen for " + platformName_ + " presented");
        controller->presentViewController(screen, true);
    } else if (auto* navigation = controller->navigationController()) {
        platform::logEvent("share", "share screen for " + platformName_ + " pushed");
        navigation->pushViewController(screen, true);
    } else {
        clientLog(kShareEditFailMessage);
    }
    if (socialUIDelegate_) service->setSocialUIDelegate(socialUIDelegate_);
}

void RAVazivuSnsPlatformInternal::snsClickHandlerWithController(
    const std::shared_ptr<platform::ViewController>& controller,
    const std::shared_ptr<RAVazivuControllerService>& service, bool present,
    const std::optional<std::string>& sourceOpType) {
    auto descriptor = snsPlatform();
    if (!descriptor) return;
    platform::logEvent("share", "click on " + platformName_);
    // Must come before any sign-in: at this point the service still holds the caller's delegate,
    // which is the one to hear of the choice. The sign-in flow puts the companion in its place.
    RAVazivuSnsHandler::handleClickHandler(service, platformName_, sourceOpType);
    // Only a reminder for the developer; the click goes on as for other platforms.
    if (shareToType() == kPlazaType) {
        platform::consoleLog("你需要按照文档要求添加jy空间设置才能进行分享");
    }
    if (!descriptor->needLogin()) {
        RAVazivuSnsHandler::clickHandlerWithSnsName(platformName_, controller, service);
        return;
    }
    if (RAVazivuAccountManager::isOauthAndTokenNotExpired(platformName_)) {
        openShareEditor(controller, service, present, "3");
        return;
    }
    // Signed in, the share screen follows; otherwise the caller's UI delegate hears the sign-in's result.
    std::weak_ptr<RAVazivuSnsPlatformInternal> weak = weak_from_this();
    // The sign-in may finish long after the click, so neither the companion nor the controller is
    // kept alive for it. If the companion is gone, the result is dropped; if only the controller
    // is gone, openShareEditor gets null, logs the failure and shows nothing. The service is held
    // strongly.
    std::weak_ptr<platform::ViewController> weakController = controller;
    auto loginResult = [weak, weakController, service, present](const RAVazivuResponseEntity& response) {
        auto self = weak.lock();
        if (!self) return;
        if (response.responseCode() == kRAVazivuResponseSuccess) {
            // The source is "4" for a share that follows a sign-in, against "3" for one that was
            // already signed in above.
            self->openShareEditor(weakController.lock(), service, present, "4");
        } else if (self->socialUIDelegate_ &&
                   self->socialUIDelegate_->respondsToDidFinishGetRAVazivuDataInViewController()) {
            self->socialUIDelegate_->didFinishGetRAVazivuDataInViewController(response);
        }
    };
    snsLoginHandlerrWithController(controller, service, present, std::move(loginResult), "3");
}

void RAVazivuSnsPlatformInternal::snsLoginHandlerrWithController(
    const std::shared_ptr<platform::ViewController>& controller,
    const std::shared_ptr<RAVazivuControllerService>& service, bool present, RAVazivuCompletion completion,
    const std::optional<std::string>& sourceOpType) {
    // Without a live descriptor the flow ends before anything is counted or the service's delegate
    // is changed, and the completion is not called.
    if (!snsPlatform()) return;
    RAVazivuOpAnalytics::postSocialAnalytics("4", sourceOpType, platformName_);
    platform::logEvent("share", "sign-in to " + platformName_ + " started");
    if (service) {
        // The caller's delegate, or none: a companion never keeps an earlier sign-in's caller for this one.
        auto current = service->socialUIDelegate();
        const RAVazivuUIDelegate* held = current.get();
        // If the service already has a companion as its delegate, for example after a repeated
        // click during a sign-in, the remembered delegate is kept. Storing the companion itself
        // would make it forward results to itself without end. The typeid test matches this exact
        // class, not classes derived from it.
        if (!held || typeid(*held) != typeid(RAVazivuSnsPlatformInternal)) socialUIDelegate_ = current;
        service->setSocialUIDelegate(weak_from_this());
    }
    // The checks run left to right, so the URL scheme is looked at only when the platform's app is
    // installed. If either one fails, the sign-in falls through to the web screen.
    if (socialLoginDelegate_ && socialLoginDelegate_->isClientInstall(platformName_) &&
        socialLoginDelegate_->checkUrlSchema()) {
        platform::logEvent("share", "sign-in to " + platformName_ + " through its app");
        // Registered before the login starts, because the other app's answer arrives through
        // handleOpenURL, which looks for the handler there. The registration is weak; the
        // companion's own member keeps the handler alive.
        RAVazivuSnsHandler::shareInstance().setCurrentSnsHandler(socialLoginDelegate_);
        // On this path the completion goes directly to the handler and is not stored in
        // loginCompletion_, so the companion's delayed delivery plays no part in it.
        socialLoginDelegate_->loginWithController(controller, std::move(completion), platformName_);
        return;
    }
    webOauthLogin(controller, service, present, std::move(completion));
}

void RAVazivuSnsPlatformInternal::webOauthLogin(const std::shared_ptr<platform::ViewController>& controller,
                                                const std::shared_ptr<RAVazivuControllerService>& service,
                                                bool present, RAVazivuCompletion completion) {
    auto descriptor = snsPlatform();
    if (!descriptor || !descriptor->haveWebViewAuth() || !service) return;
    service->setNextViewController(-1);
    // Stored because the OAuth screen reports through the delegate method, not through a callback
    // of its own. An empty completion leaves the stored one in place.
    if (completion) loginCompletion_ = std::move(completion);
    std::shared_ptr<platform::ViewController> screen;
    if (present) {
        screen = service->getSocialOauthControllerInternal(platformName_, "4");
    } else {
        // Only the pushed form is counted here; the presented form hands the source "4" to the
        // service together with the request.
        RAVazivuOpAnalytics::postSocialAnalytics("7", std::string("4"), platformName_);
        screen = service->getSocialViewController(kOauthType, platformName_);
    }
    platform::NavigationController* navigation = controller ? controller->navigationController() : nullptr;
    // Presenting needs only a controller, while pushing also needs its navigation controller, so
    // that is required only when present is false.
    if (!screen || !controller || (!present && !navigation)) {
        platform::logEvent("share", "sign-in screen for " + platformName_ + ": none to show");
        return;
    }
    platform::logEvent("share", "sign-in screen for " + platformName_ + (present ? " presented" : " pushed"));
    if (present) {
        controller->presentViewController(screen, true);
    } else {
        navigation->pushViewController(screen, true);
    }
}

void RAVazivuSnsPlatformInternal::performLoginCompletion(const RAVazivuResponseEntity& response) {
    if (!loginCompletion_) return;
    // The call goes through a copy, so the callable stays alive while it runs even if it clears or
    // replaces the stored one.
    auto completion = loginCompletion_;
    try {
        completion(response);
    } catch (const std::exception& exception) {
        platform::consoleLog(platform::format("performLoginCompletion is %s", exception.what()));
        return;
    }
    loginCompletion_ = nullptr;
}

void RAVazivuSnsPlatformInternal::didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& response) {
    // A share screen's result is passed on at once. Everything else is taken as the sign-in's
    // answer and goes through the timer below.
    if (response.viewControllerType() == kShareEditType) {
        if (socialUIDelegate_ && socialUIDelegate_->respondsToDidFinishGetRAVazivuDataInViewController()) {
            socialUIDelegate_->didFinishGetRAVazivuDataInViewController(response);
        }
        return;
    }
    platform::logEvent("share", platform::format("sign-in to %s answered %d", platformName_.c_str(),
                                                 response.responseCode()));
    std::weak_ptr<RAVazivuSnsPlatformInternal> weak = weak_from_this();
    // The timer holds the companion weakly and the response by value. The stored completion is
    // looked up only when the timer fires, so one that is cleared during the delay is not called.
    platform::RunLoop::main().addTimer(kRAVazivuLoginCompletionDelay, [weak, response](platform::Timer&) {
        if (auto self = weak.lock()) self->performLoginCompletion(response);
    });
}

void RAVazivuSnsPlatformInternal::didCloseUIViewController(int type) {
    if (socialUIDelegate_ && socialUIDelegate_->respondsToDidCloseUIViewController()) {
        socialUIDelegate_->didCloseUIViewController(type);
    }
}

bool RAVazivuSnsPlatformInternal::closeOauthWebViewController(
    const std::shared_ptr<platform::NavigationController>& navigation,
    const std::shared_ptr<RAVazivuControllerService>& service) {
    if (socialUIDelegate_ && socialUIDelegate_->respondsToCloseOauthWebViewController()) {
        // When the caller's delegate implements this method its answer is final, even when it is
        // false; the companion's own handling below is then not tried.
        return socialUIDelegate_->closeOauthWebViewController(navigation, service);
    }
    // The status starts as "0" and is put back to "0" below, so each "1" given through
    // setShareStatus opens the share screen for one sign-in only.
    if (shareStatus_ != "1" || !service) return false;
    RAVazivuOpAnalytics::postSocialAnalytics("9", std::string("7"), platformName_);
    std::shared_ptr<platform::ViewController> screen =
        service->getSocialViewController(kShareEditType, service->currentSnsPlatformName());
    // The share screen pushed here takes the completion's place. A completion left from the click
    // flow would open a second share screen when the delayed sign-in result arrives; with it
    // cleared, performLoginCompletion returns without doing anything.
    loginCompletion_ = nullptr;
    shareStatus_ = "0";
    if (!screen || !navigation) {
        // Nothing to push: the OAuth screen closes itself instead of staying up with nothing after it.
        clientLog(kShareEditFailMessage);
        return false;
    }
    platform::logEvent("share", "share screen for " + platformName_ + " pushed after the sign-in");
    navigation->pushViewController(screen, true);
    return true;
}
