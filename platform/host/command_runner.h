#pragma once
// The host's command runner: carries out one command of the control script (control_script.h) on the running
// application as a person's hand does, and logs what came of it in the "host" category ("-> ..."). The host (host.cpp)
// reads the script, settles the application's work and ends the run; this is where the commands meet the screen.
//
// What covers the screen, one rule for every command that acts on it (tap, tap-at, drag, swipe, type, return,
// keyboard):
//   - beneath an alert, a compose sheet or the open-in menu (platform/ui/screen_hold.h) nothing takes a touch or a key:
//     a finger there lands on the cover, and the line says which cover holds the screen; `type`, `return` and
//     `keyboard` are refused with its name while the field being edited lies beneath it;
//   - a command that names its view (tap NAME, swipe DIRECTION NAME) puts the finger down at the view's centre, and is
//     refused, with the cover's name, when something else takes a touch there: a view in any window, the keyboard, or
//     a cover that holds the screen;
//   - a gesture at a place (tap-at, drag, swipe without NAME) goes where the finger goes: what it lands on is logged
//     and the script goes on, the cover that took it included. Only a finger that cannot go down (a point off the
//     screen) is an error;
//   - a finger that moves past the screen's edge slides off it: it lifts where its line leaves the screen, as soon as
//     it gets there, and the line says so;
//   - every moving finger (drag and swipe) goes the one road of the touch dispatch, Touch (platform/ui/touch.h), in
//     steps of kDragStepSeconds on the clock.

#include "platform/core/result.h"
#include "platform/host/control_script.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class VirtualClock;
class ViewController;

class CommandRunner {
public:
    // The `app` command's handler (HostOptions::appAction); none: every `app` command fails.
    using AppAction = std::function<Status(const std::string& app, const std::string& action, const std::string& text)>;

    // `settleWork` settles the application's work (the host's settle step); it also runs after each timer that
    // `advance` or a moving finger's steps fire.
    CommandRunner(std::shared_ptr<VirtualClock> clock, AppAction appAction, std::function<void()> settleWork);
    ~CommandRunner();
    CommandRunner(const CommandRunner&) = delete;
    CommandRunner& operator=(const CommandRunner&) = delete;

    // Runs the command; an error says why it could not be done (the host reports it and ends the script).
    Status run(const ControlCommand& command);
    bool quitRequested() const { return quit_; }
    // Settles the application's work, then logs the screens (window roots and what they present) that have been
    // released since the last settle ("screen: released <ClassName>").
    void settle();

private:
    void watchScreens();

    struct Watched {
        std::weak_ptr<ViewController> controller;
        std::string name;
    };

    std::shared_ptr<VirtualClock> clock_;
    AppAction appAction_;
    std::function<void()> settleWork_;
    std::vector<Watched> watched_;
    bool quit_ = false;
};

}  // namespace platform
