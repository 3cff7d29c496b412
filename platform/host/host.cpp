#include "platform/host/host.h"

#include "platform/core/event_log_limit.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/lost_work.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/user_defaults.h"
#include "platform/host/command_runner.h"
#include "platform/host/control_script.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/ui_reset.h"
#include "platform/web/script_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// ---- the command line ----

struct Arguments {
    fs::path home;
    std::string device;
    std::optional<std::string> script;  // a file name, or "-" for standard input
    std::optional<fs::path> log;
    std::optional<fs::path> pasteboards;
    std::optional<fs::path> bundle;
    std::vector<std::string> endpoints;  // "NAME=URL" overrides, in order
    std::optional<std::vector<std::string>> apps;  // --apps, split at ","
    std::optional<double> scriptLimit;   // seconds
    bool quiet = false;
    bool help = false;
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

fs::path defaultHome(const HostOptions& defaults) {
    if (!defaults.home.empty()) return defaults.home;
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / "avatar-home";
    return fs::path("avatar-home");
}

// A length in bytes as the help and the messages give it ("1 MiB").
std::string describeLength(std::uint64_t bytes) {
    return bytes % kMiB == 0 ? format("%llu MiB", static_cast<unsigned long long>(bytes / kMiB))
                             : format("%llu bytes", static_cast<unsigned long long>(bytes));
}

// The device names; with the program's options (the help), a profile it refuses (HostOptions::checkDevice) is marked
// so.
std::string profileNames(const HostOptions* defaults = nullptr) {
    std::string names;
    for (const auto& profile : Device::profiles()) {
        names += (names.empty() ? "" : ", ") + profile.name;
        if (defaults && defaults->checkDevice && !defaults->checkDevice(profile).empty())
            names += " (refused by this program)";
    }
    return names;
}

// The host's options: one line each. `value` names the option's value ("" for a switch); `apply` stores it (an
// error text refuses it). The help is written from this table, so an option is added here and nowhere else.
struct OptionSpec {
    const char* name;
    const char* value;
    std::function<std::string(const HostOptions&)> help;
    std::function<std::string(Arguments&, const std::string& value)> apply;
};

const std::vector<OptionSpec>& hostOptions() {
    static const std::vector<OptionSpec> options = {
        {"--home", "DIR",
         [](const HostOptions& d) {
             return "the application's home folder, created when missing (default: " + defaultHome(d).string() + ")";
         },
         [](Arguments& a, const std::string& v) { a.home = v; return std::string(); }},
        {"--device", "NAME",
         [](const HostOptions& d) { return "the device: " + profileNames(&d) + " (default: " + d.device + ")"; },
         [](Arguments& a, const std::string& v) { a.device = v; return std::string(); }},
        {"--script", "FILE|-",
         [](const HostOptions&) {
             return "the control script (at most " + describeLength(kMaxControlScriptLength) +
                    "), from a file or standard input; commands: " + controlCommandList() +
                    " (platform/host/control_script.h)";
         },
         [](Arguments& a, const std::string& v) { a.script = v; return std::string(); }},
        {"--log", "FILE", [](const HostOptions&) { return std::string("also write the event log to FILE (replaced)"); },
         [](Arguments& a, const std::string& v) { a.log = fs::path(v); return std::string(); }},
        {"--pasteboards", "DIR",
         [](const HostOptions&) {
             // The store's own default: $AVATAR_PASTEBOARDS, else a folder of this user's in the temporary folder.
             return "the pasteboard store shared with other processes (default: " + Pasteboard::storeFolder().string() +
                    ")";
         },
         [](Arguments& a, const std::string& v) { a.pasteboards = fs::path(v); return std::string(); }},
        {"--bundle", "DIR",
         [](const HostOptions&) {
             return std::string("the application bundle (default: resources/ beside the program, or $AVATAR_BUNDLE)");
         },
         [](Arguments& a, const std::string& v) { a.bundle = fs::path(v); return std::string(); }},
        {"--endpoint", "NAME=URL",
         [](const HostOptions&) {
             return "a client library's network address instead of the bundle's (may be repeated); NAME: " +
                    knownEndpointNames();
         },
         [](Arguments& a, const std::string& v) {
             std::string refused = checkEndpointOverrideText(v);
             if (refused.empty()) a.endpoints.push_back(v);
             return refused;
         }},
        {"--apps", "LIST",
         [](const HostOptions& d) {
             if (d.installableApps.empty())
                 return std::string("install simulated apps before the launch (this program has none)");
             return "install these simulated apps before the launch, comma-separated: " + joined(d.installableApps) +
                    " (default: " + (d.defaultApps.empty() ? std::string("none") : joined(d.defaultApps)) + ")";
         },
         [](Arguments& a, const std::string& v) {
             std::vector<std::string> names;
             for (std::string name : split(v, ",")) names.push_back(trimWhitespace(name));
             a.apps = std::move(names);
             return std::string();
         }},
        {"--script-limit", "SECONDS",
         [](const HostOptions&) {
             return format("stop a page script after SECONDS of its own CPU time (default: %g)",
                           ScriptEngine::kDefaultTimeLimit);
         },
         [](Arguments& a, const std::string& v) {
             char* end = nullptr;
             const double seconds = std::strtod(v.c_str(), &end);
             if (end == v.c_str() || *end || !(seconds > 0) || seconds > 1e6)
                 return "--script-limit needs a number of seconds above 0, not \"" + v + "\"";
             a.scriptLimit = seconds;
             return std::string();
         }},
        {"--quiet", "", [](const HostOptions&) { return std::string("do not write the event log to standard error"); },
         [](Arguments& a, const std::string&) { a.quiet = true; return std::string(); }},
        {"--help", "", [](const HostOptions&) { return std::string("print this help and end"); },
         [](Arguments& a, const std::string&) { a.help = true; return std::string(); }},
    };
    return options;
}

std::string optionLabel(const std::string& name, const std::string& value) {
    return value.empty() ? name : name + " " + value;
}

std::string usage(const std::string& program) {
    return "usage: " + program + " [OPTION]... (" + program + " --help lists them)\n";
}

// The whole help: the program's own options first, then the host's, one line each.
std::string help(const std::string& program, const HostOptions& defaults) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& option : defaults.programOptions)
        lines.emplace_back(optionLabel(option.name, option.value), option.help);
    for (const auto& option : hostOptions()) lines.emplace_back(optionLabel(option.name, option.value), option.help(defaults));
    std::size_t width = 0;
    for (const auto& line : lines) width = std::max(width, line.first.size());
    std::string text = "usage: " + program + " [OPTION]...\n";
    if (!defaults.description.empty()) text += defaults.description + "\n";
    text += "\n";
    for (const auto& [label, what] : lines) text += "  " + label + std::string(width - label.size() + 2, ' ') + what + "\n";
    return text;
}

std::string programName(int argc, char** argv, const HostOptions& defaults) {
    if (!defaults.programName.empty()) return defaults.programName;
    if (argc > 0 && argv[0] && *argv[0]) return fs::path(argv[0]).filename().string();
    return "host";
}

Result<Arguments> parseArguments(int argc, char** argv, const HostOptions& defaults) {
    Arguments args;
    args.home = defaultHome(defaults);
    args.device = defaults.device;

    auto fail = [](std::string message) { return Error{"Host", 1, std::move(message)}; };
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i] ? argv[i] : "";
        const auto& options = hostOptions();
        auto spec = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return option == o.name; });
        if (spec == options.end()) {
            if (option.rfind("--", 0) == 0) return fail("unknown option " + option);
            return fail("unexpected argument \"" + option + "\"");
        }
        std::string value;
        if (*spec->value) {
            if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) return fail(option + " needs a value");
            value = argv[++i];
        }
        if (std::string refused = spec->apply(args, value); !refused.empty()) return fail(refused);
    }
    if (!Device::findProfile(args.device))
        return fail("unknown device \"" + args.device + "\" (the devices are: " + profileNames() + ")");
    if (args.apps && defaults.installableApps.empty()) return fail("unknown option --apps");
    for (const auto& name : args.apps.value_or(std::vector<std::string>{})) {
        if (std::find(defaults.installableApps.begin(), defaults.installableApps.end(), name) ==
            defaults.installableApps.end())
            return fail("unknown app \"" + name + "\" in --apps (the apps are: " + joined(defaults.installableApps) +
                        ")");
    }
    return args;
}

// The script's text: the built-in one, a file's (through the one file reader, with its limit) or standard input's (read
// up to the same limit and no further).
Result<std::string> readScript(const Arguments& args, const HostOptions& defaults) {
    const std::string limit = describeLength(kMaxControlScriptLength);
    if (!args.script) return defaults.builtInScript;
    if (*args.script == "-") {
        std::string text;
        char chunk[64 * 1024];
        while (text.size() <= kMaxControlScriptLength) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
            text.append(chunk, got);
            if (got < sizeof chunk) break;
        }
        if (std::ferror(stdin)) return Error{"Host", 1, "cannot read the script from standard input"};
        if (text.size() > kMaxControlScriptLength)
            return Error{"Host", 1, "the script on standard input is longer than a control script may be (" + limit +
                                        "); nothing was run"};
        return text;
    }
    auto bytes = readFile(*args.script, kMaxControlScriptLength);
    if (!bytes)
        return Error{"Host", 1, "cannot read the script " + *args.script + " (a control script is at most " + limit +
                                    "): " + bytes.error().message};
    return std::string(bytes->view());
}

// ---- the event log ----

// Writes every event as "[   1.234] category: message" to standard error and/or a file, the time being the
// clock's seconds since `start`; a long message is cut with its size (its sink's limit: summarizeForLog). With
// neither to write to, it attaches no sink, so that events cost nothing.
class LogWriter {
public:
    LogWriter(double start, bool toStderr) : start_(start), toStderr_(toStderr) {}
    ~LogWriter() {
        if (sink_) removeLogSink(*sink_);
    }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    Status openFile(const fs::path& path) {
        file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file_) return Error{"Host", 1, "cannot write the log file " + path.string()};
        return {};
    }
    void attach() {
        if (!toStderr_ && !file_.is_open()) return;
        // A script's text is cut after kLogTextLimit bytes, any other message after kEventLogMessageLimit
        // (event_log_limit.h).
        sink_ = addLogSink([this](std::string_view category, std::string_view shown) { write(category, shown); },
                           &eventLogLimit);
    }

private:
    void write(std::string_view category, std::string_view shown) {
        std::string line = format("[%8.3f] ", Clock::current() - start_);
        line.append(category).append(": ");
        for (char c : shown) {  // one line per event: line breaks inside a message are written as \n and \r
            if (c == '\n') line += "\\n";
            else if (c == '\r') line += "\\r";
            else line.push_back(c);
        }
        line.push_back('\n');
        std::lock_guard lock(mutex_);
        if (toStderr_) std::fputs(line.c_str(), stderr);
        if (file_.is_open()) file_.write(line.data(), std::streamsize(line.size())).flush();
    }

    double start_;
    bool toStderr_;
    std::ofstream file_;
    std::mutex mutex_;
    std::optional<int> sink_;
};

// ---- running the script ----

// The longest the host waits, in real time, for the application's work to settle after a command (or a timer)
// without progress, and for the atomic writes under way to end before the program ends (HostOptions::settleSeconds,
// set for each run).
std::atomic<double> settleSeconds{60};
// A settle's bound counts from its last progress (a reply, a finished block), so a chain of requests answered one
// after another within the bound settles; this many bounds in all end a settle all the same, so that a server that
// answers just in time, again and again, cannot hold a command for ever.
constexpr double kSettleCapFactor = 5;

// Once a settle has run out of its bound in a run, the work that held it (a server that never ends its reply, and the
// retries it sets off) is not waited for in full again: from then on the settles of one command (its own and those
// after each timer an `advance` fires) share one second, so a hostile server costs a script one full bound in all,
// not one per command or per timer.
constexpr double kSettleSecondsAfterGivingUp = 1;
struct SettleState {
    bool gaveUp = false;
    bool loggedThisCommand = false;
    std::chrono::steady_clock::time_point graceEnds;
};
SettleState settleState;  // used on the main thread only

// Called before each command (and the launch): the command's share of waiting after the host has given up once.
void beginCommandSettles() {
    settleState.loggedThisCommand = false;
    settleState.graceEnds = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(std::min<double>(kSettleSecondsAfterGivingUp, settleSeconds)));
}

// Runs the main loop until the application's work has settled: nothing ready on the main loop, no network load in
// flight, no background dispatch block waiting or running, all at once. Logs when that did not happen within the bound.
void settleWork() {
    // The changes of the settle's turns reach the user-defaults file in one write, when it ends, however long a slow
    // server keeps it busy: the write's place in the log never depends on how fast a reply came.
    const UserDefaults::TurnWriteHold writesOnce;
    SettleState& st = settleState;
    const auto started = std::chrono::steady_clock::now();
    // Once the host has given up, the command's share of a second is a plain bound: progress does not lengthen it.
    const double bound = st.gaveUp ? std::max(0.0, std::chrono::duration<double>(st.graceEnds - started).count())
                                   : settleSeconds.load();
    const double cap = st.gaveUp ? bound : kSettleCapFactor * bound;
    // Lost work (platform/core/lost_work.h) ends the settle at once: what it waited for may never come, and the run
    // ends with that reason instead.
    bool reachedCap = false;
    if (runMainLoopUntilSettled(bound, cap, &reachedCap) || st.loggedThisCommand || anyWorkLost()) return;
    st.loggedThisCommand = true;
    if (!st.gaveUp) {
        if (reachedCap)
            logEvent("host", format("-> the network is still busy after %g s in all", cap));
        else
            logEvent("host", format("-> the network is still busy: nothing came for %g s", bound));
    } else
        logEvent("host", format("-> the network is still busy (since the host gave up waiting, it waits %g s at most "
                                "per command)",
                                std::min<double>(kSettleSecondsAfterGivingUp, settleSeconds)));
    st.gaveUp = true;
}

// What an exception from the application says, for the host's error line.
std::string failureText(const std::exception& e) {
    if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string("out of memory (") + e.what() + ")";
    return e.what();
}

// Puts the process-wide state the host touches back to a blank slate.
void resetPlatformState() {
    resetUserInterface();
    UserDefaults::resetStandard();
}

Status chooseBundle(const fs::path& folder) {
    if (!isDirectory(folder)) return Error{"Host", 1, "the bundle folder " + folder.string() + " does not exist"};
    ::setenv("AVATAR_BUNDLE", folder.c_str(), 1);
    std::error_code ec1, ec2;
    fs::path wanted = fs::weakly_canonical(folder, ec1);
    fs::path loaded = fs::weakly_canonical(Bundle::main().path(), ec2);
    if (ec1 || ec2 || wanted != loaded)
        return Error{"Host", 1, "the application bundle was already loaded from " + Bundle::main().path().string()};
    return {};
}

// What runApplication and HostSession::start check before anything is made: the options, the home folder and the
// device. The arguments, or nothing with the exit status in `status` (0 after --help).
std::optional<Arguments> checkedArguments(int argc, char** argv, const HostOptions& defaults, const std::string& program,
                                          int& status) {
    auto parsed = parseArguments(argc, argv, defaults);
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), parsed.error().message.c_str(), usage(program).c_str());
        status = kHostExitCannotStart;
        return std::nullopt;
    }
    if (parsed->help) {
        std::fputs(help(program, defaults).c_str(), stdout);
        status = kHostExitSuccess;
        return std::nullopt;
    }
    auto cannotStart = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        status = kHostExitCannotStart;
        return std::nullopt;
    };
    if (defaults.checkHome) {
        if (std::string refused = defaults.checkHome(parsed->home); !refused.empty()) return cannotStart(refused);
    }
    if (const DeviceProfile* device = Device::findProfile(parsed->device); device && defaults.checkDevice) {
        if (std::string refused = defaults.checkDevice(*device); !refused.empty()) return cannotStart(refused);
    }
    ScriptEngine::setTimeLimit(parsed->scriptLimit.value_or(ScriptEngine::kDefaultTimeLimit));
    return std::move(*parsed);
}

}  // namespace

// One run of the application, from the installed clock to the end.
struct HostSession::Impl {
    Impl(std::string programName, Arguments arguments, const HostOptions& options)
        : program(std::move(programName)),
          args(std::move(arguments)),
          defaults(options),
          clock(VirtualClock::installNew(RealClock().now())),
          writer(clock->now(), !args.quiet) {}

    // Logs a failure as the host's error (and prints it when the log goes nowhere else); answers `exitStatus`.
    int report(const std::string& message, int exitStatus) {
        logEvent("host", "error: " + message);
        if (args.quiet) std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        return exitStatus;
    }

    // The application threw: the run cannot go on, and its end waits for nothing the failure may have left hanging.
    Error applicationFailed(const std::exception& e) {
        fatal = true;
        const std::string message = "the application failed: " + failureText(e);
        status = report(message, kHostExitFailed);
        return Error{"Host", 1, message};
    }

    // Work was lost to the process's own trouble (platform/core/lost_work.h: a block that could not run for want of a
    // thread or of memory): what it would have done may never come, so the run cannot go on. The error, or nothing.
    std::optional<Error> workLost() {
        std::optional<Error> lost = lostWork();
        if (!lost) return std::nullopt;
        fatal = true;
        const std::string message = "the program cannot go on: " + lost->message;
        if (status == kHostExitSuccess) status = report(message, kHostExitFailed);
        return Error{"Host", 1, message};
    }

    // Everything before the launch: the log, the home, the device, the pasteboards, the endpoints, the bundle and the
    // simulated apps. 0, or 2 when the program cannot start (said); throws when the process runs out of memory or
    // threads on the way.
    int prepare() {
        if (args.log) {
            if (Status opened = writer.openFile(*args.log); !opened) {
                std::fprintf(stderr, "%s: %s\n", program.c_str(), opened.error().message.c_str());
                return kHostExitCannotStart;
            }
        }
        writer.attach();
        if (Status home = Home::set(args.home); !home)
            return report("cannot use the home folder " + args.home.string() + ": " + home.error().message,
                          kHostExitCannotStart);
        if (Status device = Device::select(args.device); !device)
            return report(device.error().message, kHostExitCannotStart);
        if (args.pasteboards) Pasteboard::setStoreFolder(*args.pasteboards);
        for (const auto& endpoint : args.endpoints) setEndpointOverrideFromText(endpoint);
        if (args.bundle) {
            if (Status bundle = chooseBundle(*args.bundle); !bundle)
                return report(bundle.error().message, kHostExitCannotStart);
        }

        // Tests of whole runs shorten the settle's bound through the environment (a run against servers a few
        // tenths of a second slow then shows what one against servers many seconds slow shows).
        double bound = defaults.settleSeconds;
        if (const char* text = std::getenv("AVATAR_SETTLE_SECONDS"); text && *text) {
            char* end = nullptr;
            bound = std::strtod(text, &end);
            // At most a day, as `advance`: the cap, five times the bound, stays a time the clock can count.
            if (*end != '\0' || !std::isfinite(bound) || bound <= 0 || bound > 86400)
                return report(format("AVATAR_SETTLE_SECONDS must be a number of seconds above 0 and at most a day "
                                     "(86400), not \"%s\"",
                                     text),
                              kHostExitCannotStart);
        }

        resetPlatformState();
        resumeURLLoading();
        settleSeconds = bound;
        settleState = SettleState{};
        beginCommandSettles();
        AppRegistry::shared().installUrlOpener();
        if (defaults.installApp) {
            for (const auto& name : args.apps.value_or(defaults.defaultApps)) {
                if (Status installed = defaults.installApp(name); !installed)
                    return report("cannot install the app " + name + ": " + installed.error().message,
                                  kHostExitCannotStart);
            }
        }
        runner.emplace(clock, defaults.appAction, settleWork);
        return kHostExitSuccess;
    }

    // Everything up to the launch and its settle: 0, 2 when the program could not start (nothing launched), or 1
    // when the application failed in its launch (the run must still be ended) or the process ran out of memory or
    // threads before it (nothing launched: "the program cannot go on: out of memory (std::bad_alloc)").
    int start(const ApplicationDelegateFactory& makeDelegate) {
        try {
            if (int prepared = prepare(); prepared != kHostExitSuccess) return prepared;
        } catch (const std::bad_alloc& e) {
            return status = report(processTroubleError("the program cannot go on", e).message, kHostExitFailed);
        } catch (const std::system_error& e) {
            return status = report(processTroubleError("the program cannot go on", e).message, kHostExitFailed);
        }
        launched = true;
        try {
            logEvent("host", format("launch %s on %s, home %s", program.c_str(), args.device.c_str(),
                                    Home::path().string().c_str()));
            for (const auto& initialiser : defaults.loadTimeInitialisers) {
                if (initialiser) initialiser();
            }
            auto delegate = makeDelegate ? makeDelegate() : nullptr;
            if (!delegate) throw std::runtime_error("the application made no delegate");
            Application::shared().setDelegate(std::move(delegate));
            if (!Application::shared().launch()) logEvent("host", "-> didFinishLaunching answered NO");
            runner->settle();
            (void)workLost();
        } catch (const std::exception& e) {
            (void)applicationFailed(e);
        }
        return status;
    }

    // Runs one command as a script does: logged, run, settled. A command that fails is answered (the caller reports
    // it); an application that throws ends the run's usefulness: it is reported here and the status becomes 1.
    Status command(const ControlCommand& command) {
        if (status != kHostExitSuccess) return Error{"Host", 1, "the application failed earlier in this run"};
        try {
            logEvent("host", command.source);
            beginCommandSettles();
            Status done = runner->run(command);
            if (std::optional<Error> lost = workLost()) return *lost;
            if (!done) return done;
            // `quit` is not settled: the end comes at once, and settles after it has stopped every load, so that a
            // server that never answers does not hold it.
            if (runner->quitRequested()) return {};
            runner->settle();
            if (std::optional<Error> lost = workLost()) return *lost;
            return {};
        } catch (const std::exception& e) {
            return applicationFailed(e);
        }
    }

    // The end: every load cancelled, the application terminated (unless it failed) and let go, and every file write
    // finished. Answers the exit status.
    int finish() {
        if (finished) return status;
        finished = true;
        if (!launched) return status;
        // The script is over (quit, its end or a failed command): every load still under way is cancelled and new
        // ones fail at once, so that no server can keep the program from ending.
        stopURLLoading();
        if (status == kHostExitSuccess) {
            try {
                if (!runner->quitRequested()) logEvent("host", "end of the script");
                beginCommandSettles();  // the end has its own share of waiting, like a command
                Application::shared().terminate();
                runner->settle();
                (void)workLost();
            } catch (const std::exception& e) {
                (void)applicationFailed(e);
            }
        }
        // Let go of the application (its delegate, windows and screens) before the log closes.
        stopURLLoading();
        resetPlatformState();
        // After the application failed or work was lost, what is left may never settle (a block that was never run,
        // a thread that never came): the end waits a second at most, as after the host has given up once.
        if (fatal && !settleState.gaveUp) {
            settleState.gaveUp = true;
            beginCommandSettles();
        }
        try {
            runner->settle();
        } catch (const std::exception& e) {
            fatal = true;
            status = report("the application failed while closing: " + failureText(e), kHostExitFailed);
        }
        // The program ends only once every atomic write it started has finished or been rolled back.
        DispatchQueue::setSettledScheduling(false);
        if (!waitForAtomicWrites(settleSeconds))
            logEvent("host", format("-> a file write is still under way after %g s", settleSeconds.load()));
        return status;
    }

    std::string program;
    Arguments args;
    HostOptions defaults;
    std::shared_ptr<VirtualClock> clock;
    // Background work waits for the settle step and runs there one block at a time, so that a run goes the same way
    // every time; what is still held when the run ends is released then.
    SettledScheduling settledScheduling;
    LogWriter writer;
    std::optional<CommandRunner> runner;
    int status = kHostExitSuccess;
    bool fatal = false;  // the application threw or work was lost: the end waits for nothing it left hanging
    bool launched = false;
    bool finished = false;
};

namespace {

int runApplicationGuarded(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
                          const HostOptions& defaults) {
    const std::string program = programName(argc, argv, defaults);
    int status = kHostExitSuccess;
    auto args = checkedArguments(argc, argv, defaults, program, status);
    if (!args) return status;
    // The whole script is read and checked before anything runs.
    auto scriptText = readScript(*args, defaults);
    auto cannotStart = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
        return kHostExitCannotStart;
    };
    if (!scriptText) return cannotStart(scriptText.error().message);
    if (Status checked = checkControlScript(*scriptText); !checked)
        return cannotStart("the script " + args->script.value_or("(built in)") + ", " + checked.error().message);

    HostSession::Impl run(program, std::move(*args), defaults);
    status = run.start(makeDelegate);
    if (status == kHostExitCannotStart) return status;
    if (status == kHostExitSuccess) {
        // Only the text is kept: each command is read again when its turn comes (which may run out of memory too).
        auto outOfMemory = [&](const Error& error) {
            run.fatal = true;
            if (run.status == kHostExitSuccess) run.status = run.report(error.message, kHostExitFailed);
        };
        try {
            (void)forEachControlCommand(*scriptText, [&](ControlCommand&& command) {
                Status done = run.command(command);
                if (!done) {
                    if (run.status == kHostExitSuccess)
                        run.status = run.report(format("line %d: %s", command.line, done.error().message.c_str()),
                                                kHostExitFailed);
                    return false;
                }
                return !run.runner->quitRequested();
            });
        } catch (const std::bad_alloc& e) {
            outOfMemory(processTroubleError("the program cannot go on", e));
        } catch (const std::system_error& e) {
            outOfMemory(processTroubleError("the program cannot go on", e));
        }
    }
    status = run.finish();
    if (run.fatal && defaults.endProcessAfterTrouble) {
        // Workers the end gave up on may still run: the process ends here, before any destructor (of this run, of
        // the libraries' shared objects, of the process) frees what they use.
        logEvent("host", "the process ends without waiting for its workers");
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace

int runApplication(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
                   const HostOptions& defaults) {
    // The arguments and the script are read before any run exists: memory that cannot be had there ends the program
    // with the reason, as it does later in the run.
    try {
        return runApplicationGuarded(argc, argv, makeDelegate, defaults);
    } catch (const std::bad_alloc& e) {
        std::fprintf(stderr, "%s\n", processTroubleError("error: the program cannot go on", e).message.c_str());
        return kHostExitFailed;
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "%s\n", processTroubleError("error: the program cannot go on", e).message.c_str());
        return kHostExitFailed;
    }
}

// ---- a run driven one command at a time ----

std::unique_ptr<HostSession> HostSession::start(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
                                                const HostOptions& defaults, int& exitStatus) {
    const std::string program = programName(argc, argv, defaults);
    exitStatus = kHostExitSuccess;
    auto args = checkedArguments(argc, argv, defaults, program, exitStatus);
    if (!args) return nullptr;
    auto impl = std::make_unique<Impl>(program, std::move(*args), defaults);
    exitStatus = impl->start(makeDelegate);
    if (exitStatus == kHostExitCannotStart) return nullptr;
    if (exitStatus != kHostExitSuccess) {
        impl->finish();
        return nullptr;
    }
    return std::unique_ptr<HostSession>(new HostSession(std::move(impl)));
}

HostSession::HostSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HostSession::~HostSession() {
    if (impl_) impl_->finish();
}

Status HostSession::run(std::string_view commands) {
    auto parsed = parseControlScript(commands);
    if (!parsed) return parsed.error();
    for (const ControlCommand& command : *parsed) {
        if (impl_->finished || impl_->runner->quitRequested()) return Error{"Host", 1, "the run has ended"};
        Status done = impl_->command(command);
        if (!done) {
            logEvent("host", "error: " + done.error().message);
            return done;
        }
    }
    return {};
}

int HostSession::finish() { return impl_->finish(); }

}  // namespace platform
