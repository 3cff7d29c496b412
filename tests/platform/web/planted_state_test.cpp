// What a test plants for the whole process is forgotten once it ends, however it ended (tests/support/test_main.cpp):
// the first test below plants refused thread starts, a file failure, engine limits, lost work, a home folder, an
// endpoint's address and a clock and ends without undoing any of it, as a test that fails half-way does; the second,
// run after it, meets none of it. Run without the first before it (alone, by a filter, or shuffled), the second runs
// the two of them in that order as a process of its own and expects that run to pass, so it never passes having
// checked nothing.

#include "platform/core/lost_work.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/thread.h"
#include "platform/web/script_engine.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A file outside any test's temporary folder (one per process), so that the second test can look at the same path.
std::filesystem::path plantedStateFile() {
    static const auto path =
        std::filesystem::temp_directory_path() / ("avatar-planted-state-" + std::to_string(::getpid()));
    return path;
}

// Whether the first test has planted its state in this process.
bool planted = false;

constexpr const char* kBothInOrder =
    "--gtest_filter=PlantedState.ATestLeavesWhatItPlanted:PlantedState.TheNextTestMeetsNoneOfIt";
// The argument that marks the process of its own: there the first test must have run.
constexpr const char* kInOrderArgument = "--avatar-planted-state-in-order";

bool startedInOrder() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return line.find(std::string(kInOrderArgument) + '\0') != std::string::npos;
}

TEST(PlantedState, ATestLeavesWhatItPlanted) {
    platform::refuseThreadStartsForTesting("planted", 5);
    platform::plantFileFault(plantedStateFile(), platform::FileFaultAt::Open, EMFILE, 5);
    platform::ScriptEngine::setDefaultMemoryLimit(64 * 1024);
    platform::ScriptEngine::setTimeLimit(0.01);
    platform::ScriptEngine::setEnvironmentTimeLimit(0);
    platform::noteLostWork(platform::Error{platform::kProcessErrorDomain, ENOMEM, "planted"});
    testsupport::TempDir home;
    ASSERT_TRUE(platform::Home::set(home.path()).ok());
    platform::setEndpointOverride("planted", "http://127.0.0.1:9/");
    platform::VirtualClock::installNew(5);
    EXPECT_FALSE(platform::startSystemThread("planted", [] {}).ok());
    EXPECT_TRUE(platform::anyWorkLost());
    EXPECT_TRUE(platform::Home::isSet());
    EXPECT_EQ(platform::Clock::current(), 5);
    planted = true;
}

TEST(PlantedState, TheNextTestMeetsNoneOfIt) {
    if (!planted) {
        ASSERT_FALSE(startedInOrder()) << "the first test did not run before this one";
        // Nothing was planted before this test in this process: the two run in order in a process of their own.
        const auto run = testsupport::runProcess(std::filesystem::read_symlink("/proc/self/exe"),
                                                 {kBothInOrder, "--gtest_shuffle=0", "--gtest_repeat=1",
                                                  kInOrderArgument},
                                                 {}, 120);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 2 tests."), std::string::npos) << run.out << run.err;
        return;
    }
    planted = false;  // a repeated or shuffled run plants again before it counts on it
    auto started = platform::startSystemThread("planted", [] {});
    EXPECT_TRUE(started.ok()) << started.error().message;
    if (started.ok()) started->join();
    testsupport::writeFile(plantedStateFile(), "whole");
    const auto read = platform::readFile(plantedStateFile(), 64);
    std::filesystem::remove(plantedStateFile());
    EXPECT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(platform::ScriptEngine::defaultMemoryLimit(), platform::ScriptEngine::kDefaultMemoryLimit);
    EXPECT_EQ(platform::ScriptEngine::timeLimit(), platform::ScriptEngine::kDefaultTimeLimit);
    EXPECT_EQ(platform::ScriptEngine::environmentTimeLimit(), platform::ScriptEngine::kEnvironmentTimeLimit);
    EXPECT_FALSE(platform::anyWorkLost());
    EXPECT_FALSE(platform::Home::isSet());
    EXPECT_EQ(platform::endpointOverride("planted"), std::nullopt);
    EXPECT_EQ(dynamic_cast<platform::VirtualClock*>(&platform::Clock::the()), nullptr);  // the real clock again
}

}  // namespace
