#include "share/client/rz_cache.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using platform::Value;

namespace {

std::mutex gCurrentMutex;
std::shared_ptr<RZCache> gCurrent;

constexpr const char* kSaveSelector = "saveCacheDictionary";

// The reserved index name, and keys a property-list index cannot hold, are never written or removed.
bool isUsableKey(std::string_view key) {
    return key != RZCache::kIndexFileName && key.find('\0') == std::string_view::npos && platform::isValidUtf8(key);
}

std::string processName() {
    std::error_code ec;
    std::string name = fs::read_symlink("/proc/self/exe", ec).filename().string();
    return name.empty() ? std::string("application") : name;
}

}  // namespace

platform::Result<platform::Dictionary> readPlistDictionaryFile(const fs::path& path, std::uint64_t maxLength) {
    auto bytes = platform::readFile(path, maxLength);
    if (!bytes) return bytes.error();
    auto value = platform::readPropertyList(bytes->view());
    if (!value) return platform::contentsError("not a property list: " + value.error().message);
    if (!value->isDictionary()) return platform::contentsError("not a dictionary");
    return std::move(*value->dictionaryIf());
}

platform::Result<platform::Dictionary> readOwnPlistDictionaryFile(const fs::path& path, std::uint64_t maxLength,
                                                                  std::string_view what) {
    const auto judged = platform::fileStamp(path);
    auto dictionary = readPlistDictionaryFile(path, maxLength);
    if (dictionary) return dictionary;
    // No file only where the reader found nothing at the name; a folder on the way that failed decides nothing.
    if (platform::isMissingFile(dictionary.error())) return platform::Dictionary{};
    // There but unusable (damaged, too large, not a file at all): kept aside, never written over. The process's own
    // trouble leaves it as it is, and the read fails.
    if (auto aside = platform::keepAside(path, "share", what, dictionary.error(), judged); !aside) return aside.error();
    return platform::Dictionary{};
}

platform::Status writePlistDictionaryFile(const fs::path& path, const platform::Dictionary& dictionary) {
    auto bytes = platform::writePropertyList(Value(dictionary), platform::PlistFormat::Xml);
    if (!bytes) return bytes.error();
    return platform::writeFileAtomically(path, *bytes);
}

std::shared_ptr<RZCache> RZCache::currentCache() {
    std::lock_guard lock(gCurrentMutex);
    if (!gCurrent) gCurrent = make(defaultFolder());
    return gCurrent;
}

void RZCache::resetCurrentCacheForTesting() {
    std::shared_ptr<RZCache> old;
    {
        std::lock_guard lock(gCurrentMutex);
        old = std::move(gCurrent);
    }
    if (old) old->waitForDiskOperations();
}

fs::path RZCache::defaultFolder() {
    static const std::string name = processName();  // computed once per process
    return platform::Home::caches() / name / "RZCache";
}

std::string RZCache::fileNameForKey(std::string_view key) {
    if (key.empty()) return "%";
    std::string name;
    name.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '/' || c == '\\' || c == '\0' || c == '%' || (c == '.' && i == 0)) {
            name += platform::format("%%%02X", static_cast<unsigned char>(c));
        } else {
            name += c;
        }
    }
    return name;
}

// The index file, for looking up single keys without parsing the whole file or keeping its text: each lookup reads
// the file once, a block at a time, so a launch that asks for a few keys neither parses a large index nor holds it in
// memory. It answers only when the text has the plain layout the platform's XML writer gives a dictionary: every
// entry of the top-level dictionary sits on lines of its own, indented by one tab,
//     <plist version="1.0">
//     <dict>
//     \t<key>KEY</key>
//     \t<date>2026-12-20T00:58:50Z</date>
// (deeper entries are indented further), and nothing in the text could hide or fake such lines (no comment, CDATA
// section or entity declaration, and no NUL byte, which the whole parse refuses). A key that XML would escape, a key
// found twice, a date in another form and a file that cannot be read are left to the whole parse (Unknown).
class RZCache::IndexText {
public:
    enum class Answer { Absent, Date, NotADate, Unknown };

    explicit IndexText(fs::path path) : path_(std::move(path)) {}

    Answer find(std::string_view key, double* sinceReference) const {
        if (key.empty()) return Answer::Unknown;
        for (const char c : key) {
            if (c < 0x21 || c > 0x7e || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return Answer::Unknown;
        }
        const std::string needle = "\n\t<key>" + std::string(key) + "</key>\n\t";
        const std::optional<Scan> scan = scanFile(needle);
        if (!scan || !scan->searchable) return Answer::Unknown;
        if (scan->matches == 0) return Answer::Absent;
        if (scan->matches > 1) return Answer::Unknown;
        static constexpr std::string_view kOpen = "<date>";
        static constexpr std::string_view kClose = "</date>";
        const std::string_view rest = scan->after;
        if (!rest.starts_with(kOpen)) return Answer::NotADate;
        const std::string_view date = rest.substr(kOpen.size());
        if (date.size() < 20 + kClose.size() || date.substr(20, kClose.size()) != kClose) return Answer::Unknown;
        auto seconds = parseDate(date.substr(0, 20));
        if (!seconds) return Answer::Unknown;
        *sinceReference = *seconds;
        return Answer::Date;
    }

private:
    // What one pass over the file found: whether its layout is searchable, how often the needle occurs (counting from
    // the end of the first occurrence on, at most 2), and the bytes that follow the first occurrence.
    struct Scan {
        bool searchable = false;
        int matches = 0;
        std::string after;
    };
    static constexpr std::size_t kAfter = 64;  // enough for "<date>" + a date + "</date>"

    // The first occurrence of `pattern` in `text` at or after `from` (the C library's fast search).
    static std::size_t search(std::string_view text, std::string_view pattern, std::size_t from) {
        if (from > text.size()) return std::string_view::npos;
        const void* at = ::memmem(text.data() + from, text.size() - from, pattern.data(), pattern.size());
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
    }

    std::optional<Scan> scanFile(const std::string& needle) const {
        static constexpr std::string_view kHead = "<?xml ";
        static constexpr std::string_view kTop = "\n<plist version=\"1.0\">\n<dict>\n\t<key>";
        static constexpr std::string_view kEnd = "</dict>\n</plist>";
        static constexpr std::string_view kForbidden[] = {"<!--", "<![CDATA[", "<!ENTITY"};
        static constexpr std::size_t kBlock = 32768;

        // A planted pipe (or anything else that is not a regular file) is refused without waiting: the whole parse
        // reads it, and refuses it too.
        auto file = platform::openRegularFile(path_, platform::kMaxCacheIndexFileLength);
        if (!file) return std::nullopt;
        // Each window is the last `keep` bytes of the one before followed by the next block, so that a pattern that
        // spans two blocks is seen whole; a match is counted in the window where it ends.
        const std::size_t keep = std::max({needle.size(), kTop.size(), kEnd.size() + 16, kAfter}) - 1;
        std::string window;
        window.reserve(kBlock + keep);
        Scan scan;
        bool head = false, top = false, forbidden = false, first = true;
        std::size_t afterWanted = 0;  // bytes of `after` still to collect
        // Read on to the end, but never past the index's limit: a file that grows over it meanwhile is refused.
        for (std::uint64_t offset = 0;;) {
            auto block = file->readAt(offset, kBlock);
            if (!block) return std::nullopt;
            if (block->empty()) break;
            offset += block->size();
            const std::size_t carried = window.size();
            window.append(block->view());
            const std::string_view w = window;
            if (first) head = w.starts_with(kHead);
            first = false;
            auto endsHere = [&](std::size_t at, std::size_t length) { return at + length > carried; };
            if (!top) top = search(w, kTop, 0) != std::string_view::npos;
            // The whole parse refuses a text holding a NUL byte: so does the lookup.
            if (!forbidden) forbidden = std::memchr(w.data() + carried, '\0', w.size() - carried) != nullptr;
            // Every "<!" is looked at (the header's "<!DOCTYPE" is one), found by its "!", which is rare in an index.
            for (std::size_t from = 1; !forbidden && from < w.size();) {
                const void* mark = ::memchr(w.data() + from, '!', w.size() - from);
                if (!mark) break;
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(mark) - w.data());
                from = at + 1;
                if (w[at - 1] != '<') continue;
                for (std::string_view pattern : kForbidden)
                    if (w.substr(at - 1).starts_with(pattern)) forbidden = true;
            }
            if (afterWanted > 0) {
                // The bytes after the first occurrence that the last window did not hold yet.
                const std::string_view fresh = w.substr(carried);
                const std::size_t take = std::min(afterWanted, fresh.size());
                scan.after.append(fresh.substr(0, take));
                afterWanted -= take;
            }
            for (std::size_t from = 0; scan.matches < 2;) {
                const auto at = search(w, needle, from);
                if (at == std::string_view::npos) break;
                from = at + 1;
                if (!endsHere(at, needle.size())) continue;  // counted in the window before
                if (scan.matches == 0) {
                    scan.after = std::string(w.substr(at + needle.size(), kAfter));
                    afterWanted = kAfter - scan.after.size();
                    from = at + needle.size();
                }
                ++scan.matches;
            }
            if (window.size() > keep) window.erase(0, window.size() - keep);
            // A text shown not to be a searchable index (no index's beginning in its first block, or something the
            // lookup must not trust) is not read on: the whole parse decides about it.
            if (!head || !top || forbidden) return scan;
        }
        std::string_view tail = window;
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ' || tail.back() == '\t' || tail.back() == '\r'))
            tail.remove_suffix(1);
        scan.searchable = head && top && !forbidden && tail.ends_with(kEnd);
        return scan;
    }

    // "YYYY-MM-DDTHH:MM:SSZ" (UTC) as seconds since the reference date, or nothing for any other form.
    static std::optional<double> parseDate(std::string_view text) {
        auto number = [&](std::size_t at, std::size_t digits) -> int {
            int n = 0;
            for (std::size_t i = at; i < at + digits; ++i) {
                if (text[i] < '0' || text[i] > '9') return -1;
                n = n * 10 + (text[i] - '0');
            }
            return n;
        };
        if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
            return std::nullopt;
        const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
        const int hh = number(11, 2), mm = number(14, 2), ss = number(17, 2);
        if (y < 0 || m < 1 || m > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59)
            return std::nullopt;
        // Days from 1970-01-01 of a proleptic Gregorian date.
        const int yy = y - (m <= 2 ? 1 : 0);
        const int era = yy / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
        const double unixSeconds = static_cast<double>(days * 86400 + hh * 3600 + mm * 60 + ss);
        return platform::Date::fromUnix(unixSeconds).sinceReference;
    }

    const fs::path path_;
};

RZCache::RZCache(fs::path folder) : folder_(std::move(folder)) {}

RZCache::~RZCache() = default;

std::shared_ptr<RZCache> RZCache::make(fs::path folder) {
    auto cache = std::make_shared<RZCache>(std::move(folder));
    cache->diskQueue_ = platform::DispatchQueue::createSerial("RZCache.disk");
    (void)platform::createDirectories(cache->folder_);
    const fs::path index = cache->folder_ / kIndexFileName;
    // An empty cache only when nothing is at the index's name; an index that cannot be looked at now (a folder on the
    // way, the device) is left to the read, which judges it.
    if (const auto there = platform::itemModeAt(index); !there && platform::isMissingFile(there.error())) {
        cache->loaded_ = true;  // no index: an empty cache
    } else {
        cache->indexText_ = std::make_shared<const IndexText>(index);
    }
    cache->defaultTimeoutInterval_ = kDefaultTimeoutInterval;
    return cache;
}

void RZCache::ensureLoaded(std::unique_lock<std::recursive_mutex>& lock) const {
    // An index the process could not read is read again at each use that needs it, until a read succeeds.
    if (loaded_ && indexUnread_ && !loading_) loaded_ = false;
    while (!loaded_) {
        if (loading_) {
            loadedCondition_.wait(lock);
            continue;
        }
        loading_ = true;
        lock.unlock();
        // The file is still the one the text came from: only saves write it, and they load first. One that cannot
        // be used is kept aside, so that the next save does not write over it; one the process could not read stays,
        // and no save writes over it.
        auto parsed = readOwnPlistDictionaryFile(folder_ / kIndexFileName, platform::kMaxCacheIndexFileLength,
                                                 "the share cache index");
        lock.lock();
        if (parsed) {
            cacheDictionary_ = std::move(*parsed);
            indexUnread_.reset();
        } else {
            // Until the index can be read, the cache runs on the changes made since it was made, and keeps them for
            // the read that succeeds.
            cacheDictionary_ = platform::Dictionary{};
            indexUnread_ = parsed.error();
        }
        // The files of the entries that have expired by now go (every entry's, when the cache was cleared while its
        // index could not be read); entries changed since the cache was made are new.
        const double now = platform::Clock::current();
        auto expired = std::make_shared<std::vector<std::string>>();
        for (const auto& [key, expiry] : cacheDictionary_) {
            const platform::Date* date = expiry.dateIf();
            if ((clearedWhileUnread_ || !date || date->sinceReference <= now) && !changes_.contains(key))
                expired->push_back(key);
        }
        if (clearedWhileUnread_ && parsed) cacheDictionary_.clear();
        for (const auto& [key, expiry] : changes_) {
            if (expiry.isNull()) {
                cacheDictionary_.remove(key);
            } else {
                cacheDictionary_.set(key, expiry);
            }
        }
        if (!indexUnread_) {
            changes_.clear();
            clearedWhileUnread_ = false;
            indexText_.reset();
        }
        loading_ = false;
        loaded_ = true;
        loadedCondition_.notify_all();
        if (!expired->empty()) queueExpiredDeletion(std::move(expired), 0, now);
    }
}

void RZCache::queueExpiredDeletion(std::shared_ptr<std::vector<std::string>> keys, std::size_t from,
                                   double loadedAt) const {
    // In batches, so that file work queued meanwhile does not wait for all of them.
    static constexpr std::size_t kBatch = 256;
    ++expiredBatches_;
    diskQueue_->async([weak = weak_from_this(), keys = std::move(keys), from, loadedAt] {
        auto self = weak.lock();
        if (!self) return;
        const std::size_t to = std::min(keys->size(), from + kBatch);
        for (std::size_t i = from; i < to; ++i) {
            const std::string& key = (*keys)[i];
            {
                // A key written since gets its new file after this task (the disk queue is serial, and the index
                // changes before the write is queued): keep it.
                std::lock_guard lock(self->mutex_);
                const Value* expiry = self->cacheDictionary_.find(key);
                if (expiry && expiry->dateIf() && expiry->dateIf()->sinceReference > loadedAt) continue;
            }
            const fs::path path = self->pathForKey(key);
            if (platform::fileExists(path)) (void)platform::removeItem(path);
        }
        if (to < keys->size()) self->queueExpiredDeletion(keys, to, loadedAt);
        --self->expiredBatches_;
    });
}

std::optional<double> RZCache::expiryForKey(std::string_view key, std::unique_lock<std::recursive_mutex>& lock) const {
    if (indexUnread_) ensureLoaded(lock);
    if (!loaded_) {
        if (const Value* change = changes_.find(key)) {
            if (const platform::Date* date = change->dateIf()) return date->sinceReference;
            return std::nullopt;
        }
        double sinceReference = 0;
        switch (indexText_->find(key, &sinceReference)) {
            case IndexText::Answer::Absent:
            case IndexText::Answer::NotADate:
                return std::nullopt;
            case IndexText::Answer::Date:
                return sinceReference;
            case IndexText::Answer::Unknown:
                break;
        }
        ensureLoaded(lock);
    }
    const Value* expiry = cacheDictionary_.find(key);
    if (!expiry || !expiry->dateIf()) return std::nullopt;
    return expiry->dateIf()->sinceReference;
}

void RZCache::changeEntry(std::string_view key, Value expiry) {
    // Kept as a change until the whole index has been read (also while it cannot be).
    if (!loaded_ || indexUnread_) changes_.set(std::string(key), expiry);
    if (!loaded_) return;
    if (expiry.isNull()) {
        cacheDictionary_.remove(key);
    } else {
        cacheDictionary_.set(std::string(key), std::move(expiry));
    }
}

double RZCache::defaultTimeoutInterval() const {
    std::lock_guard lock(mutex_);
    return defaultTimeoutInterval_;
}

void RZCache::setDefaultTimeoutInterval(double seconds) {
    std::lock_guard lock(mutex_);
    defaultTimeoutInterval_ = seconds;
}

platform::Dictionary RZCache::index() const {
    std::unique_lock lock(mutex_);
    ensureLoaded(lock);
    return cacheDictionary_;
}

bool RZCache::indexLoaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

bool RZCache::hasCacheForKey(std::string_view key) const {
    std::optional<double> expiry;
    {
        std::unique_lock lock(mutex_);
        expiry = expiryForKey(key, lock);
    }
    if (!expiry || *expiry <= platform::Clock::current()) return false;
    return platform::fileExists(pathForKey(key));
}

std::optional<platform::Bytes> RZCache::readEntry(std::string_view key,
                                                  std::optional<platform::FileStamp>* judged) const {
    const fs::path path = pathForKey(key);
    const auto stamp = platform::fileStamp(path);
    if (judged) *judged = stamp;
    auto bytes = platform::readFile(path, platform::kMaxCacheEntryFileLength);
    if (bytes) return std::move(*bytes);
    keepEntryAside(key, bytes.error(), stamp);
    return std::nullopt;
}

void RZCache::keepEntryAside(std::string_view key, const platform::Error& why,
                             const std::optional<platform::FileStamp>& judged) const {
    (void)platform::keepAside(pathForKey(key), "share", "the share cache entry \"" + std::string(key) + "\"", why,
                              judged);
}

std::optional<platform::Bytes> RZCache::dataForKey(std::string_view key) const { return presentEntry(key, nullptr); }

std::optional<platform::Bytes> RZCache::presentEntry(std::string_view key,
                                                     std::optional<platform::FileStamp>* judged) const {
    if (!hasCacheForKey(key)) return std::nullopt;
    return readEntry(key, judged);
}

void RZCache::setData(platform::Bytes data, std::string_view key, double seconds) {
    if (!isUsableKey(key)) return;
    {
        // The index changes before the write is queued (see queueExpiredDeletion).
        std::lock_guard lock(mutex_);
        changeEntry(key, Value(platform::Date{platform::Clock::current() + seconds}));
        diskQueue_->async(
            [path = pathForKey(key), data = std::move(data)] { (void)platform::writeFileAtomically(path, data); });
    }
    saveAfterDelay();
}

void RZCache::queueDeletion(std::string_view key) {
    diskQueue_->async([path = pathForKey(key)] {
        if (platform::fileExists(path)) (void)platform::removeItem(path);
    });
}

void RZCache::removeCacheForKey(std::string_view key) {
    if (!isUsableKey(key)) return;
    {
        std::lock_guard lock(mutex_);
        queueDeletion(key);
        changeEntry(key, Value());
    }
    // The index on disk is current when the removal returns (the lock is free meanwhile: the disk queue takes it).
    saveCacheDictionary();
}

void RZCache::clearCache() {
    {
        std::unique_lock lock(mutex_);
        ensureLoaded(lock);
        for (const auto& key : cacheDictionary_.keys()) queueDeletion(key);
        cacheDictionary_.clear();
        if (indexUnread_) {
            // The entries of the index that could not be read go when it can be.
            changes_.clear();
            clearedWhileUnread_ = true;
        }
    }
    saveCacheDictionary();
}

platform::ImagePtr RZCache::imageForKey(std::string_view key) const {
    auto bytes = readEntry(key);
    if (!bytes) return nullptr;
    auto image = platform::Image::decode(*bytes);
    return image ? *image : nullptr;
}

void RZCache::setImage(const platform::ImagePtr& image, std::string_view key, double seconds) {
    if (!image) return;
    auto png = image->encodePng();
    if (png) setData(std::move(*png), key, seconds);
}

std::optional<Value> RZCache::plistForKey(std::string_view key) const {
    std::optional<platform::FileStamp> judged;
    auto data = presentEntry(key, &judged);
    if (!data) return std::nullopt;
    auto plist = platform::readPropertyList(data->view());
    if (!plist) {
        keepEntryAside(key, platform::contentsError("not a property list: " + plist.error().message), judged);
        return std::nullopt;
    }
    return std::move(*plist);
}

void RZCache::setPlist(const Value& plist, std::string_view key, double seconds) {
    auto data = platform::writePropertyList(plist, platform::PlistFormat::Binary);
    if (data) setData(std::move(*data), key, seconds);
}

void RZCache::copyFilePath(const fs::path& source, std::string_view key, double seconds) {
    if (!isUsableKey(key)) return;
    {
        std::lock_guard lock(mutex_);
        changeEntry(key, Value(platform::Date{platform::Clock::current() + seconds}));
    }
    // On the disk queue, so that it lands after every write of the key queued before it.
    diskQueue_->sync([&] {
        if (auto bytes = platform::readFile(source, platform::kMaxCacheEntryFileLength)) (void)platform::writeFileAtomically(pathForKey(key), *bytes);
    });
    saveAfterDelay();
}

void RZCache::waitForDiskOperations() {
    // Expired files are deleted in batches that queue the next one: wait until the last has run.
    do {
        diskQueue_->sync([] {});
    } while (expiredBatches_ > 0);
}

void RZCache::saveCacheDictionary() {
    diskQueue_->sync([this] { writeIndex(); });
}

void RZCache::requestSave() {
    std::lock_guard lock(mutex_);
    if (saveQueued_) return;  // the save waiting on the queue writes this change too
    saveQueued_ = true;
    diskQueue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->writeIndex();
    });
}

void RZCache::writeIndex() {
    platform::Dictionary snapshot;
    {
        std::unique_lock lock(mutex_);
        ensureLoaded(lock);
        saveQueued_ = false;
        if (indexUnread_) {
            platform::logEvent("share", "the share cache index is not saved: it could not be read (" +
                                            indexUnread_->message + ") and is left as it is");
            return;
        }
        snapshot = cacheDictionary_;
    }
    // Saves run one at a time on the disk queue, so the latest snapshot is the one that stays.
    (void)writePlistDictionaryFile(folder_ / kIndexFileName, snapshot);
}

void RZCache::saveAfterDelay() {
    std::weak_ptr<RZCache> weak = weak_from_this();
    platform::performOnMainAndWait([this, weak] {
        auto& main = platform::RunLoop::main();
        main.cancelPerforms(this, kSaveSelector);
        main.performAfter(kSaveDelay, this, kSaveSelector, [weak] {
            if (auto self = weak.lock()) self->requestSave();
        });
    });
}
