#pragma once
// The host's command runner: carries out one command of the control script (control_script.h) on the running
// application as a person's hand does, and logs what came of it in the "host" category ("-> ..."). The host (host.cpp)
// reads the script, settles the application's work and ends the run; this is where the commands meet the screen.
//
// What covers the screen, one rule for every command that acts on it (tap, tap-at, drag, swipe, type, return,
// keyboard):
//   - beneath an alert, a compose sheet or the open-in menu (platform/ui/screen_hold.h) nothing takes a touch or a key:
//     a finger there lands on the cover, and the line says which cover holds the screen;
//   - a key reaches only a field that nothing covers at the moment the key arrives (a cover that holds the screen, or
//     one a person names, such as the share panel: screen_hold.h): `type`, `return` and `keyboard` are refused with
//     the cover's name while the field being edited lies beneath one, a key tapped on the keyboard then reaches
//     nothing, and `type` stops after the first key that brings a cover up over the field (an alert answering the
//     key): that key was delivered, so the command is refused the same way only when keys remain after it;
//   - `keyboard show|hide` act only on the field being edited (refused without one); hiding the keyboard ends the
//     edit;
//   - a command that names its view (tap NAME, swipe DIRECTION NAME) puts the finger down at the view's centre, and is
//     refused when something else takes a touch there, named as a person names it: a cover by its name ("the share
//     panel", "the alert "Saved""), the keyboard, else the view of any window that lies there;
//   - a gesture at a place (tap-at, drag, swipe without NAME) goes where the finger goes: what it lands on is logged
//     and the script goes on, the cover that took it included. Only a finger that cannot go down (a point off the
//     screen) is an error;
//   - a finger that moves past the screen's edge slides off it: it lifts where its line leaves the screen, as soon as
//     it gets there, and the line says so;
//   - every moving finger (drag and swipe) goes the one road of the touch dispatch, Touch (platform/ui/touch.h), in
//     steps of kDragStepSeconds on the clock; content it throws glides on over the clock (platform/ui/scroll_view.h),
//     and a touch on it while it glides stops it there and reaches nothing else (the line says so);
//   - no command takes longer on the clock than its bound (control_script.h: kMaxAdvanceSeconds, kMaxDragSeconds).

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
