// The sign-in hand-off to the JY and Plaza apps: request dictionaries written as keyed archives on pasteboards, the
// script helpers that save and open them, and the reply URLs that bring the answer back.

#include "jyconnect/kestrel_oauth.h"

#include "JYApi/url_query.h"

#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/jsUpdate/js_update_version_controller.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/plist/keyed_archive.h"
#include "platform/runloop/clock.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"
#include "platform/web/web_url.h"

#include <cctype>

namespace {

std::optional<std::string>& lastName() {
    static auto* name = new std::optional<std::string>;
    return *name;
}

std::string entry(const platform::Dictionary& d, const char* key) {
    const auto& v = d.get(key);
    if (const auto* s = v.stringIf()) return *s;
    if (v.isNumber()) return platform::describe(v);
    return "";
}

std::string displayName() {
    const auto* name = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName").stringIf();
    return name ? *name : "";
}

std::optional<platform::Dictionary> unarchiveDictionary(const std::optional<platform::Bytes>& data) {
    if (!data) return std::nullopt;
    auto value = platform::unarchiveValue(data->view());
    if (!value || !value->dictionaryIf()) return std::nullopt;
    return *value->dictionaryIf();
}

// The script's request dictionary.
platform::Dictionary scriptRequest(const platform::Dictionary& params) {
    platform::Dictionary data;
    data.set("scope", entry(params, "permission"));
    data.set("app_id", entry(params, "appid"));
    data.set("client_id", entry(params, "appid"));
    data.set("app_name", displayName());
    data.set("response_type", entry(params, "ResponseType"));
    data.set("jsVersion", entry(params, "jsVersion"));
    data.set("bundleId", entry(params, "bundleId"));
    for (const auto& [key, value] : KsApiTool::SDKInfo()) data.set(key, value);
    return data;
}

// The distant future of the platform's dates (the year 4001).
constexpr double kDistantFuture = 63113904000.0;

// Steps shared by the two reply paths: the token values go to `session`, the outcome to `login`. A reply without a
// token or without an open id is a failed sign-in: the session keeps what it held and `login` hears of the failure
// (docs/DIFFERENCES.md).
void applySignInReply(const platform::Dictionary& reply, KestrelOAuth& session, KestrelOAuth* login) {
    if (entry(reply, "user_cancelled") == "YES") {
        if (login) login->kestrelDidNotLogin(true);
        return;
    }
    if (entry(reply, "access_token").empty() || entry(reply, "openid").empty()) {
        platform::logEvent("jyconnect", "sign-in reply without a token or an open id: the sign-in failed");
        if (login) login->kestrelDidNotLogin(false);
        return;
    }
    session.setOpenId(reply.contains("openid") ? std::optional(entry(reply, "openid")) : std::nullopt);
    session.setAccessToken(reply.contains("access_token") ? std::optional(entry(reply, "access_token")) : std::nullopt);
    const double now = platform::Clock::current();
    if (!reply.contains("expires_in")) {
        session.setExpirationDate(platform::Date{now + 2592000});
    } else if (const auto seconds = platform::longLongValue(entry(reply, "expires_in")); seconds != 0) {
        session.setExpirationDate(platform::Date{now + static_cast<double>(seconds)});
    } else {
        session.setExpirationDate(platform::Date{kDistantFuture});
    }
    // Every sign-in reply sets the encrypted token, nothing when it carries none: an earlier sign-in's must not stay
    // beside the new token.
    session.setEncryToken(reply.contains("encrytoken") ? std::optional(entry(reply, "encrytoken")) : std::nullopt);
    if (!login) return;
    const auto openId = session.openId();
    const auto token = session.accessToken();
    if (openId && !openId->empty() && token && !token->empty()) {
        login->kestrelDidLogin();
    } else {
        login->kestrelDidNotLogin(false);
    }
}

struct Reply {
    bool pathHasTwoNames = false;
    std::string command;
    std::optional<platform::Dictionary> dictionary;
};

// The names of a URL path as the system counts its components after the root: empty names (a doubled or a final
// "/") are no components, so "/x/" holds one name and "/x/0/" two.
std::vector<std::string> pathNames(const std::string& path) {
    std::vector<std::string> names;
    for (auto& name : platform::split(path, "/"))
        if (!name.empty()) names.push_back(std::move(name));
    return names;
}

Reply readReply(const std::string& url, bool cancelWhenMissing) {
    Reply r;
    const auto parts = platform::web::parseURL(url);
    // A reply's path is the root and two names, "/any/command".
    const auto names = pathNames(parts.path);
    r.pathHasTwoNames = parts.path.starts_with("/") && names.size() == 2;
    if (!r.pathHasTwoNames) return r;
    r.command = names[1];
    const auto query = OpenApi::dictionaryByParseUrlFromSeparator(url, "?");
    const auto& place = OpenApi::lastPasteboardName();
    if (entry(query, "generalpastboard") == "1") {
        if (place) r.dictionary = OpenApi::getDictionaryFromGeneralPasteBoard(*place);
    } else {
        if (place) r.dictionary = OpenApi::getDictionaryFromPasteBoard(*place);
        if (!r.dictionary && cancelWhenMissing) r.dictionary = platform::Dictionary{{"user_cancelled", "YES"}};
    }
    return r;
}

// Opens a URL after escaping what a URL cannot hold (the URL's own characters stay); logs the outcome.
bool openEscaped(const std::string& url) {
    static const std::string kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&'()*+,-./:;=?@_~%[]";
    const auto escaped = platform::percentEscape(url, kept);
    const bool opened = platform::AppRegistry::shared().openURL(escaped);
    platform::logEvent("jyconnect", "openURL " + escaped + (opened ? " -> true" : " -> false"));
    return opened;
}

bool canOpen(const std::string& url) { return platform::AppRegistry::shared().canOpenURL(url); }

// Saves a request where the other app reads it: the general pasteboard under "com.kestrel." + scheme when `general`,
// else a new named pasteboard. The place and the query that names it.
std::optional<std::pair<std::string, std::string>> savePlace(const platform::Dictionary& data, bool general,
                                                             const std::string& scheme) {
    const auto place = general ? OpenApi::saveDictionaryByGeneralPastboardWithSchema(data, scheme)
                               : OpenApi::saveDictionary(data);
    if (!place) return std::nullopt;
    return std::make_pair(*place, std::string(general ? "generalpastboard=1" : "generalpastboard=0"));
}

// The five-key request of a sign-in.
std::optional<platform::Dictionary> signInRequest(const std::string& scope, const std::string& appId,
                                                  const std::string& responseType) {
    const auto name = displayName();
    if (appId.empty() || name.empty()) return std::nullopt;
    platform::Dictionary data;
    data.set("scope", scope);
    data.set("app_id", appId);
    data.set("client_id", appId);
    data.set("app_name", name);
    data.set("response_type", responseType);
    return data;
}

bool isDecimalOf(const std::string& text) {
    return !text.empty() && std::to_string(platform::intValue(text)) == text;
}

// The result a story or named reply carries: the APIResponse archived in its "response_data"; nothing without one.
APIResponsePtr replyResponse(const std::optional<platform::Dictionary>& reply) {
    const platform::Bytes* data = reply ? reply->get("response_data").bytesIf() : nullptr;
    return data ? unarchiveAPIResponse(data->view()) : nullptr;
}

// A story or named reply's result to the registered session delegate: its operation named after the message (first
// letter lowered, "Response:" added: "AppInvitation" -> appInvitationResponse:) when it has that one, else
// responseDidReceived with the message's name.
void deliverReply(const std::string& message, const APIResponsePtr& response) {
    if (!response) {
        platform::logEvent("jyconnect", "reply " + message + " carries no result");
        return;
    }
    auto delegate = OpenApi::registeredDelegate();
    if (!delegate) return;
    std::string name = message;
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    using Operation = KestrelSessionDelegate::Operation;
    const auto operation = KestrelSessionDelegate::responseOperationNamed(name + "Response:");
    if (operation && delegate->respondsTo(*operation)) {
        platform::logEvent("jyconnect", "reply " + message + " -> " + name + "Response:");
        if (*operation == Operation::setUserHeadpicResponse) {
            delegate->setUserHeadpicResponse(response.get());
        } else {
            delegate->apiResponse(*operation, response);
        }
    } else if (delegate->respondsTo(Operation::responseDidReceivedForMessage)) {
        platform::logEvent("jyconnect", "reply " + message + " -> responseDidReceived");
        delegate->responseDidReceived(response, message);
    }
}

// What a reply URL's command asks for, after its dictionary was read: a sign-in reply (0) goes to `signIn`; a story
// reply (1) and a reply named after a message carry a result for the registered session delegate.
template <typename SignIn>
void answerReply(const Reply& reply, SignIn signIn) {
    if (isDecimalOf(reply.command)) {
        const int command = platform::intValue(reply.command);
        if (command == 0 && reply.dictionary) signIn(*reply.dictionary);
        if (command == 1) deliverReply("SendStory", replyResponse(reply.dictionary));
    } else {
        platform::logEvent("jyconnect", "reply message " + reply.command);
        deliverReply(reply.command, replyResponse(reply.dictionary));
    }
}

}  // namespace

const std::optional<std::string>& OpenApi::lastPasteboardName() { return lastName(); }

std::optional<std::string> OpenApi::saveDictionary(const platform::Dictionary& data) {
    auto archive = platform::archive(platform::Value(data));
    if (!archive.ok()) return std::nullopt;
    auto board = platform::Pasteboard::withUniqueName();
    if (!board || !board->setData(archive.value(), kDataType).ok()) return std::nullopt;
    lastName() = board->name();
    return board->name();
}

std::optional<std::string> OpenApi::saveDictionaryByGeneralPastboardWithSchema(const platform::Dictionary& data,
                                                                              const std::string& scheme) {
    auto archive = platform::archive(platform::Value(data));
    if (!archive.ok()) return std::nullopt;
    const std::string type = "com.kestrel." + (scheme.empty() ? registeredAppScheme() : scheme);
    if (!platform::Pasteboard::general()->setData(archive.value(), type).ok()) return std::nullopt;
    lastName() = type;
    return type;
}

std::optional<platform::Dictionary> OpenApi::getDictionaryFromPasteBoard(const std::string& name) {
    auto board = platform::Pasteboard::withName(name, false);
    if (!board || board->isGeneral()) return std::nullopt;
    return unarchiveDictionary(board->dataForPasteboardType(kDataType));
}

std::optional<platform::Dictionary> OpenApi::getDictionaryFromGeneralPasteBoard(const std::string& type) {
    auto board = platform::Pasteboard::general();
    auto out = unarchiveDictionary(board->dataForPasteboardType(type));
    (void)board->setData(platform::Bytes(), type);  // no data under that type any more
    return out;
}

std::string OpenApi::JS_saveDictionary(const platform::Dictionary& params) {
    return saveDictionary(scriptRequest(params)).value_or("");
}

std::string OpenApi::JS_saveDictionaryByGeneralPastboardWithSchema(const platform::Dictionary& params) {
    return saveDictionaryByGeneralPastboardWithSchema(scriptRequest(params), entry(params, "appScheme")).value_or("");
}

bool OpenApi::JS_isSupportPastboard(const platform::Dictionary& params) {
    return platform::AppRegistry::shared().canOpenURL(entry(params, "url"));
}

std::string OpenApi::JS_getAppName(const platform::Dictionary&) { return displayName(); }

std::string OpenApi::JS_openURL(const platform::Dictionary& params) {
    return openEscaped(entry(params, "url")) ? "true" : "false";
}

// ---- the JY and Plaza roads ----

bool OpenApi::canHandleOpenURL(const std::string& url) {
    const auto parts = platform::web::parseURL(url);
    if (!registeredAppScheme().empty() && parts.scheme == registeredAppScheme() &&
        parts.authority == std::optional<std::string>("plapp")) {
        return true;
    }
    auto session = registeredOldApi();
    return session && session->oldCanhandleOpenURL(url);
}

bool OpenApi::isPlazaInstalled() { return canOpen("mplazaopensdk://plapp") || canOpen("mplazaopensdkapi://plapp"); }
bool OpenApi::isSupportGeneralPastboard() { return canOpen("mjyopensdkapiV2://"); }
bool OpenApi::isPlazaSupportGeneralPastboard() { return canOpen("mplazaopensdkapiV2://"); }
bool OpenApi::canParseURL(const std::string& url) { return canOpen(url); }
bool OpenApi::canParseApplicationUrlStr(const std::string& text) { return canOpen(text); }

std::optional<std::string> OpenApi::saveDictionaryByGeneralPastboard(const platform::Dictionary& data) {
    return saveDictionaryByGeneralPastboardWithSchema(data, registeredAppScheme());
}

bool OpenApi::openJYWithCommand(int command, const std::optional<std::string>&, const platform::Dictionary& data) {
    if (jyVersion() < 2 || command != 0 || !KsApiTool::isRegistSchemeInfoPlistFile(registeredAppScheme())) return false;
    const auto place = savePlace(data, isSupportGeneralPastboard(), registeredAppScheme());
    if (!place) return false;
    return openEscaped("mjyOpensdkSSoLogin://SSoLogin/" + registeredAppScheme() + "/" + place->first + "?" +
                       place->second);
}

bool OpenApi::openPlazaWithCommand(unsigned command, const std::optional<std::string>& name,
                                   const platform::Dictionary& data) {
    return openPlazaWithCommandStr(std::to_string(command), name, data);
}

bool OpenApi::openPlazaWithCommandStr(const std::string& command, const std::optional<std::string>&,
                                      const platform::Dictionary& data) {
    if (plazaVersion() < 3 || !KsApiTool::isRegistSchemeInfoPlistFile(registeredAppScheme())) return false;
    const auto place = savePlace(data, isPlazaSupportGeneralPastboard(), registeredAppScheme());
    if (!place) return false;
    return openEscaped("mplazaopensdkapi://plapp/" + registeredAppScheme() + "/" + place->first + "/" + command + "?" +
                       place->second);
}

bool OpenApi::sendCommandToPlaza(const std::string& command, const platform::Dictionary& params) {
    return openPlazaWithCommandStr(command, std::nullopt, params);
}

bool OpenApi::shareWithPlazaWithData(const platform::Dictionary& data) { return openPlazaWithCommand(1, std::nullopt, data); }

namespace {
// A sign-in request the caller describes, to the app its scheme and host keys name; `tail` follows the place in
// the path (the Plaza form ends in the command 0).
std::string sendDescribedSignIn(const platform::Dictionary& params, bool general, const char* schemeKey,
                                const char* hostKey, const std::string& tail) {
    const auto data = signInRequest(entry(params, "permission"), entry(params, "appid"), entry(params, "ResponseType"));
    if (!data) return "false";
    const auto appScheme = entry(params, "appScheme");
    const auto place = savePlace(*data, general, appScheme);
    if (!place) return "false";
    return openEscaped(entry(params, schemeKey) + "://" + entry(params, hostKey) + "/" + appScheme + "/" +
                       place->first + tail + "?" + place->second)
               ? "true"
               : "false";
}
}  // namespace

std::string OpenApi::sendCommandToJYWith(const platform::Dictionary& params) {
    return sendDescribedSignIn(params, isSupportGeneralPastboard(), "JYApiScheme", "JYHost", "");
}

std::string OpenApi::sendCommandToPlazaWith(const platform::Dictionary& params) {
    return sendDescribedSignIn(params, isPlazaSupportGeneralPastboard(), "PlazaApiScheme", "PlazaHost", "/0");
}

bool OpenApi::niceAuthorizeWithPermission(const std::vector<std::string>& permissions,
                                          std::weak_ptr<KestrelOAuth> delegate, bool firstCall,
                                          const std::string& appId) {
    std::string scope;
    for (const auto& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    const auto data = signInRequest(scope, appId, "token");
    if (!data) return false;
    const bool opened = firstCall ? (openJYWithCommand(0, std::nullopt, *data) ||
                                     openPlazaWithCommand(0, std::nullopt, *data))
                                  : (openPlazaWithCommand(0, std::nullopt, *data) ||
                                     openJYWithCommand(0, std::nullopt, *data));
    if (opened) setLoginDelegate(std::move(delegate));
    return opened;
}

bool OpenApi::openPlaza() {
    if (!isPlazaInstalled()) return false;
    return openEscaped("mplazaopensdk://plapp/" + registeredAppScheme() + "/");
}

platform::Dictionary OpenApi::dictionaryByParseUrlFromSeparator(const std::string& text, const std::string& separator) {
    return parametersAfterSeparator(text, separator);
}

bool OpenApi::processMessage(const std::string& url) {
    if (platform::web::parseURL(url).scheme != registeredAppScheme() || registeredAppScheme().empty()) return false;
    const auto reply = readReply(url, true);
    auto session = registeredOldApi();
    if (!reply.pathHasTwoNames) return session ? session->handleOpenURL(url) : false;
    answerReply(reply, [&session](const platform::Dictionary& dictionary) {
        if (!session) return;
        auto login = loginDelegate();
        applySignInReply(dictionary, *session, login.get());
    });
    return true;
}

bool OpenApi::processMessageCallByOAuth(const std::string& url, const std::shared_ptr<KestrelOAuth>& handler) {
    const auto reply = readReply(url, false);
    if (!reply.pathHasTwoNames) return handler ? handler->handleOpenURL(url) : false;
    answerReply(reply, [&handler](const platform::Dictionary& dictionary) {
        if (handler) applySignInReply(dictionary, *handler, handler.get());
    });
    return true;
}
