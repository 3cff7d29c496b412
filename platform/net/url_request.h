#pragma once
// A URL load request as a value: the URL text, the cache policy, the time-out, and for HTTP the method, header
// fields and body (bytes, or a stream of known length). The URL text is kept exactly as given.

#include "platform/core/value.h"
#include "platform/net/input_stream.h"
#include "platform/net/size_limits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The platform's cache policies, with its numbers.
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

struct URLRequest {
    static constexpr double kDefaultTimeoutInterval = 60;  // seconds, the platform's default

    URLRequest() = default;
    explicit URLRequest(std::string url, URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    std::string url;
    // The URL loading keeps no cache, so every policy loads from the network.
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    // In seconds, both an idle limit and a total deadline: the load fails with -1001 when nothing was sent or
    // received for this long (connecting included), and also when the whole load has taken this long, however
    // steadily data trickles in. 0 or less means the default.
    double timeoutInterval = kDefaultTimeoutInterval;
    // The largest response body taken, in bytes: a body announced or grown past it fails the load with -1103 and
    // what was read is dropped (size_limits.h). 0 or less means the default.
    std::int64_t maxBodyLength = kMaxReplyBodyLength;
    std::string httpMethod = "GET";
    // Header fields in the order they were first set; names compare without regard to letter case.
    std::vector<std::pair<std::string, std::string>> httpHeaderFields;
    // The body: the bytes of httpBody, or, when httpBodyStream is set, what that stream delivers (httpBody is then
    // ignored). httpBodyStreamLength is the number of bytes the stream will deliver and is sent as Content-Length;
    // -1 means unknown, and the body is then sent in chunks. The URL loading opens the stream, reads it on its own
    // thread, and asks it for reopened() when the body has to be sent again (a redirect, a retry on a connection the
    // server had closed); a stream that cannot be reopened then fails the load with -1005.
    Bytes httpBody;
    std::shared_ptr<InputStream> httpBodyStream;
    std::int64_t httpBodyStreamLength = -1;

    // The value of a header field, or nothing.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Sets a header field, replacing any value it had; an empty value removes the field.
    void setValueForHTTPHeaderField(std::string_view value, std::string_view field);
    // Adds a value to a header field: appended after ", " when the field already has one.
    void addValueForHTTPHeaderField(std::string_view value, std::string_view field);

    bool operator==(const URLRequest&) const = default;
};

}  // namespace platform
