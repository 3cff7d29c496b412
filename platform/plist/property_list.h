#pragma once
// Property lists in XML and binary ("bplist00") form, read and written through libplist.

#include "platform/core/result.h"
#include "platform/core/value.h"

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
