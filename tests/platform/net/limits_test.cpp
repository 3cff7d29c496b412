// The bounds every load has: a total deadline however steadily a server drips, a body size limit (-1103), and the
// stop at the program's exit that ends every load, on the loader thread and in synchronous sends alike.

#include "net_fixture.h"

#include "platform/net/size_limits.h"

#include <sys/resource.h>

#include <chrono>
#include <thread>

using namespace platform;
using nettest::NetTest;
using nettest::Recorder;
using testsupport::DripServer;
using testsupport::LoopbackServer;

namespace {

using Steady = std::chrono::steady_clock;

double secondsSince(Steady::time_point start) {
    return std::chrono::duration<double>(Steady::now() - start).count();
}

// Serves `length` bytes in pieces, announced with a length or chunked, without holding the whole body.
void serveBody(LoopbackServer& server, const std::string& path, std::int64_t length, bool announced) {
    server.server().Get(path, [length, announced](const httplib::Request&, httplib::Response& res) {
        auto piece = std::make_shared<std::string>(64 * 1024, 'b');
        if (announced) {
            res.set_content_provider(static_cast<std::size_t>(length), "application/octet-stream",
                                     [piece](std::size_t offset, std::size_t want, httplib::DataSink& sink) {
                                         (void)offset;
                                         return sink.write(piece->data(), std::min(want, piece->size()));
                                     });
        } else {
            res.set_chunked_content_provider("application/octet-stream",
                                             [piece, length](std::size_t offset, httplib::DataSink& sink) {
                                                 const auto left = static_cast<std::size_t>(length) - offset;
                                                 if (left == 0) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return sink.write(piece->data(), std::min(left, piece->size()));
                                             });
        }
    });
}

long peakResidentMB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

TEST_F(NetTest, ADrippingServerCannotHoldALoadPastItsTimeout) {
    DripServer drip;
    URLRequest request(drip.baseURL() + "/drip", URLRequestCachePolicy::UseProtocolCachePolicy, 0.6);

    auto start = Steady::now();
    URLLoadResult sync = sendSynchronousRequest(request);
    const double syncSeconds = secondsSince(start);
    ASSERT_TRUE(sync.error);
    EXPECT_EQ(sync.error->error.code, kURLErrorTimedOut);
    EXPECT_FALSE(sync.data.empty());  // it was not idle: bytes kept arriving
    EXPECT_GE(syncSeconds, 0.6);
    EXPECT_LT(syncSeconds, 2.0);

    start = Steady::now();
    auto recorder = load(request);
    const double asyncSeconds = secondsSince(start);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "fail"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->error.code, kURLErrorTimedOut);
    EXPECT_GE(asyncSeconds, 0.6);
    EXPECT_LT(asyncSeconds, 2.0);
}

TEST_F(NetTest, BodiesOverTheirLimitFailWithResourceExceedsMaximumSize) {
    LoopbackServer server;
    serveBody(server, "/announced", 5000, true);
    serveBody(server, "/chunked", 5000, false);
    serveBody(server, "/fits", 4096, false);
    server.start();
    struct Case {
        const char* path;
        std::int64_t limit;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"/announced", 4096, kURLErrorDataLengthExceedsMaximum},  // refused at the header
        {"/chunked", 4096, kURLErrorDataLengthExceedsMaximum},    // refused at the byte over
        {"/fits", 4096, std::nullopt},                            // exactly the limit
        {"/announced", 0, std::nullopt},                          // 0: the default limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        URLRequest request(server.baseURL() + c.path);
        request.maxBodyLength = c.limit;
        URLLoadResult sync = sendSynchronousRequest(request);
        auto recorder = load(request);
        if (c.code) {
            ASSERT_TRUE(sync.error);
            EXPECT_EQ(sync.error->error.code, *c.code);
            EXPECT_EQ(sync.error->error.message, "resource exceeds maximum size");
            EXPECT_EQ(sync.error->failingURL, request.url);
            EXPECT_TRUE(sync.data.empty());  // what was read is not handed on
            ASSERT_TRUE(recorder->error);
            EXPECT_EQ(recorder->error->error.code, *c.code);
            EXPECT_EQ(recorder->events.back(), "fail");
            EXPECT_LE(recorder->body.size(), static_cast<std::size_t>(c.limit));
        } else {
            EXPECT_TRUE(sync.ok());
            EXPECT_EQ(recorder->events.back(), "finish");
            EXPECT_EQ(recorder->body.size(), sync.data.size());
        }
    }
}

TEST_F(NetTest, AFiftyMegabyteReplyFailsUnderTheDefaultLimitWithoutBeingHeld) {
    LoopbackServer server;
    serveBody(server, "/big", 50 * 1024 * 1024, false);  // chunked: only the bytes tell
    server.start();
    URLRequest request(server.baseURL() + "/big");
    EXPECT_EQ(request.maxBodyLength, kMaxReplyBodyLength);
    URLLoadResult sync = sendSynchronousRequest(request);
    ASSERT_TRUE(sync.error);
    EXPECT_EQ(sync.error->error.code, kURLErrorDataLengthExceedsMaximum);
    auto recorder = load(request);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->error.code, kURLErrorDataLengthExceedsMaximum);
    EXPECT_LT(peakResidentMB(), 100);
}

TEST_F(NetTest, StoppingEndsEveryLoadAtOnceAndRefusesNewOnesUntilResumed) {
    struct ResumeAtEnd {
        ~ResumeAtEnd() { resumeURLLoading(); }
    } resumeAtEnd;
    testsupport::SilentListener silent;
    DripServer drip;
    const URLRequest slow(silent.url(), URLRequestCachePolicy::UseProtocolCachePolicy, 30);
    const URLRequest dripping(drip.baseURL() + "/drip", URLRequestCachePolicy::UseProtocolCachePolicy, 30);

    std::optional<URLLoadResult> onThread[2];
    std::thread senders[2] = {std::thread([&] { onThread[0] = sendSynchronousRequest(slow); }),
                              std::thread([&] { onThread[1] = sendSynchronousRequest(dripping); })};
    auto silentRecorder = std::make_shared<Recorder>();
    auto dripRecorder = std::make_shared<Recorder>();
    URLConnection::make(slow, silentRecorder)->start();
    URLConnection::make(dripping, dripRecorder)->start();
    while (dripRecorder->events.empty()) runMainLoopUntilNetworkIdle(0.05);  // the drip has begun

    const auto start = Steady::now();
    stopURLLoading();
    for (auto& sender : senders) sender.join();
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(5));
    EXPECT_LT(secondsSince(start), 2.0);
    for (const auto& result : onThread) {
        ASSERT_TRUE(result && result->error);
        EXPECT_EQ(result->error->error.code, kURLErrorCancelled);
    }
    for (const auto& recorder : {silentRecorder, dripRecorder}) {
        ASSERT_TRUE(recorder->error);
        EXPECT_EQ(recorder->error->error.code, kURLErrorCancelled);
        EXPECT_EQ(recorder->events.back(), "fail");
    }

    // After the stop, loads fail at once, without connecting; resumed, they run again.
    EXPECT_TRUE(isURLLoadingStopped());
    LoopbackServer server;
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.start();
    const URLRequest ok(server.baseURL() + "/ok");
    URLLoadResult refused = sendSynchronousRequest(ok);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->error.code, kURLErrorCancelled);
    EXPECT_EQ(load(ok)->events, (std::vector<std::string>{"fail"}));
    resumeURLLoading();
    EXPECT_EQ(sendSynchronousRequest(ok).data.str(), "ok");
    EXPECT_EQ(load(ok)->body, "ok");
}
