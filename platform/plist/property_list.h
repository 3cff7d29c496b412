#pragma once
// Property lists in XML and binary ("bplist00") form, read and written through libplist.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <string_view>

namespace platform {

enum class PlistFormat { Xml, Binary };

// Reads either form (detected from the bytes). Bad input gives an Error (domain "PropertyList"), never a crash.
// When `format` is given it receives the form that was read.
Result<Value> readPropertyList(std::string_view bytes, PlistFormat* format = nullptr);
// Writes a value. Kinds a property list cannot hold (null) give an Error.
Result<Bytes> writePropertyList(const Value& value, PlistFormat format);

}  // namespace platform
