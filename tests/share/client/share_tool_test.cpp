// avatar-tool's share-client subcommands, run as separate processes: two "apps" with their own homes and one
// pasteboard store agree on one device identity; the cache listing; deciphering.

#include "share/client/rz_cache.h"
#include "share/client/zaz_cache_manager.h"

#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

testsupport::ProcessRun tool(const std::vector<std::string>& args) {
    return testsupport::runProcess(testsupport::siblingProgram("avatar-tool"), args);
}

}  // namespace

TEST(ShareTool, TwoProcessesWithTheirOwnHomesShareOneIdentity) {
    testsupport::TempDir dir;
    setenv("AVATAR_PASTEBOARDS", (dir / "pasteboards").c_str(), 1);
    auto a = tool({"slotudid", "--home", (dir / "a").string(), "value"});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    const std::string id = a.out.substr(0, 40);
    EXPECT_EQ(a.out, id + "\ncode 0 SlotUDID succesfully retrieved\n");
    auto b = tool({"slotudid", "--home", (dir / "b").string(), "value"});
    EXPECT_EQ(b.out, a.out);
    auto listing = tool({"slotudid", "--home", (dir / "b").string()});
    EXPECT_NE(listing.out.find("SlotUDID_slot = org.SlotUDID.slot.1;"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("org.SlotUDID.slot.0 {"), std::string::npos);
    EXPECT_NE(listing.out.find("org.SlotUDID.slot.1 {"), std::string::npos);
    EXPECT_EQ(listing.out.find("org.SlotUDID.slot.2"), std::string::npos);
    // Opted out, the identity reads as 40 zeros with code 1.
    EXPECT_EQ(tool({"slotudid", "--home", (dir / "b").string(), "optout"}).exitCode, 0);
    auto out = tool({"slotudid", "--home", (dir / "b").string(), "value"});
    EXPECT_EQ(out.out.substr(0, 48), std::string(40, '0') + "\ncode 1 ");
    unsetenv("AVATAR_PASTEBOARDS");
}

TEST(ShareTool, CacheListingAndDecipher) {
    testsupport::TempDir dir;
    platform::VirtualClock::installNew(0);
    ASSERT_TRUE(platform::Home::set(dir / "home").ok());
    RZCache::resetCurrentCacheForTesting();
    auto cache = RZCache::currentCache();
    cache->setData(platform::Bytes("abc"), "../x", 60);
    cache->saveCacheDictionary();
    cache->waitForDiskOperations();
    ZAZCacheManager::shareInstance().setValueInDocument(std::string("9c41e07b2d6a58f3e1b0c7d4"), "appkey");
    RZCache::resetCurrentCacheForTesting();
    ZAZCacheManager::resetForTesting();

    auto listing = tool({"share-cache", "--home", (dir / "home").string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("  ../x  expires 2001-01-01 00:01:00 +0000  absent  3 bytes  file %2E.%2Fx\n"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find(".RAVazivuData.plist\n  appkey = 9c41e07b2d6a58f3e1b0c7d4\n"), std::string::npos);
    platform::Home::clear();

    auto plain = tool({"share-decipher", "--app-key", "9c41e07b2d6a58f3e1b0c7d4", "Ew81cJ4RGQrLRfiCbtpZukBeg+5VGU6dcGGkpr5xmls="});
    EXPECT_EQ(plain.out, "{\"st\":200,\"msg\":\"ok\",\"data\":{}}\n");
    auto bad = tool({"share-decipher", "--app-key", "k", "QUJD"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(tool({"share-decipher", "x"}).exitCode, 2);
}

// The listings only read: a home that is not there is said, with exit status 1, and nothing is made; a file of the
// listing that cannot be read is said with its reason (exit status 1) and left as it is, and so is a slot pasteboard
// that cannot be used, which is not kept aside.
TEST(ShareTool, ListingsWriteNothingAndSayWhatTheyCannotRead) {
    testsupport::TempDir dir;
    const auto absent = dir / "absent";
    for (const char* command : {"share-cache", "slotudid"}) {
        SCOPED_TRACE(command);
        auto run = tool({command, "--home", absent.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("no home folder at " + absent.string()), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(absent));
    }

    // A home without a share cache answers so, as a home without the store asked for does for the other listings.
    {
        testsupport::TempDir empty;
        auto none = tool({"share-cache", "--home", empty.path().string()});
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.out, "no share cache\n");
        EXPECT_NE(none.err.find("no share cache in this home"), std::string::npos) << none.err;
        EXPECT_EQ(*platform::listDirectory(empty.path()), std::vector<std::string>{});
    }

    const auto home = dir / "home";
    const auto list = home / "Documents" / ".RAVazivuData.plist";
    ASSERT_TRUE(testsupport::writeSparseFile(list, std::uint64_t(1) << 40));
    auto cache = tool({"share-cache", "--home", home.string()});
    EXPECT_EQ(cache.exitCode, 1);
    EXPECT_NE(cache.out.find(".RAVazivuData.plist\n  unreadable\n"), std::string::npos) << cache.out;
    EXPECT_NE(cache.err.find(list.string() + ": 1099511627776 bytes, over the limit of 16777216 bytes"),
              std::string::npos)
        << cache.err;

    const auto pasteboards = dir / "pasteboards";
    std::filesystem::create_directories(pasteboards);
    std::filesystem::permissions(pasteboards, std::filesystem::perms::owner_all);
    const auto slot = pasteboards / "org.SlotUDID.slot.0.pasteboard";
    ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0);
    setenv("AVATAR_PASTEBOARDS", pasteboards.c_str(), 1);
    auto slots = tool({"slotudid", "--home", home.string()});
    unsetenv("AVATAR_PASTEBOARDS");
    EXPECT_EQ(slots.exitCode, 1);
    EXPECT_NE(slots.err.find("no user defaults in this home"), std::string::npos) << slots.err;
    EXPECT_NE(slots.err.find(slot.string() + ": not a regular file (a named pipe) (left as it is"), std::string::npos)
        << slots.err;
    EXPECT_TRUE(std::filesystem::is_fifo(slot));
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        made.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"home", "home/Documents", "home/Documents/.RAVazivuData.plist",
                                              "pasteboards", "pasteboards/org.SlotUDID.slot.0.pasteboard"}));
}
