#pragma once
// The platform's string encodings: their numbers, their IANA charset names, and conversion between them and UTF-8
// (the encoding of every std::string in this project). Conversion goes through iconv.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using StringEncoding = std::uint32_t;
inline constexpr StringEncoding kASCIIStringEncoding = 1;
inline constexpr StringEncoding kJapaneseEUCStringEncoding = 3;
inline constexpr StringEncoding kUTF8StringEncoding = 4;
inline constexpr StringEncoding kISOLatin1StringEncoding = 5;
inline constexpr StringEncoding kShiftJISStringEncoding = 8;
inline constexpr StringEncoding kISOLatin2StringEncoding = 9;
inline constexpr StringEncoding kUnicodeStringEncoding = 10;  // UTF-16 with a byte-order mark
inline constexpr StringEncoding kWindowsCP1251StringEncoding = 11;
inline constexpr StringEncoding kWindowsCP1252StringEncoding = 12;
inline constexpr StringEncoding kWindowsCP1253StringEncoding = 13;
inline constexpr StringEncoding kWindowsCP1254StringEncoding = 14;
inline constexpr StringEncoding kWindowsCP1250StringEncoding = 15;
inline constexpr StringEncoding kISO2022JPStringEncoding = 21;
inline constexpr StringEncoding kMacOSRomanStringEncoding = 30;

// The IANA charset name of an encoding ("utf-8", "iso-8859-1", ...), or "" for an encoding not listed above.
std::string ianaCharsetNameOfStringEncoding(StringEncoding encoding);
// The encoding of an IANA charset name (any letter case; common aliases such as "latin1" and "utf8" too), or nothing.
std::optional<StringEncoding> stringEncodingForIANACharsetName(std::string_view name);

// UTF-8 text as bytes in the encoding; nothing when a character has no form in it (or the encoding is unknown).
std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding);
// Bytes in the encoding as UTF-8 text; nothing when they are not valid in it (or the encoding is unknown).
std::optional<std::string> decodeString(std::string_view bytes, StringEncoding encoding);

}  // namespace platform
