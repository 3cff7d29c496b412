#pragma once
// Touch dispatch: a tap as a person makes it.
//
// tapAt(window, point):
//   1. hit-test the window at the point (view.h: hidden, nearly transparent and non-interactive views are passed by;
//      subviews from the top down);
//   2. collect the enabled tap recognisers of the hit view and of its ancestors, deepest first, that recognise the tap
//      (GestureRecognizer::recognizesTap); the first runs, and each further one runs when, for every one already run,
//      either of the two is `simultaneous` (gesture_recognizer.h);
//   3. unless a recogniser that ran cancels touches in view, the nearest enabled control at or above the hit view gets
//      TouchDown, is highlighted, gets TouchUpInside and is unhighlighted.
// tap(view) taps at the centre of the view (in window coordinates), through the same hit-testing, so a view covered by
// another is not reached. Everything runs on the main thread; actions may replace the window's root.

#include "platform/graphics/geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Control;
class GestureRecognizer;
class View;
class Window;

struct TapResult {
    std::shared_ptr<View> hitView;                                 // nullptr: the tap hit nothing
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;   // those that ran, in order
    std::shared_ptr<Control> control;                              // the control that got the touch, if any
    bool delivered() const { return !recognizers.empty() || control != nullptr; }
};

TapResult tapAt(Window& window, Point pointInWindow);
// Taps the centre of `view`; an empty result when the view is in no window.
TapResult tap(View& view);

// The first view (depth first, in subview order, the root included) whose accessibility identifier is `name`, else
// the first whose visibleText() is `name`; only views that are not hidden (with their ancestors) count. nullptr when
// none.
std::shared_ptr<View> findViewNamed(View& root, const std::string& name);

}  // namespace platform
