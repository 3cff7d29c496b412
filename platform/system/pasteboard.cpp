#include "platform/system/pasteboard.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

struct Contents {
    std::vector<Dictionary> items;
    std::int64_t changeCount = 0;
    bool damaged = false;  // read from a file that could not be read or decoded (treated as empty)
};

// A store file as this process last read it.
struct ReadFile {
    FileStamp stamp;
    Contents contents;
};

// What this process keeps: the store folder choice, the non-persistent pasteboards, and the store files it read (a
// pasteboard is often read several times in a row: a file whose stamp has not changed since is not read and decoded
// again).
struct Store {
    std::mutex mutex;
    std::optional<fs::path> folder;
    std::map<std::string, Contents> memory;
    std::set<fs::path> cleaned;  // store folders whose leftovers of interrupted writes this process removed
    std::map<fs::path, ReadFile> read;
    bool readOnly = false;  // setStoreReadOnly
};

constexpr std::size_t kMaxReadFilesKept = 256;

Store& store() {
    static Store* instance = new Store;  // never destroyed: pasteboards may be used while the process exits
    return *instance;
}

// Store folders are kept absolute: a relative folder has no parent to make it in, and must not change meaning if the
// working folder does.
fs::path absoluteFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    return ec ? folder : absolute.lexically_normal();
}

fs::path defaultFolder() {
    if (const char* env = std::getenv("AVATAR_PASTEBOARDS"); env && *env) return absoluteFolder(env);
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return temp / ("avatar-pasteboards-" + std::to_string(::getuid()));
}

fs::path folderLocked(Store& s) {
    if (!s.folder) s.folder = defaultFolder();
    return *s.folder;
}

Error pasteboardError(PasteboardError code, std::string message) {
    return Error{kPasteboardErrorDomain, static_cast<std::int64_t>(code), std::move(message)};
}

// The store folder is shared by this user's processes only. In the shared temporary folder anyone could make the
// folder (or a link under its name) first and then feed or catch what apps hand each other, so a folder is used only
// when it is a real folder of this user that nobody else may write to. A missing folder is made for this user only.
Status checkStoreFolder(Store& s, const fs::path& folder, bool create) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) return Error{"POSIX", errno, folder.string() + ": " + std::strerror(errno)};
        if (!create) return {};  // nothing there to read
        if (Status made = createDirectories(folder.parent_path()); !made) return made;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return Error{"POSIX", errno, folder.string() + ": " + std::strerror(errno)};
        if (::lstat(folder.c_str(), &info) != 0) return Error{"POSIX", errno, folder.string() + ": " + std::strerror(errno)};
    }
    static const uid_t user = ::getuid();
    if (!S_ISDIR(info.st_mode) || info.st_uid != user || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return pasteboardError(PasteboardError::StoreUnsafe,
                               "the pasteboard store " + folder.string() +
                                   " is not a folder of this user's own that only this user may write to");
    // Writes of other processes killed half-way leave their temporary files here: they go at the store's first use
    // in this process (reading the hundred device-identity slots checks the folder a hundred times).
    if (!s.readOnly && s.cleaned.insert(folder).second) removeInterruptedWrites(folder);
    return {};
}

// One file per pasteboard; the name is escaped so that any text makes a plain file name.
std::string fileNameFor(const std::string& name) {
    return percentEscape(name, std::string(kAsciiLettersAndDigits) + "._-") + ".pasteboard";
}

fs::path fileFor(Store& s, const std::string& name) { return folderLocked(s) / fileNameFor(name); }

Status writeFileContents(Store& s, const std::string& name, const Contents& contents);

// A store file that a read could not use (`why`) goes through the one keep-aside step: one that cannot be used (not a
// file, over kMaxPasteboardFileLength, damaged) is kept aside, logged, so that it is neither read again at every use
// nor destroyed by a write, and an empty pasteboard of the name takes its place (what a damaged pasteboard reads as);
// one this process could not read for a reason of its own stays as it is and reads as an existing, empty pasteboard.
// Only while it is still the file that was read (`read`, its stamp before the read): another process may have
// replaced it meanwhile. The contents the pasteboard now has.
Contents keepStoreFileAside(Store& s, const fs::path& path, const std::string& name,
                            const std::optional<FileStamp>& read, const Error& why) {
    const Contents damaged{{}, 0, true};
    if (s.readOnly) {
        logEvent("pasteboard", format("the store file of \"%s\" cannot be used: %s (left as it is: the store is only "
                                      "read)", name.c_str(), why.message.c_str()));
        return damaged;
    }
    if (!keepAside(path, "pasteboard", format("the store file of \"%s\"", name.c_str()), why, read)) return damaged;
    if (Status replaced = writeFileContents(s, name, Contents{}); !replaced) return damaged;
    return Contents{};
}

// Reads a pasteboard file. Nothing when there is no file. A file that cannot be read or decoded is kept aside and an
// empty pasteboard written in its place (see keepStoreFileAside); when that cannot be done it counts as an existing,
// empty pasteboard all the same (the next write replaces it).
std::optional<Contents> readFileContents(Store& s, const fs::path& path, const std::string& name,
                                         std::vector<std::string>& logLines) {
    // A pasteboard that was never written has no file: nothing to read, wherever the folder is (the device-identity
    // slots are looked for a hundred at a time, most of them missing).
    int error = 0;
    const std::optional<FileStamp> before = fileStamp(path, &error);
    const bool missing = !before && error == ENOENT;
    if (missing) s.read.erase(path);
    // The folder is checked before anything is read from it, and at the store's first use in this process whatever
    // the use (the check clears what killed writers left).
    if (!missing || !s.cleaned.count(path.parent_path())) {
        if (Status safe = checkStoreFolder(s, path.parent_path(), false); !safe) {
            logLines.push_back(format("\"%s\" not read: %s", name.c_str(), safe.error().message.c_str()));
            return std::nullopt;
        }
    }
    if (missing) return std::nullopt;
    if (before) {
        if (auto kept = s.read.find(path); kept != s.read.end() && kept->second.stamp == *before)
            return kept->second.contents;
    }
    s.read.erase(path);
    Result<Bytes> bytes = readFile(path, kMaxPasteboardFileLength);
    if (!bytes) {
        if (isMissingFile(bytes.error())) return std::nullopt;  // gone since the look: no file
        return keepStoreFileAside(s, path, name, before, bytes.error());
    }
    Result<Value> plist = readPropertyList(bytes->view());
    const Dictionary* root = plist ? plist->dictionaryIf() : nullptr;
    if (!root) {
        return keepStoreFileAside(s, path, name, before,
                                  contentsError(plist ? "not a dictionary" : "not a property list: " + plist.error().message));
    }
    Contents contents;
    contents.changeCount = root->get("changeCount").toInt64();
    if (const Array* items = root->get("items").arrayIf()) {
        for (const Value& item : *items) {
            Dictionary kept;
            if (const Dictionary* dict = item.dictionaryIf()) {
                for (const auto& [type, data] : *dict)
                    if (data.isBytes()) kept.set(type, data);
            }
            contents.items.push_back(std::move(kept));
        }
    }
    // Kept only when the file was the same before and after the read (no other process replaced it meanwhile).
    if (before && fileStamp(path) == before) {
        if (s.read.size() >= kMaxReadFilesKept) s.read.clear();
        s.read[path] = ReadFile{*before, contents};
    }
    return contents;
}

Status writeFileContents(Store& s, const std::string& name, const Contents& contents) {
    Array items;
    for (const Dictionary& item : contents.items) items.push_back(Value(item));
    Dictionary root{{"name", Value(name)}, {"changeCount", Value(contents.changeCount)}, {"items", Value(items)}};
    Result<Bytes> bytes = writePropertyList(Value(std::move(root)), PlistFormat::Binary);
    if (!bytes) return bytes.error();
    if (s.readOnly) return pasteboardError(PasteboardError::ReadOnly, "the pasteboard store is only read here");
    if (Status safe = checkStoreFolder(s, folderLocked(s), true); !safe) return safe;
    const fs::path path = fileFor(s, name);
    s.read.erase(path);
    // Not flushed to the disk: pasteboards are how apps hand each other data while the device runs, and a launch
    // writes the registration pasteboard every time. A file a power loss damaged reads as an empty pasteboard.
    return writeFileAtomically(path, *bytes, Durability::Replaced);
}

enum class Where { Missing, Memory, File };

struct Found {
    Where where = Where::Missing;
    Contents contents;
};

Found findLocked(Store& s, const std::string& name, std::vector<std::string>& logLines) {
    Found found;
    if (auto it = s.memory.find(name); it != s.memory.end()) {
        found.where = Where::Memory;
        found.contents = it->second;
        return found;
    }
    if (std::optional<Contents> contents = readFileContents(s, fileFor(s, name), name, logLines)) {
        found.where = Where::File;
        found.contents = std::move(*contents);
        return found;
    }
    if (name == kGeneralPasteboardName) found.where = Where::File;  // the general pasteboard always exists
    return found;
}

void flush(const std::vector<std::string>& logLines) {
    for (const std::string& line : logLines) logEvent("pasteboard", line);
}

std::string describeItems(const std::vector<Dictionary>& items) {
    std::string text = format("%zu item%s", items.size(), items.size() == 1 ? "" : "s");
    for (const Dictionary& item : items) {
        text += " {";
        bool first = true;
        for (const auto& [type, data] : item) {
            if (!first) text += ", ";
            first = false;
            text += format("%s: %zu bytes", type.c_str(), data.bytesIf() ? data.bytesIf()->size() : std::size_t{0});
        }
        text += "}";
    }
    return text;
}

std::string randomHex(std::size_t bytes) {
    std::random_device device;
    std::string raw;
    for (std::size_t i = 0; i < bytes; ++i) raw.push_back(static_cast<char>(device() & 0xFF));
    return hexEncode(raw, HexCase::Upper);
}

}  // namespace

// ---- the store ----

void Pasteboard::setStoreFolder(const std::filesystem::path& folder) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.folder = absoluteFolder(folder);
}

void Pasteboard::setStoreReadOnly(bool readOnly) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.readOnly = readOnly;
}

std::filesystem::path Pasteboard::storeFolder() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return folderLocked(s);
}

void Pasteboard::resetForTesting() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.memory.clear();
    s.folder.reset();
    s.cleaned.clear();
    s.read.clear();
    s.readOnly = false;
}

// ---- finding ----

std::shared_ptr<Pasteboard> Pasteboard::general() { return std::make_shared<Pasteboard>(kGeneralPasteboardName); }

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
    if (name.empty()) return nullptr;
    if (name == kGeneralPasteboardName) return general();
    Store& s = store();
    std::vector<std::string> logLines;
    bool exists;
    {
        std::lock_guard lock(s.mutex);
        exists = findLocked(s, name, logLines).where != Where::Missing;
        if (!exists && create) s.memory[name] = Contents{};
    }
    flush(logLines);
    if (!exists && !create) return nullptr;
    return std::make_shared<Pasteboard>(name);
}

std::vector<bool> Pasteboard::exist(const std::vector<std::string>& names) {
    Store& s = store();
    std::vector<std::string> logLines;
    std::vector<bool> found(names.size(), false);
    {
        std::lock_guard lock(s.mutex);
        // The store's files, when the folder may be read (as readFileContents checks it); a name with a file there
        // exists, whatever the file holds.
        std::set<std::string> files;
        const fs::path folder = folderLocked(s);
        if (Status safe = checkStoreFolder(s, folder, false); !safe) {
            logLines.push_back(format("store not read: %s", safe.error().message.c_str()));
        } else if (Result<std::vector<std::string>> listed = listDirectory(folder); listed) {
            files.insert(listed->begin(), listed->end());
        } else if (listed.error().code != ENOENT) {
            logLines.push_back(format("store not read: %s", listed.error().message.c_str()));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            found[i] = !name.empty() && (name == kGeneralPasteboardName || s.memory.count(name) != 0 ||
                                         files.count(fileNameFor(name)) != 0);
        }
    }
    flush(logLines);
    return found;
}

std::shared_ptr<Pasteboard> Pasteboard::withUniqueName() {
    Store& s = store();
    std::vector<std::string> logLines;
    std::string name;
    {
        std::lock_guard lock(s.mutex);
        do {
            std::string hex = randomHex(16);
            name = "pasteboard-" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                   hex.substr(16, 4) + "-" + hex.substr(20);
        } while (findLocked(s, name, logLines).where != Where::Missing);
        s.memory[name] = Contents{};
    }
    flush(logLines);
    return std::make_shared<Pasteboard>(name);
}

void Pasteboard::remove(const std::string& name) {
    if (name.empty() || name == kGeneralPasteboardName) return;
    Store& s = store();
    bool removed = false;
    std::string problem;
    {
        std::lock_guard lock(s.mutex);
        removed = s.memory.erase(name) != 0;
        fs::path file = fileFor(s, name);
        if (fileExists(file) && s.readOnly) {
            problem = "the pasteboard store is only read here";
        } else if (fileExists(file)) {
            Status status = removeItem(file);
            if (status) removed = true;
            else problem = status.error().message;
        }
    }
    if (!problem.empty()) logEvent("pasteboard", format("remove \"%s\" failed: %s", name.c_str(), problem.c_str()));
    else if (removed) logEvent("pasteboard", format("remove \"%s\"", name.c_str()));
}

bool Pasteboard::exists() const {
    Store& s = store();
    std::vector<std::string> logLines;
    bool found;
    {
        std::lock_guard lock(s.mutex);
        found = findLocked(s, name_, logLines).where != Where::Missing;
    }
    flush(logLines);
    return found;
}

// ---- persistence ----

bool Pasteboard::isPersistent() const {
    if (isGeneral()) return true;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (s.memory.count(name_)) return false;
    return fileExists(fileFor(s, name_));
}

Status Pasteboard::setPersistent(bool persistent) {
    if (isGeneral()) return Status::success();
    Store& s = store();
    std::vector<std::string> logLines;
    Status result;
    {
        std::lock_guard lock(s.mutex);
        Found found = findLocked(s, name_, logLines);
        if (found.where == Where::Missing) {
            result = pasteboardError(PasteboardError::Removed,
                                     format("the pasteboard \"%s\" no longer exists", name_.c_str()));
        } else if (persistent && found.where == Where::Memory) {
            result = writeFileContents(s, name_, found.contents);
            if (result) {
                s.memory.erase(name_);
                logLines.push_back(format("\"%s\" persistent", name_.c_str()));
            }
        } else if (!persistent && found.where == Where::File) {
            result = removeItem(fileFor(s, name_));
            if (result) {
                s.memory[name_] = std::move(found.contents);
                logLines.push_back(format("\"%s\" not persistent", name_.c_str()));
            }
        }
    }
    flush(logLines);
    return result;
}

// ---- reading ----

namespace {

Contents readContents(const std::string& name) {
    Store& s = store();
    std::vector<std::string> logLines;
    Found found;
    {
        std::lock_guard lock(s.mutex);
        found = findLocked(s, name, logLines);
    }
    flush(logLines);
    return std::move(found.contents);
}

}  // namespace

std::int64_t Pasteboard::changeCount() const { return readContents(name_).changeCount; }

std::size_t Pasteboard::numberOfItems() const { return readContents(name_).items.size(); }

std::vector<Dictionary> Pasteboard::items() const { return readContents(name_).items; }

std::vector<std::string> Pasteboard::pasteboardTypes() const {
    Contents contents = readContents(name_);
    if (contents.items.empty()) return {};
    return contents.items.front().keys();
}

std::optional<Bytes> Pasteboard::dataForPasteboardType(const std::string& type) const {
    Contents contents = readContents(name_);
    for (const Dictionary& item : contents.items) {
        if (const Value* value = item.find(type)) {
            if (const Bytes* bytes = value->bytesIf()) return *bytes;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Pasteboard::string() const {
    std::optional<Bytes> data = dataForPasteboardType(kPasteboardTypeUtf8PlainText);
    if (!data) return std::nullopt;
    return data->str();
}

// ---- writing ----

Status Pasteboard::setData(const Bytes& data, const std::string& type) {
    Dictionary item;
    item.set(type, Value(data));
    return setItems({item});
}

Status Pasteboard::setString(const std::string& text) { return setData(Bytes(text), kPasteboardTypeUtf8PlainText); }

Status Pasteboard::setItems(const std::vector<Dictionary>& items) {
    std::vector<Dictionary> checked;
    checked.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Dictionary item;
        for (const auto& [type, value] : items[i]) {
            if (type.empty())
                return pasteboardError(PasteboardError::InvalidItem, format("item %zu has an empty type", i));
            if (const Bytes* bytes = value.bytesIf()) item.set(type, Value(*bytes));
            else if (const std::string* text = value.stringIf()) item.set(type, Value(Bytes(*text)));
            else
                return pasteboardError(PasteboardError::InvalidItem,
                                       format("item %zu holds a %s under \"%s\"; only bytes and text can be stored",
                                              i, typeName(value.type()), type.c_str()));
        }
        checked.push_back(std::move(item));
    }

    Store& s = store();
    std::vector<std::string> logLines;
    Status result;
    {
        std::lock_guard lock(s.mutex);
        Found found = findLocked(s, name_, logLines);
        Contents next{checked, found.contents.changeCount + 1};
        // Items equal to those the pasteboard holds are no change: nothing is written and the change count stays (a
        // launch within the second of the last one registers the same items again). A damaged file is replaced.
        const bool unchanged =
            found.where != Where::Missing && !found.contents.damaged && found.contents.items == checked;
        if (unchanged) {
            logLines.push_back(format("write \"%s\": unchanged", name_.c_str()));
        } else {
            switch (found.where) {
            case Where::Missing:
                result = pasteboardError(PasteboardError::Removed,
                                         format("the pasteboard \"%s\" no longer exists", name_.c_str()));
                break;
            case Where::Memory:
                s.memory[name_] = std::move(next);
                break;
            case Where::File:
                result = writeFileContents(s, name_, next);
                break;
            }
            if (result)
                logLines.push_back(format("write \"%s\": %s", name_.c_str(), describeItems(checked).c_str()));
            else
                logLines.push_back(format("write \"%s\" failed: %s", name_.c_str(), result.error().message.c_str()));
        }
    }
    flush(logLines);
    return result;
}

}  // namespace platform
