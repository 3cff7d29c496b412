// The bounds every load has: a total deadline however steadily a server drips, a body size limit (-1103), and the
// stop at the program's exit that ends every load, on the loader thread and in synchronous sends alike.

#include "net_fixture.h"

#include "platform/net/size_limits.h"
#include "tests/support/process.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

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

#if defined(__has_feature)
#define LIMITS_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define LIMITS_TEST_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || LIMITS_TEST_HAS_FEATURE(thread_sanitizer)
constexpr long kSanitizerFactor = 10;  // every byte the load ever held stays resident a while, and has 4 shadow bytes
#elif defined(__SANITIZE_ADDRESS__) || LIMITS_TEST_HAS_FEATURE(address_sanitizer)
constexpr long kSanitizerFactor = 3;  // every byte the load ever held stays resident a while (the quarantine)
#else
constexpr long kSanitizerFactor = 1;
#endif

// What the loads of a reply over the default limit may hold, in KiB: the body up to the limit, the copy its buffer's
// last growth makes, and the pieces on their way from the loader thread to the main loop. Far below the ten times the
// limit that holding the whole reply would take.
constexpr long kReplyHoldingBoundKiB = 3 * kMaxReplyBodyLength / 1024 * kSanitizerFactor;

// Loads the URL in a process of its own (tests/support/net_load_probe_main.cpp: once synchronously, once through a
// connection), whose peak resident size is the peak of that work alone (measured through measure_peak): nothing
// another test, the server's thread or this process's allocator holds can move it.
testsupport::ProcessRun loadInAProcessOfItsOwn(const std::string& url) {
    return testsupport::runProcess(testsupport::siblingProgram("net_load_probe"), {url}, {}, 120, true);
}

}  // namespace

// The drip never ends and never leaves the connection idle, so a load that fails with a time-out at all was ended by
// its total deadline. The real time it took is at least that deadline; the upper bound only tells the request's own
// 0.6 s from the 60 s every request has by default, so no slowness of the machine can reach it.
TEST_F(NetTest, ADrippingServerCannotHoldALoadPastItsTimeout) {
    DripServer drip;
    URLRequest request(drip.baseURL() + "/drip", URLRequestCachePolicy::UseProtocolCachePolicy, 0.6);
    const double defaultTimeout = URLRequest::kDefaultTimeoutInterval;

    auto start = Steady::now();
    URLLoadResult sync = sendSynchronousRequest(request);
    const double syncSeconds = secondsSince(start);
    ASSERT_TRUE(sync.error);
    EXPECT_EQ(sync.error->error.code, kURLErrorTimedOut);
    EXPECT_FALSE(sync.data.empty());  // it was not idle: bytes kept arriving
    EXPECT_GE(syncSeconds, 0.6);
    EXPECT_LT(syncSeconds, defaultTimeout / 2);

    start = Steady::now();
    auto recorder = load(request);
    const double asyncSeconds = secondsSince(start);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"response", "data", "fail"}));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->error.code, kURLErrorTimedOut);
    EXPECT_GE(asyncSeconds, 0.6);
    EXPECT_LT(asyncSeconds, defaultTimeout / 2);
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

// The measure of a program's peak counts that program alone, however much the test process holds: started directly,
// a program's peak would count this process's own (the kernel counts the memory of the process it came from). The
// probe started without its URL only prints its usage.
TEST(ProgramPeakTest, AProgramsPeakLeavesOutTheTestProcess) {
    std::vector<char> held(std::size_t(64) << 20);
    std::memset(held.data(), 1, held.size());  // resident here while the program runs
    const auto run = testsupport::runProcess(testsupport::siblingProgram("net_load_probe"), {}, {}, 60, true);
    EXPECT_EQ(held[held.size() / 2], 1);
    EXPECT_EQ(run.exitCode, 2);  // its own exit status comes through the measure
    EXPECT_NE(run.err.find("usage: net_load_probe URL"), std::string::npos) << run.err;
    ASSERT_GT(run.peakResidentKiB, 0);
    EXPECT_LT(run.peakResidentKiB, 48 * 1024);  // the probe alone takes about 24 MiB with the sanitizers
}

TEST_F(NetTest, AFiftyMegabyteReplyFailsUnderTheDefaultLimitWithoutBeingHeld) {
    LoopbackServer server;
    serveBody(server, "/big", 50 * 1024 * 1024, false);  // chunked: only the bytes tell
    serveBody(server, "/small", 1024, false);
    server.start();
    EXPECT_EQ(URLRequest(server.baseURL() + "/big").maxBodyLength, kMaxReplyBodyLength);
    // The same loads of a small reply give the process's own size; the big reply may add only what a load holds.
    const auto small = loadInAProcessOfItsOwn(server.baseURL() + "/small");
    ASSERT_EQ(small.exitCode, 0) << small.out << small.err;
    EXPECT_EQ(small.out, "sync 0 1024\nasync 0 1024\n");
    const auto big = loadInAProcessOfItsOwn(server.baseURL() + "/big");
    ASSERT_EQ(big.exitCode, 0) << big.out << big.err;
    // Both fail at the limit; the synchronous send hands on nothing of what it read, the connection at most the limit.
    long long syncCode = 0, asyncCode = 0, syncBytes = -1, asyncBytes = -1;
    ASSERT_EQ(std::sscanf(big.out.c_str(), "sync %lld %lld\nasync %lld %lld", &syncCode, &syncBytes, &asyncCode,
                          &asyncBytes),
              4)
        << big.out;
    EXPECT_EQ(syncCode, kURLErrorDataLengthExceedsMaximum);
    EXPECT_EQ(syncBytes, 0);
    EXPECT_EQ(asyncCode, kURLErrorDataLengthExceedsMaximum);
    EXPECT_LE(asyncBytes, kMaxReplyBodyLength);
    ASSERT_GT(small.peakResidentKiB, 0);
    EXPECT_LT(big.peakResidentKiB - small.peakResidentKiB, kReplyHoldingBoundKiB)
        << "peak " << big.peakResidentKiB << " KiB against " << small.peakResidentKiB << " KiB for a small reply";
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

    // Every load ends with the cancel code, so the stop ended it: their own time-outs (30 s) would have ended them
    // with another. The time bound only tells the two apart.
    const auto start = Steady::now();
    stopURLLoading();
    for (auto& sender : senders) sender.join();
    EXPECT_TRUE(nettest::waitForLoads());
    EXPECT_LT(secondsSince(start), slow.timeoutInterval / 2);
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
