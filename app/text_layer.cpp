/*
 * Draws the layer's string from (0, 0) at the bounds' size, whatever their origin; empty text
 * draws nothing.
 */
#include "app/text_layer.h"

#include "platform/graphics/context.h"

void TextLayer::drawInContext(platform::BitmapContext& context) {
    if (string_.empty()) return;
    context.setFillColor(foreground_);
    platform::Rect box = bounds();
    context.drawText(string_, platform::Rect(0, 0, box.width(), box.height()), font(), alignment_);
}
