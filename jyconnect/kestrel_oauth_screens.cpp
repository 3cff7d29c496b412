// The session's screens and extra requests: the head picture (crop window, upload, result), the story, invitation,
// challenge and gift requests (local page or Plaza command), the script web window and the local page's answers.

#include "jyconnect/kestrel_oauth.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/ks_osdk_js_bridge.h"
#include "jyconnect/screens/ks_login_view_kit.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/core/text.h"
#include "platform/web/script_text.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"

// Carries out the session's work that needs a window or another app: cropping and uploading a head
// picture, sending stories and requests, and opening a web window for the page's script. A request
// checks the session and open id, then goes by the Plaza version: below a limit the bundled local
// page opens in a web window, from it on a command goes to the Plaza app. The local page answers
// by navigating to the session's own scheme, which webViewKitShouldStartLoad catches and turns
// into a delegate call. Window kits are made on first use, kept by the session and given it as a
// weak reference.
std::string kestrelOpenApiURL(const std::string& path);

// ---- window factories ----

namespace {

// An empty entry means the real kit is built. Assigning a fresh KitFactories therefore puts all
// three kinds of window back to the real kits at once.
struct KitFactories {
    KSUiKitFactory uiKit;
    SetUserHeaderImageUiKitFactory headKit;
    KSLoginViewKitFactory loginKit;
};

KitFactories& factories() {
    static auto* f = new KitFactories;
    return *f;
}

// Kits that tests put in place of the real ones: forgotten after every test.
void forgetKitFactories() { factories() = KitFactories(); }

// The limit applies to width times height, not to either side alone: 3264 x 2448 is exactly
// 7990272 and passes, as does 2448 x 3264, while 3265 x 2448 gives 7992720 and is refused.
constexpr double kMaxHeadPicturePixels = 7990272;  // 3264 x 2448

std::string trimmedOrEmpty(const std::optional<std::string>& text) {
    return text ? platform::trimWhitespace(*text) : std::string();
}

}  // namespace

void setKSUiKitFactory(KSUiKitFactory factory) {
    platform::forgetAfterEveryTest(&forgetKitFactories);
    factories().uiKit = std::move(factory);
}
void setSetUserHeaderImageUiKitFactory(SetUserHeaderImageUiKitFactory factory) {
    platform::forgetAfterEveryTest(&forgetKitFactories);
    factories().headKit = std::move(factory);
}

// A factory may answer null to stand for a window that cannot be had. The null is logged and
// passed on, which is why showLocalPage and openNativeWebViewInMainthread check the kit before
// using it.
std::shared_ptr<KSUiKit> makeKSUiKit(const std::string& appId) {
    if (!factories().uiKit) return std::make_shared<KSUiKit>(appId);
    auto kit = factories().uiKit(appId);
    if (!kit) platform::logEvent("jyconnect", "no web window: the window kit is not available");
    return kit;
}

void setKSLoginViewKitFactory(KSLoginViewKitFactory factory) {
    platform::forgetAfterEveryTest(&forgetKitFactories);
    factories().loginKit = std::move(factory);
}

std::shared_ptr<KSLoginViewKit> makeKSLoginViewKit(const std::string& appId,
                                                   const std::optional<std::string>& redirectURI,
                                                   const std::vector<std::string>& permissions,
                                                   std::weak_ptr<KSLoginViewDelegate> loginDelegate) {
    if (!factories().loginKit) {
        return std::make_shared<KSLoginViewKit>(appId, redirectURI, permissions, std::move(loginDelegate));
    }
    auto kit = factories().loginKit(appId, redirectURI, permissions, std::move(loginDelegate));
    if (!kit) platform::logEvent("jyconnect", "no sign-in window: the sign-in kit is not available");
    return kit;
}

std::shared_ptr<SetUserHeaderImageUiKit> makeSetUserHeaderImageUiKit(const std::string& appId) {
    if (!factories().headKit) return std::make_shared<SetUserHeaderImageUiKit>(appId);
    auto kit = factories().headKit(appId);
    if (!kit) platform::logEvent("jyconnect", "no crop window: the head-picture kit is not available");
    return kit;
}

// The command is recorded before it is sent, so lastPlazaCommand_ also holds one that did not go
// out. The outcome is logged and not returned, so a caller's true or "YES" does not tell whether
// Plaza took it.
void KestrelOAuth::handToPlaza(const std::string& command, const KestrelParams& params) {
    lastPlazaCommand_ = std::make_pair(command, params);
    // A story is the Plaza app's share command 1; the requests go by their names.
    const bool sent = command == "SendStory" ? OpenApi::shareWithPlazaWithData(params.plainValues())
                                             : OpenApi::sendCommandToPlaza(command, params.plainValues());
    platform::logEvent("jyconnect", "Plaza " + command + (sent ? " sent" : " not sent"));
}

std::shared_ptr<platform::AlertView> KestrelOAuth::alert(const std::string& title, const std::string& message,
                                                         const std::string& button) {
    auto view = platform::AlertView::make(title, message, {}, button);
    view->show();
    return view;
}

// ---- head picture ----

bool KestrelOAuth::setUserHeadpic(const std::shared_ptr<KSAPIRequest>& request) {
    return setUserHeadpic(request, nullptr);
}

// Checks the picture and opens the crop step; the upload is started separately by
// didFinishedSetUserLocalPic. False means that the session or the open id is not valid. A missing
// or too large picture returns true, and its refusal reaches the delegate as a response with
// kPictureTooLarge.
bool KestrelOAuth::setUserHeadpic(const std::shared_ptr<KSAPIRequest>& request,
                                  std::shared_ptr<platform::ViewController>* viewController) {
    if (!isSessionValid() || !isOpenIdValid()) return false;
    platform::ImagePtr image;
    std::string fileName;
    if (request) {
        image = request->params().image("pic");
        if (const auto* name = request->params().string("filename")) fileName = *name;
    }
    if (image) {
        const auto size = image->size();
        if (static_cast<float>(size.width) * static_cast<float>(size.height) <= kMaxHeadPicturePixels) {
            if (!setUserHeaderImageKit_) setUserHeaderImageKit_ = makeSetUserHeaderImageUiKit(appId_);
            // The kit is given the nick, so a missing one is asked for here. The value is read
            // straight after the request and is empty if userNick_ has not been filled by then.
            if (!userNick_ || userNick_->empty()) {
                userGetUserInfo_ = false;
                getUserInfoNotShow();
            }
            const std::string nick = userNick_.value_or("");
            if (setUserHeaderImageKit_) {
                // With an out pointer the caller receives the controller; without one the kit is
                // told to put up its own window. If no kit could be made, the out pointer stays
                // untouched and the result is still true.
                if (viewController) {
                    *viewController =
                        setUserHeaderImageKit_->getHeadImageViewController(weak_from_this(), image, fileName, nick);
                } else {
                    setUserHeaderImageKit_->popSetHeadImageViewWnd(weak_from_this(), image, fileName, nick);
                }
            }
            return true;
        }
    }
    auto response = std::make_shared<APIResponse>();
    response->retCode = APIResponse::kFailure;
    response->detailRetCode = APIResponse::kPictureTooLarge;
    response->errorMsg = *KSOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(APIResponse::kPictureTooLarge);
    platform::logEvent("jyconnect", "head picture refused: missing or too large");
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::setUserHeadpicResponse)) {
        d->setUserHeadpicResponse(response.get());
    }
    return true;
}

// Uploads the finished picture and returns the call's sequence number. The result is -1, with no
// request made, when there is no image or it cannot be encoded.
int KestrelOAuth::didFinishedSetUserLocalPic(const platform::ImagePtr& image,
                                             const std::optional<std::string>& fileName) {
    if (!image) return -1;
    auto png = image->encodePng();
    if (!png || png->empty()) return -1;
    platform::Bytes data = *png;
    // PNG data of up to 102400 bytes (100 x 1024) is sent as it is. From 102401 on the image is
    // encoded again as JPEG at quality 0.5, so the "picture" parameter can carry either format.
    if (data.size() > 102400) {
        auto jpeg = image->encodeJpeg(0.5);
        if (!jpeg) return -1;
        data = *jpeg;
    }
    KestrelParams params;
    params.set("picture", platform::Value(data));
    params.set("filename", fileName && !fileName->empty() ? *fileName : std::string("jyPic"));
    auto call = APIBase::initWithTarget(
        weak_from_this(),
        [](APIBaseTarget& target, const APIResponsePtr& response) {
            static_cast<KestrelOAuth&>(target).setUserHeadpicResponse(response);
        },
        "POST", nullptr, weak_from_this());
    call->openUrl(kestrelOpenApiURL("user/set_user_face"), accessToken_, openId_, appId_, std::move(params));
    // The call is kept under its sequence number written as text. setUserHeadpicResponse removes
    // it by the same "%d" key, so the two must be changed together.
    apiRequests_[platform::format("%d", call->seq())] = call;
    KSDataReport::talReportApi("user/set_user_face");
    return call->seq();
}

// Ends an upload. The kit gets the response before apiResponseConvert is applied to the same
// object, so the order of the two decides what the kit sees. A response with a nonzero retCode
// goes to the delegate without that conversion.
void KestrelOAuth::setUserHeadpicResponse(const APIResponsePtr& response) {
    if (!response) return;
    deleteAPIRequestBySeq(platform::format("%d", response->seq));
    if (setUserHeaderImageKit_) setUserHeaderImageKit_->setViewControllerResponse(response);
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::setUserHeadpicResponse)) {
        if (response->retCode == 0) KSOpenSDKErrorUtil::apiResponseConvert(response.get());
        d->setUserHeadpicResponse(response.get());
    }
}

// Puts the closing off by a tenth of a second, so it happens from the run loop and not inside the
// call that reports the cancel. A second cancel replaces the waiting timer, leaving one close
// pending. The argument is not used.
bool KestrelOAuth::didCancelled(int) {
    if (timer_) timer_->invalidate();
    std::weak_ptr<KestrelOAuth> weak = weak_from_this();
    timer_ = platform::RunLoop::main().addTimer(0.1, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->onTimerCloseKsWindow();
    });
    return true;
}

// The delegate is handed the controller before doClose runs, while the kit still has it. The kit
// is closed in either case, also when no delegate handles the operation.
void KestrelOAuth::onTimerCloseKsWindow() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    auto d = delegate();
    if (setUserHeaderImageKit_ && d &&
        d->respondsTo(KestrelSessionDelegate::Operation::kestrelOAuthDoCloseViewController)) {
        if (auto controller = setUserHeaderImageKit_->headImageViewController()) {
            d->kestrelOAuthDoCloseViewController(*this, *controller);
        }
    }
    if (setUserHeaderImageKit_) setUserHeaderImageKit_->doClose();
}

// ---- story and requests ----

namespace {
std::optional<std::filesystem::path>& resourceBundleOverride() {
    static auto* folder = new std::optional<std::filesystem::path>;
    return *folder;
}
}  // namespace

void KestrelOAuth::setResourceBundleForTesting(std::optional<std::filesystem::path> folder) {
    platform::forgetAfterEveryTest([] { setResourceBundleForTesting(std::nullopt); });
    resourceBundleOverride() = std::move(folder);
}

namespace {
// The SDK's resource bundle "KestrelOpenApi_IOS_Bundle" of the application (nullptr when missing).
std::shared_ptr<const platform::Bundle> sdkResourceBundle() {
    // A folder set for a test wins over the application's own bundle. With neither, the script
    // list comes out empty and localPageURL has no address to give.
    auto bundlePath = resourceBundleOverride();
    if (!bundlePath) bundlePath = platform::Bundle::main().pathForResource("KestrelOpenApi_IOS_Bundle", "bundle");
    if (!bundlePath) return nullptr;
    return platform::Bundle::atPath(*bundlePath);
}
}  // namespace

// Keeps the order kestrel, local, config and leaves out a script that is not in the bundle. With
// local.js absent the list has two entries, so a position does not identify a script.
std::vector<std::filesystem::path> KestrelOAuth::getBundleJsPaths() {
    std::vector<std::filesystem::path> paths;
    auto bundle = sdkResourceBundle();
    if (!bundle) return paths;
    for (const char* name : {"kestrel", "local", "config"}) {
        if (auto path = bundle->pathForResource(name, "js")) paths.push_back(*path);
    }
    return paths;
}

std::optional<std::string> KestrelOAuth::localPageURL(const KestrelParams& params) {
    auto bundle = sdkResourceBundle();
    if (!bundle) return std::nullopt;
    auto url = bundle->urlForResource("local", "html");
    if (!url) return std::nullopt;
    return KsApiTool::GetURLWithParam(*url, params.plainValues());
}

// Makes the request window's kit once and uses it again for later pages; webViewKitShouldStartLoad
// compares against ksUiKit_ to recognise their answers. Without a page address or a kit it
// returns, and the caller is not told.
void KestrelOAuth::showLocalPage(const KestrelParams& params, const std::string& title) {
    const auto url = localPageURL(params);
    if (!url) {
        platform::logEvent("jyconnect", "no local page: " + title);
        return;
    }
    if (!ksUiKit_) ksUiKit_ = makeKSUiKit(appId_);
    if (ksUiKit_) ksUiKit_->popWebViewWnd(*url, title, weak_from_this());
}

// The story goes by way of the page: its parameters are left in the bridge's pool, jsCall runs the
// page's script, and sendStoryImple takes them from the pool. They must be there before the script
// runs, so jsCall comes last. The result is that of the call, not of the story.
bool KestrelOAuth::sendStory(const KestrelParams& params, const std::optional<platform::Array>& friendList) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge) return false;
    bridge->setPoolObject("sendStoryParams", params);
    if (friendList) bridge->setPoolObject("sendStoryIdArray", *friendList);
    KSOSDKJSBridge::addUserDictionary(params, "sendStory");
    return jsCall("sendStory", "kestrel.localresult", "sendStory");
}

bool KestrelOAuth::checkSendStoryParam(const KestrelParams& params) {
    const auto* title = params.string("title");
    if (title && !platform::trimWhitespace(*title).empty()) return true;
    alert("分享失败", "标题不能为空", "我知道啦");
    return false;
}

// The second half of sendStory, which answers with the text "YES" or "NO". The story comes from
// the pool; script supplies just the token and open id for the local page. "YES" means the story
// was passed on, not that the user has sent it.
std::string KestrelOAuth::sendStoryImple(const platform::Dictionary& script) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    if (!bridge) return "NO";
    const auto* paramsAny = bridge->getPoolObject("sendStoryParams");
    const auto* friendsAny = bridge->getPoolObject("sendStoryIdArray");
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an entry
    // of another type counts as missing. The types here must stay those that sendStory stores.
    const auto* storyParams = paramsAny ? std::any_cast<KestrelParams>(paramsAny) : nullptr;
    const auto* friends = friendsAny ? std::any_cast<platform::Array>(friendsAny) : nullptr;
    // checkSendStoryParam stands last because it raises an alert: a missing story or an invalid
    // session gives "NO" without one.
    if (!storyParams || !isSessionValid() || !isOpenIdValid() || !checkSendStoryParam(*storyParams)) return "NO";
    if (friends && !friends->empty()) {
        KSDataReport::reportDataWithTime(0, std::string("10784"), appId_,
                                         platform::Clock::current() + platform::Date::kUnixOffset, std::nullopt);
    }
    KestrelParams params = *storyParams;
    params.set("source", "4");
    for (const char* key : {"title", "summary", "description"}) {
        if (const auto* text = params.string(key)) params.set(key, platform::trimWhitespace(*text));
    }
    // The local page takes the receivers as one text, and entries that are not strings are
    // skipped: "a", 5, "b" gives "a,b". The Plaza branch passes the array itself.
    std::string receivers;
    if (friends) {
        for (const auto& f : *friends) {
            if (const auto* s = f.stringIf()) receivers += (receivers.empty() ? "" : ",") + *s;
        }
    }
    // Stories go to Plaza from version 3 on, the other requests from version 4 on. With version 3
    // a story therefore reaches the app while an invitation still opens the local page.
    if (OpenApi::plazaVersion() < 3) {
        // The local page carries the token and open id the script passed; the Plaza app gets the session's own.
        params.set("iface", "SendStory");
        params.set("platform", "iospl");
        params.set("access_token", script.get("accesstoken").toString());
        params.set("keytype", "21");
        params.set("openid", script.get("openid").toString());
        params.set("oauth_consumer_key", appId_);
        params.set("receiver", receivers);
        showLocalPage(params, "分享");
    } else {
        params.set("keystr", tokenOrEmpty());
        params.set("keytype", "0x80");
        params.set("hopenid", openIdOrEmpty());
        params.set("platform", "iospl");
        params.set("appid", appId_);
        params.set("type", "21");
        if (friends) params.set("receiver", platform::Value(*friends));
        handToPlaza("SendStory", params);
    }
    KSDataReport::talReportApi("story");
    return "YES";
}

// Sets what the invitation, challenge and gift pages have in common, with iface naming the
// request. An absent encrypted token becomes an empty text, so its key is present either way.
void KestrelOAuth::localPageCommon(KestrelParams& params, const std::string& iface) const {
    params.set("iface", iface);
    params.set("platform", "iospl");
    params.set("oauth_consumer_key", appId_);
    params.set("openid", openIdOrEmpty());
    params.set("access_token", tokenOrEmpty());
    params.set("encrytoken", localEncrytedToken().value_or(""));
}

// The counterpart of localPageCommon for the Plaza route. The same values travel under other keys:
// oauth_consumer_key becomes appid, openid becomes hopenid and access_token becomes keystr.
void KestrelOAuth::plazaCommon(KestrelParams& params) const {
    params.set("appid", appId_);
    params.set("hopenid", openIdOrEmpty());
    params.set("keytype", "0x80");
    params.set("keystr", tokenOrEmpty());
    params.set("platform", "iospl");
}

bool KestrelOAuth::sendAppInvitationWithDescription(const std::optional<std::string>& desc,
                                                    const std::optional<std::string>& imageURL,
                                                    const std::optional<std::string>& source) {
    if (!isSessionValid() || !isOpenIdValid()) return false;
    KestrelParams params;
    if (OpenApi::plazaVersion() < 4) {
        localPageCommon(params, "AppInvitation");
        params.set("desc", trimmedOrEmpty(desc));
        params.set("picurl", imageURL.value_or(""));
        params.set("source", source.value_or(""));
        showLocalPage(params, "应用邀请");
    } else {
        plazaCommon(params);
        params.set("desc", trimmedOrEmpty(desc));
        params.set("picurl", imageURL.value_or(""));
        params.set("app_custom", source.value_or(""));
        handToPlaza("AppInvitation", params);
    }
    return true;
}

bool KestrelOAuth::sendChallenge(const std::optional<std::string>& receiver, const std::optional<std::string>& type,
                                 const std::optional<std::string>& imageURL, const std::optional<std::string>& message,
                                 const std::optional<std::string>& source) {
    if (!isSessionValid() || !isOpenIdValid()) return false;
    // Needs a receiver that is not empty and a type of exactly "pk" or "brag", case included. The
    // order of the tests keeps an absent type from being read.
    if (!receiver || receiver->empty() || !type || (*type != "pk" && *type != "brag")) {
        alert("挑战炫耀",
              "参数错误: (receiver.length > 0 && ([type isEqualToString:@\"pk\"] || [type "
              "isEqualToString:@\"brag\"]))",
              "OK");
        return false;
    }
    KestrelParams params;
    if (OpenApi::plazaVersion() < 4) {
        localPageCommon(params, "AppChallenge");
        params.set("receiver", *receiver);
        params.set("type", *type);
        params.set("img", imageURL.value_or(""));
        params.set("msg", trimmedOrEmpty(message));
        params.set("source", source.value_or(""));
        showLocalPage(params, *type == "pk" ? "发送挑战" : "向TA炫耀");
    } else {
        plazaCommon(params);
        params.set("receiver", *receiver);
        // Plaza takes the kind as a number in text. After the check above the type is one of two,
        // so the other value, "52", stands for "brag".
        params.set("typeid", *type == "pk" ? "53" : "52");
        params.set("picurl", imageURL.value_or(""));
        params.set("sendmsg", trimmedOrEmpty(message));
        params.set("app_custom", source.value_or(""));
        handToPlaza("AppChallenge", params);
    }
    return true;
}

// The type is the one mandatory argument, either "request" or "freegift". The other texts may be
// absent and are then sent as empty ones, so their keys are still present.
bool KestrelOAuth::sendGiftRequest(const std::optional<std::string>& receiver,
                                   const std::optional<std::string>& exclude,
                                   const std::optional<std::string>& specified, bool only,
                                   const std::optional<std::string>& type, const std::optional<std::string>& title,
                                   const std::optional<std::string>& message,
                                   const std::optional<std::string>& imageURL,
                                   const std::optional<std::string>& source) {
    if (!isSessionValid() || !isOpenIdValid()) return false;
    if (!type || (*type != "request" && *type != "freegift")) {
        alert("请求/赠送礼物",
              "参数错误: (([type isEqualToString:@\"request\"] || [type isEqualToString:@\"freegift\"]))", "OK");
        return false;
    }
    KestrelParams params;
    if (OpenApi::plazaVersion() < 4) {
        localPageCommon(params, "AppGiftRequest");
        params.set("receiver", receiver.value_or(""));
        params.set("type", *type);
        params.set("title", title.value_or(""));
        params.set("img", imageURL.value_or(""));
        params.set("msg", trimmedOrEmpty(message));
        params.set("source", source.value_or(""));
        params.set("exclude", exclude.value_or(""));
        params.set("specified", specified.value_or(""));
        params.set("only", platform::format("%d", only ? 1 : 0));
        showLocalPage(params, *type == "request" ? "请求礼物" : "赠送礼物");
    } else {
        plazaCommon(params);
        params.set("receiver", receiver.value_or(""));
        params.set("typeid", *type == "request" ? "50" : "1");
        params.set("title", title.value_or(""));
        params.set("picurl", imageURL.value_or(""));
        params.set("sendmsg", trimmedOrEmpty(message));
        params.set("app_custom", source.value_or(""));
        params.set("exclude", exclude.value_or(""));
        params.set("specified", specified.value_or(""));
        params.set("only", platform::format("%d", only ? 1 : 0));
        handToPlaza("AppGiftRequest", params);
    }
    return true;
}

// ---- script web window ----

bool KestrelOAuth::openNativeWebView(const std::optional<std::string>& url, const std::optional<std::string>& title) {
    // The window itself is opened on the main thread, so true means it was asked for, not that it
    // is on screen. ksJSUiKit_ is kept apart from ksUiKit_ because navigation in the two windows
    // is decided differently.
    if (!url) return false;
    if (!ksJSUiKit_) ksJSUiKit_ = makeKSUiKit(appId_);
    platform::Dictionary window{{"url", *url}};
    if (title) window.set("title", *title);
    std::weak_ptr<KestrelOAuth> weak = weak_from_this();
    platform::performOnMain([weak, window = std::move(window)] {
        if (auto self = weak.lock()) self->openNativeWebViewInMainthread(window);
    });
    return true;
}

void KestrelOAuth::openNativeWebViewInMainthread(const platform::Dictionary& window) {
    if (!ksJSUiKit_) return;
    const auto* url = window.get("url").stringIf();
    const auto* title = window.get("title").stringIf();
    ksJSUiKit_->popWebViewWnd(url ? *url : std::string(), title ? *title : std::string(), weak_from_this());
}

// Closes the window but keeps the kit, which the next openNativeWebView uses again. Without a kit
// the call does nothing.
void KestrelOAuth::closeNativeWebView() {
    std::weak_ptr<KestrelOAuth> weak = weak_from_this();
    platform::performOnMain([weak] {
        auto self = weak.lock();
        if (self && self->ksJSUiKit_) self->ksJSUiKit_->doClose();
    });
}

namespace {
// Tells by address which of the session's two windows a callback came from. An empty holder, or
// one whose web view kit is another object, does not match.
bool holds(const std::shared_ptr<KSUiKit>& holder, const KSWebViewKit& kit) {
    return holder && holder->webViewKit().get() == &kit;
}
}  // namespace

void KestrelOAuth::webViewKitDidLoadWithNetworkError(KSWebViewKit& kit, const platform::Error&) {
    if (holds(ksJSUiKit_, kit)) closeNativeWebView();
}

// Decides whether a window may load a URL. The script's window leaves it to the page's
// nativeWebViewCallback. The local page's window loads ordinary addresses, but one with the
// session's own scheme is taken as the page's answer and not loaded. Other kits load freely.
std::optional<bool> KestrelOAuth::webViewKitShouldStartLoad(KSWebViewKit& kit, const platform::URLRequest& request,
                                                            platform::WebViewNavigationType) {
    const std::string& url = request.url;
    if (holds(ksJSUiKit_, kit)) {
        // The URL stands between single quotes in the script, so a quote inside it has to be
        // escaped or it would end the string early. No answer, or one other than exactly "true",
        // stops the load.
        const auto answer = evaluateInKestrelPage(platform::format(
            "appUtils.nativeWebViewCallback('%s')", platform::escapeScriptString(url, '\'').c_str()));
        return answer && *answer == "true";
    }
    if (!holds(ksUiKit_, kit)) return true;
    const std::string ownScheme = "kestrel" + appId_;
    const auto colon = url.find("://");
    if (colon == std::string::npos || url.substr(0, colon) != ownScheme) return true;
    // An answer ends the page, so the window closes before the rest is examined, even if the path
    // is unknown or no delegate takes the answer.
    ksUiKit_->doClose();
    // host and path of "<scheme>://host/path?query"
    std::string rest = url.substr(colon + 3);
    // From "SendStory/success?x=1" the query is cut at position 17 and the slash is found at 9,
    // giving host "SendStory" and path "/success". Without a slash the path is empty, which
    // matches no outcome below.
    const auto queryAt = rest.find_first_of("?#");
    const std::string hostAndPath = rest.substr(0, queryAt);
    const auto slash = hostAndPath.find('/');
    const std::string host = hostAndPath.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : hostAndPath.substr(slash);
    auto d = delegate();
    // A delegate has to handle responseDidReceivedForMessage to get an answer here, even for a
    // story that would go to sendStoryResponse.
    if (host.empty() || !d || !d->respondsTo(KestrelSessionDelegate::Operation::responseDidReceivedForMessage)) {
        return false;
    }
    APIResponsePtr response;
    if (path == "/success") {
        response = KSOpenSDKErrorUtil::apiResponseFromErrorCode(0);
        response->retCode = 0;
        response->detailRetCode = 0;
    } else if (path == "/cancel") {
        response = KSOpenSDKErrorUtil::apiResponseFromErrorCode(2);
        // A cancel shares retCode 1 with a failure; what tells them apart is the error code the
        // response is made from, 2 or 12.
        response->retCode = 1;
    } else if (path == "/fail") {
        response = KSOpenSDKErrorUtil::apiResponseFromErrorCode(12);
        response->retCode = 1;  // a failure is reported as one (detailed code 12 kept)
    } else {
        return false;
    }
    response->jsonResponse = queryDictionaryFromURL(url);
    platform::logEvent("jyconnect", "page answer " + host + path);
    // A story goes to its own delegate operation where that is handled. The other requests, and a
    // story without it, go to the general one with host as the message name.
    if (host == "SendStory" && d->respondsTo(KestrelSessionDelegate::Operation::sendStoryResponse)) {
        d->apiResponse(KestrelSessionDelegate::Operation::sendStoryResponse, response);
    } else {
        d->responseDidReceived(response, host);
    }
    return false;
}
