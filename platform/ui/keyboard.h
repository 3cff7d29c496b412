#pragma once
// The on-screen keyboard.
//
// There is one keyboard, 216 points high and as wide as the screen, that rises from the bottom edge of the main
// screen. Text fields show it when they begin editing and hide it when they end; the host's "keyboard show|hide"
// command and tests drive it directly.
//
// show() and hide() post, through NotificationCenter::defaultCenter() with no sender object, the will-change-frame and
// will-show (will-hide) notifications at once, then, after the animation duration (0.25 s) on the platform clock, the
// did-change-frame and did-show (did-hide) notifications. Every notification's user info holds the begin and end
// frames (screen coordinates, as strings "{{x, y}, {w, h}}" that rectFromValue reads back), the animation duration
// (seconds, a double) and the animation curve (7, an integer). Shown, the end frame is
// (0, screen height - 216, screen width, 216); hidden, it is the same rectangle moved below the screen's bottom edge.
// Showing a shown keyboard or hiding a hidden one posts nothing.
//
// visibleHeight() is the height of the keyboard on screen: 216 from show() until hide(), 0 otherwise (the status HUDs
// use it to stay clear of the keyboard).

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardWillChangeFrameNotification = "UIKeyboardWillChangeFrameNotification";
inline constexpr const char* kKeyboardDidChangeFrameNotification = "UIKeyboardDidChangeFrameNotification";

inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// A rectangle as a value of a user-info dictionary: the text "{{x, y}, {w, h}}" with numbers in their shortest form.
Value valueWithRect(const Rect& rect);
// Reads such a text back; nothing when the value is not one.
std::optional<Rect> rectFromValue(const Value& value);

class Keyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;
    static constexpr int kAnimationCurve = 7;

    // Shows or hides the keyboard (see above). Main thread only.
    static void show();
    static void hide();

    // True from show() until hide().
    static bool isVisible();
    // 216 while visible, 0 otherwise.
    static double visibleHeight();

    // The keyboard's frame on screen when shown, and its resting place below the screen when hidden.
    static Rect shownFrame();
    static Rect hiddenFrame();
    // The current end frame (shown or hidden).
    static Rect frame();

    // Hides the keyboard without any notification and forgets pending did-notifications (tests and the host call it
    // between runs).
    static void reset();
};

}  // namespace platform
