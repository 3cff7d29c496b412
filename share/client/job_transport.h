#pragma once
// How a job reaches the share service: the cipher of its query and body, and the HTTP request that carries it (the
// job's sending operations, makeRequestWithMethord and makeMutilPostRequest, are defined in job_transport.cpp).

#include "platform/runloop/operation_queue.h"
#include "share/client/hx_http_client.h"
#include "share/client/job.h"

#include <memory>
#include <optional>
#include <string>

// The time-out, in seconds, every new job gives the shared HTTP client.
inline constexpr int kRAVazivuJobTimeout = 60;

// The client's HTTP client: made on first use with the service's base address; at most two transfers at a time; every
// request of a job gets its time-out (60 seconds) and the cache policy "reload, ignoring local data".
class RAVazivuHttpClient : public RAVazivuHXHTTPClient {
public:
    static constexpr int kMaxConcurrentTransfers = 2;

    static std::shared_ptr<RAVazivuHttpClient> sharedInstance();
    // Cancels the shared client's transfers and forgets it; the next sharedInstance() reads the base address again
    // (tests).
    static void resetSharedInstanceForTesting();

    std::string className() const override { return "RAVazivuHttpClient"; }
    int timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(int seconds) { timeoutInterval_ = seconds; }

private:
    int timeoutInterval_ = kRAVazivuJobTimeout;
};

// The cryptor's Base64 cipher text of a text, and the text of a Base64 cipher text (NUL fill kept).
std::optional<std::string> shareEncipher(const std::string& plain);
std::optional<std::string> shareDecipher(const std::string& cipher);

// When the current data manager has queued jobs: cancels every operation of the shared HTTP client's queue (the
// transfers of every identifier) and empties the current data manager's queue. Each job whose transfer was cancelled
// ends once through handleFail with the cancellation error: the current manager's with nothing after it, another
// identifier's with its own queue going on, so no job is left waiting for a reply that cannot come.
void cancelCurrentQueue();
