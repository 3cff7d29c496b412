#pragma once
// Shared by the property-list and keyed-archive code of this module: owning handles on libplist nodes and the
// conversions between single nodes and Values. Not meant for use outside platform/plist.
//
// libplist 2.2 has a few gaps these helpers close:
// - it has one integer kind; a value above INT64_MAX is only written unsigned when the node was made by parsing, and
//   a negative value and a huge unsigned one share their 64 bits;
// - its date accessors cut the date to whole seconds in an int32 plus microseconds, which loses the sign of dates
//   less than a second before the reference date and cannot hold dates past 2038-ish from 2001 (about 1933..2069).
// The helpers below read and make such nodes exactly (see property_list.cpp).

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/plist/property_list.h"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::plist_detail {

struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// An owned libplist node (and the tree below it).
using NodePtr = std::unique_ptr<void, NodeDeleter>;

// Nesting deeper than this is refused on read, so that a hostile file cannot exhaust the stack.
inline constexpr int kMaxDepth = 512;
// More nodes than this (counting an object each time the file refers to it, as the library copies shared objects)
// are refused on read, so that a small hostile file cannot stand for a huge tree.
inline constexpr std::uint64_t kMaxObjects = 4'000'000;
// A binary file whose tree (counted the same way) has more nodes than the file has bytes shares containers; it is
// refused above this many nodes.
inline constexpr std::uint64_t kMaxSharedNodes = 65'536;

// A binary file whose tree (counted the same way) holds more bytes of texts and data than this is refused on read, so
// that a small file cannot stand for more than any file the program reads could hold.
inline constexpr std::uint64_t kMaxTreeBytes = 1024 * 1024 * 1024;

Error plistError(std::int64_t code, std::string message);

// What a worker of the library is handed: the nodes of a tree and the bytes of its texts, data and keys.
struct LibraryWork {
    std::uint64_t nodes = 0;
    std::uint64_t bytes = 0;
    LibraryWork& operator+=(LibraryWork other) {
        nodes += other.nodes;
        bytes += other.bytes;
        return *this;
    }
    friend LibraryWork operator+(LibraryWork a, LibraryWork b) { return a += b; }
};
// The work of building a value's nodes (makeNode) and writing them.
LibraryWork workOf(const Value& value);
// The memory each worker of the library may take at once for a piece of work: in proportion to it, with no fixed
// amount, so that a short list is read and written wherever the process has the little room it takes. Each was
// measured under address-space limits (property_list.cpp).
std::uint64_t binaryReaderRoom(LibraryWork work);
std::uint64_t nodeBuilderRoom(LibraryWork work);
std::uint64_t writerRoom(LibraryWork work, PlistFormat format);
// Throws std::bad_alloc (and logs why) when the room to build nodes for `work` cannot be had. The library aborts or
// crashes when an allocation fails inside it, so every call that builds nodes asks first.
void haveRoomToBuild(LibraryWork work);

// Checks the bytes of either form for nesting deeper than kMaxDepth and more than kMaxObjects nodes, iteratively,
// before the library's (recursive) reader sees them; an Error like any malformed file's when they exceed either.
Status checkShape(std::string_view bytes, bool binary);
// The memory the library's XML reader may take at once on a text of `length` bytes holding `elements` elements (below
// <plist>): in proportion to the text and its elements, with no fixed amount, so that a short list reads wherever the
// process has the little room reading it takes.
std::uint64_t xmlReaderRoom(std::uint64_t length, std::uint64_t elements);
// The library's XML reader on a terminated text of `length` bytes, after checkShape (its error), into `node` (left
// null when the text is malformed). Throws std::bad_alloc, without calling the library, when the process cannot have
// the memory the reader may need (xmlReaderRoom): the library asserts (aborting the process) when an allocation fails
// inside it.
Status readXmlInto(const char* text, std::uint32_t length, plist_t* node);
// Parses either form, after checkShape. Errors for empty, truncated or malformed input. Throws std::bad_alloc, without
// calling the library, when the room its reader may need (xmlReaderRoom, binaryReaderRoom) cannot be had.
Result<NodePtr> parseNode(std::string_view bytes, PlistFormat* format = nullptr);
// Serialises a node tree that holds `work`. Throws std::bad_alloc, without calling the library, when the room its
// writer may need (writerRoom) cannot be had.
Result<Bytes> serializeNode(plist_t node, PlistFormat format, LibraryWork work);

// A node for one value (containers recursively). Null, strings with a NUL or invalid UTF-8, and dictionary keys with
// either give an Error.
Result<NodePtr> makeNode(const Value& value);
NodePtr makeIntegerNode(std::int64_t value);
NodePtr makeUnsignedNode(std::uint64_t value);
NodePtr makeDateNode(Date date);
// Whether a text can be written as a string or key: valid UTF-8 without NUL bytes (the library keeps C strings).
bool isWritableText(std::string_view text);
// A string node; nothing when the text is not writable.
std::optional<NodePtr> makeStringNode(std::string_view text);

// The value of a scalar node (bool, integer, real, string, data, date); nothing for containers, keys, UIDs.
// Integers read as Int when they fit in 64 signed bits, otherwise as UInt.
std::optional<Value> scalarValue(plist_t node);
// The whole tree as a Value. A UID (found in keyed archives) reads as the dictionary {"CF$UID": n}, the way the XML
// form spells it.
Result<Value> nodeValue(plist_t node, int depth = 0);

// The items of an array node, in order (the library's indexed access walks the list each time).
std::vector<plist_t> arrayItems(plist_t array);

// The string of a string node, or nothing.
std::optional<std::string> stringOf(plist_t node);
// The UID number of a UID node, or nothing.
std::optional<std::uint64_t> uidOf(plist_t node);

}  // namespace platform::plist_detail
