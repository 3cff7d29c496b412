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
        return int(request.content()->cflag());
    });
    object->setCflag(1);
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), 1);
    EXPECT_EQ(calls, 1);
    JYApiInterface::setMessageHandler({});
    bool logged = false;
    for (const auto& line : log.messages("jyconnect")) {
        logged = logged || line == "sendReq image cflag=1 data=3 bytes preview=3 bytes title=\"t\" description=\"d\" -> 1";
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
