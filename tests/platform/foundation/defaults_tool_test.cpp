// Runs the built avatar-tool (found next to this test program) as a separate process on a home folder, the way a
// person or a second program would.
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/temp_dir.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

using ToolRun = testsupport::ProcessRun;

// The path is looked up on each call, so SetUp and each run of the tool name the same program.
fs::path toolPath() { return testsupport::siblingProgram("avatar-tool"); }

ToolRun runTool(const std::vector<std::string>& args) { return testsupport::runProcess(toolPath(), args); }

// Each test gets a fixture of its own, and so a fresh temporary folder and home: nothing one test
// stores is seen by another.
class DefaultsToolTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test's body from running, so a tool that was not built is
    // told once, with the path looked for, and not as a row of failed runs.
    void SetUp() override { ASSERT_TRUE(fs::exists(toolPath())) << "build avatar-tool first: " << toolPath(); }

    // Puts the subcommand and the home before the arguments given: defaults({"read", "key"}) runs
    // "avatar-tool defaults --home HOME read key". The vector is taken by value because it is
    // changed here.
    ToolRun defaults(std::vector<std::string> args) {
        args.insert(args.begin(), {"defaults", "--home", home.string()});
        return runTool(args);
    }

    TempDir dir;
    // Must stay below `dir`, since members are initialised in the order they are declared. Only
    // the path is formed: the folder does not exist until a write or a test makes it.
    fs::path home = dir / "home";
};

// The two runs share nothing but the home folder, so the value can only have come through the
// file. The first write also starts from a home that does not exist yet.
TEST_F(DefaultsToolTest, AValueWrittenByOneProcessIsReadByTheNext) {
    ToolRun written = defaults({"write", "firstLaunch", "YES"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");

    ToolRun reading = defaults({"read", "firstLaunch"});
    ASSERT_EQ(reading.exitCode, 0) << reading.err;
    EXPECT_EQ(reading.out, "YES\n");

    // The value is a boolean in the application's store.
    ASSERT_TRUE(Home::set(home).ok());
    // The path is worked out while the home is set and handed to the store, so the home, which is
    // state of this whole process, can be cleared straight after.
    UserDefaults store(UserDefaults::standardPath());
    Home::clear();
    EXPECT_EQ(store.object("firstLaunch"), Value(true));
}

// Each text is checked twice, as the tool prints it and as the store holds it, because print alone
// cannot tell types apart: the integer 42 and the text "42" would both read back as 42.
TEST_F(DefaultsToolTest, WrittenTextsBecomeBooleansIntegersOrStrings) {
    struct Case {
        const char* text;
        Value stored;
        const char* printed;
    };
    // Only the exact capitals YES and NO become booleans. An integer must take up the whole text
    // and fit 64 bits: "007" is stored as 7 and loses its zeros, "42abc" stays text, and
    // 9223372036854775807 is the largest that is still a number.
    const Case cases[] = {
        {"YES", true, "YES"},
        {"NO", false, "NO"},
        {"42", 42, "42"},
        {"-7", -7, "-7"},
        {"007", 7, "7"},
        {"9223372036854775807", INT64_MAX, "9223372036854775807"},
        {"99999999999999999999", "99999999999999999999", "99999999999999999999"},  // too large: stays text
        {"yes", "yes", "yes"},
        {"1.5", "1.5", "1.5"},
        {"42abc", "42abc", "42abc"},
        {"", "", ""},
        {"two words", "two words", "two words"},
        {"Zoë", "Zoë", "Zoë"},
    };
    for (const auto& c : cases) {
        // The same key is written in each round, so a write also has to replace a value of another
        // type, as when 42 follows the boolean of "NO".
        ToolRun written = defaults({"write", "key", c.text});
        ASSERT_EQ(written.exitCode, 0) << c.text << ": " << written.err;
        ToolRun reading = defaults({"read", "key"});
        ASSERT_EQ(reading.exitCode, 0) << c.text << ": " << reading.err;
        EXPECT_EQ(reading.out, std::string(c.printed) + "\n") << c.text;

        ASSERT_TRUE(Home::set(home).ok());
        UserDefaults store(UserDefaults::standardPath());
        Home::clear();
        EXPECT_EQ(store.object("key"), c.stored) << c.text;
    }
}

TEST_F(DefaultsToolTest, ReadingEverything) {
    // Values of every kind, written by the library as the application would.
    ASSERT_TRUE(Home::set(home).ok());
    {
        // The block ends the store's life before the tool starts, so what the tool prints comes
        // from the file and not from an object still open here.
        UserDefaults store(UserDefaults::standardPath());
        ASSERT_TRUE(store.setBool("everLaunched", true).ok());
        ASSERT_TRUE(store.setString("versions", "1.0").ok());
        ASSERT_TRUE(store.setInteger("RAVazivuOpCount", 3).ok());
        ASSERT_TRUE(store.setDictionary("SlotUDID", Dictionary{{"SlotUDID_slot", "org.SlotUDID.slot.0"}}).ok());
    }
    Home::clear();

    ToolRun all = defaults({"read"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    for (const char* expected : {"everLaunched", "YES", "versions", "1.0", "RAVazivuOpCount", "3", "SlotUDID",
                                 "SlotUDID_slot", "org.SlotUDID.slot.0"})
        EXPECT_NE(all.out.find(expected), std::string::npos) << expected << " missing from:\n" << all.out;
    // This holds only together with the loop above: a missing "versions" gives npos, the largest
    // position, and the comparison would pass.
    EXPECT_LT(all.out.find("everLaunched"), all.out.find("versions"));

    ToolRun dictionary = defaults({"read", "SlotUDID"});
    ASSERT_EQ(dictionary.exitCode, 0) << dictionary.err;
    EXPECT_NE(dictionary.out.find("org.SlotUDID.slot.0"), std::string::npos) << dictionary.out;
}

// Reading writes nothing and never prints what it could not read as an empty store: a home that is not there, a home
// without user defaults, and preferences that cannot be used (a pipe, which is not waited on, a sparse file of 1 TiB,
// bytes that are no property list) are each said on standard error with exit status 1, and nothing is made.
TEST_F(DefaultsToolTest, ReadingWhatIsNotThereOrCannotBeReadIsSaidAndWritesNothing) {
    const fs::path preferences = home / "Library" / "Preferences" / "com.avatar.maker.plist";
    struct Case {
        const char* what;
        std::function<void()> plant;  // on a fresh temporary folder
        // A part of the error output, matched anywhere in it. For damaged bytes it stops after the
        // colon, which leaves the parser's own reason open.
        std::string said;
    };
    // The messages are built here, but the plants run later, one a round, after the home has been
    // removed.
    const std::vector<Case> cases = {
        {"no home", [] {}, "no home folder at " + home.string()},
        {"a home without defaults", [&] { fs::create_directories(home); },
         "no user defaults in this home: nothing at " + preferences.string()},
        {"a pipe", [&] {
             fs::create_directories(preferences.parent_path());
             ASSERT_EQ(::mkfifo(preferences.c_str(), 0600), 0);
         },
         preferences.string() + ": not a regular file (a named pipe)"},
        {"a sparse file of 1 TiB", [&] {
             fs::create_directories(preferences.parent_path());
             // The 1 is widened before the shift because an int cannot be shifted by 40. The
             // result, 1099511627776, is the size the message must give.
             ASSERT_TRUE(testsupport::writeSparseFile(preferences, std::uint64_t(1) << 40));
         },
         preferences.string() + ": 1099511627776 bytes, over the limit of 16777216 bytes"},
        {"damaged bytes", [&] { testsupport::writeFile(preferences, "not a property list"); },
         preferences.string() + ": not a property list: "},
    };
    // Lists the paths under the temporary folder, not only under the home, which may not exist.
    // The iterator promises no order, hence the sort. Names are compared, not contents.
    auto tree = [&] {
        std::vector<std::string> items;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) items.push_back(e.path().string());
        std::sort(items.begin(), items.end());
        return items;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases plant at the same path, so the last one's leavings go first; otherwise the
        // sparse file would be written to the pipe.
        fs::remove_all(home);
        c.plant();
        const auto before = tree();
        // Reading everything and reading one key must fail alike: a store that cannot be read is
        // not reported as a key that is missing.
        for (const std::vector<std::string>& read : {std::vector<std::string>{"read"}, {"read", "firstLaunch"}}) {
            ToolRun run = defaults(read);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
        EXPECT_EQ(tree(), before);
    }

    // A key that is not there is said too.
    fs::remove_all(home);
    // Another key is written first so that the home and its store exist; without it the read would
    // fail for want of a home, not of the key.
    ASSERT_EQ(defaults({"write", "something", "1"}).exitCode, 0);
    ToolRun missing = defaults({"read", "nothing"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no value for the key \"nothing\""), std::string::npos) << missing.err;
}

TEST_F(DefaultsToolTest, BadUsageIsExplainedAndChangesNothing) {
    // These go through runTool, since defaults() would add the very --home that some of them leave
    // out.
    const std::vector<std::vector<std::string>> cases = {
        {"defaults"},
        {"defaults", "read"},                                        // no --home
        {"defaults", "--home"},                                      // no folder
        {"defaults", "--home", home.string()},                       // no action
        {"defaults", "--home", home.string(), "write", "key"},       // no value
        {"defaults", "--home", home.string(), "write", "k", "v", "extra"},
        {"defaults", "--home", home.string(), "read", "a", "b"},
        {"defaults", "--home", home.string(), "delete", "key"},
    };
    for (const auto& args : cases) {
        ToolRun run = runTool(args);
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        EXPECT_NE(run.exitCode, 0) << joined;
        EXPECT_FALSE(run.err.empty()) << joined;
        EXPECT_NE(run.err.find("defaults"), std::string::npos) << joined << ": " << run.err;
    }
    // Most of the cases name this home, so a write that went ahead despite its bad arguments, such
    // as the one with "extra", would leave the file here.
    EXPECT_FALSE(fileExists(home / "Library" / "Preferences" / "com.avatar.maker.plist"));
}

}  // namespace
}  // namespace platform
