#include "platform/core/text.h"

#include "platform/core/checked.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <limits>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

using namespace platform;

namespace {
// "a", GRINNING FACE (U+1F600, a surrogate pair in UTF-16), "b", e acute (one unit), THUMBS UP (a pair).
const std::string kEmoji = "a\xF0\x9F\x98\x80" "b\xC3\xA9\xF0\x9F\x91\x8D";
const std::string kGrin = "\xF0\x9F\x98\x80";
const std::string kThumb = "\xF0\x9F\x91\x8D";
}  // namespace

TEST(Utf16, LengthCountsCodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xC3\xA9"), 1u);
    EXPECT_EQ(utf16Length("\xE4\xB8\xAD"), 1u);  // a CJK character: three UTF-8 bytes, one unit
    EXPECT_EQ(utf16Length(kEmoji), 7u);
}

TEST(Utf16, ConversionRoundTripsAndAgreesWithLength) {
    const std::u16string units = utf8ToUtf16(kEmoji);
    EXPECT_EQ(units, u"a\U0001F600b\u00E9\U0001F44D");
    EXPECT_EQ(units.size(), utf16Length(kEmoji));
    EXPECT_EQ(utf16ToUtf8(units), kEmoji);
}

TEST(Utf16, MalformedInputBecomesReplacementCharacters) {
    // Stray continuation byte, overlong "/", encoded surrogate, truncated 4-byte sequence, byte above F4.
    for (const std::string bad : {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98", "\xF5"}) {
        EXPECT_FALSE(isValidUtf8(bad)) << hexEncode(bad);
        const std::u16string units = utf8ToUtf16(bad);
        EXPECT_EQ(units.size(), utf16Length(bad)) << hexEncode(bad);
        EXPECT_EQ(units, std::u16string(bad.size(), u'\uFFFD')) << hexEncode(bad);
    }
    EXPECT_TRUE(isValidUtf8(kEmoji));
    // ASCII is checked eight bytes at a time: a bad or multi-byte sequence at every place around those steps.
    for (std::size_t at = 0; at <= 17; ++at) {
        const std::string ascii(24, 'a');
        EXPECT_FALSE(isValidUtf8(ascii.substr(0, at) + "\xC3" + ascii.substr(at))) << at;
        EXPECT_FALSE(isValidUtf8(ascii.substr(0, at) + "\xF0\x9F\x98")) << at;
        EXPECT_TRUE(isValidUtf8(ascii.substr(0, at) + "\xC3\xA9" + ascii.substr(at))) << at;
    }
    // Lone surrogates on the UTF-16 side.
    EXPECT_EQ(utf16ToUtf8(u"x\xD83D"), "x\xEF\xBF\xBD");
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xDE00, u'y'}), "\xEF\xBF\xBD" "y");
}

// The keys of a typed text: one per code point, a pair of UTF-16 units kept whole; a malformed byte is one key of
// U+FFFD, as the conversion reads it.
TEST(Utf16, CodePointTextsAreTheKeysOfATypedText) {
    EXPECT_EQ(codePointTexts(""), std::vector<std::string>{});
    EXPECT_EQ(codePointTexts(kEmoji), (std::vector<std::string>{"a", kGrin, "b", "\xC3\xA9", kThumb}));
    EXPECT_EQ(codePointTexts("x\x80\xE4\xB8\xAD"), (std::vector<std::string>{"x", "\xEF\xBF\xBD", "\xE4\xB8\xAD"}));
}

TEST(Utf16, SlicingNeverSplitsASurrogatePair) {
    struct Case {
        std::size_t start, length;
        std::string expected;
    };
    const Case cases[] = {
        {0, 1, "a"},
        {0, 2, "a"},                       // ends inside the grin: it is left out
        {0, 3, "a" + kGrin},
        {1, 1, ""},                        // ends inside the grin: the end moves back to its start
        {2, 1, kGrin},                     // starts inside the grin: it is taken in whole
        {2, 2, kGrin + "b"},
        {3, 2, "b\xC3\xA9"},
        {5, 1, ""},                        // the first half of the thumb alone is never produced
        {5, 2, kThumb},
        {6, 1, kThumb},
        {0, 7, kEmoji},
        {0, 100, kEmoji},                  // clamped to the text
        {7, 3, ""},
        {50, 3, ""},
        {3, SIZE_MAX, "b\xC3\xA9" + kThumb},  // no overflow in start + length
    };
    for (const Case& c : cases) {
        const std::string slice = utf16Substring(kEmoji, c.start, c.length);
        EXPECT_EQ(slice, c.expected) << c.start << "+" << c.length;
        EXPECT_TRUE(isValidUtf8(slice)) << c.start << "+" << c.length;
    }
    // Every possible range of a text made only of pairs gives whole characters.
    const std::string pairs = kGrin + kThumb + kGrin;
    for (std::size_t start = 0; start <= 6; ++start) {
        for (std::size_t length = 0; length <= 6; ++length) {
            const std::string slice = utf16Substring(pairs, start, length);
            EXPECT_TRUE(isValidUtf8(slice)) << start << "+" << length;
            EXPECT_EQ(slice.size() % 4, 0u) << start << "+" << length;
        }
    }
}

TEST(PercentEscape, EscapesEveryByteOutsideTheGivenSet) {
    const std::string keep = std::string(kAsciiLettersAndDigits) + "-_.*'[]";
    EXPECT_EQ(percentEscape("a b&c=d/e", keep), "a%20b%26c%3Dd%2Fe");
    EXPECT_EQ(percentEscape("[x].*'~", keep), "[x].*'%7E");
    EXPECT_EQ(percentEscape("\xC3\xA9" + kGrin, keep), "%C3%A9%F0%9F%98%80");  // UTF-8 bytes, upper-case digits
    EXPECT_EQ(percentEscape("", keep), "");
    EXPECT_EQ(percentEscape("abc", ""), "%61%62%63");
    // A non-ASCII byte in the set never leaves a raw byte in the output.
    EXPECT_EQ(percentEscape("\xC3\xA9", "\xC3\xA9"), "%C3%A9");
}

TEST(PercentEscape, UnescapeDecodesOrGivesNothing) {
    EXPECT_EQ(percentUnescape("a%20b%2fc%2F"), "a b/c/");
    EXPECT_EQ(percentUnescape("%C3%A9%F0%9F%98%80"), "\xC3\xA9" + kGrin);
    EXPECT_EQ(percentUnescape("plain+text"), "plain+text");  // a plus sign is not a space here
    EXPECT_EQ(percentUnescape(""), "");
    for (const char* bad : {"%", "%4", "abc%", "%zz", "%4g", "%C3", "%FF"})
        EXPECT_EQ(percentUnescape(bad), std::nullopt) << bad;
    const std::string keep(kAsciiLettersAndDigits);
    const std::string text = "x = \"caf\xC3\xA9\" & " + kThumb;
    EXPECT_EQ(percentUnescape(percentEscape(text, keep)), text);
}

TEST(IntegerReading, FollowsThePlatformRules) {
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"7x", 7},
        {"-3", -3},
        {"", 0},
        {" 4", 4},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483647", -2147483647},
        {"+12", 12},
        {"\t\n 12 34", 12},
        {"x7", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"007", 7},
        {"3.9", 3},
        {"0x1F", 0},
        {"123456789012345678901234567890", INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(intValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IntegerReading, SixtyFourBitSaturatesAtItsOwnLimits) {
    EXPECT_EQ(longLongValue("99999999999"), 99999999999);
    EXPECT_EQ(longLongValue("  -42abc"), -42);
    EXPECT_EQ(longLongValue("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(longLongValue("9223372036854775808"), INT64_MAX);
    EXPECT_EQ(longLongValue("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(longLongValue("-99999999999999999999999"), INT64_MIN);
    EXPECT_EQ(longLongValue(""), 0);
}

TEST(DoubleReading, ReadsTheLeadingDecimalNumber) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"3.5", 3.5},  {"  -1.25e2xyz", -125.0}, {".5", 0.5},    {"7.", 7.0},  {"1e", 1.0},      {"2e+", 2.0},
        {"1,5", 1.0},  {"", 0.0},                {"abc", 0.0},   {".", 0.0},   {"-", 0.0},       {"0x10", 0.0},
        {"inf", 0.0},  {"nan", 0.0},             {"+4E-1", 0.4}, {"\n12", 12}, {"1.5.6", 1.5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(doubleValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(DoubleReading, IgnoresTheProcessLocale) {
    // A locale with a comma as decimal point would make strtod stop at the full stop.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (!std::setlocale(LC_NUMERIC, name)) continue;
        const double value = doubleValue("3.75");
        std::setlocale(LC_NUMERIC, "C");
        EXPECT_DOUBLE_EQ(value, 3.75) << name;
        return;
    }
    GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(Hex, EncodesInEitherCaseAndDecodes) {
    const std::string bytes("\x00\x01\xAB\xff\x7f", 5);
    EXPECT_EQ(hexEncode(bytes), "0001abff7f");
    EXPECT_EQ(hexEncode(bytes, HexCase::Upper), "0001ABFF7F");
    EXPECT_EQ(hexEncode(Bytes{0xde, 0xad}), "dead");
    EXPECT_EQ(hexEncode(""), "");
    EXPECT_EQ(hexDecode("0001AbfF7f"), Bytes(bytes));
    EXPECT_EQ(hexDecode(""), Bytes());
    for (const char* bad : {"0", "abc", "0g", "zz", " 00", "0x00"}) EXPECT_EQ(hexDecode(bad), std::nullopt) << bad;
}

TEST(StringHelpers, TrimSplitAndCaseInsensitiveCompare) {
    EXPECT_EQ(trimWhitespace(" \t a b \r\n"), "a b");
    EXPECT_EQ(trimWhitespace(" \n "), "");
    EXPECT_EQ(trimWhitespace("x"), "x");

    using Parts = std::vector<std::string>;
    EXPECT_EQ(split("a,,b", ","), (Parts{"a", "", "b"}));
    EXPECT_EQ(split("iosapp:readapp:12", ":"), (Parts{"iosapp", "readapp", "12"}));
    EXPECT_EQ(split("", ","), (Parts{""}));
    EXPECT_EQ(split(",a,", ","), (Parts{"", "a", ""}));
    EXPECT_EQ(split("k=v&&x", "&&"), (Parts{"k=v", "x"}));
    EXPECT_EQ(split("abc", ""), (Parts{"abc"}));

    EXPECT_EQ(compareIgnoringCase("Hello", "hELLO"), 0);
    EXPECT_LT(compareIgnoringCase("abc", "ABD"), 0);
    EXPECT_GT(compareIgnoringCase("abcd", "ABC"), 0);
    EXPECT_TRUE(equalsIgnoringCase("Content-Type", "content-type"));
    EXPECT_FALSE(equalsIgnoringCase("abc", "abcd"));
    EXPECT_TRUE(hasPrefixIgnoringCase("HTTPS://x", "https:"));
    EXPECT_FALSE(hasPrefixIgnoringCase("http", "https"));
    EXPECT_TRUE(hasPrefixIgnoringCase("anything", ""));
}

TEST(Checked, NumbersBecomeIntOnlyWhenTheyFit) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<int> expected;
    } cases[] = {
        {0.0, 0},           {2.9, 2},         {-2.9, -2},          {2147483647.0, INT_MAX}, {2147483647.9, INT_MAX},
        {-2147483648.9, INT_MIN}, {2147483648.0, std::nullopt}, {-2147483649.0, std::nullopt}, {1e30, std::nullopt},
        {1e40, std::nullopt}, {-1e300, std::nullopt}, {inf, std::nullopt}, {-inf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(intIfInRange(c.value), c.expected) << c.value;
    EXPECT_EQ(intIfInRange(std::int64_t{INT_MAX}), INT_MAX);
    EXPECT_EQ(intIfInRange(std::int64_t{INT_MAX} + 1), std::nullopt);
    EXPECT_EQ(intIfInRange(std::int64_t{INT_MIN} - 1), std::nullopt);
    EXPECT_EQ(clampToInt(INT64_MAX), INT_MAX);
    EXPECT_EQ(clampToInt(INT64_MIN), INT_MIN);
    EXPECT_EQ(clampToInt(4294967296), INT_MAX);  // never wraps to 0
    EXPECT_EQ(clampToInt(-7), -7);
}

TEST(Checked, CountersSaturate) {
    EXPECT_EQ(saturatingAdd(INT_MAX, 1), INT_MAX);
    EXPECT_EQ(saturatingAdd(INT_MIN, -1), INT_MIN);
    EXPECT_EQ(saturatingAdd(INT_MAX, -1), INT_MAX - 1);
    EXPECT_EQ(saturatingAdd(INT64_MAX, std::int64_t{1}), INT64_MAX);
    EXPECT_EQ(saturatingAdd(INT64_MAX - 1, INT64_MAX), INT64_MAX);
    EXPECT_EQ(saturatingAdd(std::int64_t{40}, std::int64_t{2}), 42);
}
