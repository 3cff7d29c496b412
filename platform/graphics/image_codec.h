#pragma once
// PNG and JPEG coding of RGBA pixel buffers. Internal to this module: everything else uses Image.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct DecodedPixels {
    int width = 0;
    int height = 0;
    PixelMemory rgba;  // straight alpha
    ImageOrientation orientation = ImageOrientation::Up;
};

// InvalidArgument for an empty size, TooLarge past kMaxImageSide or kMaxImagePixels.
Status checkImageDimensions(std::int64_t width, std::int64_t height);

bool isPng(std::string_view bytes);
bool isJpeg(std::string_view bytes);

// The width and height in the header of a PNG file from its first kPngHeaderSize bytes alone, without decoding its
// picture data: the signature and an image header chunk whose check value, kind and sizes are valid (InvalidData),
// within the image limits (TooLarge).
inline constexpr std::size_t kPngHeaderSize = 33;
Result<std::pair<int, int>> pngHeaderDimensions(std::string_view head);
Result<DecodedPixels> decodePngPixels(std::string_view bytes);
// The orientation comes from the file's orientation tag (Up when there is none).
Result<DecodedPixels> decodeJpegPixels(std::string_view bytes);

// Stored pixels as the encoders read them: 4 × width × height bytes in `form`.
struct StoredPixels {
    int width = 0;
    int height = 0;
    const std::uint8_t* data = nullptr;
    PixelForm form = PixelForm::Rgba;
};

// `count` pixels in a drawn form as straight RGBA bytes into `out` (4 × count bytes; it may be `drawn` itself).
// Premultiplication is undone with rounding, so a pixel drawn again from its straight form is the pixel it was.
void drawnToStraight(const std::uint8_t* drawn, std::size_t count, bool opaque, std::uint8_t* out);

// The picture as PNG (8-bit RGBA, an sRGB chunk), converted to straight RGBA a row at a time.
Result<Bytes> encodePngPixels(const StoredPixels& pixels);
// quality 0...1; colours are laid over black, a row at a time.
Result<Bytes> encodeJpegPixels(const StoredPixels& pixels, double quality);

}  // namespace platform
