// The application host run in this process: options, the launch, the script, a run driven one command at a time,
// errors, time and the event log with its clock times, URLs, pages, dumps and screenshots. The commands that act on
// the screen: host_screen_test.cpp.

#include "host_fixture.h"

#include "platform/core/format.h"
#include "platform/core/lost_work.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/image.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/thread.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"
#include "platform/web/web_view.h"
#include "tests/support/loopback_server.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <atomic>
#include <sstream>

using namespace platform;
using namespace hosttest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// ---- launching and options ----

TEST_F(HostTest, WithoutAScriptLaunchesSettlesAndEnds) {
    // The launch hook only queues a block, so the flag can turn true only if the host turns the
    // main run loop after the launch returns. A block run inside the launch itself would not show
    // that.
    bool posted = false;
    delegate->onLaunch = [&](TestDelegate&) { RunLoop::main().post([&] { posted = true; }); };
    int status = runWith({"host-test", "--home", home.path().string(), "--quiet"});
    EXPECT_EQ(status, kHostExitSuccess);
    EXPECT_EQ(launched, 1);
    EXPECT_TRUE(posted);  // the launch settled before the end
    EXPECT_EQ(delegate->terminated, 1);
    // ElementsAre is exact: the two lines are the whole host log of this run, so a line such as
    // "still busy" from the settle would fail the test too.
    EXPECT_THAT(hostLines(), ElementsAre(HasSubstr("launch host-test on iphone5-ios7, home " + home.path().string()),
                                         "end of the script"));
    EXPECT_TRUE(isDirectory(home.path() / "Documents"));
}

// Work that never ends (a server that never finishes its reply) holds the script for one full settle bound; after
// that every settle of the run waits a second at most, so the script still ends soon after the bound.
TEST_F(HostTest, WorkThatNeverEndsCostsTheScriptOneSettleBound) {
    auto release = std::make_shared<std::atomic<bool>>(false);  // outlives the test: the block reads it last
    delegate->onLaunch = [release](TestDelegate&) {
        // The flag is captured by value as a shared pointer, here and in the outer lambda. A
        // reference to a local would dangle, since the worker may look at the flag once more after
        // the test body has returned.
        DispatchQueue::global()->async([release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    };
    testsupport::writeFile(work / "script.txt", "advance 1\ndump screen\nadvance 1\nquit\n");
    HostOptions options;
    options.settleSeconds = 3;
    const auto started = std::chrono::steady_clock::now();
    int status = runWith({"host-test", "--home", home.path().string(), "--pasteboards", (work / "pasteboards").string(),
                          "--quiet", "--script", (work / "script.txt").string()},
                         options);
    // The clock is read while the block is still looping, since the flag is set only on the next
    // line. The time therefore shows that the host came back without waiting for the block to
    // finish.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    *release = true;
    EXPECT_EQ(status, kHostExitSuccess);
    std::vector<std::string> busy;
    for (const std::string& line : log.messages("host"))
        if (line.find("still busy") != std::string::npos) busy.push_back(line);
    // An assertion, not an expectation: front() of an empty vector is undefined, so the test has
    // to stop here when no busy line was logged.
    ASSERT_FALSE(busy.empty());
    EXPECT_EQ(busy.front(), "-> the network is still busy: nothing came for 3 s");
    // The count starts at 1 because the first message is the one for the full bound of 3 s,
    // checked above. Those after it must have the wording for the shortened wait.
    for (std::size_t i = 1; i < busy.size(); ++i)
        EXPECT_THAT(busy[i], HasSubstr("it waits 1 s at most per command"));
    // One full bound, then a second for each of the four commands and the end (the timers of an `advance` share
    // their command's second): about 8 s. The time bound tells that from every settle waiting its full bound
    // (3 + 5 * 3 s), which no slowness of the machine reaches; the log lines above say which it was.
    EXPECT_LE(busy.size(), 6u);
    EXPECT_LT(seconds, 3 + 5 * 3.0);
}

// AVATAR_SETTLE_SECONDS in the environment sets the settle's bound (tests of whole runs shorten it); a value that is
// no number of seconds above 0 stops the program before the launch.
TEST_F(HostTest, TheEnvironmentSetsTheSettleBound) {
    // The destructor clears the variable however the test is left, by an exception as well. The
    // environment belongs to the whole process, so a value left behind would change the settle
    // bound of the tests that run later.
    struct Unset {
        ~Unset() { ::unsetenv("AVATAR_SETTLE_SECONDS"); }
    } unset;
    // The values lie at the edges of the rule: "0" is just outside the lower end and "86401" one
    // second over the day, "inf" and "nan" are texts that C number parsing accepts, and "2s"
    // starts with a good number but has something after it.
    for (const char* refused : {"abc", "0", "-1", "inf", "nan", "2s", "86401", "1e300"}) {
        SCOPED_TRACE(refused);
        ::setenv("AVATAR_SETTLE_SECONDS", refused, 1);
        ::testing::internal::CaptureStderr();
        const int status = runWith({"host-test", "--home", home.path().string(), "--quiet"});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, kHostExitCannotStart);
        EXPECT_THAT(err, HasSubstr(std::string("AVATAR_SETTLE_SECONDS must be a number of seconds above 0 and at most a day (86400), not \"") +
                                   refused + "\""));
        EXPECT_EQ(launched, 0);
    }
    auto release = std::make_shared<std::atomic<bool>>(false);  // outlives the test: the block reads it last
    delegate->onLaunch = [release](TestDelegate&) {
        DispatchQueue::global()->async([release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    };
    ::setenv("AVATAR_SETTLE_SECONDS", "0.2", 1);
    // No script is given, so the settle after the launch already meets the endless block. The
    // bound of 0.2 also shows that fractions of a second are taken and come back unrounded in the
    // message.
    const int status = runWith({"host-test", "--home", home.path().string(), "--quiet"});
    *release = true;
    EXPECT_EQ(status, kHostExitSuccess);
    EXPECT_TRUE(hostSaid("-> the network is still busy: nothing came for 0.2 s")) << ::testing::PrintToString(hostLines());
}

// Two things are checked together: the script in the options is used when the command line has no
// --script, and programName replaces the first argument in the launch line, where "ignored-name"
// would stand otherwise.
TEST_F(HostTest, RunsTheBuiltInScriptWhenNoScriptIsGiven) {
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = View::make(Screen::main().bounds());
            auto field = TextField::make({20, 100, 280, 30});
            // This identifier is what `tap name` looks for. The field has no text by which it
            // could be found.
            field->setAccessibilityIdentifier("name");
            root->addSubview(field);
            return root;
        });
    };
    HostOptions options;
    options.programName = "builtin-app";
    // No `advance` stands between the tap and the dump, so the clock has not moved and the
    // keyboard is still at its start. The screen is 568 high and the keyboard 216, so it goes from
    // y 568, just below the edge, to 568 - 216 = 352.
    options.builtInScript = "tap name\ndump screen\nquit";
    int status = runWith({"ignored-name", "--home", home.path().string(), "--quiet"}, options);
    EXPECT_EQ(status, kHostExitSuccess);
    EXPECT_TRUE(hostSaid("launch builtin-app on"));
    EXPECT_TRUE(hostSaid("tap name"));
    // The field's keyboard, shown at once and not yet risen: the dump lists it where it is drawn, on its way up.
    EXPECT_THAT(log.messages("dump"),
                ::testing::Contains("Keyboard (0, 568, 320, 216) moving to (0, 352, 320, 216)"));
}

TEST_F(HostTest, DeviceOptionChoosesTheProfile) {
    // Read inside the launch hook, where the profile must already be in force. The start value 0
    // makes the check fail if the hook does not run, and 480 differs from the 568 of the default
    // device.
    double height = 0;
    delegate->onLaunch = [&](TestDelegate&) { height = Screen::main().bounds().height(); };
    EXPECT_EQ(run("quit", {"--device", "iphone4-ios6"}), kHostExitSuccess);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(hostSaid("on iphone4-ios6"));
}

TEST_F(HostTest, BadOptionsStopBeforeTheLaunch) {
    // One wrong command line: the arguments are added after a valid base, and the message is the
    // expected text without the "host-test: " that the check puts before it.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--device", "nokia"}, "unknown device \"nokia\" (the devices are: iphone3-ios6, "},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"stray"}, "unexpected argument \"stray\""},
        {{"--home"}, "--home needs a value"},
        {{"--script", "/nonexistent/script.txt"}, "cannot read the script /nonexistent/script.txt"},
        {{"--bundle", "/nonexistent/bundle"}, "the bundle folder /nonexistent/bundle does not exist"},
        {{"--log", "/nonexistent/folder/log.txt"}, "cannot write the log file /nonexistent/folder/log.txt"},
        {{"--endpoint", "share"}, "--endpoint needs NAME=URL, not \"share\""},
        // A mistyped endpoint would leave the real one at its ".invalid" address without a word.
        {{"--endpoint", "share=http://127.0.0.1:1/", "--endpoint", "sahre=http://127.0.0.1:18731/"},
         "unknown endpoint \"sahre\" in --endpoint (the endpoints are: " + knownEndpointNames() + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"host-test", "--home", home.path().string(), "--quiet"};
        // The case goes last on purpose. For `--home` the line then ends in a second --home with
        // nothing after it, which is how the missing value comes about although the base has a
        // complete --home.
        args.insert(args.end(), c.args.begin(), c.args.end());
        ::testing::internal::CaptureStderr();
        int status = runWith(args);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, kHostExitCannotStart);
        // Only a part of the output is compared, so a message may stop early, as the one for the
        // unknown device does after the first name of the list. The endpoint case ends in a line
        // break and so checks its list to the end.
        EXPECT_THAT(err, HasSubstr("host-test: " + c.message));
        EXPECT_EQ(launched, 0);
    }
}

TEST_F(HostTest, AppsOptionInstallsTheNamedAppsBeforeTheLaunch) {
    std::vector<std::string> installed;
    HostOptions options;
    options.installableApps = {"natter", "jy"};
    options.defaultApps = {"jy"};
    // Stands in for the real installation and records the names in the order of the calls. It runs
    // inside runWith, so the vector can be compared as soon as that returns.
    options.installApp = [&](const std::string& name) -> Status {
        // This holds in the second run as well, after a run that did launch, so it relies on the
        // launch count starting again from 0 with each run.
        EXPECT_EQ(launched, 0);  // before the launch
        installed.push_back(name);
        return {};
    };
    const std::vector<std::string> base = {"host-test", "--home", home.path().string(), "--quiet"};
    auto with = [&](std::vector<std::string> extra) {
        auto args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // The blank after the comma is not part of the name: "natter, jy" must give "natter" and "jy",
    // in the order of the option. The names given replace the default list and are not added to
    // it.
    EXPECT_EQ(runWith(with({"--apps", "natter, jy"}), options), kHostExitSuccess);
    EXPECT_EQ(installed, (std::vector<std::string>{"natter", "jy"}));
    installed.clear();
    EXPECT_EQ(runWith(base, options), kHostExitSuccess);
    EXPECT_EQ(installed, (std::vector<std::string>{"jy"}));  // the program's default

    installed.clear();
    ::testing::internal::CaptureStderr();
    // "natter" is known and stands before the unknown name, yet nothing may be installed. The
    // whole list has to be checked before the first installation, or a refused start would leave
    // some of the apps installed.
    EXPECT_EQ(runWith(with({"--apps", "natter,plaza"}), options), kHostExitCannotStart);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("unknown app \"plaza\" in --apps (the apps are: natter, jy)"));
    EXPECT_TRUE(installed.empty());
    // A program that names no apps has no --apps option.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(runWith(with({"--apps", "natter"})), kHostExitCannotStart);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("unknown option --apps"));
    // An app that cannot be installed stops the start.
    options.installApp = [](const std::string&) -> Status { return Error{"Test", 1, "no room"}; };
    ::testing::internal::CaptureStderr();
    // The text of the returned error has to reach the user after the name of the app. A failed
    // installation counts as a start that could not happen, with the same status as a wrong
    // option.
    EXPECT_EQ(runWith(with({"--apps", "natter"}), options), kHostExitCannotStart);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("cannot install the app natter: no room"));
}

TEST_F(HostTest, HelpPrintsTheUsage) {
    ::testing::internal::CaptureStdout();
    // No --home is passed: help has to be answered without using any home folder given by the test
    // and without launching.
    int status = runWith({"host-test", "--help"});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, kHostExitSuccess);
    EXPECT_THAT(out, HasSubstr("usage: host-test [OPTION]...\n"));
    // Every option, one line each, with the defaults and the device names.
    for (const char* line : {"  --home DIR ", "  --device NAME ", "  --script FILE|- ", "  --log FILE ",
                             "  --pasteboards DIR ", "  --bundle DIR ", "  --endpoint NAME=URL ",
                             "  --script-limit SECONDS ", "  --quiet ", "  --help "})
        EXPECT_NE(out.find(std::string("\n") + line), std::string::npos) << line << "\n" << out;
    // The default home depends on the HOME of whoever runs the test, so the expected text is built
    // from the same variable. HOME must be set, since a path cannot be made from a null pointer.
    EXPECT_THAT(out, HasSubstr("(default: " + (std::filesystem::path(std::getenv("HOME")) / "avatar-home").string()));
    EXPECT_THAT(out, HasSubstr("iphone3-ios6, "));
    EXPECT_THAT(out, HasSubstr("(default: iphone5-ios7)"));
    EXPECT_THAT(out, HasSubstr("; NAME: " + knownEndpointNames() + "\n"));
    EXPECT_EQ(launched, 0);

    // The program's own options come first.
    HostOptions options;
    // Each entry is the option, the placeholder for its value and its description. An empty
    // placeholder means an option without a value, so --demo is followed directly by the blanks
    // before its description.
    options.programOptions = {{"--demo", "", "the demonstration"}, {"--apps", "LIST", "the other apps"}};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runWith({"host-test", "--help"}, options), kHostExitSuccess);
    out = ::testing::internal::GetCapturedStdout();
    // The line break in front makes each search match only at the start of a line, so a mention of
    // an option inside another one's description does not count.
    const auto demo = out.find("\n  --demo "), apps = out.find("\n  --apps LIST "), homeLine = out.find("\n  --home DIR ");
    EXPECT_LT(demo, apps) << out;
    EXPECT_LT(apps, homeLine) << out;
    // npos is the largest value of its type. A missing --demo or --apps fails one of the two
    // comparisons above, but a missing --home would pass `apps < homeLine`, so it needs a check of
    // its own.
    EXPECT_NE(homeLine, std::string::npos) << out;
    EXPECT_THAT(out, HasSubstr(" the other apps\n"));
}

TEST_F(HostTest, AHomeThatCannotBeMadeStopsTheStart) {
    // A plain file stands where a parent folder is needed, so the folder cannot be made whatever
    // rights the user has. A folder without write permission would not stop a test run as root.
    testsupport::writeFile(work / "a-file", "x");
    ::testing::internal::CaptureStderr();
    int status = runWith({"host-test", "--home", (work / "a-file" / "home").string(), "--quiet"});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kHostExitCannotStart);
    EXPECT_THAT(err, HasSubstr("cannot use the home folder"));
    EXPECT_EQ(launched, 0);
}

// ---- script errors ----

TEST_F(HostTest, AnUnknownCommandStopsBeforeTheLaunchWithAClearMessage) {
    ::testing::internal::CaptureStderr();
    // The wrong command stands second, after a good one. No dump may appear in the log, which
    // shows that the whole script is parsed before any of it runs.
    int status = run("dump screen\nfrobnicate now\nquit");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kHostExitCannotStart);
    EXPECT_EQ(launched, 0);
    EXPECT_THAT(err, HasSubstr("line 2: unknown command \"frobnicate\""));
    EXPECT_TRUE(log.messages("dump").empty());
}

// A script file is read through the one file reader with the control script's limit: at the limit it runs, one byte
// over it is refused before anything is launched.
TEST_F(HostTest, AScriptFileOverItsLimitIsRefusedBeforeTheLaunch) {
    const std::string quit = "quit\n";
    // The padding leaves room for the last command: limit - 5 bytes of '#' and the 5 bytes of
    // "quit\n" make exactly the limit. The second run puts one more '#' in front and is one byte
    // over.
    std::string script(kMaxControlScriptLength - quit.size(), '#');
    script += quit;
    EXPECT_EQ(run(script), kHostExitSuccess);
    EXPECT_EQ(launched, 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("#" + script), kHostExitCannotStart);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The run above ended with a count of 1, so the 0 here belongs to the second run alone: the
    // count is kept per run.
    EXPECT_EQ(launched, 0);
    EXPECT_THAT(err, HasSubstr("cannot read the script " + (work / "script.txt").string() +
                               " (a control script is at most 1 MiB)"));
}

TEST_F(HostTest, AFailingStepIsLoggedAndStopsTheScript) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return buttonScreen(&taps); }); };
    ::testing::internal::CaptureStderr();
    // The first and the third step are the same tap. A count of 1 shows both that the steps before
    // the failure took effect and that the script did not go on after it.
    int status = run("tap go\ntap missing\ntap go");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kHostExitFailed);
    EXPECT_EQ(taps, 1);
    std::string expected = "line 2: tap: no visible view has the accessibility id or text \"missing\"";
    EXPECT_TRUE(hostSaid("error: " + expected)) << hostLog();
    EXPECT_THAT(err, HasSubstr("host-test: " + expected));
    // A failed script ends without telling the application that it terminates. A run that reaches
    // `quit` or its end does tell it, as the tests around this one check.
    EXPECT_EQ(delegate->terminated, 0);
}

TEST_F(HostTest, QuitEndsTheScript) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return buttonScreen(&taps); }); };
    // Semicolons separate commands within a line just as line breaks do. The last tap would raise
    // the count to 2 if the script went on after `quit`.
    EXPECT_EQ(run("tap go; quit; tap go"), kHostExitSuccess);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(delegate->terminated, 1);
}

// With a load that never ends (a server that never answers), `quit` ends the program at once: quit is not settled
// itself, and the end stops every load before it settles. (Settled, it waited the second a settle has once the host
// has given up waiting.)
TEST_F(HostTest, QuitWithAStalledServerEndsAtOnce) {
    testsupport::SilentListener silent;
    delegate->onLaunch = [&](TestDelegate&) {
        URLConnection::make(URLRequest(silent.url()), std::make_shared<URLConnectionDelegate>())->start();
    };
    std::optional<std::chrono::steady_clock::time_point> quitAt;
    // The moment is taken when the host logs the command, so the second that the settle after the
    // launch spends on the stalled load is left out of the measurement.
    const int sink = addLogSink([&](std::string_view category, std::string_view message) {
        if (category == "host" && message == "quit") quitAt = std::chrono::steady_clock::now();
    });
    testsupport::writeFile(work / "script.txt", "quit\n");
    HostOptions options;
    options.settleSeconds = 1;  // the launch's settle gives up on the stalled load after a second
    const int status = runWith({"host-test", "--home", home.path().string(), "--pasteboards",
                                (work / "pasteboards").string(), "--quiet", "--script", (work / "script.txt").string()},
                               options);
    const auto ended = std::chrono::steady_clock::now();
    // The sink refers to a local variable of this test, so it has to be removed before the test
    // ends, or a later log line would write to memory that is gone.
    removeLogSink(sink);
    EXPECT_EQ(status, kHostExitSuccess);
    ASSERT_TRUE(quitAt);
    // Half of the one second that a settle would still wait, so a single settle anywhere after
    // `quit` pushes the time over this limit.
    EXPECT_LT(std::chrono::duration<double>(ended - *quitAt).count(), 0.5);
    const std::vector<std::string> lines = hostLines();
    const auto quit = std::find(lines.begin(), lines.end(), "quit");
    ASSERT_NE(quit, lines.end());
    // Only the lines from `quit` on are checked. Before it, the settle after the launch may
    // rightly say that the network is still busy.
    for (auto line = quit; line != lines.end(); ++line) EXPECT_THAT(*line, ::testing::Not(HasSubstr("still busy")));
}

// Work lost to the process's own trouble (a block that could not run: no thread could be started for its queue) ends
// the run at the settle that follows, with the reason; the rest of the script does not run.
TEST_F(HostTest, LostWorkEndsTheRunWithTheReason) {
    // The record of lost work outlives a run. It is cleared here so that nothing from earlier
    // tests ends this run, and again after the run so that the loss made here does not end the
    // runs of later tests.
    forgetLostWorkForTesting();
    // Set up before the run, under the same name that the launch hook gives its queue, so that the
    // refusal meets this queue's thread. The block itself can be empty, since only its not running
    // matters.
    refuseThreadStartsForTesting("host-test.lost", 1);
    delegate->onLaunch = [](TestDelegate&) { DispatchQueue::createSerial("host-test.lost")->async([] {}); };
    ::testing::internal::CaptureStderr();
    const int status = run("tap go; quit");
    const std::string printed = ::testing::internal::GetCapturedStderr();
    forgetLostWorkForTesting();
    EXPECT_EQ(status, kHostExitFailed);
    // The reason names the chain of causes: the block lost, the thread that could not be started,
    // and last the system's own text for the error EAGAIN.
    const std::string reason = "the program cannot go on: a block of the queue \"host-test.lost\" not run: cannot "
                               "start the thread \"host-test.lost\": Resource temporarily unavailable";
    EXPECT_TRUE(hostSaid("error: " + reason)) << ::testing::PrintToString(hostLines());
    EXPECT_THAT(printed, HasSubstr(reason));
    EXPECT_FALSE(hostSaid("tap go"));  // the rest of the script does not run
}

// An application that fails at its launch while background work runs on ends at once: the end waits a second at most
// for what the failure left, not the settle's full bound.
TEST_F(HostTest, AFailedLaunchEndsAtOnce) {
    auto release = std::make_shared<std::atomic<bool>>(false);  // outlives the test: the block reads it last
    delegate->onLaunch = [release](TestDelegate&) {
        DispatchQueue::global()->async([release] {
            while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        // Thrown only after the block has been queued, so the failure leaves work running behind
        // it. Thrown first, there would be nothing for the end to wait for and the test would show
        // nothing.
        throw std::bad_alloc();
    };
    ::testing::internal::CaptureStderr();
    const auto started = std::chrono::steady_clock::now();
    const int status = run("quit");  // the settle's bound is its default, 60 s
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::testing::internal::GetCapturedStderr();
    *release = true;
    EXPECT_EQ(status, kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: the application failed: out of memory (std::bad_alloc)")) << ::testing::PrintToString(hostLines());
    // The limit is far above the second that the end may wait and far below the default bound of
    // 60 s, so a slow machine passes and a full settle does not.
    EXPECT_LT(seconds, 10);
}

TEST_F(HostTest, AnExceptionFromTheApplicationFailsTheRun) {
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([](TestScreen&) {
            auto root = View::make(Screen::main().bounds());
            auto button = Button::make(ButtonType::Custom, {0, 100, 100, 40});
            button->setTitle("Crash");
            // The exception is thrown while the tap is being delivered, not during the launch, so
            // it has to travel out through the control to the host, which reports its what() text.
            // The button has no identifier and is found by its title.
            button->addAction(ControlEventTouchUpInside, [](Control&) { throw std::logic_error("no nib named X"); });
            root->addSubview(button);
            return root;
        });
    };
    ::testing::internal::CaptureStderr();
    int status = run("tap Crash");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: the application failed: no nib named X"));
}

// ---- taps ----

// ---- time ----

TEST_F(HostTest, AdvanceFiresTimersInOrderAtTheirOwnTimes) {
    delegate->onLaunch = [](TestDelegate&) {
        // The timers are added out of order, so firing in the order of their times cannot come
        // from the order of adding. The delay is captured by value because the loop variable is
        // gone when a timer fires.
        for (double delay : {1.0, 0.2, 0.5, 2.5}) {
            RunLoop::main().addTimer(delay, [delay](Timer&) { consoleLog(format("timer %g", delay)); });
        }
        // The last argument makes the timer repeat every 0.4 s, so it is due at 0.4, 0.8 and 1.2,
        // between the single timers.
        RunLoop::main().addTimer(0.4, [](Timer&) { consoleLog("tick"); }, 0.4);
    };
    auto logFile = work / "events.log";
    // The three steps end at 0.3, 1.0 and 1.5 s. The timer at 2.5 s lies beyond the last one and
    // must not fire, and the one at 1.0 s falls exactly on the end of the second step.
    EXPECT_EQ(run("advance 0.3\nadvance 0.7\nadvance 0.5", {"--log", logFile.string()}),
              kHostExitSuccess);
    EXPECT_THAT(log.messages("console"),
                ElementsAre("timer 0.2", "tick", "timer 0.5", "tick", "timer 1", "tick"));

    // The log file has every event with the clock time since the start.
    std::string text = testsupport::readFile(logFile);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Keeps the console lines and the host's advance and end lines. The launch line is left
        // out of the list and looked for separately at the end.
        if (line.find("console:") != std::string::npos || line.find("host: advance") != std::string::npos ||
            line.find("host: end") != std::string::npos)
            lines.push_back(line);
    }
    // Each timer carries its own due time, not the time at which the step began or ended. "timer
    // 1" comes before the third `advance` although both show 1.000: a timer due exactly at the end
    // of a step still belongs to that step.
    EXPECT_THAT(lines, ElementsAre("[   0.000] host: advance 0.3", "[   0.200] console: timer 0.2",
                                   "[   0.300] host: advance 0.7", "[   0.400] console: tick",
                                   "[   0.500] console: timer 0.5", "[   0.800] console: tick",
                                   "[   1.000] console: timer 1", "[   1.000] host: advance 0.5",
                                   "[   1.200] console: tick", "[   1.500] host: end of the script"));
    EXPECT_NE(text.find("[   0.000] host: launch host-test"), std::string::npos);
}

TEST_F(HostTest, EachEventIsOneLineOfTheLogFile) {
    // The line break and the carriage return must reach the file as the two-character forms \n and
    // \r. Written as they are, one event would look like two lines, the second without a time.
    delegate->onLaunch = [](TestDelegate&) { consoleLog("two\nlines\r"); };
    auto logFile = work / "events.log";
    EXPECT_EQ(run("", {"--log", logFile.string()}), kHostExitSuccess);
    EXPECT_THAT(testsupport::readFile(logFile), HasSubstr("\n[   0.000] console: two\\nlines\\r\n"));
}

TEST_F(HostTest, LongLinesAreWrittenCutAndRedacted) {
    // A script's text is cut after 200 bytes, any other line after 300; a secret across the cut shows in no part.
    const std::string script = std::string(190, 's') + "&token=S3CRETVALUE&" + std::string(100000, 'x');
    // The secret is placed at the cut. For the script, 190 + 7 bytes of "&token=" leave 3 of the
    // 200 for the replacement, hence "<re"; here 290 + 10 bytes of "&password=" fill the 300
    // exactly. The secret is therefore replaced before the text is cut. The sizes count the
    // original text: 190 + 7 + 11 + 1 + 100000 = 100209, and 290 + 10 + 11 + 1 + 1000 = 1312.
    const std::string other = std::string(290, 'o') + "&password=S3CRETVALUE&" + std::string(1000, 'y');
    delegate->onLaunch = [&](TestDelegate&) {
        logEvent("script", script);
        logEvent("url", other);
    };
    auto logFile = work / "events.log";
    EXPECT_EQ(run("", {"--log", logFile.string()}), kHostExitSuccess);
    const std::string text = testsupport::readFile(logFile);
    EXPECT_THAT(text, HasSubstr("] script: " + std::string(190, 's') + "&token=<re\xE2\x80\xA6 (100209 bytes)\n"));
    EXPECT_THAT(text, HasSubstr("] url: " + std::string(290, 'o') + "&password=\xE2\x80\xA6 (1312 bytes)\n"));
    // Searches the whole file for pieces of the secret, not just for all of it, because a cut
    // through the middle could leave a part that a search for the full word would miss.
    for (const char* part : {"S3CR", "3CRE", "CRET", "VALUE"}) EXPECT_EQ(text.find(part), std::string::npos) << part;
    // Sinks in the process see the whole texts, redacted.
    EXPECT_THAT(log.messages("script"), ::testing::Contains(redactSecretsForLog(script)));
}

TEST_F(HostTest, WithoutAdvanceNoTimePasses) {
    int fired = 0;
    // One millisecond is less than the commands and their settles are likely to take in real time,
    // so a run loop that followed the real clock would fire this timer. Only `advance` moves the
    // clock.
    delegate->onLaunch = [&](TestDelegate&) { RunLoop::main().addTimer(0.001, [&](Timer&) { ++fired; }); };
    EXPECT_EQ(run("dump screen; dump screen; dump defaults"), kHostExitSuccess);
    EXPECT_EQ(fired, 0);
}

// ---- a run driven one command at a time ----

TEST_F(HostTest, ASessionRunsCommandsOneAtATimeAndGoesOnAfterARefusal) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return buttonScreen(&taps); });
        // The alert is shown at launch and lies above the button screen, which makes the first tap
        // of the session fail for a reason that the next command can remove.
        AlertView::make("Hold", "", nullptr, "OK")->show();
    };
    std::vector<std::string> args = {"host-test", "--home", home.path().string(), "--quiet"};
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so that vector must outlive the session's use
    // of them and must not be changed. The null at the end follows the convention for the argv of
    // main.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Starts at a value that is not success, so the check after the start shows that start()
    // really wrote the status.
    int status = -1;
    auto session = HostSession::start(int(args.size()), argv.data(), [this] { return delegate; }, {}, status);
    ASSERT_TRUE(session);
    EXPECT_EQ(status, kHostExitSuccess);
    Status refused = session->run("tap go");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message, HasSubstr("lies beneath the alert \"Hold\""));
    // The same message as in a script, but without a "line N:" in front, as a command given to a
    // session has no line.
    EXPECT_TRUE(hostSaid("error: tap: Button #go \"Go\" lies beneath the alert \"Hold\""));
    // The first command closes the alert and the second is the tap refused before. That it now
    // succeeds shows that the refusal left the run usable, while in a script the same failure
    // would have ended it.
    EXPECT_TRUE(session->run("tap OK; tap go").ok()) << hostLog();
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(session->run("tap (").ok());  // a malformed line runs nothing
    EXPECT_EQ(session->finish(), kHostExitSuccess);
    EXPECT_EQ(delegate->terminated, 1);
    EXPECT_FALSE(session->run("tap go").ok());  // the run has ended
    EXPECT_EQ(taps, 1);
}

// ---- URLs ----

TEST_F(HostTest, OpenURLReachesTheDelegateAndTheAnswerIsLogged) {
    // The fragment after '#' has to arrive as part of the URL and must not be taken for the start
    // of a comment in the script.
    EXPECT_EQ(run("openurl avatar://share?result=0#done"), kHostExitSuccess);
    EXPECT_THAT(delegate->openedURLs, ElementsAre("avatar://share?result=0#done"));
    EXPECT_TRUE(hostSaid("-> the application handled it"));

    delegate->openURLAnswer = false;
    // The scheme is compared without regard to case and needs no "//" after it. The application
    // still gets the text as it was typed, in capitals.
    EXPECT_EQ(run("openurl AVATAR:again"), kHostExitSuccess);
    // The same delegate serves both runs and its list is not cleared in between, so the URL of the
    // first run is still in front.
    EXPECT_THAT(delegate->openedURLs, ElementsAre("avatar://share?result=0#done", "AVATAR:again"));
    EXPECT_TRUE(hostSaid("-> the application did not handle it"));
}

TEST_F(HostTest, OpenURLRefusesSchemesThatAreNotTheApplications) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("openurl mailto:someone@example.com"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: openurl: the scheme \"mailto\" is not one of the application's "
                         "(avatar, kestrel101947263, JY0613977F, nt7b15e2c90f4a6d31)"))
        << hostLog();
    // Without a colon there is no scheme to compare, so this fails with another message than the
    // unknown scheme above.
    EXPECT_EQ(run("openurl just-text"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("openurl: \"just-text\" is not a URL"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(delegate->openedURLs.empty());
}

TEST_F(HostTest, TheApplicationOpensURLsThroughTheRegistryOfApps) {
    // Both flags start at the opposite of the expected answer, so a launch hook that does not run
    // fails both checks.
    bool canOpenOwn = false, canOpenUnknown = true;
    delegate->onLaunch = [&](TestDelegate&) {
        canOpenOwn = Application::shared().canOpenURL("avatar://x");
        canOpenUnknown = Application::shared().canOpenURL("nosuchapp://x");
    };
    EXPECT_EQ(run(""), kHostExitSuccess);
    EXPECT_TRUE(canOpenOwn);
    EXPECT_FALSE(canOpenUnknown);
}

// ---- pages ----

TEST_F(HostTest, PageEvalRunsInTheTopmostVisibleWebView) {
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([](TestScreen&) {
            auto root = View::make(Screen::main().bounds());
            auto below = WebView::make({0, 0, 320, 200});
            // Both pages define f with a different factor, so the answer tells which view ran it:
            // f(4) gives 8 in the upper view and would give 40 in this one.
            below->loadHTMLString("<script>function f(x){return x*10}</script>", "");
            root->addSubview(below);
            auto top = WebView::make({0, 200, 320, 200});
            top->loadHTMLString("<script>function f(x){return x*2}</script>", "");
            root->addSubview(top);
            auto hidden = WebView::make({0, 400, 320, 100});
            // This view is added last and would be the topmost if hidden views counted. It has no
            // page loaded, so choosing it could not give the expected 8.
            hidden->setHidden(true);
            root->addSubview(hidden);
            return root;
        });
    };
    // The quotes keep the semicolon inside the page's script; without them it would separate two
    // host commands. nothing() is not defined, so the script stops there and the answer is empty,
    // not "2", yet the command counts as done.
    EXPECT_EQ(run("page-eval f(4); page-eval 'nothing(1); 2'"), kHostExitSuccess) << hostLog();
    EXPECT_THAT(hostLines(), ::testing::Contains("-> \"8\""));
    EXPECT_THAT(hostLines(), ::testing::Contains("-> \"\""));
    EXPECT_THAT(log.messages("script"), ::testing::Contains("f(4)"));
}

TEST_F(HostTest, PageEvalNeedsAWebView) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("page-eval 1+1"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("error: line 1: page-eval: no web view is visible in the key window"));
}

// ---- dumps and pictures ----

TEST_F(HostTest, DumpScreenListsTheWindowsViewTree) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return buttonScreen(&taps); }); };
    EXPECT_EQ(run("dump screen"), kHostExitSuccess);
    // Each level of the tree is indented by two more spaces, and subviews follow their parent. The
    // button shows its identifier after '#', the name that `tap` accepts; the label has none and
    // shows only its text.
    EXPECT_THAT(log.messages("dump"),
                ElementsAre("Window (0, 0, 320, 568)", "  View (0, 0, 320, 568)", "    Label (20, 40, 280, 30) \"Hello\"",
                            "    Button #go (60, 200, 200, 40) \"Go\""));
}

TEST_F(HostTest, DumpDefaultsWritesTheStandardStore) {
    delegate->onLaunch = [](TestDelegate&) {
        (void)UserDefaults::standard()->setBool("everLaunched", true);
        (void)UserDefaults::standard()->setString("versions", "1.0");
    };
    EXPECT_EQ(run("dump defaults"), kHostExitSuccess);
    // The list is exact, so the store holds nothing but the two values set at launch. A bool is
    // written as YES, and a string without quotes here.
    EXPECT_THAT(log.messages("dump"), ElementsAre("{", "    everLaunched = YES;", "    versions = 1.0;", "}"));
}

TEST_F(HostTest, ScreenshotWritesAPngOfTheScreen) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = buttonScreen(&taps);
            // A plain colour over the whole screen gives one pixel a known value to compare later.
            root->setBackgroundColor(Color::rgba(0, 0, 1));
            return root;
        });
    };
    std::string absolute = (home.path() / "Documents" / "shot.png").string();
    // Both ways of naming a file are used: a relative name is taken from the home folder, and an
    // absolute path is accepted when it lies inside it.
    EXPECT_EQ(run("screenshot in-home.png; screenshot " + absolute), kHostExitSuccess) << hostLog();
    for (auto path : {home.path() / "in-home.png", home.path() / "Documents" / "shot.png"}) {
        auto bytes = readFile(path, kMaxPictureFileLength);
        // Reading and decoding are asserted, since the lines after them use the results directly
        // and could not go on with an error in their place.
        ASSERT_TRUE(bytes.ok()) << path;
        auto image = Image::decode(*bytes);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ((*image)->pixelWidth(), 640);
        EXPECT_EQ((*image)->pixelHeight(), 1136);
        // The picture has two pixels to a point, 320 x 568 points giving 640 x 1136. This pixel is
        // at point (2, 565), near the lower left corner and clear of the label and the button, so
        // only the blue background can show there.
        EXPECT_EQ((*image)->pixel(4, 1130), (Rgba{0, 0, 255, 255}));
    }
    EXPECT_TRUE(hostSaid("-> " + (home.path() / "in-home.png").string() + " (640x1136 pixels)"));
}

TEST_F(HostTest, ScreenshotIntoAMissingFolderFailsAndWritesNothing) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("screenshot no-such-folder/shot.png"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("error: line 1: screenshot: cannot write " + (home.path() / "no-such-folder/shot.png").string()))
        << hostLog();
    // The missing folder must not be made on the way: a mistyped path should end in an error, not
    // in a new folder.
    EXPECT_FALSE(fileExists(home.path() / "no-such-folder"));
}

TEST_F(HostTest, ScreenshotOutsideTheHomeIsRefusedAndWritesNothing) {
    std::filesystem::create_directories(work / "outside");
    // A link inside the home that leads out of it. "elsewhere/x.png" looks like a path within the
    // home, so the check has to follow links and cannot compare the text alone.
    std::filesystem::create_symlink(work / "outside", home.path() / "elsewhere");
    // Four ways out: a step up at the start, a step up hidden behind a real folder, an absolute
    // path elsewhere and the link. The message must repeat the name as it was given, not the path
    // it leads to.
    const std::string cases[] = {"../x.png", "Documents/../../x.png", (work / "outside" / "x.png").string(),
                                 "elsewhere/x.png"};
    for (const auto& name : cases) {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run("screenshot " + name), kHostExitFailed);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(hostSaid("error: line 1: screenshot: " + name + " is outside the home folder " +
                             home.path().string() + " (give a file name inside it)"))
            << hostLog();
    }
    // "../x.png" and "Documents/../../x.png" both lead to this place. The error alone would not
    // show that no file was written before the refusal, so the targets are looked at as well.
    EXPECT_FALSE(fileExists(home.path().parent_path() / "x.png"));
    EXPECT_FALSE(fileExists(work / "x.png"));
    // The folder reached by the absolute path and through the link has to be wholly empty, so a
    // leftover under another name, such as a temporary file, would be noticed too.
    EXPECT_TRUE(listDirectory(work / "outside")->empty());
}

}  // namespace
