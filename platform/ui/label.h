#pragma once
// Labels: read-only text in a font and colour, on one or more lines.
//
// The text is laid out by the shared text metrics (platform/graphics/font.h): wrapped within the bounds' width into at
// most numberOfLines lines (0: no limit), with the attributed text's line spacing between lines, and drawn centred
// vertically in the bounds, aligned left, centred or right. sizeThatFits gives the size of the laid-out text: on one
// line for a one-line label, wrapped within the offered width (when it is above 0) otherwise; sizeToFit sets the
// bounds size to it. A label takes no touches unless told to.
//
// When adjustsFontSizeToFitWidth is set, a one-line text wider than the bounds is drawn in a font shrunk to fit, down
// to minimumScaleFactor times the point size. baselineAdjustment is kept for callers; the text is always centred
// vertically.

#include "platform/graphics/font.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>

namespace platform {

// Text with the paragraph attributes a label honours over its whole length.
struct AttributedText {
    std::string string;
    double lineSpacing = 0;  // extra space between two lines, in points
    bool operator==(const AttributedText&) const = default;
};

// The platform's numbers.
enum class BaselineAdjustment { AlignBaselines = 0, AlignCenters = 1, None = 2 };

class Label : public View {
public:
    using Ptr = std::shared_ptr<Label>;
    static Ptr make(const Rect& frame = {}) { return std::make_shared<Label>(frame); }
    explicit Label(const Rect& frame = {});

    std::string className() const override { return "Label"; }
    std::string visibleText() const override { return text_; }

    const std::string& text() const { return text_; }
    // Plain text: the line spacing goes back to 0.
    void setText(std::string text);
    AttributedText attributedText() const { return {text_, lineSpacing_}; }
    void setAttributedText(AttributedText text);
    double lineSpacing() const { return lineSpacing_; }

    // Setting the font keeps the attributed text's line spacing.
    const Font& font() const { return font_; }
    void setFont(Font font) { font_ = std::move(font); }
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment) { alignment_ = alignment; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines) { numberOfLines_ = lines < 0 ? 0 : lines; }
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }

    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjustsFontSize_ = on; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double factor) { minimumScaleFactor_ = factor; }
    BaselineAdjustment baselineAdjustment() const { return baselineAdjustment_; }
    void setBaselineAdjustment(BaselineAdjustment adjustment) { baselineAdjustment_ = adjustment; }

    // A shadow drawn under the text at the offset; a clear colour (the default) draws none.
    Color shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color) { shadowColor_ = color; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset) { shadowOffset_ = offset; }

    Size sizeThatFits(Size size) const override;
    // The font the text is drawn in within the current bounds (shrunk when adjustsFontSizeToFitWidth applies).
    Font drawingFont() const;
    // Where the text is drawn within the bounds.
    Rect textRect() const;
    void draw(BitmapContext& context) override;

private:
    TextLayoutOptions layoutOptions(double maxWidth, double maxHeight) const;

    std::string text_;
    double lineSpacing_ = 0;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    BaselineAdjustment baselineAdjustment_ = BaselineAdjustment::AlignBaselines;
    Color shadowColor_ = Color::clear();
    Size shadowOffset_{0, -1};
};

}  // namespace platform
