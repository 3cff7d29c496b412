// The share client's utilities and device values: the debug line, MD5, URL escaping, the JSON wrappers and their
// failure lines, the device values read from the simulated device, and the client's SlotUDID.

#include "share/client/rz_protocol_data.h"
#include "share/client/rz_slot_udid.h"
#include "share/client/rz_utils.h"
#include "share/client/rzlx_json.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

using platform::Value;

namespace {

// Fixture for the tests below: it pins the time zone and the clock so formatted times can be
// compared as exact strings, and it puts back the process-wide debug log settings after each test.
class RZUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TZ takes effect for the C library's local time once tzset has run; without UTC the
        // expected hours would depend on the host.
        setenv("TZ", "UTC", 1);
        tzset();
        // 18062.25 seconds is 5 h, 1 min and 2.25 s, which later reads as 05:01:02.250 on
        // 2001-01-01, the day this clock counts from.
        platform::VirtualClock::installNew(3600 * 5 + 62.25);
    }
    void TearDown() override {
        RZUtils::setOpenLog(false);
        RZUtils::setPrefix("");
    }
};

}  // namespace

TEST_F(RZUtilsTest, DebugLineFormat) {
    platform::LogCapture log;
    RZUtils::outLog("abc");
    // With the debug log closed, outLog writes nothing. This relies on the flag being off when the
    // test starts.
    EXPECT_TRUE(log.messages("console").empty());

    RZUtils::setOpenLog(true);
    RZUtils::outLog("abc %d%%", 5);
    RZUtils::setPrefix("RAVazivu: ");
    // The text arrives as a %s argument, so formatting leaves both percent signs in place. The
    // prefix already ends in a space, hence the two spaces in the expected line.
    RZUtils::outLog("x %s", "50%% off");
    RZUtils::outLog(nullptr);
    auto lines = log.messages("console");
    ASSERT_EQ(lines.size(), 3u);
    // The number in parentheses varies between runs and may be padded with spaces, so it is
    // matched by pattern. The length of this match is then used to cut the header off all three
    // lines.
    const std::regex header(R"(\[05:01:02\.250\( *\d+\)\] - )");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[0], m, header)) << lines[0];
    EXPECT_EQ(m.position(0), 0);
    EXPECT_EQ(lines[0].substr(m[0].str().size()), "abc 5% \n");
    // The prefix, a space, then the message; "%%" doubled.
    EXPECT_EQ(lines[1].substr(m[0].str().size()), "RAVazivu:  x 50%%%% off \n");
    // A null format gives a bare "nil", without the prefix set above and without the space before
    // the newline.
    EXPECT_EQ(lines[2].substr(m[0].str().size()), "nil\n");
}

TEST_F(RZUtilsTest, Md5Base64UrlEncodeAndVersion) {
    EXPECT_EQ(RZUtils::md5Value(""), "D41D8CD98F00B204E9800998ECF8427E");
    // The explicit length 7 keeps the zero byte and "def" in the string, so equal digests show
    // that hashing stops at the first zero byte.
    EXPECT_EQ(RZUtils::md5Value(std::string("abc\0def", 7)), RZUtils::md5Value("abc"));
    EXPECT_EQ(RZUtils::base64EncodeData(platform::Bytes("ABC")), "QUJD");
    // Reserved characters, the space, the quote and the percent sign are all escaped, while "-._~"
    // stay. The accented letter is escaped per UTF-8 byte, giving %C3%A9.
    EXPECT_EQ(RZUtils::urlEncode("a b!*'\"();:@&=+$,/?%#[]-._~\xC3\xA9"),
              "a%20b%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D-._~%C3%A9");
    EXPECT_STREQ(RZUtils::utilsVersion(), "1.2.4");
    EXPECT_EQ(&RZUtils::sharedInstance(), &RZUtils::sharedInstance());
}

TEST_F(RZUtilsTest, JsonWrappersAndTheirAlwaysWrittenFailureLines) {
    platform::LogCapture log;
    EXPECT_EQ(RZUtils::JSONFragment(Value("abc")), "\"abc\"");
    EXPECT_EQ(RZUtils::JSONValue(R"({"st":200})"), Value(platform::Dictionary{{"st", Value(*platform::Decimal::parse("200"))}}));
    EXPECT_TRUE(log.messages("console").empty());

    // A bare number is refused as a whole document, although JSONFragment above does write a bare
    // string.
    EXPECT_FALSE(RZUtils::JSONValue("42"));
    EXPECT_FALSE(RZUtils::JSONFragment(Value(platform::Date{1})));
    auto lines = log.messages("console");
    // The debug log was never opened in this test, so these two lines show that failures are
    // written regardless of that flag.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("-JSONValue failed. Error trace is: ", 0), 0u);
    EXPECT_NE(lines[0].find("Valid fragment, but not JSON"), std::string::npos);
    EXPECT_NE(lines[0].find("com.vized.JSON.ErrorDomain"), std::string::npos);
    EXPECT_EQ(lines[1].rfind("-JSONFragment failed. Error trace is: ", 0), 0u);
    // A deciphered reply's zero fill ends the input.
    EXPECT_TRUE(RZUtils::JSONValue(std::string("{}\0\0\0", 5)));
}

// The share client's parser and writer announce every change of their trace under "errorTrace".
TEST_F(RZUtilsTest, TheCodecClassesAnnounceTheirTrace) {
    RZLXJsonParser parser;
    RZLXJsonWriter writer;
    std::vector<std::size_t> afterChanges;
    for (sdk::JsonBase* codec : {static_cast<sdk::JsonBase*>(&parser), static_cast<sdk::JsonBase*>(&writer)}) {
        // The trace is read only on the After notice, when the change is in place; notices of
        // other kinds are dropped.
        codec->addObserver("errorTrace", [codec, &afterChanges](std::string_view, platform::KeyValueChange change) {
            if (change == platform::KeyValueChange::After) afterChanges.push_back(codec->errorTrace().size());
        });
    }
    // The trailing comma records one error, so the parser adds 0 then 1; the writer adds the same
    // pair for a bare string at top level.
    EXPECT_FALSE(parser.objectWithString("[1,]"));
    EXPECT_FALSE(writer.stringWithObject(Value("x")));
    // Each call: the clearing, then one change per error recorded.
    EXPECT_EQ(afterChanges, (std::vector<std::size_t>{0, 1, 0, 1}));
    EXPECT_EQ(parser.lastError()->domain, kRZLXJsonErrorDomain);
}

TEST_F(RZUtilsTest, DeviceValuesComeFromTheSimulatedDevice) {
    ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    EXPECT_EQ(RZProtocolData::deviceModelString(), "iPhone5,2");
    EXPECT_EQ(RZProtocolData::osString(), "iOS");
    EXPECT_EQ(RZProtocolData::osVersionString(), "7.0");
    EXPECT_EQ(RZProtocolData::deviceMacString(), "02:00:5E:10:00:01");
    EXPECT_EQ(RZProtocolData::accessString(), "WiFi");
    EXPECT_EQ(RZProtocolData::timeMSString(), "05:01:02.250");
    EXPECT_EQ(RZProtocolData::timeString(), "05:01:02");
    EXPECT_EQ(RZProtocolData::dateString(), "2001-01-01");
    EXPECT_EQ(RZProtocolData::orientationString(), "0");
    EXPECT_FALSE(RZProtocolData::isPad());
    EXPECT_EQ(RZProtocolData::UUIDMD5String().size(), 32u);

    platform::LogCapture log;
    // This replaces the whole interface list. With no en0, the hardware address lookup fails and
    // logs its line, while pdp_ip0 makes the access type cellular.
    platform::Device::setNetworkInterfaces({{"lo0", "127.0.0.1", true, std::nullopt},
                                            {"pdp_ip0", "10.1.2.3", false, std::nullopt}});
    EXPECT_EQ(RZProtocolData::accessString(), "CellNetwork");
    EXPECT_FALSE(RZProtocolData::deviceMacString());
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{"Error: if_nametoindex error\n"});
    // Here en0 exists but has neither an IP nor a hardware address, so the access string is empty
    // rather than "WiFi".
    platform::Device::setNetworkInterfaces({{"lo0", "127.0.0.1", true, std::nullopt}, {"en0", std::nullopt, false, std::nullopt}});
    EXPECT_EQ(RZProtocolData::accessString(), "");
    EXPECT_FALSE(RZProtocolData::deviceMacString());
    // The simulated device outlives the test, and the fixture does not restore it, so interfaces
    // and orientation are put back here.
    platform::Device::resetNetworkInterfaces();
    platform::Device::current().setOrientation(platform::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(RZProtocolData::orientationString(), "1");
    platform::Device::current().setOrientation(platform::DeviceOrientation::Portrait);
}

TEST_F(RZUtilsTest, ClientSlotUDIDKeepsItsOwnCache) {
    testsupport::TempDir dir;
    platform::Pasteboard::resetForTesting();
    platform::Pasteboard::setStoreFolder(dir / "pb");
    ASSERT_TRUE(platform::Home::set(dir / "home").ok());
    platform::UserDefaults::resetStandard();
    // The cached id is also process-wide; left in place, it could answer the first call below
    // instead of the fresh stores.
    RZSlotUDID::clearCacheForTesting();

    const std::string id = RZProtocolData::slotUDIDString();
    EXPECT_EQ(id.size(), 40u);
    platform::Error error;
    EXPECT_EQ(RZSlotUDID::valueWithError(&error), id);
    // The error object is filled even though the call succeeds: its message names the source of
    // the id, here the cache filled by slotUDIDString.
    EXPECT_EQ(error.message, "SlotUDID in cache from first call");
    // Another library's SlotUDID agrees through the record.
    sdk::SlotUDID other;
    EXPECT_EQ(other.value(), id);

    // The cleanup runs before dir goes out of scope, so the home and pasteboard settings stop
    // pointing into the folder while it still exists.
    RZSlotUDID::clearCacheForTesting();
    platform::UserDefaults::resetStandard();
    platform::Home::clear();
    platform::Pasteboard::resetForTesting();
}
