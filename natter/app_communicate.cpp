/*
 * Stores one message record on a system pasteboard and takes it back off, by one of two routes
 * chosen with NatterApiUtil::isiOS7plus(). The older route splits the entry and the file bytes
 * over two named pasteboards; the newer one sends both in a single dictionary. Outgoing data runs
 * from the record through a setPropertyList variant to encodeAndWrite and write. Incoming data
 * runs through takeAll and entryOf into a new AppCommunicateData, which then gets its file bytes
 * in a separate step. What passes between calls lives on the pasteboards alone.
 */
#include "natter/app_communicate.h"

#include "natter/natter_api_util.h"
#include "platform/core/log.h"

namespace {

using platform::Dictionary;
using platform::Pasteboard;

std::shared_ptr<Pasteboard> persistentPasteboard(const std::string& name) {
    auto board = Pasteboard::withName(name, true);
    if (!board) return nullptr;
    if (auto made = board->setPersistent(true); !made) {
        platform::logEvent("natter", "pasteboard " + name + " cannot be made persistent: " + made.error().message);
        return nullptr;
    }
    return board;
}

// The content decoded, without emptying it.
std::optional<platform::Value> peek(const std::shared_ptr<Pasteboard>& board) {
    if (!board) return std::nullopt;
    return NatterApiUtil::propertyListFromData(board->dataForPasteboardType(kNatterPasteboardType));
}

bool write(const std::shared_ptr<Pasteboard>& board, const platform::Bytes& bytes) {
    if (!board) return false;
    if (auto written = board->setData(bytes, kNatterPasteboardType); !written) {
        platform::logEvent("natter", "cannot write pasteboard " + board->name() + ": " + written.error().message);
        return false;
    }
    return true;
}

// Reads the dictionary and, when the content decodes, empties the pasteboard.
std::optional<Dictionary> takeAll(const std::shared_ptr<Pasteboard>& board) {
    // Reading comes before emptying, and content that does not decode is left alone: on the
    // general pasteboard it may be something the user copied.
    auto plist = peek(board);
    if (!plist) return std::nullopt;
    (void)write(board, platform::Bytes());
    // The type is tested after the emptying, so a property list of another kind, such as an array,
    // is consumed as well but yields nothing.
    if (!plist->isDictionary()) return std::nullopt;
    return std::move(*plist->dictionaryIf());
}

std::optional<Dictionary> entryOf(const std::optional<Dictionary>& all, const std::optional<std::string>& appId) {
    if (!all || !appId) return std::nullopt;
    const platform::Value* entry = all->find(*appId);
    if (!entry || !entry->isDictionary()) return std::nullopt;
    // Returned as a copy: `entry` points into `all`, which both callers pass as a temporary.
    return *entry->dictionaryIf();
}

bool encodeAndWrite(const std::shared_ptr<Pasteboard>& board, Dictionary all) {
    auto bytes = NatterApiUtil::dataFromPropertyList(platform::Value(std::move(all)));
    if (!bytes) {
        platform::logEvent("natter", "the message cannot be encoded as a property list");
        return false;
    }
    return write(board, *bytes);
}

NTBytes bytesOf(const Dictionary& entry, const char* key) {
    const platform::Value* value = entry.find(key);
    if (!value || !value->isBytes()) return std::nullopt;
    return *value->bytesIf();
}

}  // namespace

std::shared_ptr<Pasteboard> AppCommunicate::getDataPasteboard() { return persistentPasteboard(getDataPasteboardName()); }

std::shared_ptr<Pasteboard> AppCommunicate::getFilePasteboard() { return persistentPasteboard(getFilePasteboardName()); }

std::shared_ptr<Pasteboard> AppCommunicate::getDataPasteboardForiOS7Plus() { return Pasteboard::general(); }

std::optional<Dictionary> AppCommunicate::propertyListForAllApp() { return takeAll(getDataPasteboard()); }

std::optional<Dictionary> AppCommunicate::propertyListForAllAppForiOS7Plus() {
    return takeAll(getDataPasteboardForiOS7Plus());
}

std::optional<Dictionary> AppCommunicate::propertyListForAppID(const std::optional<std::string>& appId) {
    // Checked before the read, because propertyListForAllApp empties the pasteboard even when no
    // entry is then found.
    if (!appId) return std::nullopt;
    return entryOf(propertyListForAllApp(), appId);
}

std::optional<Dictionary> AppCommunicate::propertyListForAppIDForiOS7Plus(const std::optional<std::string>& appId) {
    if (!appId) return std::nullopt;
    return entryOf(propertyListForAllAppForiOS7Plus(), appId);
}

bool AppCommunicate::setPropertyList(const std::optional<Dictionary>& entry, const std::optional<std::string>& appId) {
    if (!entry || !appId) return false;
    auto board = getDataPasteboard();
    if (!board) return false;
    // Read without emptying: the merged write below replaces the content, and a failure keeps the other entries.
    Dictionary all;
    // Content that is missing, undecodable or no dictionary counts as an empty start and is
    // replaced. With {a: X} on the board, storing Y for b writes {a: X, b: Y}; storing Y for a
    // writes {a: Y}.
    if (auto plist = peek(board); plist && plist->isDictionary()) all = std::move(*plist->dictionaryIf());
    all.set(*appId, *entry);
    return encodeAndWrite(board, std::move(all));
}

bool AppCommunicate::setPropertyListForiOS7Plus(const std::optional<Dictionary>& entry,
                                                const std::optional<std::string>& appId) {
    if (!entry || !appId) return false;
    return encodeAndWrite(getDataPasteboardForiOS7Plus(), Dictionary{{*appId, *entry}});
}

bool AppCommunicate::setFileData(const NTBytes& data, const std::optional<std::string>& appId) {
    if (!appId) return false;
    // Absent data is still written, as empty bytes, so the file of an earlier message is not taken
    // for part of this one.
    return write(getFilePasteboard(), data.value_or(platform::Bytes()));
}

NTBytes AppCommunicate::fileDataForAppID(const std::optional<std::string>&) {
    auto board = getFilePasteboard();
    if (!board) return std::nullopt;
    auto bytes = board->dataForPasteboardType(kNatterPasteboardType);
    (void)write(board, platform::Bytes());
    return bytes;
}

bool AppCommunicate::setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data,
                                           const std::optional<std::string>& appId) {
    if (!data || !appId) return false;
    if (NatterApiUtil::isiOS7plus()) return setAppCommunicateDataForiOS7Plus(data, appId);
    // The entry goes first: when it cannot be stored, or the record has no dictionary, the file
    // pasteboard stays as it was.
    if (!setPropertyList(data->propertList(), appId)) return false;
    return setFileData(data->fileData(), appId);
}

bool AppCommunicate::setAppCommunicateDataForiOS7Plus(const std::shared_ptr<AppCommunicateData>& data,
                                                      const std::optional<std::string>& appId) {
    if (!data || !appId) return false;
    // There is no file step here, because storeFileData has already put the bytes into the
    // dictionary under "fileData" on these systems.
    return setPropertyListForiOS7Plus(data->propertList(), appId);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(const std::optional<std::string>& appId) {
    if (!appId) return nullptr;
    if (NatterApiUtil::isiOS7plus()) return appCommunicateDataForAppIDForiOS7Plus(appId);
    auto entry = propertyListForAppID(appId);
    // Without an entry the function stops before fileDataForAppID, which would empty the file
    // pasteboard.
    if (!entry) return nullptr;
    auto data = std::make_shared<AppCommunicateData>(*entry);
    data->setFileData(fileDataForAppID(appId));
    return data;
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppIDForiOS7Plus(
    const std::optional<std::string>& appId) {
    auto entry = propertyListForAppIDForiOS7Plus(appId);
    if (!entry) return nullptr;
    auto data = std::make_shared<AppCommunicateData>(*entry);
    // The constructor does not pick up the file bytes, and mediaMessage and mediaInternalMessage
    // look for them only in the record's own field, so they are copied out of the entry here.
    data->setFileData(bytesOf(*entry, "fileData"));
    return data;
}
