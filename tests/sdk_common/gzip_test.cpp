#include "sdk_common/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

std::string deflated(const std::string& plain, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(Gunzip, UnpacksGzipAndZlibStreamsOfAnySize) {
    // A body that shrinks a lot needs the output to grow several times.
    const std::string large(200000, 'a');
    for (const std::string& plain : {std::string("x"), std::string("hello, picture"), large}) {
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
    for (const std::string& input : {std::string(), std::string("plain text"), good.substr(0, good.size() - 6), damaged})
        EXPECT_FALSE(sdk::gunzip(input)) << input.size();
}

}  // namespace
