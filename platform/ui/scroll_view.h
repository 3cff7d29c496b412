#pragma once
// Scroll views: a window onto content larger than the view, moved by dragging, paging and zooming.
//
// The content offset is the bounds origin: subviews stand in content coordinates and the offset says which part is
// seen. Setting the offset (directly or by a drag) tells the delegate scrollViewDidScroll when it changes. The content
// size and insets give the range a drag settles in: x from -inset.left to max(-inset.left, contentWidth + inset.right -
// width), and the same for y.
//
// Animated changes follow the platform's view animations: the final values are set at once and the end is reported
// later on the platform clock (setContentOffset animated: didEndScrollingAnimation after 0.3 s; setZoomScale animated:
// didEndZooming after 0.3 s).
//
// The glide after a lift (deceleration) takes time on the clock, as the content does on the phone: from where the
// finger left it, the content moves to its resting place over kAnimationDuration (0.3 s), its speed falling evenly to
// nothing, in steps of kGlideStepSeconds (each step a didScroll), and didEndDecelerating follows the last step; a
// clock moved on by 0.3 s after the lift finds it at rest. While it glides, isDecelerating() is true, and a finger
// that comes down on it (beginDragging; the touch dispatch, touch.h, does so for any touch on a view inside it) stops
// it where it is: the glide ends there without didEndDecelerating, the finger holds the content from that place, and
// a paging scroll view counts the finger's page from the page the glide was going to (two quick swipes turn two
// pages). setContentOffset during a glide ends it at the offset set (didEndDecelerating).
//
// Drags (tests and the host) go through the delegate as a person's drag does:
//   simulateDrag(translation, velocity): willBeginDragging; the finger moves by `translation` (the content follows it,
//   so the offset moves by minus the translation, only along the axes the content can scroll on, within the range
//   unless the view bounces); didScroll; the finger lifts with `velocity` (points per second, in the finger's
//   direction); the resting offset is worked out (paging: the page nearest to where the finger left the content, or
//   with a velocity the next page in its direction, never more than one page from where the drag began; without
//   paging: a quarter second's travel at the velocity), clamped to the range, and offered to willEndDragging, which
//   may change it; didEndDragging(willDecelerate = the content still has to move); when it moves,
//   willBeginDecelerating, and the content glides to the resting place (above): didScroll at each step, then
//   didEndDecelerating 0.3 s after the lift.
//   The same drag in steps, as a finger that moves over time makes it (the touch dispatch's moving finger, touch.h,
//   over a grid, a page view controller's pages or a web view's page): beginDragging
//   (willBeginDragging), dragTo(translation) for each move (the finger's whole translation since it began; the offset
//   follows as above, didScroll), endDragging(velocity) (the lift and what follows, as above).
//   simulateSwipe(translation): a drag with a velocity of 1000 points per second in the direction of the translation.
//   simulatePinch(factor): willBeginZooming, the zoom scale times the factor (kept within the limits), didZoom,
//   didEndZooming.
//   simulateScrollToTop() (a tap on the status bar): unless scrollsToTop is off or the delegate's
//   scrollViewShouldScrollToTop answers false, the offset's y goes to -inset.top (didScroll) and
//   scrollViewDidScrollToTop follows after 0.3 s.
//
// Zooming works on the view the delegate gives for viewForZoomingInScrollView: setZoomScale gives that view a scale
// transform, puts its frame's origin at (0, 0) and makes the content size its frame size. Without that view the zoom
// scale stays as it is.

#include "platform/ui/view.h"

#include <memory>
#include <optional>

namespace platform {

class ScrollView;

// The delegate's operations (all optional). Those with an answer return std::nullopt when not implemented.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) { (void)scrollView; }
    // `velocity` is the offset's velocity in points per second; `targetContentOffset` may be changed.
    virtual void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& targetContentOffset) {
        (void)scrollView, (void)velocity, (void)targetContentOffset;
    }
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
        (void)scrollView, (void)willDecelerate;
    }
    virtual std::optional<bool> scrollViewShouldScrollToTop(ScrollView& scrollView) {
        (void)scrollView;
        return std::nullopt;
    }
    virtual void scrollViewDidScrollToTop(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewWillBeginDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndDecelerating(ScrollView& scrollView) { (void)scrollView; }
    virtual std::optional<std::shared_ptr<View>> viewForZoomingInScrollView(ScrollView& scrollView) {
        (void)scrollView;
        return std::nullopt;
    }
    virtual void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) { (void)scrollView, (void)view; }
    virtual void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) {
        (void)scrollView, (void)view, (void)scale;
    }
    virtual void scrollViewDidZoom(ScrollView& scrollView) { (void)scrollView; }
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) { (void)scrollView; }
};

// The platform's numbers.
enum class ScrollIndicatorStyle { Default = 0, Black = 1, White = 2 };

class ScrollView : public View {
public:
    using Ptr = std::shared_ptr<ScrollView>;
    static Ptr make(const Rect& frame = {}) { return std::make_shared<ScrollView>(frame); }
    explicit ScrollView(const Rect& frame = {});
    ~ScrollView() override;

    std::string className() const override { return "ScrollView"; }
    // "offset=(x, y) content=(w, h)" and " zoom=s" when zoomed.
    std::string describeExtra() const override;

    static constexpr double kAnimationDuration = 0.3;
    // The steps of a glide on the clock.
    static constexpr double kGlideStepSeconds = 1.0 / 30;

    // ---- content ----
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size) { contentSize_ = size; }
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& insets) { contentInset_ = insets; }
    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    // Scrolls as little as needed to show the rectangle (content coordinates), within the range.
    void scrollRectToVisible(const Rect& rect, bool animated);
    // The range a drag settles in (see above).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;
    // Whether the content is wider (taller) than the view with its insets, or bounces that way all the same: a drag
    // moves the content only along such an axis.
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;

    // ---- behaviour ----
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool on) { scrollEnabled_ = on; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool on) { pagingEnabled_ = on; }
    bool bounces() const { return bounces_; }
    void setBounces(bool on) { bounces_ = on; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool on) { directionalLock_ = on; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
    ScrollIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollIndicatorStyle style) { indicatorStyle_ = style; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool on) { scrollsToTop_ = on; }

    // ---- zoom ----
    double minimumZoomScale() const { return minimumZoom_; }
    void setMinimumZoomScale(double scale) { minimumZoom_ = scale; }
    double maximumZoomScale() const { return maximumZoom_; }
    void setMaximumZoomScale(double scale) { maximumZoom_ = scale; }
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale, bool animated = false);
    // The delegate's view for zooming, or nullptr.
    std::shared_ptr<View> zoomingView();

    // ---- delegate (not retained) ----
    std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }

    // ---- state ----
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    // Where the content comes to rest: the end of the glide under way, else the content offset.
    Point restingContentOffset() const { return decelerating_ ? glideTo_ : contentOffset(); }

    // ---- a person's gestures (see above) ----
    void simulateDrag(Point translation, Point velocity = {});
    void beginDragging();
    void dragTo(Point translation);
    void endDragging(Point velocity);
    void simulateSwipe(Point translation);
    void simulatePinch(double factor);
    void simulateScrollToTop();

protected:
    // Called after the content offset changed, before the delegate hears scrollViewDidScroll (collection and table
    // views bring their visible cells up to date here).
    virtual void contentOffsetDidChange(Point oldOffset) { (void)oldOffset; }

private:
    void moveTo(Point offset);
    Point clampToRange(Point offset) const;
    Point restingOffset(Point start, Point released, Point offsetVelocity) const;
    void finishDeceleration();
    // Ends the glide under way where the content is, telling no one (a finger caught it, or the offset was set).
    void stopGlide();
    void glideStep();
    void endGlide();
    void later(double delay, std::function<void(ScrollView&)> step);

    Size contentSize_;
    EdgeInsets contentInset_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceHorizontal_ = false;
    bool alwaysBounceVertical_ = false;
    bool directionalLock_ = false;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    bool scrollsToTop_ = true;
    ScrollIndicatorStyle indicatorStyle_ = ScrollIndicatorStyle::Default;
    double minimumZoom_ = 1;
    double maximumZoom_ = 1;
    double zoomScale_ = 1;
    bool dragging_ = false;
    bool decelerating_ = false;
    Point dragStart_;  // the offset where the drag under way began
    Point pageStart_;  // where a paging drag counts its pages from: dragStart_, or the end of the glide it caught
    Point glideFrom_, glideTo_;
    double glideStart_ = 0;  // the clock's time at the lift
    std::shared_ptr<Timer> decelerationTimer_;  // the glide's end, kAnimationDuration after the lift
    std::shared_ptr<Timer> glideStepTimer_;     // its steps before the end
    std::weak_ptr<ScrollViewDelegate> delegate_;
};

// The scroll view that a finger (or a swipe) moving by `motion` from `view` moves: the nearest scroll view at or above
// `view` with scrolling on that scrolls along the motion's main axis (horizontal when |dx| >= |dy|), else the nearest
// with scrolling on that scrolls at all; nullptr when there is none. So a sideways move over a grid that scrolls only
// up and down goes to the paging scroll view the grid lies in, and an upward one to the grid.
std::shared_ptr<ScrollView> scrollViewForMotion(View& view, Point motion);

}  // namespace platform
