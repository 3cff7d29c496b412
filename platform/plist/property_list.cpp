#include "platform/plist/property_list.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/plist/plist_node.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace platform {
namespace plist_detail {

namespace {

constexpr std::uint8_t kMarkerInt16Bytes = 0x14;  // binary integer with 16 bytes (the unsigned ones above INT64_MAX)
constexpr std::uint8_t kMarkerDate = 0x33;        // binary date: a big-endian double
constexpr std::uint8_t kMarkerOneItemArray = 0xA1;

void appendBigEndian(std::string& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

void haveRoomFor(std::uint64_t need, const char* worker, std::uint64_t bytes);
// The room the library takes to read or write one scalar object of a few bytes, asked for like any other work's.
void haveRoomForOneObject() { haveRoomFor(16 * 1024, "scalar reader", 16); }

// Parses a binary property list made of one object (given as its encoded bytes). libplist only makes unsigned
// 16-byte integers and dates of any range and precision when it reads them, so this is how such nodes are built.
NodePtr nodeFromBinaryObject(const std::string& object) {
    std::string file = "bplist00";
    file += object;
    const std::uint64_t offsetTable = file.size();
    file.push_back(8);                      // offset table: the only object starts right after the header
    file.append(6, '\0');                   // trailer: unused
    file.push_back(1);                      // size of an offset
    file.push_back(1);                      // size of an object reference
    appendBigEndian(file, 1, 8);            // number of objects
    appendBigEndian(file, 0, 8);            // top object
    appendBigEndian(file, offsetTable, 8);  // where the offset table starts
    haveRoomForOneObject();
    plist_t node = nullptr;
    plist_from_bin(file.data(), static_cast<std::uint32_t>(file.size()), &node);
    return NodePtr(node);
}

// The encoded bytes of a scalar node as libplist writes it in binary form (marker byte first). The node is written as
// the only item of an array: "bplist00", the array (marker and one 1-byte reference), then the node itself.
std::optional<std::string> binaryObjectBytes(plist_t node) {
    haveRoomForOneObject();
    NodePtr array(plist_new_array());
    plist_array_append_item(array.get(), plist_copy(node));
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(array.get(), &out, &length);
    if (!out) return std::nullopt;
    std::string bytes(out, length);
    plist_to_bin_free(out);
    if (bytes.size() < 11 || bytes.compare(0, 8, "bplist00") != 0 ||
        static_cast<std::uint8_t>(bytes[8]) != kMarkerOneItemArray || bytes[9] != 1) {
        return std::nullopt;
    }
    return bytes.substr(10);
}

std::optional<Date> dateOf(plist_t node) {
    if (auto object = binaryObjectBytes(node);
        object && object->size() >= 9 && static_cast<std::uint8_t>((*object)[0]) == kMarkerDate) {
        std::uint64_t bits = readBigEndian(*object, 1, 8);
        double seconds;
        std::memcpy(&seconds, &bits, sizeof seconds);
        return Date{seconds};
    }
    // Not expected to happen; fall back to the library's own (coarser) accessor.
    std::int32_t sec = 0, usec = 0;
    plist_get_date_val(node, &sec, &usec);
    return Date{sec + (sec < 0 ? -usec : usec) / 1e6};
}

Value integerOf(plist_t node) {
    std::uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    if (bits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(static_cast<std::int64_t>(bits));
    }
    // The top bit is set: a negative number, or an unsigned one above INT64_MAX (written with 16 bytes).
    auto object = binaryObjectBytes(node);
    if (object && !object->empty() && static_cast<std::uint8_t>((*object)[0]) == kMarkerInt16Bytes) {
        return Value(bits);
    }
    return Value(static_cast<std::int64_t>(bits));
}

// libplist keeps strings as C strings and aborts (an assertion) when asked for a dictionary key that holds a NUL
// character. A binary file may spell such strings, so they are looked for before the file is handed over: every
// string object (ASCII or UTF-16) listed in the offset table is checked. Anything else that is inconsistent is left for
// the library to reject.
bool binaryHoldsNulInString(std::string_view file) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (file.size() < kHeader + kTrailer) return false;
    const std::size_t end = file.size() - kTrailer;  // objects and offset table lie before the trailer
    const int offsetSize = static_cast<std::uint8_t>(file[end + 6]);
    const std::uint64_t count = readBigEndian(file, end + 8, 8);
    const std::uint64_t table = readBigEndian(file, end + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table > end || count > (end - table) / offsetSize) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t offset = readBigEndian(file, table + i * offsetSize, offsetSize);
        if (offset >= end) continue;
        const std::uint8_t marker = static_cast<std::uint8_t>(file[offset]);
        const int kind = marker >> 4;
        if (kind != 0x5 && kind != 0x6) continue;  // 0x5: ASCII string, 0x6: UTF-16 string
        std::uint64_t length = marker & 0x0F;
        std::uint64_t pos = offset + 1;
        if (length == 0x0F) {  // the length follows as an integer object
            if (pos >= end) continue;
            const std::uint8_t intMarker = static_cast<std::uint8_t>(file[pos]);
            const int intSize = 1 << (intMarker & 0x03);
            if ((intMarker >> 4) != 0x1 || pos + 1 + intSize > end) continue;
            length = readBigEndian(file, pos + 1, intSize);
            pos += 1 + intSize;
        }
        const std::uint64_t unit = kind == 0x6 ? 2 : 1;
        const std::uint64_t available = (end - pos) / unit;
        if (length > available) length = available;
        for (std::uint64_t c = 0; c < length; ++c) {
            const std::uint64_t at = pos + c * unit;
            if (file[at] == '\0' && (unit == 1 || file[at + 1] == '\0')) return true;
        }
    }
    return false;
}

// Reads the length of a binary object whose marker is at `offset`: the low nibble, or (when it is 0xF) the integer
// object that follows. Gives where the object's contents start; nothing when the length runs past `end`.
std::optional<std::pair<std::uint64_t, std::uint64_t>> binaryLength(std::string_view file, std::uint64_t offset,
                                                                     std::uint64_t end) {
    std::uint64_t length = static_cast<std::uint8_t>(file[offset]) & 0x0F;
    std::uint64_t pos = offset + 1;
    if (length == 0x0F) {
        if (pos >= end) return std::nullopt;
        const std::uint8_t intMarker = static_cast<std::uint8_t>(file[pos]);
        const std::uint64_t intSize = std::uint64_t{1} << (intMarker & 0x03);
        if ((intMarker >> 4) != 0x1 || pos + 1 + intSize > end) return std::nullopt;
        length = readBigEndian(file, pos + 1, static_cast<int>(intSize));
        pos += 1 + intSize;
    }
    return std::make_pair(length, pos);
}

// Walks the object graph of a binary property list from its top object, without recursion, and refuses it when a
// path from the top is deeper than kMaxDepth, when the tree it stands for (shared objects counted once per use, as
// the library copies them) has more than kMaxObjects nodes, or more than kMaxSharedNodes nodes and more nodes than
// the file has bytes, or when a reference points outside the object table or back at an object on its own path. The
// library's reader is recursive and copies shared objects, so this runs before it sees the bytes. Every node but the
// top is one reference of at least one byte, so a tree larger than its file comes only from containers referred to
// more than once: a few hundred bytes of them would stand for millions of nodes, which take minutes to copy and to
// write back.
Status checkBinaryShape(std::string_view file, LibraryWork* work) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    const Error malformed = plistError(2, "malformed or truncated binary property list");
    if (file.size() < kHeader + kTrailer) return malformed;
    const std::uint64_t end = file.size() - kTrailer;
    const int offsetSize = static_cast<std::uint8_t>(file[end + 6]);
    const int refSize = static_cast<std::uint8_t>(file[end + 7]);
    const std::uint64_t count = readBigEndian(file, end + 8, 8);
    const std::uint64_t top = readBigEndian(file, end + 16, 8);
    const std::uint64_t table = readBigEndian(file, end + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || table > end || table < kHeader ||
        count > (end - table) / offsetSize || top >= count) {
        return malformed;
    }
    const std::uint64_t maxNodes = std::min<std::uint64_t>(kMaxObjects, std::max<std::uint64_t>(kMaxSharedNodes, file.size()));
    enum : std::uint8_t { kUnseen, kOnPath, kDone };
    std::vector<std::uint8_t> state(count, kUnseen);
    std::vector<std::uint32_t> height(count, 0);  // longest path below the object
    std::vector<std::uint64_t> nodes(count, 0);   // nodes of the tree below and including the object
    std::vector<std::uint64_t> bytes(count, 0);   // text and data of the tree below and including the object
    struct Frame {
        std::uint64_t object;
        std::uint64_t refs;      // where the object's references start
        std::uint64_t refCount;  // how many it has
        std::uint64_t next;      // the next reference to follow
        std::uint32_t height;
        std::uint64_t nodes;
        std::uint64_t bytes;
    };
    std::vector<Frame> path;
    // Sets up the frame of an object: finds its references (containers only).
    auto open = [&](std::uint64_t object) -> std::optional<Frame> {
        const std::uint64_t offset = readBigEndian(file, table + object * offsetSize, offsetSize);
        if (offset < kHeader || offset >= end) return std::nullopt;
        Frame frame{object, 0, 0, 0, 0, 1, 0};
        const int kind = static_cast<std::uint8_t>(file[offset]) >> 4;
        if (kind == 0x4 || kind == 0x5 || kind == 0x6) {  // data, ASCII string, UTF-16 string
            auto length = binaryLength(file, offset, end);
            if (!length || length->first > end) return std::nullopt;
            // A UTF-16 unit becomes up to three bytes of UTF-8 in the library's node.
            frame.bytes = kind == 0x6 ? length->first * 3 : length->first;
        } else if (kind == 0xA || kind == 0xC || kind == 0xD) {  // array, set, dictionary (keys then values)
            auto length = binaryLength(file, offset, end);
            if (!length) return std::nullopt;
            const std::uint64_t refCount = kind == 0xD ? length->first * 2 : length->first;
            if (length->first > end || refCount > (end - length->second) / refSize) return std::nullopt;
            frame.refs = length->second;
            frame.refCount = refCount;
        }
        return frame;
    };
    auto first = open(top);
    if (!first) return malformed;
    state[top] = kOnPath;
    path.push_back(*first);
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refCount) {
            const Frame done = frame;
            path.pop_back();
            state[done.object] = kDone;
            height[done.object] = done.height;
            nodes[done.object] = done.nodes;
            bytes[done.object] = done.bytes;
            if (!path.empty()) {
                Frame& parent = path.back();
                parent.height = std::max(parent.height, done.height + 1);
                parent.nodes += done.nodes;
                parent.bytes += done.bytes;
                if (parent.nodes > maxNodes) return plistError(5, "property list holds too many objects");
                if (parent.bytes > kMaxTreeBytes) return plistError(5, "property list holds too much text and data");
            } else if (work) {
                *work = LibraryWork{done.nodes, done.bytes};
            }
            continue;
        }
        const std::uint64_t child = readBigEndian(file, frame.refs + frame.next * refSize, refSize);
        ++frame.next;
        if (child >= count) return malformed;
        if (state[child] == kOnPath) return malformed;  // a loop
        if (state[child] == kDone) {
            if (path.size() + height[child] > static_cast<std::size_t>(kMaxDepth)) {
                return plistError(5, "property list nested too deeply");
            }
            frame.height = std::max(frame.height, height[child] + 1);
            frame.nodes += nodes[child];
            frame.bytes += bytes[child];
            if (frame.nodes > maxNodes) return plistError(5, "property list holds too many objects");
            if (frame.bytes > kMaxTreeBytes) return plistError(5, "property list holds too much text and data");
            continue;
        }
        if (path.size() > static_cast<std::size_t>(kMaxDepth)) return plistError(5, "property list nested too deeply");
        auto next = open(child);
        if (!next) return malformed;
        state[child] = kOnPath;
        path.push_back(*next);
    }
    return {};
}

// Scans the elements of an XML property list, without recursion, and refuses it when elements nest deeper than
// kMaxDepth below the <plist> element or when it has more than kMaxObjects elements. Comments, CDATA sections,
// processing instructions and declarations are stepped over; text is not looked at. Input that is not well formed
// is left for the library to refuse.
Status checkXmlShape(std::string_view text, std::uint64_t* elementCount) {
    std::size_t open = 0;          // elements open at this point
    bool wrapped = false;          // the outermost open element is <plist>
    std::uint64_t elements = 0;
    auto skipPast = [&](std::size_t from, std::string_view closer) {
        const std::size_t at = text.find(closer, from);
        return at == std::string_view::npos ? text.size() : at + closer.size();
    };
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) { i = skipPast(i + 4, "-->"); continue; }
        if (rest.starts_with("<![CDATA[")) { i = skipPast(i + 9, "]]>"); continue; }
        if (rest.starts_with("<?")) { i = skipPast(i + 2, "?>"); continue; }
        // Finds the '>' that ends this tag, stepping over quoted attribute values and, in a declaration, the
        // bracketed internal subset.
        std::size_t j = i + 1;
        char quote = 0;
        int brackets = 0;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                if (brackets > 0) --brackets;
            } else if (c == '>' && brackets == 0) {
                break;
            }
        }
        if (j >= text.size()) break;  // an unfinished tag: the library refuses it
        if (rest.starts_with("<!")) { i = j + 1; continue; }
        if (rest.starts_with("</")) {
            if (open > 0) --open;
            if (open == 0) wrapped = false;
            i = j + 1;
            continue;
        }
        const bool selfClosing = text[j - 1] == '/';
        const std::string_view name = text.substr(i + 1, j - i - 1);
        const bool isPlist = name.substr(0, name.find_first_of(" \t\r\n/")) == "plist";
        if (open == 0 && isPlist) {
            if (!selfClosing) {
                wrapped = true;
                ++open;
            }
            i = j + 1;
            continue;
        }
        const std::size_t depth = open - (wrapped ? 1 : 0);
        if (depth > static_cast<std::size_t>(kMaxDepth)) return plistError(5, "property list nested too deeply");
        if (++elements > kMaxObjects) return plistError(5, "property list holds too many objects");
        if (!selfClosing) ++open;
        i = j + 1;
    }
    if (elementCount) *elementCount = elements;
    return {};
}

// What the library's workers take, measured under address-space limits on lists of every shape (long strings and
// data, escapes, many short strings, numbers, keys, nested arrays and dictionaries), the allocator's own growth
// included. Each room asked for leaves at least a quarter of the bytes and nearly twice the bytes a node to spare, and
// nothing fixed: a short list asks for a few kilobytes, which the memory the process already holds gives, so that it
// is read and written wherever the little room it takes can be had.
// - The XML reader: never more than the text's length again and some 140 bytes an element.
constexpr std::uint64_t kXmlReaderBytesPerElement = 256;
// - The binary reader: the texts and data of the tree (a shared object once per use, as the library copies it) and
//   some 125 bytes a node.
constexpr std::uint64_t kBinaryReaderBytesPerNode = 256;
// - Building the nodes of a value: the texts and data (and keys) once and some 100 bytes a node.
constexpr std::uint64_t kNodeBuilderBytesPerNode = 192;
// - The binary writer: the texts and data twice over (its objects' bytes and the written list) and some 100 bytes a
//   node.
constexpr std::uint64_t kBinaryWriterBytesPerNode = 192;
// - The XML writer: the written text grows by copying, so up to twice its final length (data as base64, texts with
//   their escapes) at once, and some 60 bytes a node.
constexpr std::uint64_t kXmlWriterBytesPerNode = 128;
// - Both writers also make tables and buffers of a first size whatever the list (a short pasteboard's write died in the
//   binary writer's first table under an address-space limit, its room in proportion having been had): that much is
//   asked for besides.
constexpr std::uint64_t kWriterFixedRoom = 256 * 1024;
// - The readers too: a short bundle setting read on a worker thread died in the XML reader's first allocations under an
//   address-space limit, its few kilobytes in proportion having been had from memory the thread already held.
constexpr std::uint64_t kReaderFixedRoom = 256 * 1024;

// Asks for the memory a worker of the library may take as one block, let go at once. The library asserts or writes
// through a null pointer (an abort or a segmentation fault) when an allocation fails inside it, so a process that
// cannot have the room now ends the work as every allocation that fails does (std::bad_alloc), and the library is never
// handed work it would die of.
void haveRoomFor(std::uint64_t need, const char* worker, std::uint64_t bytes) {
    void* room =
        need <= std::numeric_limits<std::size_t>::max() ? std::malloc(static_cast<std::size_t>(need)) : nullptr;
    if (!room) {
        logEvent("plist", platform::format("the %s is not started on %llu bytes: the %llu bytes it may need cannot be "
                                           "had",
                                           worker, static_cast<unsigned long long>(bytes),
                                           static_cast<unsigned long long>(need)));
        throw std::bad_alloc();
    }
    // Kept from the optimiser, which may drop a block that is never used.
    asm volatile("" : : "r"(room) : "memory");
    std::free(room);
}

}  // namespace

Status checkShape(std::string_view bytes, bool binary) {
    return binary ? checkBinaryShape(bytes, nullptr) : checkXmlShape(bytes, nullptr);
}

std::uint64_t xmlReaderRoom(std::uint64_t length, std::uint64_t elements) {
    return kReaderFixedRoom + length + length / 4 + elements * kXmlReaderBytesPerElement;
}

std::uint64_t binaryReaderRoom(LibraryWork work) {
    return kReaderFixedRoom + work.bytes + work.bytes / 4 + work.nodes * kBinaryReaderBytesPerNode;
}

std::uint64_t nodeBuilderRoom(LibraryWork work) {
    return work.bytes + work.bytes / 4 + work.nodes * kNodeBuilderBytesPerNode;
}

std::uint64_t writerRoom(LibraryWork work, PlistFormat format) {
    // Texts and data twice over and a half more; data written as base64 in XML takes a third more again.
    const std::uint64_t bytes = format == PlistFormat::Xml ? work.bytes + work.bytes / 3 : work.bytes;
    return kWriterFixedRoom + 2 * bytes + bytes / 2 +
           work.nodes * (format == PlistFormat::Xml ? kXmlWriterBytesPerNode : kBinaryWriterBytesPerNode);
}

LibraryWork workOf(const Value& value) {
    switch (value.type()) {
        case Value::Type::String: return {1, value.stringIf()->size() + 1};
        case Value::Type::Bytes: return {1, value.bytesIf()->size()};
        case Value::Type::Array: {
            LibraryWork work{1, 0};
            for (const Value& item : *value.arrayIf()) work += workOf(item);
            return work;
        }
        case Value::Type::Dictionary: {
            LibraryWork work{1, 0};
            for (const auto& [key, item] : *value.dictionaryIf()) work += LibraryWork{1, key.size() + 1} + workOf(item);
            return work;
        }
        default: return {1, 0};
    }
}

void haveRoomToBuild(LibraryWork work) { haveRoomFor(nodeBuilderRoom(work), "node builder", work.bytes); }

Status readXmlInto(const char* text, std::uint32_t length, plist_t* node) {
    std::uint64_t elements = 0;
    if (Status shape = checkXmlShape(std::string_view(text, length), &elements); !shape) return shape;
    haveRoomFor(xmlReaderRoom(length, elements), "XML reader", length);
    plist_from_xml(text, length, node);
    return {};
}

bool isWritableText(std::string_view text) {
    return text.find('\0') == std::string_view::npos && isValidUtf8(text);
}

Error plistError(std::int64_t code, std::string message) {
    return Error{"PropertyList", code, std::move(message)};
}

Result<NodePtr> parseNode(std::string_view bytes, PlistFormat* format) {
    if (bytes.empty()) return plistError(1, "empty property list");
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return plistError(1, "property list too large");
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const bool binary = plist_is_binary(bytes.data(), length) != 0;
    plist_t node = nullptr;
    if (binary) {
        if (binaryHoldsNulInString(bytes)) return plistError(2, "a string in the binary property list holds a NUL");
        LibraryWork work;
        if (Status shape = checkBinaryShape(bytes, &work); !shape) return shape.error();
        haveRoomFor(binaryReaderRoom(work), "binary reader", length);
        plist_from_bin(bytes.data(), length, &node);
    } else {
        // NUL is not a character XML allows; the library would cut strings at it.
        if (bytes.find('\0') != std::string_view::npos) return plistError(2, "property list text holds a NUL byte");
        // The XML reader wants a terminated buffer.
        std::string text(bytes);
        if (Status read = readXmlInto(text.c_str(), length, &node); !read) return read.error();
    }
    if (!node) {
        return plistError(2, binary ? "malformed or truncated binary property list"
                                    : "malformed or truncated property list (not XML or binary)");
    }
    if (format) *format = binary ? PlistFormat::Binary : PlistFormat::Xml;
    return NodePtr(node);
}

Result<Bytes> serializeNode(plist_t node, PlistFormat format, LibraryWork work) {
    haveRoomFor(writerRoom(work, format), format == PlistFormat::Binary ? "binary writer" : "XML writer", work.bytes);
    char* out = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Binary) {
        plist_to_bin(node, &out, &length);
    } else {
        plist_to_xml(node, &out, &length);
    }
    if (!out) return plistError(3, "the property list could not be written");
    Bytes bytes(out, length);
    if (format == PlistFormat::Binary) {
        plist_to_bin_free(out);
    } else {
        plist_to_xml_free(out);
    }
    return bytes;
}

NodePtr makeIntegerNode(std::int64_t value) {
    // The library keeps the 64 bits and writes them as a signed integer.
    return NodePtr(plist_new_uint(static_cast<std::uint64_t>(value)));
}

NodePtr makeUnsignedNode(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return makeIntegerNode(static_cast<std::int64_t>(value));
    }
    std::string object(1, static_cast<char>(kMarkerInt16Bytes));
    appendBigEndian(object, 0, 8);
    appendBigEndian(object, value, 8);
    if (NodePtr node = nodeFromBinaryObject(object)) return node;
    return NodePtr(plist_new_uint(value));
}

NodePtr makeDateNode(Date date) {
    std::uint64_t bits;
    std::memcpy(&bits, &date.sinceReference, sizeof bits);
    std::string object(1, static_cast<char>(kMarkerDate));
    appendBigEndian(object, bits, 8);
    if (NodePtr node = nodeFromBinaryObject(object)) return node;
    // Not expected to happen; the library's own constructor holds whole seconds in an int32 plus microseconds.
    const double whole = std::floor(date.sinceReference);
    return NodePtr(plist_new_date(static_cast<std::int32_t>(whole),
                                  static_cast<std::int32_t>((date.sinceReference - whole) * 1e6)));
}

std::optional<NodePtr> makeStringNode(std::string_view text) {
    if (!isWritableText(text)) return std::nullopt;
    return NodePtr(plist_new_string(std::string(text).c_str()));
}

constexpr const char* kNullValue = "a property list cannot hold a null value";
constexpr const char* kUnwritableString = "a string holds a NUL byte or is not valid UTF-8";
constexpr const char* kUnwritableKey = "a dictionary key holds a NUL byte or is not valid UTF-8";

Result<NodePtr> makeNode(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return plistError(4, kNullValue);
        case Value::Type::Bool:
            return NodePtr(plist_new_bool(*value.boolIf() ? 1 : 0));
        case Value::Type::Int:
            return makeIntegerNode(*value.intIf());
        case Value::Type::UInt:
            return makeUnsignedNode(*value.uintIf());
        case Value::Type::Double:
            return NodePtr(plist_new_real(*value.doubleIf()));
        case Value::Type::Decimal:
            return NodePtr(plist_new_real(value.decimalIf()->toDouble()));
        case Value::Type::String: {
            auto node = makeStringNode(*value.stringIf());
            if (!node) return plistError(4, kUnwritableString);
            return std::move(*node);
        }
        case Value::Type::Bytes: {
            const Bytes& bytes = *value.bytesIf();
            return NodePtr(plist_new_data(bytes.str().data(), bytes.size()));
        }
        case Value::Type::Date:
            return makeDateNode(*value.dateIf());
        case Value::Type::Array: {
            NodePtr array(plist_new_array());
            for (const Value& item : *value.arrayIf()) {
                auto child = makeNode(item);
                if (!child) return child.error();
                plist_array_append_item(array.get(), child->release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            NodePtr dict(plist_new_dict());
            for (const auto& [key, item] : *value.dictionaryIf()) {
                if (!isWritableText(key)) {
                    return plistError(4, kUnwritableKey);
                }
                auto child = makeNode(item);
                if (!child) return child.error();
                plist_dict_set_item(dict.get(), key.c_str(), child->release());
            }
            return dict;
        }
    }
    return plistError(4, "unknown value kind");
}

Status checkWritable(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return plistError(4, kNullValue);
        case Value::Type::String:
            if (!isWritableText(*value.stringIf())) return plistError(4, kUnwritableString);
            return {};
        case Value::Type::Array:
            for (const Value& item : *value.arrayIf())
                if (Status checked = checkWritable(item); !checked) return checked;
            return {};
        case Value::Type::Dictionary:
            for (const auto& [key, item] : *value.dictionaryIf()) {
                if (!isWritableText(key)) return plistError(4, kUnwritableKey);
                if (Status checked = checkWritable(item); !checked) return checked;
            }
            return {};
        default: return {};
    }
}

std::vector<plist_t> arrayItems(plist_t array) {
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    while (iter) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item) break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

std::optional<std::string> stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (!text) return std::string();
    return std::string(text, length);
}

std::optional<std::uint64_t> uidOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_UID) return std::nullopt;
    std::uint64_t uid = 0;
    plist_get_uid_val(node, &uid);
    return uid;
}

std::optional<Value> scalarValue(plist_t node) {
    if (!node) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT:
            return integerOf(node);
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
            return Value(*stringOf(node));
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* data = plist_get_data_ptr(node, &length);
            return Value(data ? Bytes(data, length) : Bytes());
        }
        case PLIST_DATE:
            return Value(*dateOf(node));
        default:
            return std::nullopt;
    }
}

Result<Value> nodeValue(plist_t node, int depth) {
    if (depth > kMaxDepth) return plistError(5, "property list nested too deeply");
    if (!node) return plistError(2, "missing property list node");
    switch (plist_get_node_type(node)) {
        case PLIST_ARRAY: {
            Array array;
            const std::vector<plist_t> items = arrayItems(node);
            array.reserve(items.size());
            for (plist_t child : items) {
                auto item = nodeValue(child, depth + 1);
                if (!item) return item.error();
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            Error failure;
            bool failed = false;
            while (iter) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                auto child = nodeValue(item, depth + 1);
                if (!child) {
                    failure = child.error();
                    failed = true;
                    std::free(key);
                    break;
                }
                dict.set(key ? std::string(key) : std::string(), std::move(*child));
                std::free(key);
            }
            std::free(iter);
            if (failed) return failure;
            return Value(std::move(dict));
        }
        case PLIST_UID:
            return Value(Dictionary{{"CF$UID", Value(static_cast<std::int64_t>(*uidOf(node)))}});
        default:
            if (auto scalar = scalarValue(node)) return std::move(*scalar);
            return plistError(2, "unsupported property list node");
    }
}

}  // namespace plist_detail

Result<Value> readPropertyList(std::string_view bytes, PlistFormat* format) {
    PlistFormat read = PlistFormat::Xml;
    auto node = plist_detail::parseNode(bytes, &read);
    if (!node) return node.error();
    auto value = plist_detail::nodeValue(node->get());
    if (value && format) *format = read;
    return value;
}

Result<std::vector<std::string>> readTextArray(const std::string& bytes) {
    plist_detail::NodePtr node;
    if (!bytes.empty() && bytes.size() <= std::numeric_limits<std::uint32_t>::max() &&
        bytes.find('\0') == std::string::npos && !plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
        // XML: the bytes are already a terminated buffer, so the library reads them in place.
        plist_t root = nullptr;
        if (Status read = plist_detail::readXmlInto(bytes.c_str(), static_cast<std::uint32_t>(bytes.size()), &root);
            !read)
            return read.error();
        if (!root) return plist_detail::plistError(2, "malformed or truncated property list (not XML or binary)");
        node.reset(root);
    } else {
        auto parsed = plist_detail::parseNode(bytes);
        if (!parsed) return parsed.error();
        node = std::move(*parsed);
    }
    if (plist_get_node_type(node.get()) != PLIST_ARRAY) return plist_detail::plistError(5, "the root is not an array");
    std::vector<std::string> texts;
    // The items in one walk: the library's indexed access walks the list from its start each time.
    const std::vector<plist_t> items = plist_detail::arrayItems(node.get());
    texts.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto text = plist_detail::stringOf(items[i]);
        if (!text) return plist_detail::plistError(5, platform::format("entry %zu of the array is not a text", i + 1));
        texts.push_back(std::move(*text));
    }
    return texts;
}

Status checkPropertyListValue(const Value& value) { return plist_detail::checkWritable(value); }

Result<Bytes> writePropertyList(const Value& value, PlistFormat format) {
    const plist_detail::LibraryWork work = plist_detail::workOf(value);
    plist_detail::haveRoomToBuild(work);
    auto node = plist_detail::makeNode(value);
    if (!node) return node.error();
    return plist_detail::serializeNode(node->get(), format, work);
}

namespace {
// The bytes that end a run of plain text in a written text array: markup, references, control characters but tab
// and line feed.
constexpr std::array<bool, 256> kTextStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c) stops[c] = c != '\t' && c != '\n';
    stops['<'] = stops['&'] = stops['>'] = stops[0x7F] = true;
    return stops;
}();
// Whether a text holds printable ASCII only (0x20 to 0x7E) and neither "&", "<" nor ">": the usual text of a written
// text array, which stands in the file as it is. Looked at eight bytes at a time: adding one to every byte turns the
// bytes below 0x20 into those below 0x21 and the bytes from 0x7F on into those from 0x80 on (0xFF into 0x00, whose
// carry into the next byte comes only after a byte already found).
bool isPlainText(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        const std::uint64_t word = readWord(text.data() + i);
        if (wordHoldsByteBelowOrHigh(word + kOnes, 0x21) || wordHoldsByte(word, '&') || wordHoldsByte(word, '<') ||
            wordHoldsByte(word, '>'))
            return false;
    }
    for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>') return false;
    }
    return true;
}
// The head of an XML property list as the writers write it.
constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
}  // namespace

bool XmlTextArrayReader::fail() {
    state_ = State::Failed;
    text_ = std::string();
    return false;
}

// A tag read whole (tag_ holds what stands between "<" and ">").
bool XmlTextArrayReader::endTag() {
    if (inText_) {
        if (tag_ != "/string" || (nonAscii_ && !isValidUtf8(text_))) return fail();
        onText_(text_);
        text_.clear();
        inText_ = false;
        nonAscii_ = false;
        state_ = State::Between;
    } else if (tag_ == "string") {
        inText_ = true;
        state_ = State::Text;
    } else if (tag_ == "/array") {
        state_ = State::End;
        matched_ = 0;
    } else {
        return fail();
    }
    tag_.clear();
    return true;
}

bool XmlTextArrayReader::feed(std::string_view bytes) {
    static constexpr std::string_view kArray = "<array>", kEmptyArray = "<array/>", kEnd = "</plist>";
    static constexpr std::string_view kOpenText = "<string>", kCloseText = "</string>";
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        switch (state_) {
            case State::Failed: return false;
            case State::Head:
                if (c != kXmlHead[matched_]) return fail();
                ++i;
                if (++matched_ == kXmlHead.size()) state_ = State::Array, matched_ = 0;
                break;
            case State::Array:
                // "<array>" or "<array/>", after blanks.
                if (matched_ == 0 && blank(c)) {
                    ++i;
                } else if (matched_ < 6 && c == kArray[matched_]) {
                    ++i, ++matched_;
                } else if (matched_ == 6 && c == '>') {
                    ++i, state_ = State::Between;
                } else if (matched_ == 6 && c == '/') {
                    ++i, ++matched_;
                } else if (matched_ == 7 && c == kEmptyArray[7]) {
                    ++i, state_ = State::End, matched_ = 0;
                } else {
                    return fail();
                }
                break;
            case State::Between:
                if (blank(c)) {
                    ++i;
                } else if (bytes.compare(i, kOpenText.size(), kOpenText) == 0) {
                    // The usual next element, whole in this block.
                    i += kOpenText.size(), inText_ = true, state_ = State::Text;
                } else if (c == '<') {
                    ++i, state_ = State::Tag;
                } else {
                    return fail();
                }
                break;
            case State::Tag:
                ++i;
                if (c == '>') {
                    if (!endTag()) return false;
                } else if (tag_.size() >= 8) {
                    return fail();
                } else {
                    tag_.push_back(c);
                }
                break;
            case State::Text: {
                if (text_.empty()) {
                    // The usual text: whole in this block, printable ASCII without a reference. It is handed over
                    // where it is.
                    const std::string_view rest = bytes.substr(i);
                    const std::size_t close = rest.find(kCloseText);
                    if (close != std::string_view::npos && isPlainText(rest.substr(0, close))) {
                        onText_(rest.substr(0, close));
                        i += close + kCloseText.size(), inText_ = false, state_ = State::Between;
                        break;
                    }
                }
                // Plain bytes are taken a run at a time; a text with none beyond ASCII needs no UTF-8 check.
                std::size_t end = i;
                while (end < bytes.size() && !kTextStops[static_cast<unsigned char>(bytes[end])]) {
                    nonAscii_ = nonAscii_ || static_cast<unsigned char>(bytes[end]) >= 0x80;
                    ++end;
                }
                if (text_.empty() && bytes.compare(end, kCloseText.size(), kCloseText) == 0) {
                    // A whole text in this block with bytes beyond ASCII (or a tab or line feed), handed over where
                    // it is too.
                    const std::string_view text = bytes.substr(i, end - i);
                    if (nonAscii_ && !isValidUtf8(text)) return fail();
                    onText_(text);
                    i = end + kCloseText.size(), inText_ = false, nonAscii_ = false, state_ = State::Between;
                    break;
                }
                text_.append(bytes, i, end - i);
                i = end;
                if (i == bytes.size()) break;
                if (bytes[i] == '<') {
                    ++i, state_ = State::Tag;
                } else if (bytes[i] == '&') {
                    ++i, state_ = State::Reference;
                } else {
                    return fail();
                }
                break;
            }
            case State::Reference:
                ++i;
                if (c != ';') {
                    if (tag_.size() >= 3) return fail();
                    tag_.push_back(c);
                    break;
                }
                if (tag_ == "amp") text_.push_back('&');
                else if (tag_ == "lt") text_.push_back('<');
                else if (tag_ == "gt") text_.push_back('>');
                else return fail();
                tag_.clear();
                state_ = State::Text;
                break;
            case State::End:
                // Blanks, "</plist>", blanks.
                if (blank(c) && (matched_ == 0 || matched_ == kEnd.size())) {
                    ++i;
                } else if (matched_ < kEnd.size() && c == kEnd[matched_]) {
                    ++i, ++matched_;
                } else {
                    return fail();
                }
                break;
        }
    }
    return state_ != State::Failed;
}

bool XmlTextArrayReader::finish() {
    const bool whole = state_ == State::End && matched_ == 8;
    if (!whole) fail();
    return whole;
}

Result<Bytes> writeXmlTextArray(std::span<const std::string> texts) {
    static constexpr std::string_view kHead = kXmlHead;
    std::size_t size = kHead.size() + 32;
    for (const auto& text : texts) {
        if (!plist_detail::isWritableText(text)) return plist_detail::plistError(4, "a text of the array is not valid UTF-8 or holds a NUL");
        size += text.size() + 20;
    }
    std::string out;
    out.reserve(size + size / 16);  // room for a few escapes
    out += kHead;
    if (texts.empty()) {
        out += "<array/>\n";
    } else {
        out += "<array>\n";
        for (const auto& text : texts) {
            out += "\t<string>";
            std::size_t plain = 0;
            for (std::size_t i = 0; i < text.size(); ++i) {
                const char* escape = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
                if (!escape) continue;
                out.append(text, plain, i - plain);
                out += escape;
                plain = i + 1;
            }
            out.append(text, plain, std::string::npos);
            out += "</string>\n";
        }
        out += "</array>\n";
    }
    out += "</plist>\n";
    return Bytes(std::move(out));
}

}  // namespace platform
