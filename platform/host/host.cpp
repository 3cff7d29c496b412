#include "platform/host/host.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/user_defaults.h"
#include "platform/host/control_script.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/apps.h"
#include "platform/system/compose.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/window.h"
#include "platform/web/script_engine.h"
#include "platform/web/web_view.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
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

std::string profileNames() {
    std::string names;
    for (const auto& profile : Device::profiles()) names += (names.empty() ? "" : ", ") + profile.name;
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
         [](const HostOptions& d) { return "the device: " + profileNames() + " (default: " + d.device + ")"; },
         [](Arguments& a, const std::string& v) { a.device = v; return std::string(); }},
        {"--script", "FILE|-",
         [](const HostOptions&) {
             return std::string("the control script, from a file or standard input; commands: ") +
                    controlCommandList() + " (platform/host/control_script.h)";
         },
         [](Arguments& a, const std::string& v) { a.script = v; return std::string(); }},
        {"--log", "FILE", [](const HostOptions&) { return std::string("also write the event log to FILE (replaced)"); },
         [](Arguments& a, const std::string& v) { a.log = fs::path(v); return std::string(); }},
        {"--pasteboards", "DIR",
         [](const HostOptions&) { return std::string("the pasteboard store shared with other processes"); },
         [](Arguments& a, const std::string& v) { a.pasteboards = fs::path(v); return std::string(); }},
        {"--bundle", "DIR",
         [](const HostOptions&) {
             return std::string("the application bundle (default: resources/ beside the program, or $AVATAR_BUNDLE)");
         },
         [](Arguments& a, const std::string& v) { a.bundle = fs::path(v); return std::string(); }},
        {"--endpoint", "NAME=URL",
         [](const HostOptions&) {
             return std::string("a client library's network address instead of the bundle's (may be repeated)");
         },
         [](Arguments& a, const std::string& v) {
             if (v.find('=') == std::string::npos || v.front() == '=' || v.back() == '=')
                 return "--endpoint needs NAME=URL, not \"" + v + "\"";
             a.endpoints.push_back(v);
             return std::string();
         }},
        {"--apps", "LIST",
         [](const HostOptions& d) {
             return d.installableApps.empty()
                        ? std::string("install simulated apps before the launch (this program has none)")
                        : "install these simulated apps before the launch, comma-separated: " + joined(d.installableApps);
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

Result<std::string> readScript(const Arguments& args, const HostOptions& defaults) {
    if (!args.script) return defaults.builtInScript;
    if (*args.script == "-") {
        std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        if (std::cin.bad()) return Error{"Host", 1, "cannot read the script from standard input"};
        return text;
    }
    auto bytes = readFile(*args.script, kMaxPageFileLength);
    if (!bytes) return Error{"Host", 1, "cannot read the script " + *args.script + ": " + bytes.error().message};
    return std::string(bytes->view());
}

// ---- the event log ----

// The longest message other than a script's text that the event log writes whole: with its time, category and size
// note a line stays under 400 characters.
constexpr std::size_t kOtherLineLimit = 300;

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
        // A script's text is cut after kLogTextLimit bytes, any other message after kOtherLineLimit (log.h).
        sink_ = addLogSink([this](std::string_view category, std::string_view shown) { write(category, shown); },
                           [](std::string_view category) {
                               return category == "script" ? kLogTextLimit : kOtherLineLimit;
                           });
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

void logLines(std::string_view category, const std::string& text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        logEvent(category, summarizeForLog(std::string_view(text).substr(pos, end - pos)));  // a long value is cut
        pos = end + 1;
    }
}

// ---- what is on screen ----

std::vector<std::shared_ptr<Window>> visibleWindows() {
    std::vector<std::shared_ptr<Window>> out;
    for (auto& window : Application::shared().windows()) {
        if (window->isVisible()) out.push_back(window);
    }
    return out;  // lowest level first
}

std::string describeView(const View& view) {
    std::string text = view.className();
    if (!view.accessibilityIdentifier().empty()) text += " #" + view.accessibilityIdentifier();
    if (std::string visible = view.visibleText(); !visible.empty()) text += " \"" + visible + "\"";
    return text;
}

std::string describePoint(Point p) { return format("(%g, %g)", p.x, p.y); }

struct Hit {
    std::shared_ptr<Window> window;
    std::shared_ptr<View> view;
    Point inWindow;
    bool keyboard = false;  // the keyboard took the touch (no window nor view)
};

// What a finger at `point` (screen coordinates) touches: the topmost visible window that takes the touch, or the
// keyboard where it lies above the windows beneath (platform/ui/keyboard.h).
Hit hitAt(Point point) {
    Hit onKeyboard;
    onKeyboard.keyboard = true;
    auto windows = visibleWindows();
    bool keyboardAsked = false;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (!keyboardAsked && Keyboard::liesAbove((*it)->windowLevel())) {
            keyboardAsked = true;
            if (Keyboard::takesTouchAt(point)) return onKeyboard;
        }
        Rect frame = (*it)->frame();
        Point local{point.x - frame.x(), point.y - frame.y()};
        if (auto view = (*it)->hitTest(local)) return {*it, view, local};
    }
    if (!keyboardAsked && Keyboard::takesTouchAt(point)) return onKeyboard;
    return {};
}

// The host's line for a tap the keyboard took.
std::string describeKeyTap(const KeyboardTap& tap) {
    if (!tap.key) return "-> the keyboard took the tap; no key is there";
    const std::string key = "-> key \"" + tap.label + "\"";
    if (tap.key->kind == KeyboardKey::Kind::Shift)
        return key + ": " + (Keyboard::isShiftOn() ? "the next letter is a capital" : "shift is off");
    if (!tap.field) return key + ": no text field is being edited";
    const std::string field = describeView(*tap.field);
    switch (tap.key->kind) {
        case KeyboardKey::Kind::Return:
            return key + ": return " + (tap.accepted ? "accepted by " : "refused by ") + field +
                   (tap.field->isEditing() ? "" : "; editing ended");
        case KeyboardKey::Kind::Delete:
            return key + (tap.accepted ? " deleted a character of " : " deleted nothing of ") + field +
                   "; the text is now \"" + tap.field->text() + "\"";
        default:
            return key + (tap.accepted ? " typed into " : " refused by ") + field + "; the text is now \"" +
                   tap.field->text() + "\"";
    }
}

// Why a touch beneath an alert goes nowhere.
constexpr const char* kAlertHoldsScreen = "holds the screen until one of its buttons is pressed";

// "the alert "<title>"" (its message when it has no title).
std::string describeAlert(const AlertView& alert) {
    return "the alert \"" + (alert.title().empty() ? alert.message() : alert.title()) + "\"";
}

std::string describeTap(const TapResult& result) {
    std::vector<std::string> parts;
    if (result.control != result.hitView && result.follower != result.hitView)
        parts.push_back("hit " + describeView(*result.hitView));
    if (!result.recognizers.empty())
        parts.push_back(format("%zu tap recogniser%s ran", result.recognizers.size(),
                               result.recognizers.size() == 1 ? "" : "s"));
    if (result.follower) parts.push_back("the touch went to " + describeView(*result.follower));
    if (result.control) parts.push_back("touch-up-inside sent to " + describeView(*result.control));
    if (!result.delivered()) {
        auto alert = AlertView::enclosingAlert(result.hitView.get());
        parts.push_back(alert ? "nothing responded: " + describeAlert(*alert) + " " + kAlertHoldsScreen
                              : std::string("nothing responded"));
    }
    std::string text = "-> ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
    return text;
}

// The last visible web view in drawing order (the one on top) in `view`'s tree.
void findTopWebView(View& view, std::shared_ptr<WebView>& found) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (auto* web = dynamic_cast<WebView*>(&view)) found = std::static_pointer_cast<WebView>(web->shared_from_this());
    for (auto& sub : view.subviews()) findTopWebView(*sub, found);
}

// The last visible scroll view in drawing order (the one on top) in `view`'s tree whose frame on the screen contains
// `point` (screen coordinates); `origin` is the window's place on the screen.
void findTopScrollViewAt(View& view, Point point, Point origin, std::shared_ptr<ScrollView>& found) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    if (auto* scroll = dynamic_cast<ScrollView*>(&view)) {
        Rect onScreen = view.convertRectTo(view.bounds(), nullptr);
        onScreen.origin = {onScreen.x() + origin.x, onScreen.y() + origin.y};
        if (onScreen.contains(point)) found = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
    }
    for (auto& sub : view.subviews()) findTopScrollViewAt(*sub, point, origin, found);
}

// The nearest scroll view at or above `view`.
std::shared_ptr<ScrollView> enclosingScrollView(View& view) {
    for (View* v = &view; v; v = v->superview()) {
        if (auto* scroll = dynamic_cast<ScrollView*>(v))
            return std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
    }
    return nullptr;
}

const char* directionName(SwipeDirection direction) {
    switch (direction) {
        case SwipeDirection::Left: return "left";
        case SwipeDirection::Right: return "right";
        case SwipeDirection::Up: return "up";
        case SwipeDirection::Down: return "down";
    }
    return "?";
}

// ---- running the script ----

// The longest the host waits, in real time, for the application's work to settle after a command (or a timer), and
// for the atomic writes under way to end before the program ends (HostOptions::settleSeconds, set for each run).
std::atomic<double> settleSeconds{60};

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
    // The changes of the settle's turns reach the user-defaults file in one write, when it ends.
    const UserDefaults::TurnWriteHold writesOnce;
    SettleState& st = settleState;
    const double bound = st.gaveUp ? std::max(0.0, std::chrono::duration<double>(st.graceEnds -
                                                                                std::chrono::steady_clock::now())
                                                        .count())
                                   : settleSeconds.load();
    if (runMainLoopUntilSettled(bound) || st.loggedThisCommand) return;
    st.loggedThisCommand = true;
    if (!st.gaveUp)
        logEvent("host", format("-> the network is still busy after %g s", bound));
    else
        logEvent("host", format("-> the network is still busy (since the host gave up waiting, it waits %g s at most "
                                "per command)",
                                std::min<double>(kSettleSecondsAfterGivingUp, settleSeconds)));
    st.gaveUp = true;
}

class ScriptRunner {
public:
    ScriptRunner(std::shared_ptr<VirtualClock> clock, decltype(HostOptions::appAction) appAction)
        : clock_(std::move(clock)), appAction_(std::move(appAction)) {
        clock_->setSettleStep(settleWork);  // `advance` (and a drag's steps) settle after each timer
    }
    ~ScriptRunner() { clock_->setSettleStep({}); }
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    bool quitRequested() const { return quit_; }

    // Settles the application's work (settleWork: the main loop, network loads, background blocks), then reports the
    // screens that have gone away. Work that does not end within the bound is logged and left to the next command.
    void settle() {
        settleWork();
        watchScreens();
    }

    Status run(const ControlCommand& command) {
        switch (command.kind) {
            case ControlCommandKind::Tap: return tapNamed(command.text);
            case ControlCommandKind::TapAt: return tapPoint({command.x, command.y});
            case ControlCommandKind::Drag: return drag({command.x, command.y}, {command.x2, command.y2}, command.seconds);
            case ControlCommandKind::Swipe: return swipe(command.direction, command.text);
            case ControlCommandKind::Type: return type(command.text);
            case ControlCommandKind::Return: return pressReturn();
            case ControlCommandKind::Keyboard: return keyboard(command.show);
            case ControlCommandKind::Advance: clock_->advance(command.seconds); return {};
            case ControlCommandKind::OpenURL: return openURL(command.text);
            case ControlCommandKind::AlertButton: return alertButton(command.index);
            case ControlCommandKind::SheetFinish: return sheetFinish(command.text);
            case ControlCommandKind::App: return appAction(command.app, command.action, command.text);
            case ControlCommandKind::PageEval: return pageEval(command.text);
            case ControlCommandKind::DumpScreen: return dumpScreen();
            case ControlCommandKind::DumpDefaults: return dumpDefaults();
            case ControlCommandKind::Screenshot: return screenshot(command.text);
            case ControlCommandKind::Quit: quit_ = true; return {};
        }
        return fail("unknown command");
    }

private:
    static Error fail(std::string message) { return Error{"Host", 1, std::move(message)}; }
    static void note(const std::string& message) { logEvent("host", message); }

    Status tapNamed(const std::string& name) {
        // The first view so named that a finger reaches; when every one is covered, the first one's failure.
        std::optional<Status> firstFailure;
        auto windows = visibleWindows();
        for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
            for (auto& target : findViewsNamed(**it, name)) {
                std::optional<Hit> hit;
                Status reached = reach(*target, *it, hit);
                if (reached.ok()) return deliverTap(*hit);
                if (!firstFailure) firstFailure = reached;
            }
        }
        if (firstFailure) return *firstFailure;
        return fail("tap: no visible view has the accessibility id or text \"" + name + "\"");
    }

    // Whether a tap at the centre of `target` (in `window`) reaches it; the hit when it does.
    Status reach(View& target, const std::shared_ptr<Window>& window, std::optional<Hit>& reached) {
        Rect bounds = target.bounds();
        Point centre = target.convertPointTo({bounds.midX(), bounds.midY()}, nullptr);
        centre = {centre.x + window->frame().x(), centre.y + window->frame().y()};
        std::string what = describeView(target);
        if (!Screen::main().bounds().contains(centre))
            return fail("tap: " + what + " has its centre " + describePoint(centre) + " off the screen");
        Hit hit = hitAt(centre);
        if (hit.keyboard) return fail("tap: " + what + " is covered by the keyboard at " + describePoint(centre));
        if (!hit.view) return fail("tap: nothing takes touches at the centre " + describePoint(centre) + " of " + what);
        // The touch reaches the target when it hits the target or something inside it, or passes through the target
        // (which takes no touches) to a view it lies in. Anything else lies on top of it.
        bool reaches = hit.window == window &&
                       (hit.view->isDescendantOf(&target) || target.isDescendantOf(hit.view.get()));
        if (!reaches) {
            if (auto alert = AlertView::enclosingAlert(hit.view.get()))
                return fail("tap: " + what + " lies beneath " + describeAlert(*alert) + ", which " + kAlertHoldsScreen);
            return fail("tap: " + what + " is covered by " + describeView(*hit.view) + " at " + describePoint(centre));
        }
        reached = hit;
        return {};
    }

    Status tapPoint(Point point) {
        if (!Screen::main().bounds().contains(point)) return fail("tap-at: " + describePoint(point) + " is off the screen");
        Hit hit = hitAt(point);
        if (hit.keyboard) {
            note(describeKeyTap(Keyboard::tapAt(point)));
            return {};
        }
        if (!hit.view) return fail("tap-at: no window takes touches at " + describePoint(point));
        return deliverTap(hit);
    }

    // A finger that goes down at `from`, moves to `to` in steps on the clock and lifts there.
    Status drag(Point from, Point to, double seconds) {
        Rect screen = Screen::main().bounds();
        if (!screen.contains(from) || !screen.contains(to))
            return fail("drag: " + describePoint(from) + " or " + describePoint(to) + " is off the screen");
        Hit hit = hitAt(from);
        if (hit.keyboard) {
            // A finger that slides on the keyboard presses the key it lifts from, as on the phone.
            clock_->advance(seconds);
            KeyboardTap tap = Keyboard::tapAt(to);
            note(tap.taken ? describeKeyTap(tap) : "-> dragged off the keyboard; no key was pressed");
            return {};
        }
        if (!hit.view) return fail("drag: no window takes touches at " + describePoint(from));
        Point origin = hit.window->frame().origin;
        auto inWindow = [&](Point p) { return Point{p.x - origin.x, p.y - origin.y}; };
        TapResult result;
        bool moved = false;
        {
            Touch touch(*hit.window, hit.inWindow);
            int steps = std::max(1, int(std::lround(seconds / kDragStepSeconds)));
            for (int i = 1; i <= steps; ++i) {
                clock_->advance(seconds / steps);
                double t = double(i) / steps;
                touch.moveTo(inWindow({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}));
            }
            moved = touch.moved();
            result = touch.end(inWindow(to));
        }
        // A finger that never went further than a tap tapped: said as a tap is.
        if (!moved) {
            note(describeTap(result));
            return {};
        }
        std::string text = "-> dragged " + describeView(*result.hitView);
        if (result.control)
            text += "; " + describeView(*result.control) + " tracked it, " +
                    (result.upInside ? "touch-up-inside" : "touch-up-outside");
        else if (result.follower)
            text += "; the touch went to " + describeView(*result.follower);
        else if (result.scrolled)
            text += "; it dragged " + describeView(*result.scrolled) + ": " +
                    scrollOutcome(*result.scrolled, result.scrolledFrom);
        else
            text += "; no control took it";
        if (auto* web = dynamic_cast<WebView*>(result.follower.get()))
            text += "; its page is scrolled to " + describePoint(web->scrollView()->contentOffset());
        note(text);
        return {};
    }

    // How the content of a scroll view a finger moved has moved since it was at `before`.
    static std::string scrollOutcome(const ScrollView& scroll, Point before) {
        Point after = scroll.contentOffset();
        std::string outcome = "the content moves from " + describePoint(before) + " to " + describePoint(after);
        if (before == after) outcome = "the content stays at " + describePoint(after);
        if (!scroll.isScrollEnabled()) outcome = "scrolling is off, " + outcome;
        return outcome;
    }

    Status deliverTap(Hit& hit) {
        TapResult result = tapAt(*hit.window, hit.inWindow);
        if (result.hitView) note(describeTap(result));
        return {};  // the result (holding views of a screen that may have been replaced) goes before the loop settles
    }

    // Swipes the scroll view `name` names or lies in, else the topmost one under the screen's centre: of those and
    // the scroll views they lie in, the one a finger moving that way moves (scrollViewForMotion: a sideways swipe over
    // a grid that scrolls up and down turns the pages the grid lies in), else the nearest. The finger travels a third
    // of the scroll view's width (height for up and down) and lifts while still moving, so a paging scroll view turns
    // one page.
    Status swipe(SwipeDirection direction, const std::string& name) {
        const bool sideways = direction == SwipeDirection::Left || direction == SwipeDirection::Right;
        const Point way = sideways ? Point{1, 0} : Point{0, 1};
        std::shared_ptr<ScrollView> scroll;
        if (!name.empty()) {
            std::shared_ptr<View> named;
            auto windows = visibleWindows();
            for (auto it = windows.rbegin(); it != windows.rend() && !named; ++it) named = findViewNamed(**it, name);
            if (!named) return fail("swipe: no visible view has the accessibility id or text \"" + name + "\"");
            scroll = scrollViewForMotion(*named, way);
            if (!scroll) scroll = enclosingScrollView(*named);
            if (!scroll) return fail("swipe: " + describeView(*named) + " is not in a scroll view");
        } else {
            auto window = Application::shared().keyWindow();
            if (!window || !window->isVisible()) {
                auto windows = visibleWindows();
                window = windows.empty() ? nullptr : windows.back();
            }
            if (!window) return fail("swipe: no window is visible");
            Rect screen = Screen::main().bounds();
            Point centre{screen.midX(), screen.midY()};
            findTopScrollViewAt(*window, centre, window->frame().origin, scroll);
            if (!scroll) return fail("swipe: no visible scroll view lies under the centre " + describePoint(centre) +
                                     " of the screen");
            if (auto moved = scrollViewForMotion(*scroll, way)) scroll = moved;
        }
        // The finger lands on the scroll view where it shows: a window above it (an alert, a menu) takes it instead.
        if (Window* own = scroll->window()) {
            Rect onScreen = scroll->convertRectTo(scroll->bounds(), nullptr);
            onScreen.origin = {onScreen.x() + own->frame().x(), onScreen.y() + own->frame().y()};
            onScreen = onScreen.intersection(Screen::main().bounds());
            Hit hit = hitAt({onScreen.midX(), onScreen.midY()});
            if (!onScreen.isEmpty() && hit.view && hit.window.get() != own) {
                std::string what = describeView(*scroll);
                if (auto alert = AlertView::enclosingAlert(hit.view.get()))
                    return fail("swipe: " + what + " lies beneath " + describeAlert(*alert) + ", which " +
                                kAlertHoldsScreen);
                return fail("swipe: " + what + " is covered by " + describeView(*hit.view));
            }
        }
        Size size = scroll->bounds().size;
        Point translation;
        switch (direction) {
            case SwipeDirection::Left: translation = {-size.width / 3, 0}; break;
            case SwipeDirection::Right: translation = {size.width / 3, 0}; break;
            case SwipeDirection::Up: translation = {0, -size.height / 3}; break;
            case SwipeDirection::Down: translation = {0, size.height / 3}; break;
        }
        std::string what = describeView(*scroll);
        if (translation.x == 0 && translation.y == 0) return fail("swipe: " + what + " has no size");
        Point before = scroll->contentOffset();
        scroll->simulateSwipe(translation);
        note(format("-> swiped %s %s; %s", directionName(direction), what.c_str(),
                    scrollOutcome(*scroll, before).c_str()));
        return {};
    }

    static std::shared_ptr<TextField> editingField() {
        TextField* field = TextField::editingField();
        if (!field) return nullptr;
        return std::static_pointer_cast<TextField>(field->shared_from_this());
    }

    Status type(const std::string& text) {
        auto field = editingField();
        if (!field) return fail("type: no text field is being edited (tap one first)");
        std::size_t accepted = field->typeText(text);
        note(format("-> %zu character%s accepted by %s; the text is now \"%s\"", accepted, accepted == 1 ? "" : "s",
                    describeView(*field).c_str(), field->text().c_str()));
        return {};
    }

    Status pressReturn() {
        auto field = editingField();
        if (!field) return fail("return: no text field is being edited (tap one first)");
        bool pressed = field->pressReturn();
        note(std::string("-> ") + (pressed ? "return accepted by " : "return refused by ") + describeView(*field) +
             (field->isEditing() ? "" : "; editing ended"));
        return {};
    }

    Status keyboard(bool show) {
        if (show == Keyboard::isVisible()) {
            note(show ? "-> the keyboard is already shown" : "-> the keyboard is already hidden");
            return {};
        }
        if (show) Keyboard::show();
        else Keyboard::hide();
        return {};
    }

    Status openURL(const std::string& url) {
        std::string scheme = urlScheme(url);
        if (scheme.empty()) return fail("openurl: \"" + url + "\" is not a URL");
        auto& registry = AppRegistry::shared();
        if (!registry.isOwnScheme(scheme)) {
            std::string own;
            for (auto& s : registry.ownURLSchemes()) own += (own.empty() ? "" : ", ") + s;
            return fail("openurl: the scheme \"" + scheme + "\" is not one of the application's (" +
                        (own.empty() ? std::string("it has none") : own) + ")");
        }
        bool handled = Application::shared().handleIncomingURL(url);
        note(handled ? "-> the application handled it" : "-> the application did not handle it");
        return {};
    }

    Status alertButton(int index) {
        Status clicked = AlertView::clickTopAlertButton(index);
        if (!clicked) return fail("alert-button: " + clicked.error().message);
        return {};
    }

    Status sheetFinish(const std::string& outcome) {
        auto sheet = ComposeSheet::topUnfinishedSheet();
        if (!sheet) return fail("sheet-finish: no compose sheet is on screen");
        Status finished = sheet->finishNamed(outcome);
        if (!finished) return fail("sheet-finish: " + finished.error().message);
        return {};
    }

    Status appAction(const std::string& app, const std::string& action, const std::string& text) {
        if (!appAction_) return fail("app: this program has no simulated apps");
        Status done = appAction_(app, action, text);
        if (!done) return fail("app: " + done.error().message);
        return {};
    }

    Status pageEval(const std::string& script) {
        auto window = Application::shared().keyWindow();
        if (!window || !window->isVisible()) return fail("page-eval: there is no key window");
        std::shared_ptr<WebView> web;
        findTopWebView(*window, web);
        if (!web) return fail("page-eval: no web view is visible in the key window");
        std::string result = web->stringByEvaluatingJavaScriptFromString(script);
        note("-> \"" + result + "\"");
        return {};
    }

    Status dumpScreen() {
        auto windows = visibleWindows();
        if (windows.empty()) logEvent("dump", "no window is visible");
        for (auto& window : windows) logLines("dump", dumpViewTree(*window));
        logLines("dump", Keyboard::dump());
        return {};
    }

    Status dumpDefaults() {
        logLines("dump", describeSetting(Value(UserDefaults::standard()->dictionaryRepresentation())));
        return {};
    }

    Status screenshot(const std::string& name) {
        fs::path path = name;
        if (path.is_relative()) path = Home::path() / path;
        // Only into the home folder: "..", an absolute path or a link elsewhere is refused before anything is drawn.
        std::error_code homeError, pathError;
        const fs::path home = fs::weakly_canonical(Home::path(), homeError);
        const fs::path resolved = fs::weakly_canonical(path, pathError);
        const fs::path inside = resolved.lexically_relative(home);
        if (homeError || pathError || inside.empty() || *inside.begin() == ".." || inside == ".")
            return fail("screenshot: " + name + " is outside the home folder " + Home::path().string() +
                        " (give a file name inside it)");
        ImagePtr image = captureScreen();
        if (!image) return fail("screenshot: the screen could not be drawn");
        auto png = image->encodePng();
        if (!png) return fail("screenshot: " + png.error().message);
        Status written = writeFileAtomically(path, *png);
        if (!written) return fail("screenshot: cannot write " + path.string() + ": " + written.error().message);
        note(format("-> %s (%dx%d pixels)", path.string().c_str(), image->pixelWidth(), image->pixelHeight()));
        return {};
    }

    // Screen controllers (window roots and what they present) seen on screen, followed until they are released.
    void watchScreens() {
        std::vector<std::shared_ptr<ViewController>> current;
        for (auto& window : Application::shared().windows()) {
            for (auto c = window->rootViewController(); c; c = c->presentedViewController()) current.push_back(c);
        }
        for (auto it = watched_.begin(); it != watched_.end();) {
            if (it->controller.expired()) {
                logEvent("screen", "released " + it->name);
                it = watched_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& c : current) {
            bool known = false;
            for (auto& w : watched_) known = known || w.controller.lock() == c;
            if (!known) watched_.push_back({c, c->className()});
        }
    }

    struct Watched {
        std::weak_ptr<ViewController> controller;
        std::string name;
    };

    std::shared_ptr<VirtualClock> clock_;
    decltype(HostOptions::appAction) appAction_;
    std::vector<Watched> watched_;
    bool quit_ = false;
};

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

// Background work waits for the settle step and runs there one block at a time, so that a run goes the same way
// every time; what is still held when the run ends is released then.
struct SettledScheduling {
    SettledScheduling() { DispatchQueue::setSettledScheduling(true); }
    ~SettledScheduling() { DispatchQueue::setSettledScheduling(false); }
    SettledScheduling(const SettledScheduling&) = delete;
    SettledScheduling& operator=(const SettledScheduling&) = delete;
};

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

    // Everything up to the launch and its settle: 0, 2 when the program could not start (nothing launched), or 1
    // when the application failed in its launch (the run must still be ended).
    int start(const ApplicationDelegateFactory& makeDelegate) {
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

        resetPlatformState();
        resumeURLLoading();
        settleSeconds = defaults.settleSeconds;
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
        runner.emplace(clock, defaults.appAction);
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
        } catch (const std::exception& e) {
            status = report(std::string("the application failed: ") + e.what(), kHostExitFailed);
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
            if (!done) return done;
            runner->settle();
            return {};
        } catch (const std::exception& e) {
            status = report(std::string("the application failed: ") + e.what(), kHostExitFailed);
            return Error{"Host", 1, std::string("the application failed: ") + e.what()};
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
            } catch (const std::exception& e) {
                status = report(std::string("the application failed: ") + e.what(), kHostExitFailed);
            }
        }
        // Let go of the application (its delegate, windows and screens) before the log closes.
        stopURLLoading();
        resetPlatformState();
        try {
            runner->settle();
        } catch (const std::exception& e) {
            status = report(std::string("the application failed while closing: ") + e.what(), kHostExitFailed);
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
    SettledScheduling settledScheduling;
    LogWriter writer;
    std::optional<ScriptRunner> runner;
    int status = kHostExitSuccess;
    bool launched = false;
    bool finished = false;
};

int runApplication(int argc, char** argv, const ApplicationDelegateFactory& makeDelegate,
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
    auto script = parseControlScript(*scriptText);
    if (!script)
        return cannotStart("the script " + args->script.value_or("(built in)") + ", " + script.error().message);

    HostSession::Impl run(program, std::move(*args), defaults);
    status = run.start(makeDelegate);
    if (status == kHostExitCannotStart) return status;
    if (status == kHostExitSuccess) {
        for (const ControlCommand& command : *script) {
            Status done = run.command(command);
            if (!done) {
                if (run.status == kHostExitSuccess)
                    run.status = run.report(format("line %d: %s", command.line, done.error().message.c_str()),
                                            kHostExitFailed);
                break;
            }
            if (run.runner->quitRequested()) break;
        }
    }
    return run.finish();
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
