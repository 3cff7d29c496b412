// The home screen: its nib and frames on every device profile, the entry animation, the seeding of the history file
// and its actions.

#include "app/view_controller2.h"

#include "app/general_data.h"
#include "app/history_file.h"
#include "app_fixture.h"
#include "platform/ui/animation.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace platform;
using apptest::StandInScreen;

namespace {

// Shared base for the tests below. showHome puts a fresh home screen in a window, which loads its
// view and so starts the animation and the seeding; tapNamed then drives that screen by the names
// of its views. The window is a member so that it outlives showHome and a test can read which
// screen is its root after a tap.
class HomeScreenTest : public apptest::AppTest {
protected:
    std::shared_ptr<ViewController2> showHome() {
        window = makeWindow();
        // The name given here does not decide the nib: the selected device does, as
        // NibChoiceByDevice checks.
        auto home = std::make_shared<ViewController2>("ViewController2");
        window->setRootViewController(home);
        return home;
    }
    void tapNamed(ViewController& screen, const std::string& name) {
        auto view = findViewNamed(*screen.view(), name);
        // ASSERT_TRUE leaves only this helper. A missing view is recorded as a failure, but the
        // calling test goes on with its next line.
        ASSERT_TRUE(view) << name;
        EXPECT_TRUE(tap(*view).delivered()) << name;
    }
    std::shared_ptr<Window> window;
};

TEST_F(HomeScreenTest, NibChoiceByDevice) {
    struct Case {
        const char* device;
        const char* nib;
    };
    // Both iphone5 profiles share one nib whatever their system, while iphone4 changes nib between
    // ios6 and ios7. The iphone6-ios8 profile takes the same nib as iphone4-ios7.
    const Case cases[] = {
        {"iphone3-ios6", "ViewController2"},      {"iphone4-ios6", "ViewController2"},
        {"iphone4-ios7", "ViewController2_ios7"}, {"iphone5-ios6", "ViewController2_i5"},
        {"iphone5-ios7", "ViewController2_i5"},   {"iphone6-ios8", "ViewController2_ios7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(Device::select(c.device).ok());
        auto home = std::make_shared<ViewController2>("whatever the caller says");
        EXPECT_EQ(home->nibName(), c.nib);
        // A right name alone would not show that a nib is registered under it.
        EXPECT_TRUE(NibRegistry::contains(c.nib));
        auto view = home->view();  // the nib gives the help and team buttons
        EXPECT_TRUE(findViewNamed(*view, "help"));
        EXPECT_TRUE(findViewNamed(*view, "team"));
    }
}

TEST_F(HomeScreenTest, FramesOnEveryDevice) {
    struct Case {
        const char* device;
        double buttonsY, pairY, historyY, titleY, footerY;
    };
    // The two iphone5 rows differ only in the footer, 534 against 554, and iphone6-ios8 repeats
    // the iphone4-ios7 row.
    const Case cases[] = {
        {"iphone3-ios6", 156, 272, 320, 113, 447}, {"iphone4-ios6", 156, 272, 320, 113, 447},
        {"iphone4-ios7", 156, 274, 324, 120, 467}, {"iphone5-ios6", 218, 332, 382, 180, 534},
        {"iphone5-ios7", 218, 332, 382, 180, 554}, {"iphone6-ios8", 156, 274, 324, 120, 467},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(Device::select(c.device).ok());
        // The count runs on from one device to the next, so the check compares it with its value
        // just before this home screen appears.
        std::uint64_t started = ViewAnimation::startedCount();
        auto home = showHome();
        // One 1.2-second animation moves the four buttons in.
        ASSERT_EQ(ViewAnimation::startedCount(), started + 1);
        auto inFlight = ViewAnimation::inFlight();
        // Guards the back() calls below, which are undefined on an empty list.
        ASSERT_FALSE(inFlight.empty());
        EXPECT_EQ(inFlight.back().duration, 1.2);
        EXPECT_EQ(inFlight.back().options, AnimationOptionNone);

        // The clock has not moved yet, so these checks show that frame() already gives the resting
        // place while the animation is still in flight.
        EXPECT_EQ(home->edit1Button()->frame(), Rect(60, c.buttonsY, 100, 100));
        EXPECT_EQ(home->edit2Button()->frame(), Rect(160, c.buttonsY, 100, 100));
        EXPECT_EQ(home->twoManBtn()->frame(), Rect(60, c.pairY, 200, 40));
        EXPECT_EQ(home->historyBtn()->frame(), Rect(60, c.historyY, 200, 40));
        EXPECT_EQ(home->titleLabel()->frame(), Rect(0, c.titleY, 320, 20));
        EXPECT_EQ(home->underLine()->frame(), Rect(0, c.footerY, 320, 15));

        // The start frames: the man and history buttons come from the left, the woman and pair buttons from the right.
        const auto& layout = ViewController2::currentLayout();
        // All four buttons travel the same 637 points: the man goes from -577 to 60, the woman
        // from 797 to 160, the pair button from 697 to 60 and the history button from -577 to 60.
        EXPECT_EQ(layout.manStart, Rect(-577, c.buttonsY, 100, 100));
        EXPECT_EQ(layout.womanStart, Rect(797, c.buttonsY, 100, 100));
        EXPECT_EQ(layout.pairStart, Rect(697, c.pairY, 200, 40));
        EXPECT_EQ(layout.historyStart, Rect(-577, c.historyY, 200, 40));

        // Moving the clock by the full duration ends the animation, so the next device begins with
        // none in flight.
        clock->advance(1.2);
        EXPECT_TRUE(ViewAnimation::inFlight().empty());
        window.reset();
        runTurn();
    }
}

TEST_F(HomeScreenTest, TitleAndButtons) {
    auto home = showHome();
    const auto& title = *home->titleLabel();
    EXPECT_EQ(title.text(), "Make your own cartoon avatar");
    EXPECT_EQ(title.alpha(), 0.7);
    EXPECT_EQ(title.textColor(), Color::black());
    EXPECT_EQ(title.textAlignment(), TextAlignment::Center);
    // Compared with the first family the platform lists, so the test does not depend on a
    // particular font name.
    EXPECT_EQ(title.font().name, fontFamilyNames().front());
    EXPECT_EQ(title.font().pointSize, 12);
    EXPECT_EQ(home->edit1Button()->visibleText(), "Handsome");
    EXPECT_EQ(home->edit2Button()->visibleText(), "Beauty");
    EXPECT_EQ(home->historyBtn()->visibleText(), "History");
    EXPECT_EQ(home->twoManBtn()->visibleText(), "Two people");
    EXPECT_TRUE(home->edit1Button()->imageForState(ControlStateNormal));
    EXPECT_TRUE(home->edit1Button()->imageForState(ControlStateHighlighted));
    // The two checks above pass even if both buttons show one picture; this one tells them apart.
    EXPECT_NE(home->edit1Button()->imageForState(ControlStateNormal),
              home->edit2Button()->imageForState(ControlStateNormal));
}

TEST_F(HomeScreenTest, EveryLoadSeedsTheHistoryFile) {
    auto home = showHome();
    EXPECT_EQ(history_file::readFileCount(), 5);
    // Rewriting the same five records would leave the count at 5, so the modification date is what
    // shows that nothing was written.
    auto before = fileAttributes(history_file::path())->modificationDate;
    // A second home screen (a return home) finds five records and writes nothing.
    auto again = std::make_shared<ViewController2>();
    switchRootViewController(*home, again, ScreenTransition::Back);
    EXPECT_EQ(history_file::readFileCount(), 5);
    EXPECT_EQ(fileAttributes(history_file::path())->modificationDate, before);
}

TEST_F(HomeScreenTest, SingleEditorNotThereYet) {
    // The registry is shared between tests, so the removal is undone by registerApplicationScreens
    // at the end.
    ScreenRegistry::remove("ViewController");
    auto home = showHome();
    // Starts at 1 because a successful opening leaves 0; finding 1 after the tap shows that the
    // failed opening did not touch it.
    GeneralData::sharedInstance().setTwo_ind(1);
    tapNamed(*home, "man");
    EXPECT_TRUE(logged("sound", "play boy.wav (300 ms)"));
    EXPECT_TRUE(logged("screen", "screen not available yet: ViewController"));
    EXPECT_EQ(window->rootViewController(), home);
    EXPECT_EQ(GeneralData::sharedInstance().two_ind(), 1);
    // The checks above are EXPECTs, which do not leave the test, so this clean-up runs even when
    // one of them fails.
    GeneralData::sharedInstance().setTwo_ind(0);
    registerApplicationScreens();
}

TEST_F(HomeScreenTest, ManAndWomanOpenTheSingleEditorAtOnce) {
    registerScreen("ViewController", apptest::standInFactory("ViewController"));
    struct Case {
        const char* button;
        const char* sound;
        int sex;
    };
    for (const Case& c : {Case{"man", "play boy.wav (300 ms)", 1}, Case{"woman", "play girl.wav (300 ms)", 0}}) {
        SCOPED_TRACE(c.button);
        GeneralData::sharedInstance().setTwo_ind(1);
        auto home = showHome();
        // Cleared after the home screen is up, so the exact comparison below sees only sounds
        // logged from the tap onwards.
        log.clear();
        tapNamed(*home, c.button);
        EXPECT_EQ(log.messages("sound"), std::vector<std::string>{c.sound});
        auto editor = std::dynamic_pointer_cast<StandInScreen>(window->rootViewController());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->className(), "ViewController");
        EXPECT_EQ(editor->givenNib, "ViewController");
        EXPECT_EQ(editor->properties, (ScreenProperties{{"sex_ind", c.sex}}));
        EXPECT_EQ(GeneralData::sharedInstance().two_ind(), 0);
        EXPECT_EQ(editor->view()->layer().addedAnimationCount(), 0u);  // no transition
        EXPECT_TRUE(log.messages("transition").empty());
        runTurn();
    }
}

TEST_F(HomeScreenTest, SecondaryScreensArePushedInFromTheRight) {
    struct Case {
        const char* button;
        const char* className;
        const char* nib;
        ScreenProperties properties;
    };
    // In the help row the class name and the nib name differ, so they are listed and checked
    // separately. Only the pair row hands over a property.
    const Case cases[] = {
        {"pair", "twotypeViewController", "twotypeViewController", {{"two_ind", 1}}},
        {"history", "picViewController", "picViewController", {}},
        {"team", "teamviewViewController", "teamviewViewController", {}},
        {"help", "techviewViewController", "techViewController", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        registerScreen(c.className, apptest::standInFactory(c.className));
        auto home = showHome();
        tapNamed(*home, c.button);
        auto next = std::dynamic_pointer_cast<StandInScreen>(window->rootViewController());
        ASSERT_TRUE(next);
        EXPECT_EQ(next->className(), c.className);
        EXPECT_EQ(next->givenNib, c.nib);
        EXPECT_EQ(next->properties, c.properties);
        // The outgoing and the incoming screen must both carry the transition, or one of them
        // would not move with the push.
        for (ViewController* screen : {static_cast<ViewController*>(home.get()), static_cast<ViewController*>(next.get())}) {
            // The cast gives null both when no animation is stored under this key and when it is
            // of another type, so the next check covers both.
            auto* t = dynamic_cast<const Transition*>(screen->view()->layer().animationForKey("animation"));
            ASSERT_TRUE(t);
            EXPECT_EQ(t->subtype, "fromRight");
            EXPECT_EQ(t->duration, 0.7);
        }
        runTurn();
    }
}

TEST_F(HomeScreenTest, MemoryWarningDropsTheViewOnlyOffScreen) {
    auto home = showHome();
    home->didReceiveMemoryWarning();
    EXPECT_TRUE(home->isViewLoaded());
    // This screen never enters a window. Its view is loaded by hand first, as otherwise
    // isViewLoaded would be false with or without the warning.
    auto loose = std::make_shared<ViewController2>();
    (void)loose->view();
    loose->didReceiveMemoryWarning();
    EXPECT_FALSE(loose->isViewLoaded());
}

TEST_F(HomeScreenTest, ConvertViewToImageRendersTheViewAtTheScreensScale) {
    // The origin is away from zero and the size differs from it, so an image made from the frame's
    // position would show up in the pixel checks.
    auto view = View::make(Rect(40, 50, 30, 20));
    view->setBackgroundColor(Color::rgba(1, 0, 0, 0.5));
    auto inner = View::make(Rect(10, 0, 10, 10));
    inner->setBackgroundColor(Color::rgba(0, 0, 1, 1));
    view->addSubview(inner);
    for (const auto& [device, scale] : {std::pair{"iphone3-ios6", 1}, std::pair{"iphone5-ios7", 2}}) {
        SCOPED_TRACE(device);
        ASSERT_TRUE(Device::select(device).ok());
        auto image = ViewController2::convertViewToImage(*view);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (Size{30, 20}));  // the bounds, not the frame
        EXPECT_EQ(image->scale(), double(scale));
        // This corner lies outside the inner view, so it shows the background alone: an alpha of
        // 0.5 times 255 is 127.5, rounded to 128.
        EXPECT_EQ(image->pixel(0, 0).a, 128);  // not opaque: the half-clear background stays half clear
        // The point (15, 5) is the centre of the inner view, which covers x 10 to 20 and y 0 to
        // 10. At scale 2 it becomes pixel (30, 10), inside the blue area of 20 to 40 by 0 to 20.
        EXPECT_EQ(image->pixel(15 * scale, 5 * scale), (Rgba{0, 0, 255, 255}));
    }
}

}  // namespace
