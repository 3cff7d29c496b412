#pragma once
// Fonts and text measurement.
//
// Text is measured from a fixed table of character advances, never from the fonts installed on the machine, so every
// layout that depends on the size of a text gives the same frames everywhere. docs/TEXT_METRICS.md writes the table
// and the wrapping rules down; this header is their implementation's interface.
//
// Every font name is accepted. All fonts share one table of advances; a font is bold when it was made bold or when
// its name says so ("Helvetica-Bold", "Arial-BoldMT"), and bold advances are 10% wider.

#include "platform/graphics/geometry.h"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Font {
    std::string name;
    double pointSize = 17;
    bool bold = false;

    // The system font ("Helvetica") and its bold form ("Helvetica-Bold").
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);
    // Any name; bold when the name holds "Bold", "Heavy" or "Black" (any letter case).
    static Font named(std::string name, double pointSize);

    // Vertical metrics, fixed fractions of the point size.
    double ascender() const;   // above the baseline
    double descender() const;  // below the baseline (a positive number)
    double leading() const;    // space below the descender
    double lineHeight() const; // ascender + descender + leading

    // Advance width of one character (a Unicode code point) in points.
    double advance(char32_t ch) const;

    bool operator==(const Font&) const = default;
};

// The family names of the fonts the phone has, in a fixed order.
const std::vector<std::string>& fontFamilyNames();

enum class LineBreakMode {
    WordWrap,      // break between words; a word wider than the line breaks between characters
    CharWrap,      // break between any two characters
    Clip,          // like WordWrap; lines are cut, never marked
    TruncateTail,  // like WordWrap; when text is left over, the last line ends in "…"
};

enum class TextAlignment { Left, Center, Right };

struct TextLayoutOptions {
    double maxWidth = std::numeric_limits<double>::infinity();
    // Only whole lines that fit are kept, but always at least one.
    double maxHeight = std::numeric_limits<double>::infinity();
    int numberOfLines = 0;   // 0: no limit
    double lineSpacing = 0;  // extra space between two lines
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
};

struct TextLine {
    std::string text;  // UTF-8, without the line break and the spaces at the break
    double width = 0;  // exact advance sum, in points
};

struct TextLayout {
    std::vector<TextLine> lines;
    // Widest line (counting at most the box width) and the lines' height (n × line height + (n − 1) × line
    // spacing), both rounded up to whole points.
    Size size;
    bool truncated = false;  // some of the text did not fit
};

// Breaks the text into lines by the rules of TEXT_METRICS.md. An empty text gives no lines and a zero size.
TextLayout layoutText(std::string_view utf8, const Font& font, const TextLayoutOptions& options = {});

// Size of the text on a single line (line breaks count as spaces), rounded up to whole points. An empty text is 0 × 0.
Size measureText(std::string_view utf8, const Font& font);

// Size of the text wrapped within the box, rounded up to whole points: width at most the box width, and only as many
// whole lines as fit into the box height (at least one).
Size measureText(std::string_view utf8, const Font& font, Size maxSize,
                 LineBreakMode mode = LineBreakMode::WordWrap, double lineSpacing = 0, int numberOfLines = 0);

}  // namespace platform
