#pragma once
// The fixture of the share client's HTTP stack tests: a fresh virtual clock (the network never waits for it), the
// iphone5-ios7 device, fresh network conditions, and a way to run the main loop until a condition holds.

#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/reachability.h"
#include "platform/ui/device.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace hxtest {

class HXTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::NetworkConditions::resetForTesting();
    }
    void TearDown() override { EXPECT_TRUE(platform::runMainLoopUntilNetworkIdle()); }

    std::shared_ptr<platform::VirtualClock> clock;
};

}  // namespace hxtest
