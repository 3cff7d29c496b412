// The tabbed pager and the catalogue host: tabs, pages, taps, swipes and the strip's arithmetic.

#include "catalogue/host_view_controller.h"
#include "catalogue/tab_pager_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/touch.h"
#include "tests/catalogue/screens_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace cataloguetest {
namespace {

using catalogue::ContentViewController;
using catalogue::HostViewController;
using catalogue::TabPagerController;
using catalogue::TabView;
using platform::PageViewControllerNavigationDirection;
using platform::Rect;

// The catalogue sits in the lower part of the editor, as the editors embed it.
const Rect kHostFrame{0, 240, 320, 328};

class PagerTest : public CatalogueScreenTest {
protected:
    void SetUp() override {
        CatalogueScreenTest::SetUp();
        GeneralData::sharedInstance().setSex_ind(1);
    }

    std::shared_ptr<HostViewController> showHost() {
        root = showRoot();
        auto scene = platform::StoryboardRegistry::instantiate("iPhone", "hostViewController");
        host = std::dynamic_pointer_cast<HostViewController>(scene);
        EXPECT_TRUE(host) << "the scene makes a " << scene->className();
        embed(*root, host, kHostFrame);
        return host;
    }

    std::shared_ptr<ContentViewController> currentPage() const {
        auto shown = host->pageViewController()->viewControllers();
        return shown.empty() ? nullptr : std::dynamic_pointer_cast<ContentViewController>(shown.front());
    }
    std::size_t currentSlot() const {
        auto shown = host->pageViewController()->viewControllers();
        return shown.empty() ? 999 : host->indexForViewController(*shown.front()).value_or(999);
    }
    // The top pixel of the image painted behind a tab's label.
    platform::Rgba tabLook(std::size_t tab) const {
        auto tabView = host->tabViewAtIndex(tab);
        auto label = tabView->subviews().front();
        const auto& image = label->layer().contents();
        return image ? image->pixel(0, 0) : platform::Rgba{};
    }
    // A person's tap on a tab: the strip is scrolled to show it first, then the tab is tapped where it is seen.
    void tapTab(std::size_t tab) {
        auto tabView = host->tabViewAtIndex(tab);
        host->tabsView()->scrollRectToVisible(tabView->frame(), false);
        EXPECT_TRUE(platform::tap(*tabView).delivered()) << "tab " << tab;
    }
    double stripOffset() const { return host->tabsView()->contentOffset().x; }

    std::shared_ptr<RecordingRoot> root;
    std::shared_ptr<HostViewController> host;
};

const platform::Rgba kNormalLook{242, 242, 242, 255};
const platform::Rgba kSelectedLook{219, 233, 251, 255};

TEST_F(PagerTest, FreshHostShowsTabZeroWithTheHairGrid) {
    showHost();
    EXPECT_EQ(host->title(), "選擇...");
    EXPECT_EQ(host->tabCount(), 17u);
    EXPECT_EQ(host->activeTabIndex(), 0u);
    EXPECT_TRUE(host->tabViewAtIndex(0)->isSelected());
    EXPECT_FALSE(host->tabViewAtIndex(1)->isSelected());
    EXPECT_EQ(host->tabViewAtIndex(0)->indicatorColor(), platform::Color::rgba(0, 121 / 255.0, 1, 1));
    EXPECT_EQ(tabLook(0), kSelectedLook);
    EXPECT_EQ(tabLook(1), kNormalLook);
    // The host's answers: strip on top, options otherwise the defaults, the default strip colours.
    EXPECT_EQ(host->tabHeight(), 33);
    EXPECT_EQ(host->tabWidth(), 70);
    EXPECT_EQ(host->tabOffset(), 70);
    EXPECT_EQ(host->tabLocation(), 1.0);
    EXPECT_EQ(host->centerCurrentTab(), 0.0);
    EXPECT_EQ(host->tabsView()->backgroundColor(), platform::Color::white(234 / 255.0, 0.75));
    EXPECT_EQ(host->contentView()->backgroundColor(), platform::Color::white(248 / 255.0, 0.75));
    EXPECT_EQ(host->contentView()->tag(), 12);
    // Strip and page area.
    EXPECT_EQ(host->tabsView()->contentSize(), (platform::Size{1190, 33}));
    EXPECT_EQ(host->tabsView()->frame(), (Rect{0, 0, 320, 33}));
    EXPECT_EQ(host->contentView()->frame(), (Rect{0, 33, 320, 295}));
    EXPECT_EQ(host->tabViewAtIndex(16)->frame(), (Rect{1120, 0, 70, 33}));
    // The tab's label is centred and clipped to the tab.
    auto label = host->tabViewAtIndex(3)->subviews().front();
    EXPECT_EQ(label->frame(), (Rect{-27, -10.5, 124, 54}));
    EXPECT_TRUE(host->tabViewAtIndex(3)->clipsToBounds());
    // The first page shows the hair grid in front.
    auto page = currentPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->labelString(), "Content View #0");
    EXPECT_EQ(page->label()->text(), "Content View #0");
    EXPECT_EQ(page->view()->subviews().back(), page->gridAtTab(0)->view());
    EXPECT_EQ(page->gridAtTab(0)->s_ind(), 0);
    EXPECT_EQ(page->gridAtTab(0)->cvPhotoList()->numberOfItems(), 160);
}

TEST_F(PagerTest, TabsShowTheCategoriesInTheCatalogueOrder) {
    showHost();
    const int expected[] = {0, 1, 2, 3, 4, 5, 6, 15, 7, 8, 9, 10, 11, 12, 13, 14, 16};
    for (std::size_t tab = 0; tab < 17; ++tab) {
        auto page = std::dynamic_pointer_cast<ContentViewController>(host->viewControllerAtIndex(tab));
        ASSERT_TRUE(page) << tab;
        EXPECT_EQ(page->labelString(), "Content View #" + std::to_string(tab));
        page->view();
        ASSERT_EQ(page->childViewControllers().size(), 17u);
        // Every page builds all 17 grids in the tab order; it shows the one of its own tab.
        for (std::size_t position = 0; position < 17; ++position) {
            auto grid = page->gridAtTab(position);
            EXPECT_EQ(grid->s_ind(), expected[position]);
            EXPECT_EQ(grid->nMaxCount(), 1);
            EXPECT_EQ(grid->nColumnCount(), 3);
            EXPECT_EQ(grid->nResultType(), 0);
        }
        EXPECT_EQ(page->gridAtTab(tab)->s_ind(), expected[tab]);
    }
    EXPECT_EQ(host->viewControllerAtIndex(17), nullptr);
    EXPECT_EQ(host->tabViewAtIndex(17), nullptr);
    // The nose grid comes up on the eighth tab.
    tapTab(7);
    clock->advance(0.3);
    runTurn();
    auto page = currentPage();
    EXPECT_EQ(page->view()->subviews().back(), page->gridAtTab(7)->view());
    EXPECT_EQ(page->gridAtTab(7)->s_ind(), 15);
}

TEST_F(PagerTest, TabTapSelectsAtOnceAndAnimatesThePage) {
    showHost();
    auto& pageScroll = host->pageViewController()->scrollView();

    tapTab(10);
    // Selected before the animation ends; the previous tab has its normal look back.
    EXPECT_EQ(host->activeTabIndex(), 10u);
    EXPECT_TRUE(host->tabViewAtIndex(10)->isSelected());
    EXPECT_FALSE(host->tabViewAtIndex(0)->isSelected());
    EXPECT_EQ(tabLook(10), kSelectedLook);
    EXPECT_EQ(tabLook(0), kNormalLook);
    EXPECT_TRUE(host->isAnimatingToTab());
    EXPECT_EQ(currentSlot(), 0u);
    EXPECT_EQ(pageScroll.contentOffset().x, 640);  // forward: the new page comes in from the right

    clock->advance(0.3);
    EXPECT_FALSE(host->isAnimatingToTab());
    EXPECT_EQ(currentSlot(), 10u);
    runTurn();  // the queued settle on the same page changes nothing
    EXPECT_EQ(currentSlot(), 10u);
    EXPECT_EQ(host->activeTabIndex(), 10u);

    tapTab(3);
    EXPECT_EQ(host->activeTabIndex(), 3u);
    EXPECT_EQ(pageScroll.contentOffset().x, 0);  // reverse: from the left
    clock->advance(0.3);
    runTurn();
    EXPECT_EQ(currentSlot(), 3u);
    EXPECT_EQ(pageScroll.contentOffset().x, 320);
}

TEST_F(PagerTest, TapOnTheActiveTabTurnsNoPage) {
    showHost();
    tapTab(0);
    EXPECT_FALSE(host->isAnimatingToTab());
    EXPECT_EQ(host->activeTabIndex(), 0u);
    EXPECT_TRUE(host->tabViewAtIndex(0)->isSelected());
    EXPECT_EQ(tabLook(0), kSelectedLook);
    EXPECT_EQ(host->pageViewController()->scrollView().contentOffset().x, 320);
    // The strip still follows a drag afterwards.
    host->pageViewController()->scrollView().setContentOffset({480, 0});
    EXPECT_EQ(stripOffset(), 0);  // tab 0: x = 0 + 70 * 0.5 - 70 = -35, kept in range
    host->setActiveTabIndex(2);
    host->pageViewController()->scrollView().setContentOffset({320, 0});
    host->pageViewController()->scrollView().setContentOffset({480, 0});
    EXPECT_EQ(stripOffset(), 105);  // 140 + 35 - 70
}

TEST_F(PagerTest, SwipesTurnPagesButNotPastTheEnds) {
    showHost();
    const int appearBefore = root->willAppearCalls;

    host->pageViewController()->swipe(PageViewControllerNavigationDirection::Reverse);
    clock->advance(0.3);
    EXPECT_EQ(currentSlot(), 0u);
    EXPECT_EQ(host->activeTabIndex(), 0u);
    // Every question for a neighbour page tells the editor first.
    EXPECT_EQ(root->willAppearCalls, appearBefore + 1);
    EXPECT_FALSE(root->lastWillAppearAnimated);

    host->pageViewController()->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_EQ(currentSlot(), 1u);
    EXPECT_EQ(host->activeTabIndex(), 1u);
    EXPECT_TRUE(host->tabViewAtIndex(1)->isSelected());
    EXPECT_EQ(root->willAppearCalls, appearBefore + 2);
    auto page = currentPage();
    EXPECT_EQ(page->view()->subviews().back(), page->gridAtTab(1)->view());

    tapTab(16);
    clock->advance(0.3);
    runTurn();
    ASSERT_EQ(currentSlot(), 16u);
    host->pageViewController()->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_EQ(currentSlot(), 16u);
    EXPECT_EQ(host->activeTabIndex(), 16u);
    host->pageViewController()->swipe(PageViewControllerNavigationDirection::Reverse);
    clock->advance(0.3);
    EXPECT_EQ(currentSlot(), 15u);
    EXPECT_EQ(host->activeTabIndex(), 15u);
}

// A person's finger on the catalogue: down at `from` (window coordinates), in nine steps of 1/30 s to `to`, up there.
platform::TapResult drag(platform::VirtualClock& clock, platform::Window& window, platform::Point from,
                         platform::Point to) {
    platform::Touch touch(window, from);
    for (int i = 1; i <= 9; ++i) {
        clock.advance(1.0 / 30);
        touch.moveTo({from.x + (to.x - from.x) * i / 9, from.y + (to.y - from.y) * i / 9});
    }
    return touch.end(to);
}

TEST_F(PagerTest, AFingerTurnsThePagesSidewaysAndScrollsAGridUpAndDown) {
    showHost();
    // The page area lies at y 273 to 568 in the window.
    const int appearBefore = root->willAppearCalls;
    auto result = drag(*clock, *window, {300, 400}, {20, 400});
    EXPECT_EQ(result.scrolled.get(), &host->pageViewController()->scrollView());
    EXPECT_EQ(root->willAppearCalls, appearBefore + 1);  // the editor hides its text bar as the page moves
    auto next = host->viewControllerAtIndex(1);
    EXPECT_EQ(next->view()->subviews().back(), std::static_pointer_cast<ContentViewController>(next)->gridAtTab(1)->view())
        << "the incoming page shows its grid as it comes in";
    clock->advance(0.3);
    runTurn();  // the new page's grid is laid out
    EXPECT_EQ(currentSlot(), 1u);
    EXPECT_EQ(host->activeTabIndex(), 1u);
    EXPECT_TRUE(host->tabViewAtIndex(1)->isSelected());
    EXPECT_FALSE(host->tabViewAtIndex(0)->isSelected());

    // Upwards over the hair-colour grid (y 273 to 469): the grid scrolls within its content, the page stays.
    auto grid = currentPage()->gridAtTab(1)->cvPhotoList();
    result = drag(*clock, *window, {160, 450}, {160, 310});
    EXPECT_EQ(result.scrolled, grid);
    EXPECT_EQ(grid->contentOffset().y, 140);  // with the finger, then gliding on
    EXPECT_GT(grid->restingContentOffset().y, 140);
    EXPECT_LE(grid->restingContentOffset().y, grid->maximumContentOffset().y);
    clock->advance(0.3);
    EXPECT_GT(grid->contentOffset().y, 140);
    EXPECT_EQ(currentSlot(), 1u);

    // Fifteen more sideways drags reach the last tab, each once the page before has come to rest; a sixteenth stays
    // there.
    for (int i = 0; i < 16; ++i) {
        auto turn = drag(*clock, *window, {300, 400}, {20, 400});
        if (i < 15) {
            EXPECT_EQ(turn.scrolledFrom.x, 320) << i;
        }
        clock->advance(0.3);
    }
    EXPECT_EQ(currentSlot(), 16u);
    EXPECT_EQ(host->activeTabIndex(), 16u);
    EXPECT_EQ(stripOffset(), 870);
    // And back: a drag to the right turns to tab 15. A second one while the page still glides stops it under the
    // finger, where it was (280 points into its way), and finishes the same turn: the pages are three.
    drag(*clock, *window, {20, 400}, {300, 400});
    auto caught = drag(*clock, *window, {20, 400}, {300, 400});
    EXPECT_TRUE(caught.caught);
    EXPECT_EQ(caught.scrolledFrom.x, 40);
    clock->advance(0.3);
    EXPECT_EQ(host->activeTabIndex(), 15u);
}

TEST_F(PagerTest, StripStandsTheActiveTabAtTheOffset) {
    showHost();
    // Tab 5 stands at x 350: the strip shows 350 - 70 = 280 at its left edge.
    host->setActiveTabIndex(5);
    EXPECT_EQ(stripOffset(), 280);
    // Tab 16 at 1120 asks for 1050; the strip's range ends at 1190 - 320 = 870.
    host->setActiveTabIndex(16);
    EXPECT_EQ(stripOffset(), 870);
    // Back to tab 5 through a tap: 280 again.
    tapTab(5);
    EXPECT_EQ(stripOffset(), 280);
}

TEST_F(PagerTest, StripFollowsTheFingerWhileThePagesScroll) {
    showHost();
    host->setActiveTabIndex(5);
    auto& pageScroll = host->pageViewController()->scrollView();
    // Half a page forward moves the strip by half a tab: 350 + 35 - 70 = 315.
    pageScroll.setContentOffset({480, 0});
    EXPECT_EQ(stripOffset(), 315);
    // Half a page back: 350 - 35 - 70 = 245.
    pageScroll.setContentOffset({160, 0});
    EXPECT_EQ(stripOffset(), 245);
    // While a tab tap animates the pages, the strip stays where the tap put it.
    host->setAnimatingToTab(true);
    pageScroll.setContentOffset({320, 0});
    EXPECT_EQ(stripOffset(), 245);
    host->setAnimatingToTab(false);
}

TEST_F(PagerTest, ZeroWidthPageScrollViewMovesNoStrip) {
    showHost();
    host->setActiveTabIndex(5);
    auto& pageScroll = host->pageViewController()->scrollView();
    pageScroll.setFrame({0, 0, 0, 295});
    host->scrollViewDidScroll(pageScroll);
    EXPECT_EQ(stripOffset(), 280);
    EXPECT_TRUE(std::isfinite(host->tabsView()->contentOffset().x));
}

TEST_F(PagerTest, PageScrollEventsReachTheOriginalDelegate) {
    showHost();
    auto& pageScroll = host->pageViewController()->scrollView();
    ASSERT_TRUE(host->origPageScrollViewDelegate());
    ASSERT_TRUE(pageScroll.delegate());
    EXPECT_NE(pageScroll.delegate(), host->origPageScrollViewDelegate());
    // The page view controller's own delegate does not answer these; the pager answers no and nothing.
    EXPECT_EQ(pageScroll.delegate()->scrollViewShouldScrollToTop(pageScroll), std::optional<bool>(false));
    auto zooming = pageScroll.delegate()->viewForZoomingInScrollView(pageScroll);
    ASSERT_TRUE(zooming.has_value());
    EXPECT_EQ(*zooming, nullptr);
}

TEST_F(PagerTest, RotationRestoresTheLooks) {
    showHost();
    host->setActiveTabIndex(4);
    host->tabsView()->setContentOffset({0, 0});
    host->didRotateFromInterfaceOrientation();
    EXPECT_TRUE(host->tabViewAtIndex(4)->isSelected());
    EXPECT_EQ(tabLook(4), kSelectedLook);
    EXPECT_EQ(stripOffset(), 210);
}

TEST_F(PagerTest, PickOnAPageReachesTheEditor) {
    showHost();
    auto grid = currentPage()->gridAtTab(0);
    const int before = root->layoutPasses;
    grid->cvPhotoList()->tapItemAtIndexPath(platform::IndexPath::forItem(12));
    EXPECT_EQ(root->layoutPasses, before + 1);
    EXPECT_EQ(GeneralData::sharedInstance().c_index(), 12);
}

TEST_F(PagerTest, HostColourAnswers) {
    showHost();
    const platform::Color grey = platform::Color::white(0.5, 1);
    EXPECT_EQ(host->colorForComponent(*host, 0, grey), platform::Color::rgba(0, 121 / 255.0, 1.0, 1.0));
    EXPECT_EQ(host->colorForComponent2(*host, 0, grey), platform::Color::rgba(1, 1, 0, 1));  // yellow
    for (std::size_t component : {1u, 2u, 3u}) {
        EXPECT_EQ(host->colorForComponent(*host, component, grey), grey);
        EXPECT_EQ(host->colorForComponent2(*host, component, grey), grey);
    }
    EXPECT_EQ(host->indicatorColor(), platform::Color::rgba(0, 121 / 255.0, 1.0, 1.0));  // the pager asks the first
}

TEST_F(PagerTest, HostTabLabels) {
    showHost();
    auto normal = std::dynamic_pointer_cast<platform::Label>(host->viewForTabAtIndex(*host, 2));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->frame(), (Rect{0, 0, 124, 54}));
    EXPECT_EQ(normal->contentMode(), platform::ContentMode::Center);
    EXPECT_EQ(normal->text(), "");
    EXPECT_EQ(normal->textColor(), platform::Color::black());
    auto selected = std::dynamic_pointer_cast<platform::Label>(host->viewForTabAtIndex2(*host, 2));
    EXPECT_EQ(selected->textColor(), platform::Color::rgba(53 / 255.0, 133 / 255.0, 224 / 255.0, 1));
    EXPECT_EQ(HostViewController::tabImageName(0, false), "1-01.png");
    EXPECT_EQ(HostViewController::tabImageName(16, true), "1b-17.png");
    // Past the 17 tabs: a plain label.
    auto plain = std::dynamic_pointer_cast<platform::Label>(host->viewForTabAtIndex(*host, 17));
    EXPECT_EQ(plain->font(), platform::Font::systemFont(13));
    EXPECT_EQ(plain->textAlignment(), platform::TextAlignment::Center);
    EXPECT_FALSE(plain->layer().contents());
}

TEST_F(PagerTest, PageSizeFollowsTheDevice) {
    const std::pair<const char*, double> cases[] = {
        {"iphone5-ios7", 568}, {"iphone4-ios7", 593}, {"iphone4-ios6", 613}};
    for (auto [profile, height] : cases) {
        ASSERT_TRUE(platform::Device::select(profile).ok());
        auto page = std::make_shared<ContentViewController>(catalogue::kContentSceneNibName);
        page->view();
        EXPECT_EQ(page->view()->frame(), (Rect{0, 0, 320, height})) << profile;
        EXPECT_EQ(page->sgColumnCount(), 3);
        EXPECT_EQ(page->sgMaxCount(), 0);
    }
}

// ---- the pager with other data sources and delegates ----

class PlainTabs : public catalogue::TabPagerDataSource, public catalogue::TabPagerDelegate {
public:
    explicit PlainTabs(std::size_t count) : count(count) {}
    std::size_t numberOfTabsForTabPager(TabPagerController&) override { return count; }
    std::shared_ptr<platform::View> viewForTabAtIndex(TabPagerController&, std::size_t) override {
        return platform::View::make({0, 0, 40, 20});
    }
    std::shared_ptr<platform::View> viewForTabAtIndex2(TabPagerController&, std::size_t) override {
        return platform::View::make({0, 0, 40, 20});
    }
    void didChangeTabToIndex(TabPagerController&, std::size_t index) override { changes.push_back(index); }

    std::size_t count;
    std::vector<std::size_t> changes;
};

class OptionTabs : public PlainTabs {
public:
    using PlainTabs::PlainTabs;
    std::optional<std::shared_ptr<platform::View>> contentViewForTabAtIndex(TabPagerController&,
                                                                            std::size_t index) override {
        auto view = platform::View::make({0, 0, 10, 10});
        view->setTag(100 + int(index));
        return view;
    }
    std::optional<double> valueForOption(TabPagerController&, std::size_t option, double defaultValue) override {
        defaults.push_back(defaultValue);
        switch (option) {
            case 0: return 40;
            case 2: return 100;
            case 3: return 0;  // strip at the bottom
            case 5: return 1;  // centre the active tab
            default: return std::nullopt;
        }
    }
    std::optional<platform::Color> colorForComponent(TabPagerController&, std::size_t component,
                                                     const platform::Color&) override {
        if (component == 1) return platform::Color::rgba(0, 0, 1, 1);
        return std::nullopt;
    }
    std::vector<double> defaults;
};

TEST_F(PagerTest, ADataSourceWithoutContentGetsPlainPages) {
    root = showRoot();
    auto tabs = std::make_shared<PlainTabs>(3);
    auto pager = std::make_shared<TabPagerController>();
    pager->setDataSource(tabs);
    pager->setDelegate(tabs);
    embed(*root, pager, kHostFrame);
    EXPECT_EQ(pager->tabCount(), 3u);
    ASSERT_EQ(pager->pageViewController()->viewControllers().size(), 1u);
    EXPECT_EQ(pager->pageViewController()->viewControllers().front(), pager->viewControllerAtIndex(0));
    EXPECT_EQ(tabs->changes, std::vector<std::size_t>{0});
    pager->pageViewController()->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_EQ(pager->activeTabIndex(), 1u);
    EXPECT_EQ(tabs->changes, (std::vector<std::size_t>{0, 1}));
    // The default options and colours.
    EXPECT_EQ(pager->indicatorColor(), platform::Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(pager->tabViewAtIndex(0)->indicatorColor(), platform::Color::rgba(1, 0, 0, 1));
}

TEST_F(PagerTest, NoTabsStillMakeAWorkingPager) {
    root = showRoot();
    auto tabs = std::make_shared<PlainTabs>(0);
    auto pager = std::make_shared<TabPagerController>();
    pager->setDataSource(tabs);
    embed(*root, pager, kHostFrame);
    EXPECT_EQ(pager->tabCount(), 0u);
    EXPECT_EQ(pager->pageViewController()->viewControllers().size(), 1u);
    pager->pageViewController()->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_EQ(pager->tabsView()->contentSize().width, 0);
}

TEST_F(PagerTest, DelegateOptionsPlaceTheStripAndCentreTheTab) {
    root = showRoot();
    auto tabs = std::make_shared<OptionTabs>(8);
    auto pager = std::make_shared<TabPagerController>();
    pager->setDataSource(tabs);
    pager->setDelegate(tabs);
    embed(*root, pager, kHostFrame);
    // The literal defaults are offered, in option order.
    EXPECT_EQ(tabs->defaults, (std::vector<double>{33, 70, 70, 1.0, 1.0, 0.0}));
    EXPECT_EQ(pager->tabHeight(), 40);
    EXPECT_EQ(pager->tabWidth(), 100);
    EXPECT_EQ(pager->tabOffset(), 70);
    EXPECT_EQ(pager->tabsViewBackgroundColor(), platform::Color::rgba(0, 0, 1, 1));
    EXPECT_EQ(pager->indicatorColor(), platform::Color::rgba(1, 0, 0, 1));
    // Strip at the bottom, pages above it.
    EXPECT_EQ(pager->tabsView()->frame(), (Rect{0, 288, 320, 40}));
    EXPECT_EQ(pager->contentView()->frame(), (Rect{0, 0, 320, 288}));
    // Bare content views are wrapped in plain controllers, sized to the page area.
    auto page = pager->viewControllerAtIndex(2);
    EXPECT_EQ(page->view()->tag(), 102);
    // Centred: tab 4 (x 400, width 100) asks for 400 + 50 - 160 = 290.
    pager->setActiveTabIndex(4);
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 290);
    // Near the end the rectangle is kept inside the content: 800 - 320 = 480.
    pager->setActiveTabIndex(7);
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 480);
    // Near the start it stops at 0.
    pager->setActiveTabIndex(0);
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 0);
}

// Options and colours set on the pager itself (a delegate that gives none keeps them): each takes effect where the
// pager reads it.
TEST_F(PagerTest, SetOptionsAndColoursTakeEffectWhereThePagerReadsThem) {
    root = showRoot();
    auto tabs = std::make_shared<PlainTabs>(10);
    auto pager = std::make_shared<TabPagerController>();
    pager->setDataSource(tabs);
    pager->setDelegate(tabs);
    const platform::Color yellow = platform::Color::rgba(1, 1, 0, 1);
    const platform::Color blue = platform::Color::rgba(0, 0, 1, 1);
    const platform::Color green = platform::Color::rgba(0, 1, 0, 1);
    pager->setTabHeight(50);
    pager->setTabWidth(60);
    pager->setTabOffset(10);
    pager->setTabLocation(0);
    pager->setStartFromSecondTab(0);
    pager->setIndicatorColor(yellow);
    pager->setTabsViewBackgroundColor(blue);
    pager->setContentViewBackgroundColor(green);
    embed(*root, pager, kHostFrame);  // the view loads: reloadData builds strip, tabs and page area

    EXPECT_EQ(pager->tabHeight(), 50);
    EXPECT_EQ(pager->startFromSecondTab(), 0);
    EXPECT_EQ(pager->activeTabIndex(), 0u);  // stored only
    EXPECT_EQ(pager->tabViewAtIndex(3)->frame(), (Rect{180, 0, 60, 50}));
    EXPECT_EQ(pager->tabsView()->contentSize(), (platform::Size{600, 50}));
    EXPECT_EQ(pager->tabViewAtIndex(0)->indicatorColor(), yellow);
    EXPECT_EQ(pager->tabsView()->backgroundColor(), blue);
    EXPECT_EQ(pager->contentView()->backgroundColor(), green);
    // Location 0: the strip at the bottom, the pages above it.
    EXPECT_EQ(pager->tabsView()->frame(), (Rect{0, 278, 320, 50}));
    EXPECT_EQ(pager->contentView()->frame(), (Rect{0, 0, 320, 278}));
    // The offset: tab 3 (x 180) stands 10 points from the left.
    pager->setActiveTabIndex(3);
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 170);

    // Set after loading: the next layout and the next strip scroll follow.
    pager->setTabHeight(20);
    pager->setTabLocation(1);
    pager->viewWillLayoutSubviews();
    EXPECT_EQ(pager->tabsView()->frame(), (Rect{0, 0, 320, 20}));
    EXPECT_EQ(pager->contentView()->frame(), (Rect{0, 20, 320, 308}));
    pager->setCenterCurrentTab(1);
    pager->setActiveTabIndex(5);  // x 300 + 30 - 160
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 170);
    pager->setTabOffset(0);
    pager->setCenterCurrentTab(0);
    pager->setActiveTabIndex(4);
    EXPECT_EQ(pager->tabsView()->contentOffset().x, 240);
}

// A scroll delegate that answers everything and records each call with its arguments.
class RecordingScrollDelegate : public platform::ScrollViewDelegate {
public:
    void scrollViewDidScroll(platform::ScrollView& s) override { note("didScroll", s); }
    void scrollViewWillBeginDragging(platform::ScrollView& s) override { note("willBeginDragging", s); }
    void scrollViewWillEndDragging(platform::ScrollView& s, platform::Point velocity, platform::Point& target) override {
        note("willEndDragging " + std::to_string(int(velocity.x)) + " " + std::to_string(int(target.x)), s);
        target.x = 640;  // a delegate may move the target
    }
    void scrollViewDidEndDragging(platform::ScrollView& s, bool decelerate) override {
        note(std::string("didEndDragging ") + (decelerate ? "yes" : "no"), s);
    }
    std::optional<bool> scrollViewShouldScrollToTop(platform::ScrollView& s) override {
        note("shouldScrollToTop", s);
        return true;
    }
    void scrollViewDidScrollToTop(platform::ScrollView& s) override { note("didScrollToTop", s); }
    void scrollViewWillBeginDecelerating(platform::ScrollView& s) override { note("willBeginDecelerating", s); }
    void scrollViewDidEndDecelerating(platform::ScrollView& s) override { note("didEndDecelerating", s); }
    std::optional<std::shared_ptr<platform::View>> viewForZoomingInScrollView(platform::ScrollView& s) override {
        note("viewForZooming", s);
        return zoomed;
    }
    void scrollViewWillBeginZooming(platform::ScrollView& s, platform::View* view) override {
        note(std::string("willBeginZooming ") + (view == zoomed.get() ? "zoomed" : "other"), s);
    }
    void scrollViewDidEndZooming(platform::ScrollView& s, platform::View* view, double scale) override {
        note(std::string("didEndZooming ") + (view == zoomed.get() ? "zoomed " : "other ") + std::to_string(int(scale)),
             s);
    }
    void scrollViewDidZoom(platform::ScrollView& s) override { note("didZoom", s); }
    void scrollViewDidEndScrollingAnimation(platform::ScrollView& s) override { note("didEndScrollingAnimation", s); }

    void note(const std::string& call, const platform::ScrollView& s) {
        calls.push_back(call + (&s == expected ? "" : " (another scroll view)"));
    }
    std::vector<std::string> calls;
    const platform::ScrollView* expected = nullptr;
    std::shared_ptr<platform::View> zoomed = platform::View::make({0, 0, 10, 10});
};

// Every one of the twelve events reaches the page scroll view's original delegate with its arguments, and the
// answers come back from it.
TEST_F(PagerTest, PageScrollEventsPassThroughWithTheirArgumentsAndAnswers) {
    showHost();
    auto& pageScroll = host->pageViewController()->scrollView();
    auto recorder = std::make_shared<RecordingScrollDelegate>();
    recorder->expected = &pageScroll;
    host->setOrigPageScrollViewDelegate(recorder);
    auto pager = pageScroll.delegate();
    ASSERT_TRUE(pager);
    ASSERT_NE(pager, recorder);

    platform::View* zoomed = recorder->zoomed.get();
    struct Case {
        std::function<void()> event;
        const char* call;
    };
    platform::Point target{320, 0};
    const Case cases[] = {
        {[&] { pager->scrollViewWillBeginDragging(pageScroll); }, "willBeginDragging"},
        {[&] { pager->scrollViewWillEndDragging(pageScroll, {-900, 0}, target); }, "willEndDragging -900 320"},
        {[&] { pager->scrollViewDidEndDragging(pageScroll, true); }, "didEndDragging yes"},
        {[&] { pager->scrollViewDidEndDragging(pageScroll, false); }, "didEndDragging no"},
        {[&] { EXPECT_EQ(pager->scrollViewShouldScrollToTop(pageScroll), std::optional<bool>(true)); },
         "shouldScrollToTop"},
        {[&] { pager->scrollViewDidScrollToTop(pageScroll); }, "didScrollToTop"},
        {[&] { pager->scrollViewWillBeginDecelerating(pageScroll); }, "willBeginDecelerating"},
        {[&] { pager->scrollViewDidEndDecelerating(pageScroll); }, "didEndDecelerating"},
        {[&] { EXPECT_EQ(pager->viewForZoomingInScrollView(pageScroll).value_or(nullptr).get(), zoomed); },
         "viewForZooming"},
        {[&] { pager->scrollViewWillBeginZooming(pageScroll, zoomed); }, "willBeginZooming zoomed"},
        {[&] { pager->scrollViewDidEndZooming(pageScroll, zoomed, 3); }, "didEndZooming zoomed 3"},
        {[&] { pager->scrollViewDidZoom(pageScroll); }, "didZoom"},
        {[&] { pager->scrollViewDidEndScrollingAnimation(pageScroll); }, "didEndScrollingAnimation"},
        {[&] { pager->scrollViewDidScroll(pageScroll); }, "didScroll"},
    };
    for (const Case& c : cases) {
        recorder->calls.clear();
        c.event();
        EXPECT_EQ(recorder->calls, std::vector<std::string>{c.call});
    }
    EXPECT_EQ(target.x, 640) << "the delegate's new target reaches the scroll view";

    // A finger's swipe over the pages goes through the same doors.
    recorder->calls.clear();
    host->pageViewController()->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_FALSE(recorder->calls.empty());
}

// The tab of a slot, whichever look is asked: the strip's tabs are built when the pager loads, so both operations
// hand back that tab; past the tabs there is none.
TEST_F(PagerTest, TabViewAtIndex2HandsBackTheSlotsTab) {
    showHost();
    for (std::size_t tab : {0u, 7u, 16u}) {
        auto shown = host->tabViewAtIndex2(tab);
        ASSERT_TRUE(shown) << tab;
        EXPECT_EQ(shown, host->tabViewAtIndex(tab));
        EXPECT_EQ(shown->superview(), host->tabsView().get());
        EXPECT_EQ(host->indexForTabView(*shown), tab);
    }
    EXPECT_TRUE(host->tabViewAtIndex2(0)->isSelected());
    EXPECT_EQ(host->tabViewAtIndex2(17), nullptr);
    EXPECT_EQ(host->tabViewAtIndex2(1000), nullptr);
}

// The page's two answers to a grid: each dismisses what the page presented, and nothing when it presented nothing.
TEST_F(PagerTest, PageAnswersToAGridDismissWhatThePagePresented) {
    showHost();
    auto page = currentPage();
    ASSERT_TRUE(page);
    auto grid = page->gridAtTab(0);
    using Answer = std::function<void(ContentViewController&, catalogue::GridPickerController&)>;
    const std::pair<const char*, Answer> answers[] = {
        {"didCancel", [](ContentViewController& p, auto& g) { p.didCancelGridPickerController(g); }},
        {"didSelectPhotos", [](ContentViewController& p, auto& g) { p.didSelectPhotosFromGridPickerController(g, {}); }},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        log.clear();
        answer(*page, *grid);  // nothing presented: nothing happens
        EXPECT_TRUE(log.messages("screen").empty());
        auto presented = std::make_shared<platform::ViewController>();
        page->presentViewController(presented, false);
        runTurn();
        ASSERT_TRUE(presented->presentingViewController());
        EXPECT_EQ(presented->view()->window(), window.get());
        answer(*page, *grid);
        EXPECT_EQ(linesWith("screen", "dismiss ViewController animated").size(), 1u);
        clock->advance(1);
        runTurn();
        EXPECT_FALSE(presented->presentingViewController());
        EXPECT_EQ(presented->view()->window(), nullptr);
    }
}

}  // namespace
}  // namespace cataloguetest
