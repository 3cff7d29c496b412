#pragma once
// The reading half of the KXJL codec: `KXJSONDecoder` turns UTF-8 JSON text into a tree of KXJL objects.
//
// Strict by default: the top level must be an array or an object, no comments, nothing after the value, no malformed
// Unicode. The option bits loosen that. A decoder keeps a 1,024-slot cache of the strings and numbers it made, so the
// same value parsed twice by one decoder is the same object (until clearCache()).
//
// Malformed JSON never throws: the parse returns null and fills the caller's error record with the first error, its
// byte offset and its line number. Nesting deeper than 512 arrays and objects is refused the same way, so a reply of
// a million "[" cannot exhaust the stack. Numbers are read in the C locale, whatever the process locale is.
//
// A decoder is used by one thread at a time; separate decoders may run on separate threads.

#include "TAL/kxjl_collections.h"

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* kKXJLErrorDomain = "KXJLErrorDomain";
inline constexpr unsigned kKXJLParseOptionStrict = 0;
inline constexpr unsigned kKXJLParseOptionAllowComments = 0x1;
inline constexpr unsigned kKXJLParseOptionUnicodeLineBreaks = 0x2;
inline constexpr unsigned kKXJLParseOptionLenientUnicode = 0x4;
inline constexpr unsigned kKXJLParseOptionAllowTrailingText = 0x8;
inline constexpr unsigned kKXJLParseOptionMask = 0xF;
// Arrays and objects may nest this deep; one level more is an error.
inline constexpr unsigned kKXJLMaximumDepth = 512;

// The codec's error: domain "KXJLErrorDomain", code -1, the message, and for parse errors the byte offset
// ("KXJLAtIndexKey") and line number ("KXJLLineNumberKey") where the parser stood.
struct KXJLError {
    std::string domain = kKXJLErrorDomain;
    std::int64_t code = -1;
    std::string message;
    bool hasPosition = false;
    std::uint64_t atIndex = 0;
    std::uint64_t lineNumber = 0;

    platform::Error toError() const { return {domain, code, message}; }
};

// Decodes one UTF-8 sequence starting at `start` (before `end`). Results: 0 ok, 1 the input ends inside the
// sequence, 3 illegal (malformed, a surrogate, a noncharacter or U+0000; the code point is then U+FFFD). `next`
// receives where the following sequence starts.
enum KXJLConversionResult { kKXJLConversionOK = 0, kKXJLSourceExhausted = 1, kKXJLSourceIllegal = 3 };
int ConvertSingleCodePointInUTF8(const std::uint8_t* start, const std::uint8_t* end, const std::uint8_t** next,
                                 char32_t* codePoint);

class KXJSONDecoder {
public:
    // Options with a bit outside kKXJLParseOptionMask throw std::invalid_argument "Invalid parse options.".
    static std::shared_ptr<KXJSONDecoder> decoder() { return decoderWithParseOptions(0); }
    static std::shared_ptr<KXJSONDecoder> decoderWithParseOptions(unsigned options);
    explicit KXJSONDecoder(unsigned options = 0);
    ~KXJSONDecoder();
    KXJSONDecoder(const KXJSONDecoder&) = delete;
    KXJSONDecoder& operator=(const KXJSONDecoder&) = delete;

    unsigned parseOptions() const;

    // One parse with immutable collections (the mutable forms build mutable ones). A null `bytes` throws
    // std::invalid_argument "The string argument is NULL."; `error` may be null.
    KXJLObjectPtr objectWithUTF8String(const char* bytes, std::size_t length, KXJLError* error = nullptr);
    KXJLObjectPtr mutableObjectWithUTF8String(const char* bytes, std::size_t length, KXJLError* error = nullptr);
    // A null `data` throws std::invalid_argument "The jsonData argument is NULL.".
    KXJLObjectPtr objectWithData(const platform::Bytes* data, KXJLError* error = nullptr);
    KXJLObjectPtr mutableObjectWithData(const platform::Bytes* data, KXJLError* error = nullptr);
    KXJLObjectPtr objectWithData(const platform::Bytes& data, KXJLError* error = nullptr) {
        return objectWithData(&data, error);
    }
    KXJLObjectPtr mutableObjectWithData(const platform::Bytes& data, KXJLError* error = nullptr) {
        return mutableObjectWithData(&data, error);
    }

    // The same operations under their older names.
    KXJLObjectPtr parseUTF8String(const char* bytes, std::size_t length, KXJLError* error = nullptr) {
        return objectWithUTF8String(bytes, length, error);
    }
    KXJLObjectPtr parseJSONData(const platform::Bytes* data, KXJLError* error = nullptr) {
        return objectWithData(data, error);
    }

    // Forgets every cached string and number.
    void clearCache();

    struct State;

private:
    KXJLObjectPtr parse(const char* bytes, std::size_t length, bool mutableCollections, KXJLError* error);
    std::unique_ptr<State> state_;
};

// One parse with a decoder of its own (the string and data conveniences).
KXJLObjectPtr objectFromJSONString(std::string_view json, unsigned options = 0, KXJLError* error = nullptr);
KXJLObjectPtr mutableObjectFromJSONString(std::string_view json, unsigned options = 0, KXJLError* error = nullptr);
KXJLObjectPtr objectFromJSONData(const platform::Bytes& json, unsigned options = 0, KXJLError* error = nullptr);
KXJLObjectPtr mutableObjectFromJSONData(const platform::Bytes& json, unsigned options = 0, KXJLError* error = nullptr);
