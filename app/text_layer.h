#pragma once
// A layer that draws a text: one string in a font size (the layer's own font face, the system font), an alignment and
// a foreground colour, laid out with word wrapping within the layer's bounds. The captions of the screen buttons are
// such layers.

#include "platform/graphics/font.h"
#include "platform/ui/layer.h"

#include <memory>
#include <string>

class TextLayer : public platform::Layer {
public:
    static std::shared_ptr<TextLayer> make() { return std::make_shared<TextLayer>(); }

    std::string className() const override { return "TextLayer"; }

    const std::string& string() const { return string_; }
    void setString(std::string text) { string_ = std::move(text); }
    double fontSize() const { return fontSize_; }
    void setFontSize(double size) { fontSize_ = size; }
    platform::TextAlignment alignmentMode() const { return alignment_; }
    void setAlignmentMode(platform::TextAlignment alignment) { alignment_ = alignment; }
    platform::Color foregroundColor() const { return foreground_; }
    void setForegroundColor(const platform::Color& color) { foreground_ = color; }

    // The font the text is drawn in.
    platform::Font font() const { return platform::Font::systemFont(fontSize_); }

    void drawInContext(platform::BitmapContext& context) override;

private:
    std::string string_;
    double fontSize_ = 36;
    platform::TextAlignment alignment_ = platform::TextAlignment::Left;
    platform::Color foreground_ = platform::Color::whiteColor();
};
