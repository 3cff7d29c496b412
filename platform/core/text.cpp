/*
 * Reads and rewrites text byte by byte: UTF-8 and UTF-16 conversion, percent and hexadecimal
 * escapes, numbers at the start of a text, and small ASCII helpers. The functions that walk UTF-8
 * share one decoder, which yields a replacement character for each malformed byte, so they get
 * through any input, while the validity check stops at the first such byte. Positions and lengths
 * in the UTF-16 functions count 16-bit units, not bytes or characters. Letter case and white space
 * are judged by ASCII rules alone, whatever the process locale.
 */
#include "platform/core/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace platform {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// When valid is false, size is 1, so a caller that adds size to its position moves past the bad
// byte and cannot loop in place.
struct Decoded {
    char32_t codePoint;
    std::size_t size;  // bytes taken from the text
    bool valid;
};

// Decodes the character starting at byte i (i < text.size()). A byte that does not start a well-formed sequence
// (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) decodes as U+FFFD of size 1.
Decoded decodeAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return {lead, 1, true};
    const Decoded invalid{kReplacementCharacter, 1, false};
    std::size_t continuation = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2. The mask
    // keeps the lead's payload bits, and smallest is the lowest code point that needs this length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1, codePoint = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2, codePoint = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return invalid;
    }
    // The lead and all its continuation bytes must fit: with two bytes left, a three-byte lead
    // (continuation 2) is refused before the loop reads past the end.
    if (text.size() - i <= continuation) return invalid;
    for (std::size_t k = 1; k <= continuation; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if ((byte & 0xC0) != 0x80) return invalid;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The lead ranges still let some bad forms through: E0 80 80 gives 0, below 0x800, and F4 90
    // 80 80 gives 0x110000.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return invalid;
    return {codePoint, continuation + 1, true};
}

std::size_t utf16Units(char32_t codePoint) { return codePoint >= 0x10000 ? 2 : 1; }

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

char asciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::size_t skipSpaces(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    return i;
}

// Takes white space, one optional sign and the digits that follow, and ignores the rest: "12abc"
// gives 12, and text without digits gives 0. Values out of range are clamped to the nearest limit
// of T.
template <typename T>
T readInteger(std::string_view text) {
    std::size_t i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The magnitude is gathered unsigned so that the most negative value fits.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1
                                         : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    std::uint64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tests for overflow before multiplying. For a 32-bit T with 214748364 gathered, a digit 7
        // passes and gives 2147483647, while an 8 exceeds (2147483647 - 8) / 10 = 214748363 and
        // clamps.
        if (magnitude > (limit - digit) / 10)
            return negative ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<T>(magnitude);
    // The magnitude of the lowest value is one more than T can hold, so it must not reach the cast
    // and negation below.
    if (magnitude == limit) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(magnitude));
}

// Made once, on first use, and kept for the life of the process, so that number reading does not
// build a locale at each call.
locale_t cNumericLocale() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

int hexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Picks the shortest form by range and does no checking of its own: a surrogate passed in would be
// written as three bytes that isValidUtf8 refuses.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- UTF-8 and UTF-16 ----

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII, the common case, needs no decoding: eight bytes at a time while they all are.
        std::uint64_t eight = 0;
        // The mask tests the top bit of each of the eight bytes, so byte order does not matter;
        // memcpy is used because the position may be unaligned.
        if (i + 8 <= text.size() && (std::memcpy(&eight, text.data() + i, 8), (eight & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeAt(text, i);
        if (!d.valid) return false;
        i += d.size;
    }
    return true;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input: no sequence gives more units than it has bytes, as four bytes give two
    // units and a malformed byte gives one.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        i += d.size;
        if (d.codePoint >= 0x10000) {
            // For U+1F600, v is 0xF600: its upper ten bits 0x3D give D83D, and its lower ten bits
            // 0x200 give DE00.
            const char32_t v = d.codePoint - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.codePoint);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // Only a high surrogate directly followed by a low one forms a character; either of them
        // alone falls to the next branch and becomes U+FFFD.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Goes through UTF-16 and back, so each malformed byte comes out as a U+FFFD text of its own and
// the parts are valid UTF-8.
std::vector<std::string> codePointTexts(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::size_t n = 1;
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            n = 2;
        }
        out.push_back(utf16ToUtf8(std::u16string_view(units).substr(i, n)));
        // The loop's own step covers one unit; this skips the second half of a pair.
        i += n - 1;
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        units += utf16Units(d.codePoint);
        i += d.size;
    }
    return units;
}

// Copies whole characters from the original bytes, so malformed bytes inside the range stay as
// they were. In "a", U+1F600, "b" the emoji covers units 1 and 2: start 2 with length 1 returns
// the whole emoji, while start 0 with length 2 returns only "a".
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Saturates instead of wrapping, so a huge length means up to the end of the text.
    const std::size_t end = length > kMax - start ? kMax : start + length;
    // A cut position maps to the first byte of the character whose UTF-16 units reach past it.
    std::size_t startByte = utf8.size();
    std::size_t endByte = utf8.size();
    bool startFound = false;
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decodeAt(utf8, i);
        const std::size_t next = units + utf16Units(d.codePoint);
        // Tested before the end: as end is never below start, startByte is set by the time the
        // loop can break, and the subtraction below cannot go negative.
        if (!startFound && start < next) {
            startByte = i;
            startFound = true;
        }
        if (end < next) {
            endByte = i;
            break;
        }
        units = next;
        i += d.size;
    }
    return std::string(utf8.substr(startByte, endByte - startByte));
}

// ---- Percent escapes ----

std::string percentEscape(std::string_view utf8, std::string_view unescaped) {
    std::array<bool, 128> keep{};
    for (char ch : unescaped) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 128) keep[byte] = true;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    for (char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 128 && keep[byte]) {
            out += ch;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs three bytes counting the percent sign, so a text ending in "%4" is
        // refused. A plus sign gets no special treatment and stays a plus.
        if (text.size() - i < 3) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only on the finished text, since one character may be spread over several escapes.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

// ---- Reading numbers out of text ----

std::int32_t intValue(std::string_view text) { return readInteger<std::int32_t>(text); }

std::int64_t longLongValue(std::string_view text) { return readInteger<std::int64_t>(text); }

// Finds the longest decimal number at the start by hand, then lets strtod convert just that piece.
// ".5" and "5." are accepted; text with no digit before any exponent gives 0.
double doubleValue(std::string_view text) {
    const std::size_t begin = skipSpaces(text);
    std::size_t i = begin;
    // Moves i past a run of digits and returns how many there were.
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && isDigit(text[i])) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissaDigits = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissaDigits += digits();
    }
    if (mantissaDigits == 0) return 0;
    std::size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // The exponent counts only when it has digits: "2e" and "2e+" both read as 2, because end
        // stays before the letter.
        if (digits() > 0) end = i;
    }
    // strtod alone would also take hexadecimal, "inf" and "nan" and follow the process locale; it only sees the
    // decimal number found above, in the C locale.
    const std::string number(text.substr(begin, end - begin));
    return strtod_l(number.c_str(), nullptr, cNumericLocale());
}

// ---- Hexadecimal text ----

std::string hexEncode(std::string_view bytes, HexCase letterCase) {
    const char* digits = letterCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::optional<Bytes> hexDecode(std::string_view hex) {
    // Two digits make a byte, so an odd length is refused; this also keeps the read of hex[i + 1]
    // below within bounds. Empty text decodes to empty bytes.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return Bytes(std::move(out));
}

// ---- Small string helpers ----

bool isAsciiSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Bytes outside A to Z are left alone, so multi-byte UTF-8 characters survive unchanged.
std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string trimWhitespace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isAsciiSpace(text[begin])) ++begin;
    while (end > begin && isAsciiSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
    // An empty separator would be found at the same place each time and the loop below would never
    // end, so the text is returned as one part.
    if (separator.empty()) return {std::string(text)};
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) break;
        parts.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    // The remainder is added even when empty, so the result has at least one part: "a,,b" split at
    // "," gives "a", "" and "b", and "a," gives "a" and "".
    parts.emplace_back(text.substr(from));
    return parts;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned so that non-ASCII bytes sort after ASCII ones on platforms where
        // char is signed.
        const auto x = static_cast<unsigned char>(asciiLower(a[i]));
        const auto y = static_cast<unsigned char>(asciiLower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter text sorts first: "ab" comes before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The cheap size test comes first and spares the byte comparison for texts of different
    // lengths.
    return a.size() == b.size() && compareIgnoringCase(a, b) == 0;
}

bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix) {
    // An empty prefix matches any text. The size test must stay: substr would cut a shorter text
    // without complaint.
    return text.size() >= prefix.size() && compareIgnoringCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace platform
