/*
 * Sizes, places and paints a string by handing one set of layout options to the shared text
 * functions, so measuring and drawing agree on line limit, spacing and break mode. draw() takes
 * its font from drawingFont() and its box from textRect(), which asks drawingFont() again and so
 * measures with the same shrunk font. Nothing is cached: the layout is worked out anew from the
 * current fields and bounds.
 */
#include "platform/ui/label.h"

#include "platform/graphics/context.h"

#include <algorithm>
#include <limits>

namespace platform {

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setText(std::string text) {
    text_ = std::move(text);
    lineSpacing_ = 0;
}

void Label::setAttributedText(AttributedText text) {
    text_ = std::move(text.string);
    lineSpacing_ = text.lineSpacing;
}

TextLayoutOptions Label::layoutOptions(double maxWidth, double maxHeight) const {
    TextLayoutOptions options;
    options.maxWidth = maxWidth;
    options.maxHeight = maxHeight;
    options.numberOfLines = numberOfLines_;
    options.lineSpacing = lineSpacing_;
    options.lineBreakMode = lineBreakMode_;
    return options;
}

Size Label::sizeThatFits(Size size) const {
    constexpr double kUnlimited = std::numeric_limits<double>::infinity();
    double maxWidth = (numberOfLines_ != 1 && size.width > 0) ? size.width : kUnlimited;
    return layoutText(text_, font_, layoutOptions(maxWidth, kUnlimited)).size;
}

Font Label::drawingFont() const {
    Font font = font_;
    if (!adjustsFontSize_ || numberOfLines_ != 1 || text_.empty()) return font;
    double width = bounds().width();
    double natural = measureText(text_, font_).width;
    if (natural <= width || natural <= 0) return font;
    // Text 100 wide in bounds of 80 gives 0.8, so 17 points become 13.6. With a minimum of 0.5 and
    // bounds of 40, the factor stops at 0.5 and the text stays too wide.
    double factor = std::max(minimumScaleFactor_, width / natural);
    font.pointSize = font_.pointSize * factor;
    return font;
}

Rect Label::textRect() const {
    Rect b = bounds();
    Size laidOut = layoutText(text_, drawingFont(), layoutOptions(b.width(), b.height())).size;
    // Half the spare height goes above the text: 20 high in bounds of 40 starts 10 down.
    return Rect(b.minX(), b.minY() + (b.height() - laidOut.height) / 2, b.width(), laidOut.height);
}

void Label::draw(BitmapContext& context) {
    if (text_.empty()) return;
    Font font = drawingFont();
    Rect area = textRect();
    context.saveState();
    if (shadowColor_.alpha > 0) {
        context.setFillColor(shadowColor_);
        context.drawText(text_, area.offsetBy(shadowOffset_.width, shadowOffset_.height), font, alignment_,
                         lineBreakMode_, lineSpacing_, numberOfLines_);
    }
    context.setFillColor(textColor_);
    context.drawText(text_, area, font, alignment_, lineBreakMode_, lineSpacing_, numberOfLines_);
    context.restoreState();
}

}  // namespace platform
