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
//
// What a person sees and touches. The keyboard is drawn (drawOnScreen, the screen picture of render.h) where it is at
// the platform clock: from the begin frame of the last show or hide to its end frame over the animation duration,
// eased at both ends, then resting there (drawnFrame()). It lies above the windows below the status-bar level and
// under the others (liesAbove). Its keys are an iPhone portrait layout (layout()): three rows of letters, shift and
// delete beside the last one, then space and return; the return key is labelled by the return key type of the field
// being edited. A touch lands on the keyboard (takesTouchAt) inside the frame where it is drawn and, while it is shown,
// inside its end frame too (where it is going), so no touch in its area reaches the views beneath it. tapAt presses the
// key under the point, as a finger's tap does:
//   - a letter is typed into the field being edited with TextField::typeText (the path of the host's "type" command,
//     through the field's delegate), as a capital when shift is on; shift then goes off;
//   - shift turns capitals on for the next letter, or off again;
//   - delete is TextField::deleteBackward, space types " ", return is TextField::pressReturn (the host's "return");
//   - a point on no key does nothing.
// Each key takes the touches on its cap and on half the gap around it. Shift goes off whenever the keyboard shows.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class BitmapContext;
class TextField;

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

// One key of the keyboard's layout.
struct KeyboardKey {
    enum class Kind { Letter, Shift, Delete, Space, Return };
    Kind kind = Kind::Letter;
    std::string name;  // the lower-case letter, or "shift", "delete", "space", "return"
    Rect frame;        // the key's cap, in the keyboard's coordinates
    bool operator==(const KeyboardKey&) const = default;
};

// What a tap on the screen did to the keyboard.
struct KeyboardTap {
    bool taken = false;                   // the touch landed on the keyboard (nothing beneath it saw it)
    std::optional<KeyboardKey> key;       // the key pressed, if the touch was on one
    std::string label;                    // its label as drawn when it was pressed
    std::shared_ptr<TextField> field;     // the field being edited when the key was pressed, if any
    bool accepted = false;                // the field took the key (a letter typed, a character deleted, return)
    std::string typed;                    // the text a letter or space key typed (a letter in its case)
};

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

    // Where the keyboard is drawn at the platform clock (screen coordinates); the hidden frame before any show.
    static Rect drawnFrame();
    // Whether any of it is on the screen at the platform clock (shown, or still moving out).
    static bool isOnScreen();
    // Whether the keyboard lies above windows of this level.
    static bool liesAbove(double windowLevel);

    // The keys for a keyboard of this width (216 high), row by row from the top left.
    static std::vector<KeyboardKey> layout(double width);
    // The key whose touch area holds the point (keyboard coordinates), for a keyboard of this width.
    static std::optional<KeyboardKey> keyAt(Point pointInKeyboard, double width);
    // The label drawn on a key: a letter in the case shift gives it, the return key type's title for return.
    static std::string labelOf(const KeyboardKey& key);

    // Shift: on for the next letter.
    static bool isShiftOn();

    // Whether a touch at the point (screen coordinates) lands on the keyboard.
    static bool takesTouchAt(Point screenPoint);
    // A finger's tap at the point (screen coordinates); see above.
    static KeyboardTap tapAt(Point screenPoint);

    // Draws the keyboard into a context whose origin is the screen's top left, where drawnFrame() says; nothing when
    // it is off the screen.
    static void drawOnScreen(BitmapContext& context);
    // The keyboard for the host's "dump screen", in the view dump's form, one line per key under it; empty when it is
    // off the screen and not rising:
    //   Keyboard (x, y, w, h)[ moving to (x, y, w, h)][ shift]
    //     Key "q" (x, y, w, h)    (in the keyboard's coordinates; the label as drawn)
    static std::string dump();

    // Hides the keyboard without any notification and forgets pending did-notifications, the animation and shift
    // (tests and the host call it between runs).
    static void reset();
};

}  // namespace platform
