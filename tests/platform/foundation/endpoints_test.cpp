#include "platform/foundation/endpoints.h"

#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

class EndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { clearEndpointOverrides(); }
    void TearDown() override { clearEndpointOverrides(); }

    // A bundle whose SocialSDK-config.plist holds `dict` (none when `dict` is null).
    std::shared_ptr<const Bundle> bundleWith(const char* folder, const char* dict) {
        writeFile(dir.path() / folder / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
        if (dict) writeFile(dir.path() / folder / "SocialSDK-config.plist", std::string("<plist version=\"1.0\">") + dict + "</plist>");
        return Bundle::atPath(dir.path() / folder);
    }
    TempDir dir;
};

// The endpoint "share" is the key "baseURL" of SocialSDK-config.plist: the bundle's setting when it has one, else the
// built-in address, which the log names with why; an override wins over both.
TEST_F(EndpointsTest, OverrideThenConfigFileThenBuiltIn) {
    const std::string builtIn = "http://share.invalid/";
    struct Case {
        const char* folder;
        const char* dict;  // the bundle's SocialSDK-config.plist, or none
        std::string address;
        std::string logged;  // the "endpoint" line, or "" for none
    } cases[] = {
        {"set", "<dict><key>baseURL</key><string>http://127.0.0.1:9/</string></dict>", "http://127.0.0.1:9/", ""},
        {"empty", "<dict><key>baseURL</key><string></string></dict>", builtIn,
         "SocialSDK-config.plist has no \"baseURL\"; endpoint share uses " + builtIn},
        {"other key", "<dict><key>baseUrl</key><string>http://127.0.0.1:9/</string></dict>", builtIn,
         "SocialSDK-config.plist has no \"baseURL\"; endpoint share uses " + builtIn},
        {"damaged", "<dict><key>baseURL</key>", builtIn, "cannot read SocialSDK-config.plist; endpoint share uses " + builtIn},
        {"no file", nullptr, builtIn, "no SocialSDK-config.plist in the bundle; endpoint share uses " + builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        auto bundle = bundleWith(c.folder, c.dict);
        ASSERT_TRUE(bundle);
        LogCapture log;
        EXPECT_EQ(endpointAddress("share", *bundle), c.address);
        EXPECT_EQ(log.messages("endpoint"), c.logged.empty() ? std::vector<std::string>{} : std::vector{c.logged});
        ASSERT_TRUE(setEndpointOverrideFromText("share=http://127.0.0.1:1234/v2=x"));
        EXPECT_EQ(endpointAddress("share", *bundle), "http://127.0.0.1:1234/v2=x");
        clearEndpointOverrides();
    }
}

// `--endpoint` takes only NAME=URL with a name of the table: a typo is refused with the names there are, and sets
// nothing.
TEST_F(EndpointsTest, MalformedOrUnknownOverridesAreRefused) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "--endpoint needs NAME=URL, not \"\""},
        {"share", "--endpoint needs NAME=URL, not \"share\""},
        {"=http://x/", "--endpoint needs NAME=URL, not \"=http://x/\""},
        {"share=", "--endpoint needs NAME=URL, not \"share=\""},
        {"sahre=http://127.0.0.1:18731/", "unknown endpoint \"sahre\" in --endpoint (the endpoints are: share, "},
        {"Share=http://127.0.0.1:1/", "unknown endpoint \"Share\""},
        {"share =http://127.0.0.1:1/", "unknown endpoint \"share \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(checkEndpointOverrideText(c.text).starts_with(c.reason)) << checkEndpointOverrideText(c.text);
        EXPECT_FALSE(setEndpointOverrideFromText(c.text));
    }
    EXPECT_EQ(checkEndpointOverrideText("sahre=http://127.0.0.1:1/"),
              "unknown endpoint \"sahre\" in --endpoint (the endpoints are: " + knownEndpointNames() + ")");
    for (const char* name : {"share", "sahre", "Share", "share "}) EXPECT_EQ(endpointOverride(name), std::nullopt) << name;
    EXPECT_EQ(checkEndpointOverrideText("natter-appstore=http://127.0.0.1:1/"), "");
}

// The table: one row per name; every built-in address is under ".invalid", so an unconfigured run reaches nothing.
// A name the table lacks is answered an address that reaches nothing, and the log says the program is at fault.
TEST_F(EndpointsTest, EveryNameIsKnownOnceAndBuiltInsReachNothing) {
    std::set<std::string_view> names;
    std::string listed;
    for (const auto& endpoint : knownEndpoints()) {
        SCOPED_TRACE(std::string(endpoint.name));
        EXPECT_TRUE(names.insert(endpoint.name).second) << "two rows";
        EXPECT_EQ(findEndpoint(endpoint.name), &endpoint);
        EXPECT_NE(endpoint.builtIn.find(".invalid"), std::string_view::npos);
        EXPECT_TRUE(endpoint.configFile.ends_with(".plist"));
        EXPECT_FALSE(endpoint.key.empty());
        listed += (listed.empty() ? "" : ", ") + std::string(endpoint.name);
    }
    EXPECT_EQ(knownEndpointNames(), listed);
    EXPECT_EQ(findEndpoint("sahre"), nullptr);

    auto bundle = bundleWith("b", "<dict/>");
    ASSERT_TRUE(bundle);
    LogCapture log;
    EXPECT_EQ(endpointAddress("sahre", *bundle), "http://unknown-endpoint.invalid/");
    EXPECT_EQ(log.messages("endpoint"),
              std::vector<std::string>{
                  "no endpoint is named \"sahre\" (a fault of the program); it uses http://unknown-endpoint.invalid/"});
}

}  // namespace
}  // namespace platform
