/*
 * Turns UTF-8 JSON text into a tree of KXJL objects by recursive descent. parse resets the shared
 * State, takes one token and requires it to open an object or array; from there valueForToken and
 * the two container parsers call each other, pulling tokens through nextToken. String and number
 * tokens become objects through a cache that outlives a parse, so equal values share one object. A
 * failure is recorded once in State and travels outward as false or null. Since the input pointer,
 * position, error and token buffer live in that one State, a decoder can run only one parse at a
 * time.
 */
#include "TAL/kxjl_decoder.h"

#include "platform/core/format.h"
#include "platform/core/text.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// Start value of the token hash. That hash only places values in the decoder's cache and is
// separate from keyHash(), which the dictionary uses.
constexpr std::uint32_t kHashStart = 1402737925u;
// Must stay a power of two, because cachedObject turns a hash into a slot by masking with
// kCacheSize - 1.
constexpr std::size_t kCacheSize = 1024;
constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

enum class TokenKind { Number, String, ObjectBegin, ObjectEnd, ArrayBegin, ArrayEnd, Separator, Comma, True, False, Null };
// The kind is part of a cached value's identity: -1 and 18446744073709551615 have the same eight
// value bytes, and so do 0 and 0.0, so only the kind keeps them apart. The numbers also enter the
// number hash and the probe step, so they must stay distinct.
enum ValueKind { kValueString = 5, kValueSigned = 7, kValueUnsigned = 11, kValueDouble = 13 };
// What may come next inside a container. It starts as value or end, becomes comma or end after a
// member, and value alone after a comma, which is why "[1,]" is refused.
enum Accept : unsigned { kAcceptValue = 1, kAcceptComma = 2, kAcceptEnd = 4 };

bool isValueToken(TokenKind kind) {
    switch (kind) {
    case TokenKind::Number:
    case TokenKind::String:
    case TokenKind::ObjectBegin:
    case TokenKind::ArrayBegin:
    case TokenKind::True:
    case TokenKind::False:
    case TokenKind::Null: return true;
    default: return false;
    }
}

// Folds one byte into the hash. The arithmetic is unsigned, so overflow simply wraps.
std::uint32_t mix(std::uint32_t h, std::uint8_t c) { return (h * 33u + c - 29u) ^ (h >> 19); }

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Code points refused even when correctly encoded: zero, the surrogates, and the noncharacters.
// The last test covers the final two code points of each plane, for example 0x1FFFF & 0xFFFE =
// 0xFFFE.
bool isIllegalCodePoint(char32_t cp) {
    return cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
           (cp < 0x110000 && (cp & 0xFFFE) == 0xFFFE);
}

// Created once on first use and then kept, so that number parsing reads '.' as the decimal point
// whatever locale the process has set.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// One cache slot; a null object marks it empty. The value's full bytes are kept because different
// values can have the same hash.
struct CacheItem {
    KXJLObjectPtr object;
    std::uint32_t hash = 0;
    std::optional<std::uint32_t> keyHash;  // the key hash, computed the first time the value serves as a key
    int kind = 0;
    std::string bytes;
};

// After parseNumber, value points into this token's own numberBytes, so a token must be passed by
// reference; a copy's view would still refer to the original. For a string, value points into the
// input or State::tokenBuffer.
struct Token {
    TokenKind kind = TokenKind::Null;
    // start and length cover the raw text in the input, quotes included, and are used to quote the
    // token in error messages.
    std::size_t start = 0;
    std::size_t length = 0;
    // The value of a string or number token.
    std::string_view value;
    int valueKind = 0;
    std::uint32_t hash = 0;
    // Only the one of s, u and d that valueKind selects holds the number.
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string numberBytes;  // the 8 value bytes of a number, least significant first
    // The cache slot that served this token, or null. It is good only until another value is
    // cached, since that may overwrite the slot.
    CacheItem* item = nullptr;
};

}  // namespace

// Decodes one code point and sets next past the bytes consumed, on failure too, so the caller can
// go on from there. It needs at least one byte, because *start is read before any length check.
// Every failure yields U+FFFD as the code point.
int ConvertSingleCodePointInUTF8(const std::uint8_t* start, const std::uint8_t* end, const std::uint8_t** next,
                                 char32_t* codePoint) {
    const std::uint8_t lead = *start;
    std::size_t length = 1;
    if (lead >= 0xC0) {
        length = 0;
        // The number of leading one bits is the sequence length: 0xE2 is 11100010, so 3 bytes.
        // Lead bytes 0x80 to 0xBF keep length 1 and are rejected below.
        for (std::uint8_t bits = lead; bits & 0x80; bits = static_cast<std::uint8_t>(bits << 1)) ++length;
    }
    const std::size_t available = static_cast<std::size_t>(end - start);
    bool wellFormed = length <= 4 && length <= available && !(lead >= 0x80 && lead <= 0xC1) && lead < 0xF5;
    if (wellFormed) {
        for (std::size_t i = 1; i < length; ++i) {
            if (start[i] < 0x80 || start[i] > 0xBF) wellFormed = false;
        }
        if (wellFormed && length > 1) {
            const std::uint8_t second = start[1];
            // The second byte alone reveals the remaining bad forms: overlong encodings after E0
            // and F0, surrogates after ED, and values above 0x10FFFF after F4.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
                (lead == 0xF4 && second > 0x8F))
                wellFormed = false;
        }
    }
    if (wellFormed) {
        char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (start[i] & 0x3F);
        *next = start + length;
        // next is already past the whole sequence here, so a well-formed but refused code point
        // costs a single replacement character.
        if (isIllegalCodePoint(cp)) {
            *codePoint = 0xFFFD;
            return kKXJLSourceIllegal;
        }
        *codePoint = cp;
        return kKXJLConversionOK;
    }
    // Skip the lead byte and the continuation bytes that follow it, at most up to the announced length.
    const std::uint8_t* p = start + 1;
    bool stoppedByOther = false;
    while (p < end && static_cast<std::size_t>(p - start) < length) {
        // A byte that cannot continue the sequence is left for the next call. In E2 82 41 the
        // first two bytes are skipped and the 'A' survives.
        if (*p < 0x80 || *p > 0xBF) {
            stoppedByOther = true;
            break;
        }
        ++p;
    }
    *next = p;
    *codePoint = 0xFFFD;
    if (stoppedByOther) return kKXJLSourceIllegal;
    // Exhausted means the buffer ended before the announced length and every byte up to there was
    // a continuation byte.
    if (length > available && length <= 4) return kKXJLSourceExhausted;
    return kKXJLSourceIllegal;
}

// Everything one parse works on. parse sets the per-call fields anew, while options and cache
// persist between calls. The input belongs to the caller.
struct KXJSONDecoder::State {
    unsigned options = 0;
    const std::uint8_t* input = nullptr;
    std::size_t length = 0;
    std::size_t at = 0;
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    std::optional<KXJLError> error;
    bool mutableCollections = false;
    unsigned depth = 0;
    std::string tokenBuffer;
    // Never resized after construction, so the CacheItem pointers held by tokens stay within valid
    // storage.
    std::vector<CacheItem> cache = std::vector<CacheItem>(kCacheSize);

    // Because later calls do nothing, callers report the specific cause first and the general one
    // after it. The position is the current value of at: the opening quote for an error inside a
    // string, since at moves only when the string is complete, and the offending byte for a badly
    // formed number.
    void fail(std::string message) {
        if (error) return;  // only the first error of a parse is kept
        KXJLError e;
        e.message = std::move(message);
        e.hasPosition = true;
        e.atIndex = at;
        e.lineNumber = line;
        error = std::move(e);
    }

    // Length of the line break at `pos`, or 0.
    std::size_t newlineAt(std::size_t pos) const {
        const std::uint8_t c = input[pos];
        if (c == '\n') return 1;
        // A carriage return followed by a line feed counts as one break, so such text does not
        // count its lines twice.
        if (c == '\r') return (pos + 1 < length && input[pos + 1] == '\n') ? 2 : 1;
        if (options & kKXJLParseOptionUnicodeLineBreaks) {
            if (c == 0xC2 && pos + 1 < length && input[pos + 1] == 0x85) return 2;
            if (c == 0xE2 && pos + 2 < length && input[pos + 1] == 0x80 && (input[pos + 2] == 0xA8 || input[pos + 2] == 0xA9))
                return 3;
        }
        return 0;
    }

    void passLineBreak(std::size_t breakLength) {
        at += breakLength;
        ++line;
        lineStart = at;
    }

    // Also passes comments when the options allow them. Line breaks inside comments go through
    // passLineBreak as well, so the line number in an error stays right.
    void skipWhitespace() {
        while (at < length) {
            const std::uint8_t c = input[at];
            if (c == ' ' || c == '\t') {
                ++at;
                continue;
            }
            if (std::size_t n = newlineAt(at)) {
                passLineBreak(n);
                continue;
            }
            if ((options & kKXJLParseOptionAllowComments) && c == '/' && at + 1 < length) {
                if (input[at + 1] == '/') {
                    at += 2;
                    while (at < length) {
                        if (std::size_t n = newlineAt(at)) {
                            passLineBreak(n);
                            break;
                        }
                        ++at;
                    }
                    continue;
                }
                if (input[at + 1] == '*') {
                    at += 2;
                    bool closed = false;
                    while (at < length) {
                        if (input[at] == '*' && at + 1 < length && input[at + 1] == '/') {
                            at += 2;
                            closed = true;
                            break;
                        }
                        if (std::size_t n = newlineAt(at)) {
                            passLineBreak(n);
                        } else {
                            ++at;
                        }
                    }
                    if (!closed) at = length;
                    continue;
                }
            }
            // Anything else, including a slash that opens no comment, is left for nextToken to
            // judge.
            break;
        }
    }

    bool literalAt(const char* word, std::size_t n) const {
        // Wants at least one byte after the word. Literals are accepted only inside a container,
        // whose closing bracket must still follow, so complete text always has one. That byte is
        // not examined: "truex" reads as true, and the 'x' is refused by the next nextToken.
        return at + n < length && std::memcmp(input + at, word, n) == 0;
    }

    // Reads the token at the current position and moves at past it. On false an error is always
    // recorded; the general message used here applies only if the string or number parser has not
    // left a more exact one.
    bool nextToken(Token& token) {
        skipWhitespace();
        if (at >= length) {
            fail(kUnexpectedToken);
            return false;
        }
        token = Token{};
        token.start = at;
        const std::uint8_t c = input[at];
        auto single = [&](TokenKind kind) {
            token.kind = kind;
            token.length = 1;
            ++at;
            return true;
        };
        switch (c) {
        case '"':
            if (!parseString(token)) {
                fail(kUnexpectedToken);
                return false;
            }
            return true;
        case '{': return single(TokenKind::ObjectBegin);
        case '}': return single(TokenKind::ObjectEnd);
        case '[': return single(TokenKind::ArrayBegin);
        case ']': return single(TokenKind::ArrayEnd);
        case ',': return single(TokenKind::Comma);
        case ':': return single(TokenKind::Separator);
        default: break;
        }
        if (c == '-' || isDigit(c)) {
            if (!parseNumber(token)) {
                fail(kUnexpectedToken);
                return false;
            }
            return true;
        }
        struct Literal {
            const char* word;
            std::size_t length;
            TokenKind kind;
        };
        for (const Literal& literal : {Literal{"true", 4, TokenKind::True}, Literal{"false", 5, TokenKind::False},
                                       Literal{"null", 4, TokenKind::Null}}) {
            if (literalAt(literal.word, literal.length)) {
                token.kind = literal.kind;
                token.length = literal.length;
                at += literal.length;
                return true;
            }
        }
        fail(kUnexpectedToken);
        return false;
    }

    static void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

    // Reads four hex digits at p; fails (with the message for a bad digit) when they are not there.
    bool readHex4(const std::uint8_t*& p, const std::uint8_t* end, char32_t& value) {
        // Running out of input returns false without a message, and parseString then reports
        // "Invalid string.". p moves past each digit accepted.
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) return false;
            const int digit = platform::hexDigitValue(static_cast<char>(*p));
            if (digit < 0) {
                fail(platform::format(
                    "Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].",
                    static_cast<char>(*p)));
                return false;
            }
            value = (value << 4) | static_cast<char32_t>(digit);
            ++p;
        }
        return true;
    }

    // With the lenient option a bad escape becomes U+FFFD and parsing continues; otherwise it ends
    // the parse.
    bool illegalEscape(std::string& out) {
        if (options & kKXJLParseOptionLenientUnicode) {
            appendReplacement(out);
            return true;
        }
        fail("Illegal \\u Unicode escape sequence.");
        return false;
    }

    // The escape after a backslash at p (p points at the letter); appends to out and moves p past it.
    bool parseEscape(const std::uint8_t*& p, const std::uint8_t* end, std::string& out) {
        if (p >= end) return false;
        const std::uint8_t e = *p++;
        switch (e) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: fail("Invalid escape sequence found in \"\" string."); return false;
        }
        char32_t u = 0;
        if (!readHex4(p, end, u)) return false;
        char32_t cp = u;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a low one right behind it. The test p + 1 < end makes both
            // bytes readable before they are compared.
            if (!(p + 1 < end && p[0] == '\\' && p[1] == 'u')) {
                if (options & kKXJLParseOptionLenientUnicode) {
                    appendReplacement(out);
                    return true;  // resume in the normal state right after the first four digits
                }
                fail("Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.");
                return false;
            }
            p += 2;
            char32_t v = 0;
            if (!readHex4(p, end, v)) return false;
            // Both escapes have been consumed by now, so an invalid pair becomes one replacement
            // character, not two.
            if (v < 0xDC00 || v > 0xDFFF) return illegalEscape(out);
            // Joins the two ten-bit halves: D83D and DE00 give 0x3D * 0x400 + 0x200 + 0x10000 =
            // 0x1F600.
            cp = (u - 0xD800) * 0x400 + (v - 0xDC00) + 0x10000;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return illegalEscape(out);
        }
        if (isIllegalCodePoint(cp)) return illegalEscape(out);
        platform::appendUtf8(out, cp);
        return true;
    }

    // Works in two stages. The fast scan stops at the first backslash or bad sequence without
    // consuming it; the slow loop copies what was scanned so far into tokenBuffer and carries on
    // from that same byte, applying the options there.
    bool parseString(Token& token) {
        const std::size_t quote = at;
        const std::uint8_t* const begin = input + quote + 1;
        const std::uint8_t* const end = input + length;
        const std::uint8_t* p = begin;
        bool slow = false;
        // Fast scan: strings without escapes or malformed bytes are used in place.
        while (p < end) {
            const std::uint8_t c = *p;
            if (c == '"') break;
            if (c < 0x20) {
                fail(platform::format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
                fail("Invalid string.");
                return false;
            }
            if (c == '\\') {
                slow = true;
                break;
            }
            if (c >= 0x80) {
                const std::uint8_t* next = nullptr;
                char32_t cp = 0;
                if (ConvertSingleCodePointInUTF8(p, end, &next, &cp) != kKXJLConversionOK) {
                    slow = true;
                    // No error yet: whether a bad sequence is fatal depends on the options, which
                    // the slow loop checks.
                    break;
                }
                p = next;
                continue;
            }
            ++p;
        }
        if (!slow) {
            if (p >= end) {
                fail("Invalid string.");
                return false;
            }
            // The view points straight into the caller's input, so nothing is copied until an
            // object has to be made.
            token.value = std::string_view(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(p - begin));
            return finishString(token, p);
        }
        std::string& out = tokenBuffer;
        out.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(p - begin));
        while (p < end) {
            const std::uint8_t c = *p;
            if (c < 0x20) {
                fail(platform::format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
                break;
            }
            if (c == '"') {
                // The view is valid only until the next string that takes this path, so the token
                // must be turned into an object before more tokens are read.
                token.value = out;
                return finishString(token, p);
            }
            if (c == '\\') {
                ++p;
                if (!parseEscape(p, end, out)) break;
                continue;
            }
            if (c >= 0x80) {
                const std::uint8_t* next = nullptr;
                char32_t cp = 0;
                const int result = ConvertSingleCodePointInUTF8(p, end, &next, &cp);
                if (result == kKXJLConversionOK) {
                    out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(next - p));
                } else if (result == kKXJLSourceExhausted) {
                    // Fatal even with the lenient option, because the buffer ended inside the
                    // string and no closing quote can follow.
                    fail("End of buffer reached while parsing UTF8 in \"\" string.");
                    break;
                } else if (options & kKXJLParseOptionLenientUnicode) {
                    appendReplacement(out);
                } else {
                    fail("Illegal UTF8 sequence found in \"\" string.");
                    break;
                }
                p = next;
                continue;
            }
            out += static_cast<char>(c);
            ++p;
        }
        fail("Invalid string.");
        return false;
    }

    bool finishString(Token& token, const std::uint8_t* closingQuote) {
        std::uint32_t h = kHashStart;
        for (unsigned char c : token.value) h = mix(h, c);
        token.kind = TokenKind::String;
        token.valueKind = kValueString;
        token.hash = h;
        at = static_cast<std::size_t>(closingQuote - input) + 1;
        // Counts both quotes: for "ab" starting at 10 the closing quote is at 13, at becomes 14
        // and the length is 4.
        token.length = at - token.start;
        return true;
    }

    // Checks the JSON grammar by hand first, because the C conversion functions accept more, such
    // as leading blanks or hexadecimal. A number must be followed by at least one byte; inside a
    // container a complete text always provides it.
    bool parseNumber(Token& token) {
        const std::uint8_t* const end = input + length;
        const std::uint8_t* const start = input + at;
        const std::uint8_t* p = start;
        bool isFloat = false;
        auto invalid = [&] {
            at = static_cast<std::size_t>(p - input);
            fail("Invalid number.");
            return false;
        };
        if (*p == '-') ++p;
        if (p >= end) return invalid();
        // A leading zero stands alone. In "[012]" the token is 0, and the 12 after it is refused
        // as an unexpected value.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (p < end && isDigit(*p)) ++p;
        } else {
            return invalid();
        }
        if (p >= end) return invalid();
        if (*p == '.') {
            isFloat = true;
            ++p;
            if (p >= end || !isDigit(*p)) return invalid();
            while (p < end && isDigit(*p)) ++p;
            if (p >= end) return invalid();
        }
        if (*p == 'e' || *p == 'E') {
            isFloat = true;
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !isDigit(*p)) return invalid();
            while (p < end && isDigit(*p)) ++p;
            if (p >= end) return invalid();
        }
        // The conversion functions need a terminating zero, which the input is not required to
        // have.
        const std::string text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
        at = static_cast<std::size_t>(p - input);
        // An integer has no negative zero, so this text becomes a double to keep its sign.
        if (text == "-0") isFloat = true;
        char* stop = nullptr;
        // Must be cleared first: the conversion functions set errno on failure but do not reset it
        // on success.
        errno = 0;
        std::uint64_t bits = 0;
        if (isFloat) {
            token.d = strtod_l(text.c_str(), &stop, cLocale());
            token.valueKind = kValueDouble;
            if (errno == ERANGE) {
                fail(platform::format("The value '%s' could not be represented as a 'double' due to %s.", text.c_str(),
                                      token.d == 0.0 ? "underflow" : "overflow"));
            }
            std::memcpy(&bits, &token.d, sizeof bits);
        } else if (text[0] == '-') {
            // Out-of-range text makes the function return the nearest limit, which is the value
            // the message prints.
            token.s = std::strtoll(text.c_str(), &stop, 10);
            token.valueKind = kValueSigned;
            if (errno == ERANGE) {
                fail(platform::format("The value '%s' exceeded the minimum value that could be represented: %lld.",
                                      text.c_str(), static_cast<long long>(token.s)));
            }
            bits = static_cast<std::uint64_t>(token.s);
        } else {
            token.u = std::strtoull(text.c_str(), &stop, 10);
            token.valueKind = kValueUnsigned;
            if (errno == ERANGE) {
                fail(platform::format("The value '%s' exceeded the maximum value that could be represented: %llu.",
                                      text.c_str(), static_cast<unsigned long long>(token.u)));
            }
            bits = token.u;
        }
        // The range messages above do not return by themselves; this is where such a number is
        // rejected.
        if (errno != 0) {
            fail("Invalid number.");
            return false;
        }
        if (stop != text.c_str() + text.size()) {
            fail("The conversion function did not consume all of the number tokens characters.");
            fail("Invalid number.");
            return false;
        }
        std::uint32_t h = kHashStart + static_cast<std::uint32_t>(token.valueKind);
        // Puts the low 32 bits into the start value of integers as well, before the bytes are
        // mixed in.
        if (token.valueKind != kValueDouble) h += static_cast<std::uint32_t>(bits);
        token.numberBytes.resize(8);
        for (int i = 0; i < 8; ++i) {
            // Takes the bytes by shifting, so their order does not depend on the machine's byte
            // order.
            const auto byte = static_cast<std::uint8_t>(bits >> (8 * i));
            token.numberBytes[static_cast<std::size_t>(i)] = static_cast<char>(byte);
            h = mix(h, byte);
        }
        token.value = token.numberBytes;
        token.hash = h;
        token.kind = TokenKind::Number;
        token.length = at - token.start;
        return true;
    }

    KXJLObjectPtr makeObject(const Token& token) {
        switch (token.valueKind) {
        case kValueString: return KXJLString::make(std::string(token.value));
        case kValueSigned: return KXJLNumber::makeSigned(token.s);
        case kValueUnsigned:
            // Whatever fits is stored as signed, so 5 and -5 have the same number type. Only
            // values from 9223372036854775808 upward become unsigned objects.
            if (token.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return KXJLNumber::makeSigned(static_cast<std::int64_t>(token.u));
            return KXJLNumber::makeUnsigned(token.u);
        case kValueDouble: return KXJLNumber::makeDouble(token.d);
        default: fail("Internal error: Unknown token value type. kxjl_decoder.cpp line #1"); return nullptr;
        }
    }

    // Returns the cached object for an equal token or makes and stores a new one. The same object
    // can thus appear in many places and in several result trees, which works because strings and
    // numbers are immutable. The empty string bypasses the cache and leaves token.item null.
    KXJLObjectPtr cachedObject(Token& token) {
        if (token.valueKind == kValueString && token.value.empty()) return KXJLString::empty();
        const std::uint32_t h = token.hash;
        const std::size_t size = token.value.size();
        std::size_t firstProbe = h & (kCacheSize - 1);
        std::optional<std::size_t> freeSlot;
        for (std::size_t i = 0; i < 4; ++i) {
            // Tries four slots, with a step that depends on size and kind. For a four-byte string
            // the step is 4 + 5 + 3 = 12, so a hash that masks to 1020 tries 1020, 8, 20 and 32.
            const std::size_t slot = i == 0 ? firstProbe : ((h + (size + token.valueKind + 3) * i) & (kCacheSize - 1));
            CacheItem& item = cache[slot];
            if (!item.object) {
                freeSlot = slot;
                // An empty slot ends the search: slots are never emptied singly, so an equal value
                // would have been stored here or earlier.
                break;
            }
            if (item.hash == h && item.kind == token.valueKind && item.bytes == token.value) {
                token.item = &item;
                return item.object;
            }
        }
        KXJLObjectPtr object = makeObject(token);
        if (!object) return nullptr;
        // When all the probed slots hold other values, the first one is overwritten. Trees that
        // use the old object keep it alive through their own handles.
        CacheItem& item = cache[freeSlot.value_or(firstProbe)];
        item = CacheItem{object, h, std::nullopt, token.valueKind, std::string(token.value)};
        token.item = &item;
        return object;
    }

    KXJLObjectPtr valueForToken(Token& token) {
        // Cleared so that only a string or number that went through the cache leaves a slot
        // behind.
        token.item = nullptr;
        switch (token.kind) {
        case TokenKind::String:
        case TokenKind::Number: return cachedObject(token);
        case TokenKind::ObjectBegin: return parseDictionary();
        case TokenKind::ArrayBegin: return parseArray();
        case TokenKind::True: return KXJLBoolean::trueValue();
        case TokenKind::False: return KXJLBoolean::falseValue();
        case TokenKind::Null: return KXJLNull::shared();
        default: fail("Internal error: Unknown token type. kxjl_decoder.cpp line #2"); return nullptr;
        }
    }

    // Builds the list of what was allowed from the accept flags and quotes the raw token. In "[1:"
    // it says that a comma or a ']' was expected, not ':'.
    void expectedTokens(unsigned accept, const char* valueWord, const char* endWord, const Token& token) {
        std::vector<const char*> words;
        if (accept & kAcceptValue) words.push_back(valueWord);
        if (accept & kAcceptComma) words.push_back("a comma");
        if (accept & kAcceptEnd) words.push_back(endWord);
        const int n = static_cast<int>(token.length);
        const char* bytes = reinterpret_cast<const char*>(input + token.start);
        if (words.size() == 1) {
            fail(platform::format("Expected %s, not '%.*s'", words[0], n, bytes));
        } else if (words.size() == 2) {
            fail(platform::format("Expected %s or %s, not '%.*s'", words[0], words[1], n, bytes));
        } else if (words.size() == 3) {
            fail(platform::format("Expected %s, %s, or %s, not '%.*s", words[0], words[1], words[2], n, bytes));
        }
    }

    // Bounds the recursion, and with it the stack that nested input can use. A refused container
    // does not raise depth, so the callers return at once without lowering it.
    bool enterContainer() {
        if (depth >= kKXJLMaximumDepth) {
            fail(platform::format("Arrays and objects are nested more than %u levels deep.", kKXJLMaximumDepth));
            return false;
        }
        ++depth;
        return true;
    }

    // A comma between members: afterwards only a value may follow.
    bool takeComma(unsigned& accept) {
        if (!(accept & kAcceptComma)) {
            fail("Unexpected ','.");
            return false;
        }
        accept = kAcceptValue;
        return true;
    }

    // Called with at just past the '['. The array is created only at a permitted ']', so every
    // other way out of the loop returns null.
    KXJLObjectPtr parseArray() {
        if (!enterContainer()) return nullptr;
        std::vector<KXJLObjectPtr> items;
        unsigned accept = kAcceptValue | kAcceptEnd;
        KXJLObjectPtr result;
        // Can also end with no error recorded, when the text stops right after a token; for the
        // outermost container parse then reports the end of the buffer.
        while (at < length && !error) {
            Token token;
            if (!nextToken(token)) break;
            if (isValueToken(token.kind)) {
                if (!(accept & kAcceptValue)) {
                    fail("Unexpected value.");
                    break;
                }
                KXJLObjectPtr object = valueForToken(token);
                if (!object) {
                    fail("Internal error: Object == NULL");
                    break;
                }
                items.push_back(std::move(object));
                accept = kAcceptComma | kAcceptEnd;
            } else if (token.kind == TokenKind::ArrayEnd) {
                if (accept & kAcceptEnd) {
                    result = KXJLArray::create(std::move(items), mutableCollections);
                } else {
                    fail("Unexpected ']'.");
                }
                break;
            } else if (token.kind == TokenKind::Comma) {
                if (!takeComma(accept)) break;
            } else {
                expectedTokens(accept, "a value", "a ']'", token);
                break;
            }
        }
        --depth;
        return result;
    }

    // Called with at just past the '{'. Each pass reads a whole member: key, colon and value.
    // Keys, hashes and objects are appended together once the value is complete, so the three
    // lists stay equally long; repeated keys are left to KXJLDictionary::create.
    KXJLObjectPtr parseDictionary() {
        if (!enterContainer()) return nullptr;
        std::vector<KXJLObjectPtr> keys, objects;
        std::vector<std::uint32_t> hashes;
        unsigned accept = kAcceptValue | kAcceptEnd;
        KXJLObjectPtr result;
        while (at < length && !error) {
            Token token;
            if (!nextToken(token)) break;
            if (token.kind == TokenKind::String) {
                if (!(accept & kAcceptValue)) {
                    fail("Unexpected string.");
                    break;
                }
                KXJLObjectPtr key = valueForToken(token);
                if (!key) {
                    fail("Internal error: Key == NULL.");
                    break;
                }
                std::uint32_t hash = 0;
                if (token.item) {
                    // Computes the key hash once per cache entry, so a name repeated across many
                    // objects is not hashed for the table again. This must happen before the value
                    // is parsed, because caching the value may overwrite the slot token.item
                    // points to.
                    if (!token.item->keyHash) token.item->keyHash = key->keyHash();
                    hash = *token.item->keyHash;
                } else {
                    // Reached for the empty key, which has no cache slot.
                    hash = key->keyHash();
                }
                Token separator;
                if (!nextToken(separator)) break;
                if (separator.kind != TokenKind::Separator) {
                    fail("Expected ':'.");
                    break;
                }
                Token valueToken;
                if (!nextToken(valueToken)) break;
                if (!isValueToken(valueToken.kind)) {
                    expectedTokens(kAcceptValue, "a value", "", valueToken);
                    break;
                }
                KXJLObjectPtr object = valueForToken(valueToken);
                if (!object) {
                    fail("Internal error: Object == NULL.");
                    break;
                }
                keys.push_back(std::move(key));
                hashes.push_back(hash);
                objects.push_back(std::move(object));
                accept = kAcceptComma | kAcceptEnd;
            } else if (token.kind == TokenKind::ObjectEnd) {
                if (accept & kAcceptEnd) {
                    result = KXJLDictionary::create(std::move(keys), std::move(hashes), std::move(objects),
                                                    mutableCollections);
                } else {
                    fail("Unexpected '}'.");
                }
                break;
            } else if (token.kind == TokenKind::Comma) {
                if (!takeComma(accept)) break;
            } else {
                expectedTokens(accept, "a \"STRING\"", "a '}'", token);
                break;
            }
        }
        --depth;
        return result;
    }
};

std::shared_ptr<KXJSONDecoder> KXJSONDecoder::decoderWithParseOptions(unsigned options) {
    return std::make_shared<KXJSONDecoder>(options);
}

KXJSONDecoder::KXJSONDecoder(unsigned options) {
    // Any bit outside the mask is a caller error and throws; it is not reported through KXJLError.
    if (options & ~kKXJLParseOptionMask) throw std::invalid_argument("Invalid parse options.");
    state_ = std::make_unique<State>();
    state_->options = options;
}

KXJSONDecoder::~KXJSONDecoder() = default;

unsigned KXJSONDecoder::parseOptions() const { return state_->options; }

void KXJSONDecoder::clearCache() {
    // Resets the slots in place, since the probe masks rely on the vector keeping its size.
    // Objects already handed out live on through their other owners.
    for (CacheItem& item : state_->cache) item = CacheItem{};
}

// The one routine behind all entry points. Misuse by the caller throws, while bad JSON returns
// null and fills error. The cache is not reset, so later parses with the same decoder reuse its
// objects.
KXJLObjectPtr KXJSONDecoder::parse(const char* bytes, std::size_t length, bool mutableCollections, KXJLError* error) {
    if (!state_) throw std::logic_error("parseState is NULL.");
    if (bytes == nullptr) throw std::invalid_argument("The string argument is NULL.");
    State& s = *state_;
    s.input = reinterpret_cast<const std::uint8_t*>(bytes);
    s.length = length;
    s.at = 0;
    s.line = 1;
    s.lineStart = 0;
    s.error.reset();
    s.depth = 0;
    s.mutableCollections = mutableCollections;

    KXJLObjectPtr value;
    bool stopped = false;
    // Runs at most once, and not at all for empty input, which then gets the end-of-buffer message
    // below.
    while (!stopped && s.at < s.length) {
        Token token;
        if (!s.nextToken(token)) break;
        if (token.kind == TokenKind::ObjectBegin || token.kind == TokenKind::ArrayBegin) {
            value = s.valueForToken(token);
        } else {
            // A bare string, number or literal is not accepted as a document.
            s.fail("Expected either '[' or '{'.");
        }
        stopped = true;
    }
    if (!value) {
        // These two are fallbacks and take effect only if nothing more exact was recorded during
        // the parse.
        if (s.at >= s.length) s.fail("Reached the end of the buffer.");
        s.fail("Unable to parse JSON.");
    } else if (!(s.options & kKXJLParseOptionAllowTrailingText)) {
        // Blanks, and comments if allowed, may follow the value. Anything else discards the
        // finished tree unless trailing text is allowed.
        s.skipWhitespace();
        if (s.at < s.length) {
            s.fail("A valid JSON object was parsed but there were additional non-white-space characters remaining.");
            value = nullptr;
        }
    }
    // Written only on failure; after a success the caller's error object is left as it was.
    if (error && s.error) *error = *s.error;
    // Drops the pointer to the caller's buffer, which need not outlive the call: the objects hold
    // their own copies of the text.
    s.input = nullptr;
    s.length = 0;
    s.at = 0;
    s.mutableCollections = false;
    s.tokenBuffer.clear();
    return value;
}

KXJLObjectPtr KXJSONDecoder::objectWithUTF8String(const char* bytes, std::size_t length, KXJLError* error) {
    return parse(bytes, length, false, error);
}

KXJLObjectPtr KXJSONDecoder::mutableObjectWithUTF8String(const char* bytes, std::size_t length, KXJLError* error) {
    return parse(bytes, length, true, error);
}

KXJLObjectPtr KXJSONDecoder::objectWithData(const platform::Bytes* data, KXJLError* error) {
    // A missing buffer is a caller error and throws, unlike an empty one, which is reported as a
    // parse error.
    if (data == nullptr) throw std::invalid_argument("The jsonData argument is NULL.");
    return parse(data->str().data(), data->size(), false, error);
}

KXJLObjectPtr KXJSONDecoder::mutableObjectWithData(const platform::Bytes* data, KXJLError* error) {
    if (data == nullptr) throw std::invalid_argument("The jsonData argument is NULL.");
    return parse(data->str().data(), data->size(), true, error);
}

KXJLObjectPtr objectFromJSONString(std::string_view json, unsigned options, KXJLError* error) {
    // The decoder lives only for this call, so nothing is cached from one call to the next; keep a
    // KXJSONDecoder to gain from that. A default string_view has a null pointer, which parse would
    // throw on, so it is replaced by an empty text and fails as ordinary empty input.
    return KXJSONDecoder(options).objectWithUTF8String(json.data() ? json.data() : "", json.size(), error);
}

KXJLObjectPtr mutableObjectFromJSONString(std::string_view json, unsigned options, KXJLError* error) {
    return KXJSONDecoder(options).mutableObjectWithUTF8String(json.data() ? json.data() : "", json.size(), error);
}

KXJLObjectPtr objectFromJSONData(const platform::Bytes& json, unsigned options, KXJLError* error) {
    return KXJSONDecoder(options).objectWithData(&json, error);
}

KXJLObjectPtr mutableObjectFromJSONData(const platform::Bytes& json, unsigned options, KXJLError* error) {
    return KXJSONDecoder(options).mutableObjectWithData(&json, error);
}
