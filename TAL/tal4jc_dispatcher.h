#pragma once
// TAL4JCDispatcher: uploads batches of event texts to the analytics collector, one POST at a time on its serial
// queue "TAL4JCHttpDispatcher", which waits for each exchange (10 s timeout).
//
// The body is the JSON array of the texts. Under 256 bytes it goes as it is ("Content-Encoding: rc4"); otherwise as
// the plain length (4 bytes, big-endian) followed by its gzip form ("rc4,gzip"). Either way the whole body is
// enciphered with RC4. Only status 200 is success; a reply whose "Content-Encoding" holds "rc4" (any letter case)
// is deciphered, never gunzipped, parsed as JSON and handed to the online configuration holder.
//
// The collector's address is the endpoint "analyticsCollector" (the bundle's "JYConnect-config.plist", or
// `avatar --endpoint analyticsCollector=URL`); the built-in address ends in ".invalid", so an unconfigured upload
// fails fast and the events stay stored.

#include "TAL/tal4jc_event.h"

#include "platform/core/value.h"
#include "platform/runloop/dispatch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bodies shorter than this go uncompressed.
inline constexpr std::size_t kTAL4JCGzipThreshold = 256;
inline constexpr double kTAL4JCUploadTimeoutSeconds = 10;

struct TAL4JCUploadBody {
    platform::Bytes bytes;        // enciphered
    std::string contentEncoding;  // "rc4" or "rc4,gzip"
};

// The wire form of a plain body; nothing when gzip fails.
std::optional<TAL4JCUploadBody> tal4jcEncodeUploadBody(const platform::Bytes& plain);
// The reply as the reporter reads it: deciphered when the Content-Encoding holds "rc4" in any letter case.
platform::Bytes tal4jcDecodeReplyBody(platform::Bytes reply, std::string_view contentEncoding);
// The full upload URL: the collector's address followed by "/jyconnectutil/sdk".
std::string tal4jcCollectorURL();

class TAL4JCDispatcher : public std::enable_shared_from_this<TAL4JCDispatcher> {
public:
    static std::shared_ptr<TAL4JCDispatcher> getInstance();
    static void resetForTesting();

    TAL4JCDispatcher();

    const platform::DispatchQueuePtr& taskQueue() const { return taskQueue_; }

    // Uploads the event's text (made on the calling thread) alone.
    void sendEvent(const TAL4JCEvent& event, std::function<void(bool)> callback);
    // Uploads the texts as one batch on the upload queue and calls back there with the outcome; nothing at all for
    // an empty batch.
    void send(std::vector<std::string> texts, std::function<void(bool)> callback);
    // One synchronous exchange with the collector; the reply (deciphered) goes to `reply` (absent when empty).
    bool nsRequest(const platform::Bytes& plainBody, std::optional<platform::Bytes>* reply);
    void close() {}

private:
    platform::DispatchQueuePtr taskQueue_;
};
