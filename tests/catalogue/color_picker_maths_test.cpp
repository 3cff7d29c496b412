// The colour picker's maths: conversions and the two images, read back from PNG files.

#include "catalogue/hsb_color.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace catalogue {
namespace {

using platform::Rgba;

// Writes the image as a PNG file and reads it back, as a person would look at it.
platform::ImagePtr throughPngFile(const platform::ImagePtr& image, const testsupport::TempDir& dir,
                                  const std::string& name) {
    // The function returns a value, so gtest's ASSERT macros, which leave a function without one,
    // cannot be used here; failures are noted with EXPECT instead.
    auto png = image->encodePng();
    EXPECT_TRUE(png.ok());
    testsupport::writeFile(dir / name, std::string(png.value().view()));
    auto back = platform::Image::fromFile(dir / name);
    EXPECT_TRUE(back.ok());
    return back.value();
}

TEST(HsbMaths, HueBarRunsThroughTheHueCircle) {
    testsupport::TempDir dir;
    // The array is both input and working space: the component chosen by the index is overwritten
    // column by column, so its starting value does not matter.
    float hsb[3] = {0, 1, 1};
    auto bar = MakeHueBarImage(0, hsb);
    ASSERT_TRUE(bar);
    EXPECT_EQ(hsb[0], 1.0f);  // the component is left at its last column's value
    auto image = throughPngFile(bar, dir, "hue_bar.png");
    ASSERT_EQ(image->pixelWidth(), 256);
    ASSERT_EQ(image->pixelHeight(), 1);
    // Column x stands for hue x / 255. Columns 85 and 170 fall exactly on one and two thirds of
    // the circle, green and blue, and column 255 is a full turn, red again.
    const std::pair<int, Rgba> columns[] = {
        {0, {255, 0, 0, 255}}, {85, {0, 255, 0, 255}}, {170, {0, 0, 255, 255}}, {255, {255, 0, 0, 255}}};
    for (auto [x, colour] : columns) EXPECT_EQ(image->pixel(x, 0), colour) << "column " << x;
}

TEST(HsbMaths, BarOfAnotherComponentKeepsTheOtherTwo) {
    // Saturation running from 0 to 1 at hue 0 (red) and brightness 1: white to red.
    float hsb[3] = {0, 0, 1};
    auto bar = MakeHueBarImage(1, hsb);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->pixel(0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(bar->pixel(255, 0), (Rgba{255, 0, 0, 255}));
    // The components that were not chosen must come back unchanged, as the caller's array is
    // passed in directly.
    EXPECT_EQ(hsb[0], 0.0f);
    EXPECT_EQ(hsb[2], 1.0f);
    // Brightness from 0 to 1 at full blue.
    float blue[3] = {240 / 360.0f, 1, 0};
    // In this array the hue is a fraction of a turn, hence 240 / 360. The square image below takes
    // degrees instead.
    auto dark = MakeHueBarImage(2, blue);
    EXPECT_EQ(dark->pixel(0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(dark->pixel(255, 0).b, 255);
}

TEST(HsbMaths, BarRefusesAComponentOutsideTheArray) {
    float hsb[3] = {0, 1, 1};
    // The valid indexes are 0, 1 and 2. An index on either side of them, or no array, gives no
    // image instead of a read or write out of bounds.
    EXPECT_FALSE(MakeHueBarImage(3, hsb));
    EXPECT_FALSE(MakeHueBarImage(-1, hsb));
    EXPECT_FALSE(MakeHueBarImage(0, nullptr));
}

TEST(HsbMaths, SquareOfHueZero) {
    testsupport::TempDir dir;
    auto square = MakeSatBrightSquareImage(0);
    ASSERT_TRUE(square);
    auto image = throughPngFile(square, dir, "square.png");
    ASSERT_EQ(image->pixelWidth(), 256);
    ASSERT_EQ(image->pixelHeight(), 256);
    // 255 x 255 >> 8 is 254: the top row never reaches 255.
    EXPECT_EQ(image->pixel(0, 0), (Rgba{254, 254, 254, 255}));
    EXPECT_EQ(image->pixel(255, 0), (Rgba{254, 0, 0, 255}));
    // Column 128 has lost about half of its white: green and blue are 255 - 128 = 127 before the
    // brightness is applied, and 127 x 255 >> 8 = 126.
    EXPECT_EQ(image->pixel(128, 0), (Rgba{254, 126, 126, 255}));
    // The rows run from bright to dark, so the bottom row has brightness 0 and is black at
    // whatever saturation.
    for (int x = 0; x < 256; ++x) EXPECT_EQ(image->pixel(x, 255), (Rgba{0, 0, 0, 255})) << "column " << x;
    // Half way down: (254 x 127) >> 8 for white.
    EXPECT_EQ(image->pixel(0, 128), (Rgba{126, 126, 126, 255}));
}

TEST(HsbMaths, SquareOfOtherHuesEndsInThePureHue) {
    // Hues are in degrees, and 360 must give the same corner as 0. The top left corner has
    // saturation 0 and is therefore the same for all four hues.
    const std::pair<float, Rgba> cases[] = {
        {120, {0, 254, 0, 255}}, {240, {0, 0, 254, 255}}, {60, {254, 254, 0, 255}}, {360, {254, 0, 0, 255}}};
    for (auto [hue, topRight] : cases) {
        auto square = MakeSatBrightSquareImage(hue);
        ASSERT_TRUE(square);
        EXPECT_EQ(square->pixel(255, 0), topRight) << "hue " << hue;
        EXPECT_EQ(square->pixel(0, 0), (Rgba{254, 254, 254, 255})) << "hue " << hue;
    }
}

TEST(HsbMaths, BitmapContextNeedsABufferAndARow) {
    // One row is 256 pixels of 4 bytes, 1024 in all. The context works on the caller's memory, so
    // the buffer must hold that much per row and stay alive while the context is in use.
    std::uint8_t buffer[1024] = {};
    auto context = MakeBGRXBitmapContext(1, buffer);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bytesPerRow(), 1024u);
    EXPECT_EQ(context->height(), 1);
    buffer[0] = 10;  // blue
    buffer[1] = 20;  // green
    buffer[2] = 30;  // red
    buffer[3] = 77;  // skipped
    // The bytes were written straight into the buffer after the context was made, and the image
    // still shows them.
    auto image = context->makeImage();
    ASSERT_TRUE(image);
    // The bytes stand as blue, green, red and one unused, so 10, 20, 30 read back as red 30, green
    // 20, blue 10. The 77 is ignored and alpha is 255.
    EXPECT_EQ(image->pixel(0, 0), (Rgba{30, 20, 10, 255}));
    EXPECT_FALSE(MakeBGRXBitmapContext(0, buffer));
    EXPECT_FALSE(MakeBGRXBitmapContext(1, nullptr));
}

TEST(HsbMaths, HueToRgbBySector) {
    struct Case {
        float hue;
        float r, g, b;
    };
    // Within a sector one channel runs linearly: 30 degrees is half way from red to yellow, so
    // green is 0.5, and 330 is half way from magenta back to red, so blue is 0.5.
    const Case cases[] = {
        {0, 1, 0, 0},   {30, 1, 0.5f, 0}, {60, 1, 1, 0},  {120, 0, 1, 0},  {180, 0, 1, 1},
        {240, 0, 0, 1}, {300, 1, 0, 1},   {330, 1, 0, 0.5f}, {360, 1, 0, 0},
    };
    for (const auto& c : cases) {
        float r, g, b;
        HueSatBrightToRGB(c.hue, r, g, b);
        EXPECT_FLOAT_EQ(r, c.r) << c.hue;
        EXPECT_FLOAT_EQ(g, c.g) << c.hue;
        EXPECT_FLOAT_EQ(b, c.b) << c.hue;
    }
}

TEST(HsbMaths, RgbToHueKeepTable) {
    // Hue and saturation go in as well as out: with keep set, a colour that does not settle them
    // leaves the old values standing. Hue is a fraction of a turn here.
    struct Case {
        const char* what;
        float r, g, b;
        float hueBefore, saturationBefore;
        bool keep;
        float hue, saturation, brightness;
    };
    // Grey has no spread between its channels and so no hue; black has no saturation either. The
    // full turn is kept for red just when the old hue was 1, while an old hue of 0.5 is replaced
    // by 0. Magenta first gives (0 - 1) / 6 = -1/6, and one turn is added to make 5/6.
    const Case cases[] = {
        {"red over hue 1 keeps 1", 1, 0, 0, 1, 0.3f, true, 1, 1, 1},
        {"red over hue 1 without keep", 1, 0, 0, 1, 0.3f, false, 0, 1, 1},
        {"grey keeps the hue", 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, true, 0.4f, 0, 0.5f},
        {"grey without keep", 0.5f, 0.5f, 0.5f, 0.4f, 0.3f, false, 0, 0, 0.5f},
        {"black keeps hue and saturation", 0, 0, 0, 0.4f, 0.3f, true, 0.4f, 0.3f, 0},
        {"black without keep", 0, 0, 0, 0.4f, 0.3f, false, 0, 0, 0},
        {"green", 0, 1, 0, 0.9f, 0, true, 1 / 3.0f, 1, 1},
        {"blue", 0, 0, 0.5f, 0, 0, true, 2 / 3.0f, 1, 0.5f},
        {"magenta wraps below 0", 1, 0, 1, 0, 0, false, 5 / 6.0f, 1, 1},
        {"pale orange", 1, 0.75f, 0.5f, 0, 0, false, 1 / 12.0f, 0.5f, 1},
        {"red over hue 0.5 takes 0", 1, 0, 0, 0.5f, 0, true, 0, 1, 1},
    };
    for (const auto& c : cases) {
        // Brightness starts at a value outside its range, so a conversion that failed to write it
        // would show up.
        float hue = c.hueBefore, saturation = c.saturationBefore, brightness = -1;
        RGBToHueSatBright(c.r, c.g, c.b, hue, saturation, brightness, c.keep);
        EXPECT_FLOAT_EQ(hue, c.hue) << c.what;
        EXPECT_FLOAT_EQ(saturation, c.saturation) << c.what;
        EXPECT_FLOAT_EQ(brightness, c.brightness) << c.what;
    }
}

TEST(HsbMaths, ConversionsRoundTrip) {
    const float colours[][3] = {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.3f}, {0.5f, 0.5f, 0.1f}, {0.3f, 0.8f, 0.7f}};
    for (const auto& rgb : colours) {
        float hue = 0, saturation = 0, brightness = 0;
        RGBToHueSatBright(rgb[0], rgb[1], rgb[2], hue, saturation, brightness, false);
        float pure[3];
        // One conversion gives the hue as a fraction and the other takes degrees, hence the factor
        // 360.
        HueSatBrightToRGB(hue * 360, pure[0], pure[1], pure[2]);
        for (int c = 0; c < 3; ++c) {
            // Mixes white with the pure hue and scales by brightness. For (0.2, 0.4, 0.6) the hue
            // is 210 degrees, pure (0, 0.5, 1), with saturation 2/3 and brightness 0.6: 0.2 + 0.4
            // x pure gives the colour back.
            const float back = brightness * (1 - saturation) + brightness * saturation * pure[c];
            EXPECT_NEAR(back, rgb[c], 1e-5f);
        }
    }
}

TEST(HsbMaths, ClampToRange) {
    // The value is the middle argument, between the lower and the upper bound. Mixing up the order
    // would still compile, as all three are plain numbers.
    EXPECT_EQ(ClampToRange(0, -0.5f, 1), 0);
    EXPECT_EQ(ClampToRange(0, 1.5f, 1), 1);
    EXPECT_EQ(ClampToRange(0, 0.25f, 1), 0.25f);
    EXPECT_EQ(ClampToRange(0, 1, 1), 1);
}

}  // namespace
}  // namespace catalogue
