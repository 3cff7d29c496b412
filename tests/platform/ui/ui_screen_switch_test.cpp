// Two screens switched the way the application does it: screen A's button builds a 0.7 s push transition, adds it to
// both views' layers and makes screen B the window's root.

#include "ui_core_fixture.h"

#include "platform/ui/control.h"
#include "platform/ui/layer.h"
#include "platform/ui/touch.h"

using namespace platform;
using namespace uitest;

namespace {

class ScreenB : public ViewController {
public:
    ScreenB() : ViewController("ScreenB") {}
    std::string className() const override { return "ScreenB"; }
};

// Is both the controller of the first screen and the delegate of the transition that replaces it,
// so its lifetime is what the switch puts to the test.
class ScreenA : public ViewController, public AnimationDelegate {
public:
    ScreenA() : ViewController("ScreenA") {}
    std::string className() const override { return "ScreenA"; }

    std::shared_ptr<Control> nextButton;  // outlet, set by the nib

    // Runs inside the button's own action, while the tap is still being delivered. The view must
    // be in a window when it is called, because the window is reached through it.
    void next() {
        Transition transition;
        transition.type = "push";
        transition.subtype = "fromRight";
        transition.duration = 0.7;
        transition.fillMode = FillMode::Forwards;
        // The cast crosses from the controller base to the delegate base and shares ownership with
        // the existing pointer. The screen must therefore be owned by a shared_ptr, as it is when
        // made with make_shared.
        transition.delegate = std::dynamic_pointer_cast<AnimationDelegate>(shared_from_this());
        view()->layer().addAnimation(transition, "animation");
        auto b = std::make_shared<ScreenB>();
        // B's view is asked for here, before B becomes the root, so its layer already carries the
        // transition when it enters the window.
        b->view()->layer().addAnimation(transition, "animation");
        // Takes this screen's view out of the window, so view()->window() is null from here on and
        // cannot be used for further work.
        view()->window()->setRootViewController(b);
        // Still safe to use this screen here: it is released at the end of the run-loop turn.
        afterSwitch = view()->window() == nullptr && nextButton != nullptr;
    }
    bool afterSwitch = false;
};

// Stands in for nib files: builds each screen's view tree in code, under the name that the
// controller passes to its base. It has to run before a screen loads its view.
void registerNibs() {
    NibRegistry::add("ScreenA", [](ViewController& owner) {
        auto& screen = dynamic_cast<ScreenA&>(owner);
        auto root = View::make({0, 0, 320, 568});
        auto button = std::make_shared<Control>(Rect{60, 200, 200, 40});
        button->setAccessibilityIdentifier("next");
        // The action captures the screen by reference. A shared_ptr here would form a ring, from
        // the screen to its button to the action and back, and the old screen would never be
        // released.
        button->addTarget(&screen, "next", ControlEventTouchUpInside, [&screen](Control&) { screen.next(); });
        root->addSubview(button);
        screen.nextButton = button;
        return root;
    });
    NibRegistry::add("ScreenB", [](ViewController&) {
        auto root = View::make({0, 0, 320, 568});
        auto label = View::make({0, 100, 320, 20});
        label->setAccessibilityIdentifier("b-title");
        root->addSubview(label);
        return root;
    });
}

class ScreenSwitchTest : public UiCoreTest {};

TEST_F(ScreenSwitchTest, ButtonReplacesRootBehindPushTransitionAndReleasesOldScreen) {
    registerNibs();
    auto window = makeWindow();
    // Watches A without keeping it alive; the inner block drops the test's own strong pointer,
    // leaving the window to hold the screen.
    std::weak_ptr<ScreenA> weakA;
    {
        auto a = std::make_shared<ScreenA>();
        weakA = a;
        window->setRootViewController(a);
    }
    runTurn();
    ASSERT_FALSE(weakA.expired());
    EXPECT_EQ(linesWith("screen", "root ScreenA nib=ScreenA").size(), 1u);
    ASSERT_NE(findViewNamed(*window, "next"), nullptr);

    auto result = tap(*findViewNamed(*window, "next"));
    ASSERT_NE(result.control, nullptr);

    // B is on screen; A's view has left the window but A lives until the turn ends.
    auto root = window->rootViewController();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->className(), "ScreenB");
    EXPECT_NE(findViewNamed(*window, "b-title"), nullptr);
    EXPECT_EQ(findViewNamed(*window, "next"), nullptr);
    ASSERT_FALSE(weakA.expired());
    EXPECT_TRUE(weakA.lock()->afterSwitch);

    // Two entries, A's first, because next() adds the transition to its own layer before it makes
    // B. The removedOnCompletion and timing values are defaults that next() leaves alone.
    auto transitions = log.messages("transition");
    ASSERT_EQ(transitions.size(), 2u);
    EXPECT_EQ(transitions[0],
              "push fromRight 0.7s fill=forwards removedOnCompletion=yes timing=none key=animation layer=View of ScreenA");
    EXPECT_EQ(transitions[1],
              "push fromRight 0.7s fill=forwards removedOnCompletion=yes timing=none key=animation layer=View of ScreenB");
    EXPECT_EQ(linesWith("screen", "root ScreenB nib=ScreenB").size(), 1u);

    auto* recorded = dynamic_cast<const Transition*>(root->view()->layer().animationForKey("animation"));
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->type, "push");
    EXPECT_EQ(recorded->subtype, "fromRight");
    EXPECT_DOUBLE_EQ(recorded->duration, 0.7);
    EXPECT_FALSE(recorded->timingFunction.has_value());

    result = {};  // the tap result held A's button
    // The turn's end lets go of A, but this works only after the line above has dropped the button
    // held by the tap result.
    runTurn();
    EXPECT_TRUE(weakA.expired());

    // The transition completes on the clock and is removed from B's layer.
    clock->advance(0.69);
    EXPECT_NE(root->view()->layer().animationForKey("animation"), nullptr);
    clock->advance(0.01);
    EXPECT_EQ(root->view()->layer().animationForKey("animation"), nullptr);
}

TEST_F(ScreenSwitchTest, ReplacingTheRootFromInsideAppearanceAndAnimationCallbacksIsSafe) {
    auto window = makeWindow();
    auto journal = std::make_shared<std::vector<std::string>>();

    // A screen that replaces itself from viewDidAppear, and whose replacement replaces itself from an animation
    // completion: every replaced controller must outlive the code that replaced it.
    class Bouncer : public JournalController {
    public:
        using JournalController::JournalController;
        std::function<void()> onAppear;
        void viewDidAppear(bool animated) override {
            JournalController::viewDidAppear(animated);
            // The hook is moved into a local first, so the running closure lives on the stack and
            // not in a member of the screen being replaced. Second sets no hook, and the empty
            // function is skipped.
            if (auto f = std::move(onAppear)) f();
        }
    };
    auto first = std::make_shared<Bouncer>("First", journal);
    std::weak_ptr<Bouncer> weakFirst = first, weakSecond;
    // The window is captured as a plain pointer, and the completion below copies it together with
    // the journal. That completion runs later from the clock, when this closure and the screen
    // that held it are gone.
    first->onAppear = [&, w = window.get()] {
        auto second = std::make_shared<Bouncer>("Second", journal);
        weakSecond = second;
        w->setRootViewController(second);
        View::animate(0.3, [] {}, [w, journal](bool finished) {
            EXPECT_TRUE(finished);
            w->setRootViewController(std::make_shared<JournalController>("Third", journal));
        });
    };
    window->setRootViewController(first);
    first.reset();
    // First appeared and replaced itself within the single setRootViewController call above, so
    // Second is already the root when that call returns.
    EXPECT_EQ(window->rootViewController()->className(), "Second");
    runTurn();
    EXPECT_TRUE(weakFirst.expired());
    EXPECT_FALSE(weakSecond.expired());
    clock->advance(0.3);
    EXPECT_EQ(window->rootViewController()->className(), "Third");
    // Advancing the clock is enough here: Second has been released by the time advance() returns,
    // with no separate runTurn().
    EXPECT_TRUE(weakSecond.expired());
    EXPECT_EQ(only(*journal, "Second:"),
              (std::vector<std::string>{"Second:load", "Second:willAppear", "Second:willLayout", "Second:didLayout",
                                        "Second:didAppear", "Second:willDisappear", "Second:didDisappear"}));
}

TEST_F(ScreenSwitchTest, ViewAnimationSetsFinalValuesAtOnceAndCompletesOnTheClock) {
    auto view = View::make({-577, 218, 100, 100});
    int completions = 0;
    bool finishedFlag = false;
    // The block of changes runs during the call itself, so the frame reads 60 straight away, while
    // the completion waits for 1.2 s on the clock.
    View::animate(1.2, 0, AnimationOptionNone, [&] { view->setFrame({60, 218, 100, 100}); },
                  [&](bool finished) {
                      ++completions;
                      finishedFlag = finished;
                  });
    EXPECT_EQ(view->frame(), Rect(60, 218, 100, 100));
    ASSERT_EQ(ViewAnimation::inFlight().size(), 1u);
    EXPECT_DOUBLE_EQ(ViewAnimation::inFlight()[0].duration, 1.2);
    // A turn of the run loop alone does not move the animation on; it takes the clock to complete
    // it.
    runTurn();
    EXPECT_EQ(completions, 0);
    clock->advance(1.19);
    EXPECT_EQ(completions, 0);
    clock->advance(0.01);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finishedFlag);
    EXPECT_TRUE(ViewAnimation::inFlight().empty());
    clock->advance(5);
    EXPECT_EQ(completions, 1);
}

TEST_F(ScreenSwitchTest, DelayAndNestedAnimationsCompleteInTimeOrder) {
    std::vector<std::string> order;
    View::animate(0.5, 0.25, AnimationOptionCurveEaseIn, [&] {
        // Started inside the outer block, yet it keeps its own timing: it completes at 0.1 s and
        // does not wait for the outer delay. The outer one is due at 0.25 + 0.5 = 0.75 s.
        View::animate(0.1, [] {}, [&](bool) { order.push_back("inner"); });
    }, [&](bool) {
        order.push_back("outer");
        View::animate(0, [] {}, [&](bool) { order.push_back("zero"); });
        EXPECT_EQ(order.back(), "outer");  // a zero-length animation still completes later
    });
    clock->advance(0.1);
    EXPECT_EQ(order, std::vector<std::string>{"inner"});
    // 0.1 + 0.64 = 0.74 s, just before the outer animation is due.
    clock->advance(0.64);
    EXPECT_EQ(order, std::vector<std::string>{"inner"});
    clock->advance(0.01);
    // The zero-length animation begun in the outer completion finishes within the same advance,
    // after that completion has returned.
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer", "zero"}));
}

}  // namespace
