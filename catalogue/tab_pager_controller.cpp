/*
 * Shows a scrolling strip of tabs next to a horizontally paged area and keeps both on the same
 * index. Construction sets the defaults and hooks a bridge object into the page view controller;
 * loading the view then runs reloadData, which asks the delegate for options and the data source
 * for the tab count, and builds the strip. Tab views and pages are made on demand and cached per
 * index, so an index keeps its objects until the next reload. Taps, finished swipes and rotations
 * all end in setActiveTabIndex, which swaps the tab looks, tells the delegate and scrolls the
 * strip. While a finger drags the pages, scroll events move the strip along; animatingToTab_ holds
 * this back during a page change started by a tap.
 */
#include "catalogue/tab_pager_controller.h"

#include "platform/graphics/context.h"
#include "platform/runloop/dispatch.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cmath>

namespace catalogue {

using platform::PageViewController;
using platform::PageViewControllerNavigationDirection;
using platform::Point;
using platform::Rect;
using platform::ScrollView;
using platform::View;
using platform::ViewController;

// ---- tab view ----

TabView::TabView(const Rect& frame) : View(frame) { setBackgroundColor(platform::Color::clear()); }

// Only records the state and counts a redraw request; the line itself appears or disappears when
// draw next runs.
void TabView::setSelected(bool selected) {
    selected_ = selected;
    ++redrawRequests_;
}

void TabView::draw(platform::BitmapContext& context) {
    if (!selected_) return;
    const Rect b = bounds();
    context.saveState();
    context.setStrokeColor(indicatorColor_);
    context.setLineWidth(2);
    context.beginPath();
    // A stroke is centred on its path, so a width of 2 at height - 1 fills the bottom two units of
    // the tab: with height 33 the path runs at 32 and covers 31 to 33.
    context.moveTo({0, b.height() - 1});
    context.lineTo({b.width(), b.height() - 1});
    context.strokePath();
    context.restoreState();
}

// ---- bridge ----

// The pager's stand-in as the page view controller's data source and delegate and as the page scroll view's
// delegate (those links are weak and are made while the pager is being constructed). It lives as long as the pager
// and forwards to it; the pager clears the back pointer when it goes.
class TabPagerController::Bridge : public platform::PageViewControllerDataSource,
                                   public platform::PageViewControllerDelegate,
                                   public platform::ScrollViewDelegate {
public:
    // The pointer is a plain, non-owning one. The pager owns the bridge, so a shared pointer back
    // would keep both alive for good.
    explicit Bridge(TabPagerController* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

    // Page view controller.
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController& pager, ViewController& page) override {
        return owner_ ? owner_->pageViewControllerViewControllerBefore(pager, page) : nullptr;
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController& pager, ViewController& page) override {
        return owner_ ? owner_->pageViewControllerViewControllerAfter(pager, page) : nullptr;
    }
    void didFinishAnimating(PageViewController& pager, bool finished,
                            const std::vector<std::shared_ptr<ViewController>>&, bool completed) override {
        // The list of previous pages is dropped here because the pager works out the active tab
        // from the page now shown.
        if (owner_) owner_->pageViewControllerDidFinishAnimating(pager, finished, completed);
    }

    // Page scroll view: the scroll event goes to the pager, every other event straight to the original delegate.
    void scrollViewDidScroll(ScrollView& scrollView) override {
        // The pager passes this event on to the original delegate itself. Forwarding it here as
        // well would deliver it twice.
        if (owner_) owner_->scrollViewDidScroll(scrollView);
    }
    void scrollViewWillBeginDragging(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewWillBeginDragging(scrollView);
    }
    void scrollViewWillEndDragging(ScrollView& scrollView, Point velocity, Point& target) override {
        // The target is handed on by reference, so the original delegate can still change where
        // the scrolling comes to rest.
        if (auto o = orig()) o->scrollViewWillEndDragging(scrollView, velocity, target);
    }
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override {
        if (auto o = orig()) o->scrollViewDidEndDragging(scrollView, willDecelerate);
    }
    std::optional<bool> scrollViewShouldScrollToTop(ScrollView& scrollView) override {
        // Three outcomes: no answer once the pager is gone, the original delegate's answer if it
        // gives one, and otherwise false.
        if (!owner_) return std::nullopt;
        if (auto o = orig()) {
            if (auto answer = o->scrollViewShouldScrollToTop(scrollView)) return answer;
        }
        return false;
    }
    void scrollViewDidScrollToTop(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewDidScrollToTop(scrollView);
    }
    void scrollViewWillBeginDecelerating(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewWillBeginDecelerating(scrollView);
    }
    void scrollViewDidEndDecelerating(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewDidEndDecelerating(scrollView);
    }
    std::optional<std::shared_ptr<View>> viewForZoomingInScrollView(ScrollView& scrollView) override {
        if (!owner_) return std::nullopt;
        if (auto o = orig()) {
            if (auto answer = o->viewForZoomingInScrollView(scrollView)) return answer;
        }
        // A present but null view says that nothing is to be zoomed, which differs from the empty
        // optional returned when the pager is gone.
        return std::shared_ptr<View>();
    }
    void scrollViewWillBeginZooming(ScrollView& scrollView, View* view) override {
        if (auto o = orig()) o->scrollViewWillBeginZooming(scrollView, view);
    }
    void scrollViewDidEndZooming(ScrollView& scrollView, View* view, double scale) override {
        if (auto o = orig()) o->scrollViewDidEndZooming(scrollView, view, scale);
    }
    void scrollViewDidZoom(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewDidZoom(scrollView);
    }
    void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) override {
        if (auto o = orig()) o->scrollViewDidEndScrollingAnimation(scrollView);
    }

private:
    // Null when the pager has been detached or has no original delegate to offer, so each forward
    // tests the result before using it.
    std::shared_ptr<platform::ScrollViewDelegate> orig() const {
        return owner_ ? owner_->origPageScrollViewDelegate() : nullptr;
    }
    TabPagerController* owner_;
};

// ---- pager ----

TabPagerController::TabPagerController(std::string nibName) : ViewController(std::move(nibName)) { defaultSettings(); }

TabPagerController::~TabPagerController() {
    // Someone may still hold the bridge at this moment, for example in the middle of an event.
    // After the detach its callbacks give empty answers or do nothing instead of reaching a
    // destroyed pager.
    if (bridge_) bridge_->detach();
}

// Runs from the constructor, where no shared pointer to the pager exists yet; that is why the
// bridge, and not the pager, is registered below. The numbers here are repeated in the defaults
// array of reloadData, so a change to one has to be made in the other.
void TabPagerController::defaultSettings() {
    tabHeight_ = 33;
    tabOffset_ = 70;
    tabWidth_ = 70;
    tabLocation_ = 1.0;
    startFromSecondTab_ = 1.0;
    centerCurrentTab_ = 0.0;
    indicatorColor_ = defaultIndicatorColor();
    tabsViewBackgroundColor_ = defaultTabsViewBackgroundColor();
    contentViewBackgroundColor_ = defaultContentViewBackgroundColor();

    if (!bridge_) bridge_ = std::make_shared<Bridge>(this);
    pageViewController_ = std::make_shared<PageViewController>(platform::PageViewControllerTransitionStyle::Scroll,
                                                               platform::PageViewControllerNavigationOrientation::Horizontal);
    // The page scroll view is the first subview of the page view controller's view.
    auto pageView = pageViewController_->view();
    if (!pageView->subviews().empty()) {
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(pageView->subviews().front())) {
            // The delegate found here is remembered before it is replaced, so that the bridge can
            // keep passing it the scroll events it was installed to receive.
            origPageScrollViewDelegate_ = scroll->delegate();
            scroll->setDelegate(bridge_);
        }
    }
    pageViewController_->setDataSource(bridge_);
    pageViewController_->setDelegate(bridge_);
    animatingToTab_ = false;
}

void TabPagerController::viewDidLoad() {
    ViewController::viewDidLoad();
    reloadData();
}

// Rebuilds the strip and drops the cached tabs and pages, then selects tab 0 whatever was active
// before. Options are read first because the tab size and the colours go into the views built
// further down.
void TabPagerController::reloadData() {
    auto pagerView = view();
    if (auto d = delegate()) {
        const double defaults[] = {33, 70, 70, 1.0, 1.0, 0.0};
        // The position in this array is the option number the delegate is asked for, so it must
        // stay in the same order as the defaults: 0 is the tab height, 5 is centring.
        double* targets[] = {&tabHeight_, &tabOffset_, &tabWidth_, &tabLocation_, &startFromSecondTab_,
                             &centerCurrentTab_};
        for (std::size_t option = 0; option < 6; ++option) {
            // An option the delegate leaves unanswered keeps its current value, which after an
            // earlier reload may differ from the default passed along.
            if (auto answer = d->valueForOption(*this, option, defaults[option])) *targets[option] = *answer;
        }
        const platform::Color colorDefaults[] = {defaultIndicatorColor(), defaultTabsViewBackgroundColor(),
                                                 defaultContentViewBackgroundColor()};
        platform::Color* colorTargets[] = {&indicatorColor_, &tabsViewBackgroundColor_, &contentViewBackgroundColor_};
        for (std::size_t component = 0; component < 3; ++component) {
            if (auto answer = d->colorForComponent(*this, component, colorDefaults[component])) {
                *colorTargets[component] = *answer;
            }
        }
    }

    tabs_.clear();
    contents_.clear();
    auto source = dataSource();
    tabCount_ = source ? source->numberOfTabsForTabPager(*this) : 0;
    // Both caches get one empty slot per tab. buildTab and viewControllerAtIndex check against
    // these sizes and fill a slot the first time it is asked for.
    tabs_.assign(tabCount_, nullptr);
    contents_.assign(tabCount_, nullptr);

    // The tab strip, behind everything.
    if (tabsView_) tabsView_->removeFromSuperview();
    tabsView_ = ScrollView::make(Rect(0, 0, pagerView->frame().width(), tabHeight_));
    tabsView_->setAutoresizingMask(platform::AutoresizingFlexibleWidth);
    tabsView_->setBackgroundColor(tabsViewBackgroundColor_);
    tabsView_->setShowsHorizontalScrollIndicator(false);
    tabsView_->setShowsVerticalScrollIndicator(false);
    if (platform::Device::current().systemVersionFloat() < 7.0f) tabsView_->setDirectionalLockEnabled(true);
    pagerView->insertSubview(tabsView_, 0);

    double x = 0;
    // The pager holds the tabs, a tab holds its recognizer and the recognizer holds the closure. A
    // strong pointer in there would close the circle and the pager would never be freed.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    for (std::size_t i = 0; i < tabCount_; ++i) {
        auto tab = tabViewAtIndex(i);
        if (!tab) continue;
        Rect frame = tab->frame();
        // Tabs are laid side by side at equal width: with a width of 70 they start at 0, 70, 140,
        // and three of them give a content width of 210.
        tab->setFrame(Rect(x, frame.y(), tabWidth_, frame.height()));
        tabsView_->addSubview(tab);
        auto tap = std::make_shared<platform::TapGestureRecognizer>();
        tap->addTarget(this, "handleTapGesture:", [weakSelf](platform::GestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock()) static_cast<TabPagerController&>(*self).handleTapGesture(recognizer);
        });
        tab->addGestureRecognizer(tap);
        x += tab->frame().width();
    }
    tabsView_->setContentSize({x, tabHeight_});

    // The page area, below the strip.
    if (!pagerView->viewWithTag(kContentViewTag)) {
        // Done once only. The tag marks the page area as inserted, so later reloads find it and
        // keep the same view.
        auto pageView = pageViewController_->view();
        pageView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
        pageView->setBackgroundColor(contentViewBackgroundColor_);
        pageView->setBounds(pagerView->bounds());
        pageView->setTag(kContentViewTag);
        pagerView->insertSubview(pageView, 0);
    }
    contentView_ = pageViewController_->view();

    auto first = viewControllerAtIndex(0);
    // Reached only when there are no tabs. The blank page is not put into contents_, so a lookup
    // for its neighbours finds no index and there is nothing to swipe to.
    if (!first) {
        first = std::make_shared<ViewController>();
        first->setView(View::make());
    }
    pageViewController_->setViewControllers({first}, PageViewControllerNavigationDirection::Forward, false);
    setActiveTabIndex(0);
}

void TabPagerController::viewWillLayoutSubviews() {
    // Layout can be requested before reloadData has made the strip and the page area; there is
    // nothing to place until then.
    if (!isViewLoaded() || !tabsView_ || !contentView_) return;
    const Rect frame = view()->frame();
    const double width = view()->bounds().width();
    // A location of 0 puts the strip at the bottom, any other value at the top. With a frame
    // height of 480 and a strip of 33, the page area is 447 high and starts at 33, or at 0 with
    // the strip at 447.
    const double stripY = tabLocation_ == 0 ? frame.height() - tabHeight_ : 0;
    tabsView_->setFrame(Rect(0, stripY, width, tabHeight_));
    const double pageY = tabLocation_ == 0 ? 0 : tabHeight_;
    contentView_->setFrame(Rect(0, pageY, width, frame.height() - tabHeight_));
}

// Returns the cached tab or builds it. `selectedLook` counts only when the tab is built: for a
// cached tab it is ignored, and changing the look is the job of replaceTabContent. Null means the
// index is out of range.
std::shared_ptr<TabView> TabPagerController::buildTab(std::size_t index, bool selectedLook) {
    if (index >= tabCount_ || index >= tabs_.size()) return nullptr;
    if (!tabs_[index]) {
        auto source = dataSource();
        std::shared_ptr<View> content;
        if (source) {
            content = selectedLook ? source->viewForTabAtIndex2(*this, index) : source->viewForTabAtIndex(*this, index);
        }
        auto tab = std::make_shared<TabView>(Rect(0, 0, tabWidth_, tabHeight_));
        if (content) tab->addSubview(content);
        tab->setClipsToBounds(true);
        tab->setIndicatorColor(indicatorColor_);
        // Centring uses the tab's own bounds, so the content keeps its size and may be smaller
        // than the tab; anything larger is clipped.
        if (content) content->setCenter(tab->bounds().center());
        tabs_[index] = tab;
    }
    return tabs_[index];
}

std::shared_ptr<TabView> TabPagerController::tabViewAtIndex(std::size_t index) { return buildTab(index, false); }

std::shared_ptr<TabView> TabPagerController::tabViewAtIndex2(std::size_t index) { return buildTab(index, true); }

// Returns the cached page or makes it, asking the source for a controller first and for a bare
// view second. Null means only that the index is out of range, which the paging callbacks use to
// detect the end.
std::shared_ptr<ViewController> TabPagerController::viewControllerAtIndex(std::size_t index) {
    if (index >= tabCount_ || index >= contents_.size()) return nullptr;
    if (!contents_[index]) {
        std::shared_ptr<ViewController> page;
        auto source = dataSource();
        if (source) {
            // An empty optional moves on to the bare view. A present but null controller does not:
            // it falls through to the blank page below.
            if (auto answer = source->contentViewControllerForTabAtIndex(*this, index)) {
                page = *answer;
            } else if (auto bare = source->contentViewForTabAtIndex(*this, index)) {
                if (*bare) {
                    // Asking for the view of a pager that has not loaded it could trigger the
                    // loading, so the frame is set only when the view is already there.
                    if (isViewLoaded()) {
                        if (View* area = view()->viewWithTag(kContentViewTag)) (*bare)->setFrame(area->bounds());
                    }
                    page = std::make_shared<ViewController>();
                    page->setView(*bare);
                }
            }
        }
        // A blank page fills the slot when the source offers nothing, so paging can pass over this
        // index and the source is not asked again before the next reload.
        if (!page) {
            page = std::make_shared<ViewController>();
            page->setView(View::make());
        }
        contents_[index] = page;
    }
    return contents_[index];
}

// Compares object identity, not content, so it finds only views held in the current cache. A tab
// from before a reload gives nothing.
std::optional<std::size_t> TabPagerController::indexForTabView(const View& tabView) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].get() == &tabView) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> TabPagerController::indexForViewController(const ViewController& controller) const {
    for (std::size_t i = 0; i < contents_.size(); ++i) {
        if (contents_[i].get() == &controller) return i;
    }
    return std::nullopt;
}

void TabPagerController::replaceTabContent(TabView& tab, std::size_t index, bool selectedLook) {
    auto source = dataSource();
    if (!source) return;
    // A copy of the list, since the loop adds and removes subviews of the same tab while it runs.
    auto subviews = tab.subviews();
    for (auto& old : subviews) {
        // One fresh view is requested per existing subview, so a tab built without content stays
        // empty. The source has to create a new view for each call: if it handed back `old`
        // itself, the removal below would take it out of the tab.
        auto fresh = selectedLook ? source->viewForTabAtIndex2(*this, index) : source->viewForTabAtIndex(*this, index);
        if (!fresh) continue;
        tab.addSubview(fresh);
        fresh->setCenter(old->center());
        old->removeFromSuperview();
    }
}

// The one place where the active index changes. It may be called with the index that is already
// active: the tab then goes through the normal look back to the selected one, the delegate is told
// again and the strip is scrolled again.
void TabPagerController::setActiveTabIndex(std::size_t index) {
    // The previous tab gets its normal look back.
    if (auto previous = tabViewAtIndex(activeTabIndex_)) {
        previous->setSelected(false);
        replaceTabContent(*previous, activeTabIndex_, false);
        previous->setBackgroundColor(platform::Color::clear());
    }
    // The new tab takes its selected look.
    auto next = tabViewAtIndex(index);
    if (next) next->setSelected(true);
    // Set before the source and the delegate are called, so code that asks for the active index
    // from there sees the new one.
    activeTabIndex_ = index;
    if (next) replaceTabContent(*next, index, true);
    if (auto d = delegate()) d->didChangeTabToIndex(*this, index);
    if (next) scrollStripToTabX(next->frame(), next->frame().x(), true);
}

void TabPagerController::scrollStripToTabX(const Rect& tabFrame, double tabX, bool animated) {
    if (!tabsView_ || !std::isfinite(tabX)) return;
    const double stripWidth = tabsView_->frame().width();
    double x;
    if (centerCurrentTab_ == 0) {
        // Leaves the tab tabOffset_ away from the left edge: a tab at 210 with an offset of 70
        // gives 140. Only the centring branch limits the result to the content.
        x = tabX - tabOffset_;
    } else {
        // For a tab at 420, 70 wide, in a strip of 320 this gives 420 + 35 - 160 = 295. With a
        // content width of 490 that would run past the end (295 + 320 = 615), so it becomes 170.
        x = tabX + tabFrame.width() / 2 - stripWidth / 2;
        if (x < 0) x = 0;
        const double contentWidth = tabsView_->contentSize().width;
        if (x + stripWidth > contentWidth) x = contentWidth - stripWidth;
    }
    tabsView_->scrollRectToVisible(Rect(x, tabFrame.y(), stripWidth, tabFrame.height()), animated);
}

void TabPagerController::handleTapGesture(platform::GestureRecognizer& recognizer) {
    View* tapped = recognizer.view();
    if (!tapped) return;
    auto slot = indexForTabView(*tapped);
    if (!slot) return;
    // Holds the pager until the end of the method, even if a callback on the way releases the last
    // other reference to it.
    auto keep = shared_from_this();
    auto page = viewControllerAtIndex(*slot);
    // A tap on the active tab starts no page change but still goes through setActiveTabIndex
    // below.
    if (page && *slot != activeTabIndex_) {
        // Compared with the old index, so this has to come before setActiveTabIndex at the end of
        // the method.
        const auto direction = *slot < activeTabIndex_ ? PageViewControllerNavigationDirection::Reverse
                                                       : PageViewControllerNavigationDirection::Forward;
        // Raised before the animation starts. Otherwise its scroll events would reach
        // scrollViewDidScroll and pull the strip about while setActiveTabIndex is scrolling it to
        // the new tab.
        animatingToTab_ = true;
        std::weak_ptr<ViewController> weakPager = weak_from_this();
        std::weak_ptr<ViewController> weakPageViewController = pageViewController_;
        pageViewController_->setViewControllers(
            {page}, direction, true, [weakPager, weakPageViewController, page, direction](bool) {
                // From here on drags move the strip again. The pager is held weakly because it may
                // be gone by the time the animation ends.
                if (auto pager = weakPager.lock()) static_cast<TabPagerController&>(*pager).animatingToTab_ = false;
                // Settle on the page once more, without animation, after the completion has returned.
                platform::DispatchQueue::main()->async([weakPageViewController, page, direction] {
                    if (auto controller = weakPageViewController.lock()) {
                        static_cast<PageViewController&>(*controller).setViewControllers({page}, direction, false);
                    }
                });
            });
    }
    setActiveTabIndex(*slot);
}

// The strip's width may have changed, so the active tab is selected again to bring it back to its
// place; the delegate hears the same index once more.
void TabPagerController::didRotateFromInterfaceOrientation() { setActiveTabIndex(activeTabIndex_); }

// Called for each request for a neighbouring page, so the root controller's viewWillAppear can run
// many times while it stays on screen and has to tolerate that.
void TabPagerController::notifyRootWillAppear() {
    if (!isViewLoaded()) return;
    if (auto* window = view()->window()) {
        if (auto root = window->rootViewController()) root->viewWillAppear(false);
    }
}

std::shared_ptr<ViewController> TabPagerController::pageViewControllerViewControllerAfter(PageViewController&,
                                                                                         ViewController& page) {
    notifyRootWillAppear();
    auto slot = indexForViewController(page);
    if (!slot) return nullptr;
    // Past the last tab this index is out of range and gives null, which ends the paging on that
    // side.
    return viewControllerAtIndex(*slot + 1);
}

std::shared_ptr<ViewController> TabPagerController::pageViewControllerViewControllerBefore(PageViewController&,
                                                                                          ViewController& page) {
    notifyRootWillAppear();
    auto slot = indexForViewController(page);
    // The index is unsigned and subtracting 1 from 0 would wrap round, so the first page is
    // handled before the subtraction.
    if (!slot || *slot == 0) return nullptr;
    return viewControllerAtIndex(*slot - 1);
}

// Both flags are ignored: the page actually shown decides. A swipe that was broken off still shows
// the old page and simply selects its tab again.
void TabPagerController::pageViewControllerDidFinishAnimating(PageViewController& pageViewController, bool, bool) {
    auto shown = pageViewController.viewControllers();
    if (shown.empty()) return;
    if (auto slot = indexForViewController(*shown.front())) setActiveTabIndex(*slot);
}

void TabPagerController::scrollViewDidScroll(ScrollView& scrollView) {
    // Comes before the animation check, so the original delegate gets the event during tap
    // animations too.
    if (auto orig = origPageScrollViewDelegate()) orig->scrollViewDidScroll(scrollView);
    if (animatingToTab_) return;
    auto tab = tabViewAtIndex(activeTabIndex_);
    if (!tab) return;
    // The page scroll view rests at one page width; a drag moves the strip by up to one tab width either way. A page
    // scroll view without width has no pages to follow.
    const double pageWidth = scrollView.frame().width();
    if (!(pageWidth > 0)) return;
    const Rect frame = tab->frame();
    // At rest the offset equals one page width and the strip target is the tab's own x. Halfway to
    // the next page, with a width of 320 and an offset of 480, the factor is 0.5, so a tab at 140
    // that is 70 wide gives 175.
    const double x = frame.x() + frame.width() * (scrollView.contentOffset().x / pageWidth - 1);
    // Not animated, since the strip has to follow the finger event by event.
    scrollStripToTabX(frame, x, false);
}

}  // namespace catalogue
