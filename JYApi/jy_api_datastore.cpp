/*
 * Keeps JY records on named pasteboards as keyed archives and builds the app's own registration
 * record from its bundle. JYApiDatastore asks JYPasteboardMgr for a handle by name and reads or
 * writes through it. An object handle carries one archive; an array handle carries a JYDataArray
 * whose elements are archives themselves, so a list is unpacked in two stages. Changing one array
 * element means reading the whole list and writing it back, so two changes must not interleave.
 * JYApi sits on top, and openJYApp sends the scheme that registerPluginWithId stored earlier.
 */
#include "JYApi/jy_api_datastore.h"

#include "JYApi/jy_api_archive.h"
#include "JYApi/jy_api_incoming.h"
#include "JYApi/jy_api_log.h"
#include "JYApi/jy_open_api_utility.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/system/pasteboard.h"

#include <mutex>

using platform::Bytes;

namespace {

// Limits the icons actually loaded, not the names tried.
constexpr std::size_t kMaxIcons = 2;

// Drops the error of a failed archive, so the result fits JYDataArray::Entry, where nothing marks
// an element that could not be archived.
std::optional<Bytes> archiveOf(const std::shared_ptr<const platform::Codable>& object) {
    auto bytes = platform::archive(object);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The first non-empty icon name list of a dictionary: the lists, then the single names.
std::vector<std::string> iconNamesIn(const platform::Dictionary& info) {
    // List items that are not strings are dropped, and a list left without names falls through to
    // the next key. With "CFBundleIconFiles" = [] and "CFBundleIconFile" = "a.png" the result is
    // {"a.png"}. A list holding only "" still counts as found; pluginMetadataOfBundle skips the
    // empty name later.
    for (const char* key : {"CFBundleIconFiles", "Icon files"}) {
        std::vector<std::string> names;
        if (const auto* list = info.get(key).arrayIf()) {
            for (const auto& item : *list) {
                if (const auto* name = item.stringIf()) names.push_back(*name);
            }
        }
        if (!names.empty()) return names;
    }
    for (const char* key : {"CFBundleIconFile", "Icon file"}) {
        if (const auto* name = info.get(key).stringIf(); name && !name->empty()) return {*name};
    }
    return {};
}

// The localized value wins as soon as it is a string, even an empty one. A key that is text in
// neither dictionary gives an empty string.
std::string infoText(const platform::Bundle& bundle, const char* key) {
    if (const auto* text = bundle.localizedInfoDictionary().get(key).stringIf()) return *text;
    if (const auto* text = bundle.infoDictionary().get(key).stringIf()) return *text;
    return {};
}

std::optional<Bytes> resourceBytes(const platform::Bundle& bundle, const std::string& name, const std::string& type) {
    auto path = bundle.pathForResource(name, type);
    if (!path) return std::nullopt;
    auto bytes = platform::readFile(*path, platform::kMaxPictureFileLength);
    // An empty file counts as missing, so it does not use up one of the icon places.
    if (!bytes || bytes->empty()) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

// ---- JYDataArray ----

std::shared_ptr<JYDataArray> JYDataArray::arrayWithObjectArray(std::vector<Entry> entries) {
    auto array = std::make_shared<JYDataArray>();
    array->entries_ = std::move(entries);
    return array;
}

bool JYDataArray::replaceObjectAtIndex(std::size_t index, Entry entry) {
    // The bounds are checked before the move, so a refused call leaves the list as it was.
    if (index >= entries_.size() || !entry) return false;
    entries_[index] = std::move(entry);
    return true;
}

bool JYDataArray::removeObjectAtIndex(std::size_t index) {
    if (index >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void JYDataArray::encode(platform::KeyedArchiver& archiver) const {
    platform::Array list;
    // A missing entry is written as null instead of being left out, so positions survive: [A,
    // nothing, B] is stored with three elements, and B is still at index 2 after decoding.
    for (const auto& entry : entries_) list.push_back(entry ? platform::Value(*entry) : platform::Value());
    archiver.encodeValue("array", platform::Value(std::move(list)));
}

std::shared_ptr<JYDataArray> JYDataArray::decode(platform::KeyedUnarchiver& unarchiver) {
    auto array = std::make_shared<JYDataArray>();
    auto list = unarchiver.decodeValue("array");
    // Missing or wrongly typed list data gives an empty array, not nullptr. Inside a list, an
    // element that is not bytes becomes a missing entry and keeps its place.
    if (!list || !list->arrayIf()) return array;
    for (const auto& item : *list->arrayIf()) {
        array->entries_.push_back(item.bytesIf() ? std::optional<Bytes>(*item.bytesIf()) : std::nullopt);
    }
    return array;
}

// ---- JYPluginMetadata ----

std::string JYPluginMetadata::description() const {
    std::string text = platform::format("ApiVersion: %d\n", ApiVersion) + "scheme: " + scheme + "\n" +
                       "displayName: " + displayName + "\n" + "bundleIdentifier: " + bundleIdentifier + "\n" +
                       "version: " + version + "\n" + "iconFiles:\n{\n";
    for (const auto& [name, bytes] : iconFiles) {
        text += "iconname: " + name + "\n" + platform::format("iconsize: %d\n", static_cast<int>(bytes.size()));
    }
    return text + "}";
}

void JYPluginMetadata::encode(platform::KeyedArchiver& archiver) const {
    archiver.encodeInt("ApiVersion", ApiVersion);
    archiver.encodeString("scheme", scheme);
    archiver.encodeString("displayName", displayName);
    archiver.encodeString("bundleIdentifier", bundleIdentifier);
    archiver.encodeString("version", version);
    platform::Dictionary icons;
    for (const auto& [name, bytes] : iconFiles) icons.set(name, bytes);
    archiver.encodeValue("iconFiles", platform::Value(std::move(icons)));
}

std::shared_ptr<JYPluginMetadata> JYPluginMetadata::decode(platform::KeyedUnarchiver& unarchiver) {
    auto metadata = std::make_shared<JYPluginMetadata>();
    // This overwrites the default of 1, so a record without the key ends up with version 0 and is
    // returned with its other fields empty.
    metadata->ApiVersion = static_cast<std::int32_t>(unarchiver.decodeInt("ApiVersion").value_or(0));
    if (metadata->ApiVersion <= 0) return metadata;
    metadata->scheme = unarchiver.decodeString("scheme").value_or("");
    metadata->displayName = unarchiver.decodeString("displayName").value_or("");
    metadata->bundleIdentifier = unarchiver.decodeString("bundleIdentifier").value_or("");
    metadata->version = unarchiver.decodeString("version").value_or("");
    if (auto icons = unarchiver.decodeValue("iconFiles"); icons && icons->dictionaryIf()) {
        for (const auto& [name, value] : *icons->dictionaryIf()) {
            // Icons whose value is not bytes are left out, while the rest of the record is kept.
            if (const auto* bytes = value.bytesIf()) metadata->iconFiles[name] = *bytes;
        }
    }
    return metadata;
}

void registerJYDatastoreArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerArchiveClass<JYDataArray>("JYDataArray");
        platform::registerArchiveClass<JYPluginMetadata>("JYPluginMetadata");
    });
}

// ---- pasteboards ----

std::shared_ptr<platform::Pasteboard> JYPasteboard::board() const {
    auto board = platform::Pasteboard::withName(name_, true);
    if (!board || !board->setPersistent(true)) return nullptr;
    return board;
}

std::optional<Bytes> JYPasteboard::read(bool general) const {
    auto pasteboard = general ? platform::Pasteboard::general() : board();
    if (!pasteboard) return std::nullopt;
    // The pasteboard's name doubles as the data type, on the general pasteboard as well, so a read
    // there finds the JY item among other content.
    return pasteboard->dataForPasteboardType(name_);
}

bool JYPasteboard::write(const std::optional<Bytes>& data, bool general) const {
    auto pasteboard = general ? platform::Pasteboard::general() : board();
    if (!pasteboard) return false;
    // Writing nothing clears the item from both pasteboards, whichever one was asked for, and
    // reports success. Callers must therefore stop on a failed archive themselves instead of
    // passing the empty optional on.
    if (!data) {
        clear();
        return true;
    }
    return pasteboard->setData(*data, name_).ok();
}

// Removes only this type and keeps what else the items hold, which matters on the general
// pasteboard that other apps share. With the items {name, text} and {name}, the first stays as
// {text} and the second is dropped because nothing is left in it. A pasteboard without the type is
// not rewritten.
void JYPasteboard::clear() const {
    for (const auto& pasteboard : {board(), platform::Pasteboard::general()}) {
        if (!pasteboard || !pasteboard->dataForPasteboardType(name_)) continue;
        std::vector<platform::Dictionary> items;
        // Each item is a copy, so removing the type changes nothing on the pasteboard until
        // setItems.
        for (auto item : pasteboard->items()) {
            item.remove(name_);
            if (!item.empty()) items.push_back(std::move(item));
        }
        (void)pasteboard->setItems(items);
    }
}

std::optional<std::vector<JYDataArray::Entry>> JYArrayPasteboard::objectArray() const {
    // The unarchiver must know JYDataArray before the call below. Callers that go on to unarchive
    // JYPluginMetadata elements rely on this registration too.
    registerJYDatastoreArchiveClasses();
    auto data = read(false);
    if (!data) return std::nullopt;
    auto array = platform::unarchiveObject<JYDataArray>(data->view());
    if (!array) return std::nullopt;
    return array->objectArray();
}

bool JYArrayPasteboard::setObjectArray(const std::vector<JYDataArray::Entry>& entries) const {
    auto bytes = archiveOf(JYDataArray::arrayWithObjectArray(entries));
    // The check on bytes keeps a failed archive away from write, which would take the missing data
    // as an order to clear and return true.
    return bytes && write(bytes, false);
}

bool JYArrayPasteboard::addObject(const JYDataArray::Entry& archive) const {
    // With no list on the pasteboard yet, the first add starts from an empty one.
    auto entries = objectArray().value_or(std::vector<JYDataArray::Entry>());
    entries.push_back(archive);
    return setObjectArray(entries);
}

bool JYArrayPasteboard::removeObjectAtIndex(std::size_t index) const {
    auto entries = objectArray();
    if (!entries || index >= entries->size()) return false;
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(index));
    // Removing the last element stores an empty array; it does not clear the pasteboard, so
    // objectArray() then gives an empty list and not nothing.
    return setObjectArray(*entries);
}

bool JYArrayPasteboard::replaceObjectAtIndex(std::size_t index, const JYDataArray::Entry& archive) const {
    auto entries = objectArray();
    if (!entries || index >= entries->size() || !archive) return false;
    (*entries)[index] = archive;
    return setObjectArray(*entries);
}

JYPasteboardMgr& JYPasteboardMgr::instance() {
    // The manager is never deleted, so references to it stay valid while other static objects are
    // destroyed at exit.
    static auto* manager = new JYPasteboardMgr;
    return *manager;
}

std::shared_ptr<JYObjectPasteboard> JYPasteboardMgr::getObjectPasteboardByName(const std::string& name) {
    if (name.empty()) return nullptr;
    // The first request for a name decides the kind of its handle. A later request for the other
    // kind finds the slot filled, and the cast below gives nullptr. The empty name is refused
    // earlier, so it never gets a slot.
    auto& slot = boards_[name];
    if (!slot) slot = std::make_shared<JYObjectPasteboard>(name);
    return std::dynamic_pointer_cast<JYObjectPasteboard>(slot);
}

std::shared_ptr<JYArrayPasteboard> JYPasteboardMgr::getArrayPasteboardByName(const std::string& name) {
    if (name.empty()) return nullptr;
    auto& slot = boards_[name];
    if (!slot) slot = std::make_shared<JYArrayPasteboard>(name);
    return std::dynamic_pointer_cast<JYArrayPasteboard>(slot);
}

// ---- JYApiDatastore ----

JYApiDatastore& JYApiDatastore::instance() {
    static auto* store = new JYApiDatastore;
    return *store;
}

int JYApiDatastore::registerWithMetadata(const std::shared_ptr<JYPluginMetadata>& metadata) {
    auto board = JYPasteboardMgr::instance().getArrayPasteboardByName(kJYRegisterPluginPasteboard);
    if (!metadata || !board) return -1;
    auto bytes = archiveOf(metadata);
    // This read also registers the archive classes, so it has to come before the records are
    // unarchived in the loop.
    auto entries = board->objectArray().value_or(std::vector<JYDataArray::Entry>());
    bool replaced = false;
    // Missing and unreadable entries are passed over but stay in the list. The search stops at the
    // first match: registering B over [A, nothing, B] replaces index 2, and the count stays 3.
    // With no match the record is appended.
    for (auto& entry : entries) {
        if (!entry) continue;
        auto record = platform::unarchiveObject<JYPluginMetadata>(entry->view());
        if (record && record->bundleIdentifier == metadata->bundleIdentifier) {
            entry = bytes;
            replaced = true;
            break;
        }
    }
    if (!replaced) entries.push_back(bytes);
    return board->setObjectArray(entries) ? 0 : -1;
}

std::vector<std::shared_ptr<JYPluginMetadata>> JYApiDatastore::registeredPlugins() const {
    registerJYDatastoreArchiveClasses();
    std::vector<std::shared_ptr<JYPluginMetadata>> plugins;
    auto board = JYPasteboardMgr::instance().getArrayPasteboardByName(kJYRegisterPluginPasteboard);
    if (!board) return plugins;
    for (const auto& entry : board->objectArray().value_or(std::vector<JYDataArray::Entry>())) {
        // An entry that is missing or cannot be unarchived gives nullptr, so results keep the
        // positions of the pasteboard list. Callers must check each element.
        plugins.push_back(entry ? platform::unarchiveObject<JYPluginMetadata>(entry->view()) : nullptr);
    }
    return plugins;
}

int JYApiDatastore::setAdItemArray(const std::optional<std::vector<JYApiAdItem>>& items) {
    auto board = JYPasteboardMgr::instance().getArrayPasteboardByName(kJYAdItemsPasteboard);
    if (!board) return -1;
    board->clear();
    // No list and an empty list differ: the first leaves the pasteboard cleared, the second stores
    // an array with no elements.
    if (!items) return 0;
    std::vector<JYDataArray::Entry> entries;
    for (const auto& item : *items) {
        auto bytes = archiveJYApiAdItem(item);
        // An item that cannot be archived becomes a missing entry, and getAdItemArray returns
        // nullptr at that position.
        entries.push_back(bytes ? std::optional<Bytes>(std::move(*bytes)) : std::nullopt);
    }
    return board->setObjectArray(entries) ? 0 : -1;
}

std::vector<std::shared_ptr<JYApiAdItem>> JYApiDatastore::getAdItemArray() const {
    std::vector<std::shared_ptr<JYApiAdItem>> items;
    auto board = JYPasteboardMgr::instance().getArrayPasteboardByName(kJYAdItemsPasteboard);
    if (!board) return items;
    for (const auto& entry : board->objectArray().value_or(std::vector<JYDataArray::Entry>())) {
        items.push_back(entry ? unarchiveJYApiAdItem(entry->view()) : nullptr);
    }
    return items;
}

int JYApiDatastore::setApiMessage(const std::shared_ptr<JYApiMessage>& message) {
    auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiMessagePasteboard);
    if (!board) return -1;
    if (!message) {
        board->clear();
        return 0;
    }
    auto bytes = archiveJYApiMessage(*message);
    // A failed archive returns before anything is written, so the earlier message stays on the
    // pasteboard.
    if (!bytes) return -1;
    return board->setObject(std::move(*bytes)) ? 0 : -1;
}

// Reading leaves the message in place, so the same one comes back until setApiMessage replaces it
// or clearApiMessage removes it.
std::shared_ptr<JYApiMessage> JYApiDatastore::getApiMessage() const {
    auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiMessagePasteboard);
    auto data = board ? board->object() : std::nullopt;
    return data ? unarchiveJYApiMessage(data->view()) : nullptr;
}

void JYApiDatastore::clearApiMessage() {
    if (auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiMessagePasteboard)) board->clear();
}

bool JYApiDatastore::isJYSupportApiGeneralPastboard() { return JYOpenApiUtility::canOpenURL("mjyopensdkapiV2://"); }

int JYApiDatastore::setApiLargeData(const std::optional<platform::Dictionary>& data) {
    auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiLargeDataPasteboard);
    if (!board) return -1;
    if (!data) {
        board->clear();
        return 0;
    }
    // The dictionary is archived as a plain value without a holder class, so reading it back needs
    // no class registration.
    auto bytes = platform::archive(platform::Value(*data));
    if (!bytes) return -1;
    // The scheme is asked about at each write. Readers have to pick the matching getter, because
    // getApiLargeData looks only at the named pasteboard and getApiLargeDataByGeneralPastboard
    // only at the general one.
    const bool written = isJYSupportApiGeneralPastboard() ? board->setObjectByGeneralPastboard(std::move(*bytes))
                                                          : board->setObject(std::move(*bytes));
    return written ? 0 : -1;
}

namespace {
std::optional<platform::Dictionary> dictionaryIn(const std::optional<Bytes>& data) {
    if (!data) return std::nullopt;
    auto value = platform::unarchiveValue(data->view());
    // An archive whose root is something other than a dictionary is treated like no data.
    if (!value || !value->dictionaryIf()) return std::nullopt;
    return *value->dictionaryIf();
}
}  // namespace

std::optional<platform::Dictionary> JYApiDatastore::getApiLargeData() const {
    auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiLargeDataPasteboard);
    return board ? dictionaryIn(board->object()) : std::nullopt;
}

std::optional<platform::Dictionary> JYApiDatastore::getApiLargeDataByGeneralPastboard() const {
    auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiLargeDataPasteboard);
    return board ? dictionaryIn(board->objectFromGeneralPastboard()) : std::nullopt;
}

// One call is enough for both places the data can be in, because clear() covers the named and the
// general pasteboard.
void JYApiDatastore::clearApiLargeData() {
    if (auto board = JYPasteboardMgr::instance().getObjectPasteboardByName(kJYApiLargeDataPasteboard)) board->clear();
}

// ---- JYApi ----

void JYApi::registerJYConnectAppId(const std::string& appId) { JYApiDatastore::instance().setAppId(appId); }

void JYApi::registerJYConnectOpenId(const std::string& openId) { JYApiDatastore::instance().setOpenId(openId); }

bool JYApi::registerPluginWithId(const std::string& identifier) {
    // The result is never null, so it is used without a check.
    auto metadata = pluginMetadataOfBundle(platform::Bundle::main(), identifier);
    auto& store = JYApiDatastore::instance();
    store.setAppName(metadata->displayName);
    const int written = store.registerWithMetadata(metadata);
    // The app name and the scheme are set whether or not the record was written, so after a false
    // result openJYApp still sends this identifier.
    store.setScheme(identifier);
    JYApiLog(__FILE__, __LINE__, "registered plugin %s: %d", identifier.c_str(), written);
    return written == 0;
}

std::shared_ptr<JYPluginMetadata> JYApi::pluginMetadataOfBundle(const platform::Bundle& bundle,
                                                                const std::string& identifier) {
    auto metadata = std::make_shared<JYPluginMetadata>();
    metadata->scheme = identifier;
    metadata->bundleIdentifier = bundle.bundleIdentifier();
    metadata->version = infoText(bundle, "CFBundleVersion");
    metadata->displayName = infoText(bundle, "CFBundleDisplayName");

    // The two dictionaries are not merged: the plain one is consulted only when the localized one
    // names no icons.
    auto names = iconNamesIn(bundle.localizedInfoDictionary());
    if (names.empty()) names = iconNamesIn(bundle.infoDictionary());
    for (const auto& name : names) {
        // Loaded icons are counted, so names without a usable file do not use up the limit. If
        // a.png is missing, the list a.png, b.png, c.png, d.png yields b.png and c.png, and the
        // loop ends before d.png.
        if (metadata->iconFiles.size() >= kMaxIcons) break;
        // "icon.png" splits into the resource name "icon" and the type "png". A name without a dot
        // has one part and is skipped, which keeps parts[1] in range.
        const auto parts = platform::split(name, ".");
        if (name.empty() || parts.size() < 2) continue;
        if (auto bytes = resourceBytes(bundle, parts[0], parts[1])) metadata->iconFiles[name] = std::move(*bytes);
    }
    // The fallback runs when no listed icon could be loaded, not only when none was listed. If it
    // fails as well, the record goes out without icons.
    if (metadata->iconFiles.empty()) {
        if (auto bytes = resourceBytes(bundle, "icon", "png")) metadata->iconFiles["icon.png"] = std::move(*bytes);
    }
    return metadata;
}

std::vector<std::shared_ptr<JYApiAdItem>> JYApi::getAdItemArray() { return JYApiDatastore::instance().getAdItemArray(); }

// These four checks differ only in the scheme they ask about, so one can be true while another is
// false. Test the scheme of the feature you need.
bool JYApi::isJYInstalled() { return JYOpenApiUtility::canOpenURL("mjy://"); }
bool JYApi::isJYSupportApi() { return JYOpenApiUtility::canOpenURL("mjyapi://"); }
bool JYApi::isJYSupportApiForWallet() { return JYOpenApiUtility::canOpenURL("mjyapiwallet://"); }
bool JYApi::isJYSupportApiForWPA() { return JYOpenApiUtility::canOpenURL("mjywpa://"); }

std::string JYApi::getJYInstallURL() {
    return platform::endpointAddress("jyInstallPage");
}

std::shared_ptr<JYApiMessage> JYApi::handleOpenURL(const std::string& url) {
    return JYApiMessageUtil::messageWithURL(url);
}

bool JYApi::openJYApp() { return JYOpenApiUtility::openURL("mjy://sourceScheme=" + JYApiDatastore::instance().scheme()) == 0; }

bool JYApi::appCanOpenURL(const platform::Dictionary& dictionary) {
    const auto* url = dictionary.get("url").stringIf();
    // A missing "url" or one that is not text gives false without asking the system.
    return url && JYOpenApiUtility::canOpenURL(*url);
}

int JYApi::sendMessage(const std::shared_ptr<JYApiMessage>& message) {
    // A null message is logged as type 0, so the log does not tell it from a real message of type
    // 0.
    platform::logEvent("jyapi", platform::format("message of type %u not sent: answers to JY have no road back",
                                                 message ? unsigned(message->type()) : 0u));
    return 0;
}
