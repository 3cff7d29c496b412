#pragma once
// A URL load request as a value: the URL text, the cache policy, the time-out, and for HTTP the method, header
// fields and body. The URL text is kept exactly as given.

#include "platform/core/value.h"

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
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    double timeoutInterval = kDefaultTimeoutInterval;
    std::string httpMethod = "GET";
    // Header fields in the order they were first set; names compare without regard to letter case.
    std::vector<std::pair<std::string, std::string>> httpHeaderFields;
    Bytes httpBody;

    // The value of a header field, or nothing.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Sets a header field, replacing any value it had; an empty value removes the field.
    void setValueForHTTPHeaderField(std::string_view value, std::string_view field);
    // Adds a value to a header field: appended after ", " when the field already has one.
    void addValueForHTTPHeaderField(std::string_view value, std::string_view field);

    bool operator==(const URLRequest&) const = default;
};

}  // namespace platform
