/*
 * Checks when tap recognisers fire, how several on one view share a tap, and how they take touches
 * from controls underneath. Each recogniser adds to a counter owned by the test, and taps are sent
 * through the window. Counters are never reset, so each expected list contains the totals of all
 * taps so far.
 */
#include "controls_fixture.h"

#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace controlstest;

namespace {

class TapGestureTest : public ControlsTest {};

class AnswersSimultaneously : public GestureRecognizerDelegate {
public:
    std::optional<bool> shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override {
        ++asked;
        return answer;
    }
    std::optional<bool> shouldBegin(GestureRecognizer&) override { return begin; }
    // An empty answer leaves the decision to the recogniser, while true or false overrides its own
    // setting.
    std::optional<bool> answer = true;
    std::optional<bool> begin;
    int asked = 0;
};

std::shared_ptr<TapGestureRecognizer> counting(int& count) {
    // The counter is captured by reference, so it must outlive the recogniser.
    return std::make_shared<TapGestureRecognizer>([&count](GestureRecognizer&) { ++count; });
}

TEST_F(TapGestureTest, RecognisesTapsInsideItsViewWithTheRequiredCount) {
    auto window = makeWindow();
    auto page = View::make({0, 55, 320, 284});
    window->addSubview(page);
    int taps = 0;
    auto tapRecognizer = counting(taps);
    page->addGestureRecognizer(tapRecognizer);
    EXPECT_EQ(tapRecognizer->numberOfTapsRequired(), 1);
    EXPECT_EQ(tapRecognizer->className(), "TapGestureRecognizer");
    tapAt(*window, {100, 100});
    tapAt(*window, {100, 400});  // outside the view
    EXPECT_EQ(taps, 1);
    // The page starts at y 55, so the tap at 100 is at 45 inside it. The later tap at 400, below
    // the page's end at 339, did not replace this location.
    EXPECT_EQ(tapRecognizer->locationInView(page.get()), (Point{100, 45}));

    tapRecognizer->setNumberOfTapsRequired(2);
    tapAt(*window, {100, 100});  // the dispatch makes single taps
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(tapRecognizer->recognizesTap({100, 100}, 2, 1));
    EXPECT_FALSE(tapRecognizer->recognizesTap({100, 100}, 2, 2));
    // A required count of 0 is raised to 1.
    tapRecognizer->setNumberOfTapsRequired(0);
    EXPECT_EQ(tapRecognizer->numberOfTapsRequired(), 1);
}

TEST_F(TapGestureTest, TheDelegateDecidesSimultaneousRecognition) {
    auto window = makeWindow();
    auto page = View::make({0, 55, 320, 284});
    window->addSubview(page);
    int first = 0, second = 0, third = 0;
    // Recognisers pile up on the page, one per pick of the text bubble; each has the editor as delegate.
    auto a = counting(first), b = counting(second), c = counting(third);
    page->addGestureRecognizer(a);
    page->addGestureRecognizer(b);
    page->addGestureRecognizer(c);

    tapAt(*window, {10, 100});
    // Without a delegate the recogniser added first wins and keeps the others from firing.
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({1, 0, 0}));  // only the first

    auto editor = std::make_shared<AnswersSimultaneously>();
    b->setDelegate(editor);
    c->setDelegate(editor);
    tapAt(*window, {10, 100});
    // The first recogniser still has no delegate; the consent given for the other two is enough
    // for all three to fire.
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({2, 1, 1}));
    EXPECT_GT(editor->asked, 0);

    editor->answer = false;
    tapAt(*window, {10, 100});
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({3, 1, 1}));

    // No answer: the recogniser's own setting holds.
    editor->answer = std::nullopt;
    c->setSimultaneous(true);
    tapAt(*window, {10, 100});
    // Only the third has its own setting switched on, so it fires beside the first while the
    // second stays at 1.
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({4, 1, 2}));

    // Refusing to begin stops both recognisers with this delegate, even the third with its
    // simultaneous setting. The first has no delegate and goes on counting.
    editor->begin = false;
    tapAt(*window, {10, 100});
    EXPECT_EQ(std::vector<int>({first, second, third}), std::vector<int>({5, 1, 2}));
}

TEST_F(TapGestureTest, ARecogniserOnABackdropTakesTheTapFromTheControlsBelow) {
    auto window = makeWindow();
    auto button = Button::make(ButtonType::Custom, {0, 0, 100, 100});
    int pressed = 0, dismissed = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++pressed; });
    window->addSubview(button);
    auto backdrop = View::make(window->bounds());
    backdrop->addGestureRecognizer(counting(dismissed));
    // Added last and as large as the window, the backdrop lies over the button and is the view
    // that is hit.
    window->addSubview(backdrop);
    tapAt(*window, {50, 50});
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(pressed, 0);
}

}  // namespace
