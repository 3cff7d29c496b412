// What a test plants for the whole process is forgotten once it ends, however it ended (tests/support/test_main.cpp):
// the first test below plants refused thread starts, a file failure, engine limits and lost work and ends without
// undoing any of it, as a test that fails half-way does; the second, which runs after it, meets none of it.

#include "platform/core/lost_work.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/runloop/thread.h"
#include "platform/web/script_engine.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A file outside any test's temporary folder (one per process), so that the second test can look at the same path.
std::filesystem::path plantedStateFile() {
    static const auto path =
        std::filesystem::temp_directory_path() / ("avatar-planted-state-" + std::to_string(::getpid()));
    return path;
}

TEST(PlantedState, ATestLeavesWhatItPlanted) {
    platform::refuseThreadStartsForTesting("planted", 5);
    platform::plantFileFault(plantedStateFile(), platform::FileFaultAt::Open, EMFILE, 5);
    platform::ScriptEngine::setDefaultMemoryLimit(64 * 1024);
    platform::ScriptEngine::setTimeLimit(0.01);
    platform::ScriptEngine::setEnvironmentTimeLimit(0);
    platform::noteLostWork(platform::Error{platform::kProcessErrorDomain, ENOMEM, "planted"});
    EXPECT_FALSE(platform::startSystemThread("planted", [] {}).ok());
    EXPECT_TRUE(platform::anyWorkLost());
}

TEST(PlantedState, TheNextTestMeetsNoneOfIt) {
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
}

}  // namespace
