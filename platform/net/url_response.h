#pragma once
// What a server answered: the final URL (after redirects), the status code and the header fields of the last
// response. Every response of the URL loading is an HTTP response (only http and https load).

#include "platform/core/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct URLResponse {
    std::string url;       // the URL that answered (the last one when redirects were followed)
    int statusCode = 0;    // the HTTP status code
    // Header fields as received, in order; names compare without regard to letter case.
    std::vector<std::pair<std::string, std::string>> headerFields;

    // The value of a header field (the last one received under that name), or nothing.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // The Content-Type's media type, lower case, without parameters ("" when there is none).
    std::string mimeType() const;
    // The Content-Type's "charset" parameter, as written without quotes ("" when there is none).
    std::string textEncodingName() const;
    // The Content-Length, or -1 when it is absent or not a number.
    std::int64_t expectedContentLength() const;

    bool operator==(const URLResponse&) const = default;
};

// A response with its body, as a response cache would keep it. The URL loading keeps no cache (nothing is cached:
// url_connection.h), so nothing stores one; it is what a will-cache step is offered and answers.
struct CachedURLResponse {
    URLResponse response;
    Bytes data;

    bool operator==(const CachedURLResponse&) const = default;
};

}  // namespace platform
