#pragma once
// What holds the screen: an alert, a compose sheet or the open-in menu lies over everything, dimmed, and while it
// shows nothing beneath it takes a touch or a key until it goes (a button of the alert, the sheet's Post, Send or
// Cancel, an app or Cancel in the menu). Such a view says so itself (View::screenHold); these find the one on top and
// name it, so that every command of the host (tap, tap-at, drag, swipe, type, return, keyboard) and every test that
// reads the screen apply the same rule and say the same thing.

#include <memory>
#include <string>

namespace platform {

class View;

// The view holding the screen that is drawn on top of every other (of the visible windows, the highest; within one,
// the last drawn), or nullptr.
std::shared_ptr<View> topScreenHold();
// The shown view holding the screen that `view` is or lies in, or nullptr.
std::shared_ptr<View> enclosingScreenHold(const View* view);
// "the alert "Saved" holds the screen until one of its buttons is pressed"
std::string describeScreenHold(const View& hold);
// "<what> lies beneath the alert "Saved", which holds the screen until one of its buttons is pressed"
std::string describeBeneathScreenHold(const std::string& what, const View& hold);

}  // namespace platform
