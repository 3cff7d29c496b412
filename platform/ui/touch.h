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
//
// A view that follows touches itself (View::followsTouches; a web view, which hands them to its page) takes the touch
// when it is the first such view or control at or above the hit view: it hears Began when the finger goes down,
// Moved at every move, and Ended when it lifts (`tap` when it never went further than kTapSlop). What it makes of
// the touch is a gesture of its own (View::ownGesture), so a tap recogniser that ran takes the touch from it
// (Cancelled instead of Ended) only when it cancels touches in view and does not recognise simultaneously: a
// recogniser whose delegate answers yes to simultaneous recognition (gesture.h) runs and the page still gets its
// touch. Recognisers run for its taps as for any other.
//
// A touch that moves (Touch): it goes down at a point, moves in steps and lifts. The view and the control are found
// where it goes down. While it stays within kTapSlop points of that point it is still a tap: lifting there is tapAt.
// Once it moves further, the tap recognisers are out of play and
//   - a control at or above the hit view that lies in a scroll view gives the finger to that scroll view (as below)
//     when it passed kTapSlop within kContentTouchDelay of going down and the scroll view scrolls at all: a quick
//     drag that starts on a button of a scrolling menu scrolls the menu, and the button hears nothing. A finger that
//     rested on the control for that long before it moved is the control's, as is every finger on a control that
//     lies in no such scroll view;
//   - otherwise a control at or above the hit view tracks the finger: TouchDown with the control highlighted and
//     beginTrackingWithTouch at the point it went down, then per step TouchDragInside or TouchDragOutside (with
//     TouchDragEnter/TouchDragExit when it crosses the control's edge) and, while the control keeps tracking,
//     continueTrackingWithTouch; lifting ends the tracking (endTrackingWithTouch) and sends TouchUpInside or
//     TouchUpOutside. Points given to the control's tracking are in its own coordinates. A tap delivers the same
//     tracking at its one point (begin, then end) between TouchDown and TouchUpInside.
//   - with no control, the finger drags a scroll view: the one scrollViewForMotion (scroll_view.h) finds from the hit view
//     up for the way the finger went when it passed kTapSlop (a sideways move over a grid that scrolls up and down
//     turns the pages it lies in; an upward one scrolls the grid), unless the view that follows the touch says no
//     (View::followedTouchMayScroll: a page that cancelled its touchstart or first touchmove keeps the finger). The
//     scroll view hears beginDragging then, dragTo with the finger's whole translation at every step, and
//     endDragging with the finger's velocity over its last two steps when it lifts (after the dragTo of the lift,
//     and after a following view has heard the lift). This is the one road by which a finger moves content: a web
//     view's page, a grid, the pages of a page view controller. The velocity is the finger's last movement over the
//     time it took, and never less time than kTouchSampleSeconds (the screen sees a finger at most that often): a
//     finger that moves and lifts within one step of the clock still throws the content.
// A touch that goes down on content still gliding from an earlier finger (a scroll view at or above the hit view that
// isDecelerating, with scrolling on) stops it there and reaches nothing else, as on the phone: that scroll view (the nearest such) hears
// beginDragging at once, which ends the glide where it is, follows the finger's translation from then on, and hears
// endDragging when it lifts (with no velocity when the finger stayed within kTapSlop: the content rests where it was
// stopped, a paging scroll view on the nearest page). No recogniser, control or following view hears of that touch
// (TapResult::caught).
#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class Control;
class GestureRecognizer;
class ScrollView;
class View;
class Window;

struct TapResult {
    std::shared_ptr<View> hitView;                                 // nullptr: the tap hit nothing
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;   // those that ran, in order
    std::shared_ptr<Control> control;                              // the control that got the touch, if any
    std::shared_ptr<View> follower;                                // the view that followed the touch, if any
    bool upInside = true;                                          // the touch lifted inside that control
    std::shared_ptr<ScrollView> scrolled;                          // the scroll view the finger dragged, if any
    Point scrolledFrom;                                            // its content offset when the drag began
    bool caught = false;  // the touch stopped `scrolled` while it glided, and reached nothing else
    bool delivered() const {
        return !recognizers.empty() || control != nullptr || follower != nullptr || scrolled != nullptr;
    }
};

TapResult tapAt(Window& window, Point pointInWindow);

// How far a finger may move and still tap, in points.
inline constexpr double kTapSlop = 10;
// How long a scroll view holds back a touch on a control inside it, in seconds: a finger that moves past kTapSlop
// before then drags the scroll view instead.
inline constexpr double kContentTouchDelay = 0.15;
// How often the screen sees a finger at most: a movement between two sightings took at least this long.
inline constexpr double kTouchSampleSeconds = 1.0 / 60;

class Touch {
public:
    // Goes down at the point: hit-tests the window and finds the control, delivering nothing yet.
    Touch(Window& window, Point pointInWindow);
    // A touch dropped without end() lets go of the scroll view it drags (no velocity), so the next finger can take it.
    ~Touch();
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;
    // Moves to the point (window coordinates).
    void moveTo(Point pointInWindow);
    // Lifts at the point. The result names the view hit where the touch went down, the recognisers that ran (only for
    // a touch that stayed a tap), the control or the following view that took the touch and the scroll view the
    // finger dragged.
    TapResult end(Point pointInWindow);
    // Whether the touch has moved beyond kTapSlop.
    bool moved() const { return moved_; }

private:
    void startTracking();
    void startScrolling(Point pointInWindow);
    Point inControl(Point pointInWindow) const;
    void follow(TouchPhase phase, Point pointInWindow, bool tap = false);
    // The finger's place and the clock's time, kept for the velocity at the lift (the last two times that differ).
    void sample(Point pointInWindow);
    // A point in the coordinates the dragged content lies in (the scroll view's superview); the finger's translation
    // since it went down and its velocity there.
    Point inScrollContent(Point pointInWindow) const;
    Point scrollTranslation(Point pointInWindow) const;
    Point scrollVelocity() const;

    std::shared_ptr<Window> window_;
    std::shared_ptr<View> hit_;
    std::shared_ptr<Control> control_;
    std::shared_ptr<View> follower_;
    std::shared_ptr<ScrollView> scroll_;
    Point scrollFrom_;
    long identifier_ = 0;
    Point start_;
    double startTime_ = 0;  // the clock's time when the finger went down
    Point last_, previous_;
    double lastTime_ = 0, previousTime_ = 0;
    bool moved_ = false;
    bool caught_ = false;    // the touch went down on gliding content and holds it (scroll_)
    bool tracking_ = false;  // the control has taken the touch
    bool continues_ = false; // the control still wants the finger's moves
    bool inside_ = true;
    bool ended_ = false;
};
// Taps the centre of `view`; an empty result when the view is in no window.
TapResult tap(View& view);

// The first view (depth first, in subview order, the root included) whose accessibility identifier is `name`, else
// the first whose visibleText() is `name`; only views that are not hidden (with their ancestors) count. nullptr when
// none.
std::shared_ptr<View> findViewNamed(View& root, const std::string& name);
// Every such view: those with the accessibility identifier first, then those with the text, each in tree order.
std::vector<std::shared_ptr<View>> findViewsNamed(View& root, const std::string& name);

}  // namespace platform
