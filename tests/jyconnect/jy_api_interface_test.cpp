// JY messaging: the checks of sendReq, the content object, and the session made for an editor.

#include "JYApi/jy_api_datastore.h"
#include "JYApi/kestrel_api.h"
#include "jyconnect/js_jy_api.h"
#include "jyconnect/jy_api_interface.h"
#include "jyconnect/jy_web_view_kit.h"
#include "jyconnect/kestrel_oauth.h"
#include "jyconnect/screens/ks_login_view_kit.h"
#include "tests/jyconnect/jyconnect_fixture.h"

#include "platform/ui/application.h"

#include "platform/core/log.h"
#include "platform/web/web_view.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    // Drops a script runtime that an earlier test may have left in the shared slot. The check
    // further down, that nothing is sent without one, depends on this.
    KSOSDKJSBridge::clearShareInstance();
    auto object = JYApiImageObject::objectWithData(platform::Bytes("png"), platform::Bytes("png"), "t", "d");
    EXPECT_EQ(JYApiInterface::sendReq(nullptr), -1);
    EXPECT_EQ(JYApiInterface::sendReq(std::make_shared<OtherReq>()), -1);
    EXPECT_EQ(JYApiInterface::sendReq(GetMessageFromJYReq::req()), -1);
    // The class must match exactly. A subclass is refused even though it could be used wherever
    // the base is accepted.
    EXPECT_EQ(JYApiInterface::sendReq(std::make_shared<SubclassReq>()), -1);
    // Without the script runtime nothing is sent.
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -1);

    // A page whose share function answers what the test says; a count of its calls.
    auto bridge = KSOSDKJSBridge::installOverWebView(platform::WebView::make());
    // The stub stands in for the page's share function. It counts its calls and keeps the last
    // description, so the checks can tell a refusal made before the script from an answer given by
    // it.
    bridge->evaluateJavascript(
        "var kestrel = {share: {calls: 0, answer: '7', last: null,"
        " shareMessageToJY: function (d) { kestrel.share.calls++; kestrel.share.last = d; return kestrel.share.answer; }}};");
    // A missing content is answered with 4 on the native side; the counter read next is still 0,
    // so the configured answer 7 had no part in it.
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(nullptr)), 4);
    EXPECT_EQ(bridge->evaluateJavascript("String(kestrel.share.calls)"), "0") << "no content never reaches the script";

    object->setCflag(1);
    // The script answers with the string '7', which is converted to a number and returned as the
    // result of the send.
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), 7);
    EXPECT_EQ(bridge->evaluateJavascript("kestrel.share.last.message_type + ' ' + kestrel.share.last.cflag"), "5 1");
    EXPECT_EQ(JYApiInterface::SendReqToPlaza(SendMessageToJYReq::reqWithContent(object)), 7);
    // The same object sent to Plaza differs in the description alone: message type 7 where the
    // plain send has 5, and share type 1.
    EXPECT_EQ(bridge->evaluateJavascript("kestrel.share.last.message_type + ' ' + kestrel.share.last.shareType"), "7 1");
    EXPECT_EQ(log.messages("jyconnect").back(), "sendReq JYApiImageObject cflag=1 -> 7");

    // Answers that are not a number, and a failing evaluation, are not "sent".
    for (const char* answer : {"''", "'abc'", "'12abc'", "null", "(function () { throw new Error('x'); })()"}) {
        // Each round replaces the function itself, because the last case has to throw and not
        // merely return something else.
        bridge->evaluateJavascript(std::string("kestrel.share.answer = '';") +
                                   "kestrel.share.shareMessageToJY = function () { return " + answer + "; };");
        // The whole answer has to be a number. '12abc' is not read as 12, and an exception in the
        // page ends in -1 like an unreadable answer.
        EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -1) << answer;
    }
    // A negative number is still a valid answer and passes through unchanged, so a caller must not
    // treat -1 as the sole sign of failure.
    bridge->evaluateJavascript("kestrel.share.shareMessageToJY = function () { return -3; };");
    EXPECT_EQ(JYApiInterface::sendReq(SendMessageToJYReq::reqWithContent(object)), -3);
}

TEST(KestrelOAuth, SessionKeepsItsAppIdAndDelegate) {
    jytest::ScopedHome home;
    platform::LogCapture log;
    auto delegate = std::make_shared<KestrelSessionDelegate>();
    // Creating the session also registers it: the callback scheme checked below is the word
    // "kestrel" followed by the app id.
    auto session = KestrelOAuth::initWithAppId("101947263", delegate);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->appId(), "101947263");
    EXPECT_EQ(session->delegate(), delegate);
    EXPECT_EQ(log.messages("jyconnect").front(), "session 101947263");
    EXPECT_EQ(OpenApi::registeredAppScheme(), "kestrel101947263");
    // An empty app id makes a session as any other does: it keeps the id, registers itself with the bare callback
    // scheme and its page is told the id.
    auto unnamed = KestrelOAuth::initWithAppId("", delegate);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->appId(), "");
    EXPECT_EQ(unnamed->delegate(), delegate);
    EXPECT_EQ(OpenApi::registeredAppScheme(), "kestrel");
    // The most recently made session is the registered one; the first, though still alive in this
    // test, has been replaced.
    EXPECT_EQ(OpenApi::registeredOldApi(), unnamed);
    const auto lines = log.messages("jyconnect");
    // The whole log is searched, since it still begins with the lines of the first session.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "session "), lines.end());
}

namespace {

// Accepts every operation and keeps what it is given. Holding the shared pointers lets a test
// examine messages after the call that delivered them has returned.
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
    // Both kinds of request arrive before handleOpenURL returns, so no run loop has to turn before
    // they are counted. The order of the list is the order of the calls.
    ASSERT_EQ(delegate.requests.size(), 2u);
    auto show = std::dynamic_pointer_cast<ShowMessageFromJYReq>(delegate.requests[0]);
    ASSERT_NE(show, nullptr);
    // The text arrives in Base64 in file_data and is decoded before the delegate sees it. The
    // casts check which class was built for "view".
    EXPECT_EQ(std::dynamic_pointer_cast<JYApiTextObject>(show->message())->text(), "你好");
    EXPECT_NE(std::dynamic_pointer_cast<GetMessageFromJYReq>(delegate.requests[1]), nullptr);

    EXPECT_TRUE(JYApiInterface::handleOpenURL("JY0613977F://response_from_jy?error=0&error_description=b2s=", &delegate));
    ASSERT_EQ(delegate.responses.size(), 1u);
    EXPECT_EQ(delegate.responses[0]->type(), 2);
    // The error code stays the string from the URL and is not turned into a number, while the
    // description is decoded from Base64 to "ok".
    EXPECT_EQ(delegate.responses[0]->result(), "0");
    EXPECT_EQ(delegate.responses[0]->errorDescription(), "ok");
    // The same "pick" address was accepted with a query above. Without one it is refused, and so
    // is an unknown host even when it has a query.
    EXPECT_FALSE(JYApiInterface::handleOpenURL("JY0613977F://request_from_jy/pick", &delegate));
    EXPECT_FALSE(JYApiInterface::handleOpenURL("JY0613977F://other/x?a=1", &delegate));
    // Only JY's answer with a result object is one; a message to Plaza never comes from JY.
    auto text = JYApiTextObject::objectWithText("t");
    EXPECT_FALSE(JYApiInterface::handleMessage(nullptr, &delegate));
    EXPECT_FALSE(JYApiInterface::handleMessage(JYApiMessage::messageWithObject(text, 6), &delegate));
    EXPECT_FALSE(JYApiInterface::handleMessage(JYApiMessage::messageWithObject(text, 7), &delegate));
    // The count has not moved, so the refused messages returned false and were not delivered
    // either.
    EXPECT_EQ(delegate.responses.size(), 1u);
}

TEST(JYApiInterface, SendRespTakesExactlyTheShowAndGetResponsesAndSendsNothing) {
    platform::LogCapture log;
    EXPECT_EQ(JYApiInterface::sendResp(nullptr), -1);
    // The result 0 means that the response has an acceptable class, not that it went anywhere; the
    // log lines at the end record that it was not sent.
    EXPECT_EQ(JYApiInterface::sendResp(ShowMessageFromJYResp::respWithResult("0", "ok")), 0);
    EXPECT_EQ(JYApiInterface::sendResp(GetMessageFromJYResp::respWithContent(std::make_shared<JYApiTextObject>())), 0);
    // JY's own answer to a send only travels from JY to the application.
    EXPECT_EQ(JYApiInterface::sendResp(SendMessageToJYResp::respWithResult("0", "", "")), -1);
    // A subclass is not exactly the class its operation takes.
    class LaterResp : public GetMessageFromJYResp {};
    EXPECT_EQ(JYApiInterface::sendGetMessageFromJYResp(std::make_shared<LaterResp>()), -1);
    // The class also has to fit the operation: a valid response for the get operation is refused
    // by the show operation.
    EXPECT_EQ(JYApiInterface::sendShowMessageFromJYResp(GetMessageFromJYResp::respWithContent(nullptr)), -1);
    // Two lines for two accepted responses, in the order of the calls. The refused ones return
    // before anything is logged.
    EXPECT_EQ(log.messages("jyapi"),
              (std::vector<std::string>{"message of type 2 not sent: answers to JY have no road back",
                                        "message of type 4 not sent: answers to JY have no road back"}));
}

namespace {

// Gives each test its own opener with a settable list of installed schemes. The opener is placed
// in the shared application object, which the probes and openers consult in place of a real
// system.
class AppProbes : public ::testing::Test {
protected:
    void SetUp() override { platform::Application::shared().setUrlOpener(opener_); }
    // The application and the datastore are shared by the whole process, so what a test put there
    // is taken out again, including the scheme set by the opener test.
    void TearDown() override {
        platform::Application::shared().reset();
        JYApiDatastore::instance().setScheme("");
    }
    std::shared_ptr<jytest::SchemeOpener> opener_ = std::make_shared<jytest::SchemeOpener>();
};

}  // namespace

// Each probe of the JY, Plaza and browser apps answers yes exactly when its own scheme is installed.
TEST_F(AppProbes, EachProbeAsksForItsOwnScheme) {
    auto yes = [](const std::string& answer) { return answer == "YES"; };
    struct Probe {
        const char* name;
        // A std::function holds both the plain static functions and the lambdas that are needed
        // where an argument must be bound or a "YES" answer converted.
        std::function<bool()> ask;
        const char* scheme;  // nullptr: never yes
    };
    const Probe probes[] = {
        {"JYApi::isJYInstalled", &JYApi::isJYInstalled, "mjy"},
        {"JYApi::isJYSupportApi", &JYApi::isJYSupportApi, "mjyapi"},
        {"JYApi::isJYSupportApiForWallet", &JYApi::isJYSupportApiForWallet, "mjyapiwallet"},
        {"JYApi::isJYSupportApiForWPA", &JYApi::isJYSupportApiForWPA, "mjywpa"},
        {"JYApiInterface::isJYInstalled", &JYApiInterface::isJYInstalled, "mjy"},
        {"JYApiInterface::isJYSupportApi", &JYApiInterface::isJYSupportApi, "mjyapi"},
        {"js_isJYInstalled", [&] { return yes(JSJYApi::js_isJYInstalled()); }, "mjy"},
        {"js_isJYSupportApi", [&] { return yes(JSJYApi::js_isJYSupportApi()); }, "mjyapi"},
        {"js_isJYSupportApiForWallet", [&] { return yes(JSJYApi::js_isJYSupportApiForWallet()); }, "mjyapiwallet"},
        {"js_isJYSupportApiGeneralPastboard", [&] { return yes(JSJYApi::js_isJYSupportApiGeneralPastboard()); },
         "mjyopensdkapiV2"},
        {"JYApiDatastore::isJYSupportApiGeneralPastboard", &JYApiDatastore::isJYSupportApiGeneralPastboard,
         "mjyopensdkapiV2"},
        {"JSJYApi::isNewJYBrowserInstall", &JSJYApi::isNewJYBrowserInstall, "mjybrowser"},
        {"JSJYApi::isOldJYBrowserInstall", &JSJYApi::isOldJYBrowserInstall, "mttbrowser"},
        {"JYWebViewKit::isNewJYBrowserInstall", &JYWebViewKit::isNewJYBrowserInstall, "mjybrowser"},
        {"JYWebViewKit::isOldJYBrowserInstall", &JYWebViewKit::isOldJYBrowserInstall, "mttbrowser"},
        {"KSLoginViewKit::isNewJYBrowserInstall", &KSLoginViewKit::isNewJYBrowserInstall, "mjybrowser"},
        {"KSLoginViewKit::isOldJYBrowserInstall", &KSLoginViewKit::isOldJYBrowserInstall, "mttbrowser"},
        {"installIphonePlaza", &KestrelApiInterface::installIphonePlaza, "mplaza"},
        {"iphonePlazaSupportApi", &KestrelApiInterface::iphonePlazaSupportApi, "kestrelapi.plaza.reqContent"},
        {"isKestrelAppInstall(0)", [] { return KestrelApiInterface::isKestrelAppInstall(0); }, "mjy"},
        {"isKestrelAppInstall(1)", [] { return KestrelApiInterface::isKestrelAppInstall(1); }, "mplaza"},
        {"isKestrelAppInstall(2)", [] { return KestrelApiInterface::isKestrelAppInstall(2); }, nullptr},
        {"isKestrelAppSupportKestrelApi(0)", [] { return KestrelApiInterface::isKestrelAppSupportKestrelApi(0); },
         "kestrelapi.jy.reqContent"},
        {"isKestrelAppSupportKestrelApi(1)", [] { return KestrelApiInterface::isKestrelAppSupportKestrelApi(1); },
         "kestrelapi.plaza.reqContent"},
        {"isKestrelAppSupportKestrelApi(2)", [] { return KestrelApiInterface::isKestrelAppSupportKestrelApi(2); },
         nullptr},
    };
    // Several probes share a scheme, so the list has duplicates; these repeat a check and change
    // nothing in its result.
    std::vector<std::string> schemes;
    for (const auto& probe : probes) {
        if (probe.scheme) schemes.push_back(probe.scheme);
    }
    // Every probe is tried with every scheme, one installed at a time. This catches a probe that
    // asks for a similar name, for example "mjyapi" where "mjyapiwallet" is meant.
    for (const auto& probe : probes) {
        opener_->installed.clear();
        EXPECT_FALSE(probe.ask()) << probe.name << " with nothing installed";
        for (const auto& scheme : schemes) {
            opener_->installed = {scheme};
            // The pointer is tested first because a string must not be compared with a null
            // pointer; such a probe is then expected to say no under each scheme.
            EXPECT_EQ(probe.ask(), probe.scheme && scheme == probe.scheme) << probe.name << " with " << scheme;
        }
    }
}

// What the openers open, and what they answer.
TEST_F(AppProbes, OpenersOpenTheirURLs) {
    // The chat scheme "mjywpa" is left out to force the detour to the install page, and "https" is
    // present so that the page itself can open.
    opener_->installed = {"mjy", "kestrel42.content", "https"};
    JYApiDatastore::instance().setScheme("JY0613977F");
    EXPECT_TRUE(JYApi::openJYApp());
    EXPECT_TRUE(JYApiInterface::openJY());
    EXPECT_TRUE(KestrelApiInterface::openThirdApp("42"));
    // No app answers for "kestrel43.content", so the call returns false and leaves no entry in the
    // list of opened URLs.
    EXPECT_FALSE(KestrelApiInterface::openThirdApp("43"));
    // This and the following checks merely ask whether a URL could be opened. Their URLs are
    // absent from the opened list further down.
    EXPECT_EQ(JSJYApi::js_isJYAppSatisfy("mjy://x"), "YES");
    EXPECT_EQ(JSJYApi::js_isJYAppSatisfy("mjyapi://x"), "NO");
    EXPECT_TRUE(JYApi::appCanOpenURL(platform::Dictionary{{"url", "mjy://"}}));
    EXPECT_FALSE(JYApi::appCanOpenURL(platform::Dictionary{{"url", "mplaza://"}}));
    // A dictionary without the "url" key is answered with false, even though the value under the
    // other key could be opened.
    EXPECT_FALSE(JYApi::appCanOpenURL(platform::Dictionary{{"link", "mjy://"}}));
    // A chat that does not open sends the person to the JY app's page instead; the answer is 0 either way.
    EXPECT_EQ(JSJYApi::js_handleWPAMessageShare("mjywpa://chat"), 0);
    EXPECT_EQ(JSJYApi::js_handleWPAMessageShare("mjy://chat"), 0);
    EXPECT_EQ(JYApiInterface::getJYInstallUrl(), JYApi::getJYInstallURL());
    EXPECT_EQ(JSJYApi::js_getJYInstallURL(), JYApi::getJYInstallURL());
    EXPECT_EQ(JSJYApi::js_openH5JYToShare("mjy://h5"), 0);
    // Here 1 reports that the URL did not open, unlike the chat call above, which gives 0 in both
    // cases.
    EXPECT_EQ(JSJYApi::js_openH5JYToShare("mplaza://h5"), 1);
    EXPECT_EQ(opener_->opened, (std::vector<std::string>{"mjy://sourceScheme=JY0613977F",
                                                         "mjy://sourceScheme=JY0613977F", "kestrel42.content://",
                                                         JYApi::getJYInstallURL(), "mjy://chat", "mjy://h5"}));
    opener_->installed.clear();
    EXPECT_FALSE(JYApi::openJYApp());

    // The Plaza exchange only answers; requests are never made here.
    EXPECT_EQ(KestrelApiReq::reqFromSeq(1, 2), nullptr);
    EXPECT_EQ(KestrelApiReq::initWithData(platform::Bytes("x"), 2), nullptr);
    EXPECT_EQ(KestrelApiInterface::getKestrelAppInstallUrl(1), std::nullopt);

    struct Number {
        const char* text;
        bool whole;
    };
    // The text must be a whole number to its end: "12abc" and "1.5" fail although they begin with
    // digits. Leading space and a minus sign are accepted, the empty text is not.
    for (const auto& n : {Number{"12", true}, Number{"-3", true}, Number{" 7", true}, Number{"", false},
                          Number{"1.5", false}, Number{"12abc", false}, Number{"abc", false}}) {
        EXPECT_EQ(JSJYApi::isPureInt(n.text), n.whole) << n.text;
    }
}
