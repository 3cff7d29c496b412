/*
 * Tests the layer tree and the life of animations on a layer: adding, replacing, completing and
 * removing them. An animation is set up as a local value, copied in by `addAnimation` under a key,
 * and reported through a delegate and the log. Time comes from the fixture's clock, so completions
 * happen when a test advances it and not by waiting. Start notices need a turn of the run loop,
 * while cutting an animation short is reported at once.
 */
#include "ui_core_fixture.h"

#include "platform/ui/layer.h"
#include "platform/ui/view.h"

#include <cmath>

using namespace platform;
using namespace uitest;

namespace {

class LayerTest : public UiCoreTest {};

// Turns each callback into one line of text, with "finished" for a natural end and "cut" for a
// removal, so a single list shows both order and outcome.
class Recorder : public AnimationDelegate {
public:
    std::vector<std::string> events;
    void animationDidStart(const Animation& a) override { events.push_back("start " + a.className()); }
    void animationDidStop(const Animation& a, bool finished) override {
        events.push_back(std::string("stop ") + a.className() + (finished ? " finished" : " cut"));
    }
};

TEST_F(LayerTest, PlainLayerGeometryAndTree) {
    auto layer = Layer::make();
    layer->setFrame({-6, 0, 25, 20});
    // The position is the centre of the frame: -6 + 25 / 2 = 6.5 and 20 / 2 = 10. The bounds keep
    // the size with a zero origin.
    EXPECT_EQ(layer->position(), (Point{6.5, 10}));
    EXPECT_EQ(layer->bounds(), Rect(0, 0, 25, 20));
    EXPECT_EQ(layer->frame(), Rect(-6, 0, 25, 20));
    EXPECT_EQ(layer->view(), nullptr);

    auto parent = Layer::make();
    auto other = Layer::make();
    parent->addSublayer(layer);
    // Index 0 is the bottom of the stack, so `other` goes beneath the layer added first.
    parent->insertSublayer(other, 0);
    EXPECT_EQ(parent->sublayers().front(), other);
    EXPECT_EQ(layer->superlayer(), parent.get());
    parent->addSublayer(other);  // moves to the top
    EXPECT_EQ(parent->sublayers().back(), other);
    // Adding a sublayer that is already there moves it and must not list it twice.
    EXPECT_EQ(parent->sublayers().size(), 2u);
    layer->removeFromSuperlayer();
    EXPECT_EQ(parent->sublayers().size(), 1u);
    EXPECT_EQ(layer->superlayer(), nullptr);
}

TEST_F(LayerTest, TransitionIsCopiedRecordedLoggedAndRemovedOnCompletion) {
    auto view = View::make({0, 0, 320, 480});
    auto recorder = std::make_shared<Recorder>();
    Transition t;
    t.type = "push";
    t.subtype = "fromLeft";
    t.duration = 0.7;
    t.fillMode = FillMode::Forwards;
    t.removedOnCompletion = true;
    t.delegate = recorder;
    view->layer().addAnimation(t, "animation");
    t.subtype = "fromRight";  // the layer holds its own copy

    auto* held = dynamic_cast<const Transition*>(view->layer().animationForKey("animation"));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->subtype, "fromLeft");
    EXPECT_EQ(held->fillMode, FillMode::Forwards);
    EXPECT_EQ(view->layer().animationKeys(), std::vector<std::string>{"animation"});
    EXPECT_EQ(log.messages("transition"),
              std::vector<std::string>{
                  "push fromLeft 0.7s fill=forwards removedOnCompletion=yes timing=none key=animation layer=View"});

    // The start arrives with the next turn, and the stop once the clock has moved by the full 0.7
    // seconds.
    runTurn();
    EXPECT_EQ(recorder->events, std::vector<std::string>{"start Transition"});
    clock->advance(0.7);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start Transition", "stop Transition finished"}));
    EXPECT_EQ(view->layer().animationForKey("animation"), nullptr);
    // Counts additions, not the animations still held, so it stays 1 after the removal.
    EXPECT_EQ(view->layer().addedAnimationCount(), 1u);
}

TEST_F(LayerTest, AnimationKeptAfterCompletionWhenNotRemovedOnCompletion) {
    auto layer = Layer::make();
    Transition t;
    t.type = "push";
    t.removedOnCompletion = false;
    t.timingFunction = TimingFunction::EaseInEaseOut;
    layer->addAnimation(t, "slide");
    clock->advance(1);
    ASSERT_NE(layer->animationForKey("slide"), nullptr);  // default duration 0.25 s has passed; it stays
    EXPECT_EQ(log.messages("transition").at(0),
              "push 0.25s fill=removed removedOnCompletion=no timing=easeInEaseOut key=slide layer=Layer");
}

TEST_F(LayerTest, SameKeyReplacesAndRemovalCutsTheAnimationShort) {
    auto layer = Layer::make();
    auto recorder = std::make_shared<Recorder>();
    BasicAnimation spin("transform.rotation.z");
    spin.fromValue = 0;
    spin.toValue = 2 * M_PI;
    spin.duration = 1;
    spin.delegate = recorder;
    layer->addAnimation(spin, "spin");
    // No turn has run yet, so the list holds the cut and no start. Both additions are logged,
    // which gives two lines.
    layer->addAnimation(spin, "spin");  // the first is cut
    EXPECT_EQ(recorder->events, std::vector<std::string>{"stop BasicAnimation cut"});
    EXPECT_EQ(log.messages("animation").size(), 2u);
    // The log prints 2π with six significant digits, hence 6.28319.
    EXPECT_NE(log.messages("animation")[0].find("basic transform.rotation.z from=0 to=6.28319 1s"), std::string::npos);

    layer->removeAnimation("spin");
    EXPECT_EQ(layer->animationForKey("spin"), nullptr);
    recorder->events.clear();
    clock->advance(2);  // nothing more arrives from the removed animations
    EXPECT_EQ(recorder->events, std::vector<std::string>{});

    layer->addAnimation(spin, "a");
    layer->addAnimation(spin, "b");
    layer->removeAllAnimations();
    EXPECT_TRUE(layer->animationKeys().empty());
    // Filtering by "stop" leaves any start notice out of the count; the two keys give one stop
    // each.
    EXPECT_EQ(only(recorder->events, "stop").size(), 2u);
}

TEST_F(LayerTest, ForeverRepeatingAnimationNeverCompletes) {
    auto layer = Layer::make();
    BasicAnimation spin("transform.rotation.z");
    // An infinite count leaves no end time to reach, so the key is still present after 100
    // seconds.
    spin.repeatCount = HUGE_VALF;
    layer->addAnimation(spin, "spin");
    clock->advance(100);
    EXPECT_NE(layer->animationForKey("spin"), nullptr);
}

TEST_F(LayerTest, ReleasedLayerDropsItsPendingCompletion) {
    auto recorder = std::make_shared<Recorder>();
    {
        auto layer = Layer::make();
        Transition t;
        t.delegate = recorder;
        layer->addAnimation(t, "x");
    }
    clock->advance(1);
    EXPECT_TRUE(only(recorder->events, "stop").empty());
}

TEST_F(LayerTest, DelegateIsHeldWeakly) {
    auto layer = Layer::make();
    std::weak_ptr<Recorder> weak;
    {
        auto recorder = std::make_shared<Recorder>();
        weak = recorder;
        Transition t;
        t.delegate = recorder;
        layer->addAnimation(t, "x");
    }
    EXPECT_TRUE(weak.expired());
    clock->advance(1);  // completes without a delegate
    // The missing key shows that the completion ran and cleaned up even with no delegate left to
    // tell.
    EXPECT_EQ(layer->animationForKey("x"), nullptr);
}

}  // namespace
