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

// Runs avatar-tool as a separate process and returns its output, error text and exit code, so the
// tests see what a shell user would. The tests choose a store through the environment by calling
// setenv in this process just before a run and unsetenv afterwards, which relies on the child
// inheriting the environment.
testsupport::ProcessRun tool(const std::vector<std::string>& args) {
    return testsupport::runProcess(testsupport::siblingProgram("avatar-tool"), args);
}

}  // namespace

// The store is chosen as avatar chooses it: --pasteboards DIR, else $AVATAR_PASTEBOARDS (else a folder in the
// temporary folder, which no test may use); the first line says which.
TEST(ShareTool, TwoProcessesWithTheirOwnHomesShareOneIdentity) {
    testsupport::TempDir dir;
    const auto store = dir / "pasteboards";
    // Each row names the store in one way only: either the option goes on every command line, or
    // the flag has the variable set before the runs.
    struct Way {
        const char* name;
        std::vector<std::string> option;  // after "--home DIR"
        bool environment;
    } ways[] = {{"--pasteboards", {"--pasteboards", store.string()}, false}, {"AVATAR_PASTEBOARDS", {}, true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Both ways use the same folders, and a pass ends with home b opted out. Without a fresh
        // store and fresh homes, the second pass would start from what the first one left.
        std::filesystem::remove_all(store);
        std::filesystem::remove_all(dir / "a");
        std::filesystem::remove_all(dir / "b");
        if (way.environment) setenv("AVATAR_PASTEBOARDS", store.c_str(), 1);
        // An empty action leaves out the last argument, which asks for the listing instead of a
        // value or a change.
        auto run = [&](const char* home, std::vector<std::string> action) {
            std::vector<std::string> args{"slotudid", "--home", (dir / home).string()};
            args.insert(args.end(), way.option.begin(), way.option.end());
            args.insert(args.end(), action.begin(), action.end());
            return tool(args);
        };
        const std::string first = "pasteboards " + store.string() + "\n";
        auto a = run("a", {"value"});
        ASSERT_EQ(a.exitCode, 0) << a.err;
        ASSERT_TRUE(a.out.starts_with(first)) << a.out;
        // The identity is cut out by length: 40 characters after the store line. The next check
        // rebuilds the whole output around it, so a longer or shorter identity fails there because
        // the newline is no longer where it is expected.
        const std::string id = a.out.substr(first.size(), 40);
        EXPECT_EQ(a.out, first + id + "\ncode 0 SlotUDID succesfully retrieved\n");
        auto b = run("b", {"value"});
        // The homes have nothing in common but the store, so equal output means b took its
        // identity from what a left there.
        EXPECT_EQ(b.out, a.out);
        auto listing = run("b", {});
        EXPECT_EQ(listing.exitCode, 0) << listing.err;
        EXPECT_TRUE(listing.out.starts_with(first + "record {")) << listing.out;
        // Two homes have asked, so two slots exist: b's record names slot 1, next to slot 0, and
        // no slot 2 was taken.
        EXPECT_NE(listing.out.find("SlotUDID_slot = org.SlotUDID.slot.1;"), std::string::npos) << listing.out;
        EXPECT_NE(listing.out.find("org.SlotUDID.slot.0 {"), std::string::npos);
        EXPECT_NE(listing.out.find("org.SlotUDID.slot.1 {"), std::string::npos);
        EXPECT_EQ(listing.out.find("org.SlotUDID.slot.2"), std::string::npos);
        // Opted out, the identity reads as 40 zeros with code 1.
        auto optout = run("b", {"optout"});
        EXPECT_EQ(optout.exitCode, 0);
        EXPECT_EQ(optout.out, first);
        auto out = run("b", {"value"});
        // The 48 characters after the store line are the 40 zeros, a newline and the 7 of "code 1
        // ". The message that follows is not compared.
        EXPECT_EQ(out.out.substr(0, first.size() + 48), first + std::string(40, '0') + "\ncode 1 ");
        unsetenv("AVATAR_PASTEBOARDS");
    }
}

// --pasteboards names the store read, whatever $AVATAR_PASTEBOARDS says: another store holds none of this run's slots,
// and a store that is not there is said (status 1), not listed as empty.
TEST(ShareTool, TheSlotsListedAreThoseOfTheStoreNamed) {
    testsupport::TempDir dir;
    const auto home = (dir / "home").string();
    const auto store = dir / "store";
    // Fills the store with slot 0. The option stands after the action here and before --home
    // further down, so the tool has to take its arguments in either order.
    ASSERT_EQ(tool({"slotudid", "--home", home, "value", "--pasteboards", store.string()}).exitCode, 0);
    ASSERT_TRUE(std::filesystem::exists(store / "org.SlotUDID.slot.0.pasteboard"));
    std::filesystem::create_directories(dir / "other");
    std::filesystem::permissions(dir / "other", std::filesystem::perms::owner_all);
    // The variable points at the store that holds the slot while the option names the empty one.
    // If the variable won, slot 0 would be listed.
    setenv("AVATAR_PASTEBOARDS", store.c_str(), 1);
    auto other = tool({"slotudid", "--pasteboards", (dir / "other").string(), "--home", home});
    unsetenv("AVATAR_PASTEBOARDS");
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_TRUE(other.out.starts_with("pasteboards " + (dir / "other").string() + "\nrecord {")) << other.out;
    // The space after the name matters: a slot's heading reads "org.SlotUDID.slot.0 {", while a
    // record's mention of a slot ends in ";". Only a listed slot may fail this check, not a
    // mention in the home's record.
    EXPECT_EQ(other.out.find("org.SlotUDID.slot.0 "), std::string::npos) << other.out;

    auto mine = tool({"slotudid", "--home", home, "--pasteboards", store.string()});
    EXPECT_EQ(mine.exitCode, 0) << mine.err;
    EXPECT_NE(mine.out.find("org.SlotUDID.slot.0 {"), std::string::npos) << mine.out;

    const auto absent = dir / "no-store";
    // The store line and the home's record are still printed; only the error text and status 1
    // tell of the missing store, and asking must not create it.
    auto missing = tool({"slotudid", "--home", home, "--pasteboards", absent.string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.out.starts_with("pasteboards " + absent.string() + "\nrecord {")) << missing.out;
    EXPECT_NE(missing.err.find("no pasteboard store at " + absent.string()), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(absent));

    // Malformed command lines end with status 2 and the usage text, apart from status 1 for a
    // failed read. In order: no home, an option without its value, an option given twice, an
    // unknown option, two actions, an unknown action. The first entry is spelled out as a vector
    // because the loop deduces the list's element type from it.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--pasteboards", store.string()},
                                         {"--home", home, "--pasteboards"},
                                         {"--home", home, "--pasteboards", store.string(), "--pasteboards", store.string()},
                                         {"--home", home, "--pasteboard", store.string()},
                                         {"--home", home, "value", "optout"},
                                         {"--home", home, "values"}}) {
        bad.insert(bad.begin(), "slotudid");
        auto run = tool(bad);
        EXPECT_EQ(run.exitCode, 2) << bad.back();
        EXPECT_NE(run.err.find("avatar-tool slotudid --home DIR [--pasteboards DIR] [value|optout|optin]"),
                  std::string::npos)
            << run.err;
    }
}

TEST(ShareTool, CacheListingAndDecipher) {
    testsupport::TempDir dir;
    // With the clock at 0, a lifetime of 60 seconds is listed as 2001-01-01 00:01:00, since 0
    // stands for the start of 2001.
    platform::VirtualClock::installNew(0);
    ASSERT_TRUE(platform::Home::set(dir / "home").ok());
    RZCache::resetCurrentCacheForTesting();
    auto cache = RZCache::currentCache();
    cache->setData(platform::Bytes("abc"), "../x", 60);
    cache->saveCacheDictionary();
    // The tool reads the files from another process, so the disk work must be finished before it
    // starts.
    cache->waitForDiskOperations();
    ZAZCacheManager::shareInstance().setValueInDocument(std::string("9ca1bc65416c6d69b6af3437"), "appkey");
    RZCache::resetCurrentCacheForTesting();
    ZAZCacheManager::resetForTesting();

    auto listing = tool({"share-cache", "--home", (dir / "home").string()});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    // The key's leading dot and its slash are escaped in the file name, so "../x" becomes
    // "%2E.%2Fx" and cannot lead out of the cache folder.
    EXPECT_NE(listing.out.find("  ../x  expires 2001-01-01 00:01:00 +0000  absent  3 bytes  file %2E.%2Fx\n"),
              std::string::npos)
        << listing.out;
    EXPECT_NE(listing.out.find(".RAVazivuData.plist\n  appkey = 9ca1bc65416c6d69b6af3437\n"), std::string::npos);
    platform::Home::clear();

    auto plain = tool({"share-decipher", "--app-key", "9ca1bc65416c6d69b6af3437", "Ew77yW5OCWfHRqdMjmdDlaDrn+8PCD9ciAFgct1lctr="});
    EXPECT_EQ(plain.out, "{\"st\":200,\"msg\":\"ok\",\"data\":{}}\n");
    // A complete command whose text cannot be deciphered gives status 1; the one below, without a
    // key, is a usage error with status 2.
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
        // A separate folder, so that it can be checked for being empty and does not appear in the
        // final list of this test's files.
        testsupport::TempDir empty;
        auto none = tool({"share-cache", "--home", empty.path().string()});
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.out, "no share cache\n");
        EXPECT_NE(none.err.find("no share cache in this home"), std::string::npos) << none.err;
        EXPECT_EQ(*platform::listDirectory(empty.path()), std::vector<std::string>{});
    }

    const auto home = dir / "home";
    const auto list = home / "Documents" / ".RAVazivuData.plist";
    // 1 << 40 is 1099511627776 bytes, far over the limit of 16777216 (1 << 24). Being sparse, the
    // file needs hardly any disk space, and the tool has to refuse it by size.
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
    // Opening a named pipe for reading normally blocks until a writer comes, so a tool that did
    // not look at the file type first could hang here.
    ASSERT_EQ(::mkfifo(slot.c_str(), 0600), 0);
    setenv("AVATAR_PASTEBOARDS", pasteboards.c_str(), 1);
    auto slots = tool({"slotudid", "--home", home.string()});
    unsetenv("AVATAR_PASTEBOARDS");
    // Two things are wrong in this run, the home without user defaults and the unusable slot, and
    // both must be reported: the first must not hide the second.
    EXPECT_EQ(slots.exitCode, 1);
    EXPECT_NE(slots.err.find("no user defaults in this home"), std::string::npos) << slots.err;
    EXPECT_NE(slots.err.find(slot.string() + ": not a regular file (a named pipe) (left as it is"), std::string::npos)
        << slots.err;
    EXPECT_TRUE(std::filesystem::is_fifo(slot));
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        made.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    // Directory iteration has no fixed order, so the paths are sorted before the comparison. The
    // list is exact: a file created, renamed or set aside by any of the runs above would show up
    // in it.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"home", "home/Documents", "home/Documents/.RAVazivuData.plist",
                                              "pasteboards", "pasteboards/org.SlotUDID.slot.0.pasteboard"}));
}
