#include "platform/graphics/font.h"

#include "platform/core/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

namespace platform {

namespace {

// Advances in thousandths of an em (docs/TEXT_METRICS.md).
constexpr int kSpace = 278;
constexpr int kThin = 278;
constexpr int kNarrow = 333;
constexpr int kLower = 556;
constexpr int kUpper = 667;
constexpr int kDigit = 556;
constexpr int kSymbol = 584;
constexpr int kWideSymbol = 889;
constexpr int kLowerWide = 833;  // m w
constexpr int kUpperWide = 889;  // M W
constexpr int kOther = 600;
constexpr int kFull = 1000;
constexpr int kTab = 4 * kSpace;
constexpr char32_t kEllipsis = U'\u2026';

// Vertical metrics in thousandths of an em.
constexpr int kAscender = 920;
constexpr int kDescender = 230;
constexpr int kLeading = 50;

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x2FFFD) || (c >= 0x30000 && c <= 0x3FFFD);
}

bool isZeroWidth(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

bool isLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Spaces: where word wrap may break, and what a wrapped line drops at its end and at the start of the next line.
bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x00A0 || c == 0x3000; }

int asciiAdvance(char c) {
    switch (c) {
        case ' ': return kSpace;
        case '\t': return kTab;
        case 'i': case 'j': case 'l': case 'I': case '\'': case ',': case '.': case ':': case ';': case '!':
        case '|': case '`':
            return kThin;
        case 'f': case 'r': case 't': case '(': case ')': case '[': case ']': case '{': case '}': case '-':
        case '/': case '\\': case '"': case '*':
            return kNarrow;
        case 'm': case 'w': return kLowerWide;
        case 'M': case 'W': return kUpperWide;
        case '%': case '&': case '@': return kWideSymbol;
        default: break;
    }
    if (c >= 'a' && c <= 'z') return kLower;
    if (c >= 'A' && c <= 'Z') return kUpper;
    if (c >= '0' && c <= '9') return kDigit;
    if (c > ' ' && c < 0x7F) return kSymbol;  // # $ + < = > ? ^ _ ~
    return 0;                                 // control characters
}

// Regular advance in thousandths of an em.
int baseAdvance(char32_t c) {
    if (c == '\t') return kTab;
    if (c < 0x80 && c >= 0x20 && c != 0x7F) return asciiAdvance(static_cast<char>(c));
    if (isZeroWidth(c) || isLineBreak(c)) return 0;
    if (c == 0x00A0) return kSpace;
    if (c == kEllipsis) return kFull;
    if (isWide(c)) return kFull;
    return kOther;
}

// Advance in ten-thousandths of an em: bold is 10% wider. Integers keep sums exact and machine independent.
std::int64_t units(char32_t c, bool bold) { return static_cast<std::int64_t>(baseAdvance(c)) * (bold ? 11 : 10); }

double toPoints(std::int64_t u, const Font& font) { return static_cast<double>(u) * font.pointSize / 10000.0; }

double ceilPoints(double v) { return std::ceil(v); }

// Code points of the text, each with its UTF-16 position (the text is kept as UTF-16 to slice lines out of it).
struct Char {
    char32_t code;
    std::size_t pos;  // index of the first UTF-16 unit
    std::size_t len;  // 1 or 2 units
};

std::vector<Char> decode(const std::u16string& s) {
    std::vector<Char> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char16_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            out.push_back({c, i, 2});
            i += 2;
        } else {
            out.push_back({u, i, 1});
            ++i;
        }
    }
    return out;
}

bool lowerContains(std::string_view hay, std::string_view needle) {
    std::string h(hay);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return h.find(needle) != std::string::npos;
}

// Lines are built as ranges of the decoded characters [begin, end).
struct Range {
    std::size_t begin = 0, end = 0;
    std::int64_t width = 0;  // units, without spaces at a wrap point
};

class LineBreaker {
public:
    LineBreaker(const std::vector<Char>& chars, const Font& font, double maxWidth, bool charWrap)
        : chars_(chars), font_(font), maxWidth_(maxWidth), charWrap_(charWrap) {}

    // Breaks the paragraph chars_[begin, end) into lines.
    void paragraph(std::size_t begin, std::size_t end, std::vector<Range>& out) {
        Range line{begin, begin, 0};
        bool hasWord = false;       // the line holds something other than leading spaces
        bool wrapStart = false;     // the line began at a wrap point: its leading spaces are dropped
        std::int64_t pending = 0;   // spaces after the last word of the line (or leading spaces)
        std::size_t spacesEnd = begin;
        std::size_t i = begin;
        while (i < end) {
            if (isSpace(chars_[i].code)) {
                std::size_t j = i;
                std::int64_t w = 0;
                while (j < end && isSpace(chars_[j].code)) w += units(chars_[j++].code, font_.bold);
                if (wrapStart && !hasWord) {
                    line.begin = line.end = j;
                } else {
                    pending += w;
                    spacesEnd = j;
                }
                i = j;
                continue;
            }
            // The next unbreakable piece: one character in char wrap and for wide characters, else a word.
            std::size_t j = i + 1;
            std::int64_t w = units(chars_[i].code, font_.bold);
            if (!charWrap_ && !isWide(chars_[i].code)) {
                while (j < end && !isSpace(chars_[j].code) && !isWide(chars_[j].code)) {
                    w += units(chars_[j++].code, font_.bold);
                }
            }
            if (fits(line.width + pending + w)) {
                line.width += pending + w;
                pending = 0;
                line.end = j;
                hasWord = true;
                i = j;
            } else if (hasWord || (pending > 0 && fits(w))) {
                // Wrap: the spaces at the break belong to neither line (a line of leading spaces only is left
                // empty when the word after them fits the next line whole).
                out.push_back(line);
                line = Range{i, i, 0};
                pending = 0;
                hasWord = false;
                wrapStart = true;
                // the piece is placed again, on the new line
            } else {
                // The piece is wider than the whole line: break it between characters.
                i = splitWord(i, j, line, pending, out);
                hasWord = true;
                wrapStart = true;
            }
        }
        if (pending > 0) {  // spaces at the end of a paragraph count
            line.width += pending;
            line.end = spacesEnd;
        }
        out.push_back(line);
    }

private:
    bool fits(std::int64_t u) const { return toPoints(u, font_) <= maxWidth_; }

    // Places the characters [i, j) one by one, starting on `line`, opening new lines as they fill. Returns j.
    std::size_t splitWord(std::size_t i, std::size_t j, Range& line, std::int64_t& pending, std::vector<Range>& out) {
        bool lineHasChar = false;
        for (std::size_t k = i; k < j; ++k) {
            std::int64_t w = units(chars_[k].code, font_.bold);
            if (lineHasChar && !fits(line.width + pending + w)) {
                out.push_back(line);
                line = Range{k, k, 0};
                pending = 0;
            }
            line.width += pending + w;
            pending = 0;
            line.end = k + 1;
            lineHasChar = true;
        }
        return j;
    }

    const std::vector<Char>& chars_;
    const Font& font_;
    double maxWidth_;
    bool charWrap_;
};

std::string sliceText(const std::u16string& text, const std::vector<Char>& chars, std::size_t begin,
                      std::size_t end) {
    if (begin >= end) return {};
    std::size_t from = chars[begin].pos;
    std::size_t to = chars[end - 1].pos + chars[end - 1].len;
    return utf16ToUtf8(std::u16string_view(text).substr(from, to - from));
}

// A size that is not a positive number measures as 0.
Font usable(const Font& font) {
    Font f = font;
    if (!std::isfinite(f.pointSize) || f.pointSize < 0) f.pointSize = 0;
    return f;
}

}  // namespace

Font Font::systemFont(double pointSize) { return Font{"Helvetica", pointSize, false}; }
Font Font::boldSystemFont(double pointSize) { return Font{"Helvetica-Bold", pointSize, true}; }

Font Font::named(std::string name, double pointSize) {
    bool bold = lowerContains(name, "bold") || lowerContains(name, "heavy") || lowerContains(name, "black");
    return Font{std::move(name), pointSize, bold};
}

double Font::ascender() const { return pointSize * kAscender / 1000.0; }
double Font::descender() const { return pointSize * kDescender / 1000.0; }
double Font::leading() const { return pointSize * kLeading / 1000.0; }
double Font::lineHeight() const { return pointSize * (kAscender + kDescender + kLeading) / 1000.0; }
double Font::advance(char32_t ch) const { return toPoints(units(ch, bold), *this); }

const std::vector<std::string>& fontFamilyNames() {
    static const std::vector<std::string> names = {
        "Helvetica", "Helvetica Neue", "Arial", "Courier", "Courier New", "Georgia",
        "Heiti SC",  "Heiti TC",       "Heiti KS", "Times New Roman", "Verdana",
    };
    return names;
}

TextLayout layoutText(std::string_view utf8, const Font& givenFont, const TextLayoutOptions& options) {
    TextLayout layout;
    if (utf8.empty()) return layout;
    const Font font = usable(givenFont);
    const double spacing = std::isfinite(options.lineSpacing) ? options.lineSpacing : 0;
    const std::u16string text = utf8ToUtf16(utf8);
    const std::vector<Char> chars = decode(text);
    const double maxWidth = options.maxWidth > 0 ? options.maxWidth : std::numeric_limits<double>::infinity();
    const double maxHeight = options.maxHeight > 0 ? options.maxHeight : std::numeric_limits<double>::infinity();

    // Paragraphs end at line breaks ("\r\n" is one break); a break at the very end adds no line.
    std::vector<Range> ranges;
    LineBreaker breaker(chars, font, maxWidth, options.lineBreakMode == LineBreakMode::CharWrap);
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (!isLineBreak(chars[i].code)) continue;
        breaker.paragraph(start, i, ranges);
        if (chars[i].code == '\r' && i + 1 < chars.size() && chars[i + 1].code == '\n') ++i;
        start = i + 1;
    }
    if (start < chars.size()) breaker.paragraph(start, chars.size(), ranges);

    // How many lines the box and the line limit allow.
    const double lineHeight = font.lineHeight();
    std::size_t limit = ranges.size();
    if (options.numberOfLines > 0) limit = std::min(limit, static_cast<std::size_t>(options.numberOfLines));
    if (std::isfinite(maxHeight) && lineHeight + spacing > 0) {
        double n = std::floor((maxHeight + spacing) / (lineHeight + spacing) + 1e-9);
        std::size_t fit = n < 1 ? 1 : static_cast<std::size_t>(std::min(n, 1e9));
        limit = std::min(limit, fit);
    }
    layout.truncated = limit < ranges.size();
    ranges.resize(limit);

    if (layout.truncated && options.lineBreakMode == LineBreakMode::TruncateTail && !ranges.empty()) {
        // The last line gives up characters from its end until it and the ellipsis fit.
        Range& last = ranges.back();
        const std::int64_t ellipsis = units(kEllipsis, font.bold);
        while (last.end > last.begin && isSpace(chars[last.end - 1].code)) --last.end;
        auto widthOf = [&](const Range& r) {
            std::int64_t w = 0;
            for (std::size_t k = r.begin; k < r.end; ++k) w += units(chars[k].code, font.bold);
            return w;
        };
        last.width = widthOf(last);
        while (last.end > last.begin && toPoints(last.width + ellipsis, font) > maxWidth) {
            --last.end;
            last.width -= units(chars[last.end].code, font.bold);
        }
        while (last.end > last.begin && isSpace(chars[last.end - 1].code)) {
            --last.end;
            last.width -= units(chars[last.end].code, font.bold);
        }
    }

    double widest = 0;
    for (std::size_t n = 0; n < ranges.size(); ++n) {
        const Range& r = ranges[n];
        TextLine line;
        line.text = sliceText(text, chars, r.begin, r.end);
        std::int64_t w = r.width;
        if (layout.truncated && options.lineBreakMode == LineBreakMode::TruncateTail && n + 1 == ranges.size()) {
            line.text += "\u2026";
            w += units(kEllipsis, font.bold);
        }
        line.width = toPoints(w, font);
        widest = std::max(widest, std::min(line.width, maxWidth));
        layout.lines.push_back(std::move(line));
    }
    const double n = static_cast<double>(layout.lines.size());
    layout.size = Size{ceilPoints(widest), ceilPoints(std::max(0.0, n * lineHeight + (n - 1) * spacing))};
    return layout;
}

Size measureText(std::string_view utf8, const Font& givenFont) {
    if (utf8.empty()) return {};
    const Font font = usable(givenFont);
    const std::u16string text = utf8ToUtf16(utf8);
    std::int64_t w = 0;
    for (const Char& c : decode(text)) w += isLineBreak(c.code) ? units(' ', font.bold) : units(c.code, font.bold);
    return Size{ceilPoints(toPoints(w, font)), ceilPoints(font.lineHeight())};
}

Size measureText(std::string_view utf8, const Font& font, Size maxSize, LineBreakMode mode, double lineSpacing,
                 int numberOfLines) {
    TextLayoutOptions options;
    options.maxWidth = maxSize.width;
    options.maxHeight = maxSize.height;
    options.lineBreakMode = mode;
    options.lineSpacing = lineSpacing;
    options.numberOfLines = numberOfLines;
    return layoutText(utf8, font, options).size;
}

}  // namespace platform
