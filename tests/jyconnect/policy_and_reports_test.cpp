// The policy configuration and the statistics reports, against the loopback fake, on the virtual clock.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_store.h"
#include "platform/foundation/file_size_limits.h"
#include "tests/support/temp_dir.h"

#include "tests/support/sqlite_rows.h"
#include "platform/core/log.h"
#include "platform/plist/property_list.h"

#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using jytest::JYConnectTest;
using platform::Value;

// Follows the policy configuration from the server's reply to its effects. ConfigManager merges
// the known reply keys into its entries, saves them to a property list in the documents folder and
// sets the reporter's switch, and the native KSDataReport operations obey that configuration. The
// manager, the reporter's settings and the file are shared state, so a test plants a file before
// the manager is first used. Network results are read only after settle(), and stored events only
// after tal4jcWaitUntilIdle(). Time moves only when a test advances the clock.
class Policy : public JYConnectTest {
protected:
    void SetUp() override {
        JYConnectTest::SetUp();
        reporterOn();
    }
    // Stands in front of the base fixture's function of the same name, so that a server started in
    // these tests also receives the policy requests.
    void startServer(Responder responder) {
        JYConnectTest::startServer(std::move(responder));
        servePolicy();
    }
    std::filesystem::path file() const { return platform::Home::documents() / "KSSdkConfig.plist"; }
    // Every stored analytics event's text, one per line.
    static std::string storedEvents() {
        std::string out;
        const auto file = platform::Home::documents() / TAL4JCStore::kDatabaseName;
        // Reads the reporter's SQLite table directly. An event still on its way is not in it yet,
        // so a test lets the reporter go idle first.
        for (const auto& row : testsupport::sqliteRows(file, "select content from events")) out += row[0] + "\n";
        return out;
    }
    // Reads the file and not the manager's memory, to show what would survive a restart. A reply
    // must have been saved before this is called, since the contents are used as a dictionary
    // without a further test.
    platform::Dictionary saved() const {
        auto bytes = platform::readFile(file(), platform::kMaxPropertyListFileLength);
        EXPECT_TRUE(bytes.ok());
        return *platform::readPropertyList(bytes->view())->dictionaryIf();
    }
};

TEST_F(Policy, FirstReportAsksThePolicyServerThenTracksTheEvent) {
    startServer(jytest::reply("{\"Common_frequency\":2}"));
    // Supplies both client_id and oauth_consumer_key in the query below, so it has to be set
    // before the first report.
    ConfigManager::setSessionAppid("101947263");
    platform::LogCapture log;
    EXPECT_TRUE(ConfigManager::GetInstance()->isDataReportEnable());
    // The default time stamp is 0, so the 24 hours of the default frequency ran out long ago and
    // the first report asks for the policy at once.
    KSDataReport::talReportApi("user/set_user_face");
    settle();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].path, "/jyconnectopen/openapi/policy_conf");
    EXPECT_EQ(seen()[0].query,
              "client_id=101947263&sdkv=2.2&sdkp=i&status_os=7.0&status_version=7&status_machine=iPhone5%2C2&"
              "format=json&oauth_consumer_key=101947263");
    // The saved reply: frequency 2 hours, stamped now.
    const auto config = saved();
    EXPECT_EQ(config.get("ConfigTimeFrequency").toDouble(), 2.0);
    EXPECT_EQ(config.get("ConfigTimeStamp").toDouble(), jytest::kStartUnix);
    EXPECT_TRUE(TAL4JCConfig::getInstance().statEnable());
    // The event reached the reporter's store.
    tal4jcWaitUntilIdle();
    EXPECT_NE(storedEvents().find("\"ei\":\"requireApi\",\"ar\":[\"user/set_user_face\"]"), std::string::npos)
        << storedEvents();

    // Not due at 7,200 s; due just after.
    clock_->advance(7200);
    KSDataReport::talReportApi("story");
    settle();
    EXPECT_EQ(seen().size(), 1u);
    clock_->advance(1);
    KSDataReport::talReportApi("story");
    settle();
    EXPECT_EQ(seen().size(), 2u);
}

// The switches a fresh installation starts with, and the reply key that replaces each one.
TEST_F(Policy, TheDefaultsAndTheReplyKeysThatReplaceThem) {
    auto manager = ConfigManager::GetInstance();
    // The spelling matters: CommonSSo and CommonSSoPlazaVersion have a small "o" where
    // CommonSSOPlazaSchema has a capital one, and both the file and the lookups use these exact
    // keys.
    const platform::Dictionary defaults{{"DataReportEnable", true},     {"SafariEnable", true},
                                        {"WebViewEnable", true},        {"ConfigTimeStamp", 0.0},
                                        {"ConfigTimeFrequency", 24.0},  {"CommonSSo", 1},
                                        {"CommonSSoPlazaVersion", "3.5.0"}, {"CommonSSOPlazaSchema", "newplazasdk"}};
    EXPECT_EQ(manager->config(), defaults);
    EXPECT_EQ(manager->config().keys(), defaults.keys());

    startServer(jytest::reply("{\"Common_ta_enable\":0,\"Common_frequency\":6,\"Common_SSO\":2,"
                              "\"Common_SSO_PlazaVersion\":\"4.0\",\"Common_SSO_PlazaSchema\":\"p\"}"));
    // Asks the server directly; no report is needed to set it off.
    manager->requestConfig();
    settle();
    const auto& config = manager->config();
    EXPECT_FALSE(manager->isDataReportEnable());
    EXPECT_EQ(config.get("ConfigTimeFrequency").toDouble(), 6.0);
    EXPECT_EQ(config.get("CommonSSo").toInt64(), 2);
    EXPECT_EQ(config.get("CommonSSoPlazaVersion"), Value("4.0"));
    EXPECT_EQ(config.get("CommonSSOPlazaSchema"), Value("p"));
    EXPECT_EQ(config.get("SafariEnable"), Value(true));  // no reply key replaces the stored switches
    // The file must agree with the entries in memory, or the next start would bring the old
    // version back.
    EXPECT_EQ(saved().get("CommonSSoPlazaVersion"), Value("4.0"));
}

TEST_F(Policy, RefusedOrEmptyRepliesChangeNothing) {
    startServer(jytest::reply("{\"ret\":1,\"Common_ta_enable\":0}"));
    auto manager = ConfigManager::GetInstance();
    // Turned off by hand, against the default policy, so that the checks below can tell a reply
    // that leaves the switch alone from one that sets it.
    TAL4JCConfig::getInstance().setStatEnable(false);
    manager->requestConfig();
    settle();
    // A ret of 1 refuses the whole reply, so its Common_ta_enable of 0 is not applied either.
    EXPECT_FALSE(platform::fileExists(file()));
    EXPECT_TRUE(manager->isDataReportEnable());
    EXPECT_FALSE(TAL4JCConfig::getInstance().statEnable());  // the switch was not touched

    // Replaces the answer of the running server. This reply is accepted but holds no known key:
    // DataReportEnable is still true, and the switch turned off above is therefore set on again.
    responder_ = jytest::reply("{\"other\":1}");
    manager->requestConfig();
    settle();
    EXPECT_FALSE(platform::fileExists(file()));  // nothing known: not saved
    EXPECT_TRUE(TAL4JCConfig::getInstance().statEnable());  // but the switch follows the entries

    // Entries are judged one by one. The text "x" is passed over for the numeric CommonSSo, which
    // keeps its default of 1, while the other two entries of the same reply are applied and saved.
    responder_ = jytest::reply("{\"Common_ta_enable\":0,\"Common_SSO_PlazaSchema\":\"s\",\"Common_SSO\":\"x\"}");
    manager->requestConfig();
    settle();
    EXPECT_FALSE(manager->isDataReportEnable());
    EXPECT_EQ(saved().get("CommonSSOPlazaSchema"), Value("s"));
    EXPECT_EQ(saved().get("CommonSSo").toInt64(), 1);  // a string is not taken for a number entry
    EXPECT_FALSE(TAL4JCConfig::getInstance().statEnable());
}

// A second policy request while the first runs does not cancel it: both replies are applied.
TEST_F(Policy, TwoRequestsInARowApplyBothReplies) {
    // Atomic because the handler counts on the server's side while the test reads the value.
    std::atomic<int> served{0};
    startServer([&served](const httplib::Request&, httplib::Response& res) {
        // The two replies have no key in common, so the outcome is the same in whichever order
        // they are applied. It holds only if each is merged into the current entries; starting
        // again from the defaults would lose the other one's value.
        res.set_content(served++ == 0 ? "{\"Common_frequency\":2}" : "{\"Common_SSO_PlazaSchema\":\"s\"}",
                        "text/plain");
    });
    auto manager = ConfigManager::GetInstance();
    manager->requestConfig();
    manager->requestConfig();
    settle();
    EXPECT_EQ(served.load(), 2);
    EXPECT_EQ(manager->config().get("ConfigTimeFrequency").toDouble(), 2.0);
    EXPECT_EQ(manager->config().get("CommonSSOPlazaSchema"), Value("s"));
    EXPECT_EQ(saved().get("ConfigTimeFrequency").toDouble(), 2.0);
    EXPECT_EQ(saved().get("CommonSSOPlazaSchema"), Value("s"));
}

// A file that cannot be the configuration (damaged, far over its limit, a pipe, a folder) reads as the defaults; it is
// logged with what it is and kept aside whole, and the next accepted reply is saved in its place.
TEST_F(Policy, AnUnreadableFileReadsAsTheDefaultsAndIsKeptAside) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* said;
    };
    // The sparse file claims 1 << 40 = 1099511627776 bytes while taking up hardly any disk space,
    // against a limit of 16777216, which is 16 MiB. The shift is done in 64 bits because it would
    // overflow an int.
    const Case cases[] = {
        {"damaged bytes", [&] { testsupport::writeFile(file(), "garbage"); }, "not a property list"},
        {"a sparse file of 1 TiB", [&] { ASSERT_TRUE(testsupport::writeSparseFile(file(), std::uint64_t(1) << 40)); },
         ": 1099511627776 bytes, over the limit of 16777216 bytes"},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, ": not a regular file (a named pipe)"},
        {"a folder", [&] { fs::create_directories(file() / "inside"); }, ": Is a directory"},
    };
    startServer(jytest::reply("{\"Common_frequency\":3}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is read when the manager is made, so each case needs a new one.
        ConfigManager::resetForTesting();
        // Clears away what the case before had set aside, so that the expected name ends in -1
        // every time.
        fs::remove_all(fs::path(file().string() + ".unreadable-1"));
        fs::remove_all(file());
        c.plant();
        // Only the kind of file is noted, without opening it: opening a pipe that has no writer
        // would block. The same kind under the new name then shows that the thing itself was
        // moved.
        const auto planted = fs::symlink_status(file()).type();
        platform::LogCapture log;
        auto manager = ConfigManager::GetInstance();
        EXPECT_EQ(manager->config(), ConfigManager::defaults());
        EXPECT_TRUE(manager->isDataReportEnable());
        EXPECT_EQ(fs::symlink_status(file().string() + ".unreadable-1").type(), planted);
        // Taken before the policy request below, which would add lines of its own to the two
        // expected here.
        const auto lines = log.messages("jyconnect");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("KSSdkConfig.plist cannot be used: ")) << lines[0];
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "KSSdkConfig.plist moved aside to " + file().string() + ".unreadable-1");
        manager->requestConfig();
        settle();
        EXPECT_EQ(saved().get("ConfigTimeFrequency").toDouble(), 3.0);  // saving works again
    }
}

TEST_F(Policy, AFileReplacesTheDefaultsEntirely) {
    auto bytes = platform::writePropertyList(Value(platform::Dictionary{{"DataReportEnable", false}}),
                                             platform::PlistFormat::Xml);
    ASSERT_TRUE(platform::writeFileAtomically(file(), *bytes).ok());
    auto manager = ConfigManager::GetInstance();
    EXPECT_FALSE(manager->isDataReportEnable());
    // The file holds one entry and so does the configuration. The defaults are used when there is
    // no usable file; they do not fill the gaps of one that was read.
    EXPECT_EQ(manager->config().size(), 1u);
}

TEST_F(Policy, StatisticsReports) {
    startServer(jytest::reply(""));
    // With no version given, qver falls back to the client's own ios.SDK.1.8.
    EXPECT_TRUE(KSDataReport::reportData(0, std::string("10653"), "101947263", std::nullopt));
    settle();
    // The time is cut to whole seconds, so 2.9 goes out as elt=2 and not 3. A report made without
    // a time has no elt at all.
    EXPECT_TRUE(KSDataReport::reportDataWithTime(0, std::string("10653"), "101947263", 2.9, std::string("v")));
    settle();
    // A true result does not mean that something was sent: this report is skipped and still
    // answers true, while a missing action answers false. Neither adds to the two requests counted
    // below.
    EXPECT_TRUE(KSDataReport::reportData(1, std::string("10653"), "101947263", std::nullopt));  // skipped
    EXPECT_FALSE(KSDataReport::reportData(0, std::nullopt, "101947263", std::nullopt));         // no action
    settle();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].path, "/report/report");
    EXPECT_EQ(seen()[0].query, "strValue=101947263&nValue=10653&qver=ios.SDK.1.8&tag=0");
    EXPECT_EQ(seen()[1].query, "strValue=101947263&nValue=10653&qver=v&elt=2&tag=0");
}

// With the policy's switch off, the native report operations send nothing, while the script's operations reach the
// reporter without asking it; the statistics GET carries what it is given.
TEST_F(Policy, ScriptOperationsReachTheReporterWhateverThePolicySays) {
    startServer(jytest::reply(""));
    auto manager = ConfigManager::GetInstance();
    // This is a copy, so the change below takes effect only once it is handed back through
    // setConfig.
    auto config = manager->config();
    config.set("DataReportEnable", false);
    manager->setConfig(config);
    // Each operation gets a value of its own, so the stored text shows which path let it through:
    // 111 and native must be missing, 222 and scripted must be there.
    KSDataReport::talSetAccount("111");
    KSDataReport::talReportApi("native");
    KSDataReport::js_talSetAccount("222");
    KSDataReport::js_talReportApi("scripted", "t");
    KSDataReport::js_trackCustomKVEvent("kv", {{"a", 1}});
    KSDataReport::js_trackCustomBeginKVEvent("timed", {{"b", 2}});
    // The reporter takes the duration from the virtual clock, so these 2 seconds come out as
    // "du":2. The end call repeats the name and the properties of the begin call.
    clock_->advance(2);
    KSDataReport::js_trackCustomEndKVEvent("timed", {{"b", 2}});
    KSDataReport::http(KestrelParams{{"strValue", Value("1")}, {"nValue", Value("9")}});
    settle();
    tal4jcWaitUntilIdle();
    const std::string events = storedEvents();
    EXPECT_EQ(events.find("\"jy\":\"111\""), std::string::npos) << events;
    EXPECT_EQ(events.find("native"), std::string::npos) << events;
    EXPECT_NE(events.find("\"jy\":\"222\""), std::string::npos) << events;
    EXPECT_NE(events.find("\"ei\":\"scripted\",\"ar\":[\"t\"]"), std::string::npos) << events;
    EXPECT_NE(events.find("\"ei\":\"kv\",\"kv\":{\"a\":1}"), std::string::npos) << events;
    EXPECT_NE(events.find("\"ei\":\"timed\",\"kv\":{\"b\":2},\"du\":2"), std::string::npos) << events;
    // The statistics GET may reach the server before or after a policy request made meanwhile: look for it by path.
    std::vector<std::string> reportQueries;
    for (const auto& r : seen())
        if (r.path == "/report/report") reportQueries.push_back(r.query);
    // http() sends its parameters as they are, without the qver and tag that reportData adds.
    EXPECT_EQ(reportQueries, std::vector<std::string>{"strValue=1&nValue=9"});
    EXPECT_TRUE(KSDataReport::js_reportData());
    EXPECT_TRUE(KSDataReport::js_reportDataWithTime());

    // The native and the script setter both end at the same reporter switch, so the later call
    // wins.
    KSDataReport::talSetEnable(false);
    EXPECT_FALSE(TAL4JCConfig::getInstance().statEnable());
    KSDataReport::js_talSetEnable(true);
    EXPECT_TRUE(TAL4JCConfig::getInstance().statEnable());
}

TEST_F(Policy, JsStartIgnoresTheSwitchButTalStartDoesNot) {
    // Written before anything asks for the manager, so that it starts with reporting already off.
    auto bytes = platform::writePropertyList(Value(platform::Dictionary{{"DataReportEnable", false}}),
                                             platform::PlistFormat::Xml);
    ASSERT_TRUE(platform::writeFileAtomically(file(), *bytes).ok());
    KSDataReport::talStart("101947263");
    // The channel is the visible trace of a start. With reporting off the native start leaves it
    // alone, and the script's start then sets it under the same configuration.
    EXPECT_NE(TAL4JCConfig::getInstance().channel(), "JYConnect");
    KSDataReport::js_talStart("101947263");
    EXPECT_EQ(TAL4JCConfig::getInstance().channel(), "JYConnect");
}

}  // namespace
