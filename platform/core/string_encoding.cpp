/*
 * Maps encoding numbers to names through one table and converts text between UTF-8 and those
 * encodings with iconv. Encoding and decoding look up the table entry and then run the same
 * conversion loop with source and target swapped. Conversion is all or nothing: one unconvertible
 * sequence discards the output gathered so far.
 */
#include "platform/core/string_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {

struct EncodingName {
    StringEncoding encoding;
    const char* iana;   // the name the platform gives
    const char* iconv;  // the name iconv knows it by
};

// A name lookup compares a lowercased key with the iana column, so a name written here with
// capitals would never match.
constexpr EncodingName kEncodings[] = {
    {kASCIIStringEncoding, "us-ascii", "ASCII"},
    {kJapaneseEUCStringEncoding, "euc-jp", "EUC-JP"},
    {kUTF8StringEncoding, "utf-8", "UTF-8"},
    {kISOLatin1StringEncoding, "iso-8859-1", "ISO-8859-1"},
    {kShiftJISStringEncoding, "shift_jis", "SHIFT_JIS"},
    {kISOLatin2StringEncoding, "iso-8859-2", "ISO-8859-2"},
    {kUnicodeStringEncoding, "utf-16", "UTF-16"},
    {kWindowsCP1251StringEncoding, "windows-1251", "CP1251"},
    {kWindowsCP1252StringEncoding, "windows-1252", "CP1252"},
    {kWindowsCP1253StringEncoding, "windows-1253", "CP1253"},
    {kWindowsCP1254StringEncoding, "windows-1254", "CP1254"},
    {kWindowsCP1250StringEncoding, "windows-1250", "CP1250"},
    {kISO2022JPStringEncoding, "iso-2022-jp", "ISO-2022-JP"},
    {kMacOSRomanStringEncoding, "macintosh", "MACINTOSH"},
};

// Extra spellings tried only after the table above; they too must be in lower case. They affect
// lookup by name, not the name given back for an encoding.
constexpr std::pair<const char*, StringEncoding> kAliases[] = {
    {"utf8", kUTF8StringEncoding},       {"ascii", kASCIIStringEncoding},
    {"latin1", kISOLatin1StringEncoding}, {"latin-1", kISOLatin1StringEncoding},
    {"iso_8859-1", kISOLatin1StringEncoding}, {"iso8859-1", kISOLatin1StringEncoding},
    {"sjis", kShiftJISStringEncoding},    {"x-sjis", kShiftJISStringEncoding},
    {"cp1252", kWindowsCP1252StringEncoding}, {"latin2", kISOLatin2StringEncoding},
};

const EncodingName* find(StringEncoding encoding) {
    for (const auto& entry : kEncodings)
        if (entry.encoding == encoding) return &entry;
    return nullptr;
}

// Also drops spaces, tabs and double quotes wherever they stand, so a quoted "UTF-8" taken from a
// header becomes utf-8.
std::string lower(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '"') continue;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::optional<std::string> convert(std::string_view bytes, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not as null, and there is then no descriptor to close.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[4096];
    bool ok = true;
    // iconv itself advances in and lowers inLeft, so a round that filled the buffer is resumed by
    // the next one. An output of 10,000 bytes needs at least three rounds, as two hold 8192.
    for (;;) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        // A null input asks iconv to return to its initial shift state and write the bytes that
        // this takes.
        std::size_t result = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        // Appended before the result is looked at, because a call that ends with E2BIG has already
        // written useful output.
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            if (inLeft == 0) {
                // Flush any shift state (ISO-2022-JP).
                outPtr = buffer;
                outLeft = sizeof buffer;
                iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
                break;
            }
            continue;
        }
        if (errno == E2BIG) continue;
        ok = false;  // EILSEQ or EINVAL: not convertible
        break;
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

std::string ianaCharsetNameOfStringEncoding(StringEncoding encoding) {
    const EncodingName* entry = find(encoding);
    return entry ? entry->iana : "";
}

std::optional<StringEncoding> stringEncodingForIANACharsetName(std::string_view name) {
    std::string key = lower(name);
    for (const auto& entry : kEncodings)
        if (key == entry.iana) return entry.encoding;
    for (const auto& [alias, encoding] : kAliases)
        if (key == alias) return encoding;
    return std::nullopt;
}

std::optional<std::string> encodeString(std::string_view utf8, StringEncoding encoding) {
    const EncodingName* entry = find(encoding);
    if (!entry) return std::nullopt;
    return convert(utf8, "UTF-8", entry->iconv);
}

std::optional<std::string> decodeString(std::string_view bytes, StringEncoding encoding) {
    const EncodingName* entry = find(encoding);
    if (!entry) return std::nullopt;
    return convert(bytes, entry->iconv, "UTF-8");
}

}  // namespace platform
