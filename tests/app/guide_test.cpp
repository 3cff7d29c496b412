// The first-launch guide: shown by the launch over the home screen, its pages per screen profile, the slide
// animations on the virtual clock and the user-defaults updates of its button.

#include "app/guide_pages_view_controller.h"

#include "app/app_delegate.h"
#include "app/app_resources.h"
#include "app_fixture.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/context.h"
#include "platform/ui/image_view.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The guide is one shared object per process, so the fixture discards it before and after each
// test; otherwise a view, scroll position or running animation could carry over. Time moves when a
// test advances the virtual clock, which lets the tests stop in the middle of an animation.
class GuideTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        GuidePagesViewController::discardSharedGuide();
    }
    void TearDown() override {
        GuidePagesViewController::discardSharedGuide();
        AppTest::TearDown();
    }

    // Launches the application as the system does; returns the delegate's window.
    std::shared_ptr<Window> launch() {
        // Kept in the fixture because the returned window is read from the delegate, and quit()
        // later drops this reference.
        delegate = std::make_shared<AppDelegate>();
        Application::shared().setDelegate(delegate);
        EXPECT_TRUE(Application::shared().launch());
        runTurn();
        return *delegate->window();
    }
    // Ends the running application (its window goes away) as quitting does.
    void quit() {
        // Stored user defaults are not touched here, so a launch() after quit() behaves like a
        // second run on the same device.
        Application::shared().reset();
        delegate.reset();
        runTurn();
    }

    static std::shared_ptr<GuidePagesViewController> guide() { return GuidePagesViewController::sharedGuide(); }
    static bool guideOn(const Window& window) {
        // isViewLoaded() is asked first, so a guide without a view answers false and view() is not
        // called just for the check.
        return guide()->isViewLoaded() && guide()->view()->superview() == &window;
    }
    // Swipes the pages to the last one, as a person does.
    static void swipeToLastPage() {
        auto scroll = guide()->pageScroll();
        // One page is 320 wide, so two swipes go from offset 0 through 320 to 640, the third page.
        // The clock is not advanced here; a test that needs the scrolling finished must do that
        // itself.
        scroll->simulateSwipe({-320, 0});
        scroll->simulateSwipe({-320, 0});
    }

    std::shared_ptr<AppDelegate> delegate;
};

// Follows the stored state through three launches: a first run completed with the button, a run
// with the same version that shows nothing, and a run after the stored version was set to an older
// one.
TEST_F(GuideTest, FirstRunSlidesInOverHomeAndTheButtonCompletesIt) {
    auto window = launch();
    auto home = window->rootViewController();
    ASSERT_TRUE(guideOn(*window));
    auto guideView = guide()->view();
    EXPECT_EQ(window->subviews().back(), guideView);  // on top of everything
    EXPECT_EQ(window->rootViewController(), home);    // the home screen stays the root
    // The view starts below the 20-point status bar and fills the rest of the 568-point screen:
    // 568 - 20 = 548.
    EXPECT_EQ(guideView->frame(), (Rect{0, 20, 320, 548}));
    EXPECT_EQ(guideView->backgroundColor(), Color::whiteColor());
    EXPECT_TRUE(guide()->isAnimating());
    EXPECT_EQ(guide()->pageScroll()->contentOffset(), (Point{0, 0}));
    // The two steps meet the end of the 0.4 s slide exactly: still running at 0.399 s, finished at
    // 0.400 s.
    clock->advance(0.399);
    EXPECT_TRUE(guide()->isAnimating());
    clock->advance(0.001);
    EXPECT_FALSE(guide()->isAnimating());

    // The button sits on the last page: swipe there and tap it.
    swipeToLastPage();
    // Lets the swipes' scrolling finish; the offset is then 2 x 320 = 640.
    clock->advance(0.3);
    EXPECT_EQ(guide()->pageScroll()->contentOffset(), (Point{640, 0}));
    auto button = findViewNamed(*window, app_resources::localizedString("ActionSure"));
    ASSERT_NE(button, nullptr);
    // The view found by its localized title must be the guide's own button, so the tap below tests
    // what a person would see and press.
    EXPECT_EQ(button, guide()->enterButton());
    auto result = tap(*button);
    EXPECT_EQ(result.control, guide()->enterButton());

    auto defaults = UserDefaults::standard();
    EXPECT_FALSE(defaults->boolForKey("firstLaunch"));
    EXPECT_EQ(defaults->stringForKey("versions"), Bundle::main().shortVersion());
    EXPECT_EQ(Bundle::main().shortVersion(), "1.0");
    // Written to storage at once: a fresh store reads the same.
    UserDefaults::resetStandard();
    EXPECT_FALSE(UserDefaults::standard()->boolForKey("firstLaunch"));
    EXPECT_EQ(UserDefaults::standard()->stringForKey("versions"), std::optional<std::string>("1.0"));

    // It slides down and out in 0.4 s, then leaves the window.
    EXPECT_EQ(guideView->frame(), (Rect{0, 548, 320, 548}));
    // The frame already has its final value while the slide is still running, so the frame can't
    // show when the guide is gone. The superview can: it is still the window at 0.39 s and is
    // cleared by 0.41 s.
    clock->advance(0.39);
    EXPECT_TRUE(guideOn(*window));
    clock->advance(0.02);
    EXPECT_FALSE(guideOn(*window));
    EXPECT_EQ(guideView->superview(), nullptr);
    EXPECT_FALSE(guide()->isAnimating());

    // A second run with the same version shows no guide.
    quit();
    window = launch();
    EXPECT_TRUE(logged("launch", "guide decision: no guide"));
    EXPECT_FALSE(guideOn(*window));

    // After the version changes (the stored one is older than the bundle's), it shows again from page 1.
    quit();
    ASSERT_TRUE(UserDefaults::standard()->setString("versions", "0.9").ok());
    // An earlier launch in this test also showed the guide, so old lines are removed to make the
    // check below speak about the next launch alone.
    log.clear();
    window = launch();
    EXPECT_TRUE(logged("launch", "guide decision: show"));
    EXPECT_TRUE(guideOn(*window));
    EXPECT_EQ(guide()->pageScroll()->contentOffset(), (Point{0, 0}));
    // firstLaunch is still false from the button press in the first run, so the version difference
    // alone brought the guide back.
    EXPECT_FALSE(UserDefaults::standard()->boolForKey("firstLaunch"));
}

// Seeing the guide is not enough to complete it: without a press firstLaunch is still true after
// quitting, and the next launch decides to show it again.
TEST_F(GuideTest, QuittingWithoutTheButtonShowsItAgain) {
    launch();
    clock->advance(0.4);
    quit();
    EXPECT_TRUE(UserDefaults::standard()->boolForKey("firstLaunch"));
    log.clear();
    auto window = launch();
    EXPECT_TRUE(logged("launch", "guide decision: show"));
    EXPECT_TRUE(guideOn(*window));
}

// The button does two separate things: it updates the defaults and asks the guide to hide. While
// the guide is still sliding in, the first happens and the second is refused.
TEST_F(GuideTest, APressDuringTheAppearAnimationUpdatesDefaultsButLeavesTheGuide) {
    auto window = launch();
    clock->advance(0.1);
    swipeToLastPage();
    // Guards the point of the test: at 0.1 s of 0.4 s the guide must still be moving, or the tap
    // would be an ordinary press that hides it.
    ASSERT_TRUE(guide()->isAnimating());
    auto result = tap(*guide()->enterButton());
    ASSERT_EQ(result.control, guide()->enterButton());
    EXPECT_FALSE(UserDefaults::standard()->boolForKey("firstLaunch"));
    EXPECT_EQ(UserDefaults::standard()->stringForKey("versions"), std::optional<std::string>("1.0"));
    // Well past the end of both slides, so a hide that was merely postponed would have shown up by
    // now.
    clock->advance(2);
    EXPECT_TRUE(guideOn(*window));
    EXPECT_EQ(guide()->view()->frame(), (Rect{0, 20, 320, 548}));

    // A later press hides it.
    tap(*guide()->enterButton());
    clock->advance(0.4);
    EXPECT_FALSE(guideOn(*window));
}

// Counts started animations to prove which calls are ignored. show() does nothing while the guide
// is on screen, even when it is sliding out; hide() does nothing while an animation runs or when
// the guide is off screen.
TEST_F(GuideTest, ShowAndHideAreGuardedAgainstReentry) {
    auto window = makeWindow();
    GuidePagesViewController::show();
    ASSERT_TRUE(guideOn(*window));  // no delegate: the key window
    // Taken after the first show(), so its animation is already in the count and the one accepted
    // hide() makes it started + 1.
    auto started = ViewAnimation::startedCount();
    GuidePagesViewController::show();      // already on screen
    GuidePagesViewController::hide();      // still appearing
    EXPECT_EQ(ViewAnimation::startedCount(), started);
    EXPECT_EQ(guide()->view()->frame(), (Rect{0, 20, 320, 548}));
    clock->advance(0.4);
    GuidePagesViewController::hide();
    EXPECT_TRUE(guide()->isAnimating());
    GuidePagesViewController::show();      // still on screen while it slides out
    GuidePagesViewController::hide();
    EXPECT_EQ(ViewAnimation::startedCount(), started + 1);
    clock->advance(0.4);
    EXPECT_FALSE(guideOn(*window));
    GuidePagesViewController::hide();      // not on screen
    EXPECT_EQ(ViewAnimation::startedCount(), started + 1);
    EXPECT_EQ(GuidePagesViewController::sharedGuide(), guide());  // one guide per process
}

TEST_F(GuideTest, PagesButtonAndDumpPerProfile) {
    struct Case {
        const char* profile;
        const char* prefix;
        double height;   // page and screen height
        double buttonY;  // centre of the button
    };
    // The taller screen uses one set of page names for both system versions, while the 480-point
    // screen has a separate set for ios7. The button's centre also differs there: 432 against 422.
    const Case cases[] = {
        {"iphone5-ios7", "640x1136_pag", 568, 496},
        {"iphone5-ios6", "640x1136_pag", 568, 496},
        {"iphone4-ios7", "640x960_ios7_pag", 480, 432},
        {"iphone4-ios6", "640x960_pag", 480, 422},
        {"iphone3-ios6", "640x960_pag", 480, 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // The old guide and application state go before the device changes, so the window and the
        // pages are built for the profile under test.
        GuidePagesViewController::discardSharedGuide();
        Application::shared().reset();
        ASSERT_TRUE(Device::select(c.profile).ok());
        auto window = makeWindow();
        GuidePagesViewController::show();
        clock->advance(0.4);

        const std::string prefix = c.prefix;
        EXPECT_EQ(GuidePagesViewController::pageNames(),
                  (std::vector<std::string>{prefix + "1", prefix + "2", prefix + "3"}));
        auto scroll = guide()->pageScroll();
        EXPECT_EQ(scroll->frame(), (Rect{0, 0, 320, c.height}));
        EXPECT_TRUE(scroll->isPagingEnabled());
        EXPECT_EQ(scroll->contentSize(), (Size{960, c.height}));
        ASSERT_EQ(scroll->subviews().size(), 3u);
        for (int i = 0; i < 3; ++i) {
            auto page = std::dynamic_pointer_cast<ImageView>(scroll->subviews()[static_cast<std::size_t>(i)]);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->frame(), (Rect{320.0 * i, 0, 320, c.height}));
            // A page's picture is decoded when the page first comes into sight: the first one at once.
            EXPECT_EQ(page->image() != nullptr, i == 0);
            // Scrolling is what brings the picture in, so the check for a missing one has to come
            // before it. At offset 320 page 1 fills the width and page 2 is still out of sight,
            // which is why its image is null on the next pass.
            scroll->setContentOffset({320.0 * i, 0});
            ASSERT_NE(page->image(), nullptr);  // the bundle has the pictures
            // The picture is twice the page in both directions, for example 640 x 1136 for a page
            // of 320 x 568.
            EXPECT_EQ(page->image()->size(), (Size{640, c.height == 568 ? 1136.0 : 960.0}));
            // The last page holds the button, so it must accept touches; the other two do not.
            EXPECT_EQ(page->isUserInteractionEnabled(), i == 2);
        }
        scroll->setContentOffset({0, 0});
        auto button = guide()->enterButton();
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->superview(), scroll->subviews()[2].get());
        // Worked out from the centre: with buttonY 496 the top is 496 - 22.5 = 473.5, and 75 + 170
        // / 2 = 160 is the middle of the page.
        EXPECT_EQ(button->frame(), (Rect{75, c.buttonY - 22.5, 170, 45}));
        EXPECT_EQ(button->currentTitle(), "Start");
        EXPECT_NE(button->backgroundImageForState(ControlStateNormal), nullptr);
        EXPECT_EQ(button->backgroundImageForState(ControlStateHighlighted),
                  button->backgroundImageForState(ControlStateNormal));

        // What `dump screen` writes for the window.
        const std::string dump = dumpViewTree(*window);
        const std::string h = c.height == 568 ? "568" : "480";
        for (int i = 0; i < 3; ++i) {
            const std::string line = "ImageView #" + prefix + std::to_string(i + 1) + " (" +
                                     std::to_string(320 * i) + ", 0, 320, " + h + ")";
            EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        }
        // These are the same tops as buttonY - 22.5, written as the dump prints them; the last
        // value belongs to centre 422.
        const std::string y = c.buttonY == 496 ? "473.5" : c.buttonY == 432 ? "409.5" : "399.5";
        EXPECT_NE(dump.find("Button (75, " + y + ", 170, 45) \"Start\""), std::string::npos) << dump;
    }
}

// The guide leaves by its own size towards the side that is the bottom for the given orientation:
// 548 down or up in portrait, 320 left or right in landscape, where y stays at 20. The on-screen
// frame does not depend on the orientation.
TEST_F(GuideTest, OffscreenFrameFollowsTheStatusBarOrientation) {
    auto g = guide();
    struct Case {
        InterfaceOrientation orientation;
        Rect frame;
    };
    const Case cases[] = {
        {InterfaceOrientation::Portrait, {0, 548, 320, 548}},
        {InterfaceOrientation::PortraitUpsideDown, {0, -548, 320, 548}},
        {InterfaceOrientation::LandscapeLeft, {-320, 20, 320, 548}},
        {InterfaceOrientation::LandscapeRight, {320, 20, 320, 548}},
    };
    for (const Case& c : cases) {
        Application::shared().setStatusBarOrientation(c.orientation);
        EXPECT_EQ(g->onscreenFrame(), (Rect{0, 20, 320, 548}));
        EXPECT_EQ(g->offscreenFrame(), c.frame);
    }
    // Without a status bar the guide takes the full 568 points, and the distance it slides grows
    // with it. Portrait has to be set again because the loop ended in LandscapeRight.
    Application::shared().setStatusBarHidden(true);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(g->onscreenFrame(), (Rect{0, 0, 320, 568}));
    EXPECT_EQ(g->offscreenFrame(), (Rect{0, 568, 320, 568}));
}

TEST_F(GuideTest, MainWindowIsTheDelegatesWindowElseTheKeyWindow) {
    auto key = makeWindow();
    EXPECT_EQ(guide()->mainWindow(), key);
    auto window = launch();  // the delegate answers with its own window
    // Made after the launch so that it becomes the key window. The delegate's window and the key
    // window are now different, and the check below can tell which one wins.
    auto other = makeWindow();
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_EQ(guide()->mainWindow(), window);
}

// A memory warning may drop the guide's view only when it is off the window, so the test sends one
// while the guide is appearing and another after it has slid out.
TEST_F(GuideTest, CheckButtonTogglesAndMemoryWarningDropsAHiddenGuidesView) {
    auto g = guide();
    auto button = Button::make();
    g->pressCheckButton(*button);
    EXPECT_TRUE(button->isSelected());
    g->pressCheckButton(*button);
    EXPECT_FALSE(button->isSelected());

    auto window = makeWindow();
    GuidePagesViewController::show();
    g->didReceiveMemoryWarning();
    EXPECT_TRUE(g->isViewLoaded());  // on screen: kept
    clock->advance(0.4);
    GuidePagesViewController::hide();
    clock->advance(0.4);
    g->didReceiveMemoryWarning();
    EXPECT_FALSE(g->isViewLoaded());
}

TEST_F(GuideTest, TransformToSizeStretchesAtScaleOne) {
    // Four bytes per pixel, so the eight values make a row of two pixels.
    std::vector<std::uint8_t> pixels = {255, 0, 0, 255, 0, 0, 255, 255};  // red | blue
    auto image = Image::fromRgba(2, 1, pixels, 2);
    ASSERT_TRUE(image.ok());
    auto scaled = transformImageToSize(*image.value(), {8, 4});
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->size(), (Size{8, 4}));
    // The samples come from the outermost columns, 0 and 7, away from the middle where a stretch
    // may mix red and blue.
    EXPECT_EQ(scaled->pixel(0, 2).r, 255);
    EXPECT_EQ(scaled->pixel(7, 2).b, 255);
}

}  // namespace
