#include "controls_fixture.h"

#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"

#include <algorithm>
#include <sstream>

using namespace platform;
using namespace controlstest;

namespace {

class ScrollViewTest : public ControlsTest {};

std::string str(Point p) {
    std::ostringstream out;
    out << p.x << "," << p.y;
    return out.str();
}

// Records every delegate call with the offset at that moment.
class RecordingScrollDelegate : public ScrollViewDelegate {
public:
    void scrollViewDidScroll(ScrollView& s) override { note("didScroll", s); }
    void scrollViewWillBeginDragging(ScrollView& s) override { note("willBeginDragging", s); }
    void scrollViewWillEndDragging(ScrollView& s, Point velocity, Point& target) override {
        note("willEndDragging v=" + str(velocity) + " target=" + str(target), s);
        if (redirect) target = *redirect;
    }
    void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
        note(std::string("didEndDragging ") + (decelerate ? "decelerate" : "stop"), s);
    }
    void scrollViewWillBeginDecelerating(ScrollView& s) override { note("willBeginDecelerating", s); }
    void scrollViewDidEndDecelerating(ScrollView& s) override { note("didEndDecelerating", s); }
    void scrollViewDidEndScrollingAnimation(ScrollView& s) override { note("didEndScrollingAnimation", s); }
    std::optional<std::shared_ptr<View>> viewForZoomingInScrollView(ScrollView&) override {
        if (!zoomView) return std::nullopt;
        return zoomView;
    }
    void scrollViewWillBeginZooming(ScrollView& s, View*) override { note("willBeginZooming", s); }
    void scrollViewDidZoom(ScrollView& s) override { note("didZoom", s); }
    void scrollViewDidEndZooming(ScrollView& s, View* view, double scale) override {
        std::ostringstream out;
        out << "didEndZooming " << (view == zoomView.get() ? "view" : "other") << " " << scale;
        note(out.str(), s);
    }

    void note(const std::string& call, ScrollView& s) {
        calls.push_back(call + " @" + str(s.contentOffset()) + " t=" + std::to_string(int(Clock::current() * 10)));
    }
    std::vector<std::string> calls;
    std::optional<Point> redirect;
    std::shared_ptr<View> zoomView;
};

TEST_F(ScrollViewTest, TheOffsetIsTheBoundsOriginAndMovesTheContent) {
    auto screen = View::make({0, 0, 320, 480});
    auto scroll = ScrollView::make({0, 0, 320, 33});
    screen->addSubview(scroll);
    auto tab = View::make({140, 0, 70, 33});
    scroll->addSubview(tab);
    scroll->setContentSize({1190, 33});
    scroll->setContentOffset({100, 0});
    EXPECT_EQ(scroll->bounds(), Rect(100, 0, 320, 33));
    EXPECT_EQ(tab->convertPointTo({0, 0}, scroll.get()), (Point{140, 0}));
    EXPECT_EQ(scroll->convertPointTo({140, 0}, nullptr), (Point{40, 0}));
    EXPECT_TRUE(scroll->clipsToBounds());
    EXPECT_EQ(scroll->describeExtra(), "offset=(100, 0) content=(1190, 33)");
}

TEST_F(ScrollViewTest, AnimatedOffsetReportsTheEndOfTheAnimationLater) {
    auto scroll = ScrollView::make({0, 0, 320, 100});
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    scroll->setDelegate(delegate);
    scroll->setContentOffset({0, 0}, true);  // unchanged: nothing at all
    scroll->setContentOffset({30, 0}, true);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didScroll @30,0 t=0"}));
    clock->advance(0.3);
    EXPECT_EQ(delegate->calls.back(), "didEndScrollingAnimation @30,0 t=3");
    scroll->setContentOffset({40, 0});
    clock->advance(1);
    EXPECT_EQ(delegate->calls.back(), "didScroll @40,0 t=3");
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesAsLittleAsNeededWithinTheRange) {
    // A strip of 17 tabs of 70 points in a 320-point scroll view.
    auto scroll = ScrollView::make({0, 0, 320, 33});
    scroll->setContentSize({1190, 33});
    scroll->scrollRectToVisible(Rect(16 * 70 - 70, 0, 320, 33), false);  // the last tab, kept 70 from the edge
    EXPECT_EQ(scroll->contentOffset(), (Point{870, 0}));                 // clamped: 1190 - 320
    scroll->scrollRectToVisible(Rect(900, 0, 70, 33), false);            // already visible
    EXPECT_EQ(scroll->contentOffset(), (Point{870, 0}));
    scroll->scrollRectToVisible(Rect(280, 0, 320, 33), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{280, 0}));
    scroll->scrollRectToVisible(Rect(-70, 0, 320, 33), false);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));

    scroll->setContentInset({0, 10, 0, 5});
    EXPECT_EQ(scroll->minimumContentOffset(), (Point{-10, 0}));
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{875, 0}));
}

TEST_F(ScrollViewTest, ADragTellsTheDelegateInThePlatformsOrder) {
    auto scroll = ScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 1000});
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    scroll->setDelegate(delegate);
    // A slow drag up by 150 points: the content follows the finger, nothing left to move afterwards.
    scroll->simulateDrag({0, -150});
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"willBeginDragging @0,0 t=0", "didScroll @0,150 t=0",
                                        "willEndDragging v=0,0 target=0,150 @0,150 t=0",
                                        "didEndDragging stop @0,150 t=0"}));
    EXPECT_FALSE(scroll->isDragging());

    // A drag past the end springs back, decelerating: the content glides back over 0.3 s of the clock.
    delegate->calls.clear();
    scroll->simulateDrag({30, -900});  // sideways movement is ignored: the content is not wider than the view
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"willBeginDragging @0,150 t=0", "didScroll @0,1050 t=0",
                                        "willEndDragging v=0,0 target=0,900 @0,1050 t=0",
                                        "didEndDragging decelerate @0,1050 t=0", "willBeginDecelerating @0,1050 t=0"}));
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(scroll->restingContentOffset(), (Point{0, 900}));
    clock->advance(0.3);
    EXPECT_EQ(delegate->calls.back(), "didEndDecelerating @0,900 t=3");
    EXPECT_EQ(delegate->calls[delegate->calls.size() - 2], "didScroll @0,900 t=3");
    // A didScroll at each step of 1/30 s on the way.
    EXPECT_GE(std::count_if(delegate->calls.begin(), delegate->calls.end(),
                            [](const std::string& c) { return c.rfind("didScroll", 0) == 0; }),
              1 + 8);
    EXPECT_FALSE(scroll->isDecelerating());
}

// Offsets of every didScroll the delegate heard, in order.
std::vector<double> scrolledYs(const RecordingScrollDelegate& delegate) {
    std::vector<double> ys;
    for (const auto& call : delegate.calls) {
        if (call.rfind("didScroll @", 0) == 0) ys.push_back(std::stod(call.substr(call.find(',') + 1)));
    }
    return ys;
}

// The glide after a lift takes time on the clock: the content moves from where the finger left it, slowing down, and
// is at rest (didEndDecelerating, once) when 0.3 s have passed, however the clock gets there.
TEST_F(ScrollViewTest, TheGlideAfterALiftTakesItsTimeOnTheClock) {
    for (const auto& steps : std::vector<std::vector<double>>{{0.3}, {0.1, 0.2}, {0.05, 0.05, 0.05, 0.05, 0.05, 0.05},
                                                             {1}}) {
        SCOPED_TRACE(steps.size());
        auto scroll = ScrollView::make({0, 0, 100, 100});
        scroll->setContentSize({100, 10000});
        auto delegate = std::make_shared<RecordingScrollDelegate>();
        scroll->setDelegate(delegate);
        scroll->simulateDrag({0, -100}, {0, -2000});  // let go at 100, a quarter second's travel on: 600
        EXPECT_EQ(scroll->contentOffset(), (Point{0, 100}));
        EXPECT_TRUE(scroll->isDecelerating());
        EXPECT_EQ(scroll->restingContentOffset(), (Point{0, 600}));
        for (double step : steps) clock->advance(step);
        EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
        EXPECT_FALSE(scroll->isDecelerating());
        const auto ys = scrolledYs(*delegate);
        ASSERT_GE(ys.size(), 3u);
        // Every step further on, each a shorter way than the one before.
        for (std::size_t i = 2; i < ys.size(); ++i) {
            EXPECT_GT(ys[i], ys[i - 1]);
            if (i >= 3) {
                EXPECT_LE(ys[i] - ys[i - 1], ys[i - 1] - ys[i - 2] + 1e-9);
            }
        }
        EXPECT_EQ(std::count_if(delegate->calls.begin(), delegate->calls.end(),
                                [](const std::string& c) { return c.rfind("didEndDecelerating", 0) == 0; }),
                  1);
    }

    // Half way through, the content is most of the way there.
    auto scroll = ScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 10000});
    scroll->simulateDrag({0, -100}, {0, -2000});
    clock->advance(0.15);
    EXPECT_GT(scroll->contentOffset().y, 400);
    EXPECT_LT(scroll->contentOffset().y, 600);
}

// A finger that comes down on gliding content stops it where it is: no didEndDecelerating, no further movement, and
// it rests there when the finger lifts without moving; a paging view then goes to its nearest page.
TEST_F(ScrollViewTest, AFingerOnAGlideStopsItWhereItIs) {
    auto scroll = ScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 10000});
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    scroll->setDelegate(delegate);
    scroll->simulateDrag({0, -100}, {0, -2000});
    clock->advance(0.1);
    const Point caught = scroll->contentOffset();
    ASSERT_GT(caught.y, 100);
    ASSERT_LT(caught.y, 600);
    delegate->calls.clear();
    scroll->beginDragging();
    EXPECT_FALSE(scroll->isDecelerating());
    scroll->endDragging({});
    clock->advance(1);
    EXPECT_EQ(scroll->contentOffset(), caught);
    for (const auto& call : delegate->calls) EXPECT_NE(call.rfind("didEndDecelerating", 0), 0u) << call;

    // The offset set while the content glides: it rests there, and the glide is over.
    scroll->simulateDrag({0, -100}, {0, -2000});
    delegate->calls.clear();
    const std::string now = " t=" + std::to_string(int(Clock::current() * 10));
    scroll->setContentOffset({0, 50});
    EXPECT_FALSE(scroll->isDecelerating());
    clock->advance(1);
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 50}));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"didScroll @0,50" + now, "didEndDecelerating @0,50" + now}));
}

TEST_F(ScrollViewTest, TwoQuickSwipesTurnTwoPagesAndAHeldPageRestsOnTheNearest) {
    auto scroll = ScrollView::make({0, 0, 320, 480});
    scroll->setContentSize({960, 480});
    scroll->setPagingEnabled(true);
    // The second swipe catches the first one's glide to page 1 and counts from there.
    scroll->simulateSwipe({-100, 0});
    EXPECT_EQ(scroll->restingContentOffset(), (Point{320, 0}));
    scroll->simulateSwipe({-100, 0});
    EXPECT_EQ(scroll->restingContentOffset(), (Point{640, 0}));
    clock->advance(0.3);
    EXPECT_EQ(scroll->contentOffset(), (Point{640, 0}));

    // Held early in a glide back to page 0 and let go without a move: the nearest page, which is still page 1.
    scroll->setContentOffset({320, 0});
    scroll->simulateSwipe({100, 0});
    EXPECT_EQ(scroll->restingContentOffset(), (Point{0, 0}));
    scroll->beginDragging();
    EXPECT_EQ(scroll->contentOffset(), (Point{220, 0}));
    scroll->endDragging({});
    clock->advance(0.3);
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
}

TEST_F(ScrollViewTest, WithoutBouncingTheDragStopsAtTheEdge) {
    auto scroll = ScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 300});
    scroll->setBounces(false);
    scroll->simulateDrag({0, 50});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 0}));
    scroll->simulateDrag({0, -500});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
    scroll->setScrollEnabled(false);
    scroll->simulateDrag({0, 100});
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
}

TEST_F(ScrollViewTest, PagingRestsOnAPage) {
    auto scroll = ScrollView::make({0, 0, 320, 480});
    scroll->setContentSize({960, 480});
    scroll->setPagingEnabled(true);
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    scroll->setDelegate(delegate);

    struct Case {
        Point start;
        Point translation;
        bool swipe;
        double rest;
    };
    for (const Case& c : std::vector<Case>{
             {{0, 0}, {-100, 0}, false, 0},     // a short slow drag springs back
             {{0, 0}, {-200, 0}, false, 320},   // past half a page: the next page
             {{0, 0}, {-60, 0}, true, 320},     // a short swipe still turns the page
             {{320, 0}, {60, 0}, true, 0},      // backwards
             {{320, 0}, {-700, 0}, false, 640},  // never more than one page from the start
             {{640, 0}, {-60, 0}, true, 640},   // nothing after the last page
         }) {
        scroll->setContentOffset(c.start);
        if (c.swipe) {
            scroll->simulateSwipe(c.translation);
        } else {
            scroll->simulateDrag(c.translation);
        }
        clock->advance(0.3);
        EXPECT_EQ(scroll->contentOffset().x, c.rest) << c.start.x << " " << c.translation.x;
    }

    // The delegate may move the resting place.
    delegate->redirect = Point{320, 0};
    scroll->setContentOffset({0, 0});
    scroll->simulateDrag({-10, 0});
    clock->advance(0.3);
    EXPECT_EQ(scroll->contentOffset(), (Point{320, 0}));
}

TEST_F(ScrollViewTest, ZoomWorksOnTheDelegatesView) {
    auto scroll = ScrollView::make({0, 0, 320, 480});
    auto delegate = std::make_shared<RecordingScrollDelegate>();
    scroll->setDelegate(delegate);
    auto image = ImageView::withImage(solidImage(640, 400, {0, 0, 0, 255}));
    scroll->addSubview(image);

    scroll->setMaximumZoomScale(2);
    scroll->setZoomScale(2);  // no view for zooming: nothing
    EXPECT_EQ(scroll->zoomScale(), 1);

    delegate->zoomView = image;
    double fit = 480.0 / 640;
    scroll->setMinimumZoomScale(fit);
    scroll->setMaximumZoomScale(fit * 2);
    scroll->setZoomScale(fit);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), fit);
    EXPECT_EQ(image->transform(), AffineTransform::scale(fit, fit));
    EXPECT_NEAR(image->frame().x(), 0, 1e-9);
    EXPECT_NEAR(image->frame().y(), 0, 1e-9);
    EXPECT_NEAR(scroll->contentSize().width, 480, 1e-9);
    EXPECT_NEAR(scroll->contentSize().height, 400 * fit, 1e-9);
    EXPECT_EQ(delegate->calls.back(), "didZoom @0,0 t=0");

    delegate->calls.clear();
    scroll->simulatePinch(10);  // kept within the limits
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), fit * 2);
    std::ostringstream end;
    end << "didEndZooming view " << fit * 2 << " @0,0 t=0";
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"willBeginZooming @0,0 t=0", "didZoom @0,0 t=0", end.str()}));

    delegate->calls.clear();
    scroll->setZoomScale(fit, true);
    EXPECT_EQ(delegate->calls.size(), 1u);
    clock->advance(0.3);
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(delegate->calls.back().rfind("didEndZooming view", 0), 0u);
}

class ScrollsToTop : public RecordingScrollDelegate {
public:
    std::optional<bool> scrollViewShouldScrollToTop(ScrollView& s) override {
        note("shouldScrollToTop", s);
        return allow;
    }
    void scrollViewDidScrollToTop(ScrollView& s) override { note("didScrollToTop", s); }
    std::optional<bool> allow;
};

TEST_F(ScrollViewTest, ATapOnTheStatusBarScrollsToTheTop) {
    auto scroll = ScrollView::make({0, 0, 320, 400});
    scroll->setContentSize({320, 2000});
    scroll->setContentInset({64, 0, 0, 0});
    scroll->setContentOffset({0, 500});
    auto delegate = std::make_shared<ScrollsToTop>();
    scroll->setDelegate(delegate);
    delegate->allow = false;
    scroll->simulateScrollToTop();
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 500}));
    delegate->allow = std::nullopt;  // not implemented: allowed
    scroll->simulateScrollToTop();
    clock->advance(0.3);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"shouldScrollToTop @0,500 t=0", "shouldScrollToTop @0,500 t=0",
                                                          "didScroll @0,-64 t=0", "didScrollToTop @0,-64 t=3"}));
    scroll->setScrollsToTop(false);
    scroll->setContentOffset({0, 10});
    delegate->calls.clear();
    scroll->simulateScrollToTop();
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ScrollViewTest, DelegateIsNotRetainedAndMayBeReplaced) {
    auto scroll = ScrollView::make({0, 0, 100, 100});
    scroll->setContentSize({100, 200});
    {
        auto gone = std::make_shared<RecordingScrollDelegate>();
        scroll->setDelegate(gone);
    }
    EXPECT_EQ(scroll->delegate(), nullptr);
    scroll->simulateDrag({0, -10});  // nobody to tell
    EXPECT_EQ(scroll->contentOffset(), (Point{0, 10}));
}

}  // namespace
