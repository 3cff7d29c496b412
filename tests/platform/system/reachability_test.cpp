/*
 * Checks how reachability handles name their targets, read flags and report changes. The tests set
 * flags per target in NetworkConditions, which is shared by the handles; a target without an entry
 * takes the flags of the internet target. A scheduled handle delivers its reports later, through a
 * run loop or a dispatch queue, first to its callback and then as a notification. The tests
 * therefore change conditions, drain the loop or queue, and only then compare what was heard.
 */
#include "platform/system/reachability.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace platform {
namespace {

constexpr ReachabilityFlags kWiFi = ReachabilityReachable;
// Both bits are needed: the WWAN bit without the reachable bit counts as not reachable, as the
// status table below shows.
constexpr ReachabilityFlags kWWAN = ReachabilityReachable | ReachabilityIsWWAN;

class ReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = VirtualClock::installNew();
        // The conditions outlive a single test, so they are reset before and after it; a reset
        // leaves the internet target at kWiFi, which the tests take as their starting point.
        NetworkConditions::resetForTesting();
        token = NotificationCenter::defaultCenter().addObserver(
            nullptr, kNetworkReachabilityChangedNotification, nullptr,
            [this](const Notification& n) { notifications.push_back(n); });
    }
    void TearDown() override {
        // The observer's lambda holds this, so it must be gone before the fixture is destroyed.
        NotificationCenter::defaultCenter().removeObserver(token);
        NetworkConditions::resetForTesting();
    }

    // A handle whose callback records the flags it hears, scheduled on the main run loop.
    std::shared_ptr<NetworkReachability> watch(std::shared_ptr<NetworkReachability> handle) {
        // The callback is set before scheduling, so the first report already finds it. It records
        // the target as well as the flags, which lets tests with two handles tell the reports
        // apart.
        handle->setCallback([this](NetworkReachability& r, ReachabilityFlags flags) {
            heard.emplace_back(r.target(), flags);
        });
        EXPECT_TRUE(handle->scheduleWithRunLoop(RunLoop::main()));
        return handle;
    }

    std::shared_ptr<VirtualClock> clock;
    ObserverToken token = 0;
    std::vector<Notification> notifications;
    std::vector<std::pair<std::string, ReachabilityFlags>> heard;
};

TEST(NetworkStatusTest, StatusFromFlags) {
    // A required connection outweighs the reachable bit, giving NotReachable, while the transient
    // and direct bits leave the status as it is.
    const std::pair<ReachabilityFlags, NetworkStatus> cases[] = {
        {0, NetworkStatus::NotReachable},
        {ReachabilityIsWWAN, NetworkStatus::NotReachable},
        {kWiFi, NetworkStatus::ReachableViaWiFi},
        {kWWAN, NetworkStatus::ReachableViaWWAN},
        {kWiFi | ReachabilityConnectionRequired, NetworkStatus::NotReachable},
        {kWiFi | ReachabilityTransientConnection | ReachabilityIsDirect, NetworkStatus::ReachableViaWiFi},
    };
    for (const auto& [flags, status] : cases) EXPECT_EQ(networkStatusForFlags(flags), status) << flags;
}

TEST_F(ReachabilityTest, HostNamesAreCheckedAndLowerCased) {
    for (const char* bad : {"", " host", "a b", "a/b", "tab\there"})
        EXPECT_EQ(NetworkReachability::withHostName(bad), nullptr) << bad;
    // Text of 254 characters is refused for its length alone, since the letter itself is valid;
    // DNS names end at 253.
    EXPECT_EQ(NetworkReachability::withHostName(std::string(254, 'a')), nullptr);
    auto handle = NetworkReachability::withHostName("Open.Example.COM");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->target(), "open.example.com");
    EXPECT_TRUE(handle->isHostName());

    EXPECT_EQ(NetworkReachability::forInternetConnection()->target(), "0.0.0.0");
    EXPECT_EQ(NetworkReachability::forLocalWiFi()->target(), "169.254.0.0");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x0A000102);
    EXPECT_EQ(NetworkReachability::withAddress(address)->target(), "10.0.1.2");
    EXPECT_FALSE(NetworkReachability::withAddress(address)->isHostName());
    address.sin_family = AF_INET6;
    EXPECT_EQ(NetworkReachability::withAddress(address), nullptr);
}

TEST_F(ReachabilityTest, TargetsFollowTheInternetUnlessSetThemselves) {
    auto host = NetworkReachability::withHostName("portal.example.com");
    auto internet = NetworkReachability::forInternetConnection();
    EXPECT_EQ(host->flags(), kWiFi);
    EXPECT_EQ(host->currentStatus(), NetworkStatus::ReachableViaWiFi);

    // Neither handle has to be told: flags are looked up at the time of the call, and the host has
    // no entry of its own yet.
    NetworkConditions::setFlags(kInternetReachabilityTarget, kWWAN);
    EXPECT_EQ(host->currentStatus(), NetworkStatus::ReachableViaWWAN);
    EXPECT_EQ(internet->currentStatus(), NetworkStatus::ReachableViaWWAN);

    // The key matches whatever its case. From here the host has its own entry, so it parts from
    // the internet target.
    NetworkConditions::setFlags("PORTAL.example.com", 0);
    EXPECT_EQ(host->currentStatus(), NetworkStatus::NotReachable);
    EXPECT_EQ(internet->currentStatus(), NetworkStatus::ReachableViaWWAN);

    NetworkConditions::setFlags("portal.example.com", std::nullopt);  // cannot be read
    EXPECT_EQ(host->flags(), std::nullopt);
    EXPECT_EQ(host->currentStatus(), NetworkStatus::NotReachable);

    // Clearing removes the entry, so the host follows the internet target again and reads kWWAN.
    // Setting nullopt above was different: it kept an entry that says the flags cannot be read.
    NetworkConditions::clearFlags("portal.example.com");
    EXPECT_EQ(host->flags(), kWWAN);
}

TEST_F(ReachabilityTest, AHostNameReportsOnceScheduledAndThenEveryChange) {
    auto host = watch(NetworkReachability::withHostName("portal.example.com"));
    EXPECT_TRUE(host->isScheduled());
    EXPECT_TRUE(heard.empty());  // the report comes from the run loop
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], std::make_pair(std::string("portal.example.com"), kWiFi));

    NetworkConditions::setFlags("portal.example.com", 0);
    NetworkConditions::setFlags("portal.example.com", 0);  // no change, no report
    NetworkConditions::setFlags("other.example.com", kWWAN);  // another target
    RunLoop::main().runUntilIdle();
    // One initial report plus one change: of the three calls above, only the first altered this
    // target's flags.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].second, 0u);

    // The change notification follows the callback, with the handle as object.
    ASSERT_EQ(notifications.size(), 2u);
    // Index 0 belongs to the initial report, so index 1 is the change to 0.
    EXPECT_EQ(notifications[1].object, host.get());
    EXPECT_EQ(notifications[1].userInfo.get(kNetworkReachabilityTargetKey), Value("portal.example.com"));
    EXPECT_EQ(notifications[1].userInfo.get(kNetworkReachabilityFlagsKey).toUInt64(), 0u);
}

TEST_F(ReachabilityTest, AnAddressReportsOnlyChangesIncludingThoseOfTheInternetItFollows) {
    auto internet = watch(NetworkReachability::forInternetConnection());
    auto wifi = watch(NetworkReachability::forLocalWiFi());
    RunLoop::main().runUntilIdle();
    // Unlike a host name, an address gives no initial report after scheduling.
    EXPECT_TRUE(heard.empty());

    NetworkConditions::setFlags(kInternetReachabilityTarget, kWWAN);
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(heard.size(), 2u);  // the local WiFi target has no flags of its own: it follows too
    // Reports for one change arrive in the order in which the handles were scheduled.
    EXPECT_EQ(heard[0], std::make_pair(std::string("0.0.0.0"), kWWAN));
    EXPECT_EQ(heard[1], std::make_pair(std::string("169.254.0.0"), kWWAN));
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0].object, internet.get());
    EXPECT_EQ(notifications[1].object, wifi.get());
}

TEST_F(ReachabilityTest, ANumericHostNameNeverReports) {
    auto numeric = watch(NetworkReachability::withHostName("192.168.1.10"));
    auto numeric6 = watch(NetworkReachability::withHostName("::1"));
    NetworkConditions::setFlags("192.168.1.10", 0);
    NetworkConditions::setFlags("::1", 0);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(numeric->currentStatus(), NetworkStatus::NotReachable);  // the flags can still be read
}

TEST_F(ReachabilityTest, UnreadableFlagsAreNotReportedButTheirEndIs) {
    auto host = watch(NetworkReachability::withHostName("api.example.com"));
    RunLoop::main().runUntilIdle();
    // Drops the initial report, so that the counts below cover just the changes.
    heard.clear();
    NetworkConditions::setFlags("api.example.com", std::nullopt);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    NetworkConditions::setFlags("api.example.com", kWiFi);  // readable again, same flags as before: still a change
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(ReachabilityTest, UnschedulingStopsReportsAlreadyOnTheirWay) {
    auto host = watch(NetworkReachability::withHostName("api.example.com"));
    // Two reports could be due now, the initial one and this change; unscheduling before the loop
    // runs must cancel both.
    NetworkConditions::setFlags("api.example.com", 0);
    host->unschedule();
    EXPECT_FALSE(host->isScheduled());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(notifications.empty());

    // Dropping the handle drops its reports too.
    auto other = watch(NetworkReachability::withHostName("other.example.com"));
    // This is the last reference, because scheduling does not keep a handle alive.
    other.reset();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());
}

TEST_F(ReachabilityTest, ReportsCanRunOnAQueue) {
    auto queue = DispatchQueue::createSerial("com.example.reachability");
    auto internet = NetworkReachability::forInternetConnection();
    // The callback may run on another thread than the test, so both sides take this lock before
    // touching the vectors.
    std::mutex mutex;
    std::vector<ReachabilityFlags> onQueue;
    std::vector<std::string> labels;
    internet->setCallback([&](NetworkReachability&, ReachabilityFlags flags) {
        std::lock_guard lock(mutex);
        onQueue.push_back(flags);
        labels.push_back(DispatchQueue::current() ? DispatchQueue::current()->label() : "");
    });
    EXPECT_FALSE(internet->scheduleOnQueue(nullptr));
    ASSERT_TRUE(internet->scheduleOnQueue(queue));
    NetworkConditions::setFlags(kInternetReachabilityTarget, 0);
    // Works as a barrier: a serial queue runs its blocks in order, so the empty block returns
    // after the report queued by setFlags has run. The lock must not be held here, or the callback
    // could never finish and sync would wait forever.
    queue->sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(onQueue, (std::vector<ReachabilityFlags>{0}));
    EXPECT_EQ(labels, (std::vector<std::string>{"com.example.reachability"}));
}

}  // namespace
}  // namespace platform
