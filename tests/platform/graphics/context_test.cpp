#include "platform/graphics/context.h"

#include "tests/platform/graphics/solid_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr double kPi = 3.14159265358979323846;
const Rgba kClear{0, 0, 0, 0};
const Rgba kRed{255, 0, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

BitmapContext make(Size size, double scale = 1, bool opaque = false) {
    Result<BitmapContext> ctx = BitmapContext::create(size, scale, opaque);
    EXPECT_TRUE(ctx.ok()) << (ctx.ok() ? "" : ctx.error().message);
    return std::move(ctx).value();
}

using testing_images::solidImage;

bool near(Rgba got, Rgba want, int tolerance = 2) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

int countNonClear(const Image& image) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) n += image.pixel(x, y).a != 0;
    }
    return n;
}

TEST(BitmapContextTest, SizeScaleAndPixels) {
    BitmapContext ctx = make({320, 480}, 2);
    EXPECT_EQ(ctx.pixelWidth(), 640);
    EXPECT_EQ(ctx.pixelHeight(), 960);
    ImagePtr image = ctx.makeImage();
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (Size{320, 480}));
    EXPECT_EQ(image->pixel(5, 5), kClear);
    // Fractional sizes round up to whole pixels.
    EXPECT_EQ(make({10.25, 3}, 2).pixelWidth(), 21);
    EXPECT_EQ(make({160, 160}, 1).pixelWidth(), 160);
}

// Taking the picture hands on the context's own memory: the same pixels as a copy, opaque or with alpha.
TEST(BitmapContextTest, TakenImageEqualsTheCopy) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        auto ctx = BitmapContext::create({12, 7}, 2, opaque);
        ASSERT_TRUE(ctx.ok());
        ctx->setFillColor(Color{0.2, 0.4, 0.6, 0.5});
        ctx->fillRect({1, 1, 8, 4});
        ctx->setFillColor(Color{1, 0, 0, 1});
        ctx->fillRect({6, 3, 5, 3});
        ImagePtr copy = ctx->makeImage();
        ImagePtr taken = std::move(ctx.value()).takeImage();
        EXPECT_EQ(taken->scale(), 2);
        EXPECT_EQ(taken->size(), (Size{12, 7}));
        EXPECT_TRUE(taken->rgba() == copy->rgba());
        EXPECT_EQ(taken->isOpaque(), opaque);
    }
}

// Another context drawn straight from its pixels lands exactly as its picture drawn as an image (semi-transparent
// colours included, stretched, with alpha, and a context drawn into itself); a copy keeps the picture of the moment.
TEST(BitmapContextTest, DrawnContextEqualsItsPictureAndACopyStaysAsItWas) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        BitmapContext source = make({10, 6}, 2, opaque);
        source.setFillColor(Color{0.2, 0.4, 0.6, 0.5});
        source.fillRect({1, 1, 8, 4});
        source.setFillColor(Color{1, 0.5, 0, 0.3});
        source.fillEllipseInRect({3, 0, 6, 6});
        Result<BitmapContext> copy = source.copy();
        ASSERT_TRUE(copy.ok());
        EXPECT_EQ(copy->pixelWidth(), 20);
        EXPECT_EQ(copy->scale(), 2);
        EXPECT_EQ(copy->isOpaque(), opaque);
        EXPECT_TRUE(copy->makeImage()->rgba() == source.makeImage()->rgba());

        for (Rect target : {Rect(0, 0, 10, 6), Rect(2.5, 1, 7, 9)}) {
            BitmapContext viaImage = make({12, 10}, 2), direct = make({12, 10}, 2);
            for (BitmapContext* c : {&viaImage, &direct}) {
                c->setFillColor(Color{0, 0.7, 0.3, 0.6});
                c->fillRect({0, 0, 6, 10});
                c->setAlpha(0.8);
            }
            viaImage.drawImage(*source.makeImage(), target);
            direct.drawContext(source, target);
            EXPECT_TRUE(direct.makeImage()->rgba() == viaImage.makeImage()->rgba());
            viaImage.drawImage(*viaImage.makeImage(), Rect(0, 0, 6, 5));
            direct.drawContext(direct, Rect(0, 0, 6, 5));
            EXPECT_TRUE(direct.makeImage()->rgba() == viaImage.makeImage()->rgba());
        }

        // Drawing on after the copy changes the source alone.
        source.setFillColor(Color{0, 0, 1, 1});
        source.fillRect({0, 0, 10, 6});
        EXPECT_EQ(source.makeImage()->pixel(1, 1), kBlue);
        EXPECT_NE(copy->makeImage()->pixel(1, 1), kBlue);
        EXPECT_EQ(copy->makeImage()->pixel(0, 0), opaque ? (Rgba{0, 0, 0, 255}) : kClear);
    }
}

TEST(BitmapContextTest, BadSizesAreErrors) {
    for (Size s : {Size{0, 10}, Size{10, -1}, Size{NAN, 1}, Size{100000, 100000}}) {
        Result<BitmapContext> ctx = BitmapContext::create(s, 1);
        ASSERT_FALSE(ctx.ok()) << s.width << " x " << s.height;
        EXPECT_EQ(ctx.error().domain, kImageErrorDomain);
    }
    EXPECT_FALSE(BitmapContext::create({10, 10}, 0).ok());
}

TEST(BitmapContextTest, ImageDrawnAtTwiceScaleAndCropped) {
    // A 20 × 10 point picture (40 × 20 pixels at scale 2) drawn into a 2× context of its size.
    ImagePtr picture = solidImage(40, 20, kBlue, 2);
    BitmapContext ctx = make({30, 15}, 2);
    ctx.drawImage(picture, Rect{5, 2.5, 20, 10});
    ImagePtr shot = ctx.makeImage();
    ASSERT_EQ(shot->pixelWidth(), 60);
    ASSERT_EQ(shot->pixelHeight(), 30);
    EXPECT_EQ(shot->pixel(10, 5), kBlue);
    EXPECT_EQ(shot->pixel(49, 24), kBlue);
    EXPECT_EQ(shot->pixel(9, 5), kClear);
    EXPECT_EQ(shot->pixel(50, 24), kClear);

    // The horizontally centred square of side 15 points is 30 × 30 pixels.
    ImagePtr square = shot->cropped(Rect{(60 - 30) / 2.0, 0, 30, 30}).value();
    EXPECT_EQ(square->pixelWidth(), 30);
    EXPECT_EQ(square->pixelHeight(), 30);
    EXPECT_EQ(square->size(), (Size{15, 15}));
}

TEST(BitmapContextTest, ImageIsStretchedToTheRect) {
    // A 2 × 1 picture (red, blue) stretched over 40 × 10: left half red, right half blue, no fading at the edges.
    std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 0, 255, 255};
    ImagePtr picture = Image::fromRgba(2, 1, px).value();
    BitmapContext ctx = make({40, 10});
    ctx.drawImage(picture, Rect{0, 0, 40, 10});
    ImagePtr shot = ctx.makeImage();
    EXPECT_EQ(shot->pixel(0, 0), kRed);
    EXPECT_EQ(shot->pixel(5, 9), kRed);
    EXPECT_EQ(shot->pixel(39, 9), kBlue);
    EXPECT_EQ(shot->pixel(34, 0), kBlue);
}

// A picture with cap insets is drawn nine-slice: the corners keep their pixels, the edges stretch along their side,
// the middle both ways; caps wider than the rect shrink in proportion; insets that are no numbers count as none.
TEST(BitmapContextTest, CapInsetsKeepTheCornersAndStretchTheMiddle) {
    // 5 x 5 pixels at scale 1: a red 2-pixel frame around a blue middle pixel, caps of 2 on every side.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool middle = x == 2 && y == 2;
            px.insert(px.end(), {static_cast<std::uint8_t>(middle ? 0 : 255), 0, static_cast<std::uint8_t>(middle ? 255 : 0), 255});
        }
    ImagePtr framed = Image::fromRgba(5, 5, px).value()->resizableImageWithCapInsets({2, 2, 2, 2});

    BitmapContext wide = make({20, 10});
    wide.drawImage(*framed, Rect{0, 0, 20, 10});
    ImagePtr shot = wide.makeImage();
    for (Point p : {Point{0, 0}, Point{1, 1}, Point{19, 0}, Point{18, 8}, Point{0, 9}, Point{10, 1}, Point{1, 5}})
        EXPECT_EQ(shot->pixel(static_cast<int>(p.x), static_cast<int>(p.y)), kRed) << p.x << "," << p.y;
    for (Point p : {Point{2, 2}, Point{10, 5}, Point{17, 7}})
        EXPECT_EQ(shot->pixel(static_cast<int>(p.x), static_cast<int>(p.y)), kBlue) << p.x << "," << p.y;

    // Narrower than its caps: the caps share the width, nothing is drawn outside the rect.
    BitmapContext narrow = make({6, 6});
    narrow.drawImage(*framed, Rect{1, 1, 2, 4});
    ImagePtr small = narrow.makeImage();
    EXPECT_EQ(countNonClear(*small), 8);
    EXPECT_EQ(small->pixel(1, 1), kRed);
    EXPECT_EQ(small->pixel(2, 4), kRed);

    // Insets that are no numbers, or endless, are none: the picture stretches whole and the context keeps working.
    for (double odd : {static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
        SCOPED_TRACE(odd);
        ImagePtr oddCaps = framed->resizableImageWithCapInsets({odd, odd, odd, odd});
        EXPECT_FALSE(oddCaps->hasCapInsets());
        BitmapContext ctx = make({10, 10});
        ctx.drawImage(*oddCaps, Rect{0, 0, 10, 10});
        ImagePtr plain = ctx.makeImage();
        EXPECT_EQ(countNonClear(*plain), 100);
        EXPECT_EQ(plain->pixel(0, 0), kRed);
        ctx.setFillColor(Color{0, 1, 0, 1});
        ctx.fillRect({0, 0, 1, 1});
        EXPECT_EQ(ctx.makeImage()->pixel(0, 0), (Rgba{0, 255, 0, 255}));
    }
}

TEST(BitmapContextTest, DrawingAppliesTheOrientation) {
    // Stored 3 × 2 with distinct colours; drawn at its seen size, the context must show what upright() shows.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            px.insert(px.end(), {static_cast<std::uint8_t>(80 * x), static_cast<std::uint8_t>(200 * y), 7, 255});
        }
    }
    ImagePtr stored = Image::fromRgba(3, 2, px).value();
    for (ImageOrientation o : {ImageOrientation::Up, ImageOrientation::Down, ImageOrientation::Left,
                               ImageOrientation::Right, ImageOrientation::UpMirrored, ImageOrientation::DownMirrored,
                               ImageOrientation::LeftMirrored, ImageOrientation::RightMirrored}) {
        ImagePtr image = stored->withOrientation(o);
        BitmapContext ctx = make(image->size());
        ctx.drawImage(image, Rect{Point{}, image->size()});
        ImagePtr shot = ctx.makeImage();
        ImagePtr up = image->upright();
        ASSERT_EQ(shot->pixelWidth(), up->pixelWidth());
        ASSERT_EQ(shot->pixelHeight(), up->pixelHeight());
        for (int y = 0; y < up->pixelHeight(); ++y) {
            for (int x = 0; x < up->pixelWidth(); ++x) {
                EXPECT_TRUE(near(shot->pixel(x, y), up->pixel(x, y)))
                    << "orientation " << static_cast<int>(o) << " at " << x << "," << y;
            }
        }
    }
}

TEST(BitmapContextTest, FillStrokeAndClearRectangles) {
    BitmapContext ctx = make({4, 4}, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect(Rect{1, 1, 2, 2});
    ImagePtr shot = ctx.makeImage();
    EXPECT_EQ(shot->pixel(2, 2), kRed);
    EXPECT_EQ(shot->pixel(5, 5), kRed);
    EXPECT_EQ(shot->pixel(1, 1), kClear);
    EXPECT_EQ(shot->pixel(6, 6), kClear);

    ctx.clearRect(Rect{1, 1, 1, 1});
    shot = ctx.makeImage();
    EXPECT_EQ(shot->pixel(2, 2), kClear);
    EXPECT_EQ(shot->pixel(5, 5), kRed);

    // A 1-point line around (0.5, 0.5, 3, 3) at scale 2 covers whole pixels.
    BitmapContext s = make({4, 4}, 2);
    s.setStrokeColor(Color::rgba(0, 0, 1));
    s.strokeRect(Rect{0.5, 0.5, 3, 3});
    shot = s.makeImage();
    EXPECT_EQ(shot->pixel(0, 4), kBlue);
    EXPECT_EQ(shot->pixel(1, 4), kBlue);
    EXPECT_EQ(shot->pixel(4, 4), kClear);
}

// A line width of 0 strokes the thinnest line the bitmap shows: one pixel wide, at every scale and under every
// transform, with every stroking call.
TEST(BitmapContextTest, WidthZeroStrokesOnePixelWideLines) {
    struct Case {
        const char* name;
        double scale;
        double zoom;  // a scale transform of user space
    };
    const Case cases[] = {{"scale 1", 1, 1}, {"scale 2", 2, 1}, {"scale 2, zoomed by 5", 2, 5}, {"scale 3", 3, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A horizontal line through the middle of a pixel row, so that the pen covers whole pixels.
        const double y = (10.5 / c.scale) / c.zoom;
        for (int call = 0; call < 3; ++call) {
            BitmapContext ctx = make({20, 20}, c.scale);
            ctx.scaleBy(c.zoom, c.zoom);
            ctx.setStrokeColor(Color::rgba(0, 0, 1));
            ctx.setLineWidth(0);
            EXPECT_EQ(ctx.lineWidth(), 0);
            const double right = (16 / c.scale) / c.zoom;
            if (call == 0) {
                ctx.beginPath();
                ctx.moveTo({0, y});
                ctx.lineTo({right, y});
                ctx.strokePath();
            } else if (call == 1) {
                ctx.strokeRect(Rect{0, y, right, (6 / c.scale) / c.zoom});
            } else {
                ctx.strokeEllipseInRect(Rect{0, y, right, (6 / c.scale) / c.zoom});
            }
            ImagePtr shot = ctx.makeImage();
            if (call < 2) {
                EXPECT_EQ(shot->pixel(8, 10), kBlue) << "call " << call;
                EXPECT_EQ(shot->pixel(8, 9), kClear) << "call " << call;
                EXPECT_EQ(shot->pixel(8, 11), kClear) << "call " << call;
            } else {
                EXPECT_GT(countNonClear(*shot), 0) << "the ellipse shows";
                EXPECT_EQ(shot->pixel(8, 13), kClear) << "the inside is not filled";
            }
        }
    }
    // Width 1 at scale 2 is two pixels: width 0 is thinner.
    BitmapContext wide = make({20, 20}, 2);
    wide.beginPath();
    wide.moveTo({0, 5});
    wide.lineTo({8, 5});
    wide.strokePath();
    EXPECT_EQ(wide.makeImage()->pixel(4, 9).a, 255);
    EXPECT_EQ(wide.makeImage()->pixel(4, 10).a, 255);
}

TEST(BitmapContextTest, DefaultsAreOpaqueBlackAndWidthOne) {
    BitmapContext ctx = make({4, 4});
    EXPECT_EQ(ctx.fillColor(), Color::black());
    EXPECT_EQ(ctx.strokeColor(), Color::black());
    EXPECT_EQ(ctx.lineWidth(), 1);
    EXPECT_EQ(ctx.alpha(), 1);
    ctx.fillRect(Rect{0, 0, 1, 1});
    EXPECT_EQ(ctx.makeImage()->pixel(0, 0), (Rgba{0, 0, 0, 255}));
}

TEST(BitmapContextTest, OpaqueContextStartsBlackAndHasNoAlpha) {
    BitmapContext ctx = make({3, 3}, 1, true);
    EXPECT_TRUE(ctx.isOpaque());
    ctx.setFillColor(Color::rgba(1, 1, 1, 0.5));
    ctx.fillRect(Rect{0, 0, 1, 3});
    ImagePtr shot = ctx.makeImage();
    EXPECT_TRUE(shot->isOpaque());
    EXPECT_EQ(shot->pixel(2, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near(shot->pixel(0, 0), {128, 128, 128, 255}, 1));
}

TEST(BitmapContextTest, AlphaMultipliesEverything) {
    BitmapContext ctx = make({2, 1});
    ctx.setAlpha(0.5);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillRect(Rect{0, 0, 1, 1});
    ctx.drawImage(solidImage(1, 1, kBlue), Rect{1, 0, 1, 1});
    ImagePtr shot = ctx.makeImage();
    EXPECT_TRUE(near(shot->pixel(0, 0), {255, 0, 0, 128}, 1));
    EXPECT_TRUE(near(shot->pixel(1, 0), {0, 0, 255, 128}, 1));
}

TEST(BitmapContextTest, TransformsAndSavedState) {
    BitmapContext ctx = make({10, 10}, 2);
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.saveState();
    ctx.translate(2, 3);
    ctx.scaleBy(2, 2);
    EXPECT_EQ(ctx.ctm(), (AffineTransform{2, 0, 0, 2, 2, 3}));
    ctx.setFillColor(Color::rgba(0, 0, 1));
    ctx.fillRect(Rect{0, 0, 1, 1});  // points 2...4 × 3...5 → pixels 4...8 × 6...10
    ctx.restoreState();
    EXPECT_EQ(ctx.fillColor(), Color::rgba(1, 0, 0));
    EXPECT_TRUE(ctx.ctm().isIdentity());
    ctx.restoreState();  // unmatched: nothing happens
    ImagePtr shot = ctx.makeImage();
    EXPECT_EQ(shot->pixel(4, 6), kBlue);
    EXPECT_EQ(shot->pixel(7, 9), kBlue);
    EXPECT_EQ(shot->pixel(8, 10), kClear);
    EXPECT_EQ(shot->pixel(3, 6), kClear);

    // A quarter turn about the origin moves (1, 0) to (0, 1).
    BitmapContext r = make({4, 4});
    r.translate(2, 2);
    r.rotate(kPi / 2);
    r.fillRect(Rect{0, 0, 2, 1});  // becomes x 1...2, y 2...4
    shot = r.makeImage();
    EXPECT_EQ(shot->pixel(1, 2).a, 255);
    EXPECT_EQ(shot->pixel(1, 3).a, 255);
    EXPECT_EQ(shot->pixel(2, 2).a, 0);
    EXPECT_EQ(shot->pixel(3, 1).a, 0);
}

TEST(BitmapContextTest, SingularTransformDrawsNothingUntilRestored) {
    BitmapContext ctx = make({4, 4});
    ctx.saveState();
    ctx.scaleBy(0, 1);
    ctx.fillRect(Rect{0, 0, 4, 4});
    ctx.translate(NAN, 0);
    ctx.fillRect(Rect{0, 0, 4, 4});
    EXPECT_EQ(countNonClear(*ctx.makeImage()), 0);
    ctx.restoreState();
    ctx.fillRect(Rect{0, 0, 1, 1});
    EXPECT_EQ(countNonClear(*ctx.makeImage()), 1);
}

TEST(BitmapContextTest, ClipLimitsDrawing) {
    BitmapContext ctx = make({4, 4});
    ctx.saveState();
    ctx.clipToRect(Rect{1, 1, 2, 1});
    ctx.fillRect(Rect{0, 0, 4, 4});
    ctx.restoreState();
    ImagePtr shot = ctx.makeImage();
    EXPECT_EQ(countNonClear(*shot), 2);
    EXPECT_EQ(shot->pixel(1, 1).a, 255);
    EXPECT_EQ(shot->pixel(2, 1).a, 255);

    // Clipping to a rounded path cuts the corners of a fill.
    BitmapContext rounded = make({20, 20});
    rounded.addRoundedRect(Rect{0, 0, 20, 20}, 8);
    rounded.clipToPath();
    rounded.fillRect(Rect{0, 0, 20, 20});
    shot = rounded.makeImage();
    EXPECT_EQ(shot->pixel(0, 0).a, 0);
    EXPECT_EQ(shot->pixel(10, 10).a, 255);
    EXPECT_EQ(shot->pixel(10, 0).a, 255);
}

TEST(BitmapContextTest, EllipsesArcsAndPaths) {
    BitmapContext ctx = make({20, 20});
    ctx.setFillColor(Color::rgba(1, 0, 0));
    ctx.fillEllipseInRect(Rect{0, 0, 20, 20});
    ImagePtr shot = ctx.makeImage();
    EXPECT_EQ(shot->pixel(10, 10), kRed);
    EXPECT_GT(shot->pixel(0, 10).a, 0);  // the edge is anti-aliased
    EXPECT_EQ(shot->pixel(1, 1).a, 0);
    EXPECT_EQ(shot->pixel(19, 19).a, 0);

    // The rounded box of the progress display: four arcs of radius 10 the same way round, closed, filled in the
    // default colour.
    BitmapContext box = make({60, 40});
    const Rect r{0, 0, 60, 40};
    box.beginPath();
    box.moveTo({r.minX() + 10, r.minY()});
    box.addArc({r.maxX() - 10, r.minY() + 10}, 10, 3 * kPi / 2, 0, true);
    box.addArc({r.maxX() - 10, r.maxY() - 10}, 10, 0, kPi / 2, true);
    box.addArc({r.minX() + 10, r.maxY() - 10}, 10, kPi / 2, kPi, true);
    box.addArc({r.minX() + 10, r.minY() + 10}, 10, kPi, 3 * kPi / 2, true);
    box.closePath();
    box.fillPath();
    shot = box.makeImage();
    EXPECT_EQ(shot->pixel(30, 20), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(shot->pixel(30, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(shot->pixel(0, 0).a, 0);
    EXPECT_EQ(shot->pixel(59, 39).a, 0);

    // A triangle from lines, stroked: the path is used up afterwards.
    BitmapContext tri = make({10, 10});
    tri.moveTo({0, 0});
    tri.lineTo({10, 0});
    tri.lineTo({0, 10});
    tri.closePath();
    tri.fillPath();
    tri.strokePath();  // nothing left to stroke
    shot = tri.makeImage();
    EXPECT_EQ(shot->pixel(2, 2).a, 255);
    EXPECT_EQ(shot->pixel(8, 8).a, 0);

    // A curve and a shape call in between: fillRect leaves the path being built alone.
    BitmapContext curve = make({10, 10});
    curve.moveTo({0, 10});
    curve.curveTo({0, 0}, {10, 0}, {10, 10});
    curve.fillRect(Rect{0, 0, 1, 1});
    curve.closePath();
    curve.fillPath();
    shot = curve.makeImage();
    EXPECT_EQ(shot->pixel(5, 8).a, 255);
    EXPECT_EQ(shot->pixel(0, 0).a, 255);
    EXPECT_EQ(shot->pixel(9, 1).a, 0);
}

TEST(BitmapContextTest, LinearGradientFillsTheClip) {
    BitmapContext ctx = make({11, 2});
    ctx.drawLinearGradient({0, 0}, {11, 0}, {{0, Color::black()}, {1, Color::whiteColor()}});
    ImagePtr shot = ctx.makeImage();
    EXPECT_LT(shot->pixel(0, 0).r, 20);
    EXPECT_GT(shot->pixel(10, 1).r, 235);
    EXPECT_TRUE(near(shot->pixel(5, 0), {128, 128, 128, 255}, 4));
}

TEST(BitmapContextTest, TextIsDrawnWhereItIsMeasured) {
    const Font font = Font::systemFont(20);
    BitmapContext ctx = make({200, 100});
    ctx.setFillColor(Color::rgba(0, 0, 1));
    Size drawn = ctx.drawText("Hello", Point{10, 10}, font);
    EXPECT_EQ(drawn, measureText("Hello", font));
    Size boxed = ctx.drawText("one two three four", Rect{10, 40, 80, 60}, font, TextAlignment::Center);
    EXPECT_EQ(boxed, measureText("one two three four", font, Size{80, 60}));
    ImagePtr shot = ctx.makeImage();
    // Ink lands inside the measured boxes and nowhere else.
    EXPECT_GT(countNonClear(*shot), 50);
    for (int y = 0; y < shot->pixelHeight(); ++y) {
        for (int x = 0; x < shot->pixelWidth(); ++x) {
            if (shot->pixel(x, y).a == 0) continue;
            const bool inFirst = x >= 8 && x < 10 + drawn.width + 2 && y >= 8 && y < 10 + drawn.height + 2;
            const bool inBox = x >= 8 && x < 92 && y >= 38 && y < 40 + boxed.height + 2;
            EXPECT_TRUE(inFirst || inBox) << x << "," << y;
        }
    }
}

TEST(BitmapContextTest, OddInputsLeaveTheContextWorking) {
    BitmapContext ctx = make({4, 4});
    ctx.fillEllipseInRect(Rect{0, 0, 1e-300, 1e-300});
    ctx.drawImage(solidImage(2, 2, kBlue), Rect{0, 0, 1e-300, 1});
    ctx.drawImage(solidImage(2, 2, kBlue), Rect{0, 0, NAN, 1});
    ctx.drawText("abc", Point{0, 0}, Font{"Helvetica", NAN, false});
    ctx.drawText("abc", Rect{0, 0, 4, 4}, Font{"Helvetica", -3, false});
    ctx.moveTo({NAN, 1});
    ctx.addArc({1, 1}, NAN, 0, 1, true);
    ctx.setLineWidth(NAN);
    ctx.setAlpha(NAN);
    ctx.strokePath();
    ctx.clipToRect(Rect{0, 0, INFINITY, 4});
    ctx.setAlpha(1);
    ctx.fillRect(Rect{1, 1, 1, 1});
    EXPECT_EQ(countNonClear(*ctx.makeImage()), 1);
    EXPECT_EQ(ctx.lineWidth(), 1);
}

// A picture with soft edges and see-through colours, as pages draw them.
BitmapContext softPicture(bool opaque) {
    BitmapContext ctx = make({23, 17}, 1, opaque);
    ctx.setFillColor(Color{0.2, 0.4, 0.6, 0.5});
    ctx.fillEllipseInRect({1.3, 0.7, 20, 14});
    ctx.setFillColor(Color{1, 0.5, 0.1, 0.3});
    ctx.fillRect({6.5, 3.25, 14, 12});
    ctx.setStrokeColor(Color{0.9, 0.1, 0.7, 0.8});
    ctx.setLineWidth(1.7);
    ctx.strokeEllipseInRect({4, 4, 9, 11});
    return ctx;
}

// The files libpng's simplified writer makes of straight RGBA: what this project wrote before pictures were kept in
// their drawn form.
std::string simplifiedPng(const Image& straight) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(straight.pixelWidth());
    image.height = static_cast<png_uint_32>(straight.pixelHeight());
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, straight.rgba().data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, straight.rgba().data(), 0, nullptr));
    out.resize(size);
    return out;
}

// A picture taken from a context keeps its pixels as drawn, and everything read from it is what its straight pixels
// give: each pixel, the PNG file (byte for byte libpng's simplified writer's), the JPEG file, a crop, a turn and a
// drawing of it.
TEST(BitmapContextTest, ADrawnPictureReadsAsItsStraightPixels) {
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque);
        BitmapContext ctx = softPicture(opaque);
        ImagePtr drawn = ctx.makeImage();
        EXPECT_EQ(drawn->pixelForm(), opaque ? PixelForm::PremultipliedOpaque : PixelForm::Premultiplied);
        ImagePtr straight = Image::fromRgba(23, 17, drawn->rgba()).value();
        EXPECT_EQ(drawn->isOpaque(), opaque);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 23; ++x) ASSERT_EQ(drawn->pixel(x, y), straight->pixel(x, y)) << x << ", " << y;

        const std::string png = drawn->encodePng().value().str();
        EXPECT_EQ(png, straight->encodePng().value().str());
        EXPECT_EQ(png, simplifiedPng(*straight));
        EXPECT_EQ(drawn->encodeJpeg(0.8).value().str(), straight->encodeJpeg(0.8).value().str());

        ImagePtr crop = drawn->cropped({3, 2, 11, 9}).value();
        EXPECT_EQ(crop->pixelForm(), drawn->pixelForm());
        EXPECT_TRUE(crop->rgba() == straight->cropped({3, 2, 11, 9}).value()->rgba());
        ImagePtr turned = drawn->withOrientation(ImageOrientation::Right)->upright();
        EXPECT_EQ(turned->pixelForm(), drawn->pixelForm());
        EXPECT_TRUE(turned->rgba() == straight->withOrientation(ImageOrientation::Right)->upright()->rgba());

        BitmapContext fromDrawn = make({30, 20}), fromStraight = make({30, 20});
        fromDrawn.drawImage(*drawn, {2.5, 1, 25, 18});
        fromStraight.drawImage(*straight, {2.5, 1, 25, 18});
        EXPECT_TRUE(fromDrawn.makeImage()->rgba() == fromStraight.makeImage()->rgba());
    }
}

// A picture made again and again at one size draws into the memory of the last one once that is let go; a picture
// still held somewhere (or shared by a copy with another scale) is never drawn over.
TEST(BitmapContextTest, AReusedBitmapStartsClearAndNeverTouchesAPictureStillHeld) {
    ImagePtr first = std::move(softPicture(false)).takeImage();
    const std::uint8_t* memory = first->drawnPixels().data();
    const std::vector<std::uint8_t> firstPixels(first->drawnPixels().begin(), first->drawnPixels().end());
    auto same = [&](const ImagePtr& image) { return std::ranges::equal(image->drawnPixels(), firstPixels); };

    ImagePtr held = first;  // still held elsewhere: new memory
    BitmapContext second = BitmapContext::createReusing(std::move(first), {23, 17}).value();
    second.fillRect({0, 0, 2, 2});
    ImagePtr secondPicture = std::move(second).takeImage();
    EXPECT_NE(secondPicture->drawnPixels().data(), memory);
    EXPECT_TRUE(same(held));

    ImagePtr scaledCopy = held->withScale(2);  // shares the pixels
    EXPECT_NE(BitmapContext::createReusing(std::move(held), {23, 17}).value().makeImage()->pixel(10, 8), kRed);
    EXPECT_TRUE(same(scaledCopy));

    const std::uint8_t* secondMemory = secondPicture->drawnPixels().data();
    BitmapContext third = BitmapContext::createReusing(std::move(secondPicture), {23, 17}).value();
    EXPECT_EQ(countNonClear(*third.makeImage()), 0);  // cleared
    ImagePtr thirdPicture = std::move(third).takeImage();
    EXPECT_EQ(thirdPicture->drawnPixels().data(), secondMemory);

    // Another size, or a picture of a file: new memory, as create() makes it.
    BitmapContext other = BitmapContext::createReusing(std::move(thirdPicture), {24, 17}).value();
    EXPECT_EQ(other.pixelWidth(), 24);
    EXPECT_EQ(countNonClear(*other.makeImage()), 0);
    EXPECT_EQ(BitmapContext::createReusing(solidImage(23, 17, kRed), {23, 17}, 1, true).value().makeImage()->pixel(3, 3),
              (Rgba{0, 0, 0, 255}));
}

// A rectangle path filled in `color`, the whole of a 23 x 17 bitmap and a little more unless `rect` says otherwise.
void fillWhole(BitmapContext& c, Color color, Rect rect = {-1, -1, 25, 19}) {
    c.setFillColor(color);
    c.addRect(rect);
    c.fillPath();
}

// A reused bitmap still holds the last picture's pixels until its first drawing: whatever that drawing is (another
// context copied over the whole of it, or laid over part of it, see-through, clipped, or anything else), the result
// is what a new bitmap would show.
TEST(BitmapContextTest, AReusedBitmapDrawsAsANewOne) {
    struct Case {
        const char* what;
        void (*draw)(BitmapContext&, const BitmapContext& source);
    } cases[] = {
        {"the whole source", [](BitmapContext& c, const BitmapContext& s) { c.drawContext(s, {0, 0, 23, 17}); }},
        {"the whole source, transformed to it",
         [](BitmapContext& c, const BitmapContext& s) { c.translate(3, 2); c.drawContext(s, {-3, -2, 23, 17}); }},
        {"part of it", [](BitmapContext& c, const BitmapContext& s) { c.drawContext(s, {2, 1, 23, 17}); }},
        {"stretched", [](BitmapContext& c, const BitmapContext& s) { c.drawContext(s, {0, 0, 23, 18}); }},
        {"see-through", [](BitmapContext& c, const BitmapContext& s) { c.setAlpha(0.5); c.drawContext(s, {0, 0, 23, 17}); }},
        {"clipped", [](BitmapContext& c, const BitmapContext& s) { c.clipToRect({0, 0, 10, 17}); c.drawContext(s, {0, 0, 23, 17}); }},
        {"within its bounds", [](BitmapContext& c, const BitmapContext& s) { c.clipToRect({0, 0, 23, 17}); c.drawContext(s, {0, 0, 23, 17}); }},
        {"a fill", [](BitmapContext& c, const BitmapContext&) { c.fillRect({1, 1, 4, 4}); }},
        {"text", [](BitmapContext& c, const BitmapContext&) { c.drawText("Hi", Point{1, 1}, Font::systemFont(9)); }},
        {"an image", [](BitmapContext& c, const BitmapContext&) { c.drawImage(*solidImage(2, 2, kBlue), {3, 3, 5, 5}); }},
        {"a copy", [](BitmapContext& c, const BitmapContext&) { BitmapContext copied = c.copy().value(); c = std::move(copied); }},
        {"itself", [](BitmapContext& c, const BitmapContext&) { c.fillRect({1, 1, 4, 4}); c.drawContext(c, {5, 5, 10, 10}); }},
        // A background laid over the whole picture: a rectangle path filled (the opaque, uncut one needs no clearing).
        {"a path over the whole of it", [](BitmapContext& c, const BitmapContext&) { fillWhole(c, Color::rgba(0, 0, 1)); }},
        {"a path over the whole of it by lines", [](BitmapContext& c, const BitmapContext&) {
             c.setFillColor(Color::rgba(0, 1, 0));
             c.moveTo({-1, 18}); c.lineTo({-1, -1}); c.lineTo({24, -1}); c.lineTo({24, 18}); c.closePath();
             c.fillPath(); }},
        {"a path over the whole of it, scaled to it", [](BitmapContext& c, const BitmapContext&) {
             c.scaleBy(0.5, 0.5); fillWhole(c, Color::rgba(0, 0, 1), {0, 0, 46, 34}); }},
        {"a see-through colour over the whole of it", [](BitmapContext& c, const BitmapContext&) {
             fillWhole(c, Color{0, 0, 1, 0.5}); }},
        {"a path over the whole of it at half alpha", [](BitmapContext& c, const BitmapContext&) {
             c.setAlpha(0.5); fillWhole(c, Color::rgba(0, 0, 1)); }},
        {"a path over the whole of it, clipped", [](BitmapContext& c, const BitmapContext&) {
             c.clipToRect({0, 0, 10, 17}); fillWhole(c, Color::rgba(0, 0, 1)); }},
        {"a path over the whole of it, turned", [](BitmapContext& c, const BitmapContext&) {
             c.rotate(0.05); fillWhole(c, Color::rgba(0, 0, 1), {-5, -5, 40, 30}); }},
        {"a path over all but an edge", [](BitmapContext& c, const BitmapContext&) {
             fillWhole(c, Color::rgba(0, 0, 1), {0, 0, 22.5, 17}); }},
        {"a path over the whole of it with another inside", [](BitmapContext& c, const BitmapContext&) {
             c.addRect({2, 2, 4, 4}); fillWhole(c, Color::rgba(0, 0, 1)); }},
        {"a rounded path over the whole of it", [](BitmapContext& c, const BitmapContext&) {
             c.setFillColor(Color::rgba(0, 0, 1)); c.addRoundedRect({0, 0, 23, 17}, 4); c.fillPath(); }},
    };
    for (bool opaque : {false, true}) {
        const BitmapContext source = softPicture(opaque);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (opaque ? ", opaque" : ""));
            BitmapContext fresh = make({23, 17}, 1, opaque);
            c.draw(fresh, source);
            ImagePtr leftOver = std::move(softPicture(!opaque)).takeImage();  // what the memory holds
            BitmapContext reused = BitmapContext::createReusing(std::move(leftOver), {23, 17}, 1, opaque).value();
            c.draw(reused, source);
            EXPECT_TRUE(reused.makeImage()->rgba() == fresh.makeImage()->rgba());
        }
    }
}

// Two contexts exchange their pictures; each goes on drawing with its own state (transform, colours, line width,
// alpha, current path), as it would have on its own bitmap.
TEST(BitmapContextTest, ExchangedPixelsKeepEachContextsState) {
    BitmapContext drawing = make({12, 10}, 2), spare = make({12, 10}, 2), expected = make({12, 10}, 2);
    for (BitmapContext* c : {&drawing, &expected}) {
        c->setFillColor(Color::rgba(1, 0, 0));
        c->fillRect({0, 0, 12, 10});
        c->translate(2, 1);
        c->setLineWidth(3);
        c->setFillColor(Color{0, 0.5, 1, 0.6});
        c->setStrokeColor(Color{0, 1, 0, 1});
        c->setAlpha(0.9);
        c->beginPath();
        c->moveTo({1, 1});
        c->lineTo({6, 1});
        c->lineTo({6, 5});
    }
    spare.setFillColor(Color::rgba(0, 0, 1));
    spare.fillRect({0, 0, 12, 10});
    const PixelMemory drawn = drawing.makeImage()->rgba(), spareDrawn = spare.makeImage()->rgba();

    ASSERT_TRUE(drawing.exchangePixels(spare));
    EXPECT_TRUE(drawing.makeImage()->rgba() == spareDrawn);
    EXPECT_TRUE(spare.makeImage()->rgba() == drawn);
    // The drawing goes on as it would have on its own bitmap; the other keeps the red picture.
    expected.clearRect({-2, -1, 12, 10});
    drawing.clearRect({-2, -1, 12, 10});
    for (BitmapContext* c : {&drawing, &expected}) {
        c->closePath();
        c->strokePath();
        c->fillRect({0, 0, 3, 3});
    }
    EXPECT_TRUE(drawing.makeImage()->rgba() == expected.makeImage()->rgba());
    EXPECT_TRUE(spare.makeImage()->rgba() == drawn);

    // Refused, and nothing moves: another size, a saved state, a clip.
    BitmapContext smaller = make({11, 10}, 2);
    EXPECT_FALSE(drawing.exchangePixels(smaller));
    drawing.saveState();
    EXPECT_FALSE(drawing.exchangePixels(spare));
    drawing.restoreState();
    drawing.clipToRect({0, 0, 5, 5});
    EXPECT_FALSE(drawing.exchangePixels(spare));
    EXPECT_TRUE(spare.makeImage()->rgba() == drawn);
}

TEST(BitmapContextTest, CoversAnswersWhetherARectangleReachesEveryPixel) {
    struct Case {
        const char* what;
        void (*setUp)(BitmapContext&);
        Rect rect;
        bool covers;
    } cases[] = {
        {"the bitmap", [](BitmapContext&) {}, {0, 0, 10, 8}, true},
        {"more than the bitmap", [](BitmapContext&) {}, {-1, -1, 20, 20}, true},
        {"a pixel short", [](BitmapContext&) {}, {0, 0, 10, 7.5}, false},
        {"turned upside down", [](BitmapContext&) {}, {10, 8, -10, -8}, true},
        {"moved", [](BitmapContext& c) { c.translate(1, 0); }, {0, 0, 10, 8}, false},
        {"moved back", [](BitmapContext& c) { c.translate(1, 0); }, {-2, 0, 10, 8}, true},
        {"scaled", [](BitmapContext& c) { c.scaleBy(0.5, 0.5); }, {0, 0, 20, 16}, true},
        {"rotated", [](BitmapContext& c) { c.rotate(0.1); }, {-100, -100, 200, 200}, false},
        {"clipped", [](BitmapContext& c) { c.clipToRect({0, 0, 4, 4}); }, {0, 0, 10, 8}, false},
        {"clipped round", [](BitmapContext& c) { c.addEllipseInRect({-20, -20, 50, 50}); c.clipToPath(); },
         {0, 0, 10, 8}, false},
        {"clipped to more than the bitmap", [](BitmapContext& c) { c.clipToRect({-1, 0, 100, 100}); }, {0, 0, 10, 8},
         true},
        {"clip restored", [](BitmapContext& c) { c.saveState(); c.clipToRect({0, 0, 5, 5}); c.restoreState(); },
         {0, 0, 10, 8}, true},
        {"not finite", [](BitmapContext&) {}, {0, 0, INFINITY, 8}, false},
    };
    for (const Case& c : cases) {
        BitmapContext ctx = make({5, 4}, 2);
        c.setUp(ctx);
        ctx.scaleBy(0.5, 0.5);  // in pixels
        EXPECT_EQ(ctx.covers(c.rect), c.covers) << c.what;
    }
}

TEST(BitmapContextTest, MovedContextKeepsDrawing) {
    BitmapContext a = make({2, 2});
    a.fillRect(Rect{0, 0, 1, 1});
    BitmapContext b = std::move(a);
    b.fillRect(Rect{1, 1, 1, 1});
    EXPECT_EQ(countNonClear(*b.makeImage()), 2);
}

}  // namespace
}  // namespace platform
