#pragma once
// Text helpers. Text is UTF-8 in a std::string everywhere in the system; these helpers measure and cut it in UTF-16
// code units (the unit in which the platform's string lengths and ranges count), convert between the two encodings,
// and implement the platform's rules for percent escapes, reading numbers out of text and hexadecimal text.
//
// Malformed UTF-8 is never rejected here: each byte that does not start a well-formed sequence counts as one
// character, U+FFFD, so lengths, slices and conversions always agree with each other.

#include "platform/core/value.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ---- UTF-8 and UTF-16 ----

bool isValidUtf8(std::string_view text);
// Malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view utf16);
// The UTF-8 text of each code point, in order: the characters a person types one key at a time (a character outside
// the basic plane is one, of two UTF-16 code units).
std::vector<std::string> codePointTexts(std::string_view utf8);
// Appends the UTF-8 encoding of one code point (the caller makes sure it is a valid scalar value, or wants a lone
// UTF-16 surrogate unit in the three-byte form the script engine keeps it in).
void appendUtf8(std::string& out, char32_t codePoint);

// Number of UTF-16 code units of the text (what the platform reports as a string's length).
std::size_t utf16Length(std::string_view utf8);

// The part of the text covering the UTF-16 range [start, start + length), clamped to the text. A range end that falls
// between the two halves of a surrogate pair moves to the start of that character, so a slice never holds half a
// pair: a start inside a pair takes the whole character in, an end inside a pair leaves it out.
std::string utf16Substring(std::string_view utf8, std::size_t start, std::size_t length);

// ---- Eight bytes at a time ----
//
// Loops over long plain text look at a word of eight bytes at once (read with readWord) while none of them needs a
// closer look, and go byte by byte only around the ones that do.

inline std::uint64_t readWord(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}
// Whether some byte of `word` is `byte`.
constexpr bool wordHoldsByte(std::uint64_t word, unsigned char byte) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const std::uint64_t v = word ^ (kOnes * byte);
    return ((v - kOnes) & ~v & kHighs) != 0;
}
// Whether some byte of `word` is below `limit` (at most 0x80) or at 0x80 or above.
constexpr bool wordHoldsByteBelowOrHigh(std::uint64_t word, unsigned char limit) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    return (((word - kOnes * limit) | word) & kHighs) != 0;
}

// ---- Percent escapes ----

inline constexpr std::string_view kAsciiLettersAndDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Writes every byte of the UTF-8 text that is one of the ASCII characters in `unescaped` unchanged and every other
// byte as "%" and two upper-case hexadecimal digits.
std::string percentEscape(std::string_view utf8, std::string_view unescaped);
// Decodes "%XX" escapes (either letter case). Nothing when an escape is cut short or not hexadecimal, or when the
// decoded bytes are not valid UTF-8.
std::optional<std::string> percentUnescape(std::string_view text);

// ---- Reading numbers out of text ----

// The platform's integer reading: skips leading white space, takes an optional sign and the digits that follow, and
// stops at the first other character. No digits read as 0; a number out of range saturates at the type's limit.
std::int32_t intValue(std::string_view text);
std::int64_t longLongValue(std::string_view text);
// Skips leading white space and reads the longest decimal number at the start ("-1.5e3", ".5", "7."), always with a
// full stop as the decimal point whatever the process locale. 0 when there is none.
double doubleValue(std::string_view text);

// ---- Hexadecimal text ----

enum class HexCase { Lower, Upper };

// Two hexadecimal digits per byte.
std::string hexEncode(std::string_view bytes, HexCase letterCase = HexCase::Lower);
inline std::string hexEncode(const Bytes& bytes, HexCase letterCase = HexCase::Lower) {
    return hexEncode(bytes.view(), letterCase);
}
// Reads digits of either case. Nothing for an odd length or a character that is not a hexadecimal digit.
std::optional<Bytes> hexDecode(std::string_view hex);

// ---- Small string helpers ----

// True for space, tab, line feed, carriage return, vertical tab and form feed.
bool isAsciiSpace(char ch);
// The text without ASCII white space and line breaks at either end.
std::string trimWhitespace(std::string_view text);
// The text with the ASCII letters A-Z in lower case; every other byte unchanged.
std::string asciiLowercase(std::string_view text);
// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char ch);
// The parts between occurrences of the separator, empty parts included ("a,,b" gives "a", "", "b"; "" gives one
// empty part). An empty separator gives the whole text as the only part.
std::vector<std::string> split(std::string_view text, std::string_view separator);
// Compares with ASCII letters folded to lower case: negative, zero or positive.
int compareIgnoringCase(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool hasPrefixIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace platform
