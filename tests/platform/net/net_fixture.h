#pragma once
// The fixture of the URL-loading tests: a fresh virtual clock (the network never waits for it), a main run loop, and a
// delegate that records every event of a connection.

#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

// Records the events of one connection, with the thread each ran on.
class Recorder : public platform::URLConnectionDelegate {
public:
    void didReceiveResponse(platform::URLConnection& c, const platform::URLResponse& r) override {
        events.push_back("response");
        onMain = onMain && platform::RunLoop::isMainThread();
        response = r;
        if (onResponse) onResponse(c);
    }
    void didReceiveData(platform::URLConnection&, const platform::Bytes& data) override {
        if (events.empty() || events.back() != "data") events.push_back("data");
        onMain = onMain && platform::RunLoop::isMainThread();
        body += data.str();
    }
    void didSendBodyData(platform::URLConnection&, std::int64_t written, std::int64_t total,
                         std::int64_t expected) override {
        sent += written;
        lastTotal = total;
        expectedToSend = expected;
    }
    void didFinishLoading(platform::URLConnection&) override {
        events.push_back("finish");
        onMain = onMain && platform::RunLoop::isMainThread();
    }
    void didFailWithError(platform::URLConnection&, const platform::URLLoadError& e) override {
        events.push_back("fail");
        onMain = onMain && platform::RunLoop::isMainThread();
        error = e;
    }

    std::vector<std::string> events;
    std::optional<platform::URLResponse> response;
    std::string body;
    std::optional<platform::URLLoadError> error;
    std::int64_t sent = 0, lastTotal = 0, expectedToSend = 0;
    bool onMain = true;
    std::function<void(platform::URLConnection&)> onResponse;
};

// How long a test waits for its loads to end: every load ends by its own deadline (60 s unless its request says
// otherwise), so a longer wait returns early whenever the code works, however slowly the machine runs the threads.
inline constexpr double kLoadsEndWithin = 2 * platform::URLRequest::kDefaultTimeoutInterval;

inline bool waitForLoads() { return platform::runMainLoopUntilNetworkIdle(kLoadsEndWithin); }

class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
    }
    void TearDown() override {
        EXPECT_TRUE(waitForLoads());
        platform::setAdditionalTrustedCAFileForTesting({});
    }

    // Loads the request asynchronously and runs the main loop until the network is idle.
    std::shared_ptr<Recorder> load(const platform::URLRequest& request) {
        auto recorder = std::make_shared<Recorder>();
        platform::URLConnection::make(request, recorder)->start();
        EXPECT_TRUE(waitForLoads());
        return recorder;
    }

    std::shared_ptr<platform::VirtualClock> clock;
};

}  // namespace nettest
