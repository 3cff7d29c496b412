/*
 * Checks where content modes place an image, which image an image view shows at a given moment,
 * and what reaches the pixels when its bounds are shifted. Placement is tested on the plain
 * function, without a view. Animation is driven by the virtual clock, so the frame expected at
 * each time can be calculated exactly.
 */
#include "controls_fixture.h"

#include "platform/ui/image_view.h"
#include "platform/ui/render.h"

using namespace platform;
using namespace controlstest;

namespace {

class ImageViewTest : public ControlsTest {};

TEST_F(ImageViewTest, ContentModesPlaceTheContent) {
    // The origin is not zero so that a placement which ignored it would fail: centred content
    // starts at 10 + (100 - 20) / 2 = 50.
    const Rect bounds(10, 0, 100, 50);
    // The content has the same 2:1 shape as the bounds, so aspect fit and aspect fill agree in the
    // table; the tall content further down separates them.
    const Size content{20, 10};
    struct Case {
        ContentMode mode;
        Rect expected;
    };
    for (const Case& c : std::vector<Case>{
             {ContentMode::ScaleToFill, bounds},
             {ContentMode::Redraw, bounds},
             {ContentMode::ScaleAspectFit, Rect(10, 0, 100, 50)},
             {ContentMode::ScaleAspectFill, Rect(10, 0, 100, 50)},
             {ContentMode::Center, Rect(50, 20, 20, 10)},
             {ContentMode::Top, Rect(50, 0, 20, 10)},
             {ContentMode::Bottom, Rect(50, 40, 20, 10)},
             {ContentMode::Left, Rect(10, 20, 20, 10)},
             {ContentMode::Right, Rect(90, 20, 20, 10)},
             {ContentMode::TopLeft, Rect(10, 0, 20, 10)},
             {ContentMode::TopRight, Rect(90, 0, 20, 10)},
             {ContentMode::BottomLeft, Rect(10, 40, 20, 10)},
             {ContentMode::BottomRight, Rect(90, 40, 20, 10)},
         }) {
        EXPECT_EQ(placeContent(c.mode, content, bounds), c.expected) << int(c.mode);
    }
    // Aspect modes with a tall content.
    EXPECT_EQ(placeContent(ContentMode::ScaleAspectFit, {10, 20}, Rect(0, 0, 100, 50)), Rect(37.5, 0, 25, 50));
    // Filling takes the larger scale, 100 / 10 = 10, giving 100 x 200 with y at (50 - 200) / 2 =
    // -75; fitting takes the smaller, 50 / 20 = 2.5.
    EXPECT_EQ(placeContent(ContentMode::ScaleAspectFill, {10, 20}, Rect(0, 0, 100, 50)), Rect(0, -75, 100, 200));
    EXPECT_EQ(placeContent(ContentMode::Center, {0, 0}, Rect(0, 0, 100, 50)), Rect(50, 25, 0, 0));
}

TEST_F(ImageViewTest, WithImageTakesTheImagesSizeInPoints) {
    auto view = ImageView::withImage(solidImage(40, 20, {1, 2, 3, 255}, 2));
    // At scale 2 the 40 x 20 pixels are 20 x 10 points.
    EXPECT_EQ(view->frame(), Rect(0, 0, 20, 10));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->setImage(solidImage(6, 6, {0, 0, 0, 255}));
    view->sizeToFit();
    EXPECT_EQ(view->frame().size, (Size{6, 6}));
}

TEST_F(ImageViewTest, HighlightedImageAndAnimationFrames) {
    auto normal = solidImage(1, 1, {255, 0, 0, 255});
    auto highlighted = solidImage(1, 1, {0, 255, 0, 255});
    auto view = ImageView::make({0, 0, 10, 10});
    view->setImage(normal);
    view->setHighlightedImage(highlighted);
    EXPECT_EQ(view->displayedImage(), normal);
    view->setHighlighted(true);
    EXPECT_EQ(view->displayedImage(), highlighted);

    view->startAnimating();  // no animation images: nothing happens
    EXPECT_FALSE(view->isAnimating());

    std::vector<ImagePtr> frames{solidImage(1, 1, {1, 0, 0, 255}), solidImage(1, 1, {2, 0, 0, 255}),
                                 solidImage(1, 1, {3, 0, 0, 255}), solidImage(1, 1, {4, 0, 0, 255})};
    view->setAnimationImages(frames);
    // The duration covers one whole cycle, so each of the four frames lasts 0.25 s and two cycles
    // end at 2.0 s.
    view->setAnimationDuration(1.0);
    view->setAnimationRepeatCount(2);
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), frames[0]);
    clock->advance(0.3);
    // 0.3 s is past the first 0.25 s, which makes it frame 1.
    EXPECT_EQ(view->displayedImage(), frames[1]);
    clock->advance(1.5);  // 1.8 s: second cycle, frame 3
    EXPECT_EQ(view->displayedImage(), frames[3]);
    clock->advance(0.2);  // two cycles done
    EXPECT_FALSE(view->isAnimating());
    // When the animation ends the view returns to its still image, the highlighted one because
    // that state is still on.
    EXPECT_EQ(view->displayedImage(), highlighted);

    // A repeat count of 0 runs without end, until the animation is stopped.
    view->setAnimationRepeatCount(0);
    view->startAnimating();
    clock->advance(100);
    EXPECT_TRUE(view->isAnimating());
    view->stopAnimating();
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(ImageViewTest, TopModeWithAShiftedBoundsShowsTheMiddleOfAWideCapture) {
    // A capture 320 points wide shown in a 284-point square: content mode top, bounds shifted by (320 - 284) / 2.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 320; ++x) pixels.insert(pixels.end(), {std::uint8_t(x < 160 ? 255 : 0), 0, 0, 255});
    }
    auto capture = Image::fromRgba(320, 4, std::move(pixels)).value();
    auto square = View::make({0, 0, 284, 4});
    auto view = ImageView::make({0, 0, 320, 4});
    view->setContentMode(ContentMode::Top);
    view->setImage(capture);
    view->setFrame({0, 0, 284, 4});
    // The size equals the frame's, so only the origin moves. Top mode centres the image in these
    // bounds at 18 + (284 - 320) / 2 = 0, and the origin of 18 then shifts it 18 points left in
    // the square.
    view->setBounds({18, 0, 284, 4});
    square->addSubview(view);
    auto image = renderView(*square, 1);
    ASSERT_NE(image, nullptr);
    // Column 0 of the square is column 18 of the capture; the colour changes at capture column 160 = square 142.
    EXPECT_EQ(image->pixel(0, 1).r, 255);
    EXPECT_EQ(image->pixel(141, 1).r, 255);
    EXPECT_EQ(image->pixel(143, 1).r, 0);
    EXPECT_EQ(image->pixel(143, 1).a, 255);
}

}  // namespace
