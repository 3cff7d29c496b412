#pragma once
// The share-service client's disk cache: keyed files with a per-key expiry date kept in an index. Besides the
// client's own records it holds the share screens' pictures (their image loader calls it off the main thread) and the
// application information of the platform handlers.
//
// Where things live: <home>/Library/Caches/<process name>/RZCache/ holds one file per key and the index
// "RZCache.plist" (an XML property list mapping each key to its expiry date). "RZCache.plist" is reserved: writing or
// removing it as a key does nothing. So does a key that the index cannot hold (one with a NUL byte or that is not
// valid UTF-8): it would make the whole index unwritable.
//
// File names: a key is its own file name, except that "/", "\", NUL and "%" anywhere, and a "." at the start, are
// written as "%" and two upper-case hex digits ("%2F", "%5C", "%00", "%25", "%2E"), and the empty key is "%"; so
// every key stays inside the folder ("../x" is "%2E./x" -> "%2E.%2Fx") and plain keys ("ZAZBarEntity-RAVazivuDefault")
// keep their names. The index keeps the keys themselves.
//
// Expiry: an entry is present while its expiry date lies strictly after the clock's now (platform::Clock) and its
// file exists; an expiry equal to now counts as expired.
//
// Loading the index: making a cache reads nothing. Until something needs the whole index (a save, clearCache,
// index(), or a lookup the text cannot answer), single keys are looked up in the index file's text, read a block at a
// time and not kept (see IndexText in rz_cache.cpp), together with the changes made since; so a launch that asks for
// a few keys neither parses a large index nor holds its text. The whole index is parsed outside the lock, and once
// it is, the files of entries that had expired by then are deleted on the disk queue, a batch at a time (their index
// entries stay, reading as absent, until the key is written or removed again); a file written again meanwhile is
// kept.
//
// Threads: file writes and deletions run in order on the cache's own serial queue (a later write of a key always
// wins; a read straight after a write may find no file until the queue has run it). The index is guarded by the
// cache's lock everywhere, so any thread may call any operation. After a write, the index is saved 0.3 seconds after
// the last change (the main run loop schedules it; the writer waits while the main thread does, so do not write from
// another thread while the main thread waits for that thread). Saves run on the disk queue, after the file work
// queued before them; a save still waiting there when more changes come writes them too. A removal (and clearCache)
// saves at once: it returns once the disk queue has deleted the file and written the index. The index file is always replaced atomically as a whole XML
// property list, so other readers (avatar-tool share-cache) read it as before.
//
// Failures of the file system are not reported: a failed write leaves the index as updated; hasCacheForKey then
// answers false and the readers nothing. An index that cannot be used is kept aside when it is parsed
// (platform::keepAside) and the cache starts empty; one this process could not read for a reason of its own (out of
// descriptors or memory) is left as it is, the cache runs on the changes it makes in memory, and no save writes over
// that index (each refused save is logged). Every later use that needs the index (a lookup, a save, clearCache,
// index()) reads it again, until a read succeeds: the changes made meanwhile then apply over what it holds (a
// clearCache made meanwhile removes its entries), and the next save writes them.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class DispatchQueue;
}

// The dictionary a property-list file holds (either form), or why there is none: the read's error (the file is
// missing, unreadable, larger than `maxLength`, not a file) or platform::contentsError (it holds something else). The
// cache's index, the hidden document list and the tools read their files through it.
platform::Result<platform::Dictionary> readPlistDictionaryFile(const std::filesystem::path& path,
                                                               std::uint64_t maxLength);
// The same for a file of the application's own, through the one keep-aside step (platform::keepAside, category
// "share", naming it as `what`): an empty dictionary when there is no file, or when the file there cannot be used
// (not a file, too large, damaged, no dictionary) and was kept aside, so that the next write does not destroy it. A
// file this process could not read for a reason of its own (out of descriptors or memory) is left as it is and the
// read fails with the reason: the caller writes nothing over it.
platform::Result<platform::Dictionary> readOwnPlistDictionaryFile(const std::filesystem::path& path,
                                                                  std::uint64_t maxLength, std::string_view what);
// Writes the dictionary as an XML property list, atomically (the platform's dictionary writer).
platform::Status writePlistDictionaryFile(const std::filesystem::path& path, const platform::Dictionary& dictionary);

class RZCache : public std::enable_shared_from_this<RZCache> {
public:
    static constexpr const char* kIndexFileName = "RZCache.plist";
    static constexpr double kDefaultTimeoutInterval = 86400;
    static constexpr double kSaveDelay = 0.3;

    // The process's cache in defaultFolder(), made on first use (under a lock).
    static std::shared_ptr<RZCache> currentCache();
    // Drops the shared cache; the next currentCache() makes a new one (tests use it, and simulate a new launch).
    static void resetCurrentCacheForTesting();
    // <home>/Library/Caches/<process name>/RZCache
    static std::filesystem::path defaultFolder();
    // A cache over `folder` (creates the folder; see "Loading the index").
    static std::shared_ptr<RZCache> make(std::filesystem::path folder);
    // The file name of a key (see above).
    static std::string fileNameForKey(std::string_view key);

    ~RZCache();
    RZCache(const RZCache&) = delete;
    RZCache& operator=(const RZCache&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    bool hasCacheForKey(std::string_view key) const;
    // The file's bytes while the entry is present. A file there that cannot be used (damaged, not a file, over
    // kMaxCacheEntryFileLength) is kept aside and logged: the key reads as missing until it is stored again.
    std::optional<platform::Bytes> dataForKey(std::string_view key) const;
    // Stores the bytes with the expiry now + seconds (or the default lifetime).
    void setData(platform::Bytes data, std::string_view key, double seconds);
    void setData(platform::Bytes data, std::string_view key) { setData(std::move(data), key, defaultTimeoutInterval()); }
    // Removes one entry and saves the index at once: when it returns, the key's file is gone and the index file is
    // written (the caller waits for the disk queue).
    void removeCacheForKey(std::string_view key);
    // Removes every indexed entry and saves the index once, at once (as removeCacheForKey).
    void clearCache();

    // The picture in the key's file, expired or not (nullptr when there is none).
    platform::ImagePtr imageForKey(std::string_view key) const;
    // Stores the picture as PNG.
    void setImage(const platform::ImagePtr& image, std::string_view key, double seconds);
    void setImage(const platform::ImagePtr& image, std::string_view key) { setImage(image, key, defaultTimeoutInterval()); }

    // The property list in the present entry, or nothing.
    std::optional<platform::Value> plistForKey(std::string_view key) const;
    // Stores the property list as a binary property list.
    void setPlist(const platform::Value& plist, std::string_view key, double seconds);
    void setPlist(const platform::Value& plist, std::string_view key) { setPlist(plist, key, defaultTimeoutInterval()); }

    // Copies the file into the cache as the key's file (done when this returns) and indexes it.
    void copyFilePath(const std::filesystem::path& source, std::string_view key, double seconds);
    void copyFilePath(const std::filesystem::path& source, std::string_view key) {
        copyFilePath(source, key, defaultTimeoutInterval());
    }

    double defaultTimeoutInterval() const;
    void setDefaultTimeoutInterval(double seconds);

    // A copy of the in-memory index: key -> expiry date (parses the whole index when it is not yet).
    platform::Dictionary index() const;
    // Whether the whole index has been parsed.
    bool indexLoaded() const;
    // Blocks until the file work queued so far has run (tests and tools use it).
    void waitForDiskOperations();
    // Writes the index file now (on the disk queue, waiting for it).
    void saveCacheDictionary();

    // Use make(); public for std::make_shared.
    explicit RZCache(std::filesystem::path folder);

private:
    class IndexText;
    std::filesystem::path pathForKey(std::string_view key) const { return folder_ / fileNameForKey(key); }
    // The bytes of the key's file; one that is there but cannot be used (not a file, too large) is kept aside.
    // `judged`, when given, receives the stamp the file had before the read (for keepEntryAside).
    std::optional<platform::Bytes> readEntry(std::string_view key,
                                             std::optional<platform::FileStamp>* judged = nullptr) const;
    // dataForKey, with the stamp of the file read.
    std::optional<platform::Bytes> presentEntry(std::string_view key,
                                                std::optional<platform::FileStamp>* judged) const;
    // The keep-aside step for the key's file with what its read found (`why`), while it is still the file judged; the
    // key reads as missing until it is stored again.
    void keepEntryAside(std::string_view key, const platform::Error& why,
                        const std::optional<platform::FileStamp>& judged) const;
    void saveAfterDelay();
    // Asks the disk queue for an index save unless one is already waiting there.
    void requestSave();
    void writeIndex();
    void queueDeletion(std::string_view key);
    // Sets (a date) or drops (null) one index entry. Called with the lock held.
    void changeEntry(std::string_view key, platform::Value expiry);
    // The key's expiry date: nothing when the index has no date for it. Called with the lock held; may parse the
    // whole index (then with the lock released for the parse).
    std::optional<double> expiryForKey(std::string_view key, std::unique_lock<std::recursive_mutex>& lock) const;
    // Parses the whole index unless that has been done; the lock (held once by the caller) is released while parsing.
    void ensureLoaded(std::unique_lock<std::recursive_mutex>& lock) const;
    // Deletes the files of the keys from `from` on, a batch per disk-queue task, unless a key's expiry is now later
    // than `loadedAt`.
    void queueExpiredDeletion(std::shared_ptr<std::vector<std::string>> keys, std::size_t from, double loadedAt) const;

    const std::filesystem::path folder_;
    std::shared_ptr<platform::DispatchQueue> diskQueue_;
    mutable std::recursive_mutex mutex_;  // guards the index and the lifetime
    mutable std::condition_variable_any loadedCondition_;
    mutable bool loaded_ = false;   // cacheDictionary_ holds the whole index
    mutable bool loading_ = false;  // a thread is parsing it
    // Before the whole index is parsed: its file's text, and the entries set (a date) or dropped (null) since.
    mutable std::shared_ptr<const IndexText> indexText_;
    mutable platform::Dictionary changes_;
    mutable platform::Dictionary cacheDictionary_;
    // Why the index file could not be read for a reason of the process's own: no save writes over it, and the next
    // use that needs the index reads it again (changes_ then holds the changes made since the cache was made).
    mutable std::optional<platform::Error> indexUnread_;
    mutable bool clearedWhileUnread_ = false;  // clearCache ran while the index could not be read
    bool saveQueued_ = false;
    mutable std::atomic<int> expiredBatches_{0};
    double defaultTimeoutInterval_ = kDefaultTimeoutInterval;
};
