/*
 * Simulates two apps that an application signs in with and exchanges messages with over URLs and
 * pasteboards. An incoming URL goes to the app's receiveURL, which picks out shares or exchange
 * answers by their prefix and leaves the rest to the common sign-in path. That path reads a
 * request archive from the pasteboard, records it, writes the reply over it and opens a callback
 * URL in the application. In both directions the pasteboard is written before the URL is opened,
 * since the URL only tells the receiver where to look. runSimulatedAppAction drives the installed
 * apps by name from text commands.
 */
#include "simulated_apps/sign_in_apps.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

#include <algorithm>
#include <string_view>

namespace simulated_apps {
namespace {

// The type on a named pasteboard; on the general pasteboard the place from the URL serves as the
// type instead.
constexpr const char* kDataType = "plappDataType";

// Compared as a prefix, because the share's fields follow it as a query.
constexpr const char* kShareURL = "mjyapi://share/to_jy";
// Serves both as the pasteboard's name and as the type of the item, so the same type is read on
// the general pasteboard.
constexpr const char* kLargeDataPasteboard = "com.kestrel.mjy.api.apiLargeData";

// The list runs from newest to oldest and a version drops entries from the front: version 3 skips
// 0 and keeps four, version 2 skips 1 and keeps three. Versions above 3 count as 3. Version 1 or
// less returns early, because it lacks more than one further scheme.
std::vector<std::string> jySchemes(int version) {
    if (version <= 1) return {"mjy"};
    std::vector<std::string> all = {"mjyopensdkapiV2", "mjyOpensdkSSoLogin", "mjyapi", "mjy"};
    const int skip = 3 - std::clamp(version, 2, 3);
    return {all.begin() + skip, all.end()};
}

// Base64 in the standard alphabet with "=" padding, as the JY app writes it.
std::string base64(std::string_view bytes) {
    // The position of a character is its 6-bit value, so the order must not change.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes. The casts to
        // unsigned char keep bytes from 0x80 up from being sign-extended into the higher bits
        // where char is signed.
        const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    // One or two bytes are left over and are padded with zero bits. "ok" (0x6F 0x6B) gives the
    // indexes 27, 54 and 44 and one "=", so "b2s="; a single byte gives two characters and "==".
    // Empty input never gets here and yields an empty string.
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Newest first, like the JY list: version 4 skips 1 and keeps four schemes, version 1 skips 4 and
// keeps only "mplaza". Versions outside 1 to 5 are clamped. The exchange scheme is appended from
// version 4 on, so an older app does not register for exchange answers.
std::vector<std::string> plazaSchemes(int version) {
    std::vector<std::string> all = {"mplazaopensdkapiV2", "mplazaopensdkapi19", "mplazaopensdkapi", "mplazaopensdk",
                                    "mplaza"};
    const int skip = 5 - std::clamp(version, 1, 5);
    std::vector<std::string> schemes(all.begin() + skip, all.end());
    if (version >= 4) schemes.push_back(PlazaApp::kExchangeScheme);
    return schemes;
}

// The Plaza exchange's records as the Plaza app writes them.
class TextRecord : public platform::Codable {
public:
    explicit TextRecord(std::string text) : text_(std::move(text)) {}
    std::string className() const override { return "KestrelTextMessageObjV1"; }
    void encode(platform::KeyedArchiver& archiver) const override {
        archiver.encodeInt("nVersion", 0);
        archiver.encodeString("sName", "");
        archiver.encodeValue("dictExpandInfo", platform::Value(platform::Dictionary()));
        archiver.encodeString("sText", text_);
    }

private:
    std::string text_;
};

// The outer record of a request. It holds its text record by shared pointer because encodeObjects
// is given a vector of such pointers, here with a single element.
class RequestRecord : public platform::Codable {
public:
    explicit RequestRecord(std::string text) : text_(std::make_shared<TextRecord>(std::move(text))) {}
    std::string className() const override { return "KestrelApiReq"; }
    void encode(platform::KeyedArchiver& archiver) const override {
        archiver.encodeInt("nMessageType", 1);
        archiver.encodeInt("nPlatform", 1);
        archiver.encodeInt("nSdkVersion", 1);
        archiver.encodeInt("nSeq", 1);
        archiver.encodeObjects("arrMessage", std::vector<std::shared_ptr<TextRecord>>{text_});
        archiver.encodeString("sAppID", "101947263");
        archiver.encodeString("description", "");
    }

private:
    std::shared_ptr<TextRecord> text_;
};

// Returns the decoded value of the first parameter with this name, or the raw value when decoding
// fails. An absent parameter and one with an empty value both give an empty string. Matching the
// name together with "=" keeps a longer name with the same beginning from matching.
std::string queryParameter(const std::string& url, const std::string& name) {
    const auto q = url.find('?');
    if (q == std::string::npos) return {};
    for (const auto& part : platform::split(url.substr(q + 1), "&")) {
        if (part.rfind(name + "=", 0) == 0) {
            const auto value = part.substr(name.size() + 1);
            return platform::percentUnescape(value).value_or(value);
        }
    }
    return {};
}

}  // namespace

// The plaza flag decides whether a command is read from the URL; the app scheme is what the app
// calls itself in its callback URL.
SignInApp::SignInApp(std::string bundleIdentifier, std::vector<std::string> schemes, std::string logCategory,
                     std::string appScheme, bool plaza)
    : platform::SimulatedApp(std::move(bundleIdentifier), std::move(schemes)), logCategory_(std::move(logCategory)),
      appScheme_(std::move(appScheme)), plaza_(plaza) {}

// Returns true on every path, even when the URL is malformed or no reply could be written; tests
// must look at requests() and the log to see what happened.
bool SignInApp::receiveURL(const std::string& url) {
    platform::SimulatedApp::receiveURL(url);
    platform::logEvent(logCategory_, "received " + url);
    // <scheme>://<host>/<callback scheme>/<place>[/<command>]?generalpastboard=N
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return true;
    std::string rest = url.substr(schemeEnd + 3);
    std::string query;
    if (const auto q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.resize(q);
    }
    const auto names = platform::split(rest, "/");
    // The host, the callback scheme and the place are required. A shorter URL is dropped without
    // an entry in requests_.
    if (names.size() < 3) return true;
    const std::string callbackScheme = names[1];
    const std::string place = platform::percentUnescape(names[2]).value_or(names[2]);
    // JY always answers with command "0"; Plaza echoes the fourth part of the path and falls back
    // to "0" when there is none.
    const std::string command = plaza_ ? (names.size() > 3 ? names[3] : "0") : "0";
    const bool general = query.find("generalpastboard=1") != std::string::npos;

    // A named pasteboard may not be there, so board can be null from here on.
    std::shared_ptr<platform::Pasteboard> board =
        general ? platform::Pasteboard::general() : platform::Pasteboard::withName(place, false);
    const std::string type = general ? place : kDataType;
    std::optional<platform::Dictionary> request;
    if (board) {
        if (auto data = board->dataForPasteboardType(type)) {
            if (auto value = platform::unarchiveValue(data->view()); value && value->dictionaryIf()) {
                request = *value->dictionaryIf();
            }
        }
    }
    // Recorded before the app decides whether to answer, and also when nothing could be read, so
    // that entries stay in step with the well-formed URLs received.
    requests_.push_back(request);
    if (answer == Answer::Silence || !board) {
        platform::logEvent(logCategory_, "no answer");
        return true;
    }
    // A cancel travels the same way as a token reply and differs only in its single key.
    platform::Dictionary reply;
    if (answer == Answer::Cancel) {
        reply.set("user_cancelled", "YES");
    } else {
        if (accessToken) reply.set("access_token", *accessToken);
        if (openId) reply.set("openid", *openId);
        if (expiresIn) reply.set("expires_in", *expiresIn);
        if (encryToken) reply.set("encrytoken", *encryToken);
    }
    auto archive = platform::archive(platform::Value(reply));
    // The reply replaces the request under the same type. Without a stored reply the callback URL
    // is not opened, as the application would find its own request there.
    if (!archive.ok() || !board->setData(archive.value(), type).ok()) return true;
    const std::string back = callbackScheme + "://plapp/" + appScheme_ + "/" + command +
                             (general ? "?generalpastboard=1" : "?generalpastboard=0");
    platform::logEvent(logCategory_, "answers " + back);
    openURLInApplication(back);
    return true;
}

JYApp::JYApp(int version) : SignInApp(kBundleIdentifier, jySchemes(version), "jy-app", "mjyOpensdkSSoLogin", false) {}

// Shares call the base class SimulatedApp directly, bypassing SignInApp, so that they are not
// parsed and recorded as sign-in requests as well.
bool JYApp::receiveURL(const std::string& url) {
    if (url.rfind(kShareURL, 0) != 0) return SignInApp::receiveURL(url);
    if (!platform::SimulatedApp::receiveURL(url)) return false;
    Share share;
    share.url = url;
    if (const auto q = url.find('?'); q != std::string::npos) {
        for (const auto& part : platform::split(url.substr(q + 1), "&")) {
            // Splits at the first "=" only, so a value keeps its own "=" characters, such as
            // Base64 padding.
            const auto equals = part.find('=');
            if (equals == std::string::npos) continue;
            share.fields.set(part.substr(0, equals),
                             platform::percentUnescape(part.substr(equals + 1)).value_or(part.substr(equals + 1)));
        }
    }
    const bool general = share.fields.get("generalpastboard") == platform::Value("1");
    auto board = general ? platform::Pasteboard::general() : platform::Pasteboard::withName(kLargeDataPasteboard, false);
    // A missing pasteboard or an unreadable archive leaves largeData empty; the share is still
    // recorded and answered.
    if (auto data = board ? board->dataForPasteboardType(kLargeDataPasteboard) : std::nullopt) {
        if (auto value = platform::unarchiveValue(data->view()); value && value->dictionaryIf()) {
            share.largeData = *value->dictionaryIf();
        }
    }
    const auto* type = share.fields.get("object_type").stringIf();
    platform::logEvent("jy-app", "share " + (type ? *type : std::string("(none)")) + " cflag=" +
                                     platform::describe(share.fields.get("cflag")) + " large data " +
                                     (share.largeData ? std::to_string(share.largeData->size()) + " keys" : "none"));
    const auto* callback = share.fields.get("callback_name").stringIf();
    shares_.push_back(std::move(share));
    if (!shareAnswer || !callback || callback->empty()) return true;
    const std::string answer = *callback + "://response_from_jy?error=" + std::to_string(*shareAnswer) +
                               "&error_description=" + base64(shareAnswerText);
    platform::logEvent("jy-app", "answers " + answer);
    openURLInApplication(answer);
    return true;
}

bool JYApp::sendView(const std::string& text, const std::string& title, const std::string& description) {
    const std::string url = std::string(kApplicationScheme) + "://request_from_jy/view?file_type=text&title=" +
                            base64(title) + "&description=" + base64(description) + "&file_data=" + base64(text);
    platform::logEvent("jy-app", "sends " + url);
    return openURLInApplication(url);
}

bool JYApp::sendPick() {
    const std::string url = std::string(kApplicationScheme) + "://request_from_jy/pick?src_type=app";
    platform::logEvent("jy-app", "sends " + url);
    return openURLInApplication(url);
}

std::shared_ptr<JYApp> JYApp::install(int version) {
    auto app = std::make_shared<JYApp>(version);
    platform::AppRegistry::shared().install(app);
    platform::logEvent("jy-app", "installed (version " + std::to_string(version) + ")");
    return app;
}

bool PlazaApp::receiveURL(const std::string& url) {
    if (url.rfind(std::string(kExchangeScheme) + "://", 0) != 0) return SignInApp::receiveURL(url);
    if (!platform::SimulatedApp::receiveURL(url)) return false;
    // Answer here is PlazaApp's own struct, which hides the enum of the same name in SignInApp.
    Answer answer{url, std::nullopt};
    const auto type = queryParameter(url, "kPastboardType");
    // The bytes are kept undecoded. An answer that names no type, or a type without data, is still
    // recorded, with no archive.
    if (!type.empty()) answer.archive = platform::Pasteboard::general()->dataForPasteboardType(type);
    platform::logEvent("plaza-app", "answer " + url + (answer.archive ? " read (" + std::to_string(answer.archive->size()) +
                                                                           " bytes)"
                                                                     : " without its archive"));
    answers_.push_back(std::move(answer));
    return true;
}

// Archives the request, stores it under the MD5 of the application's bundle identifier, then opens
// the URL that names this type. A failure at either of the first two steps returns false before
// any URL is opened.
bool PlazaApp::sendRequest(const std::string& text) {
    auto archive = platform::archive(std::make_shared<RequestRecord>(text), "object");
    if (!archive) return false;
    const std::string type = platform::md5Hex(platform::AppRegistry::shared().ownBundleIdentifier());
    auto general = platform::Pasteboard::general();
    if (!general->setData(*archive, type)) return false;
    // Where the general pasteboard stands once the request lies there (what the application does next shows
    // against it).
    platform::logEvent("plaza-app", "general pasteboard change count " + std::to_string(general->changeCount()));
    const std::string url = "kestrel101947263://kKestrlReqContent/kKestrelReqContent?kPastboardName=general&kPastboardType=" + type;
    platform::logEvent("plaza-app", "sends " + url);
    return openURLInApplication(url);
}

PlazaApp::PlazaApp(int version)
    : SignInApp(kBundleIdentifier, plazaSchemes(version), "plaza-app", "mplazaopensdkapi", true) {}

std::shared_ptr<PlazaApp> PlazaApp::install(int version) {
    auto app = std::make_shared<PlazaApp>(version);
    platform::AppRegistry::shared().install(app);
    platform::logEvent("plaza-app", "installed (version " + std::to_string(version) + ")");
    return app;
}

// Looks up the app by bundle identifier, then tries the concrete classes, since the registry hands
// out the base type. Each refusal comes back as an error whose message tells the caller what was
// wrong or which actions exist.
platform::Status runSimulatedAppAction(const std::string& app, const std::string& action, const std::string& text) {
    auto fail = [&](const std::string& message) { return platform::Error{"SimulatedApps", 1, message}; };
    const std::string bundle = app == "jy" ? JYApp::kBundleIdentifier : app == "plaza" ? PlazaApp::kBundleIdentifier : "";
    if (bundle.empty()) return fail("unknown app \"" + app + "\" (jy or plaza)");
    auto installed = platform::AppRegistry::shared().app(bundle);
    if (!installed) return fail("the " + app + " app is not installed");
    // Handled before the casts because it works alike for both apps; text is ignored.
    if (action == "uninstall") {
        platform::AppRegistry::shared().uninstall(bundle);
        platform::logEvent(app == "jy" ? "jy-app" : "plaza-app", "uninstalled");
        return {};
    }
    if (auto jy = std::dynamic_pointer_cast<JYApp>(installed)) {
        if (action == "view" && !text.empty()) return jy->sendView(text) ? platform::Status() : fail("view not sent");
        if (action == "pick" && text.empty()) return jy->sendPick() ? platform::Status() : fail("pick not sent");
        if (action == "answer" && !text.empty()) {
            if (text == "none") {
                jy->shareAnswer.reset();
                return {};
            }
            // Converting the number back must reproduce the text, which rejects input such as
            // "12x" or "007" (7 becomes "7").
            const auto code = platform::intValue(text);
            if (std::to_string(code) != text) return fail("answer CODE (a number, or none)");
            jy->shareAnswer = static_cast<int>(code);
            return {};
        }
        return fail("app jy view TEXT|pick|answer CODE|uninstall");
    }
    if (auto plaza = std::dynamic_pointer_cast<PlazaApp>(installed)) {
        if (action == "request" && !text.empty()) {
            return plaza->sendRequest(text) ? platform::Status() : fail("request not sent");
        }
        return fail("app plaza request TEXT|uninstall");
    }
    return fail("the " + app + " app takes no actions");
}

}  // namespace simulated_apps
