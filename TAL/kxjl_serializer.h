#pragma once
// The writing half of the KXJL codec: `KXJLSerializer` turns a tree into UTF-8 JSON text.
//
// It writes either tree the reporter holds: the parser's KXJL objects, or `platform::Value` (which the events are
// built as, so an event's text follows the order its dictionary was filled in). Doubles use "%.17g" in the C locale;
// booleans are "true"/"false", never 1/0. Values JSON has no form for (a Value's Date, Bytes and Decimal) are handed
// to the caller's block or delegate for a replacement; without one, the write fails. Only the first error is kept and
// a failed write returns no text at all.
//
// Options: kKXJLSerializeOptionPretty (line breaks, two-space indentation, ": " after keys, keys sorted),
// kKXJLSerializeOptionUnicodeEscapes (every non-ASCII character as \u escapes) and kKXJLSerializeOptionEscapeSlash.

#include "TAL/kxjl_collections.h"
#include "TAL/kxjl_decoder.h"

#include "platform/core/value.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

inline constexpr unsigned kKXJLSerializeOptionNone = 0;
inline constexpr unsigned kKXJLSerializeOptionPretty = 0x1;
inline constexpr unsigned kKXJLSerializeOptionUnicodeEscapes = 0x2;
inline constexpr unsigned kKXJLSerializeOptionEscapeSlash = 0x10;

inline constexpr unsigned kKXJLEncodeOptionOutputData = 1;
inline constexpr unsigned kKXJLEncodeOptionOutputString = 2;
inline constexpr unsigned kKXJLEncodeOptionOutputMask = 7;
inline constexpr unsigned kKXJLEncodeOptionCollectionObj = 0x8;
inline constexpr unsigned kKXJLEncodeOptionStringObj = 0x10;
inline constexpr unsigned kKXJLEncodeOptionStringObjTrimQuotes = 0x20;

// Replacements for values JSON cannot hold: return the replacement, or nothing to refuse.
// (A KXJL tree holds only kinds JSON has, so it needs none.)
using KXJLValueFormatter = std::function<std::optional<platform::Value>(const platform::Value&)>;

// The unsupported-class delegate: an object that may answer with a replacement.
class KXJLSerializeDelegate {
public:
    virtual ~KXJLSerializeDelegate() = default;
    virtual bool respondsToSerializeUnsupported() const { return false; }
    virtual std::optional<platform::Value> serializeUnsupported(const platform::Value&) { return std::nullopt; }
};

class KXJLSerializer {
public:
    // One serialization. `encodeOption` picks the output kind and what the object must be (see above); the result is
    // the text (for either output kind), or nothing after an error, which goes to `error` when given. A delegate
    // that does not answer throws std::invalid_argument.
    static std::optional<std::string> serializeObject(const platform::Value& object, unsigned options,
                                                      unsigned encodeOption, const KXJLValueFormatter& block,
                                                      KXJLSerializeDelegate* delegate, KXJLError* error);
    static std::optional<std::string> serializeObject(const KXJLObjectPtr& object, unsigned options,
                                                      unsigned encodeOption, KXJLError* error);
};

// The category entry points. Collections (an array or a dictionary) ...
std::optional<std::string> JSONString(const platform::Value& collection);
std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 KXJLError* error = nullptr);
std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 const KXJLValueFormatter& block, KXJLError* error = nullptr);
std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 KXJLSerializeDelegate& delegate, KXJLError* error = nullptr);
std::optional<platform::Bytes> JSONData(const platform::Value& collection);
std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   KXJLError* error = nullptr);
std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   const KXJLValueFormatter& block, KXJLError* error = nullptr);
std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   KXJLSerializeDelegate& delegate, KXJLError* error = nullptr);
std::optional<std::string> JSONString(const KXJLObjectPtr& collection);
std::optional<std::string> JSONStringWithOptions(const KXJLObjectPtr& collection, unsigned options,
                                                 KXJLError* error = nullptr);
std::optional<platform::Bytes> JSONData(const KXJLObjectPtr& collection);
std::optional<platform::Bytes> JSONDataWithOptions(const KXJLObjectPtr& collection, unsigned options,
                                                   KXJLError* error = nullptr);
// ... and a single string, with or without its quotation marks.
std::optional<std::string> JSONStringOfText(std::string_view text);
std::optional<std::string> JSONStringOfText(std::string_view text, unsigned options, bool includeQuotes,
                                            KXJLError* error = nullptr);
std::optional<platform::Bytes> JSONDataOfText(std::string_view text);
std::optional<platform::Bytes> JSONDataOfText(std::string_view text, unsigned options, bool includeQuotes,
                                              KXJLError* error = nullptr);
