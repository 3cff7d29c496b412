#include "share/client/rz_cache.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"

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

std::optional<platform::Dictionary> readPlistDictionaryFile(const fs::path& path) {
    auto bytes = platform::readFile(path);
    if (!bytes) return std::nullopt;
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isDictionary()) return std::nullopt;
    return std::move(*value->dictionaryIf());
}

std::optional<platform::Dictionary> readOwnPlistDictionaryFile(const fs::path& path, std::string_view what) {
    if (auto dictionary = readPlistDictionaryFile(path)) return dictionary;
    if (!platform::fileExists(path)) return std::nullopt;
    // There but unreadable: kept aside, never written over.
    if (auto aside = platform::moveAside(path)) {
        platform::logEvent("share", std::string(what) + " could not be read; moved aside to " + aside->string() +
                                        " (a new one is written in its place)");
    } else {
        platform::logEvent("share", std::string(what) + " could not be read: " + aside.error().message);
    }
    return std::nullopt;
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

RZCache::RZCache(fs::path folder) : folder_(std::move(folder)) {}

RZCache::~RZCache() = default;

std::shared_ptr<RZCache> RZCache::make(fs::path folder) {
    auto cache = std::make_shared<RZCache>(std::move(folder));
    if (auto index = readOwnPlistDictionaryFile(cache->folder_ / kIndexFileName, "the share cache index")) {
        cache->cacheDictionary_ = std::move(*index);
    }
    cache->diskQueue_ = platform::DispatchQueue::createSerial("RZCache.disk");
    (void)platform::createDirectories(cache->folder_);
    const double now = platform::Clock::current();
    for (const auto& [key, expiry] : cache->cacheDictionary_) {
        const platform::Date* date = expiry.dateIf();
        if (!date || date->sinceReference <= now) {
            const fs::path path = cache->pathForKey(key);
            if (platform::fileExists(path)) (void)platform::removeItem(path);
        }
    }
    cache->defaultTimeoutInterval_ = kDefaultTimeoutInterval;
    return cache;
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
    std::lock_guard lock(mutex_);
    return cacheDictionary_;
}

bool RZCache::hasCacheForKey(std::string_view key) const {
    {
        std::lock_guard lock(mutex_);
        const Value* expiry = cacheDictionary_.find(key);
        if (!expiry || !expiry->dateIf() || expiry->dateIf()->sinceReference <= platform::Clock::current()) return false;
    }
    return platform::fileExists(pathForKey(key));
}

std::optional<platform::Bytes> RZCache::dataForKey(std::string_view key) const {
    if (!hasCacheForKey(key)) return std::nullopt;
    auto bytes = platform::readFile(pathForKey(key));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

void RZCache::setData(platform::Bytes data, std::string_view key, double seconds) {
    if (!isUsableKey(key)) return;
    diskQueue_->async([path = pathForKey(key), data = std::move(data)] { (void)platform::writeFileAtomically(path, data); });
    {
        std::lock_guard lock(mutex_);
        cacheDictionary_.set(std::string(key), Value(platform::Date{platform::Clock::current() + seconds}));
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
    std::lock_guard lock(mutex_);
    queueDeletion(key);
    cacheDictionary_.remove(key);
    saveCacheDictionary();
}

void RZCache::clearCache() {
    std::lock_guard lock(mutex_);
    for (const auto& key : cacheDictionary_.keys()) queueDeletion(key);
    cacheDictionary_.clear();
    saveCacheDictionary();
}

platform::ImagePtr RZCache::imageForKey(std::string_view key) const {
    auto bytes = platform::readFile(pathForKey(key));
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
    auto data = dataForKey(key);
    if (!data) return std::nullopt;
    auto plist = platform::readPropertyList(data->view());
    if (!plist) {
        // A damaged entry is kept aside; the key reads as missing until it is stored again.
        const fs::path path = pathForKey(key);
        if (auto aside = platform::moveAside(path)) {
            platform::logEvent("share", "the share cache entry " + path.string() + " could not be read; moved aside to " +
                                            aside->string());
        }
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
    // On the disk queue, so that it lands after every write of the key queued before it.
    diskQueue_->sync([&] {
        if (auto bytes = platform::readFile(source)) (void)platform::writeFileAtomically(pathForKey(key), *bytes);
    });
    {
        std::lock_guard lock(mutex_);
        cacheDictionary_.set(std::string(key), Value(platform::Date{platform::Clock::current() + seconds}));
    }
    saveAfterDelay();
}

void RZCache::waitForDiskOperations() {
    diskQueue_->sync([] {});
}

void RZCache::saveCacheDictionary() {
    std::lock_guard lock(mutex_);
    (void)writePlistDictionaryFile(folder_ / kIndexFileName, cacheDictionary_);
}

void RZCache::saveAfterDelay() {
    std::weak_ptr<RZCache> weak = weak_from_this();
    platform::performOnMainAndWait([this, weak] {
        auto& main = platform::RunLoop::main();
        main.cancelPerforms(this, kSaveSelector);
        main.performAfter(kSaveDelay, this, kSaveSelector, [weak] {
            if (auto self = weak.lock()) self->saveCacheDictionary();
        });
    });
}
