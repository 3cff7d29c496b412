/*
 * Scrolls by moving the origin of the view's bounds and tells the delegate of each stage. Offset
 * changes made here go through moveTo. A drag runs through beginDragging, dragTo and endDragging;
 * the last works out where the content should rest and, if it is not there yet, starts a glide
 * driven by two run loop timers, one for the steps and one for the end. Delegate calls can start,
 * stop or move things, so decelerating_ is checked again after them and the methods hold a
 * reference to the view meanwhile.
 */
#include "platform/ui/scroll_view.h"

#include "platform/core/format.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

std::string number(double d) { return describe(Value(d)); }

double clampTo(double value, double low, double high) { return std::min(std::max(value, low), high); }

// The finger's motion turned into the content offset's (without a negative zero).
double opposite(double value) { return value == 0 ? 0 : -value; }

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

ScrollView::~ScrollView() { stopGlide(); }

std::string ScrollView::describeExtra() const {
    Point o = contentOffset();
    std::string out = "offset=(" + number(o.x) + ", " + number(o.y) + ") content=(" + number(contentSize_.width) +
                      ", " + number(contentSize_.height) + ")";
    if (zoomScale_ != 1) out += " zoom=" + number(zoomScale_);
    return out;
}

// The timer holds the view weakly, so a step due after the view is gone is dropped. The timer is
// not kept, so later scrolling does not cancel the step.
void ScrollView::later(double delay, std::function<void(ScrollView&)> step) {
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::main().addTimer(delay, [weak, step = std::move(step)](Timer&) {
        if (auto self = weak.lock()) step(static_cast<ScrollView&>(*self));
    });
}

void ScrollView::moveTo(Point offset) {
    Point old = contentOffset();
    if (old == offset) return;
    // Keeps the view alive if a callback lets go of its last owner. lock() gives null, where
    // shared_from_this() would throw, for a view that no shared_ptr owns.
    auto keep = weak_from_this().lock();
    setBounds(Rect(offset, bounds().size));
    contentOffsetDidChange(old);
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (decelerating_) {
        // Content set elsewhere while it glides comes to rest there.
        auto keep = weak_from_this().lock();
        stopGlide();
        moveTo(offset);
        if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
        return;
    }
    if (offset == contentOffset()) return;
    // The content jumps at once even when animated; only the end callback waits. An unchanged
    // offset has returned above and gets no callback at all.
    moveTo(offset);
    if (animated) {
        later(kAnimationDuration, [](ScrollView& s) {
            if (auto d = s.delegate()) d->scrollViewDidEndScrollingAnimation(s);
        });
    }
}

// (0 - inset, not -inset: no inset gives 0, not a negative zero that logs as "-0".)
Point ScrollView::minimumContentOffset() const { return {0 - contentInset_.left, 0 - contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    Point low = minimumContentOffset();
    Size size = bounds().size;
    // The far end is never below the near one, so content shorter than the view stays at its
    // start. Without other insets, content 1200 high with a bottom inset of 20 in a view 500 high
    // gives 720; content 300 high gives 0.
    return {std::max(low.x, contentSize_.width + contentInset_.right - size.width),
            std::max(low.y, contentSize_.height + contentInset_.bottom - size.height)};
}

Point ScrollView::clampToRange(Point offset) const {
    Point low = minimumContentOffset(), high = maximumContentOffset();
    return {clampTo(offset.x, low.x, high.x), clampTo(offset.y, low.y, high.y)};
}

bool ScrollView::canScrollHorizontally() const {
    return contentSize_.width + contentInset_.left + contentInset_.right > bounds().width() || alwaysBounceHorizontal_;
}

bool ScrollView::canScrollVertically() const {
    return contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().height() || alwaysBounceVertical_;
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point o = contentOffset();
    Size size = bounds().size;
    // The far edge is handled first and the near edge last, so a rectangle larger than the view
    // ends with its near edge showing: with height 100 and offset 0, a span from 50 to 250 gives
    // 150, then 50.
    if (rect.maxX() > o.x + size.width) o.x = rect.maxX() - size.width;
    if (rect.minX() < o.x) o.x = rect.minX();
    if (rect.maxY() > o.y + size.height) o.y = rect.maxY() - size.height;
    if (rect.minY() < o.y) o.y = rect.minY();
    setContentOffset(clampToRange(o), animated);
}

// Chooses where released content comes to rest, with the velocity already in the offset's
// direction. With pages of 320 and a start at 320, a release at 400 without speed rounds back to
// 320, while any forward speed goes on to 640. Without paging, a release at 100 with velocity 400
// rests at 200. An axis that cannot scroll keeps its released value.
Point ScrollView::restingOffset(Point start, Point released, Point v) const {
    auto axis = [&](double startValue, double releasedValue, double velocity, double page, double low, double high) {
        double rest = releasedValue;
        if (pagingEnabled_ && page > 0) {
            double startPage = std::round(startValue / page);
            double target = velocity != 0 ? startPage + (velocity > 0 ? 1 : -1) : std::round(releasedValue / page);
            // Even a long slow drag over several pages moves at most one page from the start.
            rest = clampTo(target, startPage - 1, startPage + 1) * page;
        } else {
            rest = releasedValue + velocity * 0.25;
        }
        return clampTo(rest, low, high);
    };
    Point low = minimumContentOffset(), high = maximumContentOffset();
    Size size = bounds().size;
    Point rest = released;
    if (canScrollHorizontally()) rest.x = axis(start.x, released.x, v.x, size.width, low.x, high.x);
    if (canScrollVertically()) rest.y = axis(start.y, released.y, v.y, size.height, low.y, high.y);
    return rest;
}

// Tells the delegate nothing; a caller that has to report the end does so itself.
void ScrollView::stopGlide() {
    decelerating_ = false;
    for (std::shared_ptr<Timer>* timer : {&decelerationTimer_, &glideStepTimer_}) {
        if (*timer) (*timer)->invalidate();
        timer->reset();
    }
}

void ScrollView::finishDeceleration() {
    // Whoever stops the glide first clears the flag, so its end is not reported a second time from
    // here.
    if (!decelerating_) return;
    stopGlide();
    if (auto d = delegate()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::glideStep() {
    if (!decelerating_) return;
    const double part = (Clock::current() - glideStart_) / kAnimationDuration;
    if (!(part < 1)) return;  // the end puts the content at rest
    auto keep = weak_from_this().lock();
    // The speed falls evenly to nothing: the distance still to go is (1 - part)^2 of the whole.
    const double left = (1 - part) * (1 - part);
    // Gliding from 0 to 100, half the time leaves a quarter of the way, so the offset is 75.
    moveTo({glideTo_.x - (glideTo_.x - glideFrom_.x) * left, glideTo_.y - (glideTo_.y - glideFrom_.y) * left});
}

void ScrollView::endGlide() {
    if (!decelerating_) return;
    auto keep = weak_from_this().lock();
    // The glide still counts as running here, so a delegate that sets the offset during this move
    // ends it through setContentOffset, which reports the end.
    moveTo(glideTo_);
    finishDeceleration();  // unless a delegate has stopped the glide meanwhile
}

void ScrollView::simulateDrag(Point translation, Point velocity) {
    if (!scrollEnabled_) return;
    auto keep = weak_from_this().lock();
    beginDragging();
    dragTo(translation);
    endDragging(velocity);
}

void ScrollView::beginDragging() {
    if (!scrollEnabled_ || dragging_) return;
    auto keep = weak_from_this().lock();
    // Content still gliding stops under the finger; a paging view counts from the page it was going to.
    pageStart_ = decelerating_ ? glideTo_ : contentOffset();
    stopGlide();
    dragging_ = true;
    // Where the finger caught the content; this can differ from pageStart_, which serves only to
    // choose the page at the end.
    dragStart_ = contentOffset();
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragTo(Point translation) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    // The translation is the whole way since the drag began, not a step since the last call: from
    // offset 0, a finger 50 to the left gives offset 50.
    const Point start = dragStart_;
    double dx = canScrollHorizontally() ? opposite(translation.x) : 0;
    double dy = canScrollVertically() ? opposite(translation.y) : 0;
    // The lock drops the smaller motion; on a tie the horizontal one stays.
    if (directionalLock_ && dx != 0 && dy != 0) (std::abs(dx) >= std::abs(dy) ? dy : dx) = 0;
    Point moved{start.x + dx, start.y + dy};
    if (!bounces_) moved = clampToRange(moved);
    moveTo(moved);
}

void ScrollView::endDragging(Point velocity) {
    if (!dragging_) return;
    auto keep = weak_from_this().lock();
    const bool horizontal = canScrollHorizontally(), vertical = canScrollVertically();
    Point offsetVelocity{horizontal ? opposite(velocity.x) : 0, vertical ? opposite(velocity.y) : 0};
    Point rest = restingOffset(pageStart_, contentOffset(), offsetVelocity);
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, offsetVelocity, rest);
    dragging_ = false;
    // Compared only after the delegate has been handed rest, so the value it holds after that call
    // decides whether the content glides.
    const bool decelerate = rest != contentOffset();
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) return;

    decelerating_ = true;
    glideFrom_ = contentOffset();
    glideTo_ = rest;
    glideStart_ = Clock::current();
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    // The delegate may have set the offset in the call above, which ends the glide; timers started
    // now would have nothing to move.
    if (!decelerating_) return;
    // The end is due exactly kAnimationDuration after the lift, as a clock moved on by that much from here finds it;
    // the steps come before it.
    std::weak_ptr<View> weak = weak_from_this();
    decelerationTimer_ = RunLoop::main().addTimer(kAnimationDuration, [weak](Timer&) {
        if (auto self = weak.lock()) static_cast<ScrollView&>(*self).endGlide();
    });
    glideStepTimer_ = RunLoop::main().addTimer(
        kGlideStepSeconds,
        [weak](Timer&) {
            if (auto self = weak.lock()) static_cast<ScrollView&>(*self).glideStep();
        },
        kGlideStepSeconds);
}

void ScrollView::simulateSwipe(Point translation) {
    double length = std::hypot(translation.x, translation.y);
    if (length == 0) return;
    // Scales the direction to a speed of 1000: (-30, 40) has length 50 and gives (-600, 800). A
    // zero length has returned above, as it cannot be divided by.
    simulateDrag(translation, Point{translation.x / length * 1000, translation.y / length * 1000});
}

void ScrollView::simulateScrollToTop() {
    if (!scrollsToTop_) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate(); d && d->scrollViewShouldScrollToTop(*this) == false) return;
    // Ended first, or the glide's next step would pull the content away from the top again.
    finishDeceleration();
    moveTo(Point{contentOffset().x, -contentInset_.top});
    later(kAnimationDuration, [](ScrollView& s) {
        if (auto d = s.delegate()) d->scrollViewDidScrollToTop(s);
    });
}

std::shared_ptr<View> ScrollView::zoomingView() {
    auto d = delegate();
    if (!d) return nullptr;
    auto view = d->viewForZoomingInScrollView(*this);
    return view ? *view : nullptr;
}

void ScrollView::setZoomScale(double scale, bool animated) {
    auto view = zoomingView();
    if (!view) return;
    auto keep = weak_from_this().lock();
    double s = std::min(std::max(scale, minimumZoom_), maximumZoom_);
    AffineTransform transform = AffineTransform::scale(s, s);
    // The transform is compared too, because the delegate may now give another view that does not
    // yet have this scale.
    if (s == zoomScale_ && view->transform() == transform) return;
    zoomScale_ = s;
    view->setTransform(transform);
    Rect f = view->frame();
    Point c = view->center();
    // Scaling about the centre pushes the frame's origin out, so the view is moved back to (0, 0).
    // A 100 by 100 view centred at (50, 50) and scaled by 2 has its frame at (-50, -50); the
    // centre moves to (100, 100) and the content becomes 200 by 200.
    view->setCenter(Point{c.x - f.minX(), c.y - f.minY()});
    contentSize_ = view->frame().size;
    if (auto d = delegate()) d->scrollViewDidZoom(*this);
    if (animated) {
        std::weak_ptr<View> weakView = view;
        later(kAnimationDuration, [weakView](ScrollView& sv) {
            if (auto d = sv.delegate()) d->scrollViewDidEndZooming(sv, weakView.lock().get(), sv.zoomScale());
        });
    }
}

void ScrollView::simulatePinch(double factor) {
    if (factor <= 0 || maximumZoom_ <= minimumZoom_) return;
    auto view = zoomingView();
    if (!view) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->scrollViewWillBeginZooming(*this, view.get());
    // The factor multiplies the present scale, and the limits apply inside. The begin and end
    // calls come even when the limits leave the scale as it was.
    setZoomScale(zoomScale_ * factor, false);
    if (auto d = delegate()) d->scrollViewDidEndZooming(*this, view.get(), zoomScale_);
}

// Walks outward from the view to the nearest enabled scroll view that can move along the motion's
// larger axis. For a motion of (30, -10) in a vertical list inside a horizontal pager, the list is
// only remembered and the pager is returned; without the pager the list would be the answer.
std::shared_ptr<ScrollView> scrollViewForMotion(View& view, Point motion) {
    const bool sideways = std::abs(motion.x) >= std::abs(motion.y);
    std::shared_ptr<ScrollView> anyAxis;
    for (View* v = &view; v; v = v->superview()) {
        auto* scroll = dynamic_cast<ScrollView*>(v);
        if (!scroll || !scroll->isScrollEnabled()) continue;
        const bool across = scroll->canScrollHorizontally(), down = scroll->canScrollVertically();
        auto shared = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
        if (sideways ? across : down) return shared;
        if (!anyAxis && (across || down)) anyAxis = shared;
    }
    return anyAxis;
}

}  // namespace platform
