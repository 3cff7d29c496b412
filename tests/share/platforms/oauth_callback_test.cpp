// The sign-in callback: the deciphered query, Base64 values kept whole, the account stored only with a user id.

#include "share/platforms/oauth_callback.h"

#include "share/client/ravazivu_data.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

// Feeds literal callback queries to the static helpers of ZAZOauthViewController, then checks the
// parsed pairs or the account that saving leaves in the shared user manager. The key is set before
// the shared cryptor is reset, so each test deciphers with a fresh one.
class OauthCallbackTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        RAVazivuData::setAppKey(testsupport::kShareAppKey);
        RAVazivuCryptor::resetSharedInstanceForTesting();
    }
};

TEST_F(OauthCallbackTest, EncryptedCallbackStoresTheAccount) {
    auto pairs = ZAZOauthViewController::callbackPairs(
        "ud_get=gUwDs7aDT8lOX2lzWyzYMDwLVE3NSXJPJIqCqmd0zi3x3waMPDWUgWv6sSMtucFS");
    EXPECT_EQ(pairs.get("access_key"), platform::Value("2.00abcDEF"));
    EXPECT_EQ(pairs.get("uid"), platform::Value("42"));
    // Still text here; the number of seconds only matters once the pairs are saved.
    EXPECT_EQ(pairs.get("expires_in"), platform::Value("3600"));
    ASSERT_TRUE(ZAZOauthViewController::saveOauthInfoObjects("sina", pairs));
    auto account = ZAZUserManager::shareInstance().account("sina");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->accessToken, std::optional<std::string>("2.00abcDEF"));
    EXPECT_EQ(account->usid, std::optional<std::string>("42"));
    ASSERT_TRUE(account->expirationDate);
    // The lifetime counts from the test clock cut to whole seconds: at 1000.7 the account would
    // expire at 4600.
    EXPECT_EQ(account->expirationDate->unix(), std::trunc(platform::Date{clock->now()}.unix()) + 3600);
}

TEST_F(OauthCallbackTest, Base64TokenAndExactUserId) {
    auto pairs = ZAZOauthViewController::callbackPairs(
        "ud_get=l40vcdokJ0Ku45sEftvwlfYLjm/QQXhc32SBPyoVqOP3hGVmSYZpqVKUqvgcMpRt");
    // The value itself ends in an equals sign, so splitting the pair at every one would lose it.
    EXPECT_EQ(pairs.get("access_key"), platform::Value("dG9rZW4="));
    EXPECT_EQ(pairs.get("uid"), platform::Value("42"));  // no zero fill left behind
}

TEST_F(OauthCallbackTest, WithoutUidNothingChanges) {
    // Stores token "a" first, so that the refused save below has something it could wrongly
    // overwrite.
    ASSERT_TRUE(ZAZOauthViewController::saveOauthInfoObjects(
        "sina", ZAZOauthViewController::parseUrl("access_key=a&uid=7&expires_in=10")));
    EXPECT_FALSE(ZAZOauthViewController::saveOauthInfoObjects(
        "sina", ZAZOauthViewController::parseUrl("access_key=other&expires_in=5")));
    EXPECT_EQ(ZAZUserManager::shareInstance().account("sina")->accessToken, std::optional<std::string>("a"));
    EXPECT_TRUE(ZAZOauthViewController::parseUrl("").empty());
    // An asterisk is outside the Base64 alphabet; the result is no pairs at all.
    EXPECT_TRUE(ZAZOauthViewController::callbackPairs("ud_get=not*base64").empty());
}

}  // namespace
