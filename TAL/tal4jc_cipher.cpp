/*
 * Each transform handles a whole body in memory and keeps nothing between calls. Gzip and gunzip
 * build their result aside and hand it over once the stream has ended properly, so a failed call
 * leaves the caller's output as it was; the cipher instead rewrites its argument. On the way out,
 * compression has to come before the cipher, because enciphered bytes hardly compress.
 */
#include "TAL/tal4jc_cipher.h"

#include "sdk_common/gzip.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <utility>

void tal4jcRc4(platform::Bytes& bytes) {
    std::array<std::uint8_t, 256> s{};
    for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<std::uint8_t>(kTAL4JCRc4Key[i % kTAL4JCRc4Key.size()])) % 256;
        std::swap(s[i], s[j]);
    }
    std::size_t i = 0;
    j = 0;
    std::string& data = bytes.str();
    for (char& c : data) {
        i = (i + 1) % 256;
        j = (j + s[i]) % 256;
        std::swap(s[i], s[j]);
        // The key stream byte depends on the position, so a body has to be processed whole and
        // from its first byte; starting again halfway gives other bytes.
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[(s[i] + s[j]) % 256]);
    }
}

int tal4jcGzip(const platform::Bytes& input, platform::Bytes* out) {
    if (input.empty() || out == nullptr) return -1;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    // deflateBound is enough for the whole stream in one call; the loop grows the buffer should it not be.
    std::string buffer(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    do {
        if (stream.total_out >= buffer.size()) buffer.resize(buffer.size() + 8192);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data()) + stream.total_out;
        stream.avail_out = static_cast<uInt>(buffer.size() - stream.total_out);
        result = deflate(&stream, Z_FINISH);
    } while (result == Z_OK || (result == Z_BUF_ERROR && stream.avail_out == 0));
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return -1;
    // The bound is an upper estimate, so the unused tail is cut off; left in, it would follow the
    // gzip stream as zero bytes.
    buffer.resize(written);
    *out = platform::Bytes(std::move(buffer));
    return 0;
}

int tal4jcGunzip(const platform::Bytes& input, platform::Bytes* out) {
    if (out == nullptr) return -1;
    auto plain = sdk::gunzip(input.view());
    if (!plain) return -1;
    *out = std::move(*plain);
    return 0;
}
