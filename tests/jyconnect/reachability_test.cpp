// The JY-connect network watch: its own status rule over the platform's reachability flags, and the change
// notification.

#include "jyconnect/Common/ksosdk_reachability.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using namespace platform;

TEST(KSOSDKReachability, StatusRule) {
    auto host = KSOSDKReachability::reachabilityWithHostName("jy.invalid");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->key(), "jy.invalid");
    struct Case {
        ReachabilityFlags flags;
        unsigned status;
    };
    for (const Case& c : {Case{0, 0}, Case{ReachabilityReachable, 2},
                          Case{ReachabilityReachable | ReachabilityIsWWAN, 1},
                          Case{ReachabilityReachable | ReachabilityTransientConnection | ReachabilityConnectionRequired, 0},
                          Case{ReachabilityReachable | ReachabilityTransientConnection, 2},
                          Case{ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic, 2},
                          Case{ReachabilityReachable | ReachabilityConnectionOnTraffic, 0}}) {
        EXPECT_EQ(host->networkStatusForFlags(c.flags), c.status) << c.flags;
    }
    auto wifi = KSOSDKReachability::reachabilityForLocalWiFi();
    EXPECT_EQ(wifi->key(), "KSOSDKLocalWiFiConnection");
    EXPECT_EQ(wifi->networkStatusForFlags(ReachabilityReachable), 0u);
    EXPECT_EQ(wifi->networkStatusForFlags(ReachabilityReachable | ReachabilityIsDirect), 2u);
    EXPECT_EQ(KSOSDKReachability::reachabilityForInternetConnection()->key(), "KSOSDKInternetConnection");
    EXPECT_EQ(KSOSDKReachability::makeAddressKey(htonl(0x0A000102)), "10.0.1.2");
    EXPECT_EQ(KSOSDKReachability::reachabilityWithHostName(""), nullptr);
}

TEST(KSOSDKReachability, ChangesArePostedOnTheMainLoop) {
    auto clock = VirtualClock::installNew(0);
    NetworkConditions::resetForTesting();
    auto watcher = KSOSDKReachability::reachabilityWithHostName("jy.invalid");
    int posts = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, kKSOSDKReachabilityChangedNotification, watcher.get(), [&](const Notification&) { ++posts; });
    ASSERT_TRUE(watcher->startNotifier());
    EXPECT_TRUE(watcher->isReachableViaWiFi());
    NetworkConditions::setFlags("jy.invalid", 0u);
    clock->advance(0);
    EXPECT_GE(posts, 1);
    EXPECT_EQ(watcher->currentReachabilityStatus(), 0u);
    watcher->stopNotifier();
    NotificationCenter::defaultCenter().removeObserver(token);
    NetworkConditions::resetForTesting();
}

}  // namespace
