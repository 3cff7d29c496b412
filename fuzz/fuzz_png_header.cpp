// Feeds arbitrary bytes to the PNG header reader that picture lookups use before anything is decoded: it may read no
// further than the header, and whenever the full decoder reads the same bytes as a picture, the header reader gives
// the same size (or refuses the file, which the lookup then reports).
#include "platform/graphics/image_codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto header = platform::pngHeaderDimensions(bytes.substr(0, platform::kPngHeaderSize));
    auto decoded = platform::decodePngPixels(bytes);
    if (decoded && header && (header->first != decoded->width || header->second != decoded->height)) __builtin_trap();
    return 0;
}
