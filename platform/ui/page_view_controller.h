#pragma once
// Page view controllers: one page (a view controller) at a time, turned by swiping to the neighbour that the data
// source gives before or after it.
//
// Only the scroll transition style is offered (the page-curl style is refused with std::invalid_argument). The
// controller's view holds, as its first subview, the page scroll view: paging on, no indicators, three pages long
// (along the navigation orientation) and resting on the middle page, which shows the current controller. Its delegate
// is an object of the page view controller's own; a screen that wants the scroll events may take the delegate's place
// and must then pass every event on to the object it found there, as on the platform.
//
// A swipe (a drag of the page scroll view: a finger through the touch dispatch, simulateDrag/simulateSwipe, or
// swipe() here):
//   - as soon as the content moves off the middle page, the data source is asked once per drag for the controller
//     after (content moving forward) or before the current one; an answer becomes the neighbour page, the delegate
//     hears willTransitionToViewControllers, and (when the page view controller's view is in a visible window) the
//     current page hears viewWillDisappear and the neighbour viewWillAppear, so it is filled while it comes into
//     view; no answer (nullptr) leaves that side empty, and the drag springs back;
//   - when the scroll view comes to rest on the neighbour, it becomes the current controller: the old page hears
//     viewDidDisappear and the new one viewDidAppear, the scroll view is set back to the middle page, and the
//     delegate hears didFinishAnimating(finished = true, previous = {old}, completed = true); when it comes back to
//     the middle page after a neighbour was shown (or the finger turns round), the neighbour hears
//     viewWillDisappear/viewDidDisappear and the current page viewWillAppear/viewDidAppear, and the delegate
//     didFinishAnimating(true, {current}, false).
// setViewControllers(controllers, direction, animated, completion) shows one controller: without animation at once
// (completion(true) before it returns); with animation the new page is put beside the current one on the side of the
// direction (its appearance and the current page's disappearance begin), the scroll view moves onto it, and 0.3 s
// later on the platform clock it becomes current (the appearance ends) and the completion runs. The delegate is not
// told of these changes. Pages are child controllers of the page view
// controller; the current page hears viewWillAppear/viewDidAppear whenever the page view controller's view comes into a
// visible window (whether or not the page view controller itself is anybody's child) and the disappearance when it
// leaves.

#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {

class PageViewController;

// The platform's numbers.
enum class PageViewControllerTransitionStyle { PageCurl = 0, Scroll = 1 };
enum class PageViewControllerNavigationOrientation { Horizontal = 0, Vertical = 1 };
enum class PageViewControllerNavigationDirection { Forward = 0, Reverse = 1 };

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    // The page before / after `viewController`; nullptr when there is none.
    virtual std::shared_ptr<ViewController> viewControllerBefore(PageViewController& pageViewController,
                                                                 ViewController& viewController) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfter(PageViewController& pageViewController,
                                                                ViewController& viewController) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    virtual void willTransitionToViewControllers(PageViewController& pageViewController,
                                                 const std::vector<std::shared_ptr<ViewController>>& pending) {
        (void)pageViewController, (void)pending;
    }
    virtual void didFinishAnimating(PageViewController& pageViewController, bool finished,
                                    const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) {
        (void)pageViewController, (void)finished, (void)previous, (void)completed;
    }
};

class PageViewController : public ViewController {
public:
    static constexpr double kTransitionDuration = 0.3;

    explicit PageViewController(
        PageViewControllerTransitionStyle style = PageViewControllerTransitionStyle::Scroll,
        PageViewControllerNavigationOrientation orientation = PageViewControllerNavigationOrientation::Horizontal);
    ~PageViewController() override;

    std::string className() const override { return "PageViewController"; }
    void loadView() override;

    PageViewControllerTransitionStyle transitionStyle() const { return style_; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }

    // Not retained.
    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<PageViewControllerDataSource>& dataSource) { dataSource_ = dataSource; }
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PageViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // The controller shown (none before the first setViewControllers).
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // Exactly one controller (std::invalid_argument otherwise).
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers,
                            PageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = {});

    // The page scroll view (loads the view).
    ScrollView& scrollView();
    // A person's swipe towards the next page (Forward: the finger moves left, or up) or the previous one.
    void swipe(PageViewControllerNavigationDirection direction);

private:
    class ScrollDelegate;
    class ContainerView;
    friend class ScrollDelegate;
    friend class ContainerView;

    bool horizontal() const { return orientation_ == PageViewControllerNavigationOrientation::Horizontal; }
    double pageLength() const;
    Point pageOrigin(int page) const;
    bool onScreen();
    void layoutPages();
    void recenter();
    void show(const std::shared_ptr<ViewController>& page, int slot);
    void drop(const std::shared_ptr<ViewController>& page);
    // The neighbour page comes on screen beside the current one (it begins to appear, the current page to
    // disappear), or goes again (the reverse).
    void revealNeighbour();
    void dropNeighbour();
    void makeCurrent(std::shared_ptr<ViewController> next);
    void finishPendingTransition();
    void updateAppearance();

    // Scroll events.
    void didScroll();
    void willBeginDragging();
    void willEndDragging(Point& target);
    void settle();

    PageViewControllerTransitionStyle style_;
    PageViewControllerNavigationOrientation orientation_;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::shared_ptr<ScrollDelegate> scrollDelegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<ViewController> current_;
    bool currentAppeared_ = false;
    std::shared_ptr<ViewController> neighbour_;
    int neighbourSide_ = 0;  // -1 before, +1 after
    bool neighbourRevealed_ = false;  // its appearance (and the current page's disappearance) has begun
    bool askedBefore_ = false;
    bool askedAfter_ = false;
    bool quiet_ = false;  // the page view controller moves the scroll view itself
    std::shared_ptr<Timer> pendingTransition_;
    std::function<void()> finishTransition_;
};

}  // namespace platform
