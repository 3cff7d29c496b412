#include "ui_core_fixture.h"

#include <gmock/gmock.h>

#include "platform/core/format.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace uitest;
using ::testing::ElementsAre;

namespace {

// A recogniser that takes every single tap (the concrete tap recogniser lives with the controls).
class AnyTap : public GestureRecognizer {
public:
    explicit AnyTap(std::string name, std::vector<std::string>& journal)
        : GestureRecognizer([name, &journal](GestureRecognizer&) { journal.push_back(name); }) {}
    bool recognizesTap(Point, int taps, int touches) const override { return taps == 1 && touches == 1; }
};

class TouchTest : public UiCoreTest {
protected:
    void SetUp() override {
        UiCoreTest::SetUp();
        window = makeWindow();
    }
    std::shared_ptr<Window> window;
    std::vector<std::string> journal;
};

TEST_F(TouchTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViewsTopFirst) {
    auto back = View::make({0, 0, 100, 100});
    auto front = View::make({0, 0, 100, 100});
    window->addSubview(back);
    window->addSubview(front);
    EXPECT_EQ(window->hitTest({50, 50}), front);

    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"hidden", [&] { front->setHidden(true); }},
        {"alpha below 0.01", [&] { front->setAlpha(0.009); }},
        {"interaction off", [&] { front->setUserInteractionEnabled(false); }},
    };
    for (auto& c : cases) {
        front->setHidden(false);
        front->setAlpha(1);
        front->setUserInteractionEnabled(true);
        c.change();
        EXPECT_EQ(window->hitTest({50, 50}), back) << c.what;
    }
    front->setUserInteractionEnabled(true);
    front->setAlpha(0.01);  // faint, but still taking touches
    EXPECT_EQ(window->hitTest({50, 50}), front);

    // A subview outside its superview's bounds is not reached; a point outside the window hits nothing.
    auto outside = View::make({150, 0, 20, 20});
    back->addSubview(outside);
    front->setHidden(true);
    EXPECT_EQ(window->hitTest({160, 10}), window);
    EXPECT_EQ(window->hitTest({-1, 10}), nullptr);
}

TEST_F(TouchTest, ControlGetsTouchDownThenTouchUpInsideWithHighlight) {
    auto button = std::make_shared<Control>(Rect{10, 10, 100, 40});
    auto caption = View::make({0, 0, 100, 40});  // a subview that does not take touches itself
    caption->setUserInteractionEnabled(false);
    button->addSubview(caption);
    window->addSubview(button);
    button->addAction(ControlEventTouchDown, [&](Control& c) {
        journal.push_back(std::string("down highlighted=") + (c.isHighlighted() ? "1" : "0"));
    });
    button->addAction(ControlEventTouchUpInside, [&](Control& c) {
        journal.push_back(std::string("up highlighted=") + (c.isHighlighted() ? "1" : "0"));
    });
    button->addAction(ControlEventValueChanged, [&](Control&) { journal.push_back("value"); });

    auto result = tapAt(*window, {20, 20});
    EXPECT_EQ(result.hitView, button);
    EXPECT_EQ(result.control, button);
    EXPECT_EQ(journal, (std::vector<std::string>{"down highlighted=1", "up highlighted=0"}));

    journal.clear();
    button->setEnabled(false);
    result = tap(*button);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(result.control, nullptr);
    EXPECT_EQ(result.hitView, window);
}

TEST_F(TouchTest, TouchInsideANonInteractiveSubviewOfAControlReachesTheControl) {
    auto button = std::make_shared<Control>(Rect{10, 10, 100, 40});
    auto icon = View::make({0, 0, 20, 20});  // takes touches, but is no control
    button->addSubview(icon);
    window->addSubview(button);
    int ups = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++ups; });
    auto result = tapAt(*window, {15, 15});
    EXPECT_EQ(result.hitView, icon);
    EXPECT_EQ(result.control, button);
    EXPECT_EQ(ups, 1);
}

TEST_F(TouchTest, DeepestRecogniserRunsAloneUnlessSimultaneous) {
    auto outer = View::make({0, 0, 200, 200});
    auto inner = View::make({0, 0, 100, 100});
    outer->addSubview(inner);
    window->addSubview(outer);
    auto outerTap = std::make_shared<AnyTap>("outer", journal);
    auto innerTap = std::make_shared<AnyTap>("inner", journal);
    outer->addGestureRecognizer(outerTap);
    inner->addGestureRecognizer(innerTap);

    tapAt(*window, {10, 10});
    EXPECT_EQ(journal, std::vector<std::string>{"inner"});

    journal.clear();
    outerTap->setSimultaneous(true);
    auto result = tapAt(*window, {10, 10});
    EXPECT_EQ(journal, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(result.recognizers.size(), 2u);
    EXPECT_EQ(outerTap->locationInView(inner.get()).x, 10);

    journal.clear();
    innerTap->setEnabled(false);
    outerTap->setSimultaneous(false);
    tapAt(*window, {10, 10});
    EXPECT_EQ(journal, std::vector<std::string>{"outer"});

    journal.clear();
    tapAt(*window, {150, 150});  // outside inner
    EXPECT_EQ(journal, std::vector<std::string>{"outer"});
}

TEST_F(TouchTest, RecogniserCancelsTheControlsTouchesUnlessToldOtherwise) {
    auto button = std::make_shared<Control>(Rect{0, 0, 100, 100});
    window->addSubview(button);
    button->addAction(ControlEventTouchUpInside, [&](Control&) { journal.push_back("button"); });
    auto recognizer = std::make_shared<AnyTap>("tap", journal);
    window->addGestureRecognizer(recognizer);
    tapAt(*window, {50, 50});
    EXPECT_EQ(journal, std::vector<std::string>{"tap"});
    journal.clear();
    recognizer->setCancelsTouchesInView(false);
    tapAt(*window, {50, 50});
    EXPECT_EQ(journal, (std::vector<std::string>{"tap", "button"}));
    EXPECT_EQ(recognizer->view(), window.get());
    window->removeGestureRecognizer(recognizer.get());
    EXPECT_EQ(recognizer->view(), nullptr);
}

TEST_F(TouchTest, ActionThatRemovesItsOwnControlIsSafe) {
    auto button = std::make_shared<Control>(Rect{0, 0, 100, 100});
    window->addSubview(button);
    std::weak_ptr<Control> weak = button;
    button->addAction(ControlEventTouchUpInside, [&](Control& c) {
        c.removeFromSuperview();
        c.removeTarget(nullptr);
        journal.push_back("removed");
    });
    button->addAction(ControlEventTouchUpInside, [&](Control&) { journal.push_back("second still runs"); });
    button.reset();
    auto result = tapAt(*window, {50, 50});
    EXPECT_EQ(journal, (std::vector<std::string>{"removed", "second still runs"}));
    result = {};
    EXPECT_TRUE(weak.expired());
}

TEST_F(TouchTest, TapFindsViewsByIdentifierOrVisibleText) {
    class Titled : public Control {
    public:
        explicit Titled(std::string title) : Control(Rect{0, 0, 50, 50}), title_(std::move(title)) {}
        std::string visibleText() const override { return title_; }
        std::string title_;
    };
    auto a = std::make_shared<Titled>("next");
    auto b = std::make_shared<Titled>("other");
    b->setAccessibilityIdentifier("next");
    auto hidden = std::make_shared<Titled>("ghost");
    hidden->setHidden(true);
    window->addSubview(a);
    window->addSubview(b);
    window->addSubview(hidden);
    EXPECT_EQ(findViewNamed(*window, "next"), b);  // identifiers win over texts
    EXPECT_EQ(findViewNamed(*window, "other"), b);
    EXPECT_EQ(findViewNamed(*window, "ghost"), nullptr);
    EXPECT_EQ(findViewNamed(*window, ""), nullptr);

    auto loose = View::make();
    EXPECT_FALSE(tap(*loose).hitView);
}

TEST_F(TouchTest, ControlEventNamesAndTargets) {
    EXPECT_EQ(controlEventName(ControlEventTouchUpInside), "touchUpInside");
    EXPECT_EQ(controlEventName(ControlEventTouchDown | ControlEventValueChanged), "touchDown|valueChanged");
    Control c;
    int target = 0;
    c.addTarget(&target, "a", ControlEventTouchUpInside | ControlEventValueChanged, [](Control&) {});
    c.addTarget(&target, "b", ControlEventEditingChanged, [](Control&) {});
    EXPECT_EQ(c.allControlEvents(), ControlEventTouchUpInside | ControlEventValueChanged | ControlEventEditingChanged);
    c.removeTarget(&target, ControlEventValueChanged);
    EXPECT_EQ(c.actionsForTarget(&target, ControlEventTouchUpInside), std::vector<std::string>{"a"});
    EXPECT_TRUE(c.actionsForTarget(&target, ControlEventValueChanged).empty());
    c.setSelected(true);
    c.setEnabled(false);
    EXPECT_EQ(c.state(), ControlStateSelected | ControlStateDisabled);
}

}  // namespace

namespace {

// A control that writes down what the touch dispatch tells it.
class TrackingControl : public Control {
public:
    explicit TrackingControl(const Rect& frame, std::vector<std::string>& journal) : Control(frame), journal_(journal) {
        for (auto [event, name] : {std::pair{ControlEventTouchDown, "down"}, {ControlEventTouchDragInside, "drag in"},
                                   {ControlEventTouchDragOutside, "drag out"}, {ControlEventTouchDragExit, "exit"},
                                   {ControlEventTouchDragEnter, "enter"}, {ControlEventTouchUpInside, "up in"},
                                   {ControlEventTouchUpOutside, "up out"}}) {
            std::string text = name;
            addAction(event, [this, text](Control&) { journal_.push_back(text); });
        }
    }
    bool beginTrackingWithTouch(Point p) override {
        journal_.push_back(format("begin %g,%g", p.x, p.y));
        return true;
    }
    bool continueTrackingWithTouch(Point p) override {
        journal_.push_back(format("continue %g,%g", p.x, p.y));
        return p.x < 60;  // stops wanting moves once past x 60
    }
    void endTrackingWithTouch(Point p) override { journal_.push_back(format("end %g,%g", p.x, p.y)); }

private:
    std::vector<std::string>& journal_;
};

TEST_F(TouchTest, AMovingTouchIsTrackedByTheControlInItsOwnCoordinates) {
    auto control = std::make_shared<TrackingControl>(Rect{10, 10, 80, 40}, journal);
    window->addSubview(control);
    Touch touch(*window, {20, 20});
    touch.moveTo({25, 22});  // within the slop: still a tap, nothing yet
    EXPECT_TRUE(journal.empty());
    touch.moveTo({50, 30});
    touch.moveTo({75, 30});  // past x 60 in the control: no more continue
    touch.moveTo({95, 30});  // outside
    TapResult result = touch.end({95, 30});
    EXPECT_EQ(result.control, control);
    EXPECT_FALSE(result.upInside);
    EXPECT_THAT(journal, ElementsAre("down", "begin 10,10", "drag in", "continue 40,20", "drag in", "continue 65,20",
                                     "exit", "drag out", "end 85,20", "up out"));
}

TEST_F(TouchTest, ATapTracksAtItsOnePoint) {
    auto control = std::make_shared<TrackingControl>(Rect{10, 10, 80, 40}, journal);
    window->addSubview(control);
    TapResult result = tapAt(*window, {30, 15});
    EXPECT_EQ(result.control, control);
    EXPECT_THAT(journal, ElementsAre("down", "begin 20,5", "end 20,5", "up in"));
}

// A view that follows its touches itself, writing each phase down with the point in its own coordinates.
class FollowingView : public View {
public:
    FollowingView(const Rect& frame, std::vector<std::string>& journal) : View(frame), journal_(journal) {}
    bool followsTouches() const override { return true; }
    void followTouch(const TouchPoint& touch) override {
        static const char* names[] = {"began", "moved", "ended", "cancelled"};
        Point p = convertPointFrom(touch.inWindow, nullptr);
        journal_.push_back(format("%s %g,%g%s", names[int(touch.phase)], p.x, p.y, touch.tap ? " tap" : ""));
        identifiers.push_back(touch.identifier);
    }
    std::vector<long> identifiers;

private:
    std::vector<std::string>& journal_;
};

TEST_F(TouchTest, AViewThatFollowsTouchesTakesThemFromTheViewsInsideIt) {
    auto follower = std::make_shared<FollowingView>(Rect{10, 10, 100, 100}, journal);
    auto inner = View::make({0, 0, 100, 100});  // what the hit test finds (as a web view's scroll view)
    follower->addSubview(inner);
    window->addSubview(follower);

    TapResult tap = tapAt(*window, {20, 30});
    EXPECT_EQ(tap.hitView, inner);
    EXPECT_EQ(tap.follower, follower);
    EXPECT_TRUE(tap.delivered());

    Touch touch(*window, {20, 30});
    touch.moveTo({22, 31});  // within the slop: moves are followed all the same
    touch.moveTo({20, 80});
    TapResult drag = touch.end({20, 90});
    EXPECT_EQ(drag.follower, follower);
    EXPECT_TRUE(touch.moved());
    EXPECT_THAT(journal, ElementsAre("began 10,20", "ended 10,20 tap", "began 10,20", "moved 12,21", "moved 10,70",
                                     "ended 10,80"));
    ASSERT_EQ(follower->identifiers.size(), 6u);
    EXPECT_EQ(follower->identifiers[0], follower->identifiers[1]);
    EXPECT_NE(follower->identifiers[1], follower->identifiers[2]);
    EXPECT_EQ(follower->identifiers[2], follower->identifiers[5]);

    // A tap recogniser that cancels touches in view turns the end into a cancel; one that does not leaves it.
    journal.clear();
    auto recogniser = std::make_shared<AnyTap>("tap", journal);
    follower->addGestureRecognizer(recogniser);
    tapAt(*window, {20, 30});
    recogniser->setCancelsTouchesInView(false);
    tapAt(*window, {20, 30});
    EXPECT_THAT(journal, ElementsAre("began 10,20", "tap", "cancelled 10,20 tap", "began 10,20", "tap",
                                     "ended 10,20 tap"));

    // A control inside it comes first; a view with interaction off is passed by, to the view beneath.
    follower->removeGestureRecognizer(recogniser.get());
    journal.clear();
    auto button = std::make_shared<Control>(Rect{50, 50, 40, 40});
    follower->addSubview(button);
    EXPECT_EQ(tapAt(*window, {70, 70}).control, button);
    follower->setUserInteractionEnabled(false);
    TapResult passed = tapAt(*window, {20, 30});
    EXPECT_EQ(passed.hitView, window);
    EXPECT_EQ(passed.follower, nullptr);
    EXPECT_FALSE(passed.delivered());
    EXPECT_TRUE(journal.empty());
}

// A finger that goes down at `from`, moves to `to` in `steps` steps of 1/30 s on the clock and lifts there.
TapResult dragFinger(Window& window, VirtualClock& clock, Point from, Point to, int steps = 9) {
    Touch touch(window, from);
    for (int i = 1; i <= steps; ++i) {
        clock.advance(1.0 / 30);
        double t = double(i) / steps;
        touch.moveTo({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return touch.end(to);
}

// Three pages side by side (a paging scroll view) holding a grid that scrolls up and down, with a cell that takes taps
// and a control: as the catalogue lies in its pager.
class FingerScrollTest : public TouchTest {
protected:
    void SetUp() override {
        TouchTest::SetUp();
        pages = ScrollView::make({0, 100, 320, 200});
        pages->setPagingEnabled(true);
        pages->setContentSize({960, 200});
        pages->setContentOffset({320, 0});
        window->addSubview(pages);
        grid = ScrollView::make({320, 0, 320, 200});
        grid->setContentSize({320, 2000});
        pages->addSubview(grid);
        cell = View::make({0, 0, 160, 80});
        cell->addGestureRecognizer(std::make_shared<AnyTap>("cell", journal));
        grid->addSubview(cell);
        button = std::make_shared<Control>(Rect{200, 0, 100, 80});
        button->addAction(ControlEventTouchUpInside, [this](Control&) { journal.push_back("button"); });
        button->addAction(ControlEventTouchUpOutside, [this](Control&) { journal.push_back("button outside"); });
        grid->addSubview(button);
    }
    std::shared_ptr<ScrollView> pages, grid;
    std::shared_ptr<View> cell;
    std::shared_ptr<Control> button;
};

TEST_F(FingerScrollTest, AFingerDragsTheScrollViewThatScrollsTheWayItGoes) {
    struct Case {
        const char* what;
        Point from, to;  // in the window: the grid's top left is at (0, 100)
        ScrollView* scrolled;
        Point pagesAfter, gridAfter;
        std::vector<std::string> journal;
    };
    // A finger that lifts while still moving 140 points in 0.3 s: 466.7 points a second.
    const double glide = 140 + 140 / 0.3 * 0.25;
    const Case cases[] = {
        // Sideways over the grid, either way: the pages turn one page.
        {"left", {150, 150}, {10, 150}, pages.get(), {640, 0}, {0, 0}, {}},
        {"right", {10, 150}, {150, 150}, pages.get(), {0, 0}, {0, 0}, {}},
        // Upwards over the cell, straight or a little sideways: the grid follows the finger and runs on a quarter
        // second at its speed.
        {"up", {80, 250}, {80, 110}, grid.get(), {320, 0}, {0, glide}, {}},
        {"up, a little sideways", {80, 250}, {110, 110}, grid.get(), {320, 0}, {0, glide}, {}},
        // A move within the slop is still a tap on the cell.
        {"short", {80, 150}, {86, 155}, nullptr, {320, 0}, {0, 0}, {"cell"}},
        // A finger that moves on at once from a control in the grid drags as from the grid: the control hears
        // nothing.
        {"quickly from the control", {250, 150}, {30, 150}, pages.get(), {640, 0}, {0, 0}, {}},
        {"quickly up from the control", {250, 170}, {250, 30}, grid.get(), {320, 0}, {0, glide}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pages->setContentOffset({320, 0});
        grid->setContentOffset({0, 0});
        journal.clear();
        TapResult result = dragFinger(*window, *clock, c.from, c.to);
        EXPECT_EQ(result.scrolled.get(), c.scrolled);
        if (c.scrolled) {
            EXPECT_EQ(result.scrolledFrom, (c.scrolled == pages.get() ? Point{320, 0} : Point{0, 0}));
        }
        clock->advance(0.3);
        EXPECT_EQ(pages->contentOffset(), c.pagesAfter);
        EXPECT_NEAR(grid->contentOffset().y, c.gridAfter.y, 1e-9);
        EXPECT_EQ(grid->contentOffset().x, 0);
        EXPECT_EQ(journal, c.journal);
    }
    // A finger that rests on the control for the scroll view's delay is the control's: nothing scrolls.
    {
        pages->setContentOffset({320, 0});
        grid->setContentOffset({0, 0});
        journal.clear();
        Touch rested(*window, {250, 150});
        clock->advance(kContentTouchDelay);
        rested.moveTo({200, 150});
        TapResult result = rested.end({30, 150});
        EXPECT_EQ(result.control, button);
        EXPECT_EQ(result.scrolled, nullptr);
        EXPECT_EQ(pages->contentOffset(), (Point{320, 0}));
        EXPECT_EQ(journal, std::vector<std::string>{"button outside"});
    }
    // A control in no scroll view keeps a quick finger too.
    {
        journal.clear();
        auto outside = std::make_shared<Control>(Rect{0, 320, 100, 80});
        outside->addAction(ControlEventTouchUpOutside, [this](Control&) { journal.push_back("outside"); });
        window->addSubview(outside);
        EXPECT_EQ(dragFinger(*window, *clock, {50, 360}, {300, 360}).control, outside);
        EXPECT_EQ(journal, std::vector<std::string>{"outside"});
        outside->removeFromSuperview();
    }
    // A touch dropped while it drags lets go of the scroll view, which the next finger can take.
    {
        Touch dropped(*window, {80, 250});
        dropped.moveTo({80, 200});
        EXPECT_TRUE(grid->isDragging());
    }
    EXPECT_FALSE(grid->isDragging());
    EXPECT_EQ(dragFinger(*window, *clock, {80, 250}, {80, 110}).scrolled, grid);

    // A grid with scrolling off passes an upward finger to the nearest scroll view that scrolls at all.
    grid->setScrollEnabled(false);
    EXPECT_EQ(scrollViewForMotion(*cell, {0, -1}), pages);
    EXPECT_EQ(scrollViewForMotion(*pages, {0, -1}), pages);
    pages->setScrollEnabled(false);
    EXPECT_EQ(scrollViewForMotion(*cell, {1, 0}), nullptr);
    EXPECT_FALSE(dragFinger(*window, *clock, {80, 250}, {80, 110}).delivered());
}

// A touch on content still gliding stops it where it is and reaches nothing in it: no recogniser, no control, no
// following view; the content rests there when the finger lifts. A touch after the glide reaches the content again.
TEST_F(FingerScrollTest, ATouchOnGlidingContentStopsItThereAndReachesNothingElse) {
    auto follower = std::make_shared<FollowingView>(Rect{0, 100, 160, 80}, journal);
    grid->addSubview(follower);
    const auto flick = [&] {
        grid->setContentOffset({0, 0});
        clock->advance(1);
        // Up by 20 points in 0.3 s: let go at 20, gliding to 36.7.
        ASSERT_EQ(dragFinger(*window, *clock, {80, 250}, {80, 230}).scrolled, grid);
        ASSERT_TRUE(grid->isDecelerating());
        clock->advance(0.1);
    };
    // The touches go down on the cell, the control and the following view, where the content lies then.
    for (const auto& [where, inContent] : {std::pair{"cell", Point{80, 40}}, std::pair{"button", Point{250, 40}},
                                           std::pair{"follower", Point{80, 140}}}) {
        SCOPED_TRACE(where);
        flick();
        const Point caught = grid->contentOffset();
        ASSERT_GT(caught.y, 20);
        ASSERT_LT(caught.y, 36.7);
        const Point place{inContent.x, 100 + inContent.y - caught.y};
        journal.clear();
        TapResult result = tapAt(*window, place);
        EXPECT_TRUE(result.caught);
        EXPECT_EQ(result.scrolled, grid);
        EXPECT_EQ(result.control, nullptr);
        EXPECT_EQ(result.follower, nullptr);
        EXPECT_TRUE(result.recognizers.empty());
        clock->advance(1);
        EXPECT_EQ(grid->contentOffset(), caught);
        EXPECT_EQ(pages->contentOffset(), (Point{320, 0}));
        EXPECT_TRUE(journal.empty()) << journal.front();
    }
    // At rest, the same touch reaches the content.
    journal.clear();
    grid->setContentOffset({0, 0});
    EXPECT_FALSE(tapAt(*window, {80, 140}).caught);
    EXPECT_EQ(journal, std::vector<std::string>{"cell"});

    // A finger that catches the glide and moves on drags the content from where it caught it.
    flick();
    const Point caught = grid->contentOffset();
    TapResult dragged = dragFinger(*window, *clock, {80, 250}, {80, 230});
    EXPECT_TRUE(dragged.caught);
    EXPECT_EQ(dragged.scrolledFrom, caught);
    clock->advance(1);
    EXPECT_GT(grid->contentOffset().y, caught.y + 20);
}

// The speed at the lift is the finger's last movement over at least kTouchSampleSeconds: a finger that moves and
// lifts within one step of the clock throws the content (a quarter second's travel), a slow one barely.
TEST_F(FingerScrollTest, AFlickThatLiftsWithinOneStepOfTheClockCarriesSpeed) {
    for (double seconds : {0.0, 0.005, 1.0 / 60}) {
        SCOPED_TRACE(seconds);
        grid->setContentOffset({0, 0});
        clock->advance(1);
        Touch flick(*window, {80, 250});
        clock->advance(seconds);
        flick.moveTo({80, 230});
        EXPECT_EQ(flick.end({80, 230}).scrolled, grid);
        EXPECT_TRUE(grid->isDecelerating());
        // 20 points in 1/60 s: 1200 points a second, 300 points on.
        EXPECT_NEAR(grid->restingContentOffset().y, 20 + 1200 * 0.25, 1e-6);
    }
}

// A view that follows its touches and makes a gesture of its own of them, as a web view's page does.
class GesturingView : public FollowingView {
public:
    GesturingView(const Rect& frame, std::vector<std::string>& journal) : FollowingView(frame, journal) {
        setOwnGesture(std::make_shared<GestureRecognizer>());
    }
};

// Answers simultaneous recognition as told, and notes the class of what it is asked about.
class SimultaneityDelegate : public GestureRecognizerDelegate {
public:
    explicit SimultaneityDelegate(std::optional<bool> answer) : answer(answer) {}
    std::optional<bool> shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer& other) override {
        askedAbout.push_back(other.className() + (other.view() ? " on its view" : ""));
        return answer;
    }
    std::optional<bool> answer;
    std::vector<std::string> askedAbout;
};

TEST_F(TouchTest, ARecogniserThatRecognisesSimultaneouslyLeavesAFollowingViewItsTouch) {
    auto follower = std::make_shared<GesturingView>(Rect{10, 10, 100, 100}, journal);
    window->addSubview(follower);
    struct Case {
        std::optional<bool> delegateAnswer;  // nullopt: no delegate
        bool simultaneousFlag;
        const char* end;
    };
    const Case cases[] = {
        {true, false, "ended 10,20 tap"},      // the delegate's yes, as the editors' page tap answers
        {false, true, "cancelled 10,20 tap"},  // the delegate's no outweighs the flag
        {std::nullopt, true, "ended 10,20 tap"},
        {std::nullopt, false, "cancelled 10,20 tap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << (c.delegateAnswer ? int(*c.delegateAnswer) : -1)
                                        << " flag " << c.simultaneousFlag);
        journal.clear();
        auto tap = std::make_shared<TapGestureRecognizer>();
        tap->addAction([this](GestureRecognizer&) { journal.push_back("tap"); });
        tap->setSimultaneous(c.simultaneousFlag);
        std::shared_ptr<SimultaneityDelegate> delegate;
        if (c.delegateAnswer) {
            delegate = std::make_shared<SimultaneityDelegate>(*c.delegateAnswer);
            tap->setDelegate(delegate);
        }
        follower->addGestureRecognizer(tap);
        TapResult result = tapAt(*window, {20, 30});
        EXPECT_EQ(result.recognizers.size(), 1u);
        EXPECT_THAT(journal, ElementsAre("began 10,20", "tap", c.end));
        // The delegate is asked about the view's own gesture.
        if (delegate) {
            EXPECT_THAT(delegate->askedAbout, ElementsAre("GestureRecognizer on its view"));
        }
        follower->removeGestureRecognizer(tap.get());
    }
}

}  // namespace
