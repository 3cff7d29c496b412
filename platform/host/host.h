#pragma once
// The application host: runs an application delegate as a program and drives it with a control script of a person's
// actions (control_script.h).
//
//   program [OPTION]...
//
//   --home DIR         the application's home folder, created when missing (default: HostOptions::home, else
//                      $HOME/avatar-home, else ./avatar-home)
//   --device NAME      the device profile (platform/ui/device.h; default HostOptions::device, "iphone5-ios7")
//   --script FILE|-    the control script (at most 1 MiB), from a file or from standard input. Without it the
//                      program runs HostOptions::builtInScript when the application has one, else launches, lets the
//                      launch settle and ends.
//   --log FILE         also write the event log to FILE (replaced)
//   --pasteboards DIR  the pasteboard store shared with other processes (default: the pasteboard module's own)
//   --bundle DIR       the application bundle (default: bin/resources beside the program, or $AVATAR_BUNDLE)
//   --endpoint NAME=URL  the address of a client library's network endpoint, overriding the bundle's setting
//                      (platform/foundation/endpoints.h); may be given more than once; a NAME that is no known
//                      endpoint stops the start (status 2) with the names there are
//   --apps LIST        install these simulated apps (comma-separated names) before the launch; only for programs
//                      that name their apps (HostOptions::installableApps); an unknown name stops the start
//   --script-limit SECONDS  the time budget of a page script (platform/web/script_engine.h; default 10)
//   --quiet            do not write the event log to standard error
//   --help             print every option, one line each (the program's own first), and end
//
// The options are a table in host.cpp (hostOptions()); the help is written from it and from
// HostOptions::programOptions, so adding an option is adding its line there.
//
// What happens: the host checks the options and reads and checks the whole script (nothing runs when either is
// wrong; a script longer than kMaxControlScriptLength, platform/foundation/file_size_limits.h, is refused), installs the clock, attaches the log, sets the home folder, the device profile, the pasteboard store and
// the bundle, installs the registry of other apps as the application's URL opener and the --apps apps in it, makes
// the application delegate, launches the application (didFinishLaunching) and then runs the script one command at a
// time. After the launch and after every command the host settles the application's work (see Settling below), so
// the application's posted work (a replaced screen's release, a web view's load, a request's reply, a file written in
// the background) is done before the next command. At the end of the script once the last command has settled, or
// at `quit` at once (quit itself is not settled: the end stops every load first), the application hears
// willTerminate; the host settles again, lets go of the application, settles once more
// and then waits until every atomic write the program started (platform/foundation/files.h) has finished or been
// rolled back (at most 60 s of real time, else the line "-> a file write is still under way after 60 s"), so that
// the end of the program never cuts a file write off half-way.
//
// Settling: the host runs the main run loop until, all at the same moment, the loop has nothing ready, no network
// load is in flight and no block of the global or a serial dispatch queue is waiting or running
// (runMainLoopUntilSettled, platform/net/url_connection.h); work that posts work is followed to its end. The wait is
// bounded by 60 s of real time counted from the last progress (a reply that came, a background block that finished),
// so a chain of requests each answered within 60 s settles whatever its length, and by five times that in all, so a
// server that answers just in time, again and again, cannot hold a command for ever. When the bound runs out the host
// logs "-> the network is still busy: nothing came for 60 s" (or "... after 300 s in all") and goes on, and from then
// on every settle of the run waits 1 s at most, so that a server that never finishes its replies holds a script for
// one bound in all, not one per command. AVATAR_SETTLE_SECONDS in the environment, a number of seconds above 0,
// replaces the 60 s (HostOptions::settleSeconds) for tests of whole runs; any other value stops the program before
// the launch (exit status 2). At the end of the script every load still under way is cancelled
// (stopURLLoading), so the program then ends within a few seconds whatever the servers do.
// During a run the host turns on settled scheduling (DispatchQueue::setSettledScheduling, platform/runloop/dispatch.h):
// global and serial queue blocks, timers that fall due at the present instant (a delay of 0) and replies (a load's
// events, a request's completion) wait for the settle step, which runs them one at a time, each once the main loop and
// every other background block are idle: the blocks first, then the timers due now, and the replies last, once no
// other reply is awaited, in the order of their requests. So background work never runs alongside other work, a reply
// never goes before the work that was ready when it came, and the log lines come at the same place in every run,
// whatever the speed of the machine or of the servers. A settle's bound limits its waiting, never the work that is
// ready: so against a server that never answers, what a script sees still follows the clock (`advance 2` brings what
// twenty `advance 0.1` bring), not the number of commands; only when a bound runs out do the replies that have come run without waiting for the
// others (and a block waiting in a synchronous send stop holding the rest), so the lines of a reply later than the
// bound come in a later command's settle.
//
// Touches: every command that acts on the screen goes through the windows' hit-testing as a finger does
// (platform/ui/touch.h), the keyboard taking those in its area above the windows of the normal level
// (platform/ui/keyboard.h), and an alert, a compose sheet or the open-in menu holding the screen
// (platform/ui/screen_hold.h): nothing beneath takes a touch or a key, and the log says which cover holds the screen.
// `drag` and `swipe` move a finger in steps on the clock through the one road of the touch dispatch (Touch); a finger
// that leaves the screen lifts at its edge. The rule in full, and the runner of the commands: command_runner.h.
//
// Time: the host always installs a VirtualClock (starting at the real time of day, so dates look right). Time passes
// only through `advance SECONDS` and the steps of a moving finger (`drag`, `swipe`), which fire every timer that falls
// due, in order, each at its own time; everything else happens at the same instant. `advance` settles after each timer it fires (VirtualClock::setSettleStep), so
// what a timer starts in the background is done before the next timer fires. Background work is waited for at every
// settle, so a script runs the same way every time, whatever the machine's speed or the threads' timing.
//
// The event log: every platform::logEvent, one line each, "[   1.234] category: message", the time being the clock's
// seconds since the program started (a line break inside a message is written as \n, so each event stays one line).
// Secrets are written as "<redacted>"; a script's text longer than 200 bytes is cut there with "… (N bytes)", any other
// message after 300 bytes, and a script file shows as "script: evaluated FILE (N bytes)" (platform/core/log.h).
// It goes to standard error (unless --quiet) and to the --log file. The host adds its own lines: "host" for each
// command (as written) and its outcome ("-> ...", e.g. "-> swiped left ScrollView #pages; the content moves from
// (0, 0) to (320, 0)"), "screen" when a screen controller it saw on screen has been released ("released
// <ClassName>"), and "dump" for the lines of `dump screen` and `dump defaults`.
//
// The process's own trouble: work lost to it where nobody waits for an answer (platform/core/lost_work.h: a background
// block that could not run for want of a thread, or that ran out of memory) ends the run at the settle that follows,
// with "error: the program cannot go on: <reason>"; an application that throws (out of memory included: "the
// application failed: out of memory (std::bad_alloc)") ends it likewise, and so does memory (or a thread) that cannot
// be had in a step of the host's own before the launch (the log, the home, the simulated apps it installs) or while it
// reads the next command: "error: the program cannot go on: out of memory (std::bad_alloc)", status 1; no exception
// leaves runApplication. The end then waits a second at most for what is left, so such a run ends within moments.
// With HostOptions::endProcessAfterTrouble (the programs) the process then ends at once, logged "host: the process
// ends without waiting for its workers": what a worker still uses is never freed under it.
//
// Exit status: 0 when the script ran to its end (or to `quit`); 1 when a command failed (the error is logged in the
// "host" category and printed on standard error, and the rest of the script is not run), the application threw or
// work was lost;
// 2 when the program could not start (bad options, an unreadable or malformed script, a home folder or log file that
// cannot be made, an unknown device).

#include "platform/core/result.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kHostExitSuccess = 0;
inline constexpr int kHostExitFailed = 1;
inline constexpr int kHostExitCannotStart = 2;

// An option the program reads itself before it calls runApplication (and removes from the arguments), listed in the
// help before the host's.
struct ProgramOption {
    std::string name;   // "--demo"
    std::string value;  // the value's name in the help ("LIST"), "" for a switch
    std::string help;   // one line
};

// What an application tells the host about itself.
struct HostOptions {
    std::string programName;           // used in messages; empty: the file name of argv[0]
    std::string description;           // one line under the usage in the help
    std::string device = "iphone5-ios7";
    std::filesystem::path home;        // the default home folder (see --home)
    std::string builtInScript;         // run when no --script is given (control_script.h syntax)
    // The simulated apps `--apps` may name (empty: the program has no --apps option), and how one is installed
    // into the app registry. installApp runs after the pasteboard store and the URL opener are in place.
    std::vector<std::string> installableApps;
    std::function<Status(const std::string& name)> installApp;
    // The control script's `app NAME ACTION [TEXT]`: makes the simulated app act; an error fails the command (no
    // handler: every `app` command fails).
    std::function<Status(const std::string& app, const std::string& action, const std::string& text)> appAction;
    // Apps installed when --apps is not given.
    std::vector<std::string> defaultApps;
    std::vector<ProgramOption> programOptions;
    // Asked with the home folder the options chose, before anything is made or run: a non-empty answer is the reason
    // the program cannot start on it (exit status 2).
    std::function<std::string(const std::filesystem::path& home)> checkHome;
    // Asked with the device profile --device chose (a known one), before anything is made or run: a non-empty answer
    // is the reason the program cannot run on it (exit status 2).
    std::function<std::string(const DeviceProfile& device)> checkDevice;
    // The program's load-time initialisers: run in order once the clock, the log, the home folder and the device are
    // in place, just before the application delegate is made (the moment a phone runs them: before main).
    std::vector<std::function<void()>> loadTimeInitialisers;
    // The longest one settle waits, in real time, without progress before the host goes on (a settle waits
    // kSettleCapFactor times as long in all; see Settling); tests shorten it.
    double settleSeconds = 60;
    // A program's own main sets it: a run that ends on the process's own trouble (the application threw, or work was
    // lost) ends the process at once at the end of runApplication (std::_Exit with the status, once the log and
    // standard output are written), so that no destructor of the process runs while a worker the run gave up on
    // (the analytics upload, say) still uses what it would free. Tests that run the host in their own process leave
    // it off.
    bool endProcessAfterTrouble = false;
};

using ApplicationDelegateFactory = std::function<std::shared_ptr<ApplicationDelegate>()>;

// Runs the application as described above and answers the exit status. The factory is called once, after the home
// folder, device and bundle are in place. Main thread only; the host's virtual clock stays installed afterwards.
int runApplication(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
                   const HostOptions& defaults = {});

// A run of the host that its caller drives one command at a time, deciding each step from what is on screen (a test
// that walks every screen and taps every control): the same start, commands, settling and end as runApplication,
// which is built on it. The script the options name (or the built-in one) is not run.
class HostSession {
public:
    // Starts as runApplication does, up to the launch and its settle. nullptr when the run cannot go on, with the exit
    // status runApplication would give in `exitStatus` (0 after --help; 1 when the application failed in its launch,
    // the run then already ended).
    static std::unique_ptr<HostSession> start(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
                                              const HostOptions& defaults, int& exitStatus);
    // Ends the run (finish) when the caller has not.
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Runs control-script text (control_script.h: one or more commands), each logged, run and settled as in a script.
    // The first command that fails stops the rest; its error is logged ("error: ...") and answered, and the run goes on
    // (unless the application threw, which ends what the run can do, as in a script).
    Status run(std::string_view commands);
    // The end of the run, as at the end of a script; the exit status. Later calls answer the same.
    int finish();

    struct Impl;

private:
    explicit HostSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
