/*
 * Runs the current googletest test a second time in a new process of the same program, and tells
 * the two processes apart by their command line. The parent starts the child with the test's
 * filter and a marker argument, then checks its exit code and printed summary. The child finds
 * both arguments and goes on into the test body.
 */
#include "tests/support/fresh_process.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {

namespace {

// The argument that tells the new process it runs one test alone.
constexpr const char* kAloneArgument = "--avatar-test-alone";

// Whether this process was started by inAFreshProcess for the test `name`.
bool startedAloneFor(const std::string& name) {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string line{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    bool alone = false, filtered = false;
    // The kernel ends each argument with a NUL byte, so "a\0bc\0" gives "a" at 0 and "bc" at 2.
    for (std::size_t start = 0; start < line.size();) {
        std::size_t end = line.find('\0', start);
        if (end == std::string::npos) end = line.size();
        const std::string argument = line.substr(start, end - start);
        alone = alone || argument == kAloneArgument;
        filtered = filtered || argument == "--gtest_filter=" + name;
        start = end + 1;
    }
    return alone && filtered;
}

}  // namespace

bool inAFreshProcess(double killAfterSeconds) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Must come before the start below, or each child would start another.
    if (startedAloneFor(name)) return true;
    const ProcessRun run = runProcess(std::filesystem::read_symlink("/proc/self/exe"),
                                      {"--gtest_filter=" + name, kAloneArgument}, {}, killAfterSeconds);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The exit code alone could be 0 with a filter that matched no test.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.find("[  SKIPPED ]"), std::string::npos) << run.out;
    return false;
}

}  // namespace testsupport
