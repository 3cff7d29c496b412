// The session's Open API calls: script category calls, the script HTTP round trip and its delivery natives, the
// user-information answers, graph-path and method requests and request-dictionary calls.

#include "jyconnect/kestrel_oauth.h"

#include "jyconnect/Common/config_manager.h"
#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/ks_osdk_js_bridge.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/web/script_text.h"

#include <algorithm>

namespace {

// The Open API server's base (ends in "/") and its "oauth2.0/" directory.
std::string openApiDirectory() {
    // A setting without its final slash gets one here, so callers can append a path directly. An
    // empty setting stays empty, and the addresses built from it are then just the path.
    std::string base = jyconnectEndpoint("openApiBase");
    if (!base.empty() && base.back() != '/') base += '/';
    return base;
}

// Strips a trailing "oauth2.0/" so the setting may name either the server root or its oauth
// directory. For example "host/oauth2.0" first becomes "host/oauth2.0/" and then loses its last
// nine characters, giving "host/". Callers that need the directory add it back themselves, as
// requestWithGraphPath does.
std::string openApiBase() {
    std::string dir = openApiDirectory();
    const std::string oauth = "oauth2.0/";
    // The size check comes first because the subtraction is unsigned and would wrap around for a
    // base shorter than the suffix.
    if (dir.size() >= oauth.size() && dir.compare(dir.size() - oauth.size(), oauth.size(), oauth) == 0) {
        dir.resize(dir.size() - oauth.size());
    }
    return dir;
}

// Returns a copy, so the result outlives the dictionary. An entry that holds something other than
// a string counts as absent, which lets callers choose between value_or("") and refusing the call.
std::optional<std::string> stringEntry(const platform::Dictionary& d, const char* key) {
    const auto* s = d.get(key).stringIf();
    return s ? std::optional(*s) : std::nullopt;
}

}  // namespace

// Joins by plain concatenation: the base already ends in a slash, so a path with a leading slash
// would double it. startScriptHttp strips such slashes before calling this.
std::string kestrelOpenApiURL(const std::string& path) { return openApiBase() + path; }

// ---- category calls ----

bool KestrelOAuth::jsCall(const std::string& function, const std::string& category, const std::string& callback) {
    auto bridge = KSOSDKJSBridge::shareInstance();
    return bridge && bridge->jsCall(function, category, callback);
}

// Starts a call in the page's script. The return value only says whether the script took the call.
// The result comes later, when the page hands back a callback name and deliverResponse matches it
// to a delegate operation.
bool KestrelOAuth::categoryCall(const std::string& function, const std::string& category,
                                const std::string& callback, const KestrelParams* params) {
    if (!KSOSDKJSBridge::shareInstance()) {
        platform::logEvent("jyconnect", "request " + category + "." + function + " refused: no page");
        return false;
    }
    // The parameters are not part of the script call, which carries only names. They are stored
    // first, under the callback name, so that they are already in place if the script calls
    // straight back into httpPost with that name as its "key".
    if (params) KSOSDKJSBridge::addUserDictionary(*params, callback);
    const bool accepted = jsCall(function, category, callback);
    platform::logEvent("jyconnect", "request " + category + "." + function + (accepted ? " accepted" : " refused"));
    return accepted;
}

bool KestrelOAuth::getUserInfo() { return categoryCall("getUserInfo", "kestrel.info", "getUserInfoResponse:", nullptr); }
// Runs the same script function as getUserInfo; only the callback name differs, and that name is
// what tells the two answers apart.
bool KestrelOAuth::getUserInfoNotShow() {
    return categoryCall("getUserInfo", "kestrel.info", "getUserInfoNotShowResponse:", nullptr);
}
bool KestrelOAuth::getListAlbum() { return categoryCall("listAlbum", "kestrel.plaza", "getListAlbumResponse:", nullptr); }
bool KestrelOAuth::getListPhotoWithParams(const KestrelParams& p) {
    return categoryCall("listPhotos", "kestrel.plaza", "getListPhotoResponse:", &p);
}
bool KestrelOAuth::addShareWithParams(const KestrelParams& p) {
    return categoryCall("addShare", "kestrel.plaza", "addShareResponse:", &p);
}
bool KestrelOAuth::uploadPicWithParams(const KestrelParams& p) {
    return categoryCall("uploadPicture", "kestrel.plaza", "uploadPicResponse:", &p);
}
bool KestrelOAuth::addAlbumWithParams(const KestrelParams& p) {
    return categoryCall("addAlbum", "kestrel.plaza", "addAlbumResponse:", &p);
}
bool KestrelOAuth::addOneBlogWithParams(const KestrelParams& p) {
    return categoryCall("sendBlog", "kestrel.plaza", "addOneBlogResponse:", &p);
}
bool KestrelOAuth::checkPageFansWithParams(const KestrelParams& p) {
    return categoryCall("checkFans", "kestrel.weibo", "checkPageFansResponse:", &p);
}
// Here the caller picks the callback name. It serves both as the storage key for the parameters
// and as the name the answer is reported under, so deliverResponse reaches the delegate only if it
// is one that responseOperationNamed recognises.
bool KestrelOAuth::sendAPIJS(const KestrelParams& p, const std::string& key) {
    return categoryCall("jscall", "kestrel.pub", key, &p);
}
bool KestrelOAuth::addTopicWithParams(const KestrelParams& p) {
    return categoryCall("sendShuoshuo", "kestrel.plaza", "addTopicResponse:", &p);
}
bool KestrelOAuth::getVipInfo() { return categoryCall("getVipUserInfo", "kestrel.info", "getVipInfoResponse:", nullptr); }
bool KestrelOAuth::getVipRichInfo() {
    return categoryCall("getVipUserRichInfo", "kestrel.info", "getVipRichInfoResponse:", nullptr);
}
bool KestrelOAuth::matchNickTips(const KestrelParams& p) {
    return categoryCall("nickTips", "kestrel.weibo", "matchNickTipsResponse:", &p);
}
bool KestrelOAuth::getIntimateFriends(const KestrelParams& p) {
    return categoryCall("atFriends", "kestrel.weibo", "getIntimateFriendsResponse:", &p);
}

// ---- script HTTP ----

void KestrelOAuth::startScriptHttp(const platform::Dictionary& params, const std::string& method,
                                   KestrelParams callParams) {
    auto call = APIBase::initWithTarget(
        weak_from_this(),
        [](APIBaseTarget& target, const APIResponsePtr& response) {
            static_cast<KestrelOAuth&>(target).localHttpCallback(response);
        },
        method);
    // The call's sequence number, printed as decimal text, is the key in both maps; call 7 is
    // stored under "7". localHttpCallback and takeStoredResponse rebuild the same text from
    // response->seq. Both entries are made before openUrl, so an answer finds its callback name
    // however early it arrives.
    const auto key = platform::format("%d", call->seq());
    apiRequests_[key] = call;
    callbacks_[key] = stringEntry(params, "callback").value_or("");
    // The page names Open API addresses by their path under the server ("user/get_user_info"): the server of the
    // "openApiBase" setting goes in front. A full URL ("scheme://...") is used as it is.
    std::string url = stringEntry(params, "url").value_or("");
    if (url.find("://") == std::string::npos) {
        // Drops leading slashes: "/user/get_user_info" has its first other character at index 1,
        // so one character goes. A text of slashes alone, or an empty one, gives npos, which the
        // min limits to the text's length, so everything is erased and the address is the bare
        // server.
        url.erase(0, std::min(url.find_first_not_of('/'), url.size()));
        url = kestrelOpenApiURL(url);
    }
    call->openUrl(url, stringEntry(params, "accesstoken"),
                  stringEntry(params, "openid"), stringEntry(params, "appid"), std::move(callParams));
}

void KestrelOAuth::httpGet(const platform::Dictionary& params) {
    KestrelParams callParams;
    // A GET carries its parameters inline, as a nested dictionary under "params". If that entry is
    // absent or of another type, the request goes out with no extra parameters.
    if (const auto* p = params.get("params").dictionaryIf()) callParams = KestrelParams(*p);
    startScriptHttp(params, "GET", std::move(callParams));
}

void KestrelOAuth::httpPost(const platform::Dictionary& params) {
    KestrelParams callParams;
    if (const auto key = stringEntry(params, "key")) {
        // A POST names its parameters instead of carrying them: "key" is the name that
        // categoryCall stored them under. With no key, or nothing stored under it, the call is
        // still sent, with empty parameters.
        if (auto stored = KSOSDKJSBridge::getUserDictionary(*key)) callParams = std::move(*stored);
    }
    startScriptHttp(params, "POST", std::move(callParams));
}

// First half of the delivery. The response is stored under the callback name and the page is told
// that name; the page then calls one of the httpJsResponse natives, which fetch the response again
// by "key". The entry in apiRequests_ stays until that second half, and only the callback name is
// dropped here.
void KestrelOAuth::localHttpCallback(const APIResponsePtr& response) {
    if (!response) return;
    const auto key = platform::format("%d", response->seq);
    auto it = callbacks_.find(key);
    const std::string name = it == callbacks_.end() ? std::string() : it->second;
    // Must come before the script runs, because the script may ask for the stored response while
    // it is still being evaluated.
    KSOSDKJSBridge::addResponseDictionary(response, name);
    // The name is placed inside single-quoted script literals, so it is escaped for that quote
    // character. It is passed twice because the page function takes two arguments.
    const auto escaped = platform::escapeScriptString(name, '\'');
    evaluateInKestrelPage(
        platform::format("kestrel.result.httpResponse('%s', '%s')", escaped.c_str(), escaped.c_str()));
    if (it != callbacks_.end()) callbacks_.erase(it);
}

// Second half of the round trip. It fetches the response that localHttpCallback stored and drops
// the finished call from apiRequests_ by its sequence number. It gives null when the page sent no
// "key" or nothing is stored under it, and the natives then stop without telling the delegate.
APIResponsePtr KestrelOAuth::takeStoredResponse(const platform::Dictionary& params) {
    const auto key = stringEntry(params, "key");
    if (!key) return nullptr;
    auto response = KSOSDKJSBridge::getResponseDictionary(*key);
    if (response) deleteAPIRequestBySeq(platform::format("%d", response->seq));
    return response;
}

// Turns a callback name into a delegate operation. An unknown name, a missing delegate or an
// operation the delegate does not implement ends in a log line, and the response is dropped. The
// response must not be null, since retCode is read without a check; the callers return early on
// null.
void KestrelOAuth::deliverResponse(const std::string& callbackName, const APIResponsePtr& response, bool convert) {
    auto d = delegate();
    const auto operation = KestrelSessionDelegate::responseOperationNamed(callbackName);
    if (!d || !operation || !d->respondsTo(*operation)) {
        platform::logEvent("jyconnect", "result " + callbackName + " not delivered");
        return;
    }
    // Conversion works on the shared response in place, so the delegate sees the converted codes.
    // Only a response whose retCode is still 0 is converted, so an error that is already set is
    // kept. The log line comes afterwards and shows the final code.
    if (convert && response->retCode == 0) KSOpenSDKErrorUtil::apiResponseConvert(response.get());
    platform::logEvent("jyconnect", platform::format("result %s %d", callbackName.c_str(), response->retCode));
    if (*operation == KestrelSessionDelegate::Operation::setUserHeadpicResponse) {
        // This operation has its own delegate method taking a plain pointer. The caller's shared
        // pointer keeps the response alive only for the length of the call, so the delegate must
        // not keep the address.
        d->setUserHeadpicResponse(response.get());
    } else {
        d->apiResponse(*operation, response);
    }
}

void KestrelOAuth::httpJsResponseCallback(const platform::Dictionary& params) {
    auto response = takeStoredResponse(params);
    if (!response) return;
    deliverResponse(stringEntry(params, "callback").value_or(""), response, false);
}

void KestrelOAuth::httpJsResponseCallbackType2(const platform::Dictionary& params) {
    auto response = takeStoredResponse(params);
    if (!response) return;
    deliverResponse(stringEntry(params, "callback").value_or(""), response, true);
}

// The returned text depends only on whether a stored response was found, not on whether a delegate
// took it. The request's own parameters are read back under the fixed name
// "onCGIRequestDidResponse:", not under a name sent by the page.
std::string KestrelOAuth::httpJsResponseCallbackType3(const platform::Dictionary& params) {
    auto response = takeStoredResponse(params);
    if (!response) return "shibai";
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::cgiRequestDidResponse)) {
        if (response->retCode == 0) KSOpenSDKErrorUtil::apiResponseConvert(response.get());
        d->cgiRequestDidResponse(KSOSDKJSBridge::getUserDictionary("onCGIRequestDidResponse:"), response);
    }
    return "chenggong";
}

// ---- user information ----

namespace {

// Updates the nickname only from a successful answer with a string "nickname"; in every other case
// the earlier nickname stays. giveKit decides whether the header image kit is told as well, and a
// null kit is skipped.
void applyNickname(KestrelOAuth& session, const APIResponsePtr& response, bool giveKit,
                   std::optional<std::string>& userNick, const std::shared_ptr<SetUserHeaderImageUiKit>& kit) {
    (void)session;
    if (response->retCode != 0 || !response->jsonResponse) return;
    const auto* nick = response->jsonResponse->get("nickname").stringIf();
    if (!nick) return;
    userNick = KestrelOAuth::stringByKSOSDKReplacingHtmlEscapes(*nick);
    if (giveKit && kit) kit->setViewControllerData(platform::Dictionary{{"nick", *userNick}});
}

}  // namespace

void KestrelOAuth::httpJsResponseCallbackUserInfo(const platform::Dictionary& params) {
    auto response = takeStoredResponse(params);
    if (!response) return;
    auto bridge = KSOSDKJSBridge::shareInstance();
    // The script answers with text, so the test is against "true". When the app asked for the
    // information, the delegate gets the answer and the kit is left alone; otherwise only the kit
    // gets the nickname. A missing bridge counts as not asked.
    const bool asked = bridge && bridge->JSuserGetUserInfo() == "true";
    applyNickname(*this, response, !asked, userNick_, setUserHeaderImageKit_);
    if (asked) deliverResponse("getUserInfoResponse:", response, false);
}

// Makes the same choice about the kit as httpJsResponseCallbackUserInfo but does not pass the
// answer to the delegate, even when the app asked. The text it returns says only whether a stored
// response was found.
std::string KestrelOAuth::httpJsResponseNotShowCallbackUserInfo(const platform::Dictionary& params) {
    auto response = takeStoredResponse(params);
    if (!response) return "";
    auto bridge = KSOSDKJSBridge::shareInstance();
    const bool asked = bridge && bridge->JSuserGetUserInfo() == "true";
    applyNickname(*this, response, !asked, userNick_, setUserHeaderImageKit_);
    return "字符串";
}

// Takes the response directly, not through the page's store, so it has to remove the pending call
// itself. The kit is always offered the nickname here.
void KestrelOAuth::getUserInfoNotUserResponse(const APIResponsePtr& response) {
    if (!response) return;
    deleteAPIRequestBySeq(platform::format("%d", response->seq));
    applyNickname(*this, response, true, userNick_, setUserHeaderImageKit_);
}

// ---- graph-path and method requests ----

std::shared_ptr<KestrelRequest> KestrelOAuth::requestWithGraphPath(const std::string& path,
                                                                   std::weak_ptr<KestrelRequestDelegate> delegate) {
    return requestWithGraphPath(path, KestrelParams{}, "GET", std::move(delegate));
}

std::shared_ptr<KestrelRequest> KestrelOAuth::requestWithGraphPath(const std::string& path, KestrelParams params,
                                                                   std::weak_ptr<KestrelRequestDelegate> delegate) {
    return requestWithGraphPath(path, std::move(params), "GET", std::move(delegate));
}

std::shared_ptr<KestrelRequest> KestrelOAuth::requestWithGraphPath(const std::string& path, KestrelParams params,
                                                                   const std::string& httpMethod,
                                                                   std::weak_ptr<KestrelRequestDelegate> delegate) {
    // Graph paths live under "oauth2.0/", so "me" becomes base + "oauth2.0/me".
    // requestWithMethodName puts its name straight after the base instead.
    return openUrl(openApiBase() + "oauth2.0/" + path, std::move(params), httpMethod, std::move(delegate));
}

std::shared_ptr<KestrelRequest> KestrelOAuth::requestWithParams(KestrelParams params,
                                                                std::weak_ptr<KestrelRequestDelegate> delegate) {
    const auto* method = params.string("method");
    if (!method) return nullptr;
    // The name is copied because the pointer refers to a value inside params, which the next line
    // removes. Removing it also keeps "method" from being sent as an ordinary parameter.
    const std::string name = *method;
    params.remove("method");
    return requestWithMethodName(name, std::move(params), "GET", std::move(delegate));
}

std::shared_ptr<KestrelRequest> KestrelOAuth::requestWithMethodName(const std::string& method, KestrelParams params,
                                                                    const std::string& httpMethod,
                                                                    std::weak_ptr<KestrelRequestDelegate> delegate) {
    return openUrl(openApiBase() + method, std::move(params), httpMethod, std::move(delegate));
}

// Adds the common parameters, then starts the request. The token and the open id are added only
// when valid, so a request made before login still goes out without them. request_ keeps just the
// latest request, so callers who run several at once should hold the returned pointers.
std::shared_ptr<KestrelRequest> KestrelOAuth::openUrl(const std::string& url, KestrelParams params,
                                                      const std::string& httpMethod,
                                                      std::weak_ptr<KestrelRequestDelegate> delegate) {
    params.set("format", "json");
    params.set("oauth_consumer_key", appId_);
    if (isSessionValid()) params.set("access_token", *accessToken());
    if (isOpenIdValid()) params.set("openid", *openId());
    request_ = KestrelRequest::getRequestWithParams(params, httpMethod, std::move(delegate), url);
    request_->connect();
    return request_;
}

// ---- request dictionaries ----

std::shared_ptr<KSAPIRequest> KestrelOAuth::cgiRequestWithURL(const std::string& url, const std::string& method,
                                                              const KestrelParams& params,
                                                              std::weak_ptr<KSAPIRequestDelegate> callback) {
    // The parameters are copied into the request one by one before it is sent. If sendAPIRequest
    // refuses it, the caller gets null and the request is discarded.
    auto request = KSAPIRequest::initWithURL(url, method);
    for (const auto& [k, v] : params) request->setObject(k, v);
    return sendAPIRequest(request, std::move(callback)) ? request : nullptr;
}

bool KestrelOAuth::sendAPIRequest(const std::shared_ptr<KSAPIRequest>& request,
                                  std::weak_ptr<KSAPIRequestDelegate> callback) {
    // The order matters: the null test guards the later use, and tryLoad runs only once the
    // session and open id are known to be valid, so a refusal for those reasons leaves the request
    // untouched.
    if (!request || !isSessionValid() || !isOpenIdValid() || !request->tryLoad()) return false;
    const std::string url = request->apiURL().value_or("");
    std::string method = request->method().value_or("");
    // Methods are compared in upper case, so "get" is accepted as "GET" while "put" becomes "PUT"
    // and is refused below. The cast to unsigned char is needed because toupper is undefined for
    // negative values.
    for (auto& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (url.empty() || (method != "GET" && method != "POST")) return false;
    auto call = APIBase::initWithTarget(
        weak_from_this(),
        [](APIBaseTarget& target, const APIResponsePtr& response) {
            static_cast<KestrelOAuth&>(target).onCGIRequestDidResponse(response);
        },
        method, request->paramUserData());
    call->openUrl(url, accessToken_, openId_, appId_, request->mutableCopy());
    // Ties the call and the request together in both directions. The call leads
    // onCGIRequestDidResponse to the request, and the key lets cancelWithRequestKey find the call.
    // The request holds the session weakly, so an outstanding request does not keep the session
    // alive.
    call->setCgiRequest(request);
    const auto key = platform::format("%d", call->seq());
    apiRequests_[key] = call;
    request->setRequestKey(key);
    request->setKestrelOAuth(weak_from_this());
    request->setCallback(std::move(callback));
    return true;
}

void KestrelOAuth::onCGIRequestDidResponse(const APIResponsePtr& response) {
    if (!response) return;
    if (response->retCode == 0) KSOpenSDKErrorUtil::apiResponseConvert(response.get());
    const auto key = platform::format("%d", response->seq);
    auto it = apiRequests_.find(key);
    if (it != apiRequests_.end()) {
        // A copy of the shared pointer keeps the call alive while the request's handler runs, even
        // if that handler cancels by key and so erases the map entry. The iterator is not used
        // after this point; the deletion below looks the key up again.
        auto call = it->second;
        if (auto request = call->cgiRequest()) request->apiBaseDidResponse(*call, response);
    }
    deleteAPIRequestBySeq(key);
}

void KestrelOAuth::cancelWithRequestKey(const std::optional<std::string>& key) {
    if (!key) return;
    auto it = apiRequests_.find(*key);
    if (it != apiRequests_.end()) {
        auto call = it->second;
        // Target and delegate are cleared before cancel, so that nothing the cancellation triggers
        // is reported back to them.
        call->setTarget({});
        call->setDelegate({});
        call->cancel();
    }
    deleteAPIRequestBySeq(*key);
}

// Common end for a call, whether answered or cancelled by key. An unknown key returns early, so a
// second deletion of the same key does nothing. The request loses its key and its session link
// here, so it can no longer refer to a call that has left the map.
void KestrelOAuth::deleteAPIRequestBySeq(const std::string& key) {
    auto it = apiRequests_.find(key);
    if (it == apiRequests_.end()) return;
    auto call = it->second;
    if (auto request = call->cgiRequest()) {
        request->setRequestKey(std::nullopt);
        request->setKestrelOAuth({});
    }
    apiRequests_.erase(it);
}

bool KestrelOAuth::cancel(const KestrelUserData& userData) {
    for (auto it = apiRequests_.begin(); it != apiRequests_.end(); ++it) {
        // An empty user data value matches nothing, because the stored value must be set before it
        // is compared. Only the first match is cancelled, and a caller with several calls under
        // one value has to repeat until this returns false.
        if (it->second->userData() && it->second->userData() == userData) {
            auto call = it->second;
            // Erasing makes the iterator invalid, hence the copy above and the return right after.
            // The entry is gone before cancel runs, so code reached from cancel no longer finds
            // the call in the map.
            apiRequests_.erase(it);
            call->cancel();
            return true;
        }
    }
    return false;
}

void KestrelOAuth::apiBaseDidSendBodyData(APIBase& call, std::int64_t written, std::int64_t total,
                                          std::int64_t expected) {
    auto d = delegate();
    if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelOAuthDidSendBodyData)) {
        // The call's user data goes along with the byte counts so the delegate can tell which of
        // several running calls the progress belongs to.
        d->kestrelOAuthDidSendBodyData(*this, written, total, expected, call.userData());
    }
}

// ---- the session's own graph answer ----

std::optional<platform::Value> KestrelOAuth::JSONValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    KSOSDKLXJSONParser parser;
    return parser.objectWithString(*text);
}

std::optional<platform::Value> KestrelOAuth::callbackJSON(std::string text) {
    // "callback( ... );" wraps the JSON: drop the first ten and the last three characters.
    if (text.rfind("callback", 0) == 0) {
        const auto units = platform::utf8ToUtf16(text);
        // For 'callback( {"a":1} );' there are 20 units: 10 in front, 7 of JSON and 3 behind, so
        // substr(10, 7) leaves '{"a":1}'. The size test keeps the unsigned subtraction from
        // wrapping; with exactly 13 units the result is empty. Shorter text is parsed as it
        // stands.
        if (units.size() >= 13) text = platform::utf16ToUtf8(units.substr(10, units.size() - 13));
    }
    return JSONValue(text);
}

void KestrelOAuth::requestDidLoad(KestrelRequest&, const platform::Value&, const platform::Bytes& data) {
    const auto json = callbackJSON(platform::isValidUtf8(data.view()) ? data.str() : std::string());
    auto d = delegate();
    const auto* dictionary = json ? json->dictionaryIf() : nullptr;
    if (dictionary && !dictionary->empty()) {
        // The open id is stored before the delegate hears of the login, so a request made from
        // kestrelDidLogin can already use it. An answer that is not a dictionary, or is an empty
        // one, takes the other branch and leaves the stored open id unchanged.
        if (const auto* openid = dictionary->get("openid").stringIf()) openId_ = *openid;
        if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidLogin)) d->kestrelDidLogin();
    } else if (d && d->respondsTo(KestrelSessionDelegate::Operation::kestrelDidNotLogin)) {
        d->kestrelDidNotLogin(false);
    }
}
