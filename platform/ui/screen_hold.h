#pragma once
// What holds the screen: an alert, a compose sheet or the open-in menu lies over everything, dimmed, and while it
// shows nothing beneath it takes a touch or a key until it goes (a button of the alert, the sheet's Post, Send or
// Cancel, an app or Cancel in the menu). Such a view says so itself (View::screenHold); these find the one on top and
// name it, so that every command of the host (tap, tap-at, drag, swipe, type, return, keyboard) and every test that
// reads the screen apply the same rule and say the same thing. Covers that do not hold the whole screen but are named
// by a person all the same (the share panel, a first-run guide) are found and named the same way (below).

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

// Covers: the views that hold the screen, and the views put over it that say how a person names them
// (View::coverName: the share panel, a first-run guide). Beneath any cover no key reaches a field, and a command that
// names a view beneath one is refused with the cover's name.
// The shown cover that `view` is or lies in (the nearest), or nullptr.
std::shared_ptr<View> enclosingCover(const View* view);
// How a person names a cover: the name of its hold, else its cover name ("the share panel").
std::string nameOfCover(const View& cover);
// "<what> lies beneath the share panel"; for a cover that holds the screen, describeBeneathScreenHold.
std::string describeBeneathCover(const std::string& what, const View& cover);
// The cover drawn on top over `view`: of the covers drawn after it (in a window above, or later in its own window)
// whose place on the screen meets its own, the last drawn; nullptr when none. A view inside a cover is not beneath it.
std::shared_ptr<View> coverOver(const View& view);

}  // namespace platform
