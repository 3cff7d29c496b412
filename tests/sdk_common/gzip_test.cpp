/*
 * Checks sdk::gunzip by compressing known data with zlib and unpacking it again in memory. The
 * first three tests get their streams from one helper that packs a string in a single deflate
 * call, while the last one drives deflate in chunks to build a very large stream from a small
 * buffer. Window bits choose the wrapper, 31 for gzip and 15 for zlib. A refusal shows as an empty
 * result, and the optional flag tells output that outgrew the limit from input that could not be
 * unpacked.
 */
#include "sdk_common/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string deflated(const std::string& plain, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the stream's settings, so it comes after deflateInit2. With that
    // much room one Z_FINISH call completes the stream and no loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts off the unused tail, which would otherwise follow the stream as extra zero bytes.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(Gunzip, UnpacksGzipAndZlibStreamsOfAnySize) {
    // A body that shrinks a lot needs the output to grow several times.
    const std::string large(200000, 'a');
    for (const std::string& plain : {std::string("x"), std::string("hello, picture"), large}) {
        // 31 is 15 + 16: the same 32 KB window, with 16 asking zlib for a gzip wrapper.
        for (int windowBits : {31, 15}) {
            auto out = sdk::gunzip(deflated(plain, windowBits));
            ASSERT_TRUE(out);
            EXPECT_EQ(out->str(), plain);
        }
    }
}

TEST(Gunzip, RefusesEmptyDamagedAndCutShortInput) {
    const std::string good = deflated("some text that is long enough", 31);
    std::string damaged = good;
    damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x5a);
    // Dropping six bytes leaves the compressed data whole but removes most of the 8-byte gzip
    // trailer (checksum and length), so a missing trailer alone must cause a refusal.
    for (const std::string& input : {std::string(), std::string("plain text"), good.substr(0, good.size() - 6), damaged})
        EXPECT_FALSE(sdk::gunzip(input)) << input.size();
}

TEST(Gunzip, StopsAtItsOutputLimitAndSaysSo) {
    const std::string plain(10000, 'p');
    const std::string packed = deflated(plain, 31);
    struct Case {
        std::int64_t limit;
        bool fits;
    };
    // The limit is inclusive: 10000 bytes fit in 10000 but not in 9999. A limit of 0 refuses the
    // output and does not mean unlimited.
    for (const Case& c : {Case{10000, true}, Case{9999, false}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(c.limit);
        // Starts as the opposite of the expected value, so the check passes only if gunzip writes
        // the flag on success as well as on refusal.
        bool overLimit = !c.fits;
        auto out = sdk::gunzip(packed, c.limit, &overLimit);
        EXPECT_EQ(out.has_value(), c.fits);
        EXPECT_EQ(overLimit, !c.fits);
    }
    // A damaged stream is not over the limit.
    bool overLimit = true;
    EXPECT_FALSE(sdk::gunzip("not gzip", 100, &overLimit));
    EXPECT_FALSE(overLimit);
}

TEST(Gunzip, ABombIsRefusedAtTheDefaultLimit) {
    // About 128 KB of gzip that would unpack to 128 MB, four times the limit: built by streaming zeros through
    // deflate.
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string bomb;
    char out[1 << 16];
    for (int mb = 0; mb < 128; ++mb) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(zeros.size());
        // A full output buffer may mean deflate still holds data, so it is called again until it
        // leaves space unused.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            // Z_FINISH belongs to the last megabyte only, because it ends the stream and writes
            // the trailer.
            deflate(&stream, mb == 127 ? Z_FINISH : Z_NO_FLUSH);
            bomb.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    EXPECT_LT(bomb.size(), 1u << 20);
    bool overLimit = false;
    EXPECT_FALSE(sdk::gunzip(bomb, platform::kMaxGunzipOutputLength, &overLimit));
    EXPECT_TRUE(overLimit);
}

}  // namespace
