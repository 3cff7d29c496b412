// The program `avatar` logs the same lines in the same order whatever the speed of its servers: one control script
// (the launch with its share-service requests, the editor with its JY-connect session, the policy and the analytics
// reporter, the share panel's Instagram with its requests) run against loopback servers that answer at once and
// against the same servers answering every request 1.5 s after it came. What a reply brings always comes after the
// work that was ready when it came, and the replies in the order of their requests.

#include "tests/support/avatar_program.h"
#include "tests/support/fake_share_service.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace slow_server_program {

// The JY-connect servers (the policy, the analytics collector, the statistics): the policy asks for an hourly refresh,
// the rest is taken with an empty 200; every answer comes `delay` seconds after its request.
class JYServers {
public:
    explicit JYServers(double delay) {
        auto handler = [delay](const httplib::Request& req, httplib::Response& res) {
            if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));  // a slow server
            if (req.path == "/jyconnectopen/openapi/policy_conf") res.set_content("{\"Common_frequency\":1}", "text/plain");
        };
        server_.server().Get(".*", handler);
        server_.server().Post(".*", handler);
        server_.start();
    }
    std::vector<std::string> endpoints() const {
        const std::string url = server_.baseURL();
        return {"--endpoint", "policyServer=" + url, "--endpoint", "analyticsCollector=" + url, "--endpoint",
                "statisticsServer=" + url};
    }
    int port() const { return server_.port(); }

private:
    testsupport::LoopbackServer server_;
};

// Every occurrence of `from` in the line replaced with `to`.
void replaceAll(std::string& line, const std::string& from, const std::string& to) {
    for (auto at = line.find(from); !from.empty() && at != std::string::npos; at = line.find(from, at + to.size()))
        line.replace(at, from.size(), to);
}

constexpr const char* kScript =
    "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 1.6\n"
    "tap man\nadvance 3\ntap tips\ntap share\nadvance 0.5\ntap Instagram\nadvance 1\ntap Cancel\nadvance 1\nquit\n";

// Every file a run left under `root`, "NAME/path (bytes)", in order.
std::vector<std::string> filesUnder(const std::filesystem::path& root, const std::string& name) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().filename() == "log.txt") continue;
        files.push_back(name + "/" + std::filesystem::relative(entry.path(), root).string() + " (" +
                        std::to_string(entry.file_size()) + ")");
    }
    std::sort(files.begin(), files.end());
    return files;
}

// One run of the script against servers that answer after `delay` seconds (the JY servers only when `withJY`): its
// log as maskedLog gives it, with the servers' ports written as names, and, when asked for, the files it left.
std::vector<std::string> runAgainstServersAnsweringAfter(double delay, bool withJY = true,
                                                         std::vector<std::string>* files = nullptr) {
    testsupport::TempDir home, work;
    testsupport::FakeShareService share("9c41e07b2d6a58f3e1b0c7d4");
    share.setReplyDelay(delay);
    JYServers jy(delay);
    std::vector<std::string> args = {"--apps", "instagram", "--endpoint", "share=" + share.baseURL()};
    if (withJY)
        for (const auto& arg : jy.endpoints()) args.push_back(arg);
    auto run = testsupport::runAvatar(home.path(), work.path(), kScript, args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (files) {
        *files = filesUnder(home.path(), "HOME");
        for (const auto& file : filesUnder(work.path(), "WORK")) files->push_back(file);
    }
    std::vector<std::string> lines = testsupport::maskedLog(run.log, home.path(), work.path());
    for (auto& line : lines) {
        replaceAll(line, "127.0.0.1:" + std::to_string(share.port()), "SHARE");
        replaceAll(line, "127.0.0.1:" + std::to_string(jy.port()), "JY");
        // The saved policy holds the time of the reply that brought it (a stamp of the clock), so its length in
        // bytes follows the clock's digits: 568 bytes at one time, 569 at another.
        const std::string policy = "file: wrote HOME/Documents/KSSdkConfig.plist (";
        if (line.rfind(policy, 0) == 0) line = policy + "N bytes)";
    }
    return lines;
}

// The first difference between two runs' lines, said for a failure ("" when none).
std::string firstDifference(const std::vector<std::string>& atOnce, const std::vector<std::string>& late) {
    for (std::size_t i = 0; i < std::max(atOnce.size(), late.size()); ++i) {
        const std::string a = i < atOnce.size() ? atOnce[i] : "(none)";
        const std::string b = i < late.size() ? late[i] : "(none)";
        if (a != b) return "line " + std::to_string(i + 1) + ":\n  at once: " + a + "\n  late:    " + b;
    }
    return "";
}

TEST(SlowServerProgram, TheSameScriptLogsTheSameLinesInTheSameOrderWhateverTheServersSpeed) {
    const std::vector<std::string> atOnce = runAgainstServersAnsweringAfter(0);
    const std::vector<std::string> late = runAgainstServersAnsweringAfter(1.5);
    // The runs had the replies of the launch's requests (the application information, the counts) and of the
    // Instagram hand-off's (the bar, the accounts, the record of the share).
    for (const char* start : {"share: action 16 GET ", "share: action 18 POST ", "share: action 3 ", "share: action 10 ",
                              "share: action 5 POST "}) {
        EXPECT_TRUE(std::any_of(atOnce.begin(), atOnce.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }))
            << start;
    }
    EXPECT_EQ(atOnce, late) << firstDifference(atOnce, late);
}

// The settle's bound counts from the last reply, not from the command's start: a share service whose every answer
// comes a third of the bound after its request, but whose requests, one after another, take longer than the bound in
// all (the Instagram hand-off's: the bar, the accounts, the record of the share), gives the run the same log and the
// same files as one answering at once: the account caches written, nothing cancelled at the end. The bound is
// shortened to 1.5 s for the test (it is 60 s), the server's delay with it.
TEST(SlowServerProgram, AChainOfRepliesEachWithinTheBoundLogsAndLeavesWhatAServerAnsweringAtOnceDoes) {
    struct ShortSettle {
        ShortSettle() { ::setenv("AVATAR_SETTLE_SECONDS", "1.5", 1); }
        ~ShortSettle() { ::unsetenv("AVATAR_SETTLE_SECONDS"); }
    } shortSettle;
    std::vector<std::string> filesAtOnce, filesLate;
    const std::vector<std::string> atOnce = runAgainstServersAnsweringAfter(0, false, &filesAtOnce);
    const std::vector<std::string> late = runAgainstServersAnsweringAfter(0.5, false, &filesLate);
    for (const char* cache : {"CommentShareAccountDic", "RAVazivuAccountEntity"}) {
        EXPECT_TRUE(std::any_of(filesLate.begin(), filesLate.end(),
                                [&](const std::string& f) { return f.find("/" + std::string(cache) + " (") != std::string::npos; }))
            << cache;
    }
    for (const auto& line : late) EXPECT_EQ(line.find("still busy"), std::string::npos) << line;
    EXPECT_EQ(atOnce, late) << firstDifference(atOnce, late);
    EXPECT_EQ(filesAtOnce, filesLate);
}

}  // namespace slow_server_program
