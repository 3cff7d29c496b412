// JY messaging: the checks of sendReq, the content object, and the session made for an editor.

#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "tests/jyconnect/jyconnect_fixture.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

namespace {

// A request that is not a send request.
class OtherReq : public JYBaseReq {
public:
    OtherReq() : JYBaseReq(2) {}
};

}  // namespace

TEST(JYApiInterface, SendReqChecksTheRequest) {
    platform::LogCapture log;
    JYApiInterface::setMessageHandler({});
    EXPECT_EQ(JYApiInterface::sendReq(nullptr), -1);
    EXPECT_EQ(JYApiInterface::sendReq(std::make_shared<OtherReq>()), -1);
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(nullptr)), 4);
    auto object = JYApiImageObject::objectWithData(platform::Bytes("png"), platform::Bytes("png"), "t", "d");
    EXPECT_EQ(object->cflag(), 0u);
    // Without the script runtime nothing is sent.
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -1);

    int calls = 0;
    JYApiInterface::setMessageHandler([&](const SendMessageToJYReq& request) {
        ++calls;
        EXPECT_EQ(request.type(), 1);
        return int(request.message()->cflag());
    });
    object->setCflag(1);
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), 1);
    EXPECT_EQ(calls, 1);
    JYApiInterface::setMessageHandler({});
    bool logged = false;
    for (const auto& line : log.messages("jyconnect")) {
        logged = logged || line == "sendReq JYApiImageObject cflag=1 data=3 bytes preview=3 bytes title=\"t\" description=\"d\" -> 1";
    }
    EXPECT_TRUE(logged);
}

TEST(KestrelOAuth, SessionKeepsItsAppIdAndDelegate) {
    jytest::ScopedHome home;
    platform::LogCapture log;
    auto delegate = std::make_shared<KestrelSessionDelegate>();
    auto session = KestrelOAuth::initWithAppId("101947263", delegate);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->appId(), "101947263");
    EXPECT_EQ(session->delegate(), delegate);
    EXPECT_EQ(KestrelOAuth::initWithAppId("", delegate), nullptr);
    EXPECT_EQ(log.messages("jyconnect").front(), "session 101947263");
}

namespace {

class Recorder : public JYApiInterfaceDelegate {
public:
    std::vector<std::shared_ptr<JYBaseReq>> requests;
    std::vector<std::shared_ptr<JYBaseResp>> responses;
    bool respondsTo(Operation) const override { return true; }
    void onReq(const std::shared_ptr<JYBaseReq>& request) override { requests.push_back(request); }
    void onResp(const std::shared_ptr<JYBaseResp>& response) override { responses.push_back(response); }
};

}  // namespace

TEST(JYApiInterface, IncomingURLsReachTheDelegate) {
    Recorder delegate;
    EXPECT_TRUE(JYApiInterface::handleOpenURL(
        "JY0613977F://request_from_jy/view?file_type=text&title=VGl0bGU=&file_data=5L2g5aW9", &delegate));
    EXPECT_TRUE(JYApiInterface::handleOpenURL("JY0613977F://request_from_jy/pick?x=1", &delegate));
    ASSERT_EQ(delegate.requests.size(), 2u);
    auto show = std::dynamic_pointer_cast<ShowMessageFromJYReq>(delegate.requests[0]);
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<JYApiTextObject>(show->message())->text(), "你好");
    EXPECT_NE(std::dynamic_pointer_cast<GetMessageFromJYReq>(delegate.requests[1]), nullptr);

    EXPECT_TRUE(JYApiInterface::handleOpenURL("JY0613977F://response_from_jy?error=0&error_description=b2s=", &delegate));
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0]->type(), 2);
    EXPECT_EQ(delegate.responses[0]->result(), "0");
    EXPECT_EQ(delegate.responses[0]->errorDescription(), "ok");
    EXPECT_FALSE(JYApiInterface::handleOpenURL("JY0613977F://request_from_jy/pick", &delegate));
    EXPECT_FALSE(JYApiInterface::handleOpenURL("JY0613977F://other/x?a=1", &delegate));
}
