/*
 * Turns bytes into text and back with power-of-two alphabets, Base64 above all. Encoding goes
 * through an object: a factory checks the alphabet, the constructor derives the bit width and
 * padding group from it, and the encode methods read those values without changing them. Decoding
 * keeps no object state: the entry points for text and data pass the standard table down to one
 * core routine that writes into a buffer of known size. The two directions share only the alphabet
 * constant. A failed decode gives no partial result to callers of the optional-returning methods.
 */
#include "share/client/rz_base64.h"

#include "platform/core/format.h"

#include <cstring>
#include <numeric>

namespace {

constexpr std::string_view kRfc4648Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The decode table: byte -> 6-bit value of the standard alphabet, -1 for every other byte ("=" included).
const std::array<int, 256>& decodeTable() {
    // Built on the first call and then shared; the language makes this initialization happen once
    // even when threads race.
    static const std::array<int, 256> table = [] {
        std::array<int, 256> t;
        t.fill(-1);
        for (std::size_t i = 0; i < kRfc4648Alphabet.size(); ++i) t[static_cast<unsigned char>(kRfc4648Alphabet[i])] = static_cast<int>(i);
        return t;
    }();
    return table;
}

// The bytes skipped as white space: tab, line feed, vertical tab, form feed, carriage return, space, 160 and 255.
bool isIgnored(unsigned char c) { return (c >= 9 && c <= 13) || c == 32 || c == 160 || c == 255; }

}  // namespace

// ---- encoder ----

RZStringEncoding::RZStringEncoding(std::string alphabet) : charMap_(std::move(alphabet)) {
    // Reverse map entries: 0 and up is a character's value, -1 unknown, -2 the padding character,
    // -3 an ignored one.
    reverseCharMap_.fill(-1);
    for (std::size_t i = 0; i < charMap_.size(); ++i) reverseCharMap_[static_cast<unsigned char>(charMap_[i])] = static_cast<int>(i);
    while ((std::size_t{1} << shift_) < charMap_.size()) ++shift_;
    mask_ = (1 << shift_) - 1;
    // The number of characters after which the bits end on a byte boundary. With 64 characters the
    // shift is 6 and lcm(6, 8) / 6 = 4; with 32 it is 5 and 40 / 5 = 8.
    padLen_ = shift_ > 0 ? std::lcm(shift_, 8) / shift_ : 1;
}

std::shared_ptr<RZStringEncoding> RZStringEncoding::stringEncodingWithString(std::string_view alphabet) {
    const std::size_t n = alphabet.size();
    // Each character must carry a whole number of bits, so the size has to be a power of two; n &
    // (n - 1) is zero only for those. 64 passes, 63 gives nullptr.
    if (n < 2 || n > 128 || (n & (n - 1)) != 0) return nullptr;
    std::array<bool, 128> seen{};
    for (char ch : alphabet) {
        const auto c = static_cast<unsigned char>(ch);
        // A repeated character would stand for two values and could not be mapped back.
        if (c >= 128 || seen[c]) return nullptr;
        seen[c] = true;
    }
    return std::make_shared<RZStringEncoding>(std::string(alphabet));
}

std::shared_ptr<RZStringEncoding> RZStringEncoding::rfc4648Base64StringEncoding() {
    // Needs no null check: the constant has 64 distinct ASCII characters and passes every test of
    // the factory.
    auto encoding = stringEncodingWithString(kRfc4648Alphabet);
    encoding->setPaddingChar('=');
    encoding->setDoPad(true);
    return encoding;
}

void RZStringEncoding::setPaddingChar(char c) {
    paddingChar_ = c;
    if (static_cast<unsigned char>(c) < 128) reverseCharMap_[static_cast<unsigned char>(c)] = -2;
}

void RZStringEncoding::ignoreCharacters(std::string_view characters) {
    for (char ch : characters) {
        if (static_cast<unsigned char>(ch) < 128) reverseCharMap_[static_cast<unsigned char>(ch)] = -3;
    }
}

std::string RZStringEncoding::encode(const platform::Bytes& bytes) const { return encode(bytes.view()); }

std::string RZStringEncoding::encode(std::string_view bytes) const {
    const auto shift = static_cast<std::size_t>(shift_);
    // Rounds the bit count up to whole characters, then with padding up to whole groups: 5 bytes
    // are 40 bits, so 7 characters, padded to 8.
    std::size_t length = (bytes.size() * 8 + shift - 1) / shift;
    if (doPad_) length = (length + static_cast<std::size_t>(padLen_) - 1) / static_cast<std::size_t>(padLen_) *
                         static_cast<std::size_t>(padLen_);
    // Written in place: the length is known, the padding characters fill the rest.
    std::string out(length, paddingChar_);
    std::size_t written = 0;
    std::size_t start = 0;
    if (shift_ == 6) {
        // Base64: whole groups of three bytes, four characters each, in one step.
        // Local pointers: the character stores could otherwise alias the members and force reloads.
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const char* map = charMap_.data();
        char* to = out.data();
        for (; start + 3 <= bytes.size(); start += 3) {
            const std::uint32_t whole =
                std::uint32_t{in[start]} << 16 | std::uint32_t{in[start + 1]} << 8 | std::uint32_t{in[start + 2]};
            // The group has 24 bits, so the top shift leaves just 6 and needs no mask.
            to[written] = map[whole >> 18];
            to[written + 1] = map[(whole >> 12) & 63];
            to[written + 2] = map[(whole >> 6) & 63];
            to[written + 3] = map[whole & 63];
            written += 4;
        }
    }
    std::uint32_t buffer = 0;
    int bits = 0;
    // Takes what the fast loop left: at most two bytes for Base64, the whole input for other
    // widths.
    for (char ch : bytes.substr(start)) {
        buffer = (buffer << 8) | static_cast<unsigned char>(ch);
        bits += 8;
        while (bits >= shift_) {
            bits -= shift_;
            out[written++] = charMap_[(buffer >> bits) & static_cast<std::uint32_t>(mask_)];
        }
        // Drops the bits already written, so fewer than shift_ remain and the next 8-bit shift
        // cannot overflow the buffer.
        buffer &= (1u << bits) - 1;
    }
    // The last bits are filled with zeros on the right. The byte 77 (01001101) gives 19 "T", then
    // 01 becomes 010000, 16 "Q"; with padding the result is "TQ==".
    if (bits > 0) out[written++] = charMap_[(buffer << (shift_ - bits)) & static_cast<std::uint32_t>(mask_)];
    if (!doPad_) out.resize(written);
    return out;
}

std::string RZStringEncoding::description() const {
    return platform::format("<Base%d StringEncoder: %s>", static_cast<int>(charMap_.size()), charMap_.c_str());
}

// ---- decoder ----

const std::array<int, 256>& RAVazivuBase64::standardDecodeTable() { return decodeTable(); }

// Returns the number of bytes written, and 0 both for an error and for input without any content.
// On an error dest may already hold the bytes of earlier groups, so only the return value tells
// whether they count.
std::size_t RAVazivuBase64::baseDecode(const void* src, std::size_t length, void* dest, std::size_t destLength,
                                       const std::array<int, 256>& table, bool requirePadding) {
    const auto* in = static_cast<const unsigned char*>(src);
    auto* out = static_cast<unsigned char*>(dest);
    // The text ends at its first NUL byte.
    if (const void* nul = std::memchr(in, 0, length))
        length = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - in);
    std::size_t written = 0;
    // Refuses to write past destLength and keeps the low 8 bits, so callers can pass a shifted
    // group unmasked.
    auto put = [&](std::uint32_t byte) {
        if (written >= destLength) return false;
        out[written++] = static_cast<unsigned char>(byte & 0xFF);
        return true;
    };
    std::uint32_t group = 0;  // the bits of the characters of the current group
    int count = 0;            // characters in the current group
    std::size_t i = 0;
    auto atEnd = [&](std::size_t j) { return j >= length; };
    bool padded = false;
    for (; i < length; ++i) {
        // Whole groups of four alphabet characters, the common case, in one step.
        while (count == 0 && i + 4 <= length && written + 3 <= destLength) {
            const int a = table[in[i]], b = table[in[i + 1]], c = table[in[i + 2]], d = table[in[i + 3]];
            // A negative value sets the sign bit of the combined result, so one test finds white
            // space, "=" or a bad character among the four; the slow path then sorts out which.
            if ((a | b | c | d) < 0) break;
            const auto whole = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
            out[written++] = static_cast<unsigned char>(whole >> 16);
            out[written++] = static_cast<unsigned char>((whole >> 8) & 0xFF);
            out[written++] = static_cast<unsigned char>(whole & 0xFF);
            i += 4;
        }
        // The fast loop may have consumed the rest of the text; without this the next read would
        // be past the end.
        if (i >= length) break;
        const unsigned char c = in[i];
        const int value = table[c];
        if (value < 0) {
            if (isIgnored(c)) continue;
            if (c == '=') {
                padded = true;
                break;
            }
            return 0;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            if (!put(group >> 16) || !put(group >> 8) || !put(group)) return 0;
            group = 0;
            count = 0;
        }
    }
    if (padded) {
        // "=" may only follow two or three characters of a group, so "TWFu=" fails.
        if (count < 2) return 0;
        if (count == 2) {
            // A second "=" must follow, white space allowed between.
            std::size_t j = i + 1;
            while (!atEnd(j) && isIgnored(in[j])) ++j;
            if (atEnd(j) || in[j] != '=') return 0;
            // Moves on to the second "=", so that the check below starts behind the padding.
            i = j;
        }
        // Only white space may follow the padding: "TWE==" or a second text appended after it is
        // an error.
        for (std::size_t j = i + 1; !atEnd(j); ++j) {
            if (!isIgnored(in[j])) return 0;
        }
    } else if (count != 0 && (requirePadding || count == 1)) {
        return 0;  // padding is required, and one character is never a byte
    }
    if (count == 2) {
        // Two characters hold 12 bits, of which 8 are the byte. "TQ==" gives 1232, whose low four
        // bits are zero, and 1232 >> 4 = 77; "TR==" gives 1233 and fails.
        if ((group & 0xF) != 0) return 0;  // leftover bits must be zero
        if (!put(group >> 4)) return 0;
    } else if (count == 3) {
        // Three characters hold 18 bits, two bytes and two spare bits.
        if ((group & 0x3) != 0) return 0;
        if (!put(group >> 10) || !put(group >> 2)) return 0;
    }
    return written;
}

std::optional<platform::Bytes> RAVazivuBase64::baseDecode(const void* src, std::size_t length,
                                                          const std::array<int, 256>& table, bool requirePadding) {
    // Three bytes for every four characters, started groups included, is an upper bound; white
    // space and padding only make the result shorter.
    std::string out((length + 3) / 4 * 3, '\0');
    const std::size_t written = baseDecode(src, length, out.data(), out.size(), table, requirePadding);
    if (written == 0) return std::nullopt;  // an error, or input that yields no bytes
    out.resize(written);
    return platform::Bytes(std::move(out));
}

std::optional<platform::Bytes> RAVazivuBase64::decodeBytes(const void* data, std::size_t length) {
    // Padding is required here, so "TQ" without its "==" yields nullopt.
    return baseDecode(data, length, decodeTable(), true);
}

std::optional<platform::Bytes> RAVazivuBase64::decodeData(const platform::Bytes& data) {
    return decodeBytes(data.data(), data.size());
}

std::optional<platform::Bytes> RAVazivuBase64::decodeString(std::string_view text) {
    for (char ch : text) {
        // Rejects non-ASCII text up front, so the bytes 160 and 255, which the core skips as white
        // space, are skipped only for input that comes in as data.
        if (static_cast<unsigned char>(ch) >= 128) return std::nullopt;
    }
    return decodeBytes(text.data(), text.size());
}
