// The toast: its place by gravity and orientation, the window tag, its duration on the clock, the hidden setting,
// and the box leaving the window once it has faded.

#include "share/platforms/toaster.h"

#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

class ToasterTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        platform::Application::shared().reset();
        window = platform::Window::make(platform::Rect(0, 0, 320, 480));
        window->setRootViewController(std::make_shared<platform::ViewController>());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        platform::Application::shared().reset();
        ShareFixture::TearDown();
    }
    void advance(double seconds) {
        clock->advance(seconds);
        platform::RunLoop::main().runUntilIdle();
    }
    std::shared_ptr<platform::Window> window;
};

TEST_F(ToasterTest, PlaceByGravityAndOrientation) {
    struct Case {
        int gravity, orientation;
        platform::Point centre;
    };
    const Case cases[] = {
        {kRAVazivuToastGravityBottom, 1, {160, 435}}, {kRAVazivuToastGravityBottom, 3, {45, 240}},
        {kRAVazivuToastGravityTop, 1, {160, 45}},     {kRAVazivuToastGravityTop, 2, {160, 435}},
        {kRAVazivuToastGravityTop, 4, {45, 240}},     {kRAVazivuToastGravityCenter, 3, {160, 240}},
        {7, 1, {0, 0}},
    };
    for (const Case& c : cases) {
        platform::Point p = RAVazivuToaster::centerFor(c.gravity, {320, 480}, c.orientation, {}, 0, 0);
        EXPECT_EQ(p.x, c.centre.x) << c.gravity << "/" << c.orientation;
        EXPECT_EQ(p.y, c.centre.y) << c.gravity << "/" << c.orientation;
    }
    // Offsets follow the orientation.
    platform::Point p = RAVazivuToaster::centerFor(kRAVazivuToastGravityTop, {320, 480}, 3, {}, 5, 7);
    EXPECT_EQ(p.x, 320 - 45 - 7);
    EXPECT_EQ(p.y, 240 - 5);
}

TEST_F(ToasterTest, ShownReplacedAndGoneAfterItsDuration) {
    auto first = RAVazivuToaster::makeText("one");
    first->setDuration(30000).setGravity(kRAVazivuToastGravityBottom);
    first->show();
    ASSERT_TRUE(first->view());
    EXPECT_EQ(first->view()->tag(), kRAVazivuToastTag);
    EXPECT_EQ(first->view()->center().x, 160);
    EXPECT_EQ(first->view()->center().y, 435);
    EXPECT_EQ(first->view()->superview(), window.get());

    auto second = RAVazivuToaster::makeText("two");
    second->setDuration(30000).show();
    EXPECT_EQ(first->view()->superview(), nullptr);  // the second box replaced the first
    advance(29.5);
    EXPECT_EQ(second->view()->superview(), window.get());
    EXPECT_GT(second->view()->alpha(), 0);
    advance(1);
    advance(1);
    EXPECT_EQ(second->view()->superview(), nullptr);  // faded and gone
}

TEST_F(ToasterTest, TurnedWithTheStatusBarAndHiddenByATouch) {
    platform::Application::shared().setStatusBarOrientation(platform::InterfaceOrientation::LandscapeRight);  // 3
    auto toast = RAVazivuToaster::makeText("turned");
    toast->setDuration(30000).setGravity(kRAVazivuToastGravityBottom);
    toast->show();
    ASSERT_TRUE(toast->view());
    EXPECT_EQ(toast->view()->center().x, 45);
    EXPECT_EQ(toast->view()->center().y, 240);
    EXPECT_NEAR(toast->view()->transform().b, 1, 1e-9);  // a quarter turn
    // A touch on the box hides it long before its 30 s.
    platform::tapAt(*window, toast->view()->center());
    advance(1);
    EXPECT_EQ(toast->view()->superview(), nullptr);
}

TEST_F(ToasterTest, HiddenSettingSilencesShowOnly) {
    RAVazivuToasterSettings::getSharedSettings().isHidden = true;
    auto toast = RAVazivuToaster::makeText("quiet");
    toast->show();
    EXPECT_FALSE(toast->view());
    toast->show(kRAVazivuToastTypeDefault);
    EXPECT_TRUE(toast->view());
}

}  // namespace
