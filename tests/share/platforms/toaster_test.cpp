// The toast: its place by gravity and orientation, the window tag, its duration on the clock, the hidden setting,
// the box leaving the window once it has faded, and the box, text and picture of a toast with a picture.

#include "share/platforms/toaster.h"

#include "share/platforms/sns_handler.h"

#include "platform/graphics/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/ui/render.h"
#include "tests/support/keep_png.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

platform::ImagePtr picture(int width, int height) {
    return platform::Image::fromRgba(width, height, std::vector<std::uint8_t>(std::size_t(width * height) * 4, 90))
        .value();
}

// A toast without a picture: a dark rounded box 40 by 16 points larger than its text, the white 16-point label (20 by 8
// larger than the text) centred in it with its grey shadow, faded in.
TEST_F(ToasterTest, ThePlainBoxAndItsLabel) {
    const std::string text = "Shared to Sina";
    const platform::Font font = platform::Font::systemFont(16);
    const platform::Size t = platform::measureText(text, font, {280, 60});
    auto toast = RAVazivuToaster::makeText(text);
    const auto animations = platform::ViewAnimation::startedCount();
    toast->setDuration(30000).show();
    ASSERT_TRUE(toast->view());
    const auto& box = *toast->view();
    EXPECT_EQ(platform::ViewAnimation::startedCount(), animations + 1);  // the fade in
    EXPECT_EQ(box.bounds().size, (platform::Size{t.width + 40, t.height + 16}));
    EXPECT_EQ(box.backgroundColor(), platform::Color::black().withAlpha(0.6));
    EXPECT_EQ(box.layer().cornerRadius, 8);
    ASSERT_EQ(box.subviews().size(), 1u);
    auto label = std::dynamic_pointer_cast<platform::Label>(box.subviews()[0]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), text);
    EXPECT_EQ(label->font(), font);
    EXPECT_EQ(label->textColor(), platform::Color::whiteColor());
    EXPECT_EQ(label->backgroundColor(), platform::Color::clear());
    EXPECT_EQ(label->numberOfLines(), 0);
    EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Center);
    EXPECT_EQ(label->shadowOffset(), (platform::Size{1, 1}));
    EXPECT_EQ(label->shadowColor(), platform::Color::rgba(1.0 / 3, 1.0 / 3, 1.0 / 3));
    EXPECT_EQ(label->frame(), (platform::Rect{std::ceil(10.0), std::ceil(4.0), t.width + 20, t.height + 8}));
    EXPECT_EQ(box.alpha(), 1);
}

// The chained setters write the toast's own copy of the shared settings (gravity, duration, position and the hidden
// mark, never the pictures or their place); another gravity puts the box at the set point plus the offsets.
TEST_F(ToasterTest, ChainedSettersWriteTheToastsOwnCopy) {
    auto& shared = RAVazivuToasterSettings::getSharedSettings();
    shared.duration = 2500;
    shared.imageLocation = 1;
    shared.images["-99996"] = picture(10, 10);
    auto toast = RAVazivuToaster::makeText("placed");
    const RAVazivuToasterSettings& own = toast->theSettings();
    EXPECT_NE(&own, &shared);
    EXPECT_EQ(own.duration, 2500);
    EXPECT_EQ(own.gravity, shared.gravity);
    EXPECT_EQ(own.imageLocation, 0);
    EXPECT_TRUE(own.images.empty());
    toast->setGravity(7, 5, 6).setPostion({100, 200}).setDuration(30000);
    EXPECT_EQ(shared.duration, 2500);  // the shared settings are left alone
    toast->show();
    ASSERT_TRUE(toast->view());
    EXPECT_EQ(toast->view()->center(), (platform::Point{105, 206}));
    EXPECT_EQ(toast->view()->subviews().size(), 1u);
    advance(29);
    EXPECT_EQ(toast->view()->superview(), window.get());
}

TEST_F(ToasterTest, TheBoxAroundAPictureAndATextAndThePicturesPlaceInIt) {
    struct Case {
        platform::Size image, text;
        int location;
        platform::Rect box, inBox;
    };
    const Case cases[] = {
        // Above the text: as wide as the wider of the two plus 16, both heights plus 24; the picture centred 8 down.
        {{40, 30}, {100, 20}, 0, {0, 0, 116, 74}, {38, 8, 40, 30}},
        {{120, 10}, {100, 20}, 0, {0, 0, 136, 54}, {8, 8, 120, 10}},
        // Left of the text: both widths plus 24, the taller of the two plus 16; the picture 8 in, centred upright.
        {{40, 30}, {100, 20}, 1, {0, 0, 164, 46}, {8, 8, 40, 30}},
        {{30, 50}, {100, 20}, 1, {0, 0, 154, 66}, {8, 8, 30, 50}},
        {{40, 30}, {100, 20}, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width << "x" << c.image.height << " at " << c.location);
        EXPECT_EQ(RAVazivuToaster::toastFrameForImageSize(c.image, c.location, c.text), c.box);
        auto toast = RAVazivuToaster::makeText("t");
        EXPECT_EQ(toast->frameForImage(kRAVazivuToastTypeDefault, c.box), platform::Rect());  // no settings of its own
        toast->theSettings().images[std::to_string(kRAVazivuToastTypeDefault)] =
            picture(int(c.image.width), int(c.image.height));
        toast->theSettings().imageLocation = c.location;
        EXPECT_EQ(toast->frameForImage(kRAVazivuToastTypeDefault, c.box), c.inBox);
        EXPECT_EQ(toast->frameForImage(7, c.box), platform::Rect());  // no picture for that type
    }
}

// Set TOAST_PNG_DIR to keep the screenshots.
TEST_F(ToasterTest, AToastWithAPictureShowsItBesideItsText) {
    const std::string text = "shared";
    const platform::Size t = platform::measureText(text, platform::Font::systemFont(16), {280, 60});
    for (int location : {0, 1}) {
        SCOPED_TRACE(location);
        auto toast = RAVazivuToaster::makeText(text);
        toast->setDuration(30000);
        toast->theSettings().images["-99996"] = picture(40, 30);
        toast->theSettings().imageLocation = location;
        toast->show();
        ASSERT_TRUE(toast->view());
        const platform::Rect box = toast->view()->bounds();
        EXPECT_EQ(box, RAVazivuToaster::toastFrameForImageSize({40, 30}, location, t));
        ASSERT_EQ(toast->view()->subviews().size(), 2u);  // the label, then the picture
        auto label = std::dynamic_pointer_cast<platform::Label>(toast->view()->subviews()[0]);
        auto image = std::dynamic_pointer_cast<platform::ImageView>(toast->view()->subviews()[1]);
        ASSERT_TRUE(label && image);
        EXPECT_EQ(label->textAlignment(), platform::TextAlignment::Left);
        EXPECT_EQ(label->frame().size, (platform::Size{t.width + 20, t.height + 8}));
        // The label's centre as placed, its origin then rounded up to whole points.
        const platform::Point centre = location == 0 ? platform::Point{box.width() / 2, 30 + 16 + (box.height() - 46) / 2}
                                                     : platform::Point{40 + 16 + (box.width() - 56) / 2, box.height() / 2};
        EXPECT_EQ(label->frame().x(), std::ceil(centre.x - (t.width + 20) / 2));
        EXPECT_EQ(label->frame().y(), std::ceil(centre.y - (t.height + 8) / 2));
        EXPECT_EQ(image->frame(), toast->frameForImage(kRAVazivuToastTypeDefault, box));
        EXPECT_EQ(image->image(), toast->theSettings().images["-99996"]);
        advance(0.5);
        testsupport::keepPng("TOAST_PNG_DIR", platform::captureScreen(),
                             "toast_picture_" + std::to_string(location) + ".png");
        toast->removeToast();
    }
}

// The shared settings' picture shows on a toast shown by type before it has settings of its own; a toast that takes
// its copy (show, or any setter) has no pictures, since a copy leaves them out.
TEST_F(ToasterTest, ASharedPictureReachesOnlyAToastWithoutItsOwnSettings) {
    auto& shared = RAVazivuToasterSettings::getSharedSettings();
    shared.images["-99996"] = picture(20, 20);
    shared.imageLocation = 1;
    auto direct = RAVazivuToaster::makeText("direct");
    direct->show(kRAVazivuToastTypeDefault);
    ASSERT_TRUE(direct->view());
    EXPECT_EQ(direct->view()->subviews().size(), 2u);
    auto copied = RAVazivuToaster::makeText("copied");
    copied->show();
    ASSERT_TRUE(copied->view());
    EXPECT_EQ(copied->view()->subviews().size(), 1u);  // the label alone
}

// removeMaskView takes the handler base's toast off the screen; without one it does nothing.
TEST_F(ToasterTest, TheHandlerBasesRemoveMaskViewRemovesItsToast) {
    auto& handler = RAVazivuSnsHandler::shareInstance();
    handler.reset();
    handler.removeMaskView();
    auto toast = RAVazivuToaster::makeText("hello");
    toast->show();
    ASSERT_TRUE(toast->view());
    auto shown = toast->view();
    ASSERT_TRUE(shown->superview());
    handler.setToast(toast);
    handler.removeMaskView();
    EXPECT_FALSE(shown->superview());
    handler.reset();
}

}  // namespace
