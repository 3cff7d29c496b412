// The Natter client's helpers: the version and screen tests by device profile, URLs, the SDK version probe, query
// parsing and the URL-argument string operations.

#include "natter/natter_api_util.h"
#include "natter/nt_api.h"
#include "tests/natter/natter_fixture.h"

#include <gtest/gtest.h>

using namespace nattertest;

class NatterApiUtilTest : public NatterTest {};

TEST_F(NatterApiUtilTest, VersionAndScreenFollowTheDeviceProfileUntilReset) {
    struct Case {
        const char* device;
        bool ios7;
        bool twoX;
    };
    const Case cases[] = {{"iphone5-ios7", true, true}, {"iphone5-ios6", false, true}, {"iphone3-ios6", false, false},
                          {"iphone4-ios7", true, true}, {"iphone6-ios8", true, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(platform::Device::select(c.device).ok());
        NatterApiUtil::resetCachesForTesting();
        EXPECT_EQ(NatterApiUtil::isiOS7plus(), c.ios7) << c.device;
        EXPECT_EQ(NatterApiUtil::is2xScreen(), c.twoX) << c.device;
    }
    // Cached: another profile changes nothing until the reset.
    ASSERT_TRUE(platform::Device::select("iphone3-ios6").ok());
    NatterApiUtil::resetCachesForTesting();
    EXPECT_FALSE(NatterApiUtil::isiOS7plus());
    EXPECT_FALSE(NatterApiUtil::is2xScreen());
    ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    EXPECT_FALSE(NatterApiUtil::isiOS7plus());
    EXPECT_FALSE(NatterApiUtil::is2xScreen());
    NatterApiUtil::resetCachesForTesting();
    EXPECT_TRUE(NatterApiUtil::isiOS7plus());
}

TEST_F(NatterApiUtilTest, UrlsAndProbes) {
    EXPECT_EQ(NatterApiUtil::getNatterUrl(std::string(kAppId)), "natapp://app/nt7b15e2c90f4a6d31/");
    EXPECT_EQ(NatterApiUtil::getNatterUrl(std::string(kAppId), "sendreq/?"),
              "natapp://app/nt7b15e2c90f4a6d31/sendreq/?");
    EXPECT_EQ(NatterApiUtil::getNatterUrl(std::nullopt, "sendreq/?"), std::nullopt);
    EXPECT_EQ(NatterApiUtil::getAppUrlWithPlatformId(kAppId), "nt7b15e2c90f4a6d31://platformId=natter");
    EXPECT_TRUE(NatterApiUtil::isAppOpenUrl("nt7b15e2c90f4a6d31://x", std::string(kAppId)));
    EXPECT_FALSE(NatterApiUtil::isAppOpenUrl("nt7b15e2c90f4a6d31:/x", std::string(kAppId)));
    EXPECT_FALSE(NatterApiUtil::isAppOpenUrl("nt7b15e2c90f4a6d31://x", std::nullopt));
    EXPECT_TRUE(NatterApiUtil::isAppInstalled(kAppId));  // the application's own scheme

    // Without the Natter app: no API, no version; "1.0" when it answers "natter://" but publishes nothing.
    EXPECT_FALSE(NatterApiUtil::isNTAppSupportApi());
    EXPECT_EQ(NatterApiUtil::getSDKVersion(), "");
    NTApi::registerApp(std::string(kAppId));
    EXPECT_FALSE(NTApi::isNTAppInstalled());
    platform::AppRegistry::shared().install(
        std::make_shared<platform::SimulatedApp>("com.natter.app", std::vector<std::string>{"natapp", "natter"}));
    EXPECT_TRUE(NTApi::isNTAppSupportApi());
    EXPECT_TRUE(NTApi::isNTAppInstalled());
    EXPECT_EQ(NatterApiUtil::getSDKVersion(), "1.0");
    putContent("natter_sdk_infomation", platform::Dictionary{{"version", "1.4.2"}});
    EXPECT_EQ(NatterApiUtil::internal_getSDKVersion(), "1.4.2");
    putContent("natter_sdk_infomation", platform::Dictionary{{"version", 3}});
    EXPECT_EQ(NatterApiUtil::getSDKVersion(), "1.0");

    EXPECT_TRUE(NTApi::openNTApp());
    EXPECT_EQ(openedURLs().back(), "natapp://app/nt7b15e2c90f4a6d31/");
    EXPECT_EQ(NTApi::getApiVersion(), "1.4.2");
    EXPECT_EQ(NTApi::getNTAppInstallUrl(), "https://appstore.invalid/cn/app/id414478124?mt=8");
}

TEST(NatterStrings, ParseURLParams) {
    EXPECT_EQ(NTApi::parseURLParams("a=1&b=x=y&c"), (platform::Dictionary{{"a", "1"}, {"b", "x=y"}}));
    EXPECT_EQ(NTApi::parseURLParams(""), platform::Dictionary{});
    EXPECT_EQ(NTApi::parseURLParams("=v&k=&k=2"), (platform::Dictionary{{"", "v"}, {"k", "2"}}));
}

TEST(NatterStrings, UrlArguments) {
    EXPECT_EQ(rz_stringByEscapingForURLArgument("a b&c=d/\xC3\xA9~#"), "a%20b%26c%3Dd%2F%C3%A9~%23");
    EXPECT_EQ(rz_stringByEscapingForURLArgumentOnly("a b&c=d/\xC3\xA9~#"), "a%20b&c=d/%C3%A9~#");
    EXPECT_EQ(rz_stringByEscapingForURLArgumentOnly("\"<>\\^`{|}\x7F\n%;"), "%22%3C%3E%5C%5E%60%7B%7C%7D%7F%0A%;");
    EXPECT_EQ(rz_stringByEscapingForURLArgument("!*'();:@&=+$,/?%#[]-_.~"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D-_.~");
    EXPECT_EQ(rz_stringByUnescapingFromURLArgument("a+b%20c%C3%A9"), "a b c\xC3\xA9");
    EXPECT_EQ(rz_stringByUnescapingFromURLArgument("bad%zz"), std::nullopt);
    EXPECT_EQ(rz_stringByEncodeByJsonAndUrlEncode("caf\\xC3\\xA9+ok"), "caf\xC3\xA9 ok");
    EXPECT_EQ(rz_stringByEncodeByJsonAndUrlEncode("\\X41\\x42"), "AB");
}
