/*
 * Tests PageViewController by writing down, in one shared journal, what it asks and tells its
 * surroundings. Each Page notes its appearance calls, and Pages, which is both data source and
 * delegate, notes the questions and transition reports, so one list shows the order across all of
 * them. The tests set a page, put the view in a window, swipe or drag, and advance the fixture's
 * clock to let glides and animations finish. They usually clear the journal after the set-up, so
 * that only the calls of the step under test are compared.
 */
#include "controls_fixture.h"

#include "platform/ui/page_view_controller.h"

#include <sstream>

using namespace platform;
using namespace controlstest;

namespace {

// Base of PagerTest, and used directly by the last test, which builds its own controllers.
class PageViewControllerTest : public ControlsTest {};

using Journal = std::shared_ptr<std::vector<std::string>>;

// A page that journals its four appearance calls under its own name.
class Page : public ViewController {
public:
    Page(std::string name, Journal journal) : name_(std::move(name)), journal_(std::move(journal)) {}
    // Pages names a controller in the journal through className(), so the name must be unique
    // among the pages.
    std::string className() const override { return name_; }
    void viewWillAppear(bool) override { journal_->push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { journal_->push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { journal_->push_back(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { journal_->push_back(name_ + ":didDisappear"); }

private:
    std::string name_;
    Journal journal_;
};

// Pages in a row; records the data source and delegate calls in the shared journal.
class Pages : public PageViewControllerDataSource, public PageViewControllerDelegate {
public:
    // The parameter hides the member of the same name and has been moved from by the time the body
    // runs. The loop therefore needs this->journal; a plain journal would hand null pointers to
    // the pages.
    Pages(int count, Journal journal) : journal(std::move(journal)) {
        for (int i = 0; i < count; ++i) pages.push_back(std::make_shared<Page>("p" + std::to_string(i), this->journal));
    }
    // Finds a page by identity, not by name; -1 for a controller that is not in the row.
    int indexOf(ViewController& vc) const {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].get() == &vc) return int(i);
        }
        return -1;
    }
    std::shared_ptr<ViewController> viewControllerBefore(PageViewController&, ViewController& vc) override {
        int i = indexOf(vc);
        journal->push_back("before " + vc.className());
        // Covers the first page (0) and an unknown controller (-1) with one test. The question is
        // journalled either way, so a test can see that it was asked even when the answer is null.
        return i > 0 ? pages[std::size_t(i - 1)] : nullptr;
    }
    std::shared_ptr<ViewController> viewControllerAfter(PageViewController&, ViewController& vc) override {
        int i = indexOf(vc);
        journal->push_back("after " + vc.className());
        // The i >= 0 test matters: for an unknown controller i + 1 is 0, which would pass the
        // upper bound and return the first page.
        return i >= 0 && i + 1 < int(pages.size()) ? pages[std::size_t(i + 1)] : nullptr;
    }
    void willTransitionToViewControllers(PageViewController&,
                                         const std::vector<std::shared_ptr<ViewController>>& pending) override {
        journal->push_back("willTransition " + pending.at(0)->className());
    }
    void didFinishAnimating(PageViewController& pvc, bool finished,
                            const std::vector<std::shared_ptr<ViewController>>& previous, bool completed) override {
        std::ostringstream out;
        // now= is read from the controller during the call, so it shows whether the current page
        // has already changed when the delegate hears of it. The time is in whole tenths of a
        // second, cut off: 0.3 s gives t=3.
        out << "didFinish finished=" << finished << " previous=" << previous.at(0)->className()
            << " completed=" << completed << " now=" << pvc.viewControllers().at(0)->className()
            << " t=" << int(Clock::current() * 10);
        journal->push_back(out.str());
    }

    Journal journal;
    std::vector<std::shared_ptr<Page>> pages;
};

// Fixture with a horizontal, scrolling controller over three pages, p0 to p2. No page is set and
// nothing is on screen until a test does so.
class PagerTest : public PageViewControllerTest {
protected:
    void SetUp() override {
        PageViewControllerTest::SetUp();
        pvc = std::make_shared<PageViewController>(PageViewControllerTransitionStyle::Scroll,
                                                   PageViewControllerNavigationOrientation::Horizontal);
        pvc->setDataSource(pages);
        pvc->setDelegate(pages);
    }
    // Puts the page view controller's view on screen by hand, as the catalogue pager does.
    void putOnScreen() {
        // Kept in a member so that the window outlives this helper.
        window = makeWindow();
        window->addSubview(pvc->view());
        runTurn();
    }

    // Must be declared before pages, whose initialiser copies it: members are initialised in the
    // order of declaration.
    Journal journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<Pages> pages = std::make_shared<Pages>(3, journal);
    std::shared_ptr<PageViewController> pvc;
    std::shared_ptr<Window> window;
};

TEST_F(PagerTest, SettingAControllerWithoutAnimationShowsItAtOnce) {
    bool done = false;
    pvc->setViewControllers({pages->pages[0]}, PageViewControllerNavigationDirection::Forward, false,
                            [&](bool finished) { done = finished; });
    // The completion has run before setViewControllers() returned; the clock has not moved.
    EXPECT_TRUE(done);
    EXPECT_EQ(pvc->viewControllers(), (std::vector<std::shared_ptr<ViewController>>{pages->pages[0]}));
    EXPECT_EQ(pages->pages[0]->parentViewController(), pvc.get());

    ScrollView& scroll = pvc->scrollView();
    ASSERT_FALSE(pvc->view()->subviews().empty());
    EXPECT_EQ(pvc->view()->subviews().front().get(), &scroll);
    EXPECT_TRUE(scroll.isPagingEnabled());
    // Room for three pages of 320 points. The current page sits in the middle one, at 320, which
    // leaves a free place on either side for a neighbour.
    EXPECT_EQ(scroll.contentSize(), (Size{960, 568}));
    EXPECT_EQ(scroll.contentOffset(), (Point{320, 0}));
    EXPECT_EQ(pages->pages[0]->view()->frame(), Rect(320, 0, 320, 568));
    EXPECT_TRUE(journal->empty());  // not on screen: no appearance yet

    putOnScreen();
    EXPECT_EQ(*journal, (std::vector<std::string>{"p0:willAppear", "p0:didAppear"}));
}

TEST_F(PagerTest, ThePageAppearsWhenItsWindowIsShownAndGoesWhenItsViewLeaves) {
    pvc->setViewControllers({pages->pages[1]}, PageViewControllerNavigationDirection::Forward, false);
    auto hidden = Window::make(Screen::main().bounds());
    hidden->addSubview(pvc->view());
    runTurn();
    // Being in a window is not enough; the page appears once that window is shown.
    EXPECT_TRUE(journal->empty());
    hidden->makeKeyAndVisible();
    runTurn();
    EXPECT_EQ(*journal, (std::vector<std::string>{"p1:willAppear", "p1:didAppear"}));
    // No runTurn() follows, so both disappearance calls must come from within the removal itself.
    pvc->view()->removeFromSuperview();
    EXPECT_EQ(*journal, (std::vector<std::string>{"p1:willAppear", "p1:didAppear", "p1:willDisappear",
                                                   "p1:didDisappear"}));
}

TEST_F(PagerTest, ASwipeAsksTheDataSourceAndReportsTheFinish) {
    pvc->setViewControllers({pages->pages[0]}, PageViewControllerNavigationDirection::Forward, false);
    putOnScreen();
    // Drops the appearance calls of p0 from the set-up.
    journal->clear();

    pvc->swipe(PageViewControllerNavigationDirection::Forward);
    // The neighbour begins to appear as it comes into view (so it is filled while it slides in).
    EXPECT_EQ(*journal,
              (std::vector<std::string>{"after p0", "willTransition p1", "p0:willDisappear", "p1:willAppear"}));
    // p0 stays the current page until the glide has ended.
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[0]);
    // The page glides on to the neighbour over the clock.
    EXPECT_GT(pvc->scrollView().contentOffset().x, 320);
    EXPECT_LT(pvc->scrollView().contentOffset().x, 640);
    EXPECT_EQ(pvc->scrollView().restingContentOffset(), (Point{640, 0}));

    clock->advance(0.3);
    EXPECT_EQ(*journal, (std::vector<std::string>{"after p0", "willTransition p1", "p0:willDisappear",
                                                   "p1:willAppear", "p0:didDisappear", "p1:didAppear",
                                                   "didFinish finished=1 previous=p0 completed=1 now=p1 t=3"}));
    // Once at rest, p1 is moved into the middle place and the offset goes back with it from 640 to
    // 320, so that the next swipe starts from the same layout.
    EXPECT_EQ(pvc->scrollView().contentOffset(), (Point{320, 0}));
    EXPECT_EQ(pages->pages[1]->view()->frame(), Rect(320, 0, 320, 568));
    // The old page is let go completely, both its view and its place as a child controller.
    EXPECT_EQ(pages->pages[0]->view()->superview(), nullptr);
    EXPECT_EQ(pages->pages[0]->parentViewController(), nullptr);

    journal->clear();
    pvc->swipe(PageViewControllerNavigationDirection::Reverse);
    clock->advance(0.3);
    EXPECT_EQ(journal->front(), "before p1");
    // The clock runs on from the first swipe: 0.3 + 0.3 s gives t=6.
    EXPECT_EQ(journal->back(), "didFinish finished=1 previous=p1 completed=1 now=p0 t=6");
}

TEST_F(PagerTest, SwipingPastTheEndsDoesNothing) {
    pvc->setViewControllers({pages->pages[2]}, PageViewControllerNavigationDirection::Forward, false);
    putOnScreen();
    journal->clear();
    pvc->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(1);
    // The data source answers null for the page after p2, so no transition begins and the delegate
    // hears of no finish.
    EXPECT_EQ(*journal, (std::vector<std::string>{"after p2"}));
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[2]);
    EXPECT_EQ(pvc->scrollView().contentOffset(), (Point{320, 0}));

    // A slow drag that does not go far enough springs back after showing the neighbour, which goes again.
    journal->clear();
    // A drag to the right lowers the offset from 320 to 220. That is 100 points, less than half a
    // page (160), so the content returns to 320.
    pvc->scrollView().simulateDrag({100, 0});
    // The clock stands at 1 s before this and at 2 s after it, but the finish is reported at t=13:
    // events run at the moment they fall due, here 0.3 s after the drag. There, finished=1 with
    // completed=0 means that the movement ended without a change of page.
    clock->advance(1);
    EXPECT_EQ(*journal, (std::vector<std::string>{"before p2", "willTransition p1", "p2:willDisappear",
                                                   "p1:willAppear", "p1:willDisappear", "p1:didDisappear",
                                                   "p2:willAppear", "p2:didAppear",
                                                   "didFinish finished=1 previous=p2 completed=0 now=p2 t=13"}));
    EXPECT_EQ(pages->pages[1]->view()->superview(), nullptr);
}

TEST_F(PagerTest, AnimatedSetViewControllersCompletesOnTheClock) {
    pvc->setViewControllers({pages->pages[0]}, PageViewControllerNavigationDirection::Forward, false);
    putOnScreen();
    journal->clear();
    std::vector<std::string> completions;
    // Reverse is chosen although p2 comes after p0 in the row: the direction given here decides
    // the side, not the order of the data source.
    pvc->setViewControllers({pages->pages[2]}, PageViewControllerNavigationDirection::Reverse, true,
                            [&](bool finished) { completions.push_back("done " + std::to_string(finished)); });
    // Unlike the glide after a swipe, the offset is at its goal at once; only the completion and
    // the final appearance calls wait for the clock.
    EXPECT_EQ(pvc->scrollView().contentOffset(), (Point{0, 0}));  // moving onto the page on the left
    EXPECT_EQ(pages->pages[2]->view()->frame(), Rect(0, 0, 320, 568));
    EXPECT_TRUE(completions.empty());
    clock->advance(0.3);
    EXPECT_EQ(completions, (std::vector<std::string>{"done 1"}));
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[2]);
    EXPECT_EQ(pvc->scrollView().contentOffset(), (Point{320, 0}));
    // Only appearance calls: the delegate hears nothing of a change made in code.
    EXPECT_EQ(*journal, (std::vector<std::string>{"p0:willDisappear", "p2:willAppear", "p0:didDisappear",
                                                   "p2:didAppear"}));

    // The same controller again, without animation: nothing changes and the completion runs at once.
    pvc->setViewControllers({pages->pages[2]}, PageViewControllerNavigationDirection::Reverse, false,
                            [&](bool finished) { completions.push_back("again " + std::to_string(finished)); });
    EXPECT_EQ(completions.back(), "again 1");
}

// A screen that takes the page scroll view's delegate and passes every event on, as the catalogue pager does.
class PassingOn : public ScrollViewDelegate {
public:
    explicit PassingOn(std::shared_ptr<ScrollViewDelegate> original) : original(std::move(original)) {}
    void scrollViewDidScroll(ScrollView& s) override {
        // Passed on first, so the offset noted below is the one in force after the original has
        // dealt with the event.
        original->scrollViewDidScroll(s);
        offsets.push_back(s.contentOffset().x);
    }
    void scrollViewWillBeginDragging(ScrollView& s) override { original->scrollViewWillBeginDragging(s); }
    // target goes on by reference, so a resting place changed by the original still reaches the
    // scroll view.
    void scrollViewWillEndDragging(ScrollView& s, Point v, Point& target) override {
        original->scrollViewWillEndDragging(s, v, target);
    }
    void scrollViewDidEndDragging(ScrollView& s, bool d) override { original->scrollViewDidEndDragging(s, d); }
    void scrollViewWillBeginDecelerating(ScrollView& s) override { original->scrollViewWillBeginDecelerating(s); }
    void scrollViewDidEndDecelerating(ScrollView& s) override { original->scrollViewDidEndDecelerating(s); }
    std::shared_ptr<ScrollViewDelegate> original;
    std::vector<double> offsets;
};

TEST_F(PagerTest, AScreenMayTakeTheScrollDelegateAndPassEventsOn) {
    pvc->setViewControllers({pages->pages[0]}, PageViewControllerNavigationDirection::Forward, false);
    ScrollView& scroll = pvc->scrollView();
    // The controller's own handling hangs on this delegate, so it has to be fetched before it is
    // replaced.
    auto original = scroll.delegate();
    ASSERT_NE(original, nullptr);
    // A scroll view does not keep its delegate alive, so this pointer must last to the end of the
    // test.
    auto pager = std::make_shared<PassingOn>(original);
    scroll.setDelegate(pager);
    putOnScreen();

    pvc->swipe(PageViewControllerNavigationDirection::Forward);
    clock->advance(0.3);
    EXPECT_EQ(pvc->viewControllers().at(0), pages->pages[1]);
    EXPECT_EQ(journal->back(), "didFinish finished=1 previous=p0 completed=1 now=p1 t=3");
    // The pager saw the drag, the glide on to the next page, the rest there and the return to the middle.
    ASSERT_GE(pager->offsets.size(), 4u);
    // The swipe's drag covers a third of a page, so the first offset is about 426.67.
    EXPECT_NEAR(pager->offsets[0], 320 + 320.0 / 3, 1e-9);
    // Leaves out the last two entries, which are checked on their own below; of six offsets, the
    // first four must rise.
    for (std::size_t i = 1; i + 2 < pager->offsets.size(); ++i) EXPECT_GT(pager->offsets[i], pager->offsets[i - 1]);
    EXPECT_EQ(pager->offsets[pager->offsets.size() - 2], 640);
    // The return to the middle is a scroll event too, so a delegate sees a jump from 640 back to
    // 320 after each turned page.
    EXPECT_EQ(pager->offsets.back(), 320);
}

TEST_F(PageViewControllerTest, OnlyTheScrollStyleWithOneControllerIsOffered) {
    EXPECT_THROW(PageViewController{PageViewControllerTransitionStyle::PageCurl}, std::invalid_argument);
    auto pvc = std::make_shared<PageViewController>();
    auto a = std::make_shared<ViewController>();
    auto b = std::make_shared<ViewController>();
    EXPECT_THROW(pvc->setViewControllers({a, b}, PageViewControllerNavigationDirection::Forward, false),
                 std::invalid_argument);
    EXPECT_THROW(pvc->setViewControllers({}, PageViewControllerNavigationDirection::Forward, false),
                 std::invalid_argument);
    // Neither rejected call has left a page behind.
    EXPECT_TRUE(pvc->viewControllers().empty());
    pvc->swipe(PageViewControllerNavigationDirection::Forward);  // no page: nothing happens
    clock->advance(1);
    EXPECT_TRUE(pvc->viewControllers().empty());
}

}  // namespace
