// JY messaging: the checks of sendReq, the content object, and the session made for an editor.

#include "jyconnect/jy_api_interface.h"
#include "jyconnect/kestrel_oauth.h"
#include "tests/jyconnect/jyconnect_fixture.h"

#include "platform/core/log.h"
#include "platform/web/web_view.h"

#include <gtest/gtest.h>

namespace {

// A request that is not a send request.
class OtherReq : public JYBaseReq {
public:
    OtherReq() : JYBaseReq(2) {}
};

// A send request of another class.
class SubclassReq : public SendMessageToJYReq {};

}  // namespace

TEST(JYApiInterface, SendReqChecksTheRequestAndTheScriptAnswer) {
    jytest::ScopedHome home;
    platform::LogCapture log;
    KSOSDKJSBridge::clearShareInstance();
    auto object = JYApiImageObject::objectWithData(platform::Bytes("png"), platform::Bytes("png"), "t", "d");
    EXPECT_EQ(JYApiInterface::sendReq(nullptr), -1);
    EXPECT_EQ(JYApiInterface::sendReq(std::make_shared<OtherReq>()), -1);
    EXPECT_EQ(JYApiInterface::sendReq(GetMessageFromJYReq::req()), -1);
    EXPECT_EQ(JYApiInterface::sendReq(std::make_shared<SubclassReq>()), -1);
    // Without the script runtime nothing is sent.
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -1);

    // A page whose share function answers what the test says; a count of its calls.
    auto bridge = KSOSDKJSBridge::installOverWebView(platform::WebView::make());
    bridge->evaluateJavascript(
        "var kestrel = {share: {calls: 0, answer: '7', last: null,"
        " shareMessageToJY: function (d) { kestrel.share.calls++; kestrel.share.last = d; return kestrel.share.answer; }}};");
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(nullptr)), 4);
    EXPECT_EQ(bridge->evaluateJavascript("String(kestrel.share.calls)"), "0") << "no content never reaches the script";

    object->setCflag(1);
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), 7);
    EXPECT_EQ(bridge->evaluateJavascript("kestrel.share.last.message_type + ' ' + kestrel.share.last.cflag"), "5 1");
    EXPECT_EQ(JYApiInterface::SendReqToPlaza(SendMessageToJYReq::reqWithContent(object)), 7);
    EXPECT_EQ(bridge->evaluateJavascript("kestrel.share.last.message_type + ' ' + kestrel.share.last.shareType"), "7 1");
    EXPECT_EQ(log.messages("jyconnect").back(), "sendReq JYApiImageObject cflag=1 -> 7");

    // Answers that are not a number, and a failing evaluation, are not "sent".
    for (const char* answer : {"''", "'abc'", "'12abc'", "null", "(function () { throw new Error('x'); })()"}) {
        bridge->evaluateJavascript(std::string("kestrel.share.answer = '';") +
                                   "kestrel.share.shareMessageToJY = function () { return " + answer + "; };");
        EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -1) << answer;
    }
    bridge->evaluateJavascript("kestrel.share.shareMessageToJY = function () { return -3; };");
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -3);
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
    // Only JY's answer with a result object is one; a message to Plaza never comes from JY.
    auto text = JYApiTextObject::objectWithText("t");
    EXPECT_FALSE(JYApiInterface::handleMessage(nullptr, &delegate));
    EXPECT_FALSE(JYApiInterface::handleMessage(JYApiMessage::messageWithObject(text, 6), &delegate));
    EXPECT_FALSE(JYApiInterface::handleMessage(JYApiMessage::messageWithObject(text, 7), &delegate));
    EXPECT_EQ(delegate.responses.size(), 1u);
}

TEST(JYApiInterface, SendRespTakesExactlyTheShowAndGetResponsesAndSendsNothing) {
    platform::LogCapture log;
    EXPECT_EQ(JYApiInterface::sendResp(nullptr), -1);
    EXPECT_EQ(JYApiInterface::sendResp(ShowMessageFromJYResp::respWithResult("0", "ok")), 0);
    EXPECT_EQ(JYApiInterface::sendResp(GetMessageFromJYResp::respWithContent(std::make_shared<JYApiTextObject>())), 0);
    // JY's own answer to a send only travels from JY to the application.
    EXPECT_EQ(JYApiInterface::sendResp(SendMessageToJYResp::respWithResult("0", "", "")), -1);
    // A subclass is not exactly the class its operation takes.
    class LaterResp : public GetMessageFromJYResp {};
    EXPECT_EQ(JYApiInterface::sendGetMessageFromJYResp(std::make_shared<LaterResp>()), -1);
    EXPECT_EQ(JYApiInterface::sendShowMessageFromJYResp(GetMessageFromJYResp::respWithContent(nullptr)), -1);
    EXPECT_EQ(log.messages("jyapi"),
              (std::vector<std::string>{"message of type 2 not sent: answers to JY have no road back",
                                        "message of type 4 not sent: answers to JY have no road back"}));
}
