/*
 * Carries event texts to the collector and brings configurations back. A batch given to send moves
 * to the upload queue, becomes one JSON array, is encoded and exchanged by nsRequest, and has its
 * outcome reported before the reply is looked at. The exchange blocks the thread it runs on, which
 * is why send moves it off the caller's. The dispatcher keeps no record of batches: after a
 * failure, keeping or resending the events is up to the callback's owner.
 */
#include "TAL/tal4jc_dispatcher.h"

#include "TAL/kxjl_decoder.h"
#include "TAL/tal4jc_cipher.h"
#include "TAL/tal4jc_constants.h"
#include "TAL/tal4jc_data_config.h"
#include "TAL/tal4jc_store.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/endpoints.h"
#include "platform/net/url_connection.h"

#include <mutex>

namespace {
std::mutex g_instanceMutex;
std::shared_ptr<TAL4JCDispatcher> g_instance;
}  // namespace

std::optional<TAL4JCUploadBody> tal4jcEncodeUploadBody(const platform::Bytes& plain) {
    TAL4JCUploadBody out;
    // The plain size decides: 255 bytes go uncompressed, 256 are zipped.
    if (plain.size() < kTAL4JCGzipThreshold) {
        out.bytes = plain;
        out.contentEncoding = "rc4";
    } else {
        platform::Bytes zipped;
        if (tal4jcGzip(plain, &zipped) != 0) return std::nullopt;
        const auto n = static_cast<std::uint32_t>(plain.size());
        // The shifts fix the byte order whatever the machine's own: a plain length of 300 gives 0,
        // 0, 1, 44.
        const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                        static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        out.bytes = platform::Bytes(prefix, sizeof prefix);
        out.bytes.append(zipped);
        out.contentEncoding = "rc4,gzip";
    }
    // Comes last so that the length prefix is enciphered along with the body, as one key stream
    // from the first byte.
    tal4jcRc4(out.bytes);
    return out;
}

platform::Bytes tal4jcDecodeReplyBody(platform::Bytes reply, std::string_view contentEncoding) {
    std::string lower(contentEncoding);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("rc4") != std::string::npos) tal4jcRc4(reply);
    return reply;
}

std::string tal4jcCollectorURL() {
    // Trailing slashes go because the path brings its own leading one; otherwise the URL would
    // contain two in a row.
    std::string base = platform::endpointAddress(kTAL4JCCollectorEndpoint);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kTAL4JCCollectorPath;
}

std::shared_ptr<TAL4JCDispatcher> TAL4JCDispatcher::getInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_shared<TAL4JCDispatcher>();
    return g_instance;
}

void TAL4JCDispatcher::resetForTesting() {
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

TAL4JCDispatcher::TAL4JCDispatcher() : taskQueue_(platform::DispatchQueue::createSerial("TAL4JCHttpDispatcher")) {}

void TAL4JCDispatcher::sendEvent(const TAL4JCEvent& event, std::function<void(bool)> callback) {
    std::string text = event.toJsonString();
    if (text.empty()) {
        platform::logEvent("analytics", "an event of type " + std::to_string(event.getType()) +
                                            " cannot be written as JSON; it is not sent");
        // Returns without calling back, so a caller cannot count on the callback for an event that
        // has no JSON form.
        return;
    }
    send({std::move(text)}, std::move(callback));
}

void TAL4JCDispatcher::send(std::vector<std::string> texts, std::function<void(bool)> callback) {
    if (texts.empty()) return;
    // The captured self keeps the dispatcher alive until the block has run, even if
    // resetForTesting drops the instance meanwhile. shared_from_this requires that the object is
    // owned by a shared_ptr, as getInstance arranges.
    tal4jcAsync(taskQueue_, [this, self = shared_from_this(), texts = std::move(texts), callback = std::move(callback)] {
        std::string body = "[";
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i) body += ',';
            // The texts are JSON already and are joined as they stand, without quoting: {"a":1}
            // and {"b":2} become [{"a":1},{"b":2}].
            body += texts[i];
        }
        body += ']';
        std::optional<platform::Bytes> reply;
        if (!nsRequest(platform::Bytes(std::move(body)), &reply)) {
            if (callback) callback(false);
            return;
        }
        // Success is reported before the reply is read, so an unreadable reply cannot make
        // accepted events count as failed.
        if (callback) callback(true);
        if (!reply || reply->empty()) return;
        try {
            KXJLError error;
            auto parsed = KXJSONDecoder(0).objectWithData(*reply, &error);
            if (parsed && parsed->kind() == KXJLObject::Kind::Dictionary) {
                // Without a holder the configuration in the reply is simply ignored.
                if (auto holder = TAL4JCDataConfigHolder::getInstance()) holder->updateOnlineConfig(parsed);
            }
        } catch (const std::exception& e) {
            platform::logEvent("analytics", std::string("unreadable collector reply: ") + e.what());
        }
    });
}

bool TAL4JCDispatcher::nsRequest(const platform::Bytes& plainBody, std::optional<platform::Bytes>* reply) {
    platform::URLRequest request(tal4jcCollectorURL(), platform::URLRequestCachePolicy::UseProtocolCachePolicy,
                                 kTAL4JCUploadTimeoutSeconds);
    request.httpMethod = "POST";
    request.setValueForHTTPHeaderField("keep-alive", "Connection");
    request.setValueForHTTPHeaderField("json", "Content-Type");
    auto body = tal4jcEncodeUploadBody(plainBody);
    if (!body) return false;
    // Set after encoding, since the value depends on whether the body was zipped.
    request.setValueForHTTPHeaderField(body->contentEncoding, "Content-Encoding");
    request.httpBody = std::move(body->bytes);
    const platform::URLLoadResult result = platform::sendSynchronousRequest(request);
    if (!result.ok() || !result.response) {
        platform::logEvent("analytics", "upload failed: " + (result.error ? result.error->error.message : "no response"));
        return false;
    }
    if (result.response->statusCode != 200) {
        platform::logEvent("analytics", "upload refused with status " + std::to_string(result.response->statusCode));
        return false;
    }
    if (reply) {
        if (result.data.empty()) {
            // Clears whatever the caller's variable held, so an old reply cannot pass for this
            // one.
            reply->reset();
        } else {
            *reply = tal4jcDecodeReplyBody(result.data,
                                           result.response->valueForHTTPHeaderField("Content-Encoding").value_or(""));
        }
    }
    return true;
}
