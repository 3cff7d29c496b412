/*
 * Tests how Label sizes, wraps, shrinks and draws its text. Expected sizes come from measureText()
 * and layoutText(), called with the same text and font as the label, so no font metrics are
 * written into the tests. The last test instead renders the label to an image and looks for its
 * text colour among the pixels.
 */
#include "controls_fixture.h"

#include "platform/graphics/font.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"

#include <cmath>

using namespace platform;
using namespace controlstest;

namespace {

class LabelTest : public ControlsTest {};

TEST_F(LabelTest, SizeToFitUsesTheFontMetricsOnOneLine) {
    auto label = Label::make();
    label->setFont(Font::systemFont(19));
    label->setText("teach1 is a long line of text");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, measureText("teach1 is a long line of text", Font::systemFont(19)));
    EXPECT_EQ(label->frame().origin, (Point{0, 0}));

    // Empty text must take no height either, not the height of one blank line.
    label->setText("");
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, (Size{0, 0}));
}

TEST_F(LabelTest, MultiLineLabelsWrapWithinTheWidthWithLineSpacing) {
    auto label = Label::make({40, 257, 120, 30});
    const Font font = Font::named("Heiti KS", 17);
    label->setNumberOfLines(0);
    // The spacing goes in before the font, so that the check below shows setFont() leaving it
    // alone.
    label->setAttributedText({"one two three four five six seven", 4});
    label->setFont(font);  // keeps the line spacing
    EXPECT_EQ(label->lineSpacing(), 4);
    TextLayoutOptions options;
    options.maxWidth = 120;
    options.lineSpacing = 4;
    TextLayout expected = layoutText("one two three four five six seven", font, options);
    // On a single line there would be no gaps, and the spacing checks below would prove nothing.
    ASSERT_GT(expected.lines.size(), 1u);
    EXPECT_EQ(label->sizeThatFits({120, 0}), expected.size);
    // n lines have n - 1 gaps: three lines come to 3 * lineHeight + 8, rounded up once for the
    // whole block.
    EXPECT_DOUBLE_EQ(expected.size.height,
                     std::ceil(expected.lines.size() * font.lineHeight() + (expected.lines.size() - 1) * 4));

    label->setText("one two three four five six seven");  // plain text: no spacing
    EXPECT_EQ(label->lineSpacing(), 0);
    EXPECT_LT(label->sizeThatFits({120, 0}).height, expected.size.height);
    EXPECT_EQ(label->attributedText(), (AttributedText{"one two three four five six seven", 0}));
}

TEST_F(LabelTest, NumberOfLinesLimitsTheText) {
    auto label = Label::make({0, 0, 60, 200});
    label->setText("aaaa bbbb cccc dddd eeee");
    label->setNumberOfLines(2);
    Font font = label->font();
    EXPECT_DOUBLE_EQ(label->sizeThatFits({60, 0}).height, std::ceil(2 * font.lineHeight()));
    label->setNumberOfLines(1);  // one line: never wraps
    EXPECT_EQ(label->sizeThatFits({60, 0}), measureText("aaaa bbbb cccc dddd eeee", font));
}

TEST_F(LabelTest, TextIsCentredVerticallyAndShrinksWhenAsked) {
    auto label = Label::make({0, 0, 100, 40});
    label->setText("Hello");
    double h = std::ceil(label->font().lineHeight());
    EXPECT_EQ(label->textRect(), Rect(0, (40 - h) / 2, 100, h));

    label->setText("a rather long status line");
    // The text is too wide for 100 points, yet the label keeps its own font until shrinking is
    // switched on.
    EXPECT_EQ(label->drawingFont(), label->font());
    label->setAdjustsFontSizeToFitWidth(true);
    Font shrunk = label->drawingFont();
    EXPECT_LT(shrunk.pointSize, label->font().pointSize);
    EXPECT_LE(measureText("a rather long status line", shrunk).width, 101);
    label->setMinimumScaleFactor(0.9);
    // The text would have to shrink further than this, so the size stops at the minimum: a 20
    // point font would be drawn at 18.
    EXPECT_DOUBLE_EQ(label->drawingFont().pointSize, label->font().pointSize * 0.9);
}

TEST_F(LabelTest, DrawsItsTextInItsColour) {
    auto label = Label::make({0, 0, 80, 30});
    label->setText("WWW");
    label->setTextColor(Color::rgba(0, 0, 1));
    label->setTextAlignment(TextAlignment::Center);
    auto image = renderView(*label, 1);
    ASSERT_NE(image, nullptr);
    // left and right start at opposite ends, so the first blue pixel found replaces both.
    int blue = 0, left = 80, right = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            Rgba p = image->pixel(x, y);
            if (p.a > 128 && p.b > 128 && p.r < 100) {
                ++blue;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    // Also ensures that left and right hold real columns before they are compared: text in columns
    // 20 to 59 leaves 20 free on either side.
    EXPECT_GT(blue, 10);
    // Centred: about as much room on either side.
    EXPECT_LE(std::abs(left - (79 - right)), 3);
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->visibleText(), "WWW");
}

}  // namespace
