// The JY-connect network watch: its own status rule over the platform's reachability flags, and the change
// notification.

#include "jyconnect/Common/ksosdk_reachability.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/clock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <optional>
#include <string>

namespace {

using namespace platform;

// Status 0 means not reachable, 1 reachable over WWAN and 2 reachable otherwise. The watch applies
// its rule to flags passed in by the caller, so this test needs no simulated network state.
TEST(KSOSDKReachability, StatusRule) {
    auto host = KSOSDKReachability::reachabilityWithHostName("jy.invalid");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->key(), "jy.invalid");
    struct Case {
        ReachabilityFlags flags;
        unsigned status;
    };
    // The connection flags only matter in combination. Transient alone keeps status 2, but
    // transient with connection-required gives 0. On-traffic without connection-required also
    // gives 0, while adding connection-required brings back 2.
    for (const Case& c : {Case{0, 0}, Case{ReachabilityReachable, 2},
                          Case{ReachabilityReachable | ReachabilityIsWWAN, 1},
                          Case{ReachabilityReachable | ReachabilityTransientConnection | ReachabilityConnectionRequired, 0},
                          Case{ReachabilityReachable | ReachabilityTransientConnection, 2},
                          Case{ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic, 2},
                          Case{ReachabilityReachable | ReachabilityConnectionOnTraffic, 0}}) {
        // The flags are streamed into the failure message because all seven cases share this one
        // assertion.
        EXPECT_EQ(host->networkStatusForFlags(c.flags), c.status) << c.flags;
    }
    auto wifi = KSOSDKReachability::reachabilityForLocalWiFi();
    EXPECT_EQ(wifi->key(), "KSOSDKLocalWiFiConnection");
    // For the local WiFi key, being reachable is not enough: the target must also be direct, so
    // the same flags that give a host watch 2 give 0 here.
    EXPECT_EQ(wifi->networkStatusForFlags(ReachabilityReachable), 0u);
    EXPECT_EQ(wifi->networkStatusForFlags(ReachabilityReachable | ReachabilityIsDirect), 2u);
    // The local WiFi rule goes with the key: under another key the watch follows the general rule, and a host watch
    // given the local WiFi key follows the local one.
    wifi->setKey("elsewhere");
    EXPECT_EQ(wifi->networkStatusForFlags(ReachabilityReachable), 2u);
    host->setKey("KSOSDKLocalWiFiConnection");
    EXPECT_EQ(host->networkStatusForFlags(ReachabilityReachable), 0u);
    EXPECT_EQ(host->networkStatusForFlags(ReachabilityReachable | ReachabilityIsDirect), 2u);
    EXPECT_EQ(KSOSDKReachability::reachabilityForInternetConnection()->key(), "KSOSDKInternetConnection");
    // The address goes in as network byte order, hence htonl: the bytes 0A 00 01 02 read as
    // 10.0.1.2.
    EXPECT_EQ(KSOSDKReachability::makeAddressKey(htonl(0x0A000102)), "10.0.1.2");
    // An empty host name yields a null pointer, not a watch with an empty key, so callers must
    // check the result.
    EXPECT_EQ(KSOSDKReachability::reachabilityWithHostName(""), nullptr);
}

// The connection answers read the flags of the watched target; without flags every answer is no.
TEST(KSOSDKReachability, ConnectionAnswersAndEquality) {
    // The simulated conditions are shared by the whole process, so they are cleared before and
    // after use to keep one test's flags out of another.
    NetworkConditions::resetForTesting();
    auto host = KSOSDKReachability::reachabilityWithHostName("answers.invalid");
    ASSERT_TRUE(host);
    struct Case {
        // An empty optional stands for flags that can't be read, as distinct from flags that read
        // as 0.
        std::optional<ReachabilityFlags> flags;
        bool required, onDemand, intervention, wwan, wifi;
    };
    // On-demand is yes for either on-traffic or on-demand, but only together with
    // connection-required; the third row has on-demand alone and answers no. A target can also
    // require a connection without being reachable, as in rows two and four.
    const Case cases[] = {
        {ReachabilityReachable | ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic, true, true, false,
         false, true},
        {ReachabilityConnectionRequired | ReachabilityConnectionOnDemand, true, true, false, false, false},
        {ReachabilityConnectionOnDemand, false, false, false, false, false},
        {ReachabilityConnectionRequired | ReachabilityInterventionRequired, true, false, true, false, false},
        {ReachabilityReachable | ReachabilityIsWWAN, false, false, false, true, false},
        {std::nullopt, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The name must match the watch's host. The watch was made before the loop, so it has to
        // pick up each new set of flags at the time of the question.
        NetworkConditions::setFlags("answers.invalid", c.flags);
        SCOPED_TRACE(c.flags ? std::to_string(*c.flags) : "unreadable");
        EXPECT_EQ(host->reachabilityFlags(), c.flags.value_or(0u));
        EXPECT_EQ(host->isConnectionRequired(), c.required);
        EXPECT_EQ(host->connectionRequired(), c.required);
        EXPECT_EQ(host->isConnectionOnDemand(), c.onDemand);
        EXPECT_EQ(host->isInterventionRequired(), c.intervention);
        EXPECT_EQ(host->isReachableViaWWAN(), c.wwan);
        EXPECT_EQ(host->isReachableViaWiFi(), c.wifi);
        EXPECT_EQ(host->isReachable(), c.wwan || c.wifi);
    }
    NetworkConditions::resetForTesting();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0xC0A80001);
    auto byAddress = KSOSDKReachability::reachabilityWithAddress(address);
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->key(), "192.168.0.1");
    // Equality goes by key: two separately made watches are equal while their keys match, and
    // changing one key ends that.
    auto sameKey = KSOSDKReachability::reachabilityWithHostName("answers.invalid");
    EXPECT_TRUE(host->isEqual(*sameKey));
    EXPECT_FALSE(host->isEqual(*byAddress));
    sameKey->setKey("other");
    EXPECT_FALSE(host->isEqual(*sameKey));
}

TEST(KSOSDKReachability, ChangesArePostedOnTheMainLoop) {
    auto clock = VirtualClock::installNew(0);
    NetworkConditions::resetForTesting();
    auto watcher = KSOSDKReachability::reachabilityWithHostName("jy.invalid");
    int posts = 0;
    // Passing the watcher as the object limits the count to its own posts. The block captures a
    // local by reference, so the observer is removed before the test returns.
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, kKSOSDKReachabilityChangedNotification, watcher.get(), [&](const Notification&) { ++posts; });
    ASSERT_TRUE(watcher->startNotifier());
    // With no flags set for the host after the reset, the simulated network counts as reachable
    // over WiFi, so setting 0 below is a real change.
    EXPECT_TRUE(watcher->isReachableViaWiFi());
    NetworkConditions::setFlags("jy.invalid", 0u);
    // Advancing by zero moves no time but lets the pending work of the main loop run, which
    // delivers the notification.
    clock->advance(0);
    // At least one post is required, not exactly one, so repeated notifications for a change are
    // tolerated.
    EXPECT_GE(posts, 1);
    EXPECT_EQ(watcher->currentReachabilityStatus(), 0u);
    watcher->stopNotifier();
    NotificationCenter::defaultCenter().removeObserver(token);
    NetworkConditions::resetForTesting();
}

}  // namespace
