/*
 * Plays the messaging app at the other end of a share client, trading property-list dictionaries
 * over pasteboards and using URLs as the signal to read them. An incoming URL goes through
 * receiveURL() to receive(), which collects the message, its file and the sender's registration
 * into received_; a "sendreq" is then answered. Answers and the app's own requests all leave
 * through put(), which writes the pasteboard first and then opens the client's URL. The system
 * version decides which boards carry a message, and receive() and put() must agree on it.
 */
#include "simulated_apps/natter_app.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/graphics/image.h"
#include "platform/plist/property_list.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/device.h"

namespace simulated_apps {
namespace {

using platform::Bytes;
using platform::Dictionary;
using platform::Pasteboard;
using platform::Value;

// The one pasteboard type under which this app reads and writes on every board it uses.
constexpr const char* kType = "content";
constexpr const char* kDataBoard = "natter_data";
constexpr const char* kFileBoard = "natter_file";
constexpr const char* kRegisterBoard = "natter_register";
// The spelling is part of the board's name; a corrected one would name a different board.
constexpr const char* kSdkInfoBoard = "natter_sdk_infomation";

void log(const std::string& line) { platform::logEvent("natter-app", line); }

// From version 7 on, message and file share one entry on the general pasteboard; before that they
// lie on two named boards.
bool systemSevenOrLater() { return platform::Device::current().systemVersionFloat() >= 7.0f; }

std::shared_ptr<Pasteboard> named(const std::string& name) {
    auto board = Pasteboard::withName(name, true);
    // A board that cannot be made persistent counts as missing. dictionaryOn() and
    // writeDictionary() accept the null result.
    if (!board || !board->setPersistent(true)) return nullptr;
    return board;
}

// Each failed step (no board, no data, no property list, no dictionary at the top) gives the same
// nullopt, so callers cannot tell an empty board from a damaged one.
std::optional<Dictionary> dictionaryOn(const std::shared_ptr<Pasteboard>& board) {
    if (!board) return std::nullopt;
    auto bytes = board->dataForPasteboardType(kType);
    if (!bytes) return std::nullopt;
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->dictionaryIf();
}

std::optional<Dictionary> entryOf(const std::optional<Dictionary>& all, const std::string& appId) {
    if (!all) return std::nullopt;
    const Value* entry = all->find(appId);
    if (!entry || !entry->isDictionary()) return std::nullopt;
    return *entry->dictionaryIf();
}

bool writeDictionary(const std::shared_ptr<Pasteboard>& board, const Dictionary& all) {
    if (!board) return false;
    auto bytes = platform::writePropertyList(Value(all), platform::PlistFormat::Binary);
    // Replaces the board's whole dictionary, so a caller that wants to keep other entries must
    // read and merge them first.
    return bytes && board->setData(*bytes, kType).ok();
}

std::string text(const Dictionary& d, const char* key) {
    const Value* v = d.find(key);
    // A missing key and a value that is not a string both read "(none)"; describe() therefore
    // tests optional keys with find() first.
    return v && v->isString() ? *v->stringIf() : "(none)";
}

// "natapp://app/ID/PATH/?" split into ID and PATH (PATH may be empty).
bool splitNatappUrl(const std::string& url, std::string& appId, std::string& path) {
    static const std::string prefix = "natapp://app/";
    if (url.rfind(prefix, 0) != 0) return false;
    auto parts = platform::split(std::string_view(url).substr(prefix.size()), "/");
    if (parts.empty() || parts[0].empty()) return false;
    appId = parts[0];
    path = parts.size() > 1 ? parts[1] : "";
    return true;
}

// What the log says of a message: its command, scene, object type, thumbnail size, file size and text.
std::string describe(const NatterApp::Received& r) {
    // Without a message the line ends here, even if a file or a registration was found.
    if (!r.message) return "no message for " + r.appId;
    const Dictionary& m = *r.message;
    std::string line = "command " + text(m, "command");
    if (m.find("returnFromApp")) line += ", returnFromApp " + text(m, "returnFromApp");
    if (m.find("scene")) line += ", scene " + text(m, "scene");
    if (m.find("objectType")) line += ", type " + text(m, "objectType");
    if (m.find("title")) line += ", title \"" + text(m, "title") + "\"";
    if (const Value* thumb = m.find("thumbData"); thumb && thumb->isBytes()) {
        auto image = platform::Image::decode(*thumb->bytesIf());
        line += image ? platform::format(", thumbnail %dx%d", (*image)->pixelWidth(), (*image)->pixelHeight())
                      : std::string(", thumbnail undecodable");
    }
    if (r.file) line += platform::format(", file %zu bytes", r.file->size());
    if (m.find("account")) line += ", account " + text(m, "account");
    if (r.registration) {
        const Value* icon = r.registration->find("appIcon");
        line += ", registered as " + text(*r.registration, "appName") +
                platform::format(" (icon %zu bytes)", icon && icon->isBytes() ? icon->bytesIf()->size() : 0);
    } else {
        line += ", not registered";
    }
    return line;
}

}  // namespace

NatterApp::NatterApp() : platform::SimulatedApp(kBundleIdentifier, {"natapp", "natter"}) {}

std::shared_ptr<NatterApp> NatterApp::install() {
    auto app = std::make_shared<NatterApp>();
    // The version is published before the app is registered. A failed write is only logged, and
    // the installation goes on.
    if (!writeDictionary(named(kSdkInfoBoard), Dictionary{{"version", kSdkVersion}}))
        log("cannot publish " + std::string(kSdkInfoBoard));
    platform::AppRegistry::shared().install(app);
    log(std::string("installed (schemes natapp, natter; SDK ") + kSdkVersion + ")");
    return app;
}

bool NatterApp::receiveURL(const std::string& url) {
    (void)platform::SimulatedApp::receiveURL(url);
    std::string appId, path;
    if (splitNatappUrl(url, appId, path) && (path == "sendreq" || path == "sendresp")) {
        // The message must be read before it is answered, because put() writes the answer over the
        // same app's entry.
        receive(appId, path);
        // Only "sendreq" gets an answer; a "sendresp" is just recorded. The result of the answer
        // is dropped, so a failure shows only in the log.
        if (path == "sendreq") (void)answer(appId);
    } else {
        log("opened with " + url);
    }
    return true;
}

void NatterApp::receive(const std::string& appId, const std::string& path) {
    Received r;
    r.appId = appId;
    r.path = path;
    if (systemSevenOrLater()) {
        r.message = entryOf(dictionaryOn(Pasteboard::general()), appId);
        if (r.message) {
            // The file is copied out, and the message keeps its own "fileData" as well.
            if (const Value* file = r.message->find("fileData"); file && file->isBytes()) r.file = *file->bytesIf();
        }
    } else {
        r.message = entryOf(dictionaryOn(named(kDataBoard)), appId);
        // The file board holds one file with no app ID, so this is whatever was written there
        // last, possibly empty bytes.
        if (auto board = named(kFileBoard)) r.file = board->dataForPasteboardType(kType);
    }
    // Opened without named(), so reading a registration does not change the board's persistence.
    r.registration = entryOf(dictionaryOn(Pasteboard::withName(kRegisterBoard, false)), appId);
    log(path + " from " + appId + ": " + describe(r));
    // Recorded even when no message was found; the log line comes first because the record is
    // moved here.
    received_.push_back(std::move(r));
}

bool NatterApp::answer(const std::string& appId) {
    Dictionary message{{"command", "2020"},
                       {"returnFromApp", "1"},
                       {"result", std::to_string(answerResult_)},
                       {"sdkver", kSdkVersion}};
    log(platform::format("answers %s: command 2020, result %d", appId.c_str(), answerResult_));
    // Empty bytes rather than no file, with the same effect in put(): no "fileData" entry on
    // version 7 and later, and a cleared file board before it.
    return put(appId, message, Bytes());
}

bool NatterApp::put(const std::string& appId, const Dictionary& message, const std::optional<Bytes>& file) {
    bool written;
    if (systemSevenOrLater()) {
        Dictionary entry = message;
        if (file && !file->empty()) entry.set("fileData", *file);
        // The new dictionary holds this app's entry alone, so entries for other apps on the
        // general pasteboard are replaced.
        written = writeDictionary(Pasteboard::general(), Dictionary{{appId, entry}});
    } else {
        auto board = named(kDataBoard);
        // Here other apps' entries are kept; a board that is empty or unreadable starts from an
        // empty dictionary.
        Dictionary all = dictionaryOn(board).value_or(Dictionary{});
        all.set(appId, message);
        auto fileBoard = named(kFileBoard);
        // The file is written only after the message succeeded, and also when there is none, so an
        // older file does not stay beside a new message. If the file write fails, the message is
        // already on its board but the client is not opened.
        written = writeDictionary(board, all) && fileBoard && fileBoard->setData(file.value_or(Bytes()), kType).ok();
    }
    if (!written) {
        log("cannot write the message for " + appId);
        return false;
    }
    const std::string url = appId + "://platformId=natter";
    // Noted before the attempt, so opened_ also lists URLs that could not be opened.
    opened_.push_back(url);
    return openURLInApplication(url);
}

bool NatterApp::sendRequest(const std::string& appId, const Dictionary& message, const std::optional<Bytes>& file) {
    log("sends " + appId + ": command " + text(message, "command"));
    return put(appId, message, file);
}

bool NatterApp::sendGetMessageRequest(const std::string& appId, const std::optional<std::string>& account) {
    Dictionary message{{"command", "2000"}, {"returnFromApp", "0"}, {"result", "0"}, {"sdkver", kSdkVersion}};
    // The key is left out when no account is given, so describe() then logs no account.
    if (account) message.set("account", *account);
    return sendRequest(appId, message);
}

bool NatterApp::sendLaunchRequest(const std::string& appId) {
    return sendRequest(appId, Dictionary{{"command", "2040"}, {"returnFromApp", "0"}, {"result", "0"},
                                         {"sdkver", kSdkVersion}});
}

bool NatterApp::sendShowMessageRequest(const std::string& appId, const std::string& title, const std::string& extInfo,
                                       const Bytes& data) {
    // `data` travels as the message's file; on version 7 and later, empty data leaves "fileData"
    // out.
    return sendRequest(appId,
                       Dictionary{{"command", "1010"},
                                  {"returnFromApp", "0"},
                                  {"result", "0"},
                                  {"sdkver", kSdkVersion},
                                  {"title", title},
                                  {"objectType", "7"},
                                  {"extInfo", extInfo}},
                       data);
}

}  // namespace simulated_apps
