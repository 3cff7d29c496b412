/*
 * Checks the mapping between string encodings and IANA charset names, and the conversion of UTF-8
 * text to and from bytes. An unknown encoding gives an empty name, while unknown names and text
 * that can't be converted give nullopt.
 */
#include "platform/core/string_encoding.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(StringEncoding, NamesAndConversions) {
    EXPECT_EQ(ianaCharsetNameOfStringEncoding(kUTF8StringEncoding), "utf-8");
    EXPECT_EQ(ianaCharsetNameOfStringEncoding(kISOLatin1StringEncoding), "iso-8859-1");
    EXPECT_EQ(ianaCharsetNameOfStringEncoding(999), "");
    EXPECT_EQ(stringEncodingForIANACharsetName("ISO-8859-1"), kISOLatin1StringEncoding);
    // Quotes around a charset name are ignored, and so is its case.
    EXPECT_EQ(stringEncodingForIANACharsetName("\"UTF-8\""), kUTF8StringEncoding);
    EXPECT_EQ(stringEncodingForIANACharsetName("latin1"), kISOLatin1StringEncoding);
    EXPECT_EQ(stringEncodingForIANACharsetName("x-unknown"), std::nullopt);

    EXPECT_EQ(encodeString("caf\xC3\xA9", kISOLatin1StringEncoding), "caf\xE9");
    EXPECT_EQ(decodeString("caf\xE9", kISOLatin1StringEncoding), "caf\xC3\xA9");
    EXPECT_EQ(encodeString("\xE2\x82\xAC", kISOLatin1StringEncoding), std::nullopt);  // the euro sign
    EXPECT_EQ(encodeString("\xE2\x82\xAC", kASCIIStringEncoding), std::nullopt);
    EXPECT_EQ(decodeString("\xFF\xFE", kUTF8StringEncoding), std::nullopt);
    EXPECT_EQ(encodeString("", kUTF8StringEncoding), "");
    std::string big(10000, 'x');
    big += "\xC3\xA9";
    // The accented letter shrinks from two bytes to one, so 10002 bytes of UTF-8 become 10001.
    EXPECT_EQ(encodeString(big, kISOLatin1StringEncoding)->size(), 10001u);
}
