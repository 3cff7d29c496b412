#include "platform/foundation/endpoints.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

class EndpointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearEndpointOverrides();
        writeFile(dir.path() / "B" / "Info.plist", "<plist version=\"1.0\"><dict/></plist>");
        writeFile(dir.path() / "B" / "Client-config.plist",
                  "<plist version=\"1.0\"><dict><key>baseURL</key><string>http://127.0.0.1:9/</string>"
                  "<key>empty</key><string></string></dict></plist>");
        bundle = Bundle::atPath(dir.path() / "B");
        ASSERT_TRUE(bundle);
    }
    void TearDown() override { clearEndpointOverrides(); }
    TempDir dir;
    std::shared_ptr<const Bundle> bundle;
};

TEST_F(EndpointsTest, OverrideThenConfigFileThenBuiltIn) {
    const char* builtIn = "http://share.invalid/";
    EXPECT_EQ(endpointAddress("share", "Client-config.plist", "baseURL", builtIn, *bundle), "http://127.0.0.1:9/");
    EXPECT_EQ(endpointAddress("share", "Client-config.plist", "empty", builtIn, *bundle), builtIn);
    EXPECT_EQ(endpointAddress("share", "Client-config.plist", "missing", builtIn, *bundle), builtIn);
    EXPECT_EQ(endpointAddress("share", "None.plist", "baseURL", builtIn, *bundle), builtIn);
    ASSERT_TRUE(setEndpointOverrideFromText("share=http://127.0.0.1:1234/v2=x"));
    EXPECT_EQ(endpointAddress("share", "Client-config.plist", "baseURL", builtIn, *bundle), "http://127.0.0.1:1234/v2=x");
    EXPECT_EQ(endpointOverride("other"), std::nullopt);
}

TEST_F(EndpointsTest, MalformedOverridesAreRefused) {
    for (const char* text : {"", "share", "=http://x/", "share="}) {
        EXPECT_FALSE(setEndpointOverrideFromText(text)) << text;
    }
    EXPECT_EQ(endpointOverride("share"), std::nullopt);
}

}  // namespace
}  // namespace platform
