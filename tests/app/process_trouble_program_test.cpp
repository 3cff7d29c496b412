// The program `avatar` with the process's own trouble planted (tests/support/avatar_trouble_probe_main.cpp: the starts
// of one thread refused, as the system refuses them when it has no thread to give): the run ends with the program's
// own message and status, and the process ends before anything a worker still uses is freed.

#include "tests/support/avatar_program.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace process_trouble_program {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kLaunchToEditor =
    "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 1.6\ntap man\nadvance 3\nquit\n";

// A thread of the launch, or one of the analytics reporter the editor starts (its store's queue: the reporter's other
// workers are still busy when the run ends; before, the end freed what they used: "double free or corruption", or
// an abort or a crash in about one run of three), cannot be started. Each run ends with status 1 and the reason,
// said on standard error and logged, then the host's last line (the host's last: a worker may still log after it);
// nothing else is said on standard error. The reporter's uploads go to a collector that takes the connection and
// never answers.
TEST(ProcessTroubleProgram, ARunThatCannotStartAThreadEndsWithItsMessageAndNothingFreedUnderItsWorkers) {
    int port = 0;
    const int collector = testsupport::listenOnLoopback(port);
    ASSERT_GE(collector, 0);
    struct Case {
        const char* thread;
        int runs;
    };
    const Case cases[] = {{"global", 1}, {"TAL4JCStatStore", 2}};
    for (const Case& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.thread) + ", run " + std::to_string(run + 1));
            testsupport::TempDir home, work;
            const auto r = testsupport::runAvatarAs(
                "avatar_trouble_probe", {"--refuse-thread", c.thread, "100"}, home.path(), work.path(),
                kLaunchToEditor,
                {"--endpoint", "analyticsCollector=http://127.0.0.1:" + std::to_string(port) + "/"}, 120);
            const std::string reason = "the program cannot go on: a block of the queue \"" + std::string(c.thread) +
                                       "\" not run: cannot start the thread \"" + c.thread +
                                       "\": Resource temporarily unavailable";
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, "avatar: " + reason + "\n");
            // The host's own lines end with the reason and the end; a worker may still log after them.
            std::vector<std::string> host;
            for (const auto& line : r.log)
                if (line.rfind("host: ", 0) == 0) host.push_back(line);
            const auto error = std::find(host.begin(), host.end(), "host: error: " + reason);
            ASSERT_NE(error, host.end());
            EXPECT_EQ(host.back(), "host: the process ends without waiting for its workers");
            EXPECT_LT(error, host.end() - 1);
            EXPECT_THAT(r.log, Not(::testing::Contains(HasSubstr("host: quit"))));
        }
    }
    ::close(collector);
}

}  // namespace process_trouble_program
