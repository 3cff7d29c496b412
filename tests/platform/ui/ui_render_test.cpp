/*
 * Builds small view and layer trees, paints them into bitmaps with renderView or captureScreen,
 * and checks single pixels against the expected colours. The view tests mostly render at scale 1,
 * where one point is one pixel. The screen captures are 640 by 1136 pixels for 320 by 568 points,
 * so their point coordinates are doubled before a pixel is read. Alerts and the keyboard are drawn
 * over whatever windows are up, and the keyboard's position follows the fixture's clock, which has
 * to be advanced between captures. The last test compares the text dump of a tree instead of
 * pixels.
 */
#include "ui_core_fixture.h"

#include "platform/graphics/context.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"

using namespace platform;
using namespace uitest;

namespace {

class RenderTest : public UiCoreTest {
protected:
    static Rgba at(const ImagePtr& image, int x, int y) { return image->pixel(x, y); }
    // Allows a difference of 2 per channel for rounding: alpha 0.5 is 127.5 of 255 and is compared
    // with 128. Alpha defaults to opaque, so a clear pixel fails the check even where black is
    // expected.
    static bool is(Rgba p, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        return std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2 && std::abs(p.a - a) <= 2;
    }
};

const Color kRed = Color::rgba(1, 0, 0);
const Color kBlue = Color::rgba(0, 0, 1);

// The parent covers 0 to 10 and the child, at (5, 5) inside it, covers 5 to 15 of the root. Pixel
// 7 lies in both, and pixel 12 lies in the child alone.
TEST_F(RenderTest, BackgroundsSubviewsClippingAndScale) {
    auto root = View::make({0, 0, 20, 20});
    auto parent = View::make({0, 0, 10, 10});
    parent->setBackgroundColor(kRed);
    auto child = View::make({5, 5, 10, 10});
    child->setBackgroundColor(kBlue);
    root->addSubview(parent);
    parent->addSubview(child);

    auto image = renderView(*root, 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), 20);
    EXPECT_TRUE(is(at(image, 2, 2), 255, 0, 0));
    EXPECT_TRUE(is(at(image, 7, 7), 0, 0, 255));
    EXPECT_TRUE(is(at(image, 12, 12), 0, 0, 255));  // not clipped: the child shows beyond its parent
    EXPECT_EQ(at(image, 18, 2).a, 0);                // nothing drawn there

    // Clipping cuts the child down to 5 to 10, so pixel 7 stays blue and pixel 12 falls back to
    // clear.
    parent->setClipsToBounds(true);
    image = renderView(*root, 1);
    EXPECT_TRUE(is(at(image, 7, 7), 0, 0, 255));
    EXPECT_EQ(at(image, 12, 12).a, 0);

    image = renderView(*root, 2);
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(image->scale(), 2);
    // At scale 2, pixel 15 is point 7.5, still within the part of the child that clipping leaves.
    EXPECT_TRUE(is(at(image, 15, 15), 0, 0, 255));

    image = renderView(*root);  // the screen's scale (2 on the default profile)
    EXPECT_EQ(image->pixelWidth(), 40);
    EXPECT_EQ(renderView(*View::make()), nullptr);  // nothing to draw into
}

TEST_F(RenderTest, HiddenAndAlpha) {
    auto root = View::make({0, 0, 10, 10});
    auto a = View::make({0, 0, 5, 10});
    a->setBackgroundColor(kRed);
    a->setAlpha(0.5);
    auto b = View::make({5, 0, 5, 10});
    b->setBackgroundColor(kBlue);
    b->setHidden(true);
    root->addSubview(a);
    root->addSubview(b);
    auto image = renderView(*root, 1);
    // The red channel reads 255, not 128: pixel() gives colours that are not multiplied by their
    // alpha.
    EXPECT_TRUE(is(at(image, 2, 5), 255, 0, 0, 128));
    EXPECT_EQ(at(image, 7, 5).a, 0);
}

TEST_F(RenderTest, LayerContentsBorderCornerRadiusAndSublayers) {
    auto view = View::make({0, 0, 20, 20});
    auto green = Image::fromRgba(1, 1, {0, 255, 0, 255});
    ASSERT_TRUE(green.ok());
    // The image is a single pixel, so green at (5, 5) shows that contents are stretched over the
    // layer's bounds.
    view->layer().setContents(*green);
    view->layer().borderWidth = 2;
    view->layer().borderColor = Color::black();
    auto plain = Layer::make();
    plain->setFrame({10, 10, 5, 5});
    plain->backgroundColor = kBlue;
    view->layer().addSublayer(plain);

    auto image = renderView(*view, 1);
    EXPECT_TRUE(is(at(image, 5, 5), 0, 255, 0));
    EXPECT_TRUE(is(at(image, 12, 12), 0, 0, 255));
    // The border lies inside the bounds: 2 wide on a 20-wide layer, it takes x 0 to 2 and 18 to
    // 20, over the contents. Pixels 0 and 19 are the outermost columns.
    EXPECT_TRUE(is(at(image, 0, 10), 0, 0, 0));
    EXPECT_TRUE(is(at(image, 19, 10), 0, 0, 0));

    auto round = View::make({0, 0, 20, 20});
    round->setBackgroundColor(kRed);
    round->layer().cornerRadius = 8;
    image = renderView(*round, 1);
    // The centre of the corner pixel, (0.5, 0.5), is about 10.6 from the arc's centre at (8, 8),
    // more than the radius of 8, so the background leaves it clear.
    EXPECT_EQ(at(image, 0, 0).a, 0);
    EXPECT_TRUE(is(at(image, 10, 10), 255, 0, 0));
}

TEST_F(RenderTest, TransformsAndBoundsOriginsMoveWhatIsDrawn) {
    auto root = View::make({0, 0, 20, 10});
    auto child = View::make({0, 0, 10, 10});
    child->setBackgroundColor(kRed);
    // The frame was set to 0 to 10 first; the translation then draws the child at 10 to 20,
    // leaving pixel 5 empty.
    child->setTransform(AffineTransform::translation(10, 0));
    root->addSubview(child);
    auto image = renderView(*root, 1);
    EXPECT_EQ(at(image, 5, 5).a, 0);
    EXPECT_TRUE(is(at(image, 15, 5), 255, 0, 0));

    // Scrolling the root by 10 points brings the child back to the left edge.
    root->setBounds({10, 0, 20, 10});
    // With a bounds origin of 10, pixel 5 shows the root's x 15, which is inside the moved child.
    image = renderView(*root, 1);
    EXPECT_TRUE(is(at(image, 5, 5), 255, 0, 0));
}

TEST_F(RenderTest, DrawHookPaintsAboveTheBackgroundInBoundsCoordinates) {
    class Painted : public View {
    public:
        using View::View;
        // Coordinates here start at the view's own corner, which lies at (5, 5) in the root. The
        // first square lands on pixels 5 to 10. The second starts at 13 and is cut off at the
        // view's edge, 15, so pixel 17 stays clear. Pixel 11 is touched by neither and keeps the
        // red background.
        void draw(BitmapContext& context) override {
            context.setFillColor(Color::rgba(0, 0, 1));
            context.fillRect({0, 0, 5, 5});
            context.fillRect({8, 8, 100, 100});  // kept to the bounds
        }
    };
    auto root = View::make({0, 0, 20, 20});
    auto painted = std::make_shared<Painted>(Rect{5, 5, 10, 10});
    painted->setBackgroundColor(kRed);
    root->addSubview(painted);
    auto image = renderView(*root, 1);
    EXPECT_TRUE(is(at(image, 6, 6), 0, 0, 255));
    EXPECT_TRUE(is(at(image, 11, 11), 255, 0, 0));
    EXPECT_TRUE(is(at(image, 14, 14), 0, 0, 255));
    EXPECT_EQ(at(image, 17, 17).a, 0);
}

TEST_F(RenderTest, DrawHookStartsFromTheDefaultColoursWhateverTheBackgrounds) {
    // A view that fills and strokes without choosing a colour or a line width gets opaque black and width 1,
    // whether it has a background of its own or only its ancestors have.
    class Plain : public View {
    public:
        using View::View;
        // The half-point offsets put the one-wide stroke on whole pixels: the left edge at 5.5
        // covers 5 to 6. With the view at (5, 5), that edge is column 10 of the image, and pixel
        // (12, 12) falls in the unpainted middle of the stroked square.
        void draw(BitmapContext& context) override {
            context.fillRect({0, 0, 4, 4});
            context.strokeRect({5.5, 5.5, 3, 3});
            fill = context.fillColor();
            stroke = context.strokeColor();
            width = context.lineWidth();
        }
        // Copies of the context's state, read by the test after rendering. The width starts at 0,
        // so finding 1 also proves that draw() ran.
        Color fill, stroke;
        double width = 0;
    };
    const Color kGreen = Color::rgba(0, 0.8, 0);
    for (bool ownBackground : {false, true}) {
        SCOPED_TRACE(ownBackground ? "own background" : "ancestors' backgrounds");
        auto root = View::make({0, 0, 20, 20});
        root->setBackgroundColor(Color::whiteColor());
        auto parent = View::make({0, 0, 20, 20});
        parent->setBackgroundColor(kGreen);
        // Painting this parent needs a green fill, a red stroke and a width of 2 just before the
        // child draws, so any state carried over would show in the child's colours or width.
        parent->layer().borderWidth = 2;
        parent->layer().borderColor = kRed;
        root->addSubview(parent);
        auto plain = std::make_shared<Plain>(Rect{5, 5, 10, 10});
        if (ownBackground) plain->setBackgroundColor(kBlue);
        parent->addSubview(plain);
        auto image = renderView(*root, 1);
        EXPECT_TRUE(is(at(image, 7, 7), 0, 0, 0));    // the fill
        EXPECT_TRUE(is(at(image, 10, 12), 0, 0, 0));  // the stroke, one point wide
        // Inside the stroked square the nearest background shows through: the view's own blue, or
        // the parent's green, where 0.8 * 255 = 204.
        EXPECT_TRUE(ownBackground ? is(at(image, 12, 12), 0, 0, 255) : is(at(image, 12, 12), 0, 204, 0));
        EXPECT_EQ(plain->fill, Color::black());
        EXPECT_EQ(plain->stroke, Color::black());
        EXPECT_EQ(plain->width, 1);
    }
}

// Renderings of one size follow one another in one bitmap once the last picture is let go; a picture still held
// is never drawn over, and each rendering starts clear (opaque: black).
TEST_F(RenderTest, ARenderingReusesTheLastBitmapOnlyWhenNobodyHoldsIt) {
    auto root = View::make({0, 0, 12, 10});
    auto red = View::make({0, 0, 6, 10});
    red->setBackgroundColor(kRed);
    root->addSubview(red);
    ImagePtr held = renderView(*root, 1);
    // The address serves to tell one bitmap from another. While held is alive its memory cannot be
    // handed out again, so the comparison below is meaningful.
    const std::uint8_t* heldMemory = held->drawnPixels().data();
    red->setFrame({6, 0, 6, 10});
    ImagePtr next = renderView(*root, 1);
    EXPECT_NE(next->drawnPixels().data(), heldMemory);
    EXPECT_TRUE(is(at(held, 2, 2), 255, 0, 0));  // unchanged
    EXPECT_EQ(at(held, 8, 2).a, 0);

    // Taken before the reset, and afterwards compared but not read through.
    const std::uint8_t* nextMemory = next->drawnPixels().data();
    next.reset();
    // The new red strip ends at x 3, while the previous picture was red from 6 to 12. Pixel 8
    // would therefore still be red if the reused bitmap were not cleared.
    red->setFrame({0, 0, 3, 10});
    ImagePtr third = renderView(*root, 1);
    EXPECT_EQ(third->drawnPixels().data(), nextMemory);
    EXPECT_TRUE(is(at(third, 1, 2), 255, 0, 0));
    EXPECT_EQ(at(third, 8, 2).a, 0);  // the last picture's red is gone
    third.reset();
    // The third argument asks for an opaque picture: the bare part at x 8 is then black with alpha
    // 255, where the earlier renderings gave alpha 0.
    ImagePtr opaque = renderView(*root, 1, true);
    EXPECT_TRUE(is(at(opaque, 8, 2), 0, 0, 0));
    EXPECT_TRUE(opaque->isOpaque());
}

TEST_F(RenderTest, ScreenCaptureIsOpaqueAndEncodes) {
    auto window = makeWindow();
    auto v = View::make({0, 0, 320, 100});
    v->setBackgroundColor(Color::whiteColor());
    window->addSubview(v);
    // A second, smaller window above the first, as an overlay.
    auto overlay = Window::make({0, 200, 320, 100});
    overlay->setWindowLevel(kWindowLevelAlert);
    overlay->setBackgroundColor(kRed);
    overlay->setHidden(false);
    auto image = captureScreen();
    ASSERT_NE(image, nullptr);
    // Pixel (10, 420) is point (5, 210), in the overlay's 200 to 300 band. Further down, pixel 800
    // is point 400, which no coloured view covers, so it comes out black.
    EXPECT_TRUE(is(at(image, 10, 420), 255, 0, 0));
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 1136);
    EXPECT_TRUE(is(at(image, 10, 10), 255, 255, 255));
    EXPECT_TRUE(is(at(image, 10, 800), 0, 0, 0));
    auto png = image->encodePng();
    ASSERT_TRUE(png.ok());
    // A PNG file opens with one non-text byte followed by the letters PNG, hence the substring
    // from index 1.
    EXPECT_EQ(png->str().substr(1, 3), "PNG");
}

TEST_F(RenderTest, ShownAlertsAreDrawnAboveTheWindowsUntilDismissed) {
    auto window = makeWindow();
    auto v = View::make({0, 0, 320, 568});
    v->setBackgroundColor(Color::whiteColor());
    window->addSubview(v);
    auto alert = AlertView::make("Error", "未安装JY", {}, "取消");
    alert->show();
    auto image = captureScreen();
    ASSERT_NE(image, nullptr);
    // White dimmed to 60 % is 0.6 * 255 = 153. The next probe, pixel (70, 568), is point (35,
    // 284), half-way down the screen.
    EXPECT_TRUE(is(at(image, 10, 10), 153, 153, 153));  // the screen dimmed to 60 %
    // The box in the middle of the screen, lighter than the dimmed screen around it.
    EXPECT_GT(at(image, 320 - 250, 568).r, 200);
    // Passing false for the animation lets the very next capture show the plain white again,
    // without advancing the clock.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(is(at(captureScreen(), 10, 10), 255, 255, 255));
    AlertView::reset();
}

TEST_F(RenderTest, TheKeyboardIsDrawnWhereItIsOnTheClockAboveTheNormalWindows) {
    auto window = makeWindow();
    window->setBackgroundColor(kRed);
    // How many sampled pixels of a band of the screen (points) are not the red beneath the keyboard.
    auto notRed = [](const ImagePtr& image, double top, double bottom) {
        int count = 0, all = 0;
        // The band is given in points and sampled at every third pixel both ways. The bottom row
        // is left out, so two bands that meet at one height share no row.
        for (int y = int(top * 2); y < int(bottom * 2); y += 3)
            for (int x = 0; x < 640; x += 3, ++all)
                if (!is(at(image, x, y), 255, 0, 0)) ++count;
        return std::pair{count, all};
    };

    Keyboard::show();  // at its begin frame, below the screen
    EXPECT_EQ(notRed(captureScreen(), 0, 568).first, 0);
    // The keyboard rises from 568 to 352, which is 216 points; half of that is 108, and 568 - 108
    // = 460.
    clock->advance(Keyboard::kAnimationDuration / 2);  // half-way: its top at 460
    auto rising = captureScreen();
    EXPECT_EQ(notRed(rising, 0, 460).first, 0);
    auto [covered, sampled] = notRed(rising, 460, 568);
    // The lower band has 72 sampled rows of 214 pixels, 15408 in all, so more than 13867 must
    // differ from red.
    EXPECT_GT(covered, sampled * 9 / 10);
    clock->advance(Keyboard::kAnimationDuration / 2);

    auto shown = captureScreen();
    EXPECT_EQ(notRed(shown, 0, 352).first, 0);
    // The two names are already bound above, so std::tie assigns to them instead of declaring new
    // ones.
    std::tie(covered, sampled) = notRed(shown, 352, 568);
    EXPECT_GT(covered, sampled * 9 / 10);
    EXPECT_TRUE(is(at(shown, 2, 2 * 356), 209, 213, 219));  // the tray, left of the q key
    EXPECT_TRUE(is(at(shown, 2 * 16, 2 * (352 + 20)), 255, 255, 255));  // the q key's cap
    EXPECT_TRUE(is(at(shown, 2 * 250, 2 * (352 + 180)), 172, 179, 188));  // return, grey for "return"

    // A window of the alert level lies above it.
    auto overlay = Window::make({0, 400, 320, 100});
    overlay->setWindowLevel(kWindowLevelAlert);
    overlay->setBackgroundColor(kBlue);
    overlay->setHidden(false);
    // Point (16, 420) lies inside both the overlay and the keyboard's area, so blue here means
    // that the overlay was painted later.
    EXPECT_TRUE(is(at(captureScreen(), 2 * 16, 2 * 420), 0, 0, 255));

    Keyboard::hide();
    clock->advance(Keyboard::kAnimationDuration);
    // The overlay must go before the last count, since its blue would be counted as not red.
    overlay->setHidden(true);
    EXPECT_EQ(notRed(captureScreen(), 0, 568).first, 0);
}

TEST_F(RenderTest, DumpListsClassFrameStateAndExtraText) {
    class Titled : public View {
    public:
        using View::View;
        std::string className() const override { return "Button"; }
        std::string visibleText() const override { return "Next"; }
    };
    auto root = View::make({0, 0, 320, 568});
    auto button = std::make_shared<Titled>(Rect{60, 218.5, 100, 100});
    button->setAccessibilityIdentifier("next");
    button->setTag(3);
    auto label = View::make({0, 0, 12.25, 20});
    label->setHidden(true);
    label->setAlpha(0.7);
    root->addSubview(button);
    button->addSubview(label);
    // Nesting is shown by two spaces per level, and fractions are printed without padding zeros.
    // Tag, hidden and alpha are left out where they were not changed, as on the root. Unlike a
    // rendering, the dump still lists a hidden view.
    EXPECT_EQ(dumpViewTree(*root),
              "View (0, 0, 320, 568)\n"
              "  Button #next (60, 218.5, 100, 100) tag=3 \"Next\"\n"
              "    View (0, 0, 12.25, 20) hidden alpha=0.7\n");
}

}  // namespace
