#pragma once
// Property lists in XML and binary ("bplist00") form, read and written through libplist.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class PlistFormat { Xml, Binary };

// Reads either form (detected from the bytes). Bad input gives an Error (domain "PropertyList"), never a crash.
// When `format` is given it receives the form that was read.
Result<Value> readPropertyList(std::string_view bytes, PlistFormat* format = nullptr);
// Reads a property list (either form) whose root is an array of texts straight into the texts, without building a
// Value: the same texts readPropertyList gives. An Error when it is no property list, its root is no array or an
// entry is no text. For large files of texts (the history file).
Result<std::vector<std::string>> readTextArray(const std::string& bytes);
// Reads, a block at a time, a property list in the form writeXmlTextArray writes: its head, "<array>" (or "<array/>"),
// the texts as "<string>" elements with blanks (space, tab, line feed) around them, "&amp;", "&lt;" and "&gt;" the
// only references, then "</array>" and "</plist>". Each text is handed over as soon as it is complete, so neither the
// bytes nor the texts need to be held whole. Anything else stops the reading: another head, a comment, another
// element or reference, a carriage return or other control character, a text that is not UTF-8. What the reader
// hands over is always what readTextArray gives for the same bytes; readTextArray reads the other forms.
class XmlTextArrayReader {
public:
    using TextHandler = std::function<void(std::string_view text)>;
    explicit XmlTextArrayReader(TextHandler onText) : onText_(std::move(onText)) {}
    // The next bytes; false once the bytes so far are not in the written form (the reading has stopped).
    bool feed(std::string_view bytes);
    // The end of the bytes: true when they were a whole list in the written form.
    bool finish();

private:
    enum class State { Head, Array, Between, Tag, Text, Reference, End, Failed };
    bool fail();
    bool endTag();
    TextHandler onText_;
    State state_ = State::Head;
    std::size_t matched_ = 0;  // bytes of the head, or of "<array>" / "</plist>", matched so far
    std::string tag_;          // the tag or reference being read
    std::string text_;         // the text being read
    bool inText_ = false;      // whether the tag being read ends a text
    bool nonAscii_ = false;    // whether the text being read holds a byte beyond ASCII so far
};

// Writes a value. Kinds a property list cannot hold (null) give an Error.
Result<Bytes> writePropertyList(const Value& value, PlistFormat format);
// Whether writePropertyList can write the value: its Error when not (a null value; a string or key that holds a NUL
// byte or is not UTF-8), found without writing anything.
Status checkPropertyListValue(const Value& value);
// Writes an array of texts as an XML property list: byte for byte what writePropertyList writes for the same array,
// made in one pass into the buffer that is returned, without building the value or the library's nodes first. For
// large files of texts (the history file).
Result<Bytes> writeXmlTextArray(std::span<const std::string> texts);

}  // namespace platform
