// The demo program host-demo (built next to this test) run as a separate process: the two screens, the push
// transition, the release of the first screen, its built-in script and its screenshot.

#include "platform/foundation/file_size_limits.h"
#include "platform/graphics/image.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Colours drawn from fractions may round either way by one.
void expectNear(platform::Rgba got, platform::Rgba want) {
    auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    EXPECT_TRUE(near(got.r, want.r) && near(got.g, want.g) && near(got.b, want.b) && near(got.a, want.a))
        << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << "," << int(got.a) << " want "
        << int(want.r) << "," << int(want.g) << "," << int(want.b) << "," << int(want.a);
}

class HostDemoTest : public ::testing::Test {
protected:
    struct Run {
        int status = -1;
        std::string out, err;
        std::vector<std::string> log;  // the lines of the --log file
    };

    // Runs host-demo with the arguments (and, when given, the script on standard input via --script -).
    Run runDemo(std::vector<std::string> args, const std::string* stdinScript = nullptr) {
        fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "host-demo";
        std::string command = shellQuoted(exe.string()) + " --home " + shellQuoted(home.path().string()) + " --pasteboards " +
                              shellQuoted((work / "pasteboards").string()) + " --log " + shellQuoted((work / "log.txt").string());
        for (auto& a : args) command += " " + shellQuoted(a);
        if (stdinScript) {
            testsupport::writeFile(work / "stdin.txt", *stdinScript);
            command += " --script - < " + shellQuoted((work / "stdin.txt").string());
        }
        command += " > " + shellQuoted((work / "out.txt").string()) + " 2> " + shellQuoted((work / "err.txt").string());
        Run run;
        int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = testsupport::readFile(work / "out.txt");
        run.err = testsupport::readFile(work / "err.txt");
        std::istringstream in(testsupport::readFile(work / "log.txt"));
        for (std::string line; std::getline(in, line);) run.log.push_back(line);
        return run;
    }

    Run runScript(const std::string& script, std::vector<std::string> args = {}) {
        testsupport::writeFile(work / "script.txt", script);
        args.insert(args.begin(), {"--script", (work / "script.txt").string()});
        return runDemo(args);
    }

    // Index of the first log line at or after `from` that contains `part`, or -1.
    static int find(const std::vector<std::string>& log, const std::string& part, int from = 0) {
        for (int i = std::max(from, 0); i < int(log.size()); ++i) {
            if (log[std::size_t(i)].find(part) != std::string::npos) return i;
        }
        return -1;
    }

    static std::string joined(const std::vector<std::string>& log) {
        std::string all;
        for (auto& l : log) all += l + "\n";
        return all;
    }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(HostDemoTest, NextShowsScreenBBehindAPushFromTheRightAndReleasesScreenA) {
    Run run = runScript("dump screen; tap next; dump screen; quit");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto& log = run.log;
    SCOPED_TRACE(joined(log));

    int firstDump = find(log, "] host: dump screen");
    int tap = find(log, "] host: tap next", firstDump);
    int secondDump = find(log, "] host: dump screen", tap);
    int quit = find(log, "] host: quit", secondDump);
    ASSERT_GE(firstDump, 0);
    ASSERT_GT(tap, firstDump);
    ASSERT_GT(secondDump, tap);
    ASSERT_GT(quit, secondDump);

    // Screen A, then screen B.
    int labelA = find(log, "dump:     Label (20, 60, 280, 40) \"Screen A\"", firstDump);
    int nextButton = find(log, "dump:     Button #next (85, 240, 150, 44) \"Next\"", firstDump);
    EXPECT_GT(labelA, firstDump);
    EXPECT_LT(labelA, tap);
    EXPECT_GT(nextButton, firstDump);
    EXPECT_LT(nextButton, tap);
    int labelB = find(log, "dump:     Label (20, 60, 280, 40) \"Screen B\"", secondDump);
    EXPECT_GT(labelB, secondDump);
    EXPECT_GT(find(log, "dump:     Button #back (20, 120, 130, 44) \"Back\"", secondDump), secondDump);
    EXPECT_GT(find(log, "dump:     WebView #page (20, 190, 280, 200)", secondDump), secondDump);
    EXPECT_EQ(find(log, "\"Screen A\"", secondDump), -1);

    // The 0.7 s push from the right on both views, then B is the root, then A is released, all during the tap.
    int pushA = find(log, "] transition: push fromRight 0.7s", tap);
    ASSERT_GT(pushA, tap);
    EXPECT_THAT(log[std::size_t(pushA)], HasSubstr("layer=View of ScreenA"));
    int pushB = find(log, "] transition: push fromRight 0.7s", pushA + 1);
    ASSERT_GT(pushB, pushA);
    EXPECT_THAT(log[std::size_t(pushB)], HasSubstr("layer=View of ScreenB"));
    int rootB = find(log, "] screen: root ScreenB", tap);
    int releasedA = find(log, "] screen: released ScreenA", tap);
    EXPECT_GT(rootB, pushB);
    EXPECT_GT(releasedA, rootB);
    EXPECT_LT(releasedA, secondDump);

    // Every line carries the clock time; no time passed without an advance.
    for (auto& line : log) EXPECT_EQ(line.rfind("[   0.000] ", 0), 0u) << line;
    // The log also went to standard error.
    EXPECT_THAT(run.err, HasSubstr("screen: released ScreenA"));
}

TEST_F(HostDemoTest, BuiltInScriptShowsOffTheHostAndLeavesAScreenshotInTheHome) {
    Run run = runDemo({"--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto& log = run.log;
    SCOPED_TRACE(joined(log));
    EXPECT_TRUE(run.err.empty()) << run.err;  // --quiet: the log goes to the file only
    EXPECT_GE(find(log, "[   0.700] host: dump screen"), 0);
    EXPECT_GE(find(log, "script: twice(21)"), 0);
    EXPECT_GE(find(log, "host: -> \"42\""), 0);
    EXPECT_GE(find(log, "alert: show \"Demo\" \"An alert shown by screen B.\" buttons: \"OK\", \"Again\""), 0);
    EXPECT_GE(find(log, "console: screen B: alert button 0"), 0);

    auto bytes = testsupport::readFile(home.path() / "demo-screen.png");
    auto image = platform::Image::decode(bytes);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((*image)->pixelWidth(), 640);
    EXPECT_EQ((*image)->pixelHeight(), 1136);
    // Screen B's background in a corner, the blue of the "Back" button at its centre, the page's white inside the
    // web view.
    expectNear((*image)->pixel(4, 1130), {255, 247, 224, 255});
    expectNear((*image)->pixel(2 * 30, 2 * 140), {41, 115, 217, 255});
    expectNear((*image)->pixel(2 * 160, 2 * 350), {255, 255, 255, 255});
}

TEST_F(HostDemoTest, BackReturnsToANewScreenAFromTheLeft) {
    std::string script = "tap next\ntap back\ndump screen\n";
    Run run = runDemo({"--quiet"}, &script);
    ASSERT_EQ(run.status, 0) << run.err;
    SCOPED_TRACE(joined(run.log));
    int back = find(run.log, "host: tap back");
    ASSERT_GE(back, 0);
    EXPECT_GT(find(run.log, "transition: push fromLeft 0.7s", back), back);
    EXPECT_GT(find(run.log, "screen: released ScreenB", back), back);
    EXPECT_GT(find(run.log, "\"Screen A\"", back), back);
}

TEST_F(HostDemoTest, AnotherDeviceGivesAnotherScreenSize) {
    Run run = runScript("screenshot small.png", {"--device", "iphone4-ios6", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto image = platform::Image::decode(testsupport::readFile(home.path() / "small.png"));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ((*image)->pixelWidth(), 640);
    EXPECT_EQ((*image)->pixelHeight(), 960);
}

TEST_F(HostDemoTest, BundleOptionChoosesTheBundle) {
    // A copy of the bundle whose demo page doubles differently.
    fs::path bundle = work / "bundle";
    fs::copy(fs::read_symlink("/proc/self/exe").parent_path() / "resources", bundle, fs::copy_options::recursive);
    testsupport::writeFile(bundle / "demo" / "demo.html", "<script>function twice(x){return x*3}</script>");
    Run run = runScript("tap next; page-eval twice(5)", {"--bundle", bundle.string(), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_GE(find(run.log, "navigation: file://" + (bundle / "demo" / "demo.html").string() + " allowed"), 0)
        << joined(run.log);
    EXPECT_GE(find(run.log, "host: -> \"15\""), 0) << joined(run.log);
}

TEST_F(HostDemoTest, UnknownCommandFailsWithAClearMessage) {
    Run run = runScript("dump screen\nshake left\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("host-demo: the script " + (work / "script.txt").string() +
                                   ", line 2: unknown command \"shake\""));
    EXPECT_TRUE(run.log.empty());  // nothing ran
}

// Standard input is read up to the control script's limit and no further: a longer script is refused, nothing run.
TEST_F(HostDemoTest, AScriptOnStandardInputOverItsLimitIsRefused) {
    std::string script;
    while (script.size() <= platform::kMaxControlScriptLength) script += "advance 0\n";
    Run run = runDemo({"--quiet"}, &script);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("host-demo: the script on standard input is longer than a control script may be "
                                   "(1 MiB); nothing was run"));
    EXPECT_TRUE(run.log.empty());

    script = "dump screen\n" + std::string(platform::kMaxControlScriptLength - 12 - 5, '#') + "\nquit";
    ASSERT_EQ(script.size(), platform::kMaxControlScriptLength);
    run = runDemo({"--quiet"}, &script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GE(find(run.log, "host: quit"), 0) << joined(run.log);
}

TEST_F(HostDemoTest, AFailingStepExitsNonZeroAfterLogging) {
    Run run = runScript("tap next\ntap next\ndump screen", {"--quiet"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("host-demo: line 2: tap: no visible view has the accessibility id or text \"next\""));
    EXPECT_GE(find(run.log, "host: error: line 2: tap: no visible view"), 0);
    EXPECT_EQ(find(run.log, "dump:"), -1);
}

}  // namespace
