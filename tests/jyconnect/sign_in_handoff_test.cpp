// The sign-in hand-off to the simulated JY and Plaza apps: the package's sign-in route saves the request on a
// pasteboard and opens the JY app, whose reply URL comes back through the application's open-URL entry.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "simulated_apps/sign_in_apps.h"

#include "platform/core/log.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"

namespace {

using jytest::JYConnectTest;
using platform::Value;
using simulated_apps::JYApp;
using simulated_apps::PlazaApp;
using simulated_apps::SignInApp;
using Op = KestrelSessionDelegate::Operation;

class Outcomes : public KestrelSessionDelegate {
public:
    std::vector<std::string> heard;
    bool respondsTo(Operation op) const override {
        return op == Op::kestrelDidLogin || op == Op::kestrelDidNotLogin || op == Op::kestrelDidLogout;
    }
    void kestrelDidLogout() override { heard.push_back("logout"); }
    void kestrelDidLogin() override { heard.push_back("login"); }
    void kestrelDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
};


class HandOff : public jytest::AppSessionTest {
protected:
    void SetUp() override {
        AppSessionTest::SetUp();
        setUpApplication({"kestrel101947263"});
        outcomes_ = std::make_shared<Outcomes>();
        session_ = KestrelOAuth::initWithAppId("101947263", outcomes_);
        ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    }
    void signIn() {
        EXPECT_TRUE(session_->authorize({"get_user_info", "add_share"}, false));
        platform::runMainLoopUntilNetworkIdle(5);
    }
    double expirySeconds() { return session_->expirationDate().unix() - jytest::kStartUnix; }

    std::shared_ptr<Outcomes> outcomes_;
};

TEST_F(HandOff, TheJYAppSignsInThroughANamedPasteboard) {
    auto jy = JYApp::install(2);
    EXPECT_EQ(OpenApi::jyVersion(), 2);
    platform::LogCapture log;
    signIn();
    ASSERT_EQ(jy->receivedURLs().size(), 1u);
    const auto& url = jy->receivedURLs()[0];
    EXPECT_EQ(url.rfind("mjyOpensdkSSoLogin://SSoLogin/kestrel101947263/", 0), 0u) << url;
    EXPECT_NE(url.find("?generalpastboard=0"), std::string::npos);
    ASSERT_EQ(jy->requests().size(), 1u);
    ASSERT_TRUE(jy->requests()[0].has_value());
    EXPECT_EQ(jy->requests()[0]->get("scope"), Value("get_user_info,add_share"));
    EXPECT_EQ(jy->requests()[0]->get("app_id"), Value("101947263"));
    EXPECT_EQ(jy->requests()[0]->get("response_type"), Value("token"));
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session_->accessToken(), "simulated-token");
    EXPECT_EQ(session_->openId(), "simulated-openid");
    EXPECT_DOUBLE_EQ(expirySeconds(), 3600);
    const auto scripts = log.messages("script");
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
        return s.rfind("kestrel.result.loginComplete('simulated-token','simulated-openid',", 0) == 0;
    }));
}

TEST_F(HandOff, LogoutForgetsTheSignIn) {
    JYApp::install(2);
    signIn();
    ASSERT_TRUE(session_->isSessionValid());
    session_->logout();
    EXPECT_EQ(session_->accessToken(), "(null)");
    EXPECT_FALSE(session_->isSessionValid());
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "logout"}));
}

TEST_F(HandOff, ExpiryAndCancelFollowTheReply) {
    auto jy = JYApp::install(2);
    jy->expiresIn.reset();
    signIn();
    EXPECT_DOUBLE_EQ(expirySeconds(), 2592000);
    jy->expiresIn = Value("0");
    signIn();
    EXPECT_GT(session_->expirationDate().unix(), 32000000000.0);  // the distant future
    jy->answer = SignInApp::Answer::Cancel;
    signIn();
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "login", "cancelled"}));
}

TEST_F(HandOff, AVanishedPasteboardIsACancelAndOtherCommandsAreMessages) {
    auto jy = JYApp::install(2);
    jy->answer = SignInApp::Answer::Silence;
    signIn();
    ASSERT_TRUE(OpenApi::lastPasteboardName().has_value());
    platform::Pasteboard::remove(*OpenApi::lastPasteboardName());
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://plapp/mjyOpensdkSSoLogin/0?generalpastboard=0"));
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"cancelled"});

    platform::LogCapture log;
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://plapp/x/01"));
    EXPECT_EQ(log.messages("jyconnect").front(), "reply message 01");
    EXPECT_EQ(OpenApi::dictionaryByParseUrlFromSeparator("a?x=1&y&=3&x=2", "?"),
              (platform::Dictionary{{"x", Value("2")}}));
}

TEST_F(HandOff, WithoutTheJYAppTheWebRouteIsAsked) {
    PlazaApp::install(4);
    EXPECT_EQ(OpenApi::plazaVersion(), 4);
    EXPECT_EQ(OpenApi::jyVersion(), 0);
    // The route asks for the sign-in kit (none can be made here, so no window opens and nothing is reported).
    setKSLoginViewKitFactory([](const std::string&, const std::optional<std::string>&,
                                const std::vector<std::string>&,
                                std::weak_ptr<KSLoginViewDelegate>) -> std::shared_ptr<KSLoginViewKit> {
        return nullptr;
    });
    platform::LogCapture log;
    signIn();
    setKSLoginViewKitFactory(nullptr);
    const auto scripts = log.messages("script");
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
        return s.rfind("SendCmd.setReturnValue('false')", 0) == 0;  // isAppVersion of the JY sign-in scheme
    }));
    const auto lines = log.messages("jyconnect");
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "no sign-in window: the sign-in kit is not available") !=
                lines.end());
    EXPECT_TRUE(outcomes_->heard.empty());
}

}  // namespace
