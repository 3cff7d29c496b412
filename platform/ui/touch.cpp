/*
 * Carries one finger from touch down to release and decides who gets it. The constructor hit-tests
 * once and settles the candidates: a gliding scroll view that it stops, else the nearest control
 * or touch-following view. moveTo may then turn the touch into a scroll or a control drag, and end
 * delivers either a tap, with gesture recognisers first, or the end of that drag. Any number of
 * moveTo calls may come before the one end that counts; a touch that hit nothing ignores them all.
 * The search functions at the bottom find views by identifier or visible text.
 */
#include "platform/ui/touch.h"

#include "platform/runloop/clock.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace platform {

// With no moveTo in between, the touch is handled as a tap, unless it caught gliding content.
TapResult tapAt(Window& window, Point pointInWindow) {
    Touch touch(window, pointInWindow);
    return touch.end(pointInWindow);
}

Touch::Touch(Window& window, Point pointInWindow)
    : window_(std::static_pointer_cast<Window>(window.weak_from_this().lock())),
      start_(pointInWindow),
      startTime_(Clock::current()),
      last_(pointInWindow),
      previous_(pointInWindow),
      lastTime_(startTime_),
      previousTime_(lastTime_) {
    hit_ = window.hitTest(pointInWindow);
    // Content still gliding stops under the finger, which holds it: nothing else hears of this touch.
    for (View* v = hit_.get(); v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll || !scroll->isDecelerating() || !scroll->isScrollEnabled()) continue;
        scroll_ = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
        caught_ = true;
        // Comes before the offset is read, so that scrollFrom_ is where the content came to rest.
        scroll_->beginDragging();
        scrollFrom_ = scroll_->contentOffset();
        return;
    }
    // The control (or the view that follows touches) is found before any action runs: an action may change the tree.
    for (View* v = hit_.get(); v && !control_ && !follower_; v = v->superview()) {
        if (auto* c = dynamic_cast<Control*>(v)) control_ = std::static_pointer_cast<Control>(c->shared_from_this());
        else if (v->followsTouches()) follower_ = v->shared_from_this();
    }
    if (follower_) {
        static long lastIdentifier = 0;
        identifier_ = ++lastIdentifier;
        follow(TouchPhase::Began, start_);
    }
}

// A touch dropped without end() still lets go of its scroll view, with no velocity, so the drag
// does not stay open.
Touch::~Touch() {
    if (!ended_ && scroll_) scroll_->endDragging({});
}

void Touch::follow(TouchPhase phase, Point pointInWindow, bool tap) {
    TouchPoint touch;
    touch.identifier = identifier_;
    touch.phase = phase;
    touch.inWindow = pointInWindow;
    touch.tap = tap;
    follower_->followTouch(touch);
}

Point Touch::inControl(Point pointInWindow) const {
    return control_ ? control_->convertPointFrom(pointInWindow, nullptr) : pointInWindow;
}

// Touch down is held back until the finger passes the tap slop or lifts, so a scroll view or
// recogniser can claim the touch before the control hears of it. Later calls do nothing, and a
// disabled control does not start.
void Touch::startTracking() {
    if (tracking_ || !control_ || !control_->isEnabled()) return;
    tracking_ = true;
    control_->setHighlighted(true);
    control_->sendActions(ControlEventTouchDown);
    continues_ = control_->beginTrackingWithTouch(inControl(start_));
}

void Touch::sample(Point pointInWindow) {
    const double now = Clock::current();
    // Samples at the same clock time replace only last_, so the previous pair keeps a real time
    // gap. With y 100 at 0 s, 80 at 0.1 s and 70 again at 0.1 s, the pair spans 30 points over 0.1
    // s.
    if (now > lastTime_) {
        previous_ = last_;
        previousTime_ = lastTime_;
        lastTime_ = now;
    }
    last_ = pointInWindow;
}

Point Touch::inScrollContent(Point pointInWindow) const {
    const View* content = scroll_->superview();
    return content ? content->convertPointFrom(pointInWindow, nullptr) : pointInWindow;
}

// The whole way since touch down, not the step since the last sample. Both points are converted
// first, so the distance is in the coordinates of the scroll view's superview.
Point Touch::scrollTranslation(Point pointInWindow) const {
    Point from = inScrollContent(start_), to = inScrollContent(pointInWindow);
    return {to.x - from.x, to.y - from.y};
}

Point Touch::scrollVelocity() const {
    // The lower bound keeps samples with little or no time between them from dividing by zero or
    // giving a huge speed.
    const double seconds = std::max(lastTime_ - previousTime_, kTouchSampleSeconds);
    Point from = inScrollContent(previous_), to = inScrollContent(last_);
    return {(to.x - from.x) / seconds, (to.y - from.y) / seconds};
}

void Touch::startScrolling(Point pointInWindow) {
    // moveTo calls this once, when the slop is first passed, so the direction at that moment picks
    // the scroll view for the rest of the touch.
    if (scroll_ || (follower_ && !follower_->followedTouchMayScroll())) return;
    auto scroll = scrollViewForMotion(*hit_, {pointInWindow.x - start_.x, pointInWindow.y - start_.y});
    if (!scroll) return;
    // A control gives up a finger that moved on quickly to the scroll view it lies in, and keeps one that rested.
    if (control_ && (!control_->isDescendantOf(scroll.get()) || Clock::current() - startTime_ >= kContentTouchDelay))
        return;
    scroll_ = scroll;
    scroll->beginDragging();  // content still gliding from the last finger comes to rest first
    scrollFrom_ = scroll->contentOffset();
}

void Touch::moveTo(Point pointInWindow) {
    if (ended_ || !hit_) return;
    sample(pointInWindow);
    // A following view hears the move first: what its page does with it decides whether the finger may scroll.
    if (follower_) follow(TouchPhase::Moved, pointInWindow);
    // moved_ stays set once the slop is passed: a finger that returns to its start no longer makes
    // a tap.
    if (!moved_ && std::hypot(pointInWindow.x - start_.x, pointInWindow.y - start_.y) > kTapSlop) {
        moved_ = true;
        startScrolling(pointInWindow);
        if (!scroll_) startTracking();
    }
    if (scroll_) scroll_->dragTo(scrollTranslation(pointInWindow));
    if (!moved_ || !tracking_) return;
    Point local = inControl(pointInWindow);
    bool inside = control_->pointInside(local);
    // Crossing the edge sends enter or exit first, then the drag event for the new side.
    if (inside != inside_) control_->sendActions(inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit);
    inside_ = inside;
    control_->setHighlighted(inside);
    control_->sendActions(inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside);
    // Once the control answers false it is not asked again, though the drag events go on.
    if (continues_) continues_ = control_->continueTrackingWithTouch(local);
}

TapResult Touch::end(Point pointInWindow) {
    TapResult result;
    if (ended_ || !hit_) return result;
    // Set before any callback, so a nested moveTo() or end() returns at once and the destructor
    // does not end the drag a second time.
    ended_ = true;
    auto keepWindow = window_;
    result.hitView = hit_;
    if (caught_) {
        // The finger held content it stopped: it lets go, throwing it only when it moved further than a tap.
        sample(pointInWindow);
        scroll_->dragTo(scrollTranslation(pointInWindow));
        scroll_->endDragging(moved_ ? scrollVelocity() : Point{});
        result.scrolled = scroll_;
        result.scrolledFrom = scrollFrom_;
        result.caught = true;
        return result;
    }
    // Only moveTo sets moved_; the distance to the point given here is not checked. A drag must
    // therefore be reported through moveTo first, or it counts as a tap at start_.
    if (!moved_) {
        // Still a tap: recognisers of the hit view and its ancestors, deepest first.
        std::vector<std::shared_ptr<GestureRecognizer>> fired;
        for (View* v = hit_.get(); v; v = v->superview()) {
            for (auto& recognizer : v->gestureRecognizers()) {
                if (!recognizer->isEnabled() || !recognizer->recognizesTap(start_, 1, 1)) continue;
                // A recogniser joins only if, with each one already chosen, at least one of the
                // two is simultaneous. With two exclusive ones the deeper wins; a simultaneous one
                // higher up still joins it.
                bool together = std::all_of(fired.begin(), fired.end(), [&](const auto& f) {
                    return f->simultaneous() || recognizer->simultaneous();
                });
                if (together) fired.push_back(recognizer);
            }
        }
        // Both answers are taken before the recognisers run, as their actions may change these
        // settings.
        bool cancels = std::any_of(fired.begin(), fired.end(), [](const auto& f) { return f->cancelsTouchesInView(); });
        // The following view's own gesture keeps the touch beside a recogniser that recognises simultaneously.
        bool cancelsFollower = std::any_of(fired.begin(), fired.end(), [](const auto& f) {
            return f->cancelsTouchesInView() && !f->simultaneous();
        });
        for (auto& recognizer : fired) recognizer->recognize(start_);
        result.recognizers = fired;
        if (follower_) {
            follow(cancelsFollower ? TouchPhase::Cancelled : TouchPhase::Ended, pointInWindow, true);
            result.follower = follower_;
        }
        if (cancels) return result;
        startTracking();
        if (!tracking_) return result;
        control_->endTrackingWithTouch(inControl(start_));
        control_->setHighlighted(false);
        control_->sendActions(ControlEventTouchUpInside);
        result.control = control_;
        return result;
    }
    sample(pointInWindow);
    if (scroll_) scroll_->dragTo(scrollTranslation(pointInWindow));
    if (follower_) {
        follow(TouchPhase::Ended, pointInWindow);
        result.follower = follower_;
    }
    if (scroll_) {
        scroll_->endDragging(scrollVelocity());
        result.scrolled = scroll_;
        result.scrolledFrom = scrollFrom_;
    }
    // tracking_ is unset when the drag scrolled, since moveTo starts tracking only without a
    // scroll view; such a touch reports no control.
    if (!tracking_) return result;
    Point local = inControl(pointInWindow);
    bool inside = control_->pointInside(local);
    control_->endTrackingWithTouch(local);
    control_->setHighlighted(false);
    control_->sendActions(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
    result.control = control_;
    result.upInside = inside;
    return result;
}

TapResult tap(View& view) {
    Window* window = view.window();
    if (!window) return {};
    Rect b = view.bounds();
    Point centre = view.convertPointTo({b.midX(), b.midY()}, nullptr);
    // The centre is hit-tested afresh, so a subview or a view lying over this one may receive the
    // tap instead.
    return tapAt(*window, centre);
}

namespace {

std::shared_ptr<View> findFirst(View& view, const std::function<bool(View&)>& match) {
    // A hidden view hides its whole subtree from the search.
    if (view.isHidden()) return nullptr;
    if (match(view)) return view.weak_from_this().lock();
    for (auto& sub : view.subviews()) {
        if (auto found = findFirst(*sub, match)) return found;
    }
    return nullptr;
}

}  // namespace

namespace {

// Goes on below a match, so a matching view inside another matching view is listed too.
void collect(View& view, const std::function<bool(View&)>& match, std::vector<std::shared_ptr<View>>& out) {
    if (view.isHidden()) return;
    if (match(view)) out.push_back(view.weak_from_this().lock());
    for (auto& sub : view.subviews()) collect(*sub, match, out);
}

}  // namespace

std::vector<std::shared_ptr<View>> findViewsNamed(View& root, const std::string& name) {
    std::vector<std::shared_ptr<View>> out;
    if (name.empty()) return out;
    collect(root, [&](View& v) { return v.accessibilityIdentifier() == name; }, out);
    // Leaves out the views the first pass took, so none is listed twice; identifier matches come
    // before text matches.
    collect(root, [&](View& v) { return v.accessibilityIdentifier() != name && v.visibleText() == name; }, out);
    return out;
}

std::shared_ptr<View> findViewNamed(View& root, const std::string& name) {
    if (name.empty()) return nullptr;
    // The whole tree is searched by identifier first: a deep view with the identifier "Save" beats
    // a label nearer the root that shows "Save".
    if (auto found = findFirst(root, [&](View& v) { return v.accessibilityIdentifier() == name; })) return found;
    return findFirst(root, [&](View& v) { return v.visibleText() == name; });
}

}  // namespace platform
