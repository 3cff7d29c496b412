#pragma once
// A fake share service for tests: an HTTP server on 127.0.0.1 (port chosen by the system) that speaks the share
// service's protocol. It reads "ud_get" from the raw request target (parsed parameters would turn "+" into a space)
// and "ud_post" from form or multipart bodies, deciphers both with the application key, routes every path with or
// without a base prefix, keeps entity keys, user ids and accounts, records every request decoded, and answers
// enciphered envelopes. A test can make the next replies answer a given envelope, an HTTP status, garbage, a raw
// body, or nothing until released, or make every reply one of those.

#include "platform/core/value.h"
#include "tests/support/loopback_server.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct FakeShareRequest {
    int action = -1;          // the service action the path names (-1 when none)
    std::string method;       // "GET" or "POST"
    std::string path;         // the path without the base prefix and without the query
    std::string target;       // the raw request target
    std::vector<std::pair<std::string, std::string>> query;  // deciphered "ud_get", in order
    platform::Dictionary body;                                // deciphered "ud_post" JSON
    std::string contentType;
    std::size_t contentLength = 0;
    std::string rawBody;
    std::string picName, picFileName, picContentType;  // the multipart file part
    std::size_t picSize = 0;
    std::size_t udPostSize = 0;  // bytes of the "ud_post" field as sent
    int status = 0;              // the HTTP status answered

    // The query value of a key, or "" (with `found` false).
    std::string queryValue(const std::string& key) const;
    bool hasQuery(const std::string& key) const;
    std::vector<std::string> queryKeys() const;
};

class FakeShareService {
public:
    // A scripted reply.
    struct Reply {
        enum class Kind { Envelope, Status, Garbage, Hang, Raw } kind = Kind::Envelope;
        platform::Value envelope;  // enciphered and sent with 200
        int status = 500;
        std::string body;  // Raw: sent as it is with 200

        static Reply enciphered(platform::Value envelope) { return {Kind::Envelope, std::move(envelope), 0, {}}; }
        static Reply raw(std::string body) { return {Kind::Raw, {}, 0, std::move(body)}; }
    };

    explicit FakeShareService(std::string appKey);
    ~FakeShareService();

    // "http://127.0.0.1:<port>/" plus the prefix (e.g. "v2/").
    std::string baseURL(const std::string& prefix = {}) const;
    int port() const { return server_.port(); }

    // The next replies (first in, first out) replace the service's own answer.
    void pushReply(Reply reply);
    void replyEnvelope(platform::Value envelope) { pushReply(Reply::enciphered(std::move(envelope))); }
    void replyStatus(int status) { pushReply(Reply{Reply::Kind::Status, {}, status, {}}); }
    void replyGarbage() { pushReply(Reply{Reply::Kind::Garbage, {}, 0, {}}); }
    void replyHang() { pushReply(Reply{Reply::Kind::Hang, {}, 0, {}}); }
    void replyRaw(std::string body) { pushReply(Reply::raw(std::move(body))); }
    // Every request that no pushed reply answers gets this one instead of the service's own answer (none: back to
    // the service's own).
    void setEveryReply(std::optional<Reply> reply);
    // Every reply from now on is sent `seconds` of real time after its request came (a slow server; 0: at once). A
    // hanging request waits for its release, then for the delay; releaseHangs() also cuts the delays short.
    void setReplyDelay(double seconds);
    // Lets every hanging request end (with a 500).
    void releaseHangs();
    // Requests being answered right now.
    int inFlight() const;
    int maxInFlight() const;

    // The sign-in page (action 9): when set, it is answered with this status, "Location" (when not empty) and HTML
    // instead of an envelope; the request is still recorded.
    struct SignInPage {
        int status = 302;
        std::string location;
        std::string html;
    };
    void setSignInPage(std::optional<SignInPage> page);

    // The service's state.
    void setEntityKey(const std::string& descriptor, const std::string& key);
    void setUid(const std::string& uid);
    void setAccounts(platform::Value accountsPayload);

    std::vector<FakeShareRequest> requests() const;
    std::vector<int> actions() const;
    void clearRequests();

    // Called (on the server's thread) after each request, with the record (the program logs it).
    void setObserver(std::function<void(const FakeShareRequest&)> observer) { observer_ = std::move(observer); }

    // The enciphered text of an envelope.
    std::string encipherEnvelope(const platform::Value& envelope) const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    platform::Value defaultEnvelope(const FakeShareRequest& record);

    std::string appKey_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool releasing_ = false;
    double replyDelay_ = 0;
    std::deque<Reply> replies_;
    std::optional<Reply> everyReply_;
    std::optional<SignInPage> signInPage_;
    std::vector<FakeShareRequest> requests_;
    std::vector<std::pair<std::string, std::string>> entityKeys_;
    std::string uid_ = "u42";
    platform::Value accounts_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    int nextEntityKey_ = 7;
    std::function<void(const FakeShareRequest&)> observer_;
};

// The service action a request path names (the path may carry a base prefix): -1 when none.
int fakeShareAction(const std::string& method, const std::string& path);

}  // namespace testsupport
