#pragma once
// gunzip over zlib: the one decoder for gzip bodies that the client libraries receive or send (the URL loading hands
// bodies over as sent, "Content-Encoding" and all).

#include "platform/core/value.h"
#include "platform/net/size_limits.h"

#include <cstdint>

#include <optional>
#include <string_view>

namespace sdk {

// The bytes of a gzip (or zlib) stream that ends properly; nothing for the empty input, damaged data, a stream cut
// short, or output that would pass `maxOutput` bytes (decoding stops there, what was decoded is let go of, and
// `overLimit`, when given, is set). Bytes after the end of the stream are ignored.
std::optional<platform::Bytes> gunzip(std::string_view compressed,
                                      std::int64_t maxOutput = platform::kMaxGunzipOutputLength,
                                      bool* overLimit = nullptr);

}  // namespace sdk
