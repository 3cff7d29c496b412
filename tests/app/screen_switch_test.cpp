// The screen switch: the transition of each kind of switch, where it is added, and screens that are not there yet.

#include "app/screen_switch.h"

#include "app_fixture.h"
#include "platform/ui/layer.h"

#include <gtest/gtest.h>

using namespace platform;
using apptest::StandInScreen;

namespace {

class ScreenSwitchTest : public apptest::AppTest {
protected:
    // Shows a stand-in screen as the window's root.
    std::shared_ptr<StandInScreen> showCurrent() {
        // Each call makes a fresh window and drops the fixture's hold on the previous one, so a
        // test can call this repeatedly in a loop.
        window = makeWindow();
        auto current = std::make_shared<StandInScreen>("CurrentScreen", "", ScreenProperties{});
        window->setRootViewController(current);
        return current;
    }
    const Transition* transitionOn(ViewController& screen) {
        // Null means either that nothing is stored under the key "animation" or that the stored
        // animation is not a Transition. The pointer does not own the animation, so it must not be
        // used after the transition has been removed.
        return dynamic_cast<const Transition*>(screen.view()->layer().animationForKey("animation"));
    }
    std::shared_ptr<Window> window;
};

TEST_F(ScreenSwitchTest, TransitionOfEachKind) {
    struct Case {
        ScreenTransition kind;
        const char* subtype;
        FillMode fill;
        std::optional<TimingFunction> timing;
    };
    // Forward is the one kind that enters from the right, and BackFromHistory the one with its own
    // timing. Back and BackFromEditor differ only in fill mode.
    const Case cases[] = {
        {ScreenTransition::Forward, "fromRight", FillMode::Forwards, std::nullopt},
        {ScreenTransition::Back, "fromLeft", FillMode::Removed, std::nullopt},
        {ScreenTransition::BackFromHistory, "fromLeft", FillMode::Removed, TimingFunction::Default},
        {ScreenTransition::BackFromEditor, "fromLeft", FillMode::Forwards, std::nullopt},
    };
    for (const Case& c : cases) {
        Transition t = screenTransition(c.kind);
        EXPECT_EQ(t.type, "push");
        EXPECT_EQ(t.subtype, c.subtype);
        EXPECT_EQ(t.duration, 0.7);
        EXPECT_EQ(t.timingFunction, c.timing);  // none: linear pacing
        EXPECT_EQ(t.fillMode, c.fill);
        EXPECT_TRUE(t.removedOnCompletion);
    }
}

TEST_F(ScreenSwitchTest, ForwardSwitchAddsTheTransitionToBothScreens) {
    registerScreen("NextScreen", apptest::standInFactory("NextScreen"));
    auto current = showCurrent();
    auto next = openScreen(*current, "NextScreen", "NextNib", ScreenTransition::Forward, {{"two_ind", 1}});
    ASSERT_TRUE(next);
    EXPECT_EQ(window->rootViewController(), next);
    auto* standIn = dynamic_cast<StandInScreen*>(next.get());
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->givenNib, "NextNib");
    // The properties passed to openScreen reach the new screen unchanged, which is how a caller
    // hands it values such as two_ind.
    EXPECT_EQ(standIn->properties, (ScreenProperties{{"two_ind", 1}}));

    // The cast gives both list elements the type ViewController*, without which the loop's element
    // type could not be deduced.
    for (ViewController* screen : {static_cast<ViewController*>(current.get()), next.get()}) {
        const Transition* t = transitionOn(*screen);
        ASSERT_TRUE(t) << screen->className();
        EXPECT_EQ(t->subtype, "fromRight");
        EXPECT_EQ(t->fillMode, FillMode::Forwards);
    }
    // The transition ends after 0.7 s and is removed.
    clock->advance(0.7);
    EXPECT_EQ(next->view()->layer().animationForKey("animation"), nullptr);

    // The replaced screen is released once the run-loop turn ends.
    std::weak_ptr<StandInScreen> old = current;
    current.reset();
    runTurn();
    EXPECT_TRUE(old.expired());
}

TEST_F(ScreenSwitchTest, BackAndEditorSwitchesTouchOnlyTheNextScreen) {
    registerScreen("NextScreen", apptest::standInFactory("NextScreen"));
    // A single registration serves all three rounds, since opening a screen does not use up its
    // factory.
    for (ScreenTransition kind : {ScreenTransition::Back, ScreenTransition::BackFromEditor, ScreenTransition::None}) {
        auto current = showCurrent();
        auto next = openScreen(*current, "NextScreen", "", kind);
        ASSERT_TRUE(next);
        // In contrast to the forward switch, the outgoing screen gets no animation here; the count
        // stays at 0 for all three kinds.
        EXPECT_EQ(current->view()->layer().addedAnimationCount(), 0u);
        if (kind == ScreenTransition::None) {
            EXPECT_EQ(next->view()->layer().addedAnimationCount(), 0u);
        } else {
            const Transition* t = transitionOn(*next);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->subtype, "fromLeft");
            EXPECT_EQ(t->fillMode, kind == ScreenTransition::Back ? FillMode::Removed : FillMode::Forwards);
        }
        runTurn();
    }
}

TEST_F(ScreenSwitchTest, SwitchingToAScreenMadeByTheCaller) {
    auto current = showCurrent();
    auto next = std::make_shared<StandInScreen>("Made", "", ScreenProperties{});
    // The screen is passed in directly, so it needs no registration, and the result is a bool
    // because the caller already holds the screen.
    EXPECT_TRUE(switchRootViewController(*current, next, ScreenTransition::Forward));
    EXPECT_EQ(window->rootViewController(), next);
    EXPECT_TRUE(transitionOn(*current));
    EXPECT_TRUE(transitionOn(*next));

    // A screen whose view is in no window cannot switch.
    auto loose = std::make_shared<StandInScreen>("Loose", "", ScreenProperties{});
    EXPECT_FALSE(switchRootViewController(*loose, std::make_shared<StandInScreen>("Other", "", ScreenProperties{}),
                                          ScreenTransition::Back));
    EXPECT_EQ(window->rootViewController(), next);
}

TEST_F(ScreenSwitchTest, ScreenNotAvailableYetKeepsTheCurrentScreen) {
    auto current = showCurrent();
    EXPECT_FALSE(ScreenRegistry::contains("laterScreen"));
    // A name without a factory gives null and leaves everything as it was: the root stays, no
    // transition is added to the current screen, and the name goes to the log. Callers therefore
    // have to check the result.
    EXPECT_EQ(openScreen(*current, "laterScreen", "laterScreen", ScreenTransition::Forward), nullptr);
    EXPECT_EQ(window->rootViewController(), current);
    EXPECT_EQ(current->view()->layer().addedAnimationCount(), 0u);
    EXPECT_TRUE(logged("screen", "screen not available yet: laterScreen"));
    EXPECT_EQ(ScreenRegistry::make("laterScreen", "laterScreen"), nullptr);
}

TEST_F(ScreenSwitchTest, RegistryAddReplaceRemove) {
    registerScreen("Probe", apptest::standInFactory("Probe"));
    EXPECT_TRUE(ScreenRegistry::contains("Probe"));
    // The names are held in one local so that begin and end in the search belong to the same
    // container.
    auto names = ScreenRegistry::names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Probe"), names.end());
    // The factory makes a screen with a different class name from its key, so the next check can
    // tell that the second registration won.
    registerScreen("Probe", apptest::standInFactory("ProbeReplaced"));
    EXPECT_EQ(ScreenRegistry::make("Probe", "")->className(), "ProbeReplaced");
    ScreenRegistry::remove("Probe");
    EXPECT_FALSE(ScreenRegistry::contains("Probe"));

    // The application's own screens.
    registerApplicationScreens();
    EXPECT_TRUE(ScreenRegistry::contains("ViewController2"));
    // Making the screen as well as finding its name shows that the registered factory builds the
    // matching class.
    EXPECT_EQ(ScreenRegistry::make("ViewController2", "ViewController2")->className(), "ViewController2");
}

}  // namespace
