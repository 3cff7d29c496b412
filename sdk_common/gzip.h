#pragma once
// gunzip over zlib: the one decoder for gzip bodies that the client libraries receive or send (the URL loading hands
// bodies over as sent, "Content-Encoding" and all).

#include "platform/core/value.h"

#include <optional>
#include <string_view>

namespace sdk {

// The bytes of a gzip (or zlib) stream that ends properly; nothing for the empty input, damaged data or a stream cut
// short. Bytes after the end of the stream are ignored.
std::optional<platform::Bytes> gunzip(std::string_view compressed);

}  // namespace sdk
