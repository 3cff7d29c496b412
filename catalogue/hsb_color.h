#pragma once
// Colour maths of the colour picker: hue/saturation/brightness to RGB and back, and the two images the picker shows
// (the hue bar and the saturation-brightness square).
//
// Hue is a fraction of a full turn (0..1, where 0 and 1 are both red) everywhere except in HueSatBrightToRGB and
// MakeSatBrightSquareImage, which take degrees. Saturation, brightness and the RGB channels are 0..1 floats; the
// images hold 0..255 bytes.

#include "platform/graphics/image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace catalogue {

// Two upper-case hexadecimal digits of 0-255, the high one first (values outside are clamped): the digits of a colour
// component in a colour text.
std::string toHex(int value);

// `lower` when lower > value, else `upper` when upper < value, else `value`.
float ClampToRange(float lower, float value, float upper);

// The colour of `hueDegrees` at full saturation and full brightness (360 degrees is red again).
void HueSatBrightToRGB(float hueDegrees, float& red, float& green, float& blue);

// The inverse conversion. `hue` is in-out: with `keep` set the previous hue stays where the colour does not decide it
// (a grey, black, or red given as 0 against a previous 1), and for black the previous saturation stays too.
// Brightness is always written; without `keep` a grey or black gives hue 0 and saturation 0.
void RGBToHueSatBright(float red, float green, float blue, float& hue, float& saturation, float& brightness,
                       bool keep);

// A drawing target of 256 pixels per row over a caller's buffer: 32-bit pixels whose bytes are blue, green, red and
// a skipped fourth byte, 1,024 bytes per row.
class BgrxBitmapContext {
public:
    static constexpr int kWidth = 256;
    static constexpr std::size_t kBytesPerRow = 1024;

    int height() const { return height_; }
    std::size_t bytesPerRow() const { return kBytesPerRow; }
    std::uint8_t* data() const { return data_; }
    // The picture in the buffer as an opaque image; nullptr when it cannot be made.
    platform::ImagePtr makeImage() const;

private:
    friend std::optional<BgrxBitmapContext> MakeBGRXBitmapContext(int height, std::uint8_t* buffer);
    BgrxBitmapContext(int height, std::uint8_t* data) : height_(height), data_(data) {}
    int height_;
    std::uint8_t* data_;
};

// The context over `buffer` (which must hold height x 1,024 bytes); nothing for a missing buffer or a height below 1.
std::optional<BgrxBitmapContext> MakeBGRXBitmapContext(int height, std::uint8_t* buffer);

// The 256 x 256 saturation-brightness square of the hue (degrees): saturation grows to the right, brightness to the
// top; built with integer arithmetic (a division by 255 per column and channel, then a shift by 8 per row, so the
// brightest row peaks at 254). nullptr when the pixel buffer or the context cannot be made.
platform::ImagePtr MakeSatBrightSquareImage(float hueDegrees);

// A 256 x 1 image in which component `index` (0 hue, 1 saturation, 2 brightness) of `hsb` runs from 0 to 1 across the
// columns while the other two keep their values; `hsb[index]` is left at 1. nullptr for an index outside 0-2 or when
// the context cannot be made.
platform::ImagePtr MakeHueBarImage(int index, float hsb[3]);

}  // namespace catalogue
