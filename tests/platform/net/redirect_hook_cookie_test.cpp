// The redirect hook of URLConnection (hop by hop, refusable) and the shared cookie store.

#include "net_fixture.h"

#include "platform/net/cookie_store.h"

#include <mutex>

using namespace platform;
using nettest::NetTest;
using nettest::Recorder;
using testsupport::LoopbackServer;

namespace {

// Records every hop it is asked about and refuses the ones whose URL contains `refuse`.
class HopRecorder : public Recorder {
public:
    bool respondsToWillSendRequest() const override { return true; }
    std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                              const URLResponse& redirect) override {
        // Recorded before either decision below, so a cancelled or refused hop still counts. The
        // status is that of the redirect reply, while the method and URL are those of the request
        // proposed next, as in "302 GET <base>/step?x=1".
        hops.push_back(std::to_string(redirect.statusCode) + " " + request.httpMethod + " " + request.url);
        // Checked before `refuse`, so cancelling wins when both match. The request is still
        // returned after the cancel, which shows that the cancel alone ends the load.
        if (cancelAt && request.url.find(*cancelAt) != std::string::npos) {
            connection.cancel();
            return request;
        }
        // The empty check is needed because find("") matches at position 0 of every URL, so the
        // default would refuse every hop.
        if (!refuse.empty() && request.url.find(refuse) != std::string::npos) return std::nullopt;
        return request;
    }
    std::vector<std::string> hops;
    std::string refuse;
    std::optional<std::string> cancelAt;
};

// A chain for the tests to follow: POST /form answers 302 to /step, which answers 301 to
// /sina2/main, which answers 200. Separately, /loop redirects to itself without end. The handlers
// run on the server's threads while the test reads on its own, so `requests` is touched only under
// the mutex.
struct RedirectServer {
    std::mutex mutex;
    std::vector<std::string> requests;  // "METHOD path body"
    LoopbackServer server;              // last: it stops before what its handlers use goes

    RedirectServer() {
        // Captures `this`, and each handler keeps its own copy, so the struct has to stay where it
        // was built. `req.path` leaves out the query, so a request for /step?x=1 is noted as "GET
        // /step"; a body is added only when there is one, which makes a body carried over to a
        // redirected GET visible.
        auto note = [this](const httplib::Request& req) {
            std::lock_guard lock(mutex);
            requests.push_back(req.method + " " + req.path + (req.body.empty() ? "" : " " + req.body));
        };
        server.server().Post("/form", [note](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.status = 302;
            res.set_header("Location", "/step?x=1");
        });
        server.server().Get("/step", [note](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.status = 301;
            // The escaped plus must reach the hook as %2B; decoding and encoding the location
            // again could change it.
            res.set_header("Location", "/sina2/main?ud_get=abc%2B");
            // A body on the redirect itself, so that a test can tell whether it leaks to the
            // delegate.
            res.set_content("moved", "text/plain");
        });
        server.server().Get("/sina2/main", [note](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.set_content("arrived", "text/plain");
        });
        server.server().Get("/loop", [note](const httplib::Request& req, httplib::Response& res) {
            note(req);
            res.status = 302;
            res.set_header("Location", "/loop");
        });
        server.start();
    }
    // Returns a copy made while the lock is held, so the caller can compare it without locking.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
};

URLRequest postForm(const std::string& base) {
    URLRequest request(base + "/form");
    request.httpMethod = "POST";
    request.httpBody = Bytes(std::string("a=1"));
    return request;
}

}  // namespace

// The POST becomes a GET without its body after the 302, and each relative Location reaches the
// hook joined to the server's base URL.
TEST_F(NetTest, TheRedirectHookIsAskedForEveryHopAndSeesAbsoluteURLs) {
    RedirectServer s;
    std::string base = s.server.baseURL();
    auto recorder = std::make_shared<HopRecorder>();
    URLConnection::make(postForm(base), recorder)->start();
    ASSERT_TRUE(nettest::waitForLoads());

    EXPECT_EQ(recorder->hops, (std::vector<std::string>{"302 GET " + base + "/step?x=1",
                                                         "301 GET " + base + "/sina2/main?ud_get=abc%2B"}));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(recorder->response->statusCode, 200);
    EXPECT_EQ(recorder->body, "arrived");  // the redirect bodies are not delivered
    EXPECT_EQ(s.seen(), (std::vector<std::string>{"POST /form a=1", "GET /step", "GET /sina2/main"}));
}

// Refusing the second hop makes the 301 itself the final response: its status and headers are
// delivered, its body "moved" is not, and the load finishes rather than fails.
TEST_F(NetTest, ARefusedHopEndsWithTheRedirectResponseAndLoadsNothingMore) {
    RedirectServer s;
    std::string base = s.server.baseURL();
    auto recorder = std::make_shared<HopRecorder>();
    recorder->refuse = "/sina2/main";
    URLConnection::make(postForm(base), recorder)->start();
    ASSERT_TRUE(nettest::waitForLoads());

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(recorder->response->statusCode, 301);
    // The header stays relative as the server sent it, unlike the URL the hook was given.
    EXPECT_EQ(recorder->response->valueForHTTPHeaderField("Location"), "/sina2/main?ud_get=abc%2B");
    EXPECT_EQ(recorder->body, "");
    EXPECT_EQ(s.seen(), (std::vector<std::string>{"POST /form a=1", "GET /step"}));
}

TEST_F(NetTest, CancellingInTheHookEndsTheLoadSilentlyAndTheHopLimitStillHolds) {
    RedirectServer s;
    auto cancelling = std::make_shared<HopRecorder>();
    cancelling->cancelAt = "/step";
    URLConnection::make(postForm(s.server.baseURL()), cancelling)->start();
    ASSERT_TRUE(nettest::waitForLoads());
    // Not even a "fail" arrives, yet the wait above returned true, so a cancelled load does not
    // keep the network busy.
    EXPECT_TRUE(cancelling->events.empty());
    EXPECT_EQ(cancelling->hops.size(), 1u);

    auto looping = std::make_shared<HopRecorder>();
    URLConnection::make(URLRequest(s.server.baseURL() + "/loop"), looping)->start();
    ASSERT_TRUE(nettest::waitForLoads());
    // The hook allows each hop, so only the connection's own limit can end this: ten hops are
    // offered, then the load fails without asking an eleventh time and without delivering a
    // response.
    EXPECT_EQ(looping->hops.size(), 10u);
    EXPECT_EQ(looping->events, std::vector<std::string>{"fail"});
    EXPECT_EQ(looping->error->error.code, kURLErrorHTTPTooManyRedirects);
}

TEST_F(NetTest, TheSharedCookieStoreKeepsCookiesForEveryLoadListsThemAndDeletesByDomain) {
    HTTPCookieStorage& store = HTTPCookieStorage::shared();
    // The store is shared by the whole process, so cookies left by earlier loads would upset the
    // counts below.
    store.deleteAllCookies();
    std::mutex mutex;
    std::vector<std::string> cookieHeaders;
    LoopbackServer server;  // after what its handlers use: it stops before those go
    server.server().Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "session=abc123; Path=/");
        res.set_content("ok", "text/plain");
    });
    server.server().Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        cookieHeaders.push_back(req.get_header_value("Cookie"));
        res.set_content("ok", "text/plain");
    });
    server.start();

    // Waits for the load to end, so the cookie is stored before the next request is sent.
    load(URLRequest(server.baseURL() + "/set"));
    // A synchronous send shares the jar with the connections.
    ASSERT_TRUE(sendSynchronousRequest(URLRequest(server.baseURL() + "/echo")).ok());
    std::vector<HTTPCookie> cookies = store.cookies();
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].value, "abc123");
    // The reply named no Domain, so the cookie takes the host it came from.
    EXPECT_EQ(cookies[0].domain, "127.0.0.1");
    EXPECT_EQ(cookies[0].path, "/");
    // Neither Expires nor Max-Age was sent, which the store reports as 0.
    EXPECT_EQ(cookies[0].expires, 0);

    // The result is the number of cookies removed; a domain without any gives 0 and leaves the
    // rest alone.
    EXPECT_EQ(store.deleteCookiesForDomain("other.example"), 0u);
    EXPECT_EQ(store.cookies().size(), 1u);
    EXPECT_EQ(store.deleteCookiesForDomain("127.0.0.1"), 1u);
    EXPECT_TRUE(store.cookies().empty());
    // Sent after the deletion, this adds the second entry checked below: an absent Cookie header
    // reads as an empty string.
    load(URLRequest(server.baseURL() + "/echo"));

    // Declared after the server, so the lock is released before the server stops.
    std::lock_guard lock(mutex);
    EXPECT_EQ(cookieHeaders, (std::vector<std::string>{"session=abc123", ""}));
}
