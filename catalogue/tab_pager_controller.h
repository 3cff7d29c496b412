#pragma once
// A tabbed pager: a horizontally scrolling strip of tabs above a page area that the user swipes sideways. A data
// source gives the number of tabs, each tab's view in its normal and its selected look and each tab's page; a
// delegate gives layout options and colours and hears tab changes. The pager keeps strip and pages in step: a tap
// on a tab turns the pages (animated), a finished swipe makes its page's tab the active one, and while a swipe is
// under way the strip follows the finger.
//
// Tabs and pages are built on first request and kept until the next reloadData (which runs once, when the view
// loads). The pages are shown by a page view controller whose view is the pager's page area (tag 12); it is not a
// child controller. The pager takes the place of the page scroll view's delegate and passes every scroll event on
// to the delegate it found there.
//
// While a swipe asks for the page before or after the current one, the pager first calls viewWillAppear(false) on
// the root view controller of its window (the current editor hides its speech-bubble text bar there).

#include "platform/graphics/geometry.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/page_view_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace catalogue {

class TabPagerController;

// The view that holds one tab; when selected it draws a 2-point line in its indicator colour along its bottom edge.
class TabView : public platform::View {
public:
    explicit TabView(const platform::Rect& frame = {});
    std::string className() const override { return "TabView"; }
    std::string describeExtra() const override { return selected_ ? "selected" : ""; }

    bool isSelected() const { return selected_; }
    // Requests a redraw.
    void setSelected(bool selected);
    platform::Color indicatorColor() const { return indicatorColor_; }
    void setIndicatorColor(const platform::Color& color) { indicatorColor_ = color; }
    int redrawRequests() const { return redrawRequests_; }

    void draw(platform::BitmapContext& context) override;

private:
    bool selected_ = false;
    platform::Color indicatorColor_ = platform::Color::rgba(1, 0, 0, 1);
    int redrawRequests_ = 0;
};

// Supplies tabs and pages. The two content operations are optional (std::nullopt: not implemented).
class TabPagerDataSource {
public:
    virtual ~TabPagerDataSource() = default;
    virtual std::size_t numberOfTabsForTabPager(TabPagerController& pager) = 0;
    // The tab's view in its normal look.
    virtual std::shared_ptr<platform::View> viewForTabAtIndex(TabPagerController& pager, std::size_t index) = 0;
    // The tab's view in its selected look.
    virtual std::shared_ptr<platform::View> viewForTabAtIndex2(TabPagerController& pager, std::size_t index) = 0;
    virtual std::optional<std::shared_ptr<platform::ViewController>> contentViewControllerForTabAtIndex(
        TabPagerController& pager, std::size_t index) {
        (void)pager, (void)index;
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<platform::View>> contentViewForTabAtIndex(TabPagerController& pager,
                                                                                    std::size_t index) {
        (void)pager, (void)index;
        return std::nullopt;
    }
};

// Options, colours and tab changes; all optional (std::nullopt: not implemented).
class TabPagerDelegate {
public:
    virtual ~TabPagerDelegate() = default;
    virtual void didChangeTabToIndex(TabPagerController& pager, std::size_t index) { (void)pager, (void)index; }
    virtual std::optional<double> valueForOption(TabPagerController& pager, std::size_t option, double defaultValue) {
        (void)pager, (void)option, (void)defaultValue;
        return std::nullopt;
    }
    virtual std::optional<platform::Color> colorForComponent(TabPagerController& pager, std::size_t component,
                                                             const platform::Color& defaultColor) {
        (void)pager, (void)component, (void)defaultColor;
        return std::nullopt;
    }
};

class TabPagerController : public platform::ViewController {
public:
    // The tag of the page area in the pager's view.
    static constexpr int kContentViewTag = 12;
    // Option numbers.
    enum Option : std::size_t {
        OptionTabHeight = 0,
        OptionTabOffset = 1,
        OptionTabWidth = 2,
        OptionTabLocation = 3,
        OptionStartFromSecondTab = 4,
        OptionCenterCurrentTab = 5,
    };
    // Colour component numbers.
    enum Component : std::size_t { ComponentIndicator = 0, ComponentTabsView = 1, ComponentContent = 2 };

    static platform::Color defaultIndicatorColor() { return platform::Color::rgba(1, 0, 0, 1); }
    static platform::Color defaultTabsViewBackgroundColor() { return platform::Color::white(234 / 255.0, 0.75); }
    static platform::Color defaultContentViewBackgroundColor() { return platform::Color::white(248 / 255.0, 0.75); }

    // Runs defaultSettings.
    explicit TabPagerController(std::string nibName = {});
    ~TabPagerController() override;

    std::string className() const override { return "TabPagerController"; }
    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;

    // Sets the default options and colours and builds the page view controller.
    void defaultSettings();
    // Asks the delegate and the data source again and rebuilds strip and pages; shows tab 0.
    void reloadData();

    // ---- data source and delegate (not retained) ----
    std::shared_ptr<TabPagerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<TabPagerDataSource>& dataSource) { dataSource_ = dataSource; }
    std::shared_ptr<TabPagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabPagerDelegate>& delegate) { delegate_ = delegate; }

    // ---- options and colours ----
    // Each setter only stores its value; it takes effect where the pager reads it: the tab height at the next
    // reloadData (strip and tabs) and layout (strip and page area), the tab width at the next reloadData (tab frames,
    // strip content) and tab build, the location at the next layout, the offset and centring at the next strip
    // scroll (a tab change or a swipe), the indicator colour for tabs built afterwards, the two backgrounds at the
    // next reloadData. reloadData replaces them by the delegate's answers when it gives options or colours.
    double tabHeight() const { return tabHeight_; }
    void setTabHeight(double height) { tabHeight_ = height; }
    double tabOffset() const { return tabOffset_; }
    void setTabOffset(double offset) { tabOffset_ = offset; }
    double tabWidth() const { return tabWidth_; }
    void setTabWidth(double width) { tabWidth_ = width; }
    double tabLocation() const { return tabLocation_; }
    void setTabLocation(double location) { tabLocation_ = location; }
    // Stored only: the pager always opens on tab 0.
    double startFromSecondTab() const { return startFromSecondTab_; }
    void setStartFromSecondTab(double value) { startFromSecondTab_ = value; }
    double centerCurrentTab() const { return centerCurrentTab_; }
    void setCenterCurrentTab(double value) { centerCurrentTab_ = value; }
    platform::Color indicatorColor() const { return indicatorColor_; }
    void setIndicatorColor(const platform::Color& color) { indicatorColor_ = color; }
    platform::Color tabsViewBackgroundColor() const { return tabsViewBackgroundColor_; }
    void setTabsViewBackgroundColor(const platform::Color& color) { tabsViewBackgroundColor_ = color; }
    platform::Color contentViewBackgroundColor() const { return contentViewBackgroundColor_; }
    void setContentViewBackgroundColor(const platform::Color& color) { contentViewBackgroundColor_ = color; }

    // ---- state ----
    std::size_t tabCount() const { return tabCount_; }
    std::size_t activeTabIndex() const { return activeTabIndex_; }
    // Makes a tab the active one: restores the previous tab's normal look, gives the new one its selected look,
    // tells the delegate and scrolls the strip (animated) so the tab stands at tabOffset (or in the middle).
    void setActiveTabIndex(std::size_t index);
    bool isAnimatingToTab() const { return animatingToTab_; }
    void setAnimatingToTab(bool animating) { animatingToTab_ = animating; }

    // ---- parts ----
    const std::shared_ptr<platform::PageViewController>& pageViewController() const { return pageViewController_; }
    const std::shared_ptr<platform::ScrollView>& tabsView() const { return tabsView_; }
    const std::shared_ptr<platform::View>& contentView() const { return contentView_; }
    // The page scroll view's own delegate, to which every scroll event is passed on.
    std::shared_ptr<platform::ScrollViewDelegate> origPageScrollViewDelegate() const {
        return origPageScrollViewDelegate_.lock();
    }
    // Not retained, as the page scroll view does not retain its delegate.
    void setOrigPageScrollViewDelegate(const std::shared_ptr<platform::ScrollViewDelegate>& delegate) {
        origPageScrollViewDelegate_ = delegate;
    }

    // The tab of a slot, built on first request with the normal look (tabViewAtIndex2: the selected look); nullptr
    // for an index at or beyond tabCount.
    std::shared_ptr<TabView> tabViewAtIndex(std::size_t index);
    std::shared_ptr<TabView> tabViewAtIndex2(std::size_t index);
    // The page controller of a slot, built on first request; nullptr for an index at or beyond tabCount.
    std::shared_ptr<platform::ViewController> viewControllerAtIndex(std::size_t index);
    // The slot of a tab view or page controller, or nothing.
    std::optional<std::size_t> indexForTabView(const platform::View& tabView) const;
    std::optional<std::size_t> indexForViewController(const platform::ViewController& controller) const;

    // ---- events ----
    // A tap on a tab (the action of each tab's tap recogniser).
    void handleTapGesture(platform::GestureRecognizer& recognizer);
    void didRotateFromInterfaceOrientation();
    // The page view controller's data source and delegate.
    std::shared_ptr<platform::ViewController> pageViewControllerViewControllerAfter(
        platform::PageViewController& pageViewController, platform::ViewController& viewController);
    std::shared_ptr<platform::ViewController> pageViewControllerViewControllerBefore(
        platform::PageViewController& pageViewController, platform::ViewController& viewController);
    void pageViewControllerDidFinishAnimating(platform::PageViewController& pageViewController, bool finished,
                                              bool completed);
    // The page scroll view's scroll event: passed on, then the strip follows the finger.
    void scrollViewDidScroll(platform::ScrollView& scrollView);

private:
    class Bridge;

    std::shared_ptr<TabView> buildTab(std::size_t index, bool selectedLook);
    // Replaces each subview of the tab by a fresh view of the tab's look from the data source, centred where the
    // old one was.
    void replaceTabContent(TabView& tab, std::size_t index, bool selectedLook);
    // Scrolls the strip so that a tab at `tabX` with the active tab's frame stands at the offset (or centred).
    void scrollStripToTabX(const platform::Rect& tabFrame, double tabX, bool animated);
    void notifyRootWillAppear();

    std::weak_ptr<TabPagerDataSource> dataSource_;
    std::weak_ptr<TabPagerDelegate> delegate_;
    double tabHeight_ = 33;
    double tabOffset_ = 70;
    double tabWidth_ = 70;
    double tabLocation_ = 1.0;
    double startFromSecondTab_ = 1.0;
    double centerCurrentTab_ = 0.0;
    platform::Color indicatorColor_ = defaultIndicatorColor();
    platform::Color tabsViewBackgroundColor_ = defaultTabsViewBackgroundColor();
    platform::Color contentViewBackgroundColor_ = defaultContentViewBackgroundColor();

    std::shared_ptr<Bridge> bridge_;
    std::shared_ptr<platform::PageViewController> pageViewController_;
    std::weak_ptr<platform::ScrollViewDelegate> origPageScrollViewDelegate_;
    std::shared_ptr<platform::ScrollView> tabsView_;
    std::shared_ptr<platform::View> contentView_;
    std::vector<std::shared_ptr<TabView>> tabs_;                        // nullptr: not built yet
    std::vector<std::shared_ptr<platform::ViewController>> contents_;  // nullptr: not built yet
    std::size_t tabCount_ = 0;
    std::size_t activeTabIndex_ = 0;
    bool animatingToTab_ = false;
};

}  // namespace catalogue
