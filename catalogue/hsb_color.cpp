/*
 * Converts colours between RGB and hue, saturation and brightness, and paints the picker's two
 * images pixel by pixel. Both images take the pure hue from HueSatBrightToRGB, then mix it towards
 * white for saturation and towards black for brightness. The pixels go into a local buffer that
 * BgrxBitmapContext only borrows, so the buffer must outlive the context and its makeImage call.
 */
#include "catalogue/hsb_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace catalogue {

std::string toHex(int value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The clamp keeps both digit indexes within 0-15: 200 is 12 x 16 + 8 and gives "C8", while 300
    // becomes 255 and gives "FF".
    value = std::clamp(value, 0, 255);
    return {kDigits[value / 16], kDigits[value % 16]};
}

float ClampToRange(float lower, float value, float upper) {
    // The lower bound is tested first, so it wins if the bounds are crossed. A NaN fails both
    // tests and comes back unchanged.
    if (lower > value) return lower;
    if (upper < value) return upper;
    return value;
}

void HueSatBrightToRGB(float hueDegrees, float& red, float& green, float& blue) {
    const float h = hueDegrees / 60.0f;
    // The circle is split into six 60-degree sectors; x is the one channel that ramps in each. At
    // 90 degrees h is 1.5 and x is 0.5, giving (0.5, 1, 0). Hues are not wrapped, so callers stay
    // within 0-360.
    const float x = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
    if (h < 1) {
        red = 1, green = x, blue = 0;
    } else if (h < 2) {
        red = x, green = 1, blue = 0;
    } else if (h < 3) {
        red = 0, green = 1, blue = x;
    } else if (h < 4) {
        red = 0, green = x, blue = 1;
    } else if (h < 5) {
        red = x, green = 0, blue = 1;
    } else {
        red = 1, green = 0, blue = x;
    }
}

void RGBToHueSatBright(float red, float green, float blue, float& hue, float& saturation, float& brightness,
                       bool keep) {
    const float max = std::fmax(red, std::fmax(green, blue));
    brightness = max;
    // Black has no hue or saturation, and returning here also avoids dividing by a zero maximum.
    if (max == 0) {
        if (!keep) {
            saturation = 0;
            hue = 0;
        }
        return;
    }
    const float min = std::fmin(red, std::fmin(green, blue));
    const float delta = max - min;
    saturation = delta / max;
    // A grey has a delta of 0, which would be the divisor below. Its saturation is written as 0
    // even with `keep`; only the hue can stay.
    if (saturation == 0) {
        if (!keep) hue = 0;
        return;
    }
    float t;
    // The largest channel picks the third of the circle, and the other two give the offset. (1, 0,
    // 0.5) gives -0.5, then -0.083 after the division by 6, and wraps to about 0.917.
    if (max == red) {
        t = (green - blue) / delta;
    } else if (max == green) {
        t = 2 + (blue - red) / delta;
    } else {
        t = 4 + (red - green) / delta;
    }
    t /= 6;
    if (t < 0) t += 1;
    // 0 against 1 is the same red: keep the hue the caller had.
    if (keep && std::fabs(t - hue) == 1) return;
    hue = t;
}

platform::ImagePtr BgrxBitmapContext::makeImage() const {
    auto image = platform::Image::fromBgrx(data_, kWidth, height_, kBytesPerRow);
    if (!image.ok()) return nullptr;
    return image.value();
}

std::optional<BgrxBitmapContext> MakeBGRXBitmapContext(int height, std::uint8_t* buffer) {
    if (!buffer || height < 1) return std::nullopt;
    return BgrxBitmapContext(height, buffer);
}

platform::ImagePtr MakeSatBrightSquareImage(float hueDegrees) {
    constexpr int kSide = 256;
    std::vector<std::uint8_t> buffer;
    try {
        buffer.resize(std::size_t(kSide) * BgrxBitmapContext::kBytesPerRow);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    auto context = MakeBGRXBitmapContext(kSide, buffer.data());
    if (!context) return nullptr;
    const std::size_t bytesPerRow = context->bytesPerRow();

    float channel[3];
    HueSatBrightToRGB(hueDegrees, channel[0], channel[1], channel[2]);
    int k[3];
    // How far each channel drops from white across the columns. For pure red it is 0, 255, 255, so
    // column 128 has a top colour of 255, 127, 127.
    for (int c = 0; c < 3; ++c) k[c] = int((1.0f - channel[c]) * 255.0f);

    std::uint8_t* data = context->data();
    for (int x = 0; x < kSide; ++x) {
        int top[3];
        for (int c = 0; c < 3; ++c) top[c] = 255 - (x * k[c]) / 255;
        for (int y = 0; y < kSide; ++y) {
            std::uint8_t* pixel = data + std::size_t(y) * bytesPerRow + std::size_t(x) * 4;
            // Row 0 keeps 255 parts of the column's colour and row 255 keeps none, so the bottom
            // row is black.
            const int dim = 255 - y;
            pixel[0] = std::uint8_t((top[2] * dim) >> 8);  // blue
            pixel[1] = std::uint8_t((top[1] * dim) >> 8);  // green
            pixel[2] = std::uint8_t((top[0] * dim) >> 8);  // red
        }
    }
    return context->makeImage();
}

platform::ImagePtr MakeHueBarImage(int index, float hsb[3]) {
    if (!hsb || index < 0 || index > 2) return nullptr;
    std::array<std::uint8_t, BgrxBitmapContext::kBytesPerRow> buffer{};
    auto context = MakeBGRXBitmapContext(1, buffer.data());
    if (!context || !context->data()) return nullptr;
    std::uint8_t* data = context->data();
    for (int x = 0; x < BgrxBitmapContext::kWidth; ++x) {
        // The caller's array doubles as the working colour, so the swept component is overwritten
        // in each column.
        hsb[index] = float(x) / 255.0f;
        float rgb[3];
        HueSatBrightToRGB(hsb[0] * 360.0f, rgb[0], rgb[1], rgb[2]);
        const float s = hsb[1], v = hsb[2];
        // Saturation 0 gives plain grey v, and saturation 1 gives v x c. With s 0.5, v 1 and c 0
        // the channel is 0.5, stored as 127 after truncation.
        for (float& c : rgb) c = v * (1.0f - s) + v * s * c;
        std::uint8_t* pixel = data + std::size_t(x) * 4;
        pixel[0] = std::uint8_t(std::trunc(rgb[2] * 255.0f));
        pixel[1] = std::uint8_t(std::trunc(rgb[1] * 255.0f));
        pixel[2] = std::uint8_t(std::trunc(rgb[0] * 255.0f));
    }
    return context->makeImage();
}

}  // namespace catalogue
