// The facade on the virtual clock (TZ=UTC): sessions, the addition event, timed events, strategies, the event texts,
// the device identity and the reachability rule.

#include "tests/TAL/reporter_fixture.h"

#include "TAL/kxjl_decoder.h"
#include "TAL/tal4jc_constants.h"
#include "TAL/tal4jc_event.h"
#include "TAL/tal4jc_helper.h"
#include "TAL/tal4jc_reachability.h"
#include "TAL/tal4jc_slot_udid.h"

#include "platform/foundation/notification_center.h"
#include "platform/net/url_connection.h"
#include "platform/ui/application.h"
#include "share/client/rz_slot_udid.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>

namespace {

using platform::Value;
using taltest::ReporterTest;

// Base for the tests that read events back from the store. Tests that need uploads undo the
// offline state themselves with NetworkConditions::resetForTesting().
class SessionTest : public ReporterTest {
protected:
    void SetUp() override {
        ReporterTest::SetUp();
        setOffline();  // every event is stored, so the events table shows what was posted
    }
    // The stored events as parsed dictionaries, in order.
    std::vector<Value> stored() {
        // Events are written on the reporter's own queue; reading the table before that queue is
        // idle could miss the latest ones.
        tal4jcWaitUntilIdle();
        std::vector<Value> out;
        // Column 1 of the fixture's query is content, the event's JSON text.
        for (const auto& row : events()) out.push_back(objectFromJSONString(row[1])->toValue());
        return out;
    }
    // The "et" codes in order: 2 is a session start, 1000 a custom event and 1001 the account
    // addition.
    std::vector<std::int64_t> types() {
        std::vector<std::int64_t> out;
        for (const auto& event : stored()) out.push_back(event["et"].toInt64());
        return out;
    }
    // Stands in for the application's life cycle: the reporter observes these notifications, so
    // posting one has the effect of a real resume, pause or exit.
    static void post(const char* notification) { platform::NotificationCenter::defaultCenter().post(notification); }
};

TEST_F(SessionTest, TheFirstTouchStartsOneSessionWithTheAccountAddition) {
    // The account has to be set before the start, because the first touch decides whether an
    // addition event is posted.
    TAL4JCConfig::getInstance().setJy("12345");
    TAL4JC::startWithAppkey("JYCapp");
    EXPECT_EQ(types(), (std::vector<std::int64_t>{2, 1001}));
    // The clock starts at 16:53:20 UTC, so 25600 seconds remain until midnight: 1400000000 + 25600
    // = 1400025600.
    EXPECT_EQ(TAL4JC::nextLocalMidnight(), 1400025600u);
    const auto all = stored();
    EXPECT_EQ(all[0]["si"], all[1]["si"]);
    EXPECT_EQ(all[0]["si"].toInt64(), TAL4JC::currentSessionId());
    EXPECT_EQ(all[1]["jy"], Value("12345"));

    // The session start's text, byte for byte, before any online configuration.
    const auto& env = TAL4JCHelper::getInstance()->getEnv();
    // The comparison is on text, so the order of the keys counts as much as their values. The
    // session id, device ids and application version vary and are filled in from the running
    // reporter. There is no "cn" because the device is offline, and the account appears in the
    // addition event, not here.
    const std::string expected =
        "{\"ts\":1400000000,\"si\":" + std::to_string(TAL4JC::currentSessionId()) +
        ",\"mc\":\"02:00:5E:10:00:01\",\"ui\":\"" + env.deviceid + "\",\"ifv\":\"" + *env.ifv +
        "\",\"et\":2,\"ky\":\"JYCapp\",\"ev\":{\"tz\":\"UTC\",\"ov\":\"7.0\",\"av\":\"" + env.app_version +
        "\",\"os\":2,\"sv\":\"0.5.5\",\"lg\":\"en\",\"sr\":\"640x1136\",\"md\":\"iPhone5,2\",\"mf\":\"iPhone\","
        "\"ch\":\"appstore\"},"
        "\"ut\":0,\"cfg\":{\"1\":{},\"2\":{}}}";
    EXPECT_EQ(events()[0][1], expected);
}

TEST_F(SessionTest, AResumeAfterTheTimeoutOrAStopStartsANewSession) {
    TAL4JC::startWithAppkey("k");
    const auto first = TAL4JC::currentSessionId();
    // The default timeout is 30 seconds, so a resume after 29 keeps the session.
    clock_->advance(29);
    post(platform::kApplicationDidBecomeActiveNotification);
    EXPECT_EQ(TAL4JC::currentSessionId(), first);
    // A gap of exactly 30 seconds already counts as timed out.
    clock_->advance(30);
    post(platform::kApplicationWillEnterForegroundNotification);
    const auto second = TAL4JC::currentSessionId();
    EXPECT_NE(second, first);
    EXPECT_EQ(types(), (std::vector<std::int64_t>{2, 2}));

    TAL4JC::stopSession();
    // One second is far below the timeout, so the new session comes from the stop and the explicit
    // start.
    clock_->advance(1);
    TAL4JC::startNewSession();
    EXPECT_NE(TAL4JC::currentSessionId(), second);
    // The first touch at or after midnight starts a new one too.
    const auto third = TAL4JC::currentSessionId();
    // The clock has moved 29 + 30 + 1 = 60 seconds so far, so this advances 25540 and lands
    // exactly on midnight. Resigning active counts as a touch as well.
    clock_->advance(TAL4JC::nextLocalMidnight() - tal4jcNow());
    post(platform::kApplicationWillResignActiveNotification);
    EXPECT_NE(TAL4JC::currentSessionId(), third);
    // Four session starts: the first, the one after the timeout, the one after the stop and the
    // one at midnight.
    EXPECT_EQ(types().size(), 4u);
}

TEST_F(SessionTest, CustomAndTimedEventsCarryTheirKeys) {
    TAL4JC::startWithAppkey("k");
    TAL4JC::trackCustomEvent("", platform::Array{"x"});  // an empty id is accepted here
    TAL4JC::trackCustomKeyValueEvent("", platform::Dictionary{{"a", 1}});  // and ignored here
    TAL4JC::trackCustomKeyValueEvent("kv", platform::Dictionary{{"a", 1}});
    TAL4JC::trackCustomEventBegin("timed", platform::Array{1});
    TAL4JC::trackCustomEventEnd("timed", platform::Array{1});  // same second: du 1
    TAL4JC::trackCustomEventBegin("long", platform::Array{});
    clock_->advance(5);
    TAL4JC::trackCustomEventBegin("long", platform::Array{});  // the first start stays
    clock_->advance(2);
    TAL4JC::trackCustomEventEnd("long", platform::Array{});
    // Ending an event that was not begun posts nothing.
    TAL4JC::trackCustomEventEnd("never", platform::Array{});
    const auto all = stored();
    // The session start, the custom event with the empty id, "kv", "timed" and "long"; the ignored
    // calls leave no rows.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1]["ei"], Value(""));
    EXPECT_EQ(all[1]["ar"], Value(platform::Array{"x"}));
    // A plain event has no "du" key; just the timed ones carry a duration.
    EXPECT_TRUE(all[1]["du"].isNull());
    EXPECT_EQ(all[2]["kv"], Value(platform::Dictionary{{"a", 1}}));
    EXPECT_EQ(all[3]["du"].toInt64(), 1);
    EXPECT_EQ(all[4]["ei"], Value("long"));
    // Measured from the first begin: 5 + 2 seconds. Had the second begin restarted the timer, this
    // would be 2.
    EXPECT_EQ(all[4]["du"].toInt64(), 7);
}

TEST_F(SessionTest, KeyValueTimersAndTheLimitOfRunningTimers) {
    TAL4JC::startWithAppkey("k");
    // A key-value timer is found by its id together with its properties, and the order of the
    // properties is part of that match. The end call must therefore pass them in the order used at
    // the begin.
    const platform::Dictionary props{{"b", 2}, {"a", "x"}};
    TAL4JC::trackCustomKeyValueEventBegin("kv", props);
    clock_->advance(3);
    TAL4JC::trackCustomKeyValueEventEnd("kv", platform::Dictionary{{"a", "x"}, {"b", 2}});  // another order: no timer
    TAL4JC::trackCustomKeyValueEventEnd("kv", props);
    TAL4JC::trackCustomKeyValueEventEnd("kv", props);  // ended already
    TAL4JC::trackCustomKeyValueEventBegin("", props);  // an empty id starts nothing
    TAL4JC::trackCustomKeyValueEventEnd("", props);
    auto all = stored();
    // The session start and one "kv" event. The end in another order, the repeated end and the
    // pair with an empty id add nothing.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["ei"], Value("kv"));
    EXPECT_EQ(all[1]["kv"], Value(props));
    EXPECT_EQ(all[1]["du"].toInt64(), 3);

    // With 1024 timers running a new one is not started; an old one still ends.
    for (int i = 0; i < 1024; ++i) TAL4JC::trackCustomEventBegin("t" + std::to_string(i), platform::Array{});
    TAL4JC::trackCustomEventBegin("over", platform::Array{});
    // Since "over" was refused at its begin, its end finds no timer and posts nothing.
    TAL4JC::trackCustomEventEnd("over", platform::Array{});
    TAL4JC::trackCustomEventEnd("t0", platform::Array{});
    all = stored();
    ASSERT_EQ(all.size(), 3u);
    // Reaching the limit blocks new timers but leaves the running ones intact, the oldest
    // included.
    EXPECT_EQ(all[2]["ei"], Value("t0"));
}

TEST_F(SessionTest, StatisticsOffRecordsNothing) {
    TAL4JCConfig::getInstance().setStatEnable(false);
    TAL4JC::startWithAppkey("k");
    TAL4JC::trackCustomEvent("e", std::nullopt);
    TAL4JC::reportJY("1");
    // Zero means that no session has begun: with the switch off, neither the start nor the
    // tracking calls open one.
    EXPECT_EQ(TAL4JC::currentSessionId(), 0u);
    tal4jcWaitUntilIdle();
    // The switch is asked before the key is stored, so the refused start leaves the configuration
    // untouched.
    EXPECT_FALSE(TAL4JCConfig::getInstance().appkey());
    TAL4JC::startWithAppkey("");
    EXPECT_FALSE(TAL4JCConfig::getInstance().appkey());
}

TEST_F(SessionTest, TheAdditionFlagAndReportJY) {
    TAL4JC::startWithAppkey("k");
    TAL4JC::trackCustomEvent("e", std::nullopt);  // no account yet: the addition counts as sent, nothing posted
    TAL4JCConfig::getInstance().setJy("7");
    TAL4JC::trackCustomEvent("e", std::nullopt);
    TAL4JC::reportJY("8");  // posted even though the flag is set
    // The first custom event sets the flag without an account, so the second one posts no addition
    // although an account is set by then. The single 1001 comes from reportJY, which does not
    // consult the flag.
    EXPECT_EQ(types(), (std::vector<std::int64_t>{2, 1000, 1000, 1001}));
}

TEST_F(SessionTest, JYConnectStartUsesThePrefixAndStrategyFive) {
    platform::NetworkConditions::resetForTesting();
    // The network is Wi-Fi again, and with smart reporting on, events would go out at once and
    // hide the periodic strategy.
    TAL4JCConfig::getInstance().setSmartReporting(false);
    startCollector();
    TAL4JC::start4JYConnect("900");
    EXPECT_EQ(TAL4JCConfig::getInstance().appkey(), std::string(kTAL4JCAppKeyPrefix) + "900");
    EXPECT_EQ(TAL4JCConfig::getInstance().channel(), "JYConnect");
    tal4jcWaitUntilIdle();
    // The first event is stored and the time recorded, nothing sent.
    EXPECT_EQ(events().size(), 1u);
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("TAL4JC_SDK_DATA_SENT_TS"), 1400000000);

    // The default period is 1440 minutes, or 86400 seconds, so this stops one second short of it.
    clock_->advance(86399);
    TAL4JC::trackCustomEvent("a", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_TRUE(uploads().empty());
    // The period is now exactly reached, and that is enough to send: the comparison includes the
    // boundary.
    clock_->advance(1);
    TAL4JC::trackCustomEvent("b", std::nullopt);
    tal4jcWaitUntilIdle();
    // One upload together with an empty table shows that what had been waiting went out in a
    // single request.
    ASSERT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(events().empty());
    // The recorded time moves to the moment of sending, 1400000000 + 86400, and the next period
    // counts from there.
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("TAL4JC_SDK_DATA_SENT_TS"), 1400086400);
}

TEST_F(SessionTest, StrategiesRouteOnlineEvents) {
    platform::NetworkConditions::resetForTesting();
    TAL4JCConfig::getInstance().setSmartReporting(false);
    startCollector();
    // Neither number is a strategy the reporter handles, so events are neither stored nor sent.
    // The session start caused by the first touch is dropped here too, which is why the next step
    // sees a single upload.
    for (int strategy : {0, 7}) {
        TAL4JCConfig::getInstance().setReportStrategy(strategy);
        TAL4JC::trackCustomEvent("dropped", std::nullopt);
    }
    tal4jcWaitUntilIdle();
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(uploads().empty());

    TAL4JCConfig::getInstance().setReportStrategy(1);
    TAL4JC::trackCustomEvent("now", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_TRUE(events().empty());

    TAL4JCConfig::getInstance().setReportStrategy(2);
    // Under strategy 2 events wait until three are stored: "b1" and "b2" stay in the table, and
    // "b3" completes the batch.
    TAL4JCConfig::getInstance().setMinBatchReportCount(3);
    TAL4JC::trackCustomEvent("b1", std::nullopt);
    TAL4JC::trackCustomEvent("b2", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(events().size(), 2u);
    TAL4JC::trackCustomEvent("b3", std::nullopt);
    tal4jcWaitUntilIdle();
    // Just one more than before, so the three events shared one upload.
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_TRUE(events().empty());
}

// An event that finds Wi-Fi goes at once whatever the strategy while smartReporting is on; strategy 4 sends on
// Wi-Fi only.
TEST_F(SessionTest, WiFiSendsAtOnceAndStrategyFourWaitsForIt) {
    platform::NetworkConditions::resetForTesting();
    startCollector();
    TAL4JCConfig::getInstance().setReportStrategy(3);
    // There was no explicit start, so this call is the first touch and posts a session start ahead
    // of its own event.
    TAL4JC::trackCustomEvent("smart", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(uploads().size(), 2u);  // the session start, then the event
    EXPECT_TRUE(events().empty());

    TAL4JCConfig::getInstance().setSmartReporting(false);
    TAL4JCConfig::getInstance().setReportStrategy(4);
    // Reachable, but over the mobile network: strategy 4 stores the event instead of sending it.
    platform::NetworkConditions::setFlags(platform::kInternetReachabilityTarget,
                                          platform::ReachabilityReachable | platform::ReachabilityIsWWAN);
    TAL4JC::trackCustomEvent("mobile", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(uploads().size(), 2u);
    EXPECT_EQ(events().size(), 1u);
    platform::NetworkConditions::resetForTesting();
    TAL4JC::trackCustomEvent("wifi", std::nullopt);
    tal4jcWaitUntilIdle();
    EXPECT_EQ(uploads().size(), 4u);  // the event, then the one that waited
    EXPECT_TRUE(events().empty());
}

// The reporter's page is kept; the application's end closes the database (its write-ahead log goes with it).
TEST_F(SessionTest, ThePageIsKeptAndTheApplicationsEndClosesTheStore) {
    TAL4JC::startWithAppkey("k");
    auto reporter = TAL4JC::getInstance();
    EXPECT_EQ(reporter->currentPage(), "");
    reporter->setCurrentPage("home");
    EXPECT_EQ(reporter->currentPage(), "home");
    EXPECT_EQ(reporter->getTaskQueue()->label(), "JCKestrelAnalysis");
    tal4jcWaitUntilIdle();
    // SQLite keeps this file next to the database while a connection is open and removes it when
    // the last one closes cleanly, so its absence shows that the store was closed.
    const auto wal = database().string() + "-wal";
    EXPECT_TRUE(std::filesystem::exists(wal));
    TAL4JCConfig::getInstance().setStatEnable(false);  // closing does not ask the switch
    post(platform::kApplicationWillTerminateNotification);
    EXPECT_FALSE(std::filesystem::exists(wal));
}

TEST_F(ReporterTest, BothSlotUDIDClassesAgreeAndTheReporterAdoptsTheMajority) {
    const std::string a(40, 'a'), b(40, 'b');
    for (int n = 0; n < 3; ++n) {
        // Slots 0 and 1 hold a, and slot 2 holds b, so a wins by two to one.
        auto pb = platform::Pasteboard::withName(sdk::slotUDIDSlotName(n), true);
        ASSERT_TRUE(pb->setPersistent(true).ok());
        ASSERT_TRUE(sdk::SlotUDID::setDictForPasteboard(
                        platform::Dictionary{{"SlotUDID", n == 2 ? b : a}, {"SlotUDID_appUID", "other"}}, *pb)
                        .ok());
    }
    // A cached id would be returned without looking at the slots that were just filled.
    TAL4JCSlotUDID::clearCacheForTesting();
    EXPECT_EQ(TAL4JCSlotUDID::value(), a);
    // Passing false opens the slot without creating it. The test filled slots 0 to 2, so finding
    // slot 3 shows that reading the value also wrote the winning id into a further slot.
    auto slot3 = platform::Pasteboard::withName(sdk::slotUDIDSlotName(3), false);
    ASSERT_TRUE(slot3);
    EXPECT_EQ(sdk::SlotUDID::getDictFromPasteboard(*slot3).get("SlotUDID"), Value(a));
    RZSlotUDID::clearCacheForTesting();
    EXPECT_EQ(RZSlotUDID::value(), TAL4JCSlotUDID::value());
    EXPECT_EQ(TAL4JCHelper::getInstance()->getEnv().deviceid, a);

    TAL4JCSlotUDID::setOptOut(true);
    platform::Error error;
    // Opting out gives a placeholder of forty zeros and reports error code 1, so callers still get
    // a string of the usual length.
    EXPECT_EQ(TAL4JCSlotUDID::valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error.code, 1);
    TAL4JCSlotUDID::setOptOut(false);
    // Opting out did not erase the stored id: it returns once the choice is reversed.
    EXPECT_EQ(TAL4JCSlotUDID::value(), a);
    // Both caches outlive a test's fixture, so they are emptied to keep this id out of later
    // tests.
    TAL4JCSlotUDID::clearCacheForTesting();
    RZSlotUDID::clearCacheForTesting();
}

TEST_F(ReporterTest, EnvironmentLeavesOutWhatIsMissingAndFindsJailbreakPaths) {
    auto helper = TAL4JCHelper::getInstance();
    EXPECT_EQ(helper->getEnv().language, "en");  // the platform's preferred language: the application sets none
    EXPECT_FALSE(helper->getEnv().jailbroken);
    // The environment is collected once and kept, so without this reset the new language and root
    // folder would go unnoticed.
    TAL4JCHelper::resetForTesting();
    platform::UserDefaults::standard()->setArray("AppleLanguages", platform::Array{"de", "en"});
    // The jailbreak check looks for known paths below the device root. Building one in the
    // temporary folder keeps the result independent of the machine that runs the test.
    ASSERT_TRUE(platform::createDirectories(dir_.path() / "root/private/var/lib/apt").ok());
    TAL4JCHelper::setDeviceRootForTesting(dir_.path() / "root");
    // Held as a copy, so the root can be put back before the checks.
    const TAL4JCEnv env = TAL4JCHelper::getInstance()->getEnv();
    TAL4JCHelper::setDeviceRootForTesting(std::nullopt);
    EXPECT_EQ(env.language, "de");
    EXPECT_TRUE(env.jailbroken);
    EXPECT_EQ(env.sdk_version, "0.5.5");
    EXPECT_EQ(env.devicename, "iPhone5,2");

    platform::Device::setNetworkInterfaces({});
    // Without an interface the call returns this text in place of an address, so callers cannot
    // take a non-empty result for a real one.
    EXPECT_EQ(TAL4JCHelper::getMacAddress(), "if_nametoindex failure");
    EXPECT_FALSE(TAL4JCHelper::isWiFiAvailable());
    platform::Device::resetNetworkInterfaces();
    EXPECT_EQ(TAL4JCHelper::getMacAddress(), "02:00:5E:10:00:01");
    EXPECT_TRUE(TAL4JCHelper::isWiFiAvailable());
}

// The settings a fresh reporter starts with.
TEST_F(ReporterTest, TheSettingsStartAtTheirDefaults) {
    const TAL4JCConfig& config = TAL4JCConfig::getInstance();
    EXPECT_EQ(config.maxSendRetryCount(), 3u);
    EXPECT_TRUE(config.smartReporting());
    EXPECT_EQ(config.minBatchReportCount(), 30u);
    EXPECT_TRUE(config.autoExceptionCaught());
    EXPECT_EQ(config.maxLoadEventCount(), 30u);
    // In minutes: 1440 is one day, the 86400 seconds that the periodic strategy waits.
    EXPECT_EQ(config.sendPeriodMinutes(), 1440u);
    EXPECT_EQ(config.maxStoreEventCount(), 1024u);
    EXPECT_EQ(config.maxParallelTimingEvents(), 1024u);
    EXPECT_EQ(config.channel(), "appstore");
    EXPECT_EQ(config.reportStrategy(), 3);
    EXPECT_EQ(config.sessionTimeoutSecs(), 30u);
    // The key and the account start as absent, which differs from an empty string.
    EXPECT_EQ(config.appkey(), std::nullopt);
    EXPECT_FALSE(config.debugEnable());
    EXPECT_EQ(config.jy(), std::nullopt);
    EXPECT_TRUE(config.statEnable());
}

// A session start names the network it found ("cn": Wi-Fi, the mobile network, or nothing without one) and marks a
// jailbroken device ("jb" 1, nothing otherwise); our devices have no mobile carrier, so "op" never appears.
TEST_F(ReporterTest, ASessionStartNamesTheNetworkAndMarksAJailbrokenDevice) {
    using namespace platform;
    // One network state and jailbreak setting, with the "cn" expected from them; an empty cn means
    // that the key must be missing.
    struct Case {
        std::optional<ReachabilityFlags> flags;
        bool jailbroken;
        std::optional<std::string> cn;
    };
    ASSERT_TRUE(createDirectories(dir_.path() / "root/Applications/Cydia.app").ok());
    const Case cases[] = {
        {ReachabilityReachable, false, "WIFI"},
        {ReachabilityReachable | ReachabilityIsWWAN, true, "CellNetwork"},
        {0u, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cn.value_or("no network"));
        NetworkConditions::setFlags(kInternetReachabilityTarget, c.flags);
        // The helper keeps the environment it collected, so each case needs a fresh one to see its
        // own root folder.
        TAL4JCHelper::resetForTesting();
        TAL4JCHelper::setDeviceRootForTesting(c.jailbroken ? std::optional(dir_.path() / "root") : std::nullopt);
        // Builds the dictionary directly, with no reporter running and nothing stored.
        const Dictionary start = TAL4JCSessionEnv().toDictionary();
        TAL4JCHelper::setDeviceRootForTesting(std::nullopt);
        const auto* ev = start.get("ev").dictionaryIf();
        ASSERT_NE(ev, nullptr);
        // Looks the key up before reading it, so a missing "cn" is told apart from one with an
        // empty value.
        EXPECT_EQ(ev->find("cn") ? std::optional(ev->get("cn").toString()) : std::nullopt, c.cn);
        EXPECT_FALSE(ev->contains("op"));
        EXPECT_EQ(start.contains("jb"), c.jailbroken);
        if (c.jailbroken) {
            EXPECT_EQ(start.get("jb"), Value(1));
        }
    }
}

TEST_F(ReporterTest, ReachabilityRuleStatusAndFlagText) {
    using namespace platform;
    auto reachability = TAL4JCReachability::reachabilityForInternetConnection();
    ASSERT_TRUE(reachability);
    // The status is 2 for Wi-Fi, 1 for the mobile network and 0 for no usable connection.
    EXPECT_EQ(reachability->currentReachabilityStatus(), 2);
    // Each flag has a fixed place in the text and shows a dash when unset: W and R come first,
    // then seven more after the space.
    EXPECT_EQ(reachability->currentReachabilityFlags(), "-R -------");
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityReachable | ReachabilityIsWWAN);
    EXPECT_EQ(reachability->currentReachabilityStatus(), 1);
    EXPECT_EQ(reachability->currentReachabilityFlags(), "WR -------");
    reachability->setReachableOnWWAN(false);
    // The flags have not changed; refusing the mobile network is enough to turn status 1 into 0.
    EXPECT_EQ(reachability->currentReachabilityStatus(), 0);
    // The reachable flag alone does not decide: a transient connection that still has to be
    // established counts as unreachable.
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityReachable | ReachabilityConnectionRequired |
                                                                  ReachabilityTransientConnection);
    EXPECT_FALSE(reachability->isReachable());
    // No value stands for flags that could not be read, and the class treats that as no flags at
    // all.
    NetworkConditions::setFlags(kInternetReachabilityTarget, std::nullopt);
    EXPECT_FALSE(reachability->isReachable());
    EXPECT_EQ(reachability->reachabilityFlags(), 0u);
    EXPECT_EQ(reachability->currentReachabilityString(), "No Connection");

    // The connection kinds, one flag set at a time.
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityConnectionRequired | ReachabilityConnectionOnTraffic);
    EXPECT_TRUE(reachability->isConnectionRequired());
    EXPECT_TRUE(reachability->connectionRequired());
    EXPECT_TRUE(reachability->isConnectionOnDemand());
    EXPECT_FALSE(reachability->isInterventionRequired());
    // The c marks a required connection and the C one that is set up on traffic.
    EXPECT_EQ(reachability->currentReachabilityFlags(), "-- c--C---");
    NetworkConditions::setFlags(kInternetReachabilityTarget,
                                ReachabilityConnectionRequired | ReachabilityInterventionRequired);
    // A required connection is on demand just when traffic or a demand can bring it up; here the
    // user has to step in.
    EXPECT_FALSE(reachability->isConnectionOnDemand());
    EXPECT_TRUE(reachability->isInterventionRequired());
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityConnectionOnDemand);
    EXPECT_FALSE(reachability->isConnectionOnDemand());  // only with a connection required
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityReachable);
    EXPECT_EQ(reachability->currentReachabilityString(), "WiFi");
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityReachable | ReachabilityIsWWAN);
    // Still off from the earlier step. Without turning it on again, the mobile network would not
    // read as "Cellular".
    reachability->setReachableOnWWAN(true);
    EXPECT_EQ(reachability->currentReachabilityString(), "Cellular");

    // The other targets: a host, an address and the link-local network.
    EXPECT_TRUE(TAL4JCReachability::reachabilityWithHostname("collector.example"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // A zeroed address with nothing but its family set is accepted as a target.
    EXPECT_TRUE(TAL4JCReachability::reachabilityWithAddress(address));
    auto local = TAL4JCReachability::reachabilityForLocalWiFi();
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->reachableOnWWAN());
}

TEST_F(ReporterTest, TheNotifierCallsItsBlocksAndPostsOnTheMainQueue) {
    using namespace platform;
    auto reachability = TAL4JCReachability::reachabilityForInternetConnection();
    // The blocks run on the notifier's queue while the test waits on its own thread, so the lock
    // guards both counters and the condition wakes the wait.
    std::mutex m;
    std::condition_variable changed;
    int reachable = 0, unreachable = 0;
    reachability->setReachableBlock([&](TAL4JCReachability&) {
        std::lock_guard lock(m);
        ++reachable;
        changed.notify_all();
    });
    reachability->setUnreachableBlock([&](TAL4JCReachability&) {
        std::lock_guard lock(m);
        ++unreachable;
        changed.notify_all();
    });
    EXPECT_TRUE(reachability->reachableBlock());
    EXPECT_TRUE(reachability->unreachableBlock());
    int posted = 0;
    // Registered for this one sender, so notifications from other reachability objects are not
    // counted. The counter needs no lock because the observer runs on the main queue, which this
    // test drives itself.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, kTAL4JCReachabilityChangedNotification, reachability.get(), [&](const Notification&) { ++posted; });
    // Started after the blocks and the observer are in place, so the first change cannot slip past
    // them.
    ASSERT_TRUE(reachability->startNotifier());
    // Two changes, lost and then regained, so each block is expected exactly once.
    NetworkConditions::setFlags(kInternetReachabilityTarget, 0u);
    NetworkConditions::setFlags(kInternetReachabilityTarget, ReachabilityReachable);
    {
        std::unique_lock lock(m);
        // Waits for the sum of both counters, since a single wake-up may come after the first
        // change alone. The ten-second limit turns a lost call into a failure instead of a hang.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return reachable + unreachable == 2; }));
        EXPECT_EQ(unreachable, 1);
        EXPECT_EQ(reachable, 1);
    }
    // The notification follows each block on the main queue (posted from the notifier's queue, which the settle
    // waits for).
    ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(posted, 2);
    // The blocks and the observer refer to local variables of this test, so both must be
    // disconnected before it returns; the notification center itself lives on.
    reachability->stopNotifier();
    NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
