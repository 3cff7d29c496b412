// The sign-in hand-off to the simulated JY and Plaza apps: the package's sign-in route saves the request on a
// pasteboard and opens the JY app, whose reply URL comes back through the application's open-URL entry.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "simulated_apps/sign_in_apps.h"

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/plist/keyed_archive.h"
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
        platform::runMainLoopUntilSettled(5);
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
    // The token reached the scripts, and the log shows it nowhere (the whole round trip: URLs, pasteboards, scripts).
    const auto scripts = log.messages("script");
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
        return s.rfind("kestrel.result.loginComplete('<redacted>','simulated-openid',", 0) == 0;
    }));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.message.find("simulated-token"), std::string::npos) << line.category << ": " << line.message;
}

// The two sign-ins the application starts with its own permission names ("kestrel.kauth.inAuth" and
// "kestrel.kauth.login") take the package's route to the JY app with exactly those names.
TEST_F(HandOff, IncrementalAndRepeatedSignInsAskTheJYAppForTheirPermissions) {
    auto jy = JYApp::install(2);
    struct Case {
        const char* what;
        bool (KestrelOAuth::*start)(const std::vector<std::string>&);
        std::vector<std::string> permissions;
        const char* scope;
    };
    const Case cases[] = {
        {"incremental", &KestrelOAuth::incrAuthWithPermissions, {"add_topic", "get_vip_info"}, "add_topic,get_vip_info"},
        {"again", &KestrelOAuth::reauthorizeWithPermissions, {"get_user_info"}, "get_user_info"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes_->heard.clear();
        const auto before = jy->requests().size();
        EXPECT_TRUE(((*session_).*c.start)(c.permissions));
        platform::runMainLoopUntilSettled(5);
        ASSERT_EQ(jy->requests().size(), before + 1);
        ASSERT_TRUE(jy->requests().back().has_value());
        EXPECT_EQ(jy->requests().back()->get("scope"), Value(c.scope));
        EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
        EXPECT_TRUE(session_->isSessionValid());
    }
}

TEST_F(HandOff, LogoutForgetsTheSignIn) {
    JYApp::install(2);
    signIn();
    ASSERT_TRUE(session_->isSessionValid());
    session_->logout();
    EXPECT_EQ(session_->accessToken(), "");
    EXPECT_FALSE(session_->isSessionValid());
    EXPECT_FALSE(session_->isOpenIdValid());
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "logout"}));
}

TEST_F(HandOff, AReplyWithoutATokenOrAnOpenIdIsAFailedSignIn) {
    auto jy = JYApp::install(2);
    struct Case {
        const char* what;
        std::optional<std::string> token, openId;
    } cases[] = {
        {"only expires_in", std::nullopt, std::nullopt},
        {"no token", std::nullopt, "oid"},
        {"no open id", "tok", std::nullopt},
        {"an empty token", "", "oid"},
        {"an empty open id", "tok", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        outcomes_->heard.clear();
        jy->accessToken = c.token;
        jy->openId = c.openId;
        platform::LogCapture log;
        signIn();
        EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"failed"});
        EXPECT_FALSE(session_->isSessionValid());
        EXPECT_FALSE(session_->isOpenIdValid());
        for (const auto& script : log.messages("script")) EXPECT_EQ(script.find("(null)"), std::string::npos) << script;
    }
    // A good reply after them signs in; a bad one later leaves that sign-in as it was.
    outcomes_->heard.clear();
    jy->accessToken = "simulated-token";
    jy->openId = "simulated-openid";
    signIn();
    jy->accessToken.reset();
    signIn();
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "failed"}));
    EXPECT_TRUE(session_->isSessionValid());
    EXPECT_EQ(session_->accessToken(), "simulated-token");
    EXPECT_EQ(session_->openId(), "simulated-openid");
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

// Every sign-in reply sets the encrypted token, to nothing when it carries none, so a new token never sits beside an
// earlier sign-in's encrypted one; a reply that signs nobody in leaves the whole identity as it was.
TEST_F(HandOff, EverySignInReplySetsTheEncryptedToken) {
    auto jy = JYApp::install(2);
    struct Step {
        const char* what;
        std::optional<std::string> token, encrypted;  // what the JY app's reply carries
        const char* heard;
        std::optional<std::string> held;  // the session's encrypted token after it
    };
    const Step steps[] = {
        {"with one", "token-1", "enc-1", "login", "enc-1"},
        {"a failed reply", std::nullopt, "enc-2", "failed", "enc-1"},
        {"without one", "token-2", std::nullopt, "login", std::nullopt},
        {"with one again", "token-3", "enc-3", "login", "enc-3"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        outcomes_->heard.clear();
        jy->accessToken = step.token;
        jy->encryToken = step.encrypted;
        signIn();
        EXPECT_EQ(outcomes_->heard, std::vector<std::string>{step.heard});
        EXPECT_EQ(session_->encryToken(), step.held);
    }
    EXPECT_EQ(session_->accessToken(), "token-3");
}

// A reply's path is the root and two names, counted as the system counts path components (empty names are none, so
// "/x/" holds one); any other path goes to the session's own URL handling, its page.
TEST_F(HandOff, OnlyAPathOfTwoNamesIsAReply) {
    JYApp::install(2);
    struct Case {
        const char* url;
        bool reply;
    };
    const Case cases[] = {
        {"kestrel101947263://plapp/x/?generalpastboard=0", false},
        {"kestrel101947263://plapp/x?generalpastboard=0", false},
        {"kestrel101947263://plapp//0?generalpastboard=0", false},
        {"kestrel101947263://plapp/x/y/0?generalpastboard=0", false},
        {"kestrel101947263://plapp/x/0?generalpastboard=0", true},
        {"kestrel101947263://plapp/x/0/?generalpastboard=0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        outcomes_->heard.clear();
        platform::LogCapture log;
        (void)KestrelOAuth::HandleOpenURL(c.url);
        const std::string pageCall =
            "kestrel.localresult.handleAuthorizeResult('" + KestrelOAuth::urlencode(c.url) + "')";
        const auto scripts = log.messages("script");
        EXPECT_EQ(std::find(scripts.begin(), scripts.end(), pageCall) != scripts.end(), !c.reply);
        const auto lines = log.messages("jyconnect");
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.rfind("reply message", 0) == 0; }));
        // No hand-off was saved for these replies: a sign-in reply finds nothing and counts as cancelled.
        EXPECT_EQ(outcomes_->heard, c.reply ? std::vector<std::string>{"cancelled"} : std::vector<std::string>{});
    }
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

// Sign-in requests the caller describes go to the caller's scheme and host with the caller's callback scheme; the
// general pasteboard carries them when the JY (or Plaza) app says it reads it, a named one otherwise.
TEST_F(HandOff, CallerDescribedSignInsGoWhereTheCallerSays) {
    auto custom = std::make_shared<platform::SimulatedApp>(
        "com.example.custom", std::vector<std::string>{"myjy", "myplaza", "mjyopensdkapiV2"});
    platform::AppRegistry::shared().install(custom);
    EXPECT_TRUE(OpenApi::isSupportGeneralPastboard());
    EXPECT_FALSE(OpenApi::isPlazaSupportGeneralPastboard());
    const std::string appName = OpenApi::JS_getAppName({});
    ASSERT_FALSE(appName.empty());
    const platform::Dictionary request{{"permission", "a,b"}, {"appid", "77"},         {"ResponseType", "code"},
                                       {"appScheme", "kestrelX"}, {"JYApiScheme", "myjy"}, {"JYHost", "SSoLogin"},
                                       {"PlazaApiScheme", "myplaza"}, {"PlazaHost", "plapp"}};
    const platform::Dictionary expected{{"scope", "a,b"},
                                        {"app_id", "77"},
                                        {"client_id", "77"},
                                        {"app_name", appName},
                                        {"response_type", "code"}};

    EXPECT_EQ(OpenApi::sendCommandToJYWith(request), "true");
    ASSERT_EQ(custom->receivedURLs().size(), 1u);
    EXPECT_EQ(custom->receivedURLs()[0], "myjy://SSoLogin/kestrelX/com.kestrel.kestrelX?generalpastboard=1");
    EXPECT_EQ(OpenApi::lastPasteboardName(), "com.kestrel.kestrelX");
    EXPECT_EQ(OpenApi::getDictionaryFromGeneralPasteBoard("com.kestrel.kestrelX"), expected);
    EXPECT_EQ(OpenApi::getDictionaryFromGeneralPasteBoard("com.kestrel.kestrelX"), std::nullopt);  // read once

    EXPECT_EQ(OpenApi::sendCommandToPlazaWith(request), "true");
    ASSERT_EQ(custom->receivedURLs().size(), 2u);
    const std::string named = OpenApi::lastPasteboardName().value_or("");
    EXPECT_EQ(custom->receivedURLs()[1], "myplaza://plapp/kestrelX/" + named + "/0?generalpastboard=0");
    EXPECT_EQ(OpenApi::getDictionaryFromPasteBoard(named), expected);

    platform::Dictionary noAppId = request;
    noAppId.set("appid", "");
    EXPECT_EQ(OpenApi::sendCommandToJYWith(noAppId), "false");
    platform::Dictionary nobodyThere = request;
    nobodyThere.set("JYApiScheme", "nobody");
    EXPECT_EQ(OpenApi::sendCommandToJYWith(nobodyThere), "false");
    EXPECT_EQ(custom->receivedURLs().size(), 2u);

    // The script's probes of what the system can open.
    EXPECT_TRUE(OpenApi::JS_isSupportPastboard({{"url", "myjy://x"}}));
    EXPECT_FALSE(OpenApi::JS_isSupportPastboard({{"url", "nobody://x"}}));
    EXPECT_TRUE(OpenApi::canParseURL("myplaza://plapp"));
    EXPECT_FALSE(OpenApi::canParseApplicationUrlStr("nobody://"));
    EXPECT_EQ(OpenApi::JS_getBundleIdentifier(), platform::Bundle::main().bundleIdentifier());
    EXPECT_EQ(OpenApi::getSupportingMaxApiVersion(), "10.0");
    EXPECT_EQ(OpenApi::getApiVersion(), "1.1");
    EXPECT_EQ(OpenApi::getPlazaInstallUrl(), "");
}

// The session delegate of the reply tests: it has the story operation when told so, the VIP-information one and the
// catch-all responseDidReceived.
class Results : public KestrelSessionDelegate {
public:
    bool storyOperation = true;
    std::vector<std::string> heard;
    APIResponsePtr last;
    bool respondsTo(Operation op) const override {
        return (op == Op::sendStoryResponse && storyOperation) || op == Op::getVipInfoResponse ||
               op == Op::responseDidReceivedForMessage;
    }
    void apiResponse(Operation op, const APIResponsePtr& response) override {
        heard.push_back(op == Op::sendStoryResponse ? "sendStoryResponse" : "getVipInfoResponse");
        last = response;
    }
    void responseDidReceived(const APIResponsePtr& response, const std::string& message) override {
        heard.push_back("responseDidReceived " + message);
        last = response;
    }
};

TEST_F(HandOff, StoryAndNamedRepliesDeliverTheirResultToTheSessionDelegate) {
    auto results = std::make_shared<Results>();
    session_.reset();  // a session going away takes its page object with it
    session_ = KestrelOAuth::initWithAppId("101947263", results);
    APIResponse sent;
    sent.retCode = 0;
    sent.detailRetCode = 3;
    sent.seq = 7;
    sent.errorMsg = "fine";
    sent.jsonResponse = platform::Dictionary{{"ret", Value(0)}, {"msg", Value("sent")}};
    const platform::Bytes archived = *archiveAPIResponse(sent);

    struct Case {
        const char* command;
        bool storyOperation;
        std::optional<Value> responseData;  // nothing: the reply has no "response_data"
        bool general;                       // the reply lies on the general pasteboard
        bool throughPage;                   // the page passes the URL back (jsCallHandleOpenUrlByOpenApi)
        const char* heard;                  // "": nothing delivered
    };
    const Case cases[] = {
        {"1", true, Value(archived), false, false, "sendStoryResponse"},
        {"1", false, Value(archived), true, false, "responseDidReceived SendStory"},
        {"AppInvitation", true, Value(archived), false, false, "responseDidReceived AppInvitation"},
        {"AppGiftRequest", true, Value(archived), true, true, "responseDidReceived AppGiftRequest"},
        {"GetVipInfo", true, Value(archived), false, false, "getVipInfoResponse"},
        {"1", true, Value(archived), false, true, "sendStoryResponse"},
        // No result, one that is no archive, or one under a text: nothing, and the URL still counts as handled.
        {"1", true, std::nullopt, false, false, ""},
        {"AppChallenge", true, Value(platform::Bytes("junk")), false, false, ""},
        {"AppInvitation", true, Value("not bytes"), true, false, ""},
        // Other numbers are no story.
        {"2", true, Value(archived), false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.general ? " general" : " named") + (c.throughPage ? " page" : ""));
        results->storyOperation = c.storyOperation;
        results->heard.clear();
        results->last.reset();
        // The reply lies where the last hand-off was saved.
        platform::Dictionary reply{{"openid", Value("o")}};
        if (c.responseData) reply.set("response_data", *c.responseData);
        const auto place = c.general ? OpenApi::saveDictionaryByGeneralPastboard({}) : OpenApi::saveDictionary({});
        ASSERT_TRUE(place);
        auto board = c.general ? platform::Pasteboard::general() : platform::Pasteboard::withName(*place, false);
        ASSERT_TRUE(board->setData(*platform::archive(Value(reply)), c.general ? *place : OpenApi::kDataType).ok());
        const std::string url = std::string("kestrel101947263://plapp/mplazaopensdkapi/") + c.command +
                                (c.general ? "?generalpastboard=1" : "?generalpastboard=0");
        if (c.throughPage) {
            EXPECT_EQ(KSOSDKJSBridge::shareInstance()->evaluateJavascript(
                          "oauth.jsCallHandleOpenUrlByOpenApi(JSON.stringify({urlStr: encodeURIComponent('" + url +
                          "')}))"),
                      "YES");
        } else {
            EXPECT_TRUE(KestrelOAuth::HandleOpenURL(url));
        }
        EXPECT_EQ(results->heard, std::string(c.heard).empty() ? std::vector<std::string>{}
                                                                : std::vector<std::string>{c.heard});
        if (!results->last) continue;
        EXPECT_EQ(results->last->retCode, 0);
        EXPECT_EQ(results->last->detailRetCode, 3);
        EXPECT_EQ(results->last->seq, 7);
        EXPECT_EQ(results->last->errorMsg, "fine");
        EXPECT_EQ(results->last->jsonResponse, sent.jsonResponse);
    }
    EXPECT_TRUE(outcomes_->heard.empty());  // no reply was taken for a sign-in
}

}  // namespace
