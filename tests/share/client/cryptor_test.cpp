// The share-service cipher and Base64: the known cipher texts, the fill, the strict decoder's rules, the general
// encoder.

#include "share/client/ravazivu_cryptor.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_base64.h"
#include "share/client/rz_utils.h"

#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

using platform::Bytes;

namespace {
// The digest, the AES key and the cipher texts expected below all follow from this app key, so
// changing it means working them out again.
constexpr const char* kAppKey = "9ca1bc65416c6d69b6af3437";
}

// The MD5 of the app key is written as 32 upper-case hex digits, and the AES key is the first 16
// of those characters taken as text, which gives the 16 bytes AES-128 needs. Lower-case digits
// would be other bytes and so another key.
TEST(RAVazivuCryptor, KnownCipherTextsAndZeroFill) {
    EXPECT_EQ(RZUtils::md5Value(kAppKey), "250BE45C03DFC92BDB8136115738B5A6");
    RAVazivuCryptor cryptor(kAppKey);
    EXPECT_EQ(cryptor.aesKey(), "25531178A02FCDA7");
    // The plain texts have 0, 3, 15, 16 and 31 bytes, to lie on both sides of the block size.
    // Fifteen bytes still fit one block; sixteen already need a second, so the Base64 text grows
    // from 24 to 44 characters.
    struct Case {
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"", "twp2cVynxtTCLBLw6yWlOw=="},
        {"abc", "sP0+k0fZ0SxUAHwyyY6Geg=="},
        {"012345678901234", "ZPQrou2J7GIZg80GHTrNyw=="},
        {"0123456789abcdef", "ixAoXEtDsyxdUnF7REp63FhGaOP9kGB+6vtvZNyHHCA="},
        {R"({"st":200,"msg":"ok","data":{}})", "Ew81cJ4RGQrLRfiCbtpZukBeg+5VGU6dcGGkpr5xmls="},
    };
    for (auto& c : cases) {
        EXPECT_EQ(cryptor.AES128Encrypt(c.plain), c.cipher) << c.plain;
        // Deciphering keeps the zero fill as NUL characters.
        const std::string plain = c.plain;
        // The fill is 16 - size % 16, so it lies between 1 and 16 and is never 0: 15 bytes gain
        // one NUL, 16 bytes gain a whole block of them. A caller that wants the bare text has to
        // drop the NULs itself.
        std::string expected = plain + std::string(16 - plain.size() % 16, '\0');
        EXPECT_EQ(cryptor.AES128Decrypt(c.cipher), expected) << c.plain;
    }
    EXPECT_EQ(cryptor.AES128Decrypt("twp2cVynxtTCLBLw6yWlOw=="), std::string(16, '\0'));
    // 17 bytes encipher to 32.
    EXPECT_EQ(cryptor.AES128Encrypt("01234567890123456")->size(), 44u);
    // Not Base64, not whole blocks, not UTF-8 after deciphering: nothing.
    EXPECT_FALSE(cryptor.AES128Decrypt("not base64!"));
    // Good Base64, but it yields just the three bytes "ABC", which is not a multiple of 16.
    EXPECT_FALSE(cryptor.AES128Decrypt("QUJD"));
    // Sixteen bytes make one whole block, so this input gets past the Base64 and length checks and
    // fails only on what it deciphers to.
    EXPECT_FALSE(cryptor.AES128Decrypt(RZUtils::base64EncodeData(Bytes(std::string(16, 'x')))));
}

class RAVazivuCryptorShared : public testsupport::ShareFixture {};

TEST_F(RAVazivuCryptorShared, SharedKeyIsFixedWhenMade) {
    // An instance made earlier in the same process would keep the key it was made with, so it is
    // dropped before the key is set.
    RAVazivuCryptor::resetSharedInstanceForTesting();
    ZAZDataManagerSet::shareInstance().setAppkey(kAppKey);
    auto shared = RAVazivuCryptor::sharedInstance();
    // The key changes while the instance exists; the same pointer and the same cipher text for
    // "abc" show that the new key does not reach it.
    ZAZDataManagerSet::shareInstance().setAppkey("another key");
    EXPECT_EQ(RAVazivuCryptor::sharedInstance(), shared);
    EXPECT_EQ(shared->AES128Encrypt("abc"), "sP0+k0fZ0SxUAHwyyY6Geg==");
    RAVazivuCryptor::resetSharedInstanceForTesting();
}

TEST(RAVazivuBase64, StrictDecoding) {
    using namespace std::string_literals;
    // Bits left over in the last character must be zero: "Q" is 16, or 010000, so "QQ==" gives
    // "A", but "R" is 17, or 010001, and its low four bits make "QR==" fail. The s suffix keeps
    // what follows a NUL in the literal, which a plain C string would lose.
    struct Case {
        std::string input;
        // No value means the input must be refused. Input with nothing before its end, empty or
        // starting with NUL, is refused too instead of giving empty bytes.
        std::optional<std::string> output;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QU\nJ D", "ABC"},
        {"\tQ\rU\vJ\fD", "ABC"},
        {"QUJD\xA0\xFF", "ABC"},
        {"QQ==", "A"},
        {"QQ== \n", "A"},
        {"QQ= =", "A"},
        {"QUI=", "AB"},
        {"QUJDRA==", "ABCD"},
        {"QUJD\0garbage"s, "ABC"},
        {"QQ=", std::nullopt},
        {"QQ==x", std::nullopt},
        {"QUI==", std::nullopt},
        {"QR==", std::nullopt},
        {"QUK=", std::nullopt},
        {"QUJ", std::nullopt},
        {"Q===", std::nullopt},
        {"====", std::nullopt},
        {"", std::nullopt},
        {"\0QUJD"s, std::nullopt},
        {"QU-D", std::nullopt},
        {"QUJD=", std::nullopt},
        // Whole groups are read four characters at a time; white space, a bad character or the end mid-way.
        {"QUJDREVGR0hJ", "ABCDEFGHI"},
        {"QUJDRE VGR0hJ", "ABCDEFGHI"},
        {"QUJDREVG\nR0hJSg==", "ABCDEFGHIJ"},
        {"QUJDREVGR0hJS0w=", "ABCDEFGHIKL"},
        {"QUJDREVGR0hJ\0QUJD"s, "ABCDEFGHI"},
        {"QUJDREVG-0hJ", std::nullopt},
        {"QUJDREVGR0h", std::nullopt},
    };
    for (auto& c : cases) {
        auto decoded = RAVazivuBase64::decodeData(Bytes(c.input));
        if (c.output) {
            // ASSERT ends the test here, because the next line would otherwise read an empty
            // optional.
            ASSERT_TRUE(decoded.has_value()) << c.input;
            EXPECT_EQ(decoded->str(), *c.output) << c.input;
        } else {
            EXPECT_FALSE(decoded.has_value()) << c.input;
        }
    }
    // The text form is stricter than decodeData, which skipped the bytes A0 and FF in the table
    // above.
    EXPECT_FALSE(RAVazivuBase64::decodeString("QUJD\xC3\xA9"));  // not ASCII
}

// The decoding itself: any table, padding required or not, and the room it may write into.
TEST(RAVazivuBase64, BaseDecodeOverATableWithOrWithoutPadding) {
    const auto& standard = RAVazivuBase64::standardDecodeTable();
    struct Case {
        std::string input;
        bool requirePadding;
        std::optional<std::string> output;
    } cases[] = {
        {"QUI=", true, "AB"}, {"QUI", true, std::nullopt}, {"QUI", false, "AB"},  {"QQ", false, "A"},
        {"Q", false, std::nullopt}, {"QR", false, std::nullopt},                  // leftover bits must be zero
        {"QUJD\nQQ", false, "ABCA"}, {"QQ=", false, std::nullopt},                // a lone "=" after two characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + (c.requirePadding ? " padded" : " unpadded"));
        auto decoded = RAVazivuBase64::baseDecode(c.input.data(), c.input.size(), standard, c.requirePadding);
        EXPECT_EQ(decoded ? std::optional<std::string>(decoded->str()) : std::nullopt, c.output);
    }
    // Another alphabet's table: "-" and "_" in place of "+" and "/".
    std::array<int, 256> urlSafe = standard;
    // A table entry is the six-bit value of its character; -1 takes "+" and "/" out of the copied
    // alphabet before "-" and "_" get their values.
    urlSafe['+'] = urlSafe['/'] = -1;
    urlSafe['-'] = 62;
    urlSafe['_'] = 63;
    // The values 62, 63, 62, 63 are the bits 111110 111111 111110 111111, which regroup into the
    // bytes FB FF BF.
    EXPECT_EQ(RAVazivuBase64::baseDecode("-_-_", 4, urlSafe, true)->str(), "\xFB\xFF\xBF");
    EXPECT_FALSE(RAVazivuBase64::baseDecode("-_-_", 4, standard, true));
    // The counting form: the bytes written, 0 when they do not fit or on an error.
    unsigned char out[3] = {};
    EXPECT_EQ(RAVazivuBase64::baseDecode("QUJD", 4, out, sizeof out, standard, true), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ABC");
    // "ABCD" needs four bytes, one more than the buffer holds. The result is the same 0 as for the
    // bad character below, so a caller cannot tell the two apart.
    EXPECT_EQ(RAVazivuBase64::baseDecode("QUJDRA==", 8, out, sizeof out, standard, true), 0u);
    EXPECT_EQ(RAVazivuBase64::baseDecode("Q!==", 4, out, sizeof out, standard, true), 0u);
}

TEST(RZStringEncoding, Rfc4648AndOtherAlphabets) {
    auto base64 = RZStringEncoding::rfc4648Base64StringEncoding();
    const char* expected[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
    const std::string foobar = "foobar";
    for (std::size_t n = 0; n <= foobar.size(); ++n) EXPECT_EQ(base64->encodeString(foobar.substr(0, n)), expected[n]);
    // Long input: no line breaks, and it decodes back.
    std::string all;
    // The 1000 bytes hold every byte value, NUL included, and leave one byte after the last group
    // of three, so the round trip covers padding as well.
    for (int i = 0; i < 1000; ++i) all += static_cast<char>(i % 256);
    const std::string text = base64->encode(Bytes(all));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(RAVazivuBase64::decodeString(text)->str(), all);
    EXPECT_EQ(base64->description(),
              "<Base64 StringEncoder: ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/>");
    // Negative entries mark characters that carry no bits: -2 is the padding character, -3 one
    // that ignoreCharacters has named.
    EXPECT_EQ(base64->reverseValue('='), -2);
    base64->ignoreCharacters(" ");
    EXPECT_EQ(base64->reverseValue(' '), -3);

    auto hex = RZStringEncoding::stringEncodingWithString("0123456789ABCDEF");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->encodeString("\x01\xAB"), "01AB");
    auto base32 = RZStringEncoding::stringEncodingWithString("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
    base32->setDoPad(true);
    EXPECT_EQ(base32->padLen(), 8);
    // Base32 takes five bits a character: "f" is 01100110, split into 01100 (12, "M") and 110
    // filled up to 11000 (24, "Y"). Six "=" then complete the group of eight.
    EXPECT_EQ(base32->encodeString("f"), "MY======");
    auto binary = RZStringEncoding::stringEncodingWithString("01");
    EXPECT_EQ(binary->encodeString("A"), "01000001");

    // Each alphabet breaks one rule: three characters are not a power of two, "abca" repeats a
    // letter, a single character can carry no bits, and the last one holds a byte outside ASCII.
    EXPECT_FALSE(RZStringEncoding::stringEncodingWithString("abc"));
    EXPECT_FALSE(RZStringEncoding::stringEncodingWithString("abca"));
    EXPECT_FALSE(RZStringEncoding::stringEncodingWithString("a"));
    EXPECT_FALSE(RZStringEncoding::stringEncodingWithString("a\xC3"));
}
