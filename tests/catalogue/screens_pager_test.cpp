// The tabbed pager and the catalogue host: tabs, pages, taps, swipes and the strip's arithmetic.

#include "catalogue/host_view_controller.h"
#include "catalogue/tab_pager_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/touch.h"
#include "tests/catalogue/screens_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
}  // namespace cataloguetest
