#pragma once
// Inside the URL loading: one transfer is one curl easy handle set up from a URLRequest; a TransferDriver runs any
// number of them on one curl multi handle, on whichever thread calls step(). The loader thread owns one driver for
// every URLConnection; each synchronous send runs a driver of its own on the caller's thread.

#include "platform/net/url_error.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::net_detail {

// Sets libcurl up, once per process, on first need: a run whose loads all fail before reaching the network never
// pays for it.
void initCurlOnce();

// The URL error code of a request that fails before any transfer starts (a scheme other than http and https, no
// host, a host under "invalid." that never exists), or nothing.
std::optional<int> refusedBeforeLoading(const URLRequest& request);

// What a transfer reports, on the driver's thread, in this order: response, data and sent (any number, in the order
// they happen), then complete once. Nothing is reported after complete, or after the transfer was removed.
class TransferEvents {
public:
    virtual ~TransferEvents() = default;
    virtual void response(URLResponse response) = 0;
    virtual void data(const char* bytes, std::size_t size) = 0;
    virtual void sent(std::int64_t bytesWritten, std::int64_t totalWritten, std::int64_t totalExpected) = 0;
    virtual void complete(std::optional<URLLoadError> error) = 0;
    // Only for a transfer that does not follow redirects: the absolute URL a redirect response points to, reported
    // just before that response.
    virtual void redirect(std::string url) { (void)url; }
};

struct Transfer;

class TransferDriver {
public:
    TransferDriver();
    // Ends every transfer still running, without events.
    ~TransferDriver();
    TransferDriver(const TransferDriver&) = delete;
    TransferDriver& operator=(const TransferDriver&) = delete;

    // Starts a transfer. A request that cannot be loaded completes at once, inside this call. Without
    // `followRedirects` a redirect response (301, 302, 303, 307, 308 with a "Location") ends the transfer: it is
    // reported with redirect() just before its response, when the transfer ends; its body is not reported.
    void add(std::uint64_t id, const URLRequest& request, std::shared_ptr<TransferEvents> events,
             bool followRedirects = true);
    // Ends a transfer without further events (nothing when it has already ended).
    void remove(std::uint64_t id);
    // Ends every transfer with the error `code` (each reports complete).
    void failAll(int code);
    // Waits at most `maxWaitMs` for network activity or wakeup(), moves every transfer on, and completes the ones
    // that ended, failed, stayed idle past their time-out or reached their total deadline.
    void step(int maxWaitMs);
    // Makes a waiting step() return early. Any thread.
    void wakeup();
    bool empty() const { return transfers_.empty(); }

private:
    void finish(std::uint64_t id, std::optional<URLLoadError> error);
    void *multi_;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace platform::net_detail
