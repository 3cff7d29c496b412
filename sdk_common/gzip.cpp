#include "sdk_common/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <string>

namespace sdk {

std::optional<platform::Bytes> gunzip(std::string_view compressed, std::int64_t maxOutput, bool* overLimit) {
    if (overLimit) *overLimit = false;
    if (compressed.empty() || maxOutput < 0) return std::nullopt;
    const std::size_t limit = static_cast<std::size_t>(maxOutput);
    z_stream stream{};
    if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;  // 47: a gzip or a zlib header, found by itself
    const std::size_t step = compressed.size() / 2 + 1;
    // The buffer grows by `step` up to one byte past the limit: output that fills that byte is over the limit.
    std::string buffer(std::min(compressed.size() + step, limit + 1), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int result = Z_OK;
    while (result == Z_OK) {
        if (stream.total_out > limit) break;
        if (stream.total_out >= buffer.size()) buffer.resize(std::min(buffer.size() + step, limit + 1));
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(buffer.size() - stream.total_out);
        result = inflate(&stream, Z_SYNC_FLUSH);
        // A full output buffer with input left over is not an error: grow and go on.
        if (result == Z_BUF_ERROR && stream.avail_out == 0) result = Z_OK;
    }
    const uLong written = stream.total_out;
    const bool tooLarge = written > limit;
    if (overLimit) *overLimit = tooLarge;
    const bool ended = inflateEnd(&stream) == Z_OK && result == Z_STREAM_END && !tooLarge;
    if (!ended) return std::nullopt;
    buffer.resize(written);
    return platform::Bytes(std::move(buffer));
}

}  // namespace sdk
