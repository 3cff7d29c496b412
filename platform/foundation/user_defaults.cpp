#include "platform/foundation/user_defaults.h"

#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/run_loop.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Doubles as the shortest text that reads back to the same number.
std::string shortestText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

UserDefaults::UserDefaults(fs::path path) : path_(std::move(path)) {
    std::lock_guard lock(mutex_);
    Status status = reloadIfChanged();
    if (!status) logEvent("defaults", status.error().message);
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex_);
    // A destructor lets no exception out: a last write that runs out of memory (or threads) is lost and recorded.
    try {
        readAgainIfUnread();
        if (pending_) (void)store(values_);  // a failed write is logged and stays pending
    } catch (const std::bad_alloc& e) {
        noteLostWork("the user defaults' last write", e);
    } catch (const std::system_error& e) {
        noteLostWork("the user defaults' last write", e);
    }
}

// ---- the standard store ----

namespace {
std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardStore;
bool standardWritesAtEndOfTurn = false;
}  // namespace

void UserDefaults::setStandardWritesAtEndOfTurn(bool enabled) {
    std::lock_guard lock(standardMutex);
    standardWritesAtEndOfTurn = enabled;
}

void UserDefaults::setWritesAtEndOfTurn(bool enabled) {
    std::lock_guard lock(mutex_);
    endOfTurn_ = enabled;
}

fs::path UserDefaults::standardPath() {
    std::string identifier = Bundle::main().bundleIdentifier();
    if (identifier.empty()) {
        std::error_code ec;
        identifier = fs::read_symlink("/proc/self/exe", ec).filename().string();
        if (identifier.empty()) identifier = "application";
    }
    return Home::preferences() / (identifier + ".plist");
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    fs::path path = standardPath();
    std::lock_guard lock(standardMutex);
    if (!standardStore || standardStore->path() != path) {
        standardStore = std::make_shared<UserDefaults>(path);
        standardStore->setWritesAtEndOfTurn(standardWritesAtEndOfTurn);
    }
    return standardStore;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(standardMutex);
    standardStore.reset();
}

// ---- reading ----

Value UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    return values_.get(key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value value = object(key);
    if (const std::string* text = value.stringIf()) {
        std::string trimmed = trimWhitespace(*text);
        return equalsIgnoringCase(trimmed, "yes") || equalsIgnoringCase(trimmed, "true") || longLongValue(trimmed) != 0;
    }
    return value.toBool(false);
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value value = object(key);
    if (const std::string* text = value.stringIf()) return longLongValue(*text);
    return value.toInt64(0);
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value value = object(key);
    if (const std::string* text = value.stringIf()) return doubleValue(*text);
    return value.toDouble(0);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value value = object(key);
    switch (value.type()) {
        case Value::Type::String: return *value.stringIf();
        case Value::Type::Bool: return std::string(*value.boolIf() ? "1" : "0");
        case Value::Type::Int: return std::to_string(*value.intIf());
        case Value::Type::UInt: return std::to_string(*value.uintIf());
        case Value::Type::Double: return shortestText(*value.doubleIf());
        case Value::Type::Decimal: return value.decimalIf()->text();
        default: return std::nullopt;
    }
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
    Value value = object(key);
    if (const Bytes* bytes = value.bytesIf()) return *bytes;
    return std::nullopt;
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    Value value = object(key);
    if (const Date* date = value.dateIf()) return *date;
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value value = object(key);
    if (const Array* array = value.arrayIf()) return *array;
    return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value value = object(key);
    if (const Dictionary* dictionary = value.dictionaryIf()) return *dictionary;
    return std::nullopt;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    return values_;
}

Status UserDefaults::readState() const {
    std::lock_guard lock(mutex_);
    readAgainIfUnread();
    if (cannotRead_) return Error{"Defaults", 1, "cannot read the user defaults: " + cannotReadWhy_.message};
    return {};
}

// ---- changing ----

Status UserDefaults::setObject(std::string_view key, Value value) {
    std::vector<std::pair<std::string, Value>> values;
    values.emplace_back(std::string(key), std::move(value));
    return change(std::move(values));
}

Status UserDefaults::removeObject(std::string_view key) { return setObject(key, Value()); }

Status UserDefaults::setObjects(std::vector<std::pair<std::string, Value>> values) { return change(std::move(values)); }

// Applies the changes (a null value removes its key) and writes the file once, unless nothing changed.
Status UserDefaults::change(std::vector<std::pair<std::string, Value>> values) {
    std::lock_guard lock(mutex_);
    if (endOfTurn_) {
        // Written at the end of the turn: the new values are checked now (the others were when they came).
        for (const auto& [key, value] : values) {
            Status writable = checkPropertyListValue(Value(key));
            if (writable && !value.isNull()) writable = checkPropertyListValue(value);
            if (!writable)
                return Error{"Defaults", 3, "cannot store the value in the user defaults: " + writable.error().message};
        }
    }
    if (!pending_ || cannotRead_) {
        // Pick up what another process wrote, so that writing our change does not undo theirs; a file the process
        // could not read is tried again (a read that still fails was said when it first did).
        const bool unreadBefore = cannotRead_;
        Status status = reloadIfChanged();
        if (!status && !(unreadBefore && cannotRead_)) logEvent("defaults", status.error().message);
    }
    if (cannotRead_) {
        // Applied over what the file holds once it has been read.
        for (const auto& change : values) changesWhileUnread_.push_back(change);
    }
    Dictionary next = values_;
    for (auto& [key, value] : values) {
        if (value.isNull())
            next.remove(key);
        else
            next.set(std::move(key), std::move(value));
    }
    if (!pending_ && stamp_ && next == values_) return {};
    if (endOfTurn_) {
        std::weak_ptr<UserDefaults> self = weak_from_this();
        if (!self.expired()) {
            values_ = std::move(next);
            pending_ = true;
            if (!turnPosted_) {
                turnPosted_ = true;
                RunLoop::main().post([self] {
                    if (auto store = self.lock()) store->writeTurn();
                });
            }
            return {};
        }
    }
    return store(std::move(next));
}

namespace {

// The holds in place, and the stores whose end-of-turn writes wait for them.
struct TurnWriteHolds {
    std::mutex mutex;
    int count = 0;
    std::optional<std::chrono::steady_clock::time_point> until;  // turns that end later than this are written then
    std::vector<std::weak_ptr<UserDefaults>> waiting;
};

TurnWriteHolds& turnWriteHolds() {
    static auto* holds = new TurnWriteHolds;  // lives as long as the process: stores may write while it exits
    return *holds;
}

}  // namespace

UserDefaults::TurnWriteHold::TurnWriteHold(std::optional<double> maxSeconds) {
    auto& holds = turnWriteHolds();
    std::lock_guard lock(holds.mutex);
    if (holds.count++ != 0) return;
    holds.until.reset();
    if (maxSeconds)
        holds.until = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(std::clamp(*maxSeconds, 0.0, 1e9)));
}

UserDefaults::TurnWriteHold::~TurnWriteHold() {
    std::vector<std::weak_ptr<UserDefaults>> waiting;
    {
        auto& holds = turnWriteHolds();
        std::lock_guard lock(holds.mutex);
        if (--holds.count != 0) return;
        waiting.swap(holds.waiting);
    }
    // A destructor lets no exception out: a write that runs out of memory (or threads) is lost and recorded, which
    // ends the run with the reason.
    for (auto& weak : waiting) {
        if (auto store = weak.lock()) {
            try {
                store->writeHeld();
            } catch (const std::bad_alloc& e) {
                noteLostWork("the user defaults' held write", e);
            } catch (const std::system_error& e) {
                noteLostWork("the user defaults' held write", e);
            }
        }
    }
}

void UserDefaults::writeTurn() {
    std::lock_guard lock(mutex_);
    turnPosted_ = false;
    if (!pending_ || held_) return;
    {
        auto& holds = turnWriteHolds();
        std::lock_guard holdsLock(holds.mutex);
        if (holds.count > 0 && (!holds.until || std::chrono::steady_clock::now() < *holds.until)) {
            held_ = true;
            holds.waiting.push_back(weak_from_this());
            return;
        }
    }
    readAgainIfUnread();
    (void)store(values_);  // a failed write is logged and stays pending for the next change
}

void UserDefaults::writeHeld() {
    std::lock_guard lock(mutex_);
    held_ = false;
    readAgainIfUnread();
    if (pending_) (void)store(values_);
}

Status UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (pending_ && (turnPosted_ || held_)) return {};  // the turn's own write is on its way
    if (cannotRead_) {
        Status status = reloadIfChanged();
        if (cannotRead_) return status;
    }
    if (pending_) return store(values_);
    return reloadIfChanged();
}

void UserDefaults::readAgainIfUnread() const {
    if (!cannotRead_) return;
    Status status = reloadIfChanged();
    if (!status && status.error().code != 1) logEvent("defaults", status.error().message);
}

Status UserDefaults::reloadIfChanged() const {
    int statError = 0;
    std::optional<FileStamp> stamp = fileStamp(path_, &statError);
    // The look only tells whether the file changed. One that failed for anything but nothing at the name (the device,
    // a folder of the path, a link round in a loop) decides nothing itself: the file is read, and the read judges it.
    const bool lookFailed = !stamp && statError != ENOENT;
    if (!cannotRead_ && stamp == stamp_ && !(lookFailed && !unreadable_)) return {};
    const bool wasUnread = cannotRead_;
    unreadable_ = false;
    // A file this process could not read (its own trouble, the device, a folder on the way) may hold everything the
    // user set: it is never written over, and read again at the store's next use. The store runs meanwhile on the
    // values it holds in memory, and the changes made meanwhile wait to be applied over the file's values.
    auto cannotRead = [&](const Error& why) -> Status {
        cannotRead_ = true;
        cannotReadWhy_ = why;
        stamp_.reset();
        if (wasUnread) return Error{"Defaults", 1, "cannot read the user defaults: " + why.message};
        return Error{"Defaults", 1, "cannot read the user defaults: " + why.message +
                                        "; running on defaults kept in memory, the file is left as it is and read "
                                        "again at the next use"};
    };
    Dictionary read;
    Status status;
    if (!stamp && !lookFailed) {
        // Nothing at the name: no defaults yet.
    } else if (auto file = readStoreFile(path_); file) {
        read = std::move(*file);
    } else if (lookFailed && isMissingFile(file.error())) {
        // Gone between the look and the read: no defaults, as for nothing at the name.
    } else if (isUnusableFile(file.error())) {
        // Something that can never be the defaults (a folder, a pipe, a socket, a device, a file over the limit, a link
        // leading nowhere, bytes that are no dictionary): kept aside by the first write like a damaged file, so that
        // the next launch starts from the values this one stores.
        unreadable_ = true;
        unreadableWhy_ = file.error();
        const bool fileError = unreadableWhy_.domain == kFileErrorDomain;  // its message names the file
        status = Error{"Defaults", 2,
                       "cannot read the user defaults" + (fileError ? std::string() : " " + path_.string()) + ": " +
                           unreadableWhy_.message};
    } else {
        return cannotRead(file.error());
    }
    // The file is known now (read, missing, or unusable and to be kept aside as it was judged).
    stamp_ = stamp;
    cannotRead_ = false;
    values_ = std::move(read);
    if (wasUnread) {
        for (auto& [key, value] : changesWhileUnread_) {
            if (value.isNull())
                values_.remove(key);
            else
                values_.set(key, std::move(value));
        }
        // Written with the next change, synchronize() or the store's end.
        if (!changesWhileUnread_.empty()) pending_ = true;
        changesWhileUnread_.clear();
        logEvent("defaults", "the user defaults " + path_.string() + " are read now");
    }
    return status;
}

Result<Dictionary> UserDefaults::readStoreFile(const fs::path& path) {
    auto bytes = readFile(path, kMaxPropertyListFileLength);
    if (!bytes) return bytes.error();
    auto plist = readPropertyList(bytes->view());
    if (!plist) return contentsError("not a property list: " + plist.error().message);
    Dictionary* dictionary = plist->dictionaryIf();
    if (!dictionary) return contentsError("not a dictionary");
    return std::move(*dictionary);
}

Status UserDefaults::store(Dictionary next) {
    auto bytes = writePropertyList(Value(next), PlistFormat::Binary);
    if (!bytes) {
        return Error{"Defaults", 3, "cannot store the value in the user defaults: " + bytes.error().message};
    }
    values_ = std::move(next);
    if (cannotRead_) {
        // Kept in memory only: the file this process could not read is never written over (said once, at the read).
        pending_ = false;
        return Error{"Defaults", 5, "the user defaults are kept in memory only: " + path_.string() +
                                        " could not be read and is left as it is"};
    }
    if (unreadable_) {
        // Keep the unreadable file next to the new one instead of writing over it; one that cannot be moved is not
        // written over either.
        auto aside = keepAside(path_, "defaults", "the user defaults", unreadableWhy_, stamp_);
        if (!aside && fileExists(path_)) {
            pending_ = true;
            return Error{"Defaults", 4, "cannot write the user defaults: " + aside.error().message};
        }
        unreadable_ = false;
    }
    // Replaced without waiting for the disk, as every launch writes this file: a killed process still leaves the old
    // defaults or the new ones, and the system writes them out in its own time. A file a power loss damaged reads as
    // no defaults and is moved aside by the next write, as any unreadable file is.
    Status written = writeFileAtomically(path_, *bytes, Durability::Replaced);
    if (!written) {
        pending_ = true;
        logEvent("defaults", "cannot write the user defaults: " + written.error().message);
        return written;
    }
    pending_ = false;
    stamp_ = fileStamp(path_);
    return {};
}

}  // namespace platform
