/*
 * Builds small pictures in memory, passes them through the image code and checks the pixels,
 * sizes, scales or error codes that come back. The first group of tests works on byte buffers:
 * construction, encoding, decoding, orientation and cropping. The fixture tests write files into a
 * temporary folder and load them by path or by name, which brings in the scale taken from the file
 * name, sharing and late decoding. Damaged PNG fixtures start from a real encoding and have bytes
 * changed at fixed header offsets, so they depend on the size header coming directly after the
 * eight signature bytes.
 */
#include "platform/graphics/image.h"

#include "platform/core/log.h"
#include "tests/platform/graphics/solid_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// A w × h image whose every pixel differs: red = x, green = y, blue = x + 16 y, alpha = 255 - x.
ImagePtr patterned(int w, int h, ImageOrientation orientation = ImageOrientation::Up, double scale = 1) {
    // The casts keep the low eight bits, so the formulas hold literally for small pictures. Pixel
    // (5, 3) is red 5, green 3, blue 5 + 48 = 53, alpha 250. Column 0 has alpha 255 and later
    // columns have less, so a picture at least two pixels wide is not opaque; tests of
    // transparency rely on that.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            px.push_back(static_cast<std::uint8_t>(x));
            px.push_back(static_cast<std::uint8_t>(y));
            px.push_back(static_cast<std::uint8_t>(x + 16 * y));
            px.push_back(static_cast<std::uint8_t>(255 - x));
        }
    }
    return Image::fromRgba(w, h, std::move(px), scale, orientation).value();
}

using testing_images::solidImage;

// The check value PNG chunks carry (CRC-32 of the chunk's type and data), for a fixture that edits a header.
std::uint32_t pngCrc(std::string_view bytes) {
    // The register starts with all bits set and is inverted at the end, as the PNG format asks;
    // leaving out either step gives a value that a decoder rejects.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // Handles one bit per pass, lowest first. Subtracting the low bit from zero gives a mask
        // of all ones or all zeros, so the polynomial is mixed in just when the bit shifted out
        // was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Compares stored pixels and says nothing about scale or orientation. The dimensions come first
// because a 2 × 8 and a 4 × 4 picture can hold identical bytes. A failed ASSERT leaves this helper
// but not the test that called it. The buffers are compared inside EXPECT_TRUE so that a mismatch
// does not print them whole.
void expectSamePixels(const Image& a, const Image& b) {
    ASSERT_EQ(a.pixelWidth(), b.pixelWidth());
    ASSERT_EQ(a.pixelHeight(), b.pixelHeight());
    EXPECT_TRUE(a.rgba() == b.rgba());
}

TEST(ImageTest, BgrxBufferRoundTripsThroughPngPixelExact) {
    // The colour bar case: 256 × 1 pixels, blue first, the fourth byte junk.
    std::vector<std::uint8_t> buffer(1024);
    // Each channel follows its own formula, so swapped channels show up. At x = 200 the bytes are
    // blue 200, green 55, red 1400 & 255 = 120 and a fourth byte of 146.
    for (int x = 0; x < 256; ++x) {
        buffer[4 * x + 0] = static_cast<std::uint8_t>(x);            // blue
        buffer[4 * x + 1] = static_cast<std::uint8_t>(255 - x);      // green
        buffer[4 * x + 2] = static_cast<std::uint8_t>((x * 7) & 255); // red
        buffer[4 * x + 3] = static_cast<std::uint8_t>(x ^ 0x5A);     // ignored
    }
    // The last argument is the length of a row in bytes: 256 pixels of 4 bytes make 1024, so this
    // buffer has no padding.
    Result<ImagePtr> image = Image::fromBgrx(buffer.data(), 256, 1, 1024);
    ASSERT_TRUE(image.ok()) << image.error().message;
    const Image& bar = **image;
    EXPECT_EQ(bar.size(), (Size{256, 1}));
    // The fourth byte differs from pixel to pixel and is 0 at x = 90, so this holds only if the
    // conversion writes alpha 255 instead of copying that byte.
    EXPECT_TRUE(bar.isOpaque());
    EXPECT_EQ(bar.pixel(0, 0), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(bar.pixel(200, 0), (Rgba{static_cast<std::uint8_t>((200 * 7) & 255), 55, 200, 255}));

    Result<Bytes> png = bar.encodePng();
    ASSERT_TRUE(png.ok()) << png.error().message;
    // A PNG starts with one non-text byte, and the three letters follow it, hence the offset of 1.
    EXPECT_EQ(png->str().substr(1, 3), "PNG");
    Result<ImagePtr> back = Image::decode(*png);
    ASSERT_TRUE(back.ok()) << back.error().message;
    expectSamePixels(**back, bar);
}

TEST(ImageTest, BgrxRowsFollowBytesPerRow) {
    // Two rows 12 bytes apart for 2 pixels each: the last 4 bytes of a row are padding.
    std::vector<std::uint8_t> buffer = {1, 2, 3, 0, 4, 5, 6, 0, 99, 99, 99, 99,
                                        7, 8, 9, 0, 10, 11, 12, 0, 99, 99, 99, 99};
    // The second row starts at byte 12, so pixel (0, 1) reads 7, 8, 9 and becomes red 9, green 8,
    // blue 7. A reader that assumed tightly packed rows would start at byte 8 and find the 99s.
    // With a scale of 2 the 2 × 2 pixels measure 1 × 1 in size.
    ImagePtr image = Image::fromBgrx(buffer.data(), 2, 2, 12, 2).value();
    EXPECT_EQ(image->pixel(1, 0), (Rgba{6, 5, 4, 255}));
    EXPECT_EQ(image->pixel(0, 1), (Rgba{9, 8, 7, 255}));
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size(), (Size{1, 1}));
}

// Colours must come back unchanged beside a partial alpha. Multiplying them by alpha on the way
// out and dividing on the way in could round them, and the exact comparison would notice, since
// every column but the first is partly transparent.
TEST(ImageTest, PngKeepsStraightAlpha) {
    ImagePtr image = patterned(16, 9);
    ImagePtr back = Image::decode(image->encodePng().value()).value();
    expectSamePixels(*back, *image);
    EXPECT_FALSE(back->isOpaque());
}

TEST(ImageTest, BadArgumentsAreErrors) {
    std::vector<std::uint8_t> buffer(64);
    // Every call is made while the table is filled, and the loop afterwards just inspects the
    // stored results. Each row breaks one rule and keeps the other arguments plausible, so the
    // expected code points to that rule.
    struct Case {
        const char* name;
        Result<ImagePtr> result;
        ImageError code;
    };
    std::vector<Case> cases;
    // Four pixels need 16 bytes a row and 12 are given.
    cases.push_back({"row too short", Image::fromBgrx(buffer.data(), 4, 2, 12), ImageError::InvalidArgument});
    cases.push_back({"no buffer", Image::fromBgrx(nullptr, 1, 1, 4), ImageError::InvalidArgument});
    cases.push_back({"zero width", Image::fromBgrx(buffer.data(), 0, 1, 4), ImageError::InvalidArgument});
    // The buffer holds 64 bytes, far fewer than the row length claimed here, so the side limit has
    // to be checked before any pixel is read.
    cases.push_back({"too wide", Image::fromBgrx(buffer.data(), kMaxImageSide + 1, 1, 1 << 20), ImageError::TooLarge});
    // A 2 × 2 picture needs exactly 16 bytes; 15 is one short.
    cases.push_back({"wrong RGBA length", Image::fromRgba(2, 2, std::vector<std::uint8_t>(15)),
                     ImageError::InvalidArgument});
    // Four bytes are right for one pixel, which leaves the scale of 0 as the sole reason to
    // refuse.
    cases.push_back({"bad scale", Image::fromRgba(1, 1, std::vector<std::uint8_t>(4), 0),
                     ImageError::InvalidArgument});
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.name;
        EXPECT_EQ(c.result.error().domain, kImageErrorDomain) << c.name;
        EXPECT_EQ(c.result.error().code, static_cast<int>(c.code)) << c.name;
    }
}

TEST(ImageTest, JpegRoundTripKeepsSizeAndRoughColours) {
    // Left half red, right half blue, 64 × 48.
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The colour edge lies at x = 32, a multiple of the 8 and 16 pixel blocks JPEG works
            // in, and the pixels sampled below, at x = 10 and x = 50, are well away from it.
            // Ringing or colour blur at the edge therefore stays out of the comparison.
            if (x < 32) {
                px.insert(px.end(), {220, 30, 30, 255});
            } else {
                px.insert(px.end(), {20, 40, 200, 255});
            }
        }
    }
    ImagePtr image = Image::fromRgba(64, 48, std::move(px), 2).value();
    Result<Bytes> jpeg = image->encodeJpeg(0.9);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error().message;
    // FF D8 is the marker that starts a JPEG.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    // The scale is handed to the decoder again and turns 64 × 48 pixels into a size of 32 × 24.
    ImagePtr back = Image::decode(*jpeg, 2).value();
    EXPECT_EQ(back->pixelWidth(), 64);
    EXPECT_EQ(back->pixelHeight(), 48);
    EXPECT_EQ(back->size(), (Size{32, 24}));
    // JPEG is lossy, so each colour may be off by up to 12 steps, while alpha must be exactly 255.
    // The subtraction is done in int, so a negative difference does not wrap round before std::abs
    // sees it.
    auto near = [](Rgba got, Rgba want) {
        return std::abs(got.r - want.r) <= 12 && std::abs(got.g - want.g) <= 12 && std::abs(got.b - want.b) <= 12 &&
               got.a == 255;
    };
    EXPECT_TRUE(near(back->pixel(10, 20), {220, 30, 30, 255}));
    EXPECT_TRUE(near(back->pixel(50, 20), {20, 40, 200, 255}));

    // Lower quality gives fewer bytes; both ends of the range work.
    Bytes low = image->encodeJpeg(0).value();
    Bytes high = image->encodeJpeg(1).value();
    EXPECT_LT(low.size(), high.size());
    EXPECT_TRUE(Image::decode(low).ok());
}

TEST(ImageTest, JpegLaysTransparencyOverBlack) {
    std::vector<std::uint8_t> px;
    // White with alpha 0 tells the two outcomes apart: dropping alpha would give a sum near 765,
    // laying the pixel over black gives a sum near 0. The limit of 12 leaves room for compression
    // error.
    for (int i = 0; i < 16 * 16; ++i) px.insert(px.end(), {255, 255, 255, 0});
    ImagePtr clear = Image::fromRgba(16, 16, std::move(px)).value();
    ImagePtr back = Image::decode(clear->encodeJpeg(0.9).value()).value();
    Rgba p = back->pixel(8, 8);
    EXPECT_LE(p.r + p.g + p.b, 12);
}

TEST(ImageTest, GarbageBytesAreErrorsNotCrashes) {
    const std::string png = patterned(20, 10)->encodePng().value().str();
    const std::string jpeg = solidImage(20, 10, {1, 2, 3, 255})->encodeJpeg(0.8).value().str();
    // The cuts follow the PNG layout: 8 signature bytes, then a size header chunk of 25 bytes
    // (length 4, type 4, data 13, check value 4). The first 33 bytes are thus a complete, valid
    // beginning, and the junk starts where the next chunk should.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello, this is not a picture"},
        {"png signature only", png.substr(0, 8)},
        {"png cut in the middle", png.substr(0, png.size() / 2)},
        {"png header then junk", png.substr(0, 33) + std::string(100, '\x42')},
        {"jpeg start only", jpeg.substr(0, 3)},
        {"jpeg cut inside the header", jpeg.substr(0, 40)},
        {"gif", "GIF89a\x01\x00\x01\x00"},
    };
    for (const auto& [name, bytes] : cases) {
        Result<ImagePtr> r = Image::decode(bytes);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error().domain, kImageErrorDomain) << name;
        EXPECT_EQ(r.error().code, static_cast<int>(ImageError::InvalidData)) << name;
    }
    // Random bytes, with and without a valid signature in front, never crash.
    std::mt19937 rng(7);
    // The generator has a fixed seed, so each run tries the same inputs and a failure can be
    // repeated. Rounds take turns by remainder: 0 is pure junk, 1 has 8 to 47 real PNG bytes in
    // front, 2 has 2 to 301 JPEG bytes, or fewer if the file is shorter. The longer prefixes carry
    // the decoder past its first checks.
    for (int round = 0; round < 200; ++round) {
        std::string junk(static_cast<std::size_t>(rng() % 400), '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        if (round % 3 == 1) junk = png.substr(0, 8 + rng() % 40) + junk;
        if (round % 3 == 2) junk = jpeg.substr(0, 2 + rng() % 300) + junk;
        Result<ImagePtr> r = Image::decode(junk);
        // Success is allowed here, because a long JPEG prefix may still decode; what is then
        // required is a picture with a real width.
        if (r.ok()) {
            EXPECT_GT((*r)->pixelWidth(), 0);
        }
    }
    // A damaged byte inside a complete PNG is caught by its checksums.
    std::string flipped = png;
    // XOR with a nonzero value is certain to change the byte, whatever it held; assigning a
    // constant might leave it as it was.
    flipped[flipped.size() / 2] ^= 0x40;
    EXPECT_FALSE(Image::decode(flipped).ok());
}

TEST(ImageTest, PngHeaderClaimingHugeSizeIsRefused) {
    std::string png = patterned(4, 4)->encodePng().value().str();
    // IHDR width at offset 16 (big endian): claim 100000 × 100000 pixels (the CRC check comes later or not at all).
    const std::uint32_t big = 100000;
    // Writes the highest byte first: 100000 is 00 01 86 A0. Width fills bytes 16 to 19 and height
    // bytes 20 to 23.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>((big >> (24 - 8 * i)) & 0xFF);
        png[20 + i] = static_cast<char>((big >> (24 - 8 * i)) & 0xFF);
    }
    Result<ImagePtr> r = Image::decode(png);
    ASSERT_FALSE(r.ok());
    // Only the domain is checked, not the code: the header's check value was left stale, so either
    // the size or the checksum may be the reason for refusing.
    EXPECT_EQ(r.error().domain, kImageErrorDomain);
}

TEST(ImageTest, OrientationSwapsSizeAndUprightTurnsPixels) {
    // Stored 3 × 2: r = x, g = y. Each orientation's seen picture, as (stored x, stored y) per seen pixel row by row.
    struct Case {
        ImageOrientation orientation;
        int w, h;
        std::vector<std::pair<int, int>> seen;
    };
    const std::vector<Case> cases = {
        {ImageOrientation::Up, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {ImageOrientation::UpMirrored, 3, 2, {{2, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {0, 1}}},
        {ImageOrientation::Down, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
        {ImageOrientation::DownMirrored, 3, 2, {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        // turned 90° clockwise: the stored left column becomes the top row, read from the bottom up
        {ImageOrientation::Right, 2, 3, {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}},
        // turned 90° counter-clockwise: the stored right column becomes the top row
        {ImageOrientation::Left, 2, 3, {{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}},
        {ImageOrientation::LeftMirrored, 2, 3, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {ImageOrientation::RightMirrored, 2, 3, {{2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        ImagePtr image = patterned(3, 2, c.orientation, 2);
        // The size already follows the orientation before any pixel is turned: the Right case is 2
        // / 2 = 1 wide and 3 / 2 = 1.5 high.
        EXPECT_EQ(image->size(), (Size{c.w / 2.0, c.h / 2.0}));
        ImagePtr up = image->upright();
        ASSERT_EQ(up->pixelWidth(), c.w);
        ASSERT_EQ(up->pixelHeight(), c.h);
        EXPECT_EQ(up->orientation(), ImageOrientation::Up);
        EXPECT_EQ(up->scale(), 2);
        // Number i is turned into column and row by the seen width. For Right, i = 3 is seen pixel
        // (1, 1), and its red and green must name stored pixel (1, 0).
        for (int i = 0; i < c.w * c.h; ++i) {
            Rgba p = up->pixel(i % c.w, i / c.w);
            EXPECT_EQ(p.r, c.seen[i].first) << static_cast<int>(c.orientation) << " pixel " << i;
            EXPECT_EQ(p.g, c.seen[i].second) << static_cast<int>(c.orientation) << " pixel " << i;
        }
        // The encoders write the picture as seen.
        expectSamePixels(*Image::decode(image->encodePng().value()).value(), *up);
    }
}

// Inserts an Exif block with the given orientation tag right after the JPEG's start marker.
std::string withExifOrientation(const std::string& jpeg, std::uint8_t orientation, bool bigEndian) {
    // The eight-byte TIFF header gives the byte order, the number 42 and the offset 8, where the
    // directory starts. The lengths are passed explicitly because the literals contain zero bytes,
    // at which a plain C string would end.
    std::string tiff = bigEndian ? std::string("MM\0\x2A\0\0\0\x08", 8) : std::string("II\x2A\0\x08\0\0\0", 8);
    // One directory entry: count 1, tag 0x0112, type 3 (a 16-bit number), one value, then a zero
    // offset meaning no further directory. The value sits at the front of its four-byte field, so
    // 6 is written 00 06 00 00 in big-endian order and 06 00 00 00 in little-endian.
    std::string entries = bigEndian ? std::string("\0\x01", 2) + std::string("\x01\x12\0\x03\0\0\0\x01", 8) +
                                          std::string(1, '\0') + std::string(1, char(orientation)) +
                                          std::string("\0\0", 2) + std::string(4, '\0')
                                    : std::string("\x01\0", 2) + std::string("\x12\x01\x03\0\x01\0\0\0", 8) +
                                          std::string(1, char(orientation)) + std::string(3, '\0') +
                                          std::string(4, '\0');
    std::string payload = std::string("Exif\0\0", 6) + tiff + entries;
    // The segment length counts its own two bytes but not the marker: 6 + 8 + 18 bytes of payload
    // plus 2 make 34, written as 00 22.
    const std::size_t len = payload.size() + 2;
    std::string segment = std::string("\xFF\xE1", 2) + char(len >> 8) + char(len & 0xFF) + payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(ImageTest, JpegOrientationTagBecomesOrientation) {
    const std::string jpeg = solidImage(30, 20, {200, 100, 50, 255})->encodeJpeg(0.9).value().str();
    // Tag 6 goes in little-endian and tags 8 and 3 in big-endian order, so both ways of reading
    // the block are used. The stored 30 × 20 picture is seen as 20 × 30.
    ImagePtr right = Image::decode(withExifOrientation(jpeg, 6, false)).value();
    EXPECT_EQ(right->orientation(), ImageOrientation::Right);
    EXPECT_EQ(right->size(), (Size{20, 30}));
    EXPECT_EQ(Image::decode(withExifOrientation(jpeg, 8, true)).value()->orientation(), ImageOrientation::Left);
    EXPECT_EQ(Image::decode(withExifOrientation(jpeg, 3, true)).value()->orientation(), ImageOrientation::Down);
    // A value outside the defined 1 to 8 falls back to Up and does not make the decoding fail; a
    // file without the tag gives Up too.
    EXPECT_EQ(Image::decode(withExifOrientation(jpeg, 99, false)).value()->orientation(), ImageOrientation::Up);
    EXPECT_EQ(Image::decode(jpeg).value()->orientation(), ImageOrientation::Up);
}

TEST(ImageTest, CropTakesStoredPixelsClampedToTheImage) {
    ImagePtr image = patterned(10, 8, ImageOrientation::Up, 2);
    // The rectangle counts pixels, not scaled units: at scale 2 a 4 × 2 rectangle still yields 4 ×
    // 2 pixels. Pixel (3, 1) of the part is (2 + 3, 3 + 1) = (5, 4) of the whole.
    ImagePtr part = image->cropped(Rect{2, 3, 4, 2}).value();
    EXPECT_EQ(part->pixelWidth(), 4);
    EXPECT_EQ(part->pixelHeight(), 2);
    EXPECT_EQ(part->scale(), 2);
    EXPECT_EQ(part->pixel(0, 0), image->pixel(2, 3));
    EXPECT_EQ(part->pixel(3, 1), image->pixel(5, 4));

    struct Case {
        Rect rect;
        int w, h;
    };
    // Worked on the 10 × 8 picture: from 8 to the edge at 10 leaves 2; from -5 a width of 7 ends
    // at 2 and a height of 6 at 1; 0.5 to 1.5 widens to 0 to 2; 3 with size -2 covers 1 to 3.
    const std::vector<Case> clamped = {
        {{8, 6, 100, 100}, 2, 2},     // runs past the right and bottom edges
        {{-5, -5, 7, 6}, 2, 1},       // starts before the image
        {{0.5, 0.5, 1, 1}, 2, 2},     // fractional edges move outwards
        {{3, 3, -2, -2}, 2, 2},       // negative sizes count from the other corner
    };
    for (const Case& c : clamped) {
        Result<ImagePtr> r = image->cropped(c.rect);
        ASSERT_TRUE(r.ok()) << c.rect.x();
        EXPECT_EQ((*r)->pixelWidth(), c.w) << c.rect.x();
        EXPECT_EQ((*r)->pixelHeight(), c.h) << c.rect.x();
    }
    // When nothing of the picture remains, the result is an error and not an empty image: no
    // width, wholly beyond the far corner, and ending at -5, left of the first column.
    for (Rect empty : {Rect{0, 0, 0, 5}, Rect{20, 20, 5, 5}, Rect{-10, 0, 5, 5}}) {
        Result<ImagePtr> r = image->cropped(empty);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().code, static_cast<int>(ImageError::InvalidArgument));
    }
}

TEST(ImageTest, WithScaleAndOrientationShareNothingMutable) {
    ImagePtr image = patterned(4, 2);
    // Returns a second image and leaves the first at scale 1, which the last check needs too:
    // turning the unscaled 4 × 2 picture gives 2 × 4.
    ImagePtr twice = image->withScale(2);
    EXPECT_EQ(twice->size(), (Size{2, 1}));
    EXPECT_EQ(image->scale(), 1);
    EXPECT_EQ(image->withOrientation(ImageOrientation::Left)->size(), (Size{2, 4}));
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and file names can be reused between tests.
class ImageFileTest : public ::testing::Test {
protected:
    // The content is PNG whatever the name says, so tests that need a JPEG or damaged bytes call
    // writeFile themselves.
    void write(const std::string& name, const ImagePtr& image) {
        testsupport::writeFile(dir / name, image->encodePng().value().str());
    }
    testsupport::TempDir dir;
};

TEST_F(ImageFileTest, FileNameGivesTheScale) {
    write("icon@2x.png", solidImage(4, 4, {1, 2, 3, 255}));
    write("icon.png", solidImage(2, 2, {4, 5, 6, 255}));
    // The part @2x in the name sets the scale, which makes 4 × 4 pixels measure 2 × 2.
    ImagePtr two = Image::fromFile(dir / "icon@2x.png").value();
    EXPECT_EQ(two->scale(), 2);
    EXPECT_EQ(two->size(), (Size{2, 2}));
    EXPECT_EQ(Image::fromFile(dir / "icon.png").value()->scale(), 1);
}

TEST_F(ImageFileTest, NamedLookupPrefersTheScreensScale) {
    // Each file has its own red value, so one pixel tells which file the lookup chose. The @2x
    // files have twice the pixels, so all the PNGs have a size of 2 × 2.
    write("back.png", solidImage(2, 2, {10, 0, 0, 255}));
    write("back@2x.png", solidImage(4, 4, {20, 0, 0, 255}));
    write("only2x@2x.png", solidImage(4, 4, {30, 0, 0, 255}));
    write("plain.png", solidImage(2, 2, {40, 0, 0, 255}));
    testsupport::writeFile(dir / "photo.jpg", solidImage(8, 6, {50, 60, 70, 255})->encodeJpeg(0.9).value().str());

    struct Case {
        const char* name;
        double screen;
        double scale;
        std::uint8_t red;
    };
    // The rows show the order of choice. A screen of 3 takes the @2x file and keeps scale 2, a
    // screen of 1 accepts @2x if nothing else exists, and a screen of 2 falls back to the plain
    // file. An extension does not prevent the @2x choice, while a name that already contains @2x
    // is taken as it stands.
    const std::vector<Case> cases = {
        {"back", 2, 2, 20},          {"back", 1, 1, 10},      {"back", 3, 2, 20},
        {"back.png", 2, 2, 20},      {"only2x", 1, 2, 30},    {"plain", 2, 1, 40},
        {"back@2x", 1, 2, 20},       {"back@2x.png", 1, 2, 20},
    };
    for (const Case& c : cases) {
        Result<ImagePtr> r = imageNamed(dir.path(), c.name, c.screen);
        ASSERT_TRUE(r.ok()) << c.name << " at " << c.screen << ": " << r.error().message;
        EXPECT_EQ((*r)->scale(), c.scale) << c.name << " at " << c.screen;
        EXPECT_EQ((*r)->pixel(0, 0).r, c.red) << c.name << " at " << c.screen;
        EXPECT_EQ((*r)->size(), (Size{2, 2})) << c.name << " at " << c.screen;
    }
    Result<ImagePtr> photo = imageNamed(dir.path(), "photo.jpg", 2);
    ASSERT_TRUE(photo.ok());
    EXPECT_EQ((*photo)->size(), (Size{8, 6}));

    // The name photo fails although photo.jpg exists: a JPEG has to be asked for with its
    // extension, unlike a PNG.
    for (const char* missing : {"nothing", "", "photo"}) {
        Result<ImagePtr> r = imageNamed(dir.path(), missing, 2);
        ASSERT_FALSE(r.ok()) << missing;
        EXPECT_EQ(r.error().code, static_cast<int>(ImageError::NotFound)) << missing;
    }
}

// A picture still held somewhere is shared, not decoded again; a file written anew is read anew.
TEST_F(ImageFileTest, NamedLookupSharesAPictureInUse) {
    write("tile.png", solidImage(2, 2, {10, 0, 0, 255}));
    // Holding this pointer is what keeps the picture in use for the lookups that follow. The one
    // for screen 2 finds no @2x file, arrives at the same tile.png and so gets the same image.
    ImagePtr first = imageNamed(dir.path(), "tile", 1).value();
    EXPECT_EQ(imageNamed(dir.path(), "tile", 1).value(), first);
    EXPECT_EQ(imageNamed(dir.path(), "tile.png", 2).value(), first);
    // The first picture is still held at this point, so the next lookup could share it; it must
    // notice that the file has changed instead.
    write("tile.png", solidImage(3, 3, {20, 0, 0, 255}));
    ImagePtr second = imageNamed(dir.path(), "tile", 1).value();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->pixel(0, 0).r, 20);
    EXPECT_EQ(second->pixelWidth(), 3);
}

// A picture looked up by name is decoded when its pixels are first used: the lookup reads only the size from the
// header, copies share the pixels, and a body that turns out damaged then draws transparent, with a log line.
TEST_F(ImageFileTest, NamedPngIsDecodedAtTheFirstUseOfItsPixels) {
    write("good@2x.png", patterned(6, 4));
    std::string damaged = patterned(6, 4)->encodePng().value().str();
    damaged.resize(damaged.size() - 30);  // the picture data cut short: the header still reads
    testsupport::writeFile(dir / "damaged.png", damaged);
    // Starts before the first lookup so that a message logged too early would be caught as well.
    LogCapture log;

    ImagePtr good = imageNamed(dir.path(), "good", 2).value();
    EXPECT_EQ(good->size(), (Size{3, 2}));
    // The copies are made before any pixel has been read. That they later have the same data
    // address as the original shows that an undecoded picture is shared too, not just a finished
    // buffer.
    ImagePtr turned = good->withOrientation(ImageOrientation::Down)->resizableImageWithCapInsets({1, 1, 1, 1});
    expectSamePixels(*good, *patterned(6, 4));
    EXPECT_EQ(turned->rgba().data(), good->rgba().data());  // one decoding, shared

    ImagePtr broken = imageNamed(dir.path(), "damaged", 1).value();
    EXPECT_EQ(broken->size(), (Size{6, 4}));
    // The lookup and the size have been used by now, and the damage has not been reported, because
    // neither needs the picture data.
    EXPECT_TRUE(log.messages("image").empty());
    // In the undamaged picture this pixel would be (5, 3, 53, 250), so four zeros cannot be
    // mistaken for real content.
    EXPECT_EQ(broken->pixel(5, 3), (Rgba{0, 0, 0, 0}));
    EXPECT_FALSE(broken->isOpaque());
    // Pixels were used twice, by pixel and by isOpaque, and still one message is expected: the
    // failed decoding is not repeated or reported again. ASSERT guards the index on the next line.
    ASSERT_EQ(log.messages("image").size(), 1u);
    EXPECT_NE(log.messages("image")[0].find("damaged.png"), std::string::npos);

    // What is not a PNG at all, or claims a size past the limits, is still refused at the lookup.
    testsupport::writeFile(dir / "fake.png", "not really a png, though long enough to hold a header");
    EXPECT_EQ(imageNamed(dir.path(), "fake", 1).error().code, static_cast<int>(ImageError::InvalidData));
    std::string huge = damaged;
    huge.replace(16, 4, std::string("\x00\x01\x00\x00", 4));  // 65,536 pixels wide, with the header's check value
    // The check value covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12, and is
    // stored at 29 to 32. Without a fresh one the header would count as damaged and the code would
    // be InvalidData instead of TooLarge.
    const std::uint32_t crc = pngCrc(std::string_view(huge).substr(12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    testsupport::writeFile(dir / "huge.png", huge);
    EXPECT_EQ(imageNamed(dir.path(), "huge", 1).error().code, static_cast<int>(ImageError::TooLarge));
}

// The lookup reads only a PNG's header, and refuses a header that is damaged as the full decoder would.
TEST_F(ImageFileTest, ADamagedPngHeaderIsRefusedAtTheLookup) {
    const std::string good = patterned(6, 4)->encodePng().value().str();
    // Changes one header byte in a copy and renews the check value, so the refusal must come from
    // the field itself and not from the checksum.
    auto withHeaderByte = [&](std::size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        const std::uint32_t crc = pngCrc(std::string_view(bytes).substr(12, 17));  // a valid check value again
        for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
        return bytes;
    };
    // Offset 19 is the low byte of the width, so 6 becomes 0. Offsets 24, 25 and 28 hold bit
    // depth, colour type and interlacing, and 3, 5 and 2 are values PNG does not define for them.
    // The cut at 20 bytes ends right after the width, and byte 30 lies within the stored check
    // value.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut-in-header", good.substr(0, 20)},
        {"wrong-check-value", [&] { std::string b = good; b[30] = static_cast<char>(b[30] ^ 1); return b; }()},
        {"zero-width", withHeaderByte(19, 0)},
        {"bad-depth", withHeaderByte(24, 3)},
        {"bad-colour-type", withHeaderByte(25, 5)},
        {"bad-interlace", withHeaderByte(28, 2)},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(dir / (std::string(c.name) + ".png"), c.bytes);
        auto image = imageNamed(dir.path(), c.name, 1);
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error().code, static_cast<int>(ImageError::InvalidData)) << c.name;
    }
}

TEST_F(ImageFileTest, FileErrorsSayWhichFile) {
    testsupport::writeFile(dir / "broken.png", "not really a png");
    // Loading by path reports bad content at once, and the message has to contain the file name,
    // which the decoder alone could not know from the bytes.
    Result<ImagePtr> broken = Image::fromFile(dir / "broken.png");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code, static_cast<int>(ImageError::InvalidData));
    EXPECT_NE(broken.error().message.find("broken.png"), std::string::npos);

    Result<ImagePtr> missing = Image::fromFile(dir / "absent.png");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, static_cast<int>(ImageError::NotFound));
    // A folder is not an image file.
    EXPECT_EQ(Image::fromFile(dir.path()).error().code, static_cast<int>(ImageError::NotFound));
}

}  // namespace
}  // namespace platform
