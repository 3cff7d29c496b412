// Messages from the Natter app: the incoming transport from iOS 7 on and before it, the commands that reach the
// delegate, and the account that goes out with the next send.

#include "natter/app_communicate.h"
#include "platform/core/text.h"
#include "tests/natter/natter_fixture.h"

#include <gtest/gtest.h>

using namespace nattertest;
using platform::Bytes;
using platform::Dictionary;
using platform::Value;

namespace {

// {"nt7b15e2c90f4a6d31": {"command": "2020", "result": "0"}} as another app wrote it.
constexpr const char* kIncomingVector =
    "62706c6973743030d101025f10126e7437623135653263393066346136643331d20304050657636f6d6d616e6456726573756c745432303230"
    "5130080b20252d3439000000000000010100000000000000070000000000000000000000000000003b";

}  // namespace

class NTApiIncomingTest : public NatterTest {
protected:
    void SetUp() override {
        NatterTest::SetUp();
        ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    }
    // Puts {kAppId: message} on the general pasteboard as the Natter app would.
    void natterSends(const Dictionary& message) { putContent("general", Dictionary{{kAppId, message}}); }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

class NTApiIncomingIos6Test : public NTApiIncomingTest {
protected:
    std::string deviceName() const override { return "iphone5-ios6"; }
};

TEST_F(NTApiIncomingTest, TheIncomingVectorBecomesASendAnswer) {
    auto bytes = platform::hexDecode(kIncomingVector);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 98u);
    ASSERT_TRUE(platform::Pasteboard::general()->setData(*bytes, "content").ok());

    EXPECT_FALSE(NTApi::handleOpenURL("other://x", delegate));
    EXPECT_TRUE(delegate->responses.empty());
    EXPECT_FALSE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", nullptr));

    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    ASSERT_EQ(delegate->responses.size(), 1u);
    auto response = std::dynamic_pointer_cast<SendMessageToNTResp>(delegate->responses[0]);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errCode(), 0);
    EXPECT_TRUE(delegate->requests.empty());
    EXPECT_EQ(rawContent("general"), Bytes());

    // Read once: the next URL finds nothing.
    EXPECT_FALSE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    EXPECT_EQ(delegate->responses.size(), 1u);
}

TEST_F(NTApiIncomingTest, ShowMessageReachesOnReqOnlyWithAnAppExtension) {
    Dictionary show{{"command", "1010"}, {"title", "T"}, {"objectType", "7"}, {"extInfo", "x=1"},
                    {"fileData", Bytes("ab")}};
    natterSends(show);
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://platformId=natter", delegate));
    ASSERT_EQ(delegate->requests.size(), 1u);
    auto request = std::dynamic_pointer_cast<ShowMessageFromNTReq>(delegate->requests[0]);
    ASSERT_TRUE(request && request->message());
    EXPECT_EQ(request->message()->title(), "T");
    auto object = std::dynamic_pointer_cast<NTAppExtendObject>(request->message()->mediaObject());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->extInfo(), "x=1");
    EXPECT_EQ(object->fileData(), Bytes("ab"));

    show.set("objectType", "2");
    natterSends(show);
    EXPECT_FALSE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    EXPECT_EQ(delegate->requests.size(), 1u);

    // 2000 and 2040 become their requests; a delegate without onReq hears nothing.
    natterSends(Dictionary{{"command", "2000"}});
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    natterSends(Dictionary{{"command", "2040"}});
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    ASSERT_EQ(delegate->requests.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GetMessageFromNTReq>(delegate->requests[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<LaunchFromNTReq>(delegate->requests[2]));
    natterSends(Dictionary{{"command", "2040"}});
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", std::make_shared<NTApiDelegate>()));
}

TEST_F(NTApiIncomingTest, AnUnlistedCommandAnswersYesAndItsAccountGoesOutOnce) {
    natterSends(Dictionary{{"command", "3000"}, {"account", "acc1"}});
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    EXPECT_TRUE(delegate->requests.empty());
    EXPECT_TRUE(delegate->responses.empty());
    EXPECT_EQ(NTApi::pendingAccount(), "acc1");

    auto request = editorsRequest(Bytes("P"));
    EXPECT_FALSE(NTApi::sendReq(request));  // no Natter app installed: written, but nothing opened
    EXPECT_EQ((*content(platform::Pasteboard::general()))[kAppId]["account"], Value("acc1"));
    EXPECT_EQ(NTApi::pendingAccount(), std::nullopt);
    (void)NTApi::sendReq(request);
    EXPECT_FALSE((*content(platform::Pasteboard::general()))[kAppId].dictionaryIf()->contains("account"));
}

TEST_F(NTApiIncomingIos6Test, BeforeIos7TheAnswerComesFromTheNamedPasteboards) {
    putContent("natter_data", Dictionary{{kAppId, Dictionary{{"command", "1010"}, {"objectType", "7"},
                                                             {"extInfo", "e"}}},
                                         {"ntother", Dictionary{{"command", "2020"}}}});
    ASSERT_TRUE(AppCommunicate::setFileData(Bytes("FILE"), std::string(kAppId)));
    EXPECT_TRUE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    ASSERT_EQ(delegate->requests.size(), 1u);
    auto request = std::dynamic_pointer_cast<ShowMessageFromNTReq>(delegate->requests[0]);
    ASSERT_TRUE(request);
    auto object = std::dynamic_pointer_cast<NTAppExtendObject>(request->message()->mediaObject());
    EXPECT_EQ(object->fileData(), Bytes("FILE"));
    // Reading consumed both pasteboards.
    EXPECT_EQ(rawContent("natter_data"), Bytes());
    EXPECT_EQ(rawContent("natter_file"), Bytes());
}

TEST_F(NTApiIncomingTest, ContentThatIsNoDictionaryIsTreatedAsEmpty) {
    for (const Value& value : {Value("text"), Value(platform::Array{Value(1)}), Value(Dictionary{{kAppId, "x"}})}) {
        putContent("general", value);
        EXPECT_FALSE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    }
    ASSERT_TRUE(platform::Pasteboard::general()->setData(Bytes("garbage"), "content").ok());
    EXPECT_FALSE(NTApi::handleOpenURL("nt7b15e2c90f4a6d31://x", delegate));
    EXPECT_EQ(rawContent("general"), Bytes("garbage"));  // what does not decode is left alone
}
