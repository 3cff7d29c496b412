// The disk cache and the persistence manager on the virtual clock: expiry, the delayed index save, deletion of
// expired files at creation, key escaping, the serial disk queue, the manager's lifetime, variable rules, the
// bar-entity key hook and the hidden document list with its one-time takeover of the older file.

#include "share/client/rz_cache.h"
#include "share/client/rz_utils.h"
#include "share/client/zaz_cache_manager.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using platform::Bytes;
using platform::Dictionary;
using platform::Value;

namespace {

class RZCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = platform::VirtualClock::installNew(100);
        ASSERT_TRUE(platform::Home::set(dir_ / "home").ok());
        RZCache::resetCurrentCacheForTesting();
        ZAZCacheManager::resetForTesting();
        ZAZCacheManager::setCurrentIdentifierProvider({});
    }
    void TearDown() override {
        RZCache::resetCurrentCacheForTesting();
        ZAZCacheManager::resetForTesting();
        platform::Home::clear();
    }
    std::shared_ptr<RZCache> cache() { return RZCache::currentCache(); }
    // A new launch: the shared cache is made again from disk.
    void relaunch() {
        RZCache::resetCurrentCacheForTesting();
        ZAZCacheManager::resetForTesting();
        (void)cache();
    }
    int indexSaves(const platform::LogCapture& log) {
        int n = 0;
        for (auto& m : log.messages("file")) n += m.find("RZCache.plist") != std::string::npos ? 1 : 0;
        return n;
    }

    testsupport::TempDir dir_;
    std::shared_ptr<platform::VirtualClock> clock_;
};

// A small archivable class for the object form of the manager.
class Note : public platform::Codable {
public:
    explicit Note(std::string text) : text(std::move(text)) {}
    std::string className() const override { return "CacheTestNote"; }
    void encode(platform::KeyedArchiver& a) const override { a.encodeString("text", text); }
    static std::shared_ptr<Note> decode(platform::KeyedUnarchiver& u) {
        auto text = u.decodeString("text");
        return text ? std::make_shared<Note>(*text) : nullptr;
    }
    std::string text;
};

}  // namespace

TEST_F(RZCacheTest, ExpiryOnTheVirtualClock) {
    EXPECT_EQ(cache()->folder(), platform::Home::caches() / "test_share_client" / "RZCache");
    cache()->setData(Bytes("sixty"), "k60", 60);
    cache()->setData(Bytes("zero"), "k0", 0);
    cache()->waitForDiskOperations();
    EXPECT_FALSE(cache()->hasCacheForKey("k0"));
    EXPECT_FALSE(cache()->dataForKey("k0"));
    clock_->advance(59);
    EXPECT_EQ(cache()->dataForKey("k60")->str(), "sixty");
    clock_->advance(1);
    EXPECT_FALSE(cache()->hasCacheForKey("k60"));
    EXPECT_FALSE(cache()->dataForKey("k60"));
    // The expired file is deleted once the next launch's cache has parsed its index; the index entry stays, reading
    // as absent.
    clock_->advance(1);  // the index save
    cache()->waitForDiskOperations();
    const auto file = cache()->folder() / "k60";
    EXPECT_TRUE(platform::fileExists(file));
    relaunch();
    EXPECT_FALSE(cache()->hasCacheForKey("k60"));
    EXPECT_FALSE(cache()->indexLoaded());
    EXPECT_TRUE(platform::fileExists(file));
    EXPECT_TRUE(cache()->index().contains("k60"));
    cache()->waitForDiskOperations();
    EXPECT_FALSE(platform::fileExists(file));
    EXPECT_FALSE(cache()->hasCacheForKey("k60"));
    // Writing again replaces file and expiry.
    cache()->setData(Bytes("again"), "k60", 10);
    cache()->waitForDiskOperations();
    EXPECT_EQ(cache()->dataForKey("k60")->str(), "again");
}

// A burst of writes is saved once, 0.3 s after the last; a removal and clearCache save at once.
TEST_F(RZCacheTest, OneIndexSaveAfterABurstAndRemovalsSaveAtOnce) {
    platform::LogCapture log;
    // The saves run on the disk queue: count them once it has run what was queued.
    auto saves = [&] {
        cache()->waitForDiskOperations();
        return indexSaves(log);
    };
    for (int i = 0; i < 5; ++i) {
        cache()->setData(Bytes("x"), "burst" + std::to_string(i), 1000);
        clock_->advance(0.1);
    }
    EXPECT_EQ(saves(), 0);
    clock_->advance(0.19);
    EXPECT_EQ(saves(), 0);
    clock_->advance(0.01);
    EXPECT_EQ(saves(), 1);
    clock_->advance(5);
    EXPECT_EQ(saves(), 1);
    auto saved = platform::readPropertyList(platform::readFile(cache()->folder() / "RZCache.plist", platform::kMaxCacheIndexFileLength)->view());
    EXPECT_EQ(saved->size(), 5u);
    EXPECT_EQ(saved->dictionaryIf()->get("burst0"), Value(platform::Date{100 + 1000}));

    // A removal is on disk when it returns, with file work still queued before it (a large write): its file is
    // gone and the index file no longer names it, without waiting for the disk queue.
    auto indexOnDisk = [&] {
        return readPlistDictionaryFile(cache()->folder() / "RZCache.plist", platform::kMaxCacheIndexFileLength);
    };
    cache()->setData(Bytes(std::string(16 << 20, 'L')), "large", 1000);
    cache()->removeCacheForKey("burst0");
    EXPECT_FALSE(platform::fileExists(cache()->folder() / "burst0"));
    ASSERT_TRUE(indexOnDisk());
    EXPECT_FALSE(indexOnDisk()->contains("burst0"));
    EXPECT_TRUE(indexOnDisk()->contains("large"));
    EXPECT_EQ(saves(), 2);
    cache()->clearCache();
    EXPECT_FALSE(platform::fileExists(cache()->folder() / "burst1"));
    ASSERT_TRUE(indexOnDisk());
    EXPECT_TRUE(indexOnDisk()->empty());
    EXPECT_EQ(saves(), 3);
    EXPECT_TRUE(cache()->index().empty());
    // The write's own delayed save, still due, finds the file holding that index already: nothing is written.
    clock_->advance(1);
    EXPECT_EQ(saves(), 3);
    EXPECT_TRUE(indexOnDisk()->empty());
}

// A launch looks keys up in the index file's text without parsing it whole, and answers as the whole parse does:
// every case is asked before and after the parse. The dates go through both readers (before and after the reference
// date, far ahead, exactly now).
TEST_F(RZCacheTest, KeysAreLookedUpInTheIndexTextAsTheWholeParseAnswers) {
    const double now = 100;
    struct Case {
        std::string key;
        Value expiry;  // null: no entry
        bool present;
        bool parsesWhole;  // the text cannot answer for this key
    } cases[] = {
        {"ZILImageLoader-1234567890", Value(platform::Date{now + 60}), true, false},
        {"ZAZBarEntity-RAVazivuDefault", Value(platform::Date{now + 86400 * 365 * 40}), true, false},
        {"expired", Value(platform::Date{now - 1}), false, false},
        {"now", Value(platform::Date{now}), false, false},
        {"a-second-later", Value(platform::Date{now + 1}), true, false},
        {"before-reference", Value(platform::Date{-86400 * 400 + 7}), false, false},
        {"not-a-date", Value("tomorrow"), false, false},
        {"nested", Value(Dictionary{{"inner", Value(platform::Date{now + 60})}}), false, false},
        {"inner", Value(), false, false},  // only a key of the nested dictionary
        {"missing", Value(), false, false},
        {"a&b", Value(platform::Date{now + 60}), true, true},
        {"sp ace", Value(platform::Date{now + 60}), true, true},
    };
    Dictionary index;
    for (const auto& c : cases) {
        if (!c.expiry.isNull()) index.set(c.key, c.expiry);
        testsupport::writeFile(cache()->folder() / RZCache::fileNameForKey(c.key), "file of " + c.key);
    }
    for (int i = 0; i < 2000; ++i) index.set("filler-" + std::to_string(i), Value(platform::Date{now + i}));
    cache()->waitForDiskOperations();
    ASSERT_TRUE(writePlistDictionaryFile(cache()->folder() / RZCache::kIndexFileName, index).ok());
    for (const auto& c : cases) {
        relaunch();
        EXPECT_EQ(cache()->hasCacheForKey(c.key), c.present) << c.key;
        EXPECT_EQ(cache()->indexLoaded(), c.parsesWhole) << c.key;
        EXPECT_EQ(cache()->index().size(), index.size());
        EXPECT_EQ(cache()->hasCacheForKey(c.key), c.present) << c.key;
    }
    relaunch();
    for (const auto& c : cases) {
        if (!c.parsesWhole) {
            EXPECT_EQ(cache()->hasCacheForKey(c.key), c.present) << c.key;
        }
    }
    EXPECT_EQ(cache()->dataForKey("ZILImageLoader-1234567890")->str(), "file of ZILImageLoader-1234567890");
    EXPECT_FALSE(cache()->indexLoaded());
}

// Index texts the text lookup must not trust (or that are simply broken) are parsed whole, and answer as before.
TEST_F(RZCacheTest, IndexTextsThatCouldMisleadALookupAreParsedWhole) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const std::string entry = "\t<key>k</key>\n\t<date>2099-01-01T00:00:00Z</date>\n";
    const std::string tail = "</dict>\n</plist>\n";
    struct Case {
        const char* name;
        std::string text;
        bool present;
    } cases[] = {
        {"plain", head + entry + tail, true},
        {"comment", head + "\t<key>other</key>\n\t<string>x</string>\n<!--\n" + entry + "-->\n" + tail, false},
        {"cdata", head + "\t<key>other</key>\n\t<string><![CDATA[\n" + entry + "]]></string>\n" + tail, false},
        {"twice", head + entry + "\t<key>k</key>\n\t<date>2000-01-01T00:00:00Z</date>\n" + tail, false},
        {"truncated", head + entry, false},
        {"array", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict>\n" + entry +
                      "</dict>\n</array>\n</plist>\n", false},
        {"date with fraction", head + "\t<key>k</key>\n\t<date>2099-01-01T00:00:00.5Z</date>\n" + tail, true},
        {"binary", platform::writePropertyList(Value(Dictionary{{"k", Value(platform::Date{1e9})}}),
                                               platform::PlistFormat::Binary)->str(), true},
        {"garbage", std::string("\0\1\2<dict>", 9), false},
        {"nul in the header",
         std::string("<?xml version=\"1.0\" encoding=\"\0UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n", 69) + entry +
             tail,
         false},
    };
    for (const auto& c : cases) {
        cache()->waitForDiskOperations();  // an expired entry's file went with the last case: write it again
        testsupport::writeFile(cache()->folder() / "k", "v");
        testsupport::writeFile(cache()->folder() / RZCache::kIndexFileName, c.text);
        relaunch();
        EXPECT_EQ(cache()->hasCacheForKey("k"), c.present) << c.name;
        EXPECT_EQ(cache()->indexLoaded(), std::string_view(c.name) != "plain") << c.name;
        (void)cache()->index();
        EXPECT_EQ(cache()->hasCacheForKey("k"), c.present) << c.name;
    }
}

// The lookup reads the index a block at a time: an entry that straddles two blocks (its key, or the date after it)
// is found as well as one inside a block.
TEST_F(RZCacheTest, AnEntryAcrossTheIndexBlocksIsLookedUpInTheText) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const std::string entry = "\t<key>k</key>\n\t<date>2099-01-01T00:00:00Z</date>\n";
    const std::string tail = "</dict>\n</plist>\n";
    const std::size_t block = 32768;  // the lookup's block size
    testsupport::writeFile(cache()->folder() / "k", "v");
    for (std::size_t start = block - entry.size() - 2; start <= block + 2; ++start) {
        // A padding entry puts the entry's first byte at `start`.
        const std::string padHead = "\t<key>pad</key>\n\t<string>";
        const std::string padTail = "</string>\n";
        const std::string pad =
            padHead + std::string(start - head.size() - padHead.size() - padTail.size(), 'x') + padTail;
        testsupport::writeFile(cache()->folder() / RZCache::kIndexFileName, head + pad + entry + tail);
        relaunch();
        EXPECT_TRUE(cache()->hasCacheForKey("k")) << start;
        EXPECT_FALSE(cache()->hasCacheForKey("pad")) << start;  // a string, not a date
        EXPECT_FALSE(cache()->indexLoaded()) << start;
    }
}

// The files of expired entries go once the index is parsed, on the disk queue in batches; a key written again before
// that keeps its new file, and changes made before the parse survive it and reach the saved index.
TEST_F(RZCacheTest, ExpiredFilesGoAfterTheParseAndEarlierChangesSurviveIt) {
    Dictionary index;
    for (int i = 0; i < 600; ++i) {
        const std::string key = "old-" + std::to_string(i);
        index.set(key, Value(platform::Date{50}));
        testsupport::writeFile(cache()->folder() / key, "old");
    }
    index.set("valid", Value(platform::Date{1000}));
    index.set("dropped", Value(platform::Date{1000}));
    testsupport::writeFile(cache()->folder() / "valid", "valid");
    cache()->waitForDiskOperations();
    ASSERT_TRUE(writePlistDictionaryFile(cache()->folder() / RZCache::kIndexFileName, index).ok());
    relaunch();
    cache()->setData(Bytes("new"), "old-599", 60);
    cache()->removeCacheForKey("dropped");
    cache()->waitForDiskOperations();  // runs the save the removal asked for, which parses the index
    EXPECT_TRUE(cache()->indexLoaded());
    EXPECT_EQ(platform::readFile(cache()->folder() / "old-599", platform::kMaxCacheEntryFileLength)->str(), "new");
    EXPECT_EQ(cache()->dataForKey("old-599")->str(), "new");
    EXPECT_FALSE(platform::fileExists(cache()->folder() / "old-0"));
    EXPECT_FALSE(platform::fileExists(cache()->folder() / "old-598"));
    EXPECT_EQ(cache()->dataForKey("valid")->str(), "valid");
    auto saved = readPlistDictionaryFile(cache()->folder() / RZCache::kIndexFileName, platform::kMaxCacheIndexFileLength);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 601u);  // the expired entries stay, reading as absent
    EXPECT_FALSE(saved->contains("dropped"));
    EXPECT_EQ(saved->get("old-599"), Value(platform::Date{160}));
    EXPECT_EQ(*saved, cache()->index());
}

TEST_F(RZCacheTest, KeysStayInsideTheFolderAndTheIndexNameIsReserved) {
    struct Case {
        std::string key, file;
    } cases[] = {
        {"ZAZFriendEntity-sina-123", "ZAZFriendEntity-sina-123"},
        {"ZAZBarEntity-RAVazivuDefault", "ZAZBarEntity-RAVazivuDefault"},
        {"../x", "%2E.%2Fx"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"a/b\\c", "a%2Fb%5Cc"},
        {"50%", "50%25"},
        {"", "%"},
        {"a.b", "a.b"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(RZCache::fileNameForKey(c.key), c.file);
        cache()->setData(Bytes("data " + c.key), c.key, 60);
    }
    cache()->waitForDiskOperations();
    for (auto& c : cases) {
        EXPECT_EQ(cache()->dataForKey(c.key)->str(), "data " + c.key);
        EXPECT_TRUE(platform::fileExists(cache()->folder() / c.file)) << c.file;
    }
    EXPECT_FALSE(platform::fileExists(cache()->folder().parent_path() / "x"));
    auto entries = platform::listDirectory(cache()->folder().parent_path());
    EXPECT_EQ(*entries, std::vector<std::string>{"RZCache"});

    // The reserved key, and a key the index cannot hold, are neither written nor removed.
    EXPECT_EQ(RZCache::fileNameForKey(std::string("n\0l", 3)), "n%00l");
    cache()->setData(Bytes("nul"), std::string("n\0l", 3), 60);
    clock_->advance(1);
    cache()->setData(Bytes("evil"), "RZCache.plist", 60);
    cache()->removeCacheForKey("RZCache.plist");
    cache()->waitForDiskOperations();
    EXPECT_FALSE(cache()->index().contains("RZCache.plist"));
    EXPECT_EQ(cache()->index().size(), std::size(cases));
    EXPECT_TRUE(platform::readPropertyList(platform::readFile(cache()->folder() / "RZCache.plist", platform::kMaxCacheIndexFileLength)->view()).ok());
}

TEST_F(RZCacheTest, SerialDiskQueueLastWriteWins) {
    const std::string big(64 * 1024, 'B');
    std::string last;
    for (int i = 0; i < 200; ++i) {
        last = (i % 2 == 0) ? big + std::to_string(i) : "small" + std::to_string(i);
        cache()->setData(Bytes(last), "alternating", 60);
        if (i % 50 == 25) cache()->removeCacheForKey("alternating");
    }
    cache()->waitForDiskOperations();
    EXPECT_EQ(platform::readFile(cache()->folder() / "alternating", platform::kMaxCacheEntryFileLength)->str(), last);
}

TEST_F(RZCacheTest, PlistImageAndCopy) {
    Value plist(Dictionary{{"a", Value(1)}, {"b", Value(Bytes("x"))}});
    cache()->setPlist(plist, "plist", 60);
    auto image = *platform::Image::fromRgba(2, 1, {255, 0, 0, 255, 0, 0, 255, 128});
    cache()->setImage(image, "picture", 1);
    testsupport::writeFile(dir_ / "source.bin", "copied");
    cache()->copyFilePath(dir_ / "source.bin", "copy", 60);
    cache()->waitForDiskOperations();
    EXPECT_EQ(cache()->plistForKey("plist"), plist);
    EXPECT_EQ(cache()->dataForKey("copy")->str(), "copied");
    clock_->advance(2);
    // An expired picture is still read by imageForKey, but not by dataForKey.
    EXPECT_FALSE(cache()->dataForKey("picture"));
    auto read = cache()->imageForKey("picture");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelWidth(), 2);
    EXPECT_FALSE(cache()->imageForKey("missing"));
    EXPECT_FALSE(cache()->plistForKey("missing"));
}

TEST_F(RZCacheTest, IndexIsSafeToReadFromOtherThreadsWhileTheMainThreadWrites) {
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done) {
                (void)cache()->hasCacheForKey("k5");
                (void)cache()->index();
                (void)cache()->imageForKey("k1");
            }
        });
    }
    for (int i = 0; i < 200; ++i) cache()->setData(Bytes("v"), "k" + std::to_string(i % 10), 60);
    for (int i = 0; i < 10; ++i) cache()->removeCacheForKey("k" + std::to_string(i));
    done = true;
    for (auto& r : readers) r.join();
    EXPECT_TRUE(cache()->index().empty());
}

TEST_F(RZCacheTest, ManagerMultipliesTheLifetimeAndFollowsTheVariableRules) {
    EXPECT_EQ(cache()->defaultTimeoutInterval(), 86400);
    auto& manager = ZAZCacheManager::shareInstance();
    EXPECT_EQ(cache()->defaultTimeoutInterval(), 604800);
    EXPECT_EQ(&ZAZCacheManager::shareInstance(), &manager);

    // A nil variable: nothing stored, stays nil.
    std::optional<Value> variable;
    manager.setCacheToVariable(variable, Value(Dictionary{{"a", Value("1")}}), "CommentShareAccountDic");
    EXPECT_FALSE(variable);
    cache()->waitForDiskOperations();
    EXPECT_FALSE(manager.hasCacheForKey("CommentShareAccountDic"));

    // A value: stored with the seven-day lifetime.
    variable = Value(Dictionary{});
    const Value accounts(Dictionary{{"sina", Value("42")}});
    manager.setCacheToVariable(variable, accounts, "CommentShareAccountDic");
    EXPECT_EQ(variable, accounts);
    cache()->waitForDiskOperations();
    EXPECT_EQ(cache()->index().get("CommentShareAccountDic"), Value(platform::Date{100 + 604800}));
    EXPECT_TRUE(cache()->plistForKey("CommentShareAccountDic")->isBytes());

    // The null object: taken, not stored. A nil source: the variable becomes nil, the earlier archive stays.
    manager.setCacheToVariable(variable, Value(), "CommentShareAccountDic");
    EXPECT_EQ(variable, Value());
    manager.setCacheToVariable(variable, std::nullopt, "CommentShareAccountDic");
    EXPECT_FALSE(variable);
    cache()->waitForDiskOperations();

    // Reading fills only a nil variable.
    std::optional<Value> held = Value("kept");
    manager.changeVariableFromCache(held, "CommentShareAccountDic");
    EXPECT_EQ(held, Value("kept"));
    manager.changeVariableFromCache(variable, "CommentShareAccountDic");
    EXPECT_EQ(variable, accounts);
    std::optional<Value> none;
    manager.changeVariableFromCache(none, "Missing");
    EXPECT_FALSE(none);
}

TEST_F(RZCacheTest, ManagerArchivesObjectsAndFillsTheBarEntityKeyThroughTheHook) {
    platform::registerArchiveClass<Note>("CacheTestNote");
    auto& manager = ZAZCacheManager::shareInstance();
    EXPECT_EQ(manager.getKeyNameFromVariable("ZAZBarEntity"), "ZAZBarEntity-RAVazivuDefault");
    EXPECT_EQ(manager.getKeyNameFromVariable("RAVazivuAccountEntity"), "RAVazivuAccountEntity");
    ZAZCacheManager::setCurrentIdentifierProvider([] { return std::string("other"); });
    EXPECT_EQ(manager.getKeyNameFromVariable("ZAZBarEntity"), "ZAZBarEntity-other");

    auto bar = std::make_shared<Note>("placeholder");
    manager.setCacheToVariable(bar, std::make_shared<Note>("bar of other"), "ZAZBarEntity");
    cache()->waitForDiskOperations();
    EXPECT_TRUE(cache()->hasCacheForKey("ZAZBarEntity-other"));

    std::shared_ptr<Note> loaded;
    manager.changeVariableFromCache(loaded, "ZAZBarEntity");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->text, "bar of other");
    ZAZCacheManager::setCurrentIdentifierProvider({});
    std::shared_ptr<Note> other;
    manager.changeVariableFromCache(other, "ZAZBarEntity");  // "ZAZBarEntity-RAVazivuDefault": nothing stored
    EXPECT_FALSE(other);

    // A nil source empties the variable and keeps the earlier archive.
    ZAZCacheManager::setCurrentIdentifierProvider([] { return std::string("other"); });
    manager.setCacheToVariable(loaded, std::shared_ptr<Note>(), "ZAZBarEntity");
    EXPECT_FALSE(loaded);
    cache()->waitForDiskOperations();
    manager.changeVariableFromCache(loaded, "ZAZBarEntity");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->text, "bar of other");

    // An entry that is not an archive leaves the variable nil and says so in the client's log.
    RZUtils::setOpenLog(true);
    platform::LogCapture log;
    cache()->setPlist(Value(Bytes("not an archive")), "Broken");
    cache()->waitForDiskOperations();
    std::shared_ptr<Note> broken;
    manager.changeVariableFromCache(broken, "Broken");
    EXPECT_FALSE(broken);
    ASSERT_EQ(log.messages("console").size(), 1u);
    EXPECT_NE(log.messages("console")[0].find("] - using NSKeyedUnarchiver NSKeyedUnarchiver error!!  \n"),
              std::string::npos);
    RZUtils::setOpenLog(false);
    platform::unregisterArchiveClass("CacheTestNote");
}

TEST_F(RZCacheTest, DocumentListTakesOverTheOlderFileOnce) {
    auto& manager = ZAZCacheManager::shareInstance();
    const auto docs = platform::Home::documents();
    manager.setValueInDocument(std::string("new-key"), "appkey");
    auto older = platform::writePropertyList(Value(Dictionary{{"appkey", Value("old-key")}, {"userName", Value("u")}}),
                                             platform::PlistFormat::Xml);
    ASSERT_TRUE(platform::writeFileAtomically(docs / "RAVazivuData.plist", *older).ok());

    EXPECT_EQ(manager.getValueFromDocument("appkey"), "new-key");  // the hidden value is kept
    EXPECT_EQ(manager.getValueFromDocument("userName"), "u");      // the older value is carried over
    EXPECT_FALSE(platform::fileExists(docs / "RAVazivuData.plist"));
    manager.setValueInDocument(std::string("v"), "uid-x");
    EXPECT_EQ(manager.getValueFromDocument("userName"), "u");
    manager.setValueInDocument(std::nullopt, "userName");
    EXPECT_FALSE(manager.getValueFromDocument("userName"));
    EXPECT_EQ(manager.getValueFromDocument("uid-x"), "v");
    EXPECT_FALSE(manager.getValueFromDocument("missing"));
}

// The cache's own files that cannot be read are kept aside under a numbered name and logged, never written over: the
// index, an entry, and the hidden document list. The next write makes a new file in their place.
// A pipe planted under the index's name holds up neither a lookup nor the whole parse: it reads as no index, is set
// aside, and the next save writes a real index.
TEST_F(RZCacheTest, APipePlantedAsTheIndexIsSetAsideWithoutWaiting) {
    const auto index = RZCache::defaultFolder() / RZCache::kIndexFileName;
    std::filesystem::create_directories(index.parent_path());
    ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
    relaunch();
    EXPECT_FALSE(cache()->hasCacheForKey("k"));
    cache()->setPlist(Value(1), "k", 60);
    cache()->saveCacheDictionary();
    cache()->waitForDiskOperations();
    EXPECT_TRUE(cache()->plistForKey("k"));
    EXPECT_TRUE(platform::fileExists(index.string() + ".unreadable-1"));
    EXPECT_TRUE(readPlistDictionaryFile(index, platform::kMaxCacheIndexFileLength).ok());
}

TEST_F(RZCacheTest, DamagedFilesAreKeptAsideAndReplaced) {
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 2000; ++i) deep += "<array>";  // past the readers' depth limit, and unfinished
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> plant;  // answers the damaged file
        std::function<void()> use;                      // reads, then writes
        const char* check;                              // a key then readable
    };
    const std::vector<Case> cases = {
        {"index",
         [&] {
             const auto index = RZCache::defaultFolder() / RZCache::kIndexFileName;
             testsupport::writeFile(index, deep);
             return index;
         },
         [&] {
             relaunch();
             cache()->setPlist(Value(1), "k", 60);
             cache()->saveCacheDictionary();
             cache()->waitForDiskOperations();
         },
         "k"},
        {"entry",
         [&] {
             cache()->setPlist(Value(1), "e", 60);
             cache()->waitForDiskOperations();
             testsupport::writeFile(RZCache::defaultFolder() / RZCache::fileNameForKey("e"), "not a property list");
             return RZCache::defaultFolder() / RZCache::fileNameForKey("e");
         },
         [&] {
             EXPECT_FALSE(cache()->plistForKey("e"));
             cache()->setPlist(Value(2), "e", 60);
             cache()->waitForDiskOperations();
         },
         "e"},
        {"document list",
         [&] {
             const auto file = platform::Home::documents() / ".RAVazivuData.plist";
             testsupport::writeFile(file, deep);
             return file;
         },
         [&] {
             EXPECT_FALSE(ZAZCacheManager::shareInstance().getValueFromDocument("appkey"));
             ZAZCacheManager::shareInstance().setValueInDocument(std::string("v"), "appkey");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(platform::Home::path());
        ASSERT_TRUE(platform::Home::set(dir_ / "home").ok());
        relaunch();
        const auto file = c.plant();
        const std::string damaged = testsupport::readFile(file);
        platform::LogCapture log;
        c.use();
        const std::filesystem::path aside = file.string() + ".unreadable-1";
        ASSERT_TRUE(platform::fileExists(aside)) << c.name;
        EXPECT_EQ(testsupport::readFile(aside), damaged) << c.name;
        bool logged = false;
        for (const auto& line : log.messages("share")) logged = logged || line.find(aside.string()) != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
        if (c.check) {
            EXPECT_TRUE(cache()->plistForKey(c.check)) << c.name;
        } else {
            EXPECT_EQ(ZAZCacheManager::shareInstance().getValueFromDocument("appkey"), "v") << c.name;
        }
    }
}

// Whatever stands at the name of a file of the cache or of the document lists and can never be that file (a sparse
// file far over its limit, a pipe, a folder, a link to a device) is refused without being read, logged with what it
// is, kept aside whole, and replaced by the next write: the index and an entry of the cache, the hidden document list
// and the older visible one.
TEST_F(RZCacheTest, FilesThatCannotBeUsedAreKeptAsideByWhatTheyAre) {
    namespace fs = std::filesystem;
    struct Kind {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* said;
    };
    const auto sparse = [](std::uint64_t size) {
        return [size](const fs::path& file) { ASSERT_TRUE(testsupport::writeSparseFile(file, size)); };
    };
    const Kind kinds[] = {
        {"a sparse file of 1 TiB", sparse(std::uint64_t(1) << 40), ": 1099511627776 bytes, over the limit of "},
        {"a sparse file of 2 GiB", sparse(std::uint64_t(2) << 30), ": 2147483648 bytes, over the limit of "},
        {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         ": not a regular file (a named pipe)"},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, ": Is a directory"},
        {"a link to a device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         ": not a regular file (a device)"},
    };
    struct Place {
        const char* what;
        std::function<fs::path()> file;
        std::function<void()> prepare;
        std::function<void()> use;    // reads, then writes
        std::function<bool()> check;  // what was written reads back
    };
    // Made anew by each relaunch.
    const auto manager = [] { return &ZAZCacheManager::shareInstance(); };
    const Place places[] = {
        {"the index", [] { return RZCache::defaultFolder() / RZCache::kIndexFileName; }, [] {},
         [&] {
             relaunch();
             EXPECT_FALSE(cache()->hasCacheForKey("k"));
             cache()->setPlist(Value(1), "k", 60);
             cache()->saveCacheDictionary();
             cache()->waitForDiskOperations();
         },
         [&] { return cache()->plistForKey("k").has_value(); }},
        {"an entry", [] { return RZCache::defaultFolder() / RZCache::fileNameForKey("e"); },
         [&] {
             cache()->setPlist(Value(1), "e", 60);
             cache()->waitForDiskOperations();
         },
         [&] {
             EXPECT_FALSE(cache()->plistForKey("e"));
             cache()->setPlist(Value(2), "e", 60);
             cache()->waitForDiskOperations();
         },
         [&] { return cache()->plistForKey("e") == Value(2); }},
        {"the document list", [] { return platform::Home::documents() / ".RAVazivuData.plist"; }, [] {},
         [&] {
             EXPECT_FALSE(manager()->getValueFromDocument("appkey"));
             manager()->setValueInDocument(std::string("v"), "appkey");
         },
         [&] { return manager()->getValueFromDocument("appkey") == "v"; }},
        {"the older document list", [] { return platform::Home::documents() / "RAVazivuData.plist"; }, [] {},
         [&] { manager()->setValueInDocument(std::string("w"), "userName"); },
         [&] { return manager()->getValueFromDocument("userName") == "w"; }},
    };
    for (const Place& place : places) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(place.what) + ": " + kind.what);
            fs::remove_all(platform::Home::path());
            ASSERT_TRUE(platform::Home::set(dir_ / "home").ok());
            fs::create_directories(RZCache::defaultFolder());
            relaunch();
            place.prepare();
            const fs::path file = place.file();
            fs::remove_all(file);
            kind.plant(file);
            const auto planted = fs::symlink_status(file).type();
            platform::LogCapture log;
            place.use();
            EXPECT_EQ(fs::symlink_status(file.string() + ".unreadable-1").type(), planted);
            const auto lines = log.messages("share");
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.find("cannot be used: cannot read " + file.string() + kind.said) != std::string::npos;
            }));
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.ends_with(" moved aside to " + file.string() + ".unreadable-1");
            }));
            EXPECT_TRUE(place.check());
        }
    }
}

// A process out of descriptors cannot read the index or the document list (every open of them fails with EMFILE,
// while their folders can still be changed): that says nothing about them. Neither is set aside or written over (a
// save of the index is refused, logged; a value for the document list is not stored), and both stay byte for byte as
// they were.
TEST_F(RZCacheTest, WithoutAFreeDescriptorTheIndexAndTheDocumentListStayAsTheyWere) {
    namespace fs = std::filesystem;
    const auto manager = [] { return &ZAZCacheManager::shareInstance(); };
    cache()->setPlist(Value(1), "kept", 600);
    cache()->saveCacheDictionary();
    cache()->waitForDiskOperations();
    manager()->setValueInDocument(std::string("v"), "appkey");
    const fs::path index = cache()->folder() / RZCache::kIndexFileName;
    const fs::path document = platform::Home::documents() / ZAZCacheManager::kDocumentFileName;
    const std::string indexBefore = testsupport::readFile(index), documentBefore = testsupport::readFile(document);
    ASSERT_FALSE(indexBefore.empty());
    ASSERT_FALSE(documentBefore.empty());
    relaunch();
    platform::plantFileFault(index, platform::FileFaultAt::Open, EMFILE, 1000);
    platform::plantFileFault(document, platform::FileFaultAt::Open, EMFILE, 1000);
    std::optional<std::string> outcome;
    {
        platform::LogCapture log;
        std::string said;
        said += std::to_string(cache()->index().size()) + " indexed\n";
        cache()->removeCacheForKey("kept");
        cache()->saveCacheDictionary();
        cache()->waitForDiskOperations();
        manager()->setValueInDocument(std::string("w"), "other");
        said += manager()->getValueFromDocument("appkey").value_or("no value") + "\n";
        for (const auto& line : log.messages("share")) said += line + "\n";
        outcome = said;
    }
    platform::clearFileFaults();
    EXPECT_NE(outcome->find("0 indexed\nno value\n"), std::string::npos) << *outcome;
    EXPECT_NE(outcome->find("the share cache index cannot be read: cannot read " + index.string() +
                            ": Too many open files; left as it is"),
              std::string::npos)
        << *outcome;
    EXPECT_NE(outcome->find("the share cache index is not saved: it could not be read"), std::string::npos) << *outcome;
    EXPECT_NE(outcome->find("the share document property list cannot be read: "), std::string::npos) << *outcome;
    EXPECT_EQ(outcome->find("moved aside"), std::string::npos) << *outcome;
    EXPECT_EQ(testsupport::readFile(index), indexBefore);
    EXPECT_EQ(testsupport::readFile(document), documentBefore);
    EXPECT_FALSE(fs::exists(index.string() + ".unreadable-1"));
    EXPECT_FALSE(fs::exists(document.string() + ".unreadable-1"));
    // With descriptors again, the next use reads the index, and the removal made meanwhile holds.
    EXPECT_FALSE(cache()->hasCacheForKey("kept"));
    cache()->saveCacheDictionary();
    cache()->waitForDiskOperations();
    EXPECT_EQ(testsupport::readFile(index).find("kept"), std::string::npos);
    EXPECT_EQ(manager()->getValueFromDocument("appkey"), "v");
}

// An index the process could not read is read again at the cache's next use that needs it, until a read succeeds: a
// read that fails and then succeeds gives the index's entries, with the changes made meanwhile (a new entry, a
// removal, a clearing) over them, and the next save writes them; no save wrote over the index meanwhile.
TEST_F(RZCacheTest, AnIndexThatCouldNotBeReadIsReadAgainAtItsNextUse) {
    namespace fs = std::filesystem;
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "cleared meanwhile" : "changed meanwhile");
        cache()->clearCache();
        cache()->setPlist(Value(1), "a", 600);
        cache()->setPlist(Value(2), "b", 600);
        cache()->saveCacheDictionary();
        cache()->waitForDiskOperations();
        const fs::path index = cache()->folder() / RZCache::kIndexFileName;
        relaunch();
        // The index cannot be read while the changes are made (however often the cache tries), then it can.
        platform::plantFileFault(index, platform::FileFaultAt::Open, EMFILE, 1000);
        EXPECT_TRUE(cache()->index().empty());  // this use could not read it
        const std::string before = testsupport::readFile(index);
        if (clear) cache()->clearCache();
        cache()->setPlist(Value(3), "c", 600);
        cache()->removeCacheForKey("a");
        cache()->waitForDiskOperations();
        EXPECT_EQ(testsupport::readFile(index), before);  // the removal's save was refused
        platform::clearFileFaults();
        EXPECT_EQ(cache()->hasCacheForKey("b"), !clear);  // read at this use
        EXPECT_TRUE(cache()->hasCacheForKey("c"));
        EXPECT_FALSE(cache()->hasCacheForKey("a"));
        const std::vector<std::string> kept = clear ? std::vector<std::string>{"c"} : std::vector<std::string>{"b", "c"};
        EXPECT_EQ(cache()->index().keys(), kept);
        cache()->saveCacheDictionary();
        cache()->waitForDiskOperations();
        relaunch();
        EXPECT_EQ(cache()->index().keys(), kept);
        EXPECT_EQ(cache()->plistForKey("c"), Value(3));
        EXPECT_EQ(fs::exists(cache()->folder() / "b"), !clear);
        EXPECT_FALSE(fs::exists(index.string() + ".unreadable-1"));
    }
}
