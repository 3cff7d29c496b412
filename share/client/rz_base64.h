#pragma once
// Base64 for the share-service client: the general encoder `RZStringEncoding` (any alphabet of 2 to 128 distinct
// ASCII characters whose length is a power of two; the client uses only RFC 4648 Base64) and the strict decoder
// `RAVazivuBase64`.
//
// Decoding rules (RAVazivuBase64): the input ends at its end or at its first zero byte; the bytes 9-13, 32, 160 and
// 255 are skipped as white space anywhere; padding is required (input must end on a group of four, or be padded with
// "=" / "==" where two "=" may have white space between them); after the padding only white space may follow; the
// bits left over by the last character must be zero; any other byte is an error, and so is input that yields no
// bytes. Every error gives nothing.

#include "platform/core/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class RZStringEncoding {
public:
    // The RFC 4648 Base64 alphabet with "=" padding on.
    static std::shared_ptr<RZStringEncoding> rfc4648Base64StringEncoding();
    // An encoder for the alphabet, or nullptr when its length is not a power of two from 2 to 128, a character
    // repeats or is not ASCII.
    static std::shared_ptr<RZStringEncoding> stringEncodingWithString(std::string_view alphabet);

    // Reads the bytes most significant bit first, one character per shift() bits, the last group filled with zero
    // bits, then (with padding on) the padding character up to a multiple of padLen() characters. No line breaks.
    std::string encode(const platform::Bytes& bytes) const;
    std::string encode(std::string_view bytes) const;
    // The UTF-8 bytes of the text.
    std::string encodeString(std::string_view text) const { return encode(text); }

    bool doPad() const { return doPad_; }
    void setDoPad(bool doPad) { doPad_ = doPad; }
    char paddingChar() const { return paddingChar_; }
    // Also marks the character as padding in the reverse map.
    void setPaddingChar(char c);
    // Marks each ASCII character of the text as one to ignore in the reverse map.
    void ignoreCharacters(std::string_view characters);
    // For each ASCII code: its value in the alphabet, -1 not in it, -2 the padding character, -3 ignored.
    int reverseValue(unsigned char c) const { return c < 128 ? reverseCharMap_[c] : -1; }

    int shift() const { return shift_; }
    int padLen() const { return padLen_; }
    const std::string& alphabet() const { return charMap_; }
    // "<Base%d StringEncoder: %@>" with the alphabet length and the alphabet.
    std::string description() const;

    // Use the factories; public for std::make_shared.
    explicit RZStringEncoding(std::string alphabet);

private:
    std::string charMap_;
    std::array<int, 128> reverseCharMap_{};
    int shift_ = 0;
    int mask_ = 0;
    bool doPad_ = false;
    char paddingChar_ = '=';
    int padLen_ = 0;
};

class RAVazivuBase64 {
public:
    // The decoded bytes, or nothing (see the rules above).
    static std::optional<platform::Bytes> decodeData(const platform::Bytes& data);
    static std::optional<platform::Bytes> decodeBytes(const void* bytes, std::size_t length);
    // The text's bytes; nothing when the text is not ASCII.
    static std::optional<platform::Bytes> decodeString(std::string_view text);

    // The decoding the three above carry out with the standard table and padding required, over any decode table
    // (for each byte its 6-bit value, or -1: not a character of the alphabet, the padding "=" included). Without
    // requirePadding a last group of two or three characters without "=" stands for one or two bytes. Writes at most
    // destLength bytes and answers how many it wrote; 0 means an error (also input that yields no bytes, or more
    // bytes than destLength).
    static std::size_t baseDecode(const void* src, std::size_t length, void* dest, std::size_t destLength,
                                  const std::array<int, 256>& charset, bool requirePadding);
    // The same into a buffer of ((length + 3) / 4) * 3 bytes, shortened to what was decoded; nothing on an error.
    static std::optional<platform::Bytes> baseDecode(const void* src, std::size_t length,
                                                     const std::array<int, 256>& charset, bool requirePadding);
    // The decode table of the RFC 4648 alphabet.
    static const std::array<int, 256>& standardDecodeTable();
};
