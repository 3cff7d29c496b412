#include "platform/graphics/font.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace platform {
namespace {

// Every expected size below is worked out by hand from the table in docs/TEXT_METRICS.md, so a change of the
// table or of the rounding shows up here.

TEST(FontTest, SystemFontsAndNamedFonts) {
    EXPECT_EQ(Font::systemFont(17), (Font{"Helvetica", 17, false}));
    EXPECT_EQ(Font::boldSystemFont(13), (Font{"Helvetica-Bold", 13, true}));
    EXPECT_FALSE(Font::named("Heiti KS", 17).bold);
    EXPECT_FALSE(Font::named("STHeitiSC-Medium", 12).bold);
    EXPECT_TRUE(Font::named("Arial-BoldMT", 12).bold);
    EXPECT_TRUE(Font::named("HelveticaNeue-Bold", 12).bold);
    EXPECT_EQ(Font::named("NoSuchFontAnywhere", 9).name, "NoSuchFontAnywhere");
    EXPECT_FALSE(fontFamilyNames().empty());
}

TEST(FontTest, VerticalMetricsAreFixedFractions) {
    Font f = Font::systemFont(10);
    EXPECT_DOUBLE_EQ(f.ascender(), 9.2);
    EXPECT_DOUBLE_EQ(f.descender(), 2.3);
    EXPECT_DOUBLE_EQ(f.leading(), 0.5);
    EXPECT_DOUBLE_EQ(f.lineHeight(), 12.0);
    EXPECT_DOUBLE_EQ(Font::systemFont(17).lineHeight(), 20.4);
}

TEST(FontTest, AdvancesByCharacterClass) {
    Font f = Font::systemFont(10);
    struct Case {
        char32_t ch;
        double advance;
    };
    const std::vector<Case> cases = {
        {U' ', 2.78},  {U'i', 2.78},  {U'.', 2.78},  {U'f', 3.33},  {U'(', 3.33},     {U'a', 5.56},
        {U'm', 8.33},  {U'w', 8.33},  {U'A', 6.67},  {U'W', 8.89},  {U'0', 5.56},     {U'+', 5.84},
        {U'@', 8.89},  {U'\t', 11.12}, {U'é', 6.0},  {U'中', 10.0}, {U'\u3000', 10.0}, {U'가', 10.0},
        {U'\u0301', 0}, {U'\u200B', 0}, {U'\u2026', 10.0}, {U'😀', 10.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(f.advance(c.ch), c.advance) << "U+" << std::hex << +c.ch;
    EXPECT_DOUBLE_EQ(Font::boldSystemFont(10).advance(U'a'), 6.116);
    // Unknown names take the same table.
    EXPECT_DOUBLE_EQ(Font::named("Whatever", 10).advance(U'a'), 5.56);
}

TEST(FontTest, MeasuresCaptionsToFixedSizes) {
    struct Case {
        std::string text;
        Font font;
        Size size;
    };
    const std::vector<Case> cases = {
        // O K: 667 + 667 = 1334 thousandths × 17 = 22.678 → 23; line 20.4 → 21
        {"OK", Font::systemFont(17), {23, 21}},
        // C a n c e l: 667 + 4 × 556 + 278 = 3169 × 17 = 53.873 → 54
        {"Cancel", Font::systemFont(17), {54, 21}},
        // S a v e bold: 2335 × 1.1 × 16 = 41.096 → 42; line 19.2 → 20
        {"Save", Font::boldSystemFont(16), {42, 20}},
        // two wide characters: 2 × 16 = 32
        {"确定", Font::systemFont(16), {32, 20}},
        // 5781 × 12 = 69.372 → 70; line 14.4 → 15
        {"Hello, World!", Font::systemFont(12), {70, 15}},
        // 返 回 with a space, bold 13: (1000 + 278 + 1000) × 1.1 × 13 = 32.5754 → 33; line 15.6 → 16
        {"返 回", Font::named("Helvetica-Bold", 13), {33, 16}},
        // a line break counts as a space on one line: 556 + 278 + 556 = 1390 × 10 = 13.9 → 14
        {"a\nb", Font::systemFont(10), {14, 12}},
        {"", Font::systemFont(10), {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measureText(c.text, c.font), c.size) << c.text;
        // Measuring again gives exactly the same numbers.
        EXPECT_EQ(measureText(c.text, c.font), measureText(c.text, c.font));
    }
}

struct WrapCase {
    const char* name;
    std::string text;
    TextLayoutOptions options;
    std::vector<std::string> lines;
    Size size;
    bool truncated = false;
};

TextLayoutOptions wrapOptions(double width, double height = 0, int lines = 0, double spacing = 0,
                              LineBreakMode mode = LineBreakMode::WordWrap) {
    TextLayoutOptions o;
    o.maxWidth = width;
    o.maxHeight = height;
    o.numberOfLines = lines;
    o.lineSpacing = spacing;
    o.lineBreakMode = mode;
    return o;
}

TEST(FontTest, WrapsByTheWrittenRules) {
    // System font 10: a = 5.56, space = 2.78, wide = 10, ellipsis = 10, line height 12.
    const std::vector<WrapCase> cases = {
        {"fits on one line", "aaa bbb", wrapOptions(100), {"aaa bbb"}, {37, 12}},
        {"exact fit", "aaa bbb", wrapOptions(36.14), {"aaa bbb"}, {37, 12}},
        {"word wrap at the space", "aaa bbb", wrapOptions(30), {"aaa", "bbb"}, {17, 24}},
        {"spaces at a break are dropped", "aaa    bbb", wrapOptions(20), {"aaa", "bbb"}, {17, 24}},
        {"leading spaces are kept", "  aaa", wrapOptions(100), {"  aaa"}, {23, 12}},
        {"a word that fits only without the leading spaces", "   aaa", wrapOptions(18), {"", "aaa"}, {17, 24}},
        {"trailing spaces count", "aaa ", wrapOptions(100), {"aaa "}, {20, 12}},
        // a b c = 16.68, + d = 22.24 > 20; d e f = 14.45, + g = 20.01 > 20
        {"long word breaks between characters", "abcdefghij", wrapOptions(20), {"abc", "def", "ghij"}, {17, 36}},
        {"wide characters break anywhere", "中文字体测试", wrapOptions(25), {"中文", "字体", "测试"}, {20, 36}},
        {"latin then wide", "ab中文", wrapOptions(15), {"ab", "中", "文"}, {12, 36}},
        {"line breaks", "a\nb", wrapOptions(100), {"a", "b"}, {6, 24}},
        {"crlf is one break", "a\r\nb", wrapOptions(100), {"a", "b"}, {6, 24}},
        {"empty paragraph", "a\n\nb", wrapOptions(100), {"a", "", "b"}, {6, 36}},
        {"final line break adds no line", "a\n", wrapOptions(100), {"a"}, {6, 12}},
        {"line limit", "aaa bbb ccc", wrapOptions(20, 0, 2), {"aaa", "bbb"}, {17, 24}, true},
        {"height limit keeps whole lines", "aaa bbb ccc", wrapOptions(20, 23.9), {"aaa"}, {17, 12}, true},
        {"height exactly two lines", "aaa bbb ccc", wrapOptions(20, 24), {"aaa", "bbb"}, {17, 24}, true},
        {"at least one line", "aaa bbb", wrapOptions(20, 5), {"aaa"}, {17, 12}, true},
        {"line spacing", "aaa bbb", wrapOptions(20, 0, 0, 4), {"aaa", "bbb"}, {17, 28}},
        {"line spacing in the height limit", "aaa bbb ccc", wrapOptions(20, 27, 0, 4), {"aaa"}, {17, 12}, true},
        // a a a = 16.68 + … 10 = 26.68 fits 30
        {"tail truncation", "aaa bbb ccc", wrapOptions(30, 0, 1, 0, LineBreakMode::TruncateTail), {"aaa…"}, {27, 12},
         true},
        // a … = 15.56 is the most that fits 20
        {"tail truncation gives up characters", "aaa bbb", wrapOptions(20, 0, 1, 0, LineBreakMode::TruncateTail),
         {"a…"}, {16, 12}, true},
        {"no ellipsis when all fits", "aaa", wrapOptions(30, 0, 1, 0, LineBreakMode::TruncateTail), {"aaa"}, {17, 12}},
        {"clip cuts without a mark", "aaa bbb", wrapOptions(20, 0, 1, 0, LineBreakMode::Clip), {"aaa"}, {17, 12},
         true},
        // a a a, pending space, b = 25.02 fits 30; the next b would make 30.58
        {"char wrap", "aaa bbb", wrapOptions(30, 0, 0, 0, LineBreakMode::CharWrap), {"aaa b", "bb"}, {26, 24}},
        {"lone wide character wider than the line", "中", wrapOptions(4), {"中"}, {4, 12}},
        {"unlimited width when zero", "aaa bbb", wrapOptions(0), {"aaa bbb"}, {37, 12}},
        {"empty text", "", wrapOptions(100), {}, {0, 0}},
    };
    const Font font = Font::systemFont(10);
    for (const WrapCase& c : cases) {
        TextLayout layout = layoutText(c.text, font, c.options);
        std::vector<std::string> lines;
        for (const TextLine& l : layout.lines) lines.push_back(l.text);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(layout.size, c.size) << c.name;
        EXPECT_EQ(layout.truncated, c.truncated) << c.name;
    }
}

TEST(FontTest, LineWidthsAreExactSums) {
    TextLayout layout = layoutText("aaa bbb", Font::systemFont(10), wrapOptions(30));
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(layout.lines[0].width, 16.68);
    EXPECT_DOUBLE_EQ(layout.lines[1].width, 16.68);
}

TEST(FontTest, MeasureInBoxMatchesLayout) {
    // The loading caption rule: 12-point system font within 220 × 20, word wrap: one line at most.
    const Font font = Font::systemFont(12);
    // L o a d i n g . . . = 667 + 5 × 556 + 278 + 3 × 278 = 4559 × 12 = 54.708 → 55
    EXPECT_EQ(measureText("Loading...", font, Size{220, 20}), (Size{55, 15}));
    // A long text in the same box stays one line high and at most 220 wide.
    Size s = measureText("Loading the avatar pictures, please wait a moment", font, Size{220, 20});
    EXPECT_LE(s.width, 220);
    EXPECT_EQ(s.height, 15);
    // Unlimited box: the same as one line.
    EXPECT_EQ(measureText("Loading...", font, Size{0, 0}), measureText("Loading...", font));
}

TEST(FontTest, UnusableSizesMeasureAsNothing) {
    EXPECT_EQ(measureText("abc", Font{"Helvetica", NAN, false}), (Size{0, 0}));
    EXPECT_EQ(measureText("abc", Font{"Helvetica", -4, false}, Size{10, 10}), (Size{0, 0}));
    // A line spacing that is not a number counts as none.
    EXPECT_EQ(measureText("aaa bbb", Font::systemFont(10), Size{30, 0}, LineBreakMode::WordWrap, NAN),
              (Size{17, 24}));
}

TEST(FontTest, MalformedUtf8IsMeasuredNotRejected) {
    // Each malformed byte counts as one replacement character (600 thousandths).
    EXPECT_EQ(measureText(std::string("\xFF", 1), Font::systemFont(10)), (Size{6, 12}));
    TextLayout layout = layoutText(std::string("a\xFFz", 3), Font::systemFont(10), wrapOptions(100));
    ASSERT_EQ(layout.lines.size(), 1u);
    EXPECT_EQ(layout.lines[0].text, "a\uFFFDz");
}

}  // namespace
}  // namespace platform
