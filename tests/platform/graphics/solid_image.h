#pragma once
// An opaque test image of one colour, shared by the graphics tests.

#include "platform/graphics/image.h"

#include <cstdint>
#include <vector>

namespace platform::testing_images {

inline ImagePtr solidImage(int w, int h, Rgba c, double scale = 1) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {c.r, c.g, c.b, c.a});
    return Image::fromRgba(w, h, std::move(px), scale).value();
}

}  // namespace platform::testing_images
