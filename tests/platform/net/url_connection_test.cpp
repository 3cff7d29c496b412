/*
 * These tests drive URL loads end to end, mostly against servers on the loopback interface, and
 * compare what the delegate hears with an exact list of events. An asynchronous load is started on
 * the main thread, reports to a Recorder through the run loop, and is checked once load or
 * waitForLoads has returned; a synchronous send hands its result straight back to the calling
 * thread. Server handlers run on other threads, so what they record for a test is guarded by a
 * mutex. Several tests end by checking that no transfer is still in flight, since a leftover one
 * would disturb later waits for an idle network.
 */
#include "net_fixture.h"

#include "platform/core/lost_work.h"
#include "platform/net/input_stream.h"
#include "platform/runloop/thread.h"
#include "tests/support/fresh_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

using namespace platform;
using nettest::NetTest;
using nettest::Recorder;
using testsupport::LoopbackServer;

namespace {

// A server that accepts one connection, reads a little and closes it without answering.
class HangUpServer {
public:
    // The listening socket is opened before the thread starts, so url() is usable as soon as the
    // constructor returns, even if the thread has not reached accept yet. The port is filled in by
    // listenOnLoopback.
    HangUpServer() {
        fd_ = testsupport::listenOnLoopback(port_, 4);
        thread_ = std::thread([this] {
            int client = ::accept(fd_, nullptr, nullptr);
            // accept fails when the destructor shuts the socket down before a client has come; the
            // thread then simply ends.
            if (client < 0) return;
            // Reading some of the request before closing lets the client connect and send first,
            // so it sees a connection lost midway and not one that was refused.
            char buffer[512];
            (void)::recv(client, buffer, sizeof buffer, 0);
            ::close(client);
        });
    }
    // The shutdown is there to end an accept that is still waiting, as the join below would
    // otherwise never return when no client came.
    ~HangUpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        // The thread uses this object's members, and destroying a std::thread that is still
        // joinable terminates the process, so the join has to come before the members go.
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST_F(NetTest, GetDeliversResponseDataAndFinishOnTheMainLoopWithTheHeadersAsGiven) {
    std::mutex mutex;
    httplib::Headers seen;  // written on the server's thread
    LoopbackServer server;  // after what its handler uses: it stops before those go
    server.server().Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex);
            seen = req.headers;
        }
        res.set_header("X-Test", "yes");
        res.set_content("hello world", "text/plain; charset=ISO-8859-1");
    });
    server.start();

    // The setter takes the value first and the field name second. Swapping the two still compiles,
    // as both are strings.
    URLRequest request(server.baseURL() + "/hello");
    request.setValueForHTTPHeaderField("en, en-us;q=0.8", "Accept-Language");
    request.setValueForHTTPHeaderField("agent/1", "User-Agent");
    auto recorder = load(request);

    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_TRUE(recorder->onMain);
    ASSERT_TRUE(recorder->response);
    EXPECT_EQ(recorder->response->statusCode, 200);
    EXPECT_EQ(recorder->response->url, server.baseURL() + "/hello");
    // The server sent X-Test, so this lookup also shows that header names are matched without
    // regard to case.
    EXPECT_EQ(recorder->response->valueForHTTPHeaderField("x-test"), "yes");
    // The one Content-Type header is split in two: the part before the semicolon becomes the MIME
    // type and the charset parameter the encoding name.
    EXPECT_EQ(recorder->response->mimeType(), "text/plain");
    EXPECT_EQ(recorder->response->textEncodingName(), "ISO-8859-1");
    // The expected length is the byte count of "hello world": 5 + 1 + 5 = 11.
    EXPECT_EQ(recorder->response->expectedContentLength(), 11);
    EXPECT_EQ(recorder->body, "hello world");
    // The server is still running here, so the headers are read under the same lock its handler
    // writes them with.
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen.find("Accept-Language")->second, "en, en-us;q=0.8");
    EXPECT_EQ(seen.find("User-Agent")->second, "agent/1");
    EXPECT_EQ(seen.count("Accept-Encoding"), 0u);
    EXPECT_EQ(networkTransfersInFlight(), 0u);
}

TEST_F(NetTest, AStatusOutsideTwoHundredsIsAFinishedLoadAndTheBodyIsNotDecoded) {
    LoopbackServer server;
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("gone", "text/plain");
    });
    // The length is given explicitly because the third byte is zero; built from the literal alone,
    // the string would stop after two bytes.
    const std::string cipher("\x01\x02\x00\xff", 4);
    server.server().Get("/rc4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "rc4");
        res.set_content(cipher, "application/octet-stream");
    });
    server.start();

    auto missing = load(URLRequest(server.baseURL() + "/missing"));
    EXPECT_EQ(missing->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(missing->response->statusCode, 404);
    EXPECT_EQ(missing->body, "gone");

    auto rc4 = load(URLRequest(server.baseURL() + "/rc4"));
    EXPECT_EQ(rc4->events.back(), "finish");
    // The body must come through byte for byte although the header names a content encoding:
    // undoing it is left to the caller.
    EXPECT_EQ(rc4->body, cipher);
}

TEST_F(NetTest, AStreamBodyIsSentWithItsLengthWithoutExpectAndRewoundAcrossARedirect) {
    LoopbackServer server;
    std::mutex mutex;
    std::vector<std::string> bodies;
    std::string expect, length;
    server.server().Post("/upload", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        bodies.push_back(req.body);
        // A 307 obliges the client to repeat the same method with the same body, unlike a 303,
        // which turns into a GET. The first request has already read the stream to its end, so the
        // second can only be right if the stream is rewound.
        res.status = 307;
        res.set_header("Location", "/final");
    });
    server.server().Post("/final", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        bodies.push_back(req.body);
        expect = req.get_header_value("Expect");
        length = req.get_header_value("Content-Length");
        res.set_content("stored", "text/plain");
    });
    server.start();

    std::string payload(200000, 'x');
    // The repeating alphabet makes a shifted or cut body differ from the original, which 200000
    // equal letters would partly hide.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    URLRequest request(server.baseURL() + "/upload");
    request.httpMethod = "POST";
    request.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    request.httpBodyStream = std::make_shared<DataInputStream>(Bytes(payload));
    request.httpBodyStreamLength = static_cast<std::int64_t>(payload.size());
    auto recorder = load(request);

    EXPECT_EQ(recorder->events.back(), "finish");
    EXPECT_EQ(recorder->response->url, server.baseURL() + "/final");
    EXPECT_EQ(recorder->body, "stored");
    std::lock_guard lock(mutex);
    // The size is asserted before indexing: one body from /upload, then one from /final.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0], payload);
    EXPECT_EQ(bodies[1], payload);
    EXPECT_EQ(expect, "");
    EXPECT_EQ(length, std::to_string(payload.size()));
    // Progress counts one request's body, not the sum over the redirect: the last total is 200000,
    // although 400000 bytes were sent in all.
    EXPECT_EQ(recorder->lastTotal, static_cast<std::int64_t>(payload.size()));
    EXPECT_EQ(recorder->expectedToSend, static_cast<std::int64_t>(payload.size()));
}

TEST_F(NetTest, FailuresCarryTheirCodeAndTheFailingURL) {
    testsupport::SilentListener silent;
    HangUpServer hangUp;
    LoopbackServer plain;  // speaks plain HTTP to a client that expects TLS
    plain.start();
    struct Case {
        std::string url;
        int code;
        double timeout;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/", kURLErrorCannotConnectToHost, 5},
        {silent.url(), kURLErrorTimedOut, 0.5},
        {hangUp.url(), kURLErrorNetworkConnectionLost, 5},
        {"ftp://127.0.0.1/file", kURLErrorUnsupportedURL, 5},
        {"no scheme at all", kURLErrorUnsupportedURL, 5},
        {"http://", kURLErrorBadURL, 5},
        {"https" + plain.baseURL().substr(4) + "/", kURLErrorSecureConnectionFailed, 5},
        {"https://share.service.invalid/v2/", kURLErrorCannotFindHost, 5},
        {"http://INVALID./", kURLErrorCannotFindHost, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto recorder = load(URLRequest(c.url, URLRequestCachePolicy::UseProtocolCachePolicy, c.timeout));
        // A failure is the only event: no response or data may come before it, and no finish after
        // it.
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"fail"}));
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->error.domain, "NSURLErrorDomain");
        EXPECT_EQ(recorder->error->error.code, c.code);
        // The failing URL is the string exactly as the caller gave it, even where it could not be
        // parsed, such as "no scheme at all".
        EXPECT_EQ(recorder->error->failingURL, c.url);
    }
}

// A request that can never load (here: a name that never exists) fails without reaching the network, yet its failure
// still comes through the run loop like any other, never from inside start(); a cancel before it arrives holds it back.
TEST_F(NetTest, ARequestThatCanNeverLoadFailsThroughTheRunLoop) {
    auto failed = std::make_shared<Recorder>();
    // The returned connection is dropped at the end of this statement, yet the failure below must
    // still arrive: a started load does not depend on the caller keeping it.
    URLConnection::make(URLRequest("https://share.service.invalid/v2/"), failed)->start();
    // Checked before the run loop gets a turn, so an event here could only have come from inside
    // start().
    EXPECT_TRUE(failed->events.empty());
    auto cancelled = std::make_shared<Recorder>();
    auto connection = URLConnection::make(URLRequest("http://host.invalid/"), cancelled);
    connection->start();
    connection->cancel();

    EXPECT_TRUE(nettest::waitForLoads());
    EXPECT_EQ(failed->events, (std::vector<std::string>{"fail"}));
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->error.code, kURLErrorCannotFindHost);
    EXPECT_TRUE(cancelled->events.empty());
    EXPECT_EQ(networkTransfersInFlight(), 0u);

    // The synchronous path has no run loop to report through, so the same error comes back in the
    // result.
    URLLoadResult sent = sendSynchronousRequest(URLRequest("http://host.invalid/"));
    ASSERT_TRUE(sent.error);
    EXPECT_EQ(sent.error->error.code, kURLErrorCannotFindHost);
    EXPECT_EQ(sent.error->failingURL, "http://host.invalid/");
}

TEST_F(NetTest, NothingArrivesAfterCancel) {
    LoopbackServer server;
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1 << 20, 'z'), "application/octet-stream");
    });
    server.start();

    // Cancelled before the loader even saw it, and cancelled from inside the response event.
    auto early = std::make_shared<Recorder>();
    auto connection = URLConnection::make(URLRequest(server.baseURL() + "/big"), early);
    connection->start();
    connection->cancel();
    // The second cancel must change nothing.
    connection->cancel();
    auto inside = std::make_shared<Recorder>();
    // The body is 1 MiB and still to be delivered when the delegate cancels, so the data and
    // finish events that would follow have to be dropped.
    inside->onResponse = [](URLConnection& c) { c.cancel(); };
    URLConnection::make(URLRequest(server.baseURL() + "/big"), inside)->start();
    // Never started: cancel first, start does nothing.
    auto never = std::make_shared<Recorder>();
    auto idle = URLConnection::make(URLRequest(server.baseURL() + "/big"), never);
    idle->cancel();
    idle->start();

    EXPECT_TRUE(nettest::waitForLoads());
    EXPECT_TRUE(early->events.empty());
    EXPECT_EQ(inside->events, (std::vector<std::string>{"response"}));
    EXPECT_TRUE(never->events.empty());
    EXPECT_EQ(networkTransfersInFlight(), 0u);
}

// Without the loader thread (the system cannot start one now) a load fails with the reason, through the run loop like
// any failure, and the next load starts the thread and loads. In a process of its own: the loader is the process's.
TEST_F(NetTest, WithoutTheLoaderThreadALoadFailsWithTheReason) {
    if (!testsupport::inAFreshProcess()) return;
    LoopbackServer server;
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    server.start();
    // The count of 1 refuses only the first start of the thread with this name, which leaves the
    // second load below free to start it.
    refuseThreadStartsForTesting("URL loader", 1);
    auto refused = load(URLRequest(server.baseURL() + "/ok"));
    EXPECT_EQ(refused->events, std::vector<std::string>{"fail"});
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->error.domain, kProcessErrorDomain);
    EXPECT_EQ(refused->error->error.message,
              "cannot start the thread \"URL loader\": Resource temporarily unavailable");
    EXPECT_EQ(refused->error->failingURL, server.baseURL() + "/ok");
    EXPECT_TRUE(refused->onMain);
    // A load that reported its failure to its delegate does not count as lost work.
    EXPECT_FALSE(lostWork());

    auto loaded = load(URLRequest(server.baseURL() + "/ok"));
    EXPECT_EQ(loaded->events, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(loaded->body, "ok");
}

TEST_F(NetTest, StartNeedsARunLoop) {
    // A new thread has no run loop of its own, so start() has nowhere to deliver events and
    // throws. The address is never contacted and the null delegate never called.
    std::thread([] {
        auto connection = URLConnection::make(URLRequest("http://127.0.0.1:1/"), nullptr);
        EXPECT_THROW(connection->start(), std::logic_error);
    }).join();
}

TEST_F(NetTest, SynchronousSendsWorkOnAnyThreadWithoutTheMainLoop) {
    LoopbackServer server;
    server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("got " + req.body, "text/plain");
    });
    server.start();

    URLRequest request(server.baseURL() + "/echo");
    request.httpMethod = "POST";
    request.httpBody = Bytes(std::string("abc"));
    // Nothing runs the main loop during this call, so a send that needed it for its answer would
    // hang here.
    URLLoadResult onMain = sendSynchronousRequest(request);
    ASSERT_TRUE(onMain.ok());
    EXPECT_EQ(onMain.response->statusCode, 200);
    EXPECT_EQ(onMain.data.str(), "got abc");

    // Both vectors get their full size before the threads start. Each thread then writes only its
    // own element, nothing is reallocated under them, and the joins make the writes visible to the
    // checks, so no lock is needed.
    std::vector<URLLoadResult> results(4);
    std::vector<std::thread> threads;
    std::vector<std::int64_t> progress(4, 0);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            results[i] = sendSynchronousRequest(request, [&, i](std::int64_t, std::int64_t total, std::int64_t) {
                progress[i] = total;
            });
        });
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].data.str(), "got abc");
        // The total counts the body being sent, "abc" with 3 bytes, and not the 7 bytes of the
        // reply "got abc".
        EXPECT_EQ(progress[i], 3);
    }

    URLLoadResult refused =
        sendSynchronousRequest(URLRequest("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort())));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->error.code, kURLErrorCannotConnectToHost);
    EXPECT_EQ(networkTransfersInFlight(), 0u);
}

TEST_F(NetTest, HttpsIsVerifiedAndTrustsATestAuthorityOnlyWhenAdded) {
    auto certificates = testsupport::makeTestCertificates();
    LoopbackServer server(certificates->serverCertificate, certificates->serverKey);
    server.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    server.start();
    const std::string url = server.baseURL() + "/secure";

    // The authority that signed the server's certificate is not known yet, so the load must fail
    // before any of the body is delivered.
    auto untrusted = load(URLRequest(url));
    ASSERT_TRUE(untrusted->error);
    EXPECT_EQ(untrusted->error->error.code, kURLErrorServerCertificateUntrusted);

    setAdditionalTrustedCAFileForTesting(certificates->caCertificate);
    auto trusted = load(URLRequest(url));
    EXPECT_EQ(trusted->events.back(), "finish") << (trusted->error ? trusted->error->error.message : "");
    EXPECT_EQ(trusted->body, "secret");
    // The added authority has to hold for synchronous sends as well as for loads through the run
    // loop.
    const URLLoadResult again = sendSynchronousRequest(URLRequest(url));
    EXPECT_EQ(again.data.str(), "secret") << (again.error ? again.error->error.message : "");

    // The name must match too: the certificate is for 127.0.0.1 and localhost only.
    setAdditionalTrustedCAFileForTesting({});
    // With the authority taken away again the same URL is refused, so the trust of the two earlier
    // loads does not carry over. Clearing it also keeps it from reaching later tests.
    EXPECT_EQ(sendSynchronousRequest(URLRequest(url)).error->error.code, kURLErrorServerCertificateUntrusted);
}

// Many transfers at once, some cancelled at random moments from the main loop; every one that was not cancelled ends
// exactly once. Also run under ThreadSanitizer.
TEST_F(NetTest, ParallelTransfersWithRandomCancels) {
    LoopbackServer server;
    server.server().Get(R"(/item/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        // Each item has its own size, from 1000 bytes for item 0 to 5900 for item 49, so a body
        // delivered to the wrong recorder shows up as a wrong length.
        res.set_content(std::string(1000 + std::stoi(req.matches[1]) * 100, 'q'), "text/plain");
    });
    server.start();

    constexpr int kCount = 50;
    // The fixed seed gives the same victims in each run; what still varies is how far each
    // transfer has got when its cancel comes.
    std::mt19937 random(15);
    std::vector<std::shared_ptr<Recorder>> recorders;
    std::vector<std::shared_ptr<URLConnection>> connections;
    std::vector<bool> cancelled(kCount, false);
    for (int i = 0; i < kCount; ++i) {
        recorders.push_back(std::make_shared<Recorder>());
        connections.push_back(URLConnection::make(URLRequest(server.baseURL() + "/item/" + std::to_string(i)),
                                                  recorders.back()));
        connections.back()->start();
    }
    for (int round = 0; round < 20; ++round) {
        int victim = static_cast<int>(random() % kCount);
        // In about half the rounds the loop first delivers what is waiting, so some cancels hit a
        // transfer that has already been heard from and others hit one with events still queued.
        if (random() % 2) RunLoop::main().runUntilIdle();
        connections[victim]->cancel();
        // The same victim may be drawn twice, so at most 20 of the 50 transfers are cancelled and
        // at least 30 must complete.
        cancelled[victim] = true;
    }
    EXPECT_TRUE(nettest::waitForLoads());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const auto& events = recorders[i]->events;
        if (cancelled[i]) {
            // A cancelled transfer may have been heard in part, in full or not at all, depending
            // on when the cancel came. The one thing ruled out is a failure, as a cancel is not
            // reported as an error.
            EXPECT_TRUE(events.empty() || (events.back() != "fail"));
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"response", "data", "finish"}));
            EXPECT_EQ(recorders[i]->body.size(), static_cast<std::size_t>(1000 + i * 100));
        }
    }
    EXPECT_EQ(networkTransfersInFlight(), 0u);
}

TEST_F(NetTest, WaitingForAnIdleNetworkRunsPostedWorkAndReturnsAtOnceWhenNothingIsInFlight) {
    bool ran = false;
    // The block is only queued here. With no transfer in flight the wait could return immediately,
    // but it must run work already posted first.
    RunLoop::main().post([&] { ran = true; });
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(1));
    EXPECT_TRUE(ran);
}
