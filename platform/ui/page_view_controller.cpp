/*
 * Shows one page at a time on a paging scroll view three pages long: the current page rests in the
 * middle slot and a neighbour is placed before or after it when needed. A drag asks the data
 * source for the neighbour, and when scrolling stops settle() either makes it current or drops it.
 * An animated change from code places the neighbour itself and finishes on a timer. Either way
 * makeCurrent() moves the new page to the middle slot and scrolls back there. The controller must
 * be owned by a shared pointer, since its callbacks and several methods take one to it.
 */
#include "platform/ui/page_view_controller.h"

#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

#include <stdexcept>

namespace platform {

namespace {
// Tolerance for comparing scroll offsets, so a rounding difference at the rest position does not
// count as movement to one side.
constexpr double kEpsilon = 1e-9;
}

// The page scroll view's own delegate: hands the events to the page view controller while it lives.
class PageViewController::ScrollDelegate : public ScrollViewDelegate {
public:
    explicit ScrollDelegate(std::weak_ptr<ViewController> owner) : owner_(std::move(owner)) {}

    // Each event locks the weak owner into a shared pointer for the length of the call, so the
    // controller cannot go away halfway through handling it. Once it is gone, the events are
    // dropped.
    void scrollViewDidScroll(ScrollView&) override {
        if (auto o = owner()) o->didScroll();
    }
    void scrollViewWillBeginDragging(ScrollView&) override {
        if (auto o = owner()) o->willBeginDragging();
    }
    void scrollViewWillEndDragging(ScrollView&, Point, Point& target) override {
        if (auto o = owner()) o->willEndDragging(target);
    }
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override {
        // When the view will still decelerate, settling waits for scrollViewDidEndDecelerating;
        // settling here too would judge an offset that is still changing.
        if (willDecelerate) return;
        if (auto o = owner()) o->settle();
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
        if (auto o = owner()) o->settle();
    }

private:
    std::shared_ptr<PageViewController> owner() const {
        // The static cast holds because loadView() passes the page view controller's own weak
        // pointer.
        return std::static_pointer_cast<PageViewController>(owner_.lock());
    }
    std::weak_ptr<ViewController> owner_;
};

// The page view controller's view: tells the controller when it enters or leaves a window and when it is laid out.
class PageViewController::ContainerView : public View {
public:
    ContainerView(const Rect& frame, std::weak_ptr<ViewController> owner) : View(frame), owner_(std::move(owner)) {}
    std::string className() const override { return "PageViewControllerView"; }
    void didMoveToWindow() override {
        if (auto o = owner()) o->updateAppearance();
    }
    // Also runs when the window the view is in becomes visible.
    void layoutSubviews() override {
        // Pages are placed before the appearance calls, so a page told that it appears already has
        // its frame for the current size.
        if (auto o = owner()) {
            o->layoutPages();
            o->updateAppearance();
        }
    }

private:
    std::shared_ptr<PageViewController> owner() const {
        return std::static_pointer_cast<PageViewController>(owner_.lock());
    }
    std::weak_ptr<ViewController> owner_;
};

// Other styles are refused at construction, so the rest of the code can assume a scroll view
// without checking style_.
PageViewController::PageViewController(PageViewControllerTransitionStyle style,
                                       PageViewControllerNavigationOrientation orientation)
    : style_(style), orientation_(orientation) {
    if (style != PageViewControllerTransitionStyle::Scroll) {
        throw std::invalid_argument("page view controller: only the scroll transition style is supported");
    }
}

PageViewController::~PageViewController() {
    if (pendingTransition_) pendingTransition_->invalidate();
}

void PageViewController::loadView() {
    auto container = std::make_shared<ContainerView>(Screen::main().bounds(), weak_from_this());
    scrollView_ = ScrollView::make(container->bounds());
    scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    scrollView_->setPagingEnabled(true);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setShowsVerticalScrollIndicator(false);
    // The delegate gets a weak pointer because the controller owns it; a strong one would keep the
    // two alive through each other.
    scrollDelegate_ = std::make_shared<ScrollDelegate>(weak_from_this());
    scrollView_->setDelegate(scrollDelegate_);
    container->addSubview(scrollView_);
    setView(container);
    layoutPages();
}

std::vector<std::shared_ptr<ViewController>> PageViewController::viewControllers() const {
    if (!current_) return {};
    return {current_};
}

ScrollView& PageViewController::scrollView() {
    view();
    return *scrollView_;
}

// Length of one page along the scroll direction, or 0 before the view is loaded. It is also the
// rest offset, since the middle slot starts exactly one page in.
double PageViewController::pageLength() const {
    if (!scrollView_) return 0;
    Size size = scrollView_->bounds().size;
    return horizontal() ? size.width : size.height;
}

// Slots are 0 for before, 1 for current and 2 for after. With horizontal pages 320 wide they start
// at x 0, 320 and 640.
Point PageViewController::pageOrigin(int page) const {
    double length = pageLength();
    return horizontal() ? Point{page * length, 0} : Point{0, page * length};
}

bool PageViewController::onScreen() {
    // Checked first so that asking about visibility does not itself load the view.
    if (!isViewLoaded()) return false;
    Window* window = view()->window();
    return window && window->isVisible();
}

// Recomputes the content size and page frames from the scroll view's present size. If the width
// goes from 320 to 480, the content becomes 1440 wide and the current page moves from x 320 to x
// 480, so the offset has to follow.
void PageViewController::layoutPages() {
    if (!scrollView_) return;
    Size size = scrollView_->bounds().size;
    scrollView_->setContentSize(horizontal() ? Size{3 * size.width, size.height} : Size{size.width, 3 * size.height});
    if (current_ && current_->isViewLoaded()) current_->view()->setFrame(Rect(pageOrigin(1), size));
    if (neighbour_ && neighbour_->isViewLoaded()) {
        neighbour_->view()->setFrame(Rect(pageOrigin(1 + neighbourSide_), size));
    }
    // Recentring during a drag, a deceleration, a timed transition or while a neighbour is in
    // place would pull the scroll position away from the page coming in.
    if (!scrollView_->isDragging() && !scrollView_->isDecelerating() && !pendingTransition_ && !neighbour_) {
        recenter();
    }
}

void PageViewController::recenter() {
    // Setting the offset can report a scroll to the delegate; quiet_ makes didScroll() and
    // settle() ignore it, so it is not taken for a finger movement.
    quiet_ = true;
    scrollView_->setContentOffset(pageOrigin(1));
    quiet_ = false;
}

// Adopts the page if it is not yet a child, then puts its view in the given slot. Calling it again
// for a child just moves the view, which is how makeCurrent() brings a neighbour to the middle.
void PageViewController::show(const std::shared_ptr<ViewController>& page, int slot) {
    auto pageView = page->view();
    if (page->parentViewController() != this) {
        addChildViewController(page);
        page->didMoveToParentViewController(this);
    }
    pageView->setFrame(Rect(pageOrigin(slot), scrollView_->bounds().size));
    scrollView_->addSubview(pageView);
}

void PageViewController::drop(const std::shared_ptr<ViewController>& page) {
    if (!page) return;
    if (page->isViewLoaded()) page->view()->removeFromSuperview();
    // A page that has meanwhile been given another parent keeps that parent.
    if (page->parentViewController() == this) {
        page->willMoveToParentViewController(nullptr);
        page->removeFromParentViewController();
    }
}

void PageViewController::revealNeighbour() {
    // Starts the appearance change for both pages without ending it. neighbourRevealed_ records
    // that open state, so that dropNeighbour() knows it has to be undone. Nothing is sent while
    // the controller is off screen or the current page has not appeared.
    if (!neighbour_ || !current_ || !currentAppeared_ || !onScreen()) return;
    neighbourRevealed_ = true;
    current_->beginAppearance(false, true);
    neighbour_->beginAppearance(true, true);
}

void PageViewController::dropNeighbour() {
    // The neighbour fields are cleared before drop() runs, so calls made from the page's removal
    // already find no neighbour. The local pointer keeps the page alive for the appearance calls
    // that follow.
    auto page = std::move(neighbour_);
    neighbour_.reset();
    neighbourSide_ = 0;
    drop(page);
    if (!neighbourRevealed_) return;
    neighbourRevealed_ = false;
    // The page that had begun to come in goes again; the current page is back.
    page->beginAppearance(false, true);
    page->endAppearance(false, true);
    if (current_ && currentAppeared_) {
        current_->beginAppearance(true, true);
        current_->endAppearance(true, true);
    }
}

void PageViewController::makeCurrent(std::shared_ptr<ViewController> next) {
    // The appearance and parent calls below run other code that may release the controller, so it
    // holds itself until the end.
    auto keep = shared_from_this();
    auto previous = current_;
    const bool visible = onScreen();
    const bool previousAppeared = currentAppeared_;
    if (visible && previous && previousAppeared) previous->beginAppearance(false, false);
    if (visible) next->beginAppearance(true, false);
    // The incoming page is often the neighbour. Only the bookkeeping is cleared then; its view and
    // parent link stay and show() moves it, so it is not taken out and added again.
    if (neighbour_ == next) {
        neighbour_.reset();
        neighbourSide_ = 0;
        neighbourRevealed_ = false;
    }
    current_ = next;
    // The old page is detached before its endAppearance call below; the local pointer previous
    // keeps it alive until then.
    if (previous && previous != next) drop(previous);
    show(next, 1);
    recenter();
    if (visible && previous && previousAppeared) previous->endAppearance(false, false);
    if (visible) next->endAppearance(true, false);
    currentAppeared_ = visible;
}

void PageViewController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                                            PageViewControllerNavigationDirection direction, bool animated,
                                            std::function<void(bool)> completion) {
    if (controllers.size() != 1 || !controllers.front()) {
        throw std::invalid_argument("page view controller: the scroll style shows exactly one view controller");
    }
    auto keep = shared_from_this();
    view();
    // A transition still waiting for its timer is completed first, including its completion call,
    // so two calls in quick succession finish in order and the second starts from a settled
    // current page.
    finishPendingTransition();
    auto next = controllers.front();
    if (neighbour_ && neighbour_ != next) dropNeighbour();
    if (next == current_) {
        if (completion) completion(true);
        return;
    }
    // Without animation, or with no page to move away from, the change and its completion happen
    // before this method returns.
    if (!animated || !current_) {
        makeCurrent(next);
        if (completion) completion(true);
        return;
    }
    const int side = direction == PageViewControllerNavigationDirection::Forward ? 1 : -1;
    neighbour_ = next;
    neighbourSide_ = side;
    show(next, 1 + side);
    revealNeighbour();
    // The offset jumps to the new page's slot at once. pendingTransition_ is not set yet, so
    // quiet_ is what keeps didScroll() from treating the jump as a drag.
    quiet_ = true;
    scrollView_->setContentOffset(pageOrigin(1 + side));
    quiet_ = false;
    // Capturing this directly is enough, as the function is stored in the controller itself and
    // finishPendingTransition() holds a shared pointer while running it. The timer can outlast the
    // controller and so gets a weak pointer.
    finishTransition_ = [this, next, completion = std::move(completion)] {
        makeCurrent(next);
        if (completion) completion(true);
    };
    std::weak_ptr<ViewController> weak = weak_from_this();
    pendingTransition_ = RunLoop::main().addTimer(kTransitionDuration, [weak](Timer&) {
        if (auto self = weak.lock()) static_cast<PageViewController&>(*self).finishPendingTransition();
    });
}

void PageViewController::finishPendingTransition() {
    if (!finishTransition_) return;
    auto keep = shared_from_this();
    // The function is moved out and the timer cleared before the call. A completion that starts
    // another transition then stores its own function and timer without having them wiped here,
    // and a nested call finds nothing to finish.
    auto finish = std::move(finishTransition_);
    finishTransition_ = nullptr;
    if (pendingTransition_) pendingTransition_->invalidate();
    pendingTransition_.reset();
    finish();
}

void PageViewController::swipe(PageViewControllerNavigationDirection direction) {
    view();
    layoutPages();
    // A third of a page is the swipe length, about 107 points on a 320 wide page. Forward is
    // negative because the finger moves against the direction in which the offset grows.
    double distance = pageLength() / 3;
    if (distance <= 0) return;
    if (direction == PageViewControllerNavigationDirection::Forward) distance = -distance;
    scrollView_->simulateSwipe(horizontal() ? Point{distance, 0} : Point{0, distance});
}

void PageViewController::updateAppearance() {
    if (!current_) return;
    auto keep = shared_from_this();
    const bool visible = onScreen();
    if (visible && !currentAppeared_) {
        // The flag changes before the calls, so a nested update finds nothing to do. It also means
        // that repeated layouts and window changes send one pair of calls per change of
        // visibility.
        currentAppeared_ = true;
        current_->beginAppearance(true, false);
        current_->endAppearance(true, false);
    } else if (!visible && currentAppeared_) {
        currentAppeared_ = false;
        current_->beginAppearance(false, false);
        current_->endAppearance(false, false);
    }
}

void PageViewController::willBeginDragging() {
    // A running timed transition is completed first, so the drag starts with the current page in
    // the middle slot. Both sides may then be asked for again.
    finishPendingTransition();
    askedBefore_ = askedAfter_ = false;
    layoutPages();
}

void PageViewController::didScroll() {
    if (quiet_ || !current_ || !scrollView_ || pendingTransition_ || !scrollView_->isDragging()) return;
    auto keep = shared_from_this();
    Point offset = scrollView_->contentOffset();
    double position = horizontal() ? offset.x : offset.y;
    double rest = pageLength();
    // The side follows from the offset against the rest position: with pages 320 long, 330 gives
    // 1, 310 gives -1 and 320 gives 0.
    int side = position > rest + kEpsilon ? 1 : position < rest - kEpsilon ? -1 : 0;
    if (side == 0 || side == neighbourSide_) return;
    if (neighbour_) {
        // The finger turned round: the page on the other side goes.
        (neighbourSide_ > 0 ? askedAfter_ : askedBefore_) = false;
        dropNeighbour();
    }
    bool& asked = side > 0 ? askedAfter_ : askedBefore_;
    if (asked) return;
    // Set before asking and left set when no page comes back, so a side without a page is not
    // asked for again on every scroll event.
    asked = true;
    auto source = dataSource();
    if (!source) return;
    auto page = side > 0 ? source->viewControllerAfter(*this, *current_) : source->viewControllerBefore(*this, *current_);
    // The drag is checked again because the data source runs other code in between; a page added
    // after the drag has ended might never be settled.
    if (!page || page == current_ || !scrollView_->isDragging()) return;
    neighbour_ = page;
    neighbourSide_ = side;
    show(page, 1 + side);
    if (auto d = delegate()) d->willTransitionToViewControllers(*this, {page});
    revealNeighbour();
}

// Changes the proposed stopping point in place. With pages 320 long, a target of 640 and no page
// after the current one, it becomes 320; with a neighbour on that side it is left as it is.
void PageViewController::willEndDragging(Point& target) {
    double position = horizontal() ? target.x : target.y;
    double rest = pageLength();
    int side = position > rest + kEpsilon ? 1 : position < rest - kEpsilon ? -1 : 0;
    if (side == 0 || (neighbour_ && side == neighbourSide_)) return;
    // No page on that side: spring back.
    (horizontal() ? target.x : target.y) = rest;
}

void PageViewController::settle() {
    if (quiet_ || !scrollView_ || !current_) return;
    auto keep = shared_from_this();
    Point offset = scrollView_->contentOffset();
    double position = horizontal() ? offset.x : offset.y;
    double rest = pageLength();
    int side = position > rest + kEpsilon ? 1 : position < rest - kEpsilon ? -1 : 0;
    // Any offset beyond the tolerance on the neighbour's side counts as having arrived, not just
    // one past the halfway point. This relies on paging to stop the scroll view at a page
    // boundary.
    if (neighbour_ && side != 0 && side == neighbourSide_) {
        auto previous = current_;
        makeCurrent(neighbour_);
        // The delegate is told last, when viewControllers() already returns the new page; previous
        // was saved because makeCurrent() replaces current_.
        if (auto d = delegate()) d->didFinishAnimating(*this, true, {previous}, true);
        return;
    }
    if (neighbour_) {
        // The scroll came back to rest, so the neighbour is removed and the delegate is told that
        // the transition did not complete, with the unchanged current page in the list.
        dropNeighbour();
        recenter();
        if (auto d = delegate()) d->didFinishAnimating(*this, true, {current_}, false);
        return;
    }
    recenter();
}

}  // namespace platform
