#pragma once
// User defaults: the application's small persistent settings, a dictionary of property-list values kept in
// Library/Preferences/<bundle identifier>.plist of the home folder (a binary property list).
//
// How values reach the disk and other processes:
// - Every change (set, remove) is written through at once: the whole dictionary is written atomically (see
//   files.h), so a crash never leaves an unreadable file and the next process to open the store sees the value.
// - Before applying a change, the store re-reads the file when another process has replaced it since it was last
//   read, so changes of different keys by different processes are kept. (Two processes changing at the very same
//   moment may still lose one change: the last writer wins.)
// - Reading is from memory. synchronize() brings the store up to date: it writes a change whose earlier write
//   failed, or, with nothing pending, re-reads the file when another process has changed it.
// - A change that leaves the dictionary as it was writes nothing.
// - A store that writes at the end of the turn (the application's standard store, see setStandardWritesAtEndOfTurn)
//   collects the changes made on the main loop during one turn and writes them once, from a task posted to the main
//   run loop when the first of them is made. synchronize() during the turn leaves the changes to that write (code
//   that sets a value and synchronizes, several times in one turn, still writes the file once); the store's
//   destruction, and synchronize() when no write of the turn is posted (a failed one), write what is still waiting.
//   Other processes read the file between two turns, so each sees every change of the turns before. While the host
//   holds the writes (TurnWriteHold, as it settles the work of a command), the turns' changes are written once, when
//   the hold ends.
//
// Typed getters answer as the platform does for a missing key or a value of another kind: false, 0, 0.0 or nothing.
// Numbers convert between the numeric getters; the bool and number getters also read text ("YES", "yes", "true" and
// non-zero integer text are true; "42" reads as 42).
//
// A store is safe to use from any thread.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/foundation/files.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    // The store kept in the file at `path`; reads the file when it exists. A file that cannot be used (damaged, over
    // kMaxPropertyListFileLength, or no file at all: a folder, a pipe, a socket, a device, a link leading nowhere) is
    // logged (category "defaults") and the store starts empty; the first change moves that file aside (keepAside: to
    // "<path>.unreadable-<n>") before writing a new one, and a file that cannot be moved aside is not written over
    // (the change fails and stays pending). A file this process could not read (an error of the system: out of
    // descriptors or memory, the device's failure, a refused permission, a folder on the way; a failed look at it is
    // only followed by the read) is logged and never written while it has not been read: the store runs on the values
    // it holds in memory, a change answers that it was not written, and every use of the store (a getter, a change,
    // synchronize) reads the file again until a read succeeds. Then the store holds the file's values with the changes
    // made meanwhile applied over them, and writes them with the next change, synchronize() or its end. Decisions
    // that the file's values decide (the first launch) ask readState() first.
    explicit UserDefaults(std::filesystem::path path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    // Writes a change that is still waiting for the end of its turn.
    ~UserDefaults();

    // The application's store in the current home folder (Home::set must have been called). The same object is
    // returned until the home folder changes or resetStandard() is called.
    static std::shared_ptr<UserDefaults> standard();
    // Drops the standard store; the next standard() opens it anew from disk (tests use it).
    static void resetStandard();
    // The file of the standard store: <home>/Library/Preferences/<bundle identifier>.plist (the executable's name
    // stands in for a bundle without an identifier).
    static std::filesystem::path standardPath();
    // Whether the standard stores made from now on write their changes at the end of the main loop's turn instead
    // of at once (the application turns it on at launch; tools keep writing through).
    static void setStandardWritesAtEndOfTurn(bool enabled);
    // The same for this store. Changes made while it is on wait for a task on the main run loop; a store that is not
    // owned by a shared_ptr writes through.
    void setWritesAtEndOfTurn(bool enabled);

    // While a hold is in place, the end-of-turn writes of every store wait, and each store with changes writes once
    // when the last hold ends. The host holds them while it settles the application's work after a command (the
    // launch's turns run on until the replies of its requests are handled), so the turns of one command reach the
    // file together, before the host reads the next command and other processes read the file, however long a slow
    // server keeps the settle busy. With `maxSeconds`, turns that end more than that after the hold began are written
    // at their end again.
    class TurnWriteHold {
    public:
        explicit TurnWriteHold(std::optional<double> maxSeconds = std::nullopt);
        ~TurnWriteHold();
        TurnWriteHold(const TurnWriteHold&) = delete;
        TurnWriteHold& operator=(const TurnWriteHold&) = delete;
    };

    const std::filesystem::path& path() const { return path_; }
    // Whether the store holds its file's values: the file was read, or there is none, or it cannot be used and the
    // store started empty. While the last read failed for the process's own trouble, the file is read again here, and
    // an error with the read's reason answers as long as it still fails.
    Status readState() const;
    // The dictionary of a store's file as a store reads it (readFile within kMaxPropertyListFileLength, then the
    // property list), or why it gives none: the read's error, or contentsError for bytes that are no dictionary.
    static Result<Dictionary> readStoreFile(const std::filesystem::path& path);

    // The stored value, or null when absent.
    Value object(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // A string, or the decimal text of a number.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Bytes> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    // Every key and value.
    Dictionary dictionaryRepresentation() const;

    // Each setter stores the value and writes the file (see above). The result tells whether the file was written
    // (for a store that writes at the end of the turn: whether the value can be stored; a failed write is logged);
    // a value that a property list cannot hold (null inside an array or dictionary) is refused with an Error and
    // changes nothing. A failed write keeps the change in memory and leaves it pending for synchronize().
    // setObject with a null value removes the key.
    Status setObject(std::string_view key, Value value);
    Status setBool(std::string_view key, bool value) { return setObject(key, Value(value)); }
    Status setInteger(std::string_view key, std::int64_t value) { return setObject(key, Value(value)); }
    Status setDouble(std::string_view key, double value) { return setObject(key, Value(value)); }
    Status setString(std::string_view key, std::string value) { return setObject(key, Value(std::move(value))); }
    Status setData(std::string_view key, Bytes value) { return setObject(key, Value(std::move(value))); }
    Status setDate(std::string_view key, Date value) { return setObject(key, Value(value)); }
    Status setArray(std::string_view key, Array value) { return setObject(key, Value(std::move(value))); }
    Status setDictionary(std::string_view key, Dictionary value) { return setObject(key, Value(std::move(value))); }
    Status removeObject(std::string_view key);
    // Several keys at once, in order, with one write of the file (a null value removes its key).
    Status setObjects(std::vector<std::pair<std::string, Value>> values);

    // Writes a pending change (unless the end of the turn will), or re-reads the file when another process has
    // changed it. An Error tells that the file could not be written or read; the values in memory stay as they were.
    Status synchronize();

private:
    // Called with the lock held. Reads the file when it changed since it was last read or written, or when the last
    // read failed for the process's own trouble (see the constructor).
    Status reloadIfChanged() const;
    // reloadIfChanged at a use of the store while its file is unread; a failure is said once, when it first happens.
    void readAgainIfUnread() const;
    Status store(Dictionary next);
    Status change(std::vector<std::pair<std::string, Value>> values);
    // The task posted at the first change of a turn: writes the changes of the turn, or leaves them to the end of
    // the hold in place.
    void writeTurn();
    // At the end of the last hold: writes what the turns left to it.
    void writeHeld();

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    // What the store knows of its file, which any use may bring up to date while the file is unread (so the getters
    // change it too).
    mutable Dictionary values_;
    mutable std::optional<FileStamp> stamp_;  // of the file as last read (or judged unusable) or written
    mutable bool pending_ = false;    // a change whose write failed, or that waits for the end of its turn
    mutable bool unreadable_ = false; // the file on disk cannot be used (damaged, no file, too large): kept aside at a write
    mutable Error unreadableWhy_;     // what the read found
    mutable bool cannotRead_ = false; // the process could not read the file: never written, read again at each use
    mutable Error cannotReadWhy_;     // why
    // The changes made while the file is unread, in order (a null value removes its key).
    mutable std::vector<std::pair<std::string, Value>> changesWhileUnread_;
    bool endOfTurn_ = false;  // changes wait for the end of the turn
    bool turnPosted_ = false; // the task that writes them is posted
    bool held_ = false;       // they wait for the end of the hold in place
};

}  // namespace platform
