// Feeds arbitrary index files to the share cache: a key looked up in the index's text (read a block at a time, not
// parsed) must answer as the whole parse of the same file does whenever that parse reads the file (one it refuses is
// set aside; until then the lookup answers from the text). The input's first line is the key, the rest the index
// file; the key's entry file exists, so the answer is the index's alone. Neither reader may crash on any file.
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "share/client/rz_cache.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        auto home = std::filesystem::temp_directory_path() / "fuzz_share_cache_index_home";
        std::filesystem::create_directories(home);
        (void)platform::Home::set(home);
        // A fixed now, a day after the reference date, so that a date's answer does not move between the lookups.
        platform::VirtualClock::installNew(86400);
        return home / "cache";
    }();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos || newline > 64) return 0;
    const std::string key(input.substr(0, newline));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder, ec);
    if (!platform::writeFileAtomically(folder / RZCache::kIndexFileName, input.substr(newline + 1)).ok()) return 0;
    if (key != RZCache::kIndexFileName)
        (void)platform::writeFileAtomically(folder / RZCache::fileNameForKey(key), std::string_view("entry"));

    const bool parses = readPlistDictionaryFile(folder / RZCache::kIndexFileName, platform::kMaxCacheIndexFileLength).ok();
    auto cache = RZCache::make(folder);
    const bool byText = cache->hasCacheForKey(key);
    (void)cache->index();  // the whole parse
    const bool byParse = cache->hasCacheForKey(key);
    cache->waitForDiskOperations();
    if (parses && byText != byParse) __builtin_trap();
    return 0;
}
