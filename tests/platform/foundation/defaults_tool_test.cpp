// Runs the built avatar-tool (found next to this test program) as a separate process on a home folder, the way a
// person or a second program would.
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <cstdint>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

fs::path toolPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "avatar-tool"; }

// Runs the tool with the arguments and collects its exit code and output.
ToolRun runTool(const std::vector<std::string>& args) {
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::string program = toolPath().string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        run.err = "cannot start " + program;
        return run;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class DefaultsToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(toolPath())) << "build avatar-tool first: " << toolPath(); }

    ToolRun defaults(std::vector<std::string> args) {
        args.insert(args.begin(), {"defaults", "--home", home.string()});
        return runTool(args);
    }

    TempDir dir;
    fs::path home = dir / "home";
};

TEST_F(DefaultsToolTest, AValueWrittenByOneProcessIsReadByTheNext) {
    ToolRun written = defaults({"write", "firstLaunch", "YES"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out, "");

    ToolRun reading = defaults({"read", "firstLaunch"});
    ASSERT_EQ(reading.exitCode, 0) << reading.err;
    EXPECT_EQ(reading.out, "YES\n");

    // The value is a boolean in the application's store.
    ASSERT_TRUE(Home::set(home).ok());
    UserDefaults store(UserDefaults::standardPath());
    Home::clear();
    EXPECT_EQ(store.object("firstLaunch"), Value(true));
}

TEST_F(DefaultsToolTest, WrittenTextsBecomeBooleansIntegersOrStrings) {
    struct Case {
        const char* text;
        Value stored;
        const char* printed;
    };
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
    EXPECT_LT(all.out.find("everLaunched"), all.out.find("versions"));

    ToolRun dictionary = defaults({"read", "SlotUDID"});
    ASSERT_EQ(dictionary.exitCode, 0) << dictionary.err;
    EXPECT_NE(dictionary.out.find("org.SlotUDID.slot.0"), std::string::npos) << dictionary.out;
}

TEST_F(DefaultsToolTest, ReadingAnEmptyHome) {
    ToolRun all = defaults({"read"});
    EXPECT_EQ(all.exitCode, 0) << all.err;

    ToolRun missing = defaults({"read", "nothing"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("nothing"), std::string::npos) << missing.err;
}

TEST_F(DefaultsToolTest, BadUsageIsExplainedAndChangesNothing) {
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
    EXPECT_FALSE(fileExists(home / "Library" / "Preferences" / "com.avatar.maker.plist"));
}

}  // namespace
}  // namespace platform
