// avatar-tool's share-client subcommands, run as separate processes: two "apps" with their own homes and one
// pasteboard store agree on one device identity; the cache listing; deciphering.

#include "share/client/rz_cache.h"
#include "share/client/zaz_cache_manager.h"

#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
