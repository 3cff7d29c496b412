/*
 * Writes a tree of values as JSON text in one recursive pass that appends to a single string. One
 * writer template serves two kinds of tree, platform values and KXJL objects, and reads each
 * through a small adapter that tells a node's kind, contents and children. A writer is built for
 * each call; it hands back the text, or no value together with the first error it met. Platform
 * values without a JSON form are offered to a formatter and then to a delegate before they fail.
 * The wrappers at the end choose the encode bits for collections or single strings and turn text
 * into bytes where asked.
 */
#include "TAL/kxjl_serializer.h"

#include "TAL/kxjl_decoder.h"

#include "platform/core/format.h"
#include "platform/core/text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// The common vocabulary of both adapters: the writer branches on these kinds alone, so a new
// source type has to be mapped to one of them or to Unsupported.
enum class Kind { Null, Bool, Signed, Unsigned, Double, String, Array, Dictionary, Unsupported };

// How the writer reads a platform::Value tree.
struct ValueTree {
    using Node = const platform::Value*;

    // The accessors below dereference the result of a typed lookup without testing it, so the
    // writer must ask for the kind first and call just the accessor that matches it.
    static Kind kind(Node n) {
        switch (n->type()) {
        case platform::Value::Type::Null: return Kind::Null;
        case platform::Value::Type::Bool: return Kind::Bool;
        case platform::Value::Type::Int: return Kind::Signed;
        case platform::Value::Type::UInt: return Kind::Unsigned;
        case platform::Value::Type::Double: return Kind::Double;
        case platform::Value::Type::String: return Kind::String;
        case platform::Value::Type::Array: return Kind::Array;
        case platform::Value::Type::Dictionary: return Kind::Dictionary;
        default: return Kind::Unsupported;  // Decimal, Bytes, Date
        }
    }
    static bool boolValue(Node n) { return *n->boolIf(); }
    static std::int64_t signedValue(Node n) { return *n->intIf(); }
    static std::uint64_t unsignedValue(Node n) { return *n->uintIf(); }
    static double doubleValue(Node n) { return *n->doubleIf(); }
    static std::string_view text(Node n) { return *n->stringIf(); }
    static std::string className(Node n) { return n ? platform::typeName(n->type()) : "NULL"; }
    // Stops at the first element for which f returns false and passes that false on, which is how
    // a failure deep in the tree unwinds through every open level.
    template <class F>
    static bool forEachElement(Node n, F&& f) {
        for (const auto& element : *n->arrayIf()) {
            if (!f(&element)) return false;
        }
        return true;
    }
    // f(key text or nullptr when the key is not a string, value)
    template <class F>
    static bool forEachMember(Node n, bool sorted, F&& f) {
        // Unsorted members come in the dictionary's own iteration order. Sorting works on a copy
        // of the keys and looks each value up again, so the dictionary is left as it was;
        // std::string compares bytes, so "B" comes before "a".
        const platform::Dictionary& dictionary = *n->dictionaryIf();
        if (!sorted) {
            for (const auto& [key, value] : dictionary) {
                if (!f(&key, &value)) return false;
            }
            return true;
        }
        std::vector<std::string> keys = dictionary.keys();
        std::sort(keys.begin(), keys.end());
        for (const auto& key : keys) {
            if (!f(&key, dictionary.find(key))) return false;
        }
        return true;
    }
};

// How the writer reads a tree of KXJL objects.
struct ObjectTree {
    using Node = const KXJLObject*;

    // Numbers are split further by how they are stored, because signed, unsigned and floating
    // values are written differently. A number that is neither signed nor unsigned is read as a
    // double.
    static Kind kind(Node n) {
        switch (n->kind()) {
        case KXJLObject::Kind::Null: return Kind::Null;
        case KXJLObject::Kind::Boolean: return Kind::Bool;
        case KXJLObject::Kind::String: return Kind::String;
        case KXJLObject::Kind::Array: return Kind::Array;
        case KXJLObject::Kind::Dictionary: return Kind::Dictionary;
        case KXJLObject::Kind::Number:
            switch (static_cast<const KXJLNumber*>(n)->type()) {
            case KXJLNumber::Type::Signed: return Kind::Signed;
            case KXJLNumber::Type::Unsigned: return Kind::Unsigned;
            default: return Kind::Double;
            }
        }
        return Kind::Unsupported;
    }
    // These casts are unchecked: each is valid only after kind() has reported the matching kind
    // for the same node.
    static bool boolValue(Node n) { return static_cast<const KXJLBoolean*>(n)->value(); }
    static std::int64_t signedValue(Node n) { return static_cast<const KXJLNumber*>(n)->signedValue(); }
    static std::uint64_t unsignedValue(Node n) { return static_cast<const KXJLNumber*>(n)->unsignedValue(); }
    static double doubleValue(Node n) { return static_cast<const KXJLNumber*>(n)->doubleValue(); }
    static std::string_view text(Node n) { return static_cast<const KXJLString*>(n)->text(); }
    static std::string className(Node n) { return n ? n->className() : "NULL"; }
    template <class F>
    static bool forEachElement(Node n, F&& f) {
        const auto* array = static_cast<const KXJLArray*>(n);
        for (std::uint32_t i = 0; i < array->count(); ++i) {
            if (!f(array->objectAtIndex(i).get())) return false;
        }
        return true;
    }
    template <class F>
    static bool forEachMember(Node n, bool sorted, F&& f) {
        // The entries are held in a local copy, so the sort below reorders that copy and not the
        // dictionary.
        auto entries = static_cast<const KXJLDictionary*>(n)->entries();
        if (sorted) {
            // Sorting compares keys as strings; a key of another kind fails when it is reached.
            std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                // String keys sort ahead of all others, and two non-string keys count as equal,
                // which gives the sort the consistent ordering it requires. The stable sort then
                // keeps non-string keys in their original relative order.
                const bool aString = a.key->kind() == KXJLObject::Kind::String;
                const bool bString = b.key->kind() == KXJLObject::Kind::String;
                if (aString != bString) return aString;
                return aString && text(a.key.get()) < text(b.key.get());
            });
        }
        for (const auto& entry : entries) {
            // A null key tells the writer that the key is not a string; it answers with an error,
            // so the walk ends at that entry.
            const std::string* key = nullptr;
            if (entry.key->kind() == KXJLObject::Kind::String) key = &static_cast<const KXJLString&>(*entry.key).text();
            if (!f(key, entry.object.get())) return false;
        }
        return true;
    }
};

// Holds the output and state of a single run. Nothing is reset afterwards and run() moves the text
// out, so each serialization needs a new Writer. The formatter and delegate are borrowed pointers
// that must stay valid until run() returns.
template <class Tree>
class Writer {
public:
    using Node = typename Tree::Node;

    Writer(unsigned options, unsigned encodeOption, const KXJLValueFormatter* block, KXJLSerializeDelegate* delegate)
        : options_(options), encodeOption_(encodeOption), block_(block), delegate_(delegate) {}

    std::optional<std::string> run(Node object, KXJLError* error) {
        // The root's kind is checked before anything is written. With the collection bit set, a
        // root date is therefore refused here and is not offered to the formatter or delegate,
        // which see unsupported values only inside the collection.
        const Kind kind = Tree::kind(object);
        if ((encodeOption_ & kKXJLEncodeOptionCollectionObj) && kind != Kind::Array && kind != Kind::Dictionary) {
            fail(platform::format("Unable to serialize object class %s, expected a NSArray or NSDictionary.",
                                  Tree::className(object).c_str()));
        } else if ((encodeOption_ & kKXJLEncodeOptionStringObj) && kind != Kind::String) {
            fail(platform::format("Unable to serialize object class %s, expected a NSString.",
                                  Tree::className(object).c_str()));
        } else if (writeAtom(object, false)) {
            // The output bits do not change the text, which is the same for data and string; they
            // are only checked here. The check comes after a successful write, so an error in the
            // value is reported in preference to an unknown output type.
            const unsigned output = encodeOption_ & kKXJLEncodeOptionOutputMask;
            if (output != kKXJLEncodeOptionOutputData && output != kKXJLEncodeOptionOutputString)
                fail("Unknown encode as type.");
        }
        // A failed write can leave half a document in the buffer. Returning no value here keeps
        // that partial text from reaching the caller.
        if (error_) {
            if (error) *error = *error_;
            return std::nullopt;
        }
        return std::move(out_);
    }

private:
    // Keeps the first error and ignores later ones, so the message names the original cause and
    // not a consequence of it.
    void fail(std::string message) {
        if (error_) return;
        KXJLError e;
        e.message = std::move(message);
        error_ = std::move(e);
    }

    bool pretty() const { return options_ & kKXJLSerializeOptionPretty; }

    // Opens one level of arrays and objects. The writer stops at the depth the decoder reads back, so that what it
    // writes can be read and a deeply nested value cannot exhaust the stack.
    bool enter() {
        // Tested before counting, so 512 open levels are accepted and the 513th is refused. This
        // count is separate from the indentation depth, which changes in pretty mode only, so the
        // limit holds for compact output as well.
        if (nesting_ >= kKXJLMaximumDepth) {
            fail(platform::format("Arrays and objects are nested more than %u levels deep.", kKXJLMaximumDepth));
            return false;
        }
        ++nesting_;
        return true;
    }

    void newlineAndIndent() {
        out_ += '\n';
        out_.append(2 * depth_, ' ');
    }

    // A structural character; in pretty mode with its line break and indentation.
    void write1(char c, int depthChange) {
        if (!pretty()) {
            out_ += c;
            return;
        }
        depth_ = static_cast<unsigned>(static_cast<int>(depth_) + depthChange);
        if (c == ':') {
            out_ += ": ";
        } else if (depthChange < 0) {
            newlineAndIndent();
            out_ += c;
        } else {
            out_ += c;
            newlineAndIndent();
        }
    }

    bool writeAtom(Node object, bool isReplacement);

    bool writeString(std::string_view text) {
        // Without Unicode escapes the bytes from 0x80 up are copied one by one, so the whole text
        // must be proved valid first. With escapes the test is skipped because the loop decodes
        // and checks each sequence itself.
        if ((options_ & kKXJLSerializeOptionUnicodeEscapes) == 0 && !platform::isValidUtf8(text)) {
            fail("An error occurred converting the contents of a NSString to UTF8.");
            return false;
        }
        // Quotes are dropped only for a string that is itself the root. The flag is cleared by the
        // first string written, and by writeAtom for any other kind, so keys and nested strings
        // keep their quotes whatever the options say.
        const bool quotes = !(encodeOption_ & kKXJLEncodeOptionStringObjTrimQuotes) || !topLevelString_;
        topLevelString_ = false;
        if (quotes) out_ += '"';
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            const std::uint8_t c = *p;
            if (c >= 0x80) {
                if (!(options_ & kKXJLSerializeOptionUnicodeEscapes)) {
                    out_ += static_cast<char>(c);
                    ++p;
                    continue;
                }
                const std::uint8_t* next = nullptr;
                char32_t cp = 0;
                // The converter also refuses surrogates and noncharacters, so with escapes on, a
                // string holding U+FFFF fails.
                if (ConvertSingleCodePointInUTF8(p, end, &next, &cp) != kKXJLConversionOK) {
                    fail("Error converting UTF8.");
                    return false;
                }
                if (cp <= 0xFFFF) {
                    out_ += platform::format("\\u%4.4x", static_cast<unsigned>(cp));
                } else {
                    out_ += platform::format("\\u%4.4x\\u%4.4x", static_cast<unsigned>(0xD7C0 + (cp >> 10)),
                                             static_cast<unsigned>(0xDC00 + (cp & 0x3FF)));
                }
                p = next;
                continue;
            }
            switch (c) {
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/':
                if (options_ & kKXJLSerializeOptionEscapeSlash) out_ += '\\';
                out_ += '/';
                break;
            default:
                if (c < 0x20) {
                    out_ += platform::format("\\u%4.4x", static_cast<unsigned>(c));
                } else {
                    out_ += static_cast<char>(c);
                }
            }
            ++p;
        }
        if (quotes) out_ += '"';
        return true;
    }

    bool writeUnsigned(std::uint64_t value) {
        out_ += platform::format("%llu", static_cast<unsigned long long>(value));
        return true;
    }

    // The default branch reads the node as a double, so callers may pass only the boolean and the
    // three numeric kinds, as writeAtom does.
    bool writeNumber(Node object, Kind kind) {
        switch (kind) {
        case Kind::Bool: out_ += Tree::boolValue(object) ? "true" : "false"; return true;
        case Kind::Signed: {
            const std::int64_t value = Tree::signedValue(object);
            if (value < 0) {
                out_ += '-';
                // The magnitude is computed in unsigned arithmetic because the smallest 64-bit
                // integer has no positive signed counterpart. For -5 the cast gives 2^64 - 5, and
                // zero minus that wraps to 5; for the minimum it gives 9223372036854775808.
                return writeUnsigned(0 - static_cast<std::uint64_t>(value));
            }
            return writeUnsigned(static_cast<std::uint64_t>(value));
        }
        case Kind::Unsigned: return writeUnsigned(Tree::unsignedValue(object));
        default: {
            const double value = Tree::doubleValue(object);
            if (!std::isfinite(value)) {
                fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
                return false;
            }
            // Seventeen significant digits are enough to recover any double exactly, at the price
            // of longer text: 0.1 is written as 0.10000000000000001. A whole value such as 1.0
            // comes out as 1, without a decimal point.
            out_ += platform::format("%.17g", value);
            return true;
        }
        }
    }

    unsigned options_;
    unsigned encodeOption_;
    const KXJLValueFormatter* block_;
    KXJLSerializeDelegate* delegate_;
    std::string out_;
    // Indentation level, changed by write1 in pretty mode only.
    unsigned depth_ = 0;
    unsigned nesting_ = 0;  // arrays and objects open
    // True until the first atom is reached; it lets writeString recognise a root string, the one
    // place where quotes may be left out.
    bool topLevelString_ = true;
    std::optional<KXJLError> error_;
};

// Writes one node and, through the adapter's callbacks, everything below it. False means an error
// has been recorded and the caller must stop at once. `isReplacement` marks a value supplied by
// the formatter or delegate, which is not offered to them a second time.
template <class Tree>
bool Writer<Tree>::writeAtom(Node object, bool isReplacement) {
    const Kind kind = Tree::kind(object);
    if (kind != Kind::String) topLevelString_ = false;
    switch (kind) {
    case Kind::Null: out_ += "null"; return true;
    case Kind::Bool:
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Double: return writeNumber(object, kind);
    case Kind::String: return writeString(Tree::text(object));
    case Kind::Array: {
        if (!enter()) return false;
        write1('[', 1);
        bool first = true;
        const bool ok = Tree::forEachElement(object, [&](Node element) {
            // The comma goes before every element but the first, so none is left hanging before
            // the closing bracket.
            if (!first) write1(',', 0);
            first = false;
            return writeAtom(element, false);
        });
        // Leaves without closing the bracket or lowering the nesting count, which does no harm
        // because an error ends the run and its text is dropped.
        if (!ok) return false;
        write1(']', -1);
        --nesting_;
        return true;
    }
    case Kind::Dictionary: {
        if (!enter()) return false;
        write1('{', 1);
        bool first = true;
        // Pretty output sorts its keys, so equal dictionaries print alike; compact output skips
        // the sort and follows the container's order.
        const bool ok = Tree::forEachMember(object, pretty(), [&](const std::string* key, Node value) {
            if (!first) write1(',', 0);
            first = false;
            if (key == nullptr) {
                fail("Key must be a string object.");
                return false;
            }
            if (!writeString(*key)) return false;
            write1(':', 0);
            return writeAtom(value, false);
        });
        if (!ok) return false;
        write1('}', -1);
        --nesting_;
        return true;
    }
    case Kind::Unsupported: break;
    }
    // Formatter and delegate deal in platform::Value, so this step is compiled only for that tree;
    // an unsupported KXJL node goes straight to the error below.
    if constexpr (std::is_same_v<Tree, ValueTree>) {
        if (!isReplacement) {
            std::optional<platform::Value> replacement;
            // The formatter has first say, and the delegate is asked only if it is absent or
            // returns nothing. The replacement lives in this local variable, so it outlasts the
            // nested call that reads it through a pointer.
            if (block_ && *block_) replacement = (*block_)(*object);
            if (!replacement && delegate_) replacement = delegate_->serializeUnsupported(*object);
            if (replacement) {
                if (Tree::kind(&*replacement) == Kind::Unsupported) {
                    fail(platform::format("Unable to serialize object class %s that was returned by the unsupported "
                                          "class formatter.  Original object class was %s.",
                                          Tree::className(&*replacement).c_str(), Tree::className(object).c_str()));
                    return false;
                }
                // Only the replacement itself is marked. Unsupported values inside a replacement
                // array or dictionary are offered to the formatter again; every such round opens
                // another level, so a formatter that keeps nesting ends at the depth limit.
                return writeAtom(&*replacement, true);
            }
        }
    }
    fail(platform::format("Unable to serialize object class %s.", Tree::className(object).c_str()));
    return false;
}

}  // namespace

std::optional<std::string> KXJLSerializer::serializeObject(const platform::Value& object, unsigned options,
                                                           unsigned encodeOption, const KXJLValueFormatter& block,
                                                           KXJLSerializeDelegate* delegate, KXJLError* error) {
    // Misuse by the caller throws, while values that cannot be written are reported through
    // `error`. The throw comes first and leaves the error record untouched.
    if (delegate && !delegate->respondsToSerializeUnsupported()) {
        throw std::invalid_argument(
            "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
    }
    // Clears anything left from an earlier call. A fresh record still has code -1, so callers must
    // judge success by the returned optional and not by the code.
    if (error) *error = KXJLError{};
    return Writer<ValueTree>(options, encodeOption, &block, delegate).run(&object, error);
}

std::optional<std::string> KXJLSerializer::serializeObject(const KXJLObjectPtr& object, unsigned options,
                                                           unsigned encodeOption, KXJLError* error) {
    // Must come before run(), which reads the node's kind without a null test.
    if (!object) throw std::invalid_argument("The object argument is NULL.");
    if (error) *error = KXJLError{};
    return Writer<ObjectTree>(options, encodeOption, nullptr, nullptr).run(object.get(), error);
}

namespace {
constexpr unsigned kCollectionString = kKXJLEncodeOptionOutputString | kKXJLEncodeOptionCollectionObj;
constexpr unsigned kCollectionData = kKXJLEncodeOptionOutputData | kKXJLEncodeOptionCollectionObj;
// Passed where the caller gave no formatter. It is a shared constant because serializeObject takes
// the formatter by reference and the writer keeps its address during the run.
const KXJLValueFormatter kNoFormatter;
}  // namespace

// With no error record to fill, a failure shows up only as an empty optional and its reason is
// lost. A root that is not an array or dictionary fails too.
std::optional<std::string> JSONString(const platform::Value& collection) {
    return KXJLSerializer::serializeObject(collection, 0, kCollectionString, kNoFormatter, nullptr, nullptr);
}

std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 KXJLError* error) {
    return KXJLSerializer::serializeObject(collection, options, kCollectionString, kNoFormatter, nullptr, error);
}

std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 const KXJLValueFormatter& block, KXJLError* error) {
    return KXJLSerializer::serializeObject(collection, options, kCollectionString, block, nullptr, error);
}

// Throws std::invalid_argument when the delegate does not respond, since serializeObject checks
// that before writing.
std::optional<std::string> JSONStringWithOptions(const platform::Value& collection, unsigned options,
                                                 KXJLSerializeDelegate& delegate, KXJLError* error) {
    return KXJLSerializer::serializeObject(collection, options, kCollectionString, kNoFormatter, &delegate, error);
}

namespace {
// Passes a failure through unchanged, so the data functions signal errors just as the string
// functions do; otherwise the text's buffer is handed on by move.
std::optional<platform::Bytes> asData(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return platform::Bytes(std::move(*text));
}

// The string bit makes run() refuse any root but a string. Leaving out the quotes does not turn
// off escaping: the text a"b is then written as a\"b.
unsigned textEncodeOption(unsigned output, bool includeQuotes) {
    return output | kKXJLEncodeOptionStringObj | (includeQuotes ? 0u : kKXJLEncodeOptionStringObjTrimQuotes);
}
}  // namespace

std::optional<platform::Bytes> JSONData(const platform::Value& collection) {
    return JSONDataWithOptions(collection, 0, nullptr);
}

std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   KXJLError* error) {
    return asData(KXJLSerializer::serializeObject(collection, options, kCollectionData, kNoFormatter, nullptr, error));
}

std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   const KXJLValueFormatter& block, KXJLError* error) {
    return asData(KXJLSerializer::serializeObject(collection, options, kCollectionData, block, nullptr, error));
}

std::optional<platform::Bytes> JSONDataWithOptions(const platform::Value& collection, unsigned options,
                                                   KXJLSerializeDelegate& delegate, KXJLError* error) {
    return asData(KXJLSerializer::serializeObject(collection, options, kCollectionData, kNoFormatter, &delegate, error));
}

std::optional<std::string> JSONString(const KXJLObjectPtr& collection) {
    return KXJLSerializer::serializeObject(collection, 0, kCollectionString, nullptr);
}

std::optional<std::string> JSONStringWithOptions(const KXJLObjectPtr& collection, unsigned options, KXJLError* error) {
    return KXJLSerializer::serializeObject(collection, options, kCollectionString, error);
}

std::optional<platform::Bytes> JSONData(const KXJLObjectPtr& collection) {
    return JSONDataWithOptions(collection, 0, nullptr);
}

std::optional<platform::Bytes> JSONDataWithOptions(const KXJLObjectPtr& collection, unsigned options,
                                                   KXJLError* error) {
    return asData(KXJLSerializer::serializeObject(collection, options, kCollectionData, error));
}

std::optional<std::string> JSONStringOfText(std::string_view text) { return JSONStringOfText(text, 0, true, nullptr); }

// The text is copied into a Value because the writer walks Value trees. The root is then a plain
// string, so no formatter or delegate is needed, and the remaining failures come from the text's
// encoding.
std::optional<std::string> JSONStringOfText(std::string_view text, unsigned options, bool includeQuotes,
                                            KXJLError* error) {
    return KXJLSerializer::serializeObject(platform::Value(std::string(text)), options,
                                           textEncodeOption(kKXJLEncodeOptionOutputString, includeQuotes),
                                           kNoFormatter, nullptr, error);
}

std::optional<platform::Bytes> JSONDataOfText(std::string_view text) { return JSONDataOfText(text, 0, true, nullptr); }

std::optional<platform::Bytes> JSONDataOfText(std::string_view text, unsigned options, bool includeQuotes,
                                              KXJLError* error) {
    return asData(KXJLSerializer::serializeObject(platform::Value(std::string(text)), options,
                                                  textEncodeOption(kKXJLEncodeOptionOutputData, includeQuotes),
                                                  kNoFormatter, nullptr, error));
}
