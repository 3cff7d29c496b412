// The sign-in hand-off to the JY and Plaza apps: request dictionaries written as keyed archives on pasteboards, the
// script helpers that save and open them, and the reply URLs that bring the answer back.

#include "jyconnect/kestrel_oauth.h"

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

// Steps shared by the two reply paths: the token values go to `session`, the outcome to `login`.
void applySignInReply(const platform::Dictionary& reply, KestrelOAuth& session, KestrelOAuth* login) {
    if (entry(reply, "user_cancelled") == "YES") {
        if (login) login->kestrelDidNotLogin(true);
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
    if (reply.contains("encrytoken")) session.setEncryToken(entry(reply, "encrytoken"));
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

Reply readReply(const std::string& url, bool cancelWhenMissing) {
    Reply r;
    const auto parts = platform::web::parseURL(url);
    const auto names = platform::split(parts.path, "/");
    // "/any/command" splits into "", "any", "command".
    r.pathHasTwoNames = names.size() == 3 && names[0].empty() && !names[1].empty();
    if (!r.pathHasTwoNames) return r;
    r.command = names[2];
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

bool isDecimalOf(const std::string& text) {
    return !text.empty() && std::to_string(platform::intValue(text)) == text;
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
    // Escapes what a URL cannot hold; the URL's own characters stay.
    static const std::string kept =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$&'()*+,-./:;=?@_~%[]";
    const auto url = platform::percentEscape(entry(params, "url"), kept);
    const bool opened = platform::AppRegistry::shared().openURL(url);
    platform::logEvent("jyconnect", "openURL " + url + (opened ? " -> true" : " -> false"));
    return opened ? "true" : "false";
}

platform::Dictionary OpenApi::dictionaryByParseUrlFromSeparator(const std::string& text, const std::string& separator) {
    platform::Dictionary out;
    const auto at = text.find(separator);
    if (separator.empty() || at == std::string::npos) return out;
    for (const auto& part : platform::split(text.substr(at + separator.size()), "&")) {
        const auto pieces = platform::split(part, "=");
        if (pieces.size() != 2 || pieces[0].empty()) continue;
        const auto key = platform::percentUnescape(pieces[0]);
        const auto value = platform::percentUnescape(pieces[1]);
        if (key && value) out.set(*key, *value);
    }
    return out;
}

bool OpenApi::processMessage(const std::string& url) {
    if (platform::web::parseURL(url).scheme != registeredAppScheme() || registeredAppScheme().empty()) return false;
    const auto reply = readReply(url, true);
    auto session = registeredOldApi();
    if (!reply.pathHasTwoNames) return session ? session->handleOpenURL(url) : false;
    if (isDecimalOf(reply.command)) {
        if (platform::intValue(reply.command) == 0 && reply.dictionary && session) {
            auto login = loginDelegate();
            applySignInReply(*reply.dictionary, *session, login.get());
        }
    } else {
        platform::logEvent("jyconnect", "reply message " + reply.command);
    }
    return true;
}

bool OpenApi::processMessageCallByOAuth(const std::string& url, const std::shared_ptr<KestrelOAuth>& handler) {
    const auto reply = readReply(url, false);
    if (!reply.pathHasTwoNames) return handler ? handler->handleOpenURL(url) : false;
    if (isDecimalOf(reply.command)) {
        if (platform::intValue(reply.command) == 0 && reply.dictionary && handler) {
            applySignInReply(*reply.dictionary, *handler, handler.get());
        }
    } else {
        platform::logEvent("jyconnect", "reply message " + reply.command);
    }
    return true;
}
