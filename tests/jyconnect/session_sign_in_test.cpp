// The session's sign-in: the page's web route through a fake sign-in kit, the kit's results (with the open-id fetch
// against the loopback Open API), the login-status check, the dialog sign-in, the network watch on the virtual clock,
// and the Plaza road through the simulated Plaza app.

#include "tests/jyconnect/jyconnect_fixture.h"
#include "tests/support/ui_test.h"

#include "jyconnect/Common/ks_api_tool.h"
#include "simulated_apps/sign_in_apps.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/system/pasteboard.h"
#include "platform/system/reachability.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"

#include <algorithm>

namespace session_sign_in {

using jytest::JYConnectTest;
using platform::Value;
using simulated_apps::JYApp;
using simulated_apps::PlazaApp;
using Op = KestrelSessionDelegate::Operation;

// The order matters: the test that uses this list joins it with commas into one expected script
// line and also compares it whole with the session's stored permissions.
const std::vector<std::string> kEditorPermissions = {
    "add_topic",    "add_one_blog", "add_album",      "upload_pic", "list_album",
    "add_share",    "check_page_fans", "add_pic_t",   "del_t",      "get_repost_list",
    "get_info",     "get_other_info", "get_fanslist", "get_idollist", "add_idol",
    "del_idol",     "get_intimate_friends_weibo", "match_nick_tips_weibo", "get_vip_info", "get_vip_rich_info",
    "get_user_info", "get_simple_userinfo"};

// Writes each outcome down as a short word in order of arrival, so one comparison checks which
// outcomes came, in what order and how many times. Tests that sign in repeatedly either clear the
// list or expect it to grow.
class Outcomes : public KestrelSessionDelegate {
public:
    std::vector<std::string> heard;
    // Claims the three sign-in outcomes and nothing else, so a session that asks first will treat
    // the update operations as not taken.
    bool respondsTo(Operation op) const override {
        return op == Op::kestrelDidLogin || op == Op::kestrelDidNotLogin || op == Op::kestrelDidNotNetWork;
    }
    void kestrelDidLogin() override { heard.push_back("login"); }
    // One callback becomes two words: a true flag is heard as "cancelled", a false one as
    // "failed". The failure cases depend on telling these apart.
    void kestrelDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
    void kestrelDidNotNetWork() override { heard.push_back("no network"); }
};

// A sign-in kit that records what the session asks of it and holds the result the test gives it.
class FakeKit : public KSLoginViewKit {
public:
    // Holds the arming and opening calls in order. The read accessors and the URL questions leave
    // no entry, so exact comparisons of this list are not disturbed when the session looks up a
    // token or asks about a URL.
    std::vector<std::string> calls;
    // The answer openWithExtraParams gives. The call is recorded before it returns, so a refused
    // opening still appears in the list.
    bool opens = true;
    // Unset until a test fills them in. That has to happen after the first sign-in, because the
    // kit does not exist before the session asks the factory for one, and before succeed or fail
    // is called.
    std::optional<std::string> token, openid;
    std::optional<platform::Date> expiry;
    // The serial most recently handed over. succeed and fail send it back, and the session uses it
    // to find the waiting entry in its loginDict, so a result belongs to the latest arming.
    std::optional<std::string> serial;
    std::weak_ptr<KestrelLoginDelegate> newDelegate;
    // Weak, so the kit does not keep its owner alive. succeed and fail lock it without a check,
    // which means the session must still exist when a test calls them.
    std::weak_ptr<KSLoginViewDelegate> owner;
    std::string handledPrefix = "kestrel101947263://auth.invalid/";

    void clearData() override { calls.push_back("clearData"); }
    void setAuthorData(const std::string& appId, const std::optional<std::string>&,
                       const std::vector<std::string>& permissions) override {
        // Keeps the number of permissions rather than their names, so two permissions give
        // "setAuthorData 101947263 2".
        calls.push_back("setAuthorData " + appId + " " + std::to_string(permissions.size()));
    }
    void setSerial(const std::optional<std::string>& s) override {
        serial = s;
        calls.push_back("setSerial");
    }
    void setNewloginDelegate(std::weak_ptr<KestrelLoginDelegate> d) override {
        newDelegate = d;
        calls.push_back("setNewloginDelegate");
    }
    void setExtraParams(const std::optional<platform::Dictionary>& extra) override {
        // An absent dictionary is recorded as "none", which keeps it distinct from a dictionary
        // that was passed.
        calls.push_back(extra ? "setExtraParams " + platform::describe(Value(*extra)) : "setExtraParams none");
    }
    bool openWithExtraParams(const std::optional<platform::Dictionary>&) override {
        calls.push_back("openWithExtraParams");
        return opens;
    }
    std::optional<std::string> accessToken() const override { return token; }
    std::optional<std::string> openId() const override { return openid; }
    std::optional<platform::Date> expirationDate() const override { return expiry; }
    // rfind with start position 0 can match at index 0 and nowhere else, so this is a prefix test;
    // the prefix appearing later in the URL does not count.
    bool canHandleOpenURL(const std::string& url) override { return url.rfind(handledPrefix, 0) == 0; }
    bool handleOpenURL(const std::string& url) override { return canHandleOpenURL(url); }

    // Delivers the result on the caller's own stack, so the session's synchronous reactions can be
    // checked on the next line. Token, open id and expiry must be set beforehand.
    void succeed() { owner.lock()->loginViewKitDidSucceedLogin(*this, serial); }
    // An empty error means the user cancelled; an error that is present means the sign-in failed.
    void fail(std::optional<platform::Error> error) { owner.lock()->loginViewKit(*this, error, serial); }
};

// The application's open-URL entry hands every URL to the session class.
void dismissAlerts() {
    // Used between phases as well as between tests, so that a later visibleAlertTexts shows just
    // the alerts raised since.
    for (const auto& alert : platform::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
}

// Joins title and message with a slash, so one string comparison covers both parts of an alert.
std::vector<std::string> visibleAlertTexts() {
    std::vector<std::string> out;
    for (const auto& alert : platform::AlertView::visibleAlerts()) out.push_back(alert->title() + "/" + alert->message());
    return out;
}

// Gives each test a new session whose kits come from a factory that makes FakeKits. signIn drives
// the page's web route, kit_ then plays the kit's result, and outcomes_ shows what the application
// was told.
class SignIn : public jytest::AppSessionTest {
protected:
    void SetUp() override {
        AppSessionTest::SetUp();
        // Alerts and network conditions are reached through static calls and can outlast a test,
        // so they are cleared before the session is made and again in TearDown.
        dismissAlerts();
        platform::NetworkConditions::resetForTesting();
        // The host in this URL must stay the same as the one offline() sets flags for; otherwise
        // cutting the network would not touch the host being watched.
        platform::setEndpointOverride("networkWatchHost", "https://watch.jy.test/");
        // The declared scheme is "kestrel" followed by the app id. It is the single one declared,
        // which the test of the missing scheme relies on.
        setUpApplication({"kestrel101947263"});
        setKSLoginViewKitFactory([this](const std::string& appId, const std::optional<std::string>&,
                                        const std::vector<std::string>& permissions,
                                        std::weak_ptr<KSLoginViewDelegate> owner) {
            // One entry for each kit made, such as "101947263 2" for two permissions. A size that
            // stays at 1 over several sign-ins shows that the session reused its kit.
            made_.push_back(appId + " " + std::to_string(permissions.size()));
            kit_ = std::make_shared<FakeKit>();
            kit_->owner = owner;
            return kit_;
        });
        outcomes_ = std::make_shared<Outcomes>();
        session_ = KestrelOAuth::initWithAppId("101947263", outcomes_);
        // The web route runs through the page's scripts and needs the bridge. A fatal failure in
        // SetUp skips the test body, so a missing bridge is reported here and not as a puzzling
        // mismatch later.
        ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    }
    void TearDown() override {
        session_.reset();
        // The factory captures this fixture, so it has to be removed before the fixture is
        // destroyed. The session goes first, while everything it was set up with is still in
        // place.
        setKSLoginViewKitFactory(nullptr);
        dismissAlerts();
        platform::NetworkConditions::resetForTesting();
        AppSessionTest::TearDown();
    }
    // The page's sign-in; the answer the page's web route gave to the script.
    std::string signIn(std::vector<std::string> permissions = {"get_user_info", "add_share"}) {
        // Capturing must begin before authorize, because the page runs its scripts during that
        // call and the answer is read from the log straight afterwards.
        platform::LogCapture log;
        // True means the sign-in was handed to the page, not that a kit opened: tests where the
        // page's route answers 'false' pass through here as well.
        EXPECT_TRUE(session_->authorize(permissions, false));
        for (const auto& line : log.messages("script")) {
            // If several answers are logged, the last one is kept.
            if (line.rfind("SendCmd.setReturnValue('", 0) == 0) last_ = line;
        }
        return last_;
    }
    // With no flags set the watch host counts as unreachable. resetForTesting brings it back.
    void offline() { platform::NetworkConditions::setFlags("watch.jy.test", 0u); }

    std::vector<std::string> made_;
    std::shared_ptr<FakeKit> kit_;
    std::shared_ptr<Outcomes> outcomes_;
    std::string last_;
};

TEST_F(SignIn, TheEditorsPermissionsReachThePageJoinedAndTheFlagChangesNothing) {
    for (bool inSafari : {false, true}) {
        // A new capture for each pass lets the count below be exactly 1 for either value of the
        // flag.
        platform::LogCapture log;
        EXPECT_TRUE(session_->authorize(kEditorPermissions, inSafari));
        const auto scripts = log.messages("script");
        std::string expected = "kestrel.kauth.login('";
        // The first entry gets no comma, so the text starts
        // "kestrel.kauth.login('add_topic,add_one_blog,".
        for (std::size_t i = 0; i < kEditorPermissions.size(); ++i) expected += (i ? "," : "") + kEditorPermissions[i];
        expected += "')";
        EXPECT_EQ(std::count(scripts.begin(), scripts.end(), expected), 1) << inSafari;
    }
    EXPECT_EQ(session_->permissions(), kEditorPermissions);
    EXPECT_EQ(made_.size(), 1u);  // one kit, re-armed for the second sign-in
}

TEST_F(SignIn, TheWebRouteArmsTheKitInOrderAndAnswersTrueOnlyWhenItOpened) {
    EXPECT_EQ(signIn(), "SendCmd.setReturnValue('true')");
    ASSERT_EQ(made_, std::vector<std::string>{"101947263 2"});
    // A new kit receives its app id and permissions through the factory, so the first arming shows
    // neither clearData nor setAuthorData. A reused kit has to be given both again, as the second
    // list below shows.
    EXPECT_EQ(kit_->calls, (std::vector<std::string>{"setSerial", "setNewloginDelegate", "setExtraParams none",
                                                     "openWithExtraParams"}));
    ASSERT_TRUE(kit_->serial.has_value());
    // The serial is passed as text but must read as a number above 1000. It is also the key of the
    // waiting entry in loginDict.
    EXPECT_GT(platform::intValue(*kit_->serial), 1000);
    // The cast turns the session into a pointer to the same base class the weak pointer holds, so
    // the two addresses can be compared. On this route the kit reports to the session itself.
    EXPECT_EQ(kit_->newDelegate.lock().get(), static_cast<KestrelLoginDelegate*>(session_.get()));
    ASSERT_EQ(session_->loginDict().count(*kit_->serial), 1u);

    // The kit is reused and re-armed; one that does not open gives "false" and keeps nothing.
    kit_->calls.clear();
    kit_->opens = false;
    // Copied now, because the next arming overwrites the kit's serial; each sign-in must get a
    // different one.
    const auto first = *kit_->serial;
    EXPECT_EQ(signIn(), "SendCmd.setReturnValue('false')");
    EXPECT_EQ(made_.size(), 1u);
    EXPECT_EQ(kit_->calls, (std::vector<std::string>{"clearData", "setAuthorData 101947263 2", "setSerial",
                                                     "setNewloginDelegate", "setExtraParams none",
                                                     "openWithExtraParams"}));
    EXPECT_NE(*kit_->serial, first);
    // When the kit refuses to open no result will follow, so the entry filed under its serial must
    // be gone already.
    EXPECT_EQ(session_->loginDict().count(*kit_->serial), 0u);

    // "isAdd" with "accessToken" become the extra parameters; either alone does not.
    kit_->calls.clear();
    kit_->opens = true;
    EXPECT_EQ(session_->authorizeInWebviewKitWithParams(platform::Dictionary{{"permission", "a,b"},
                                                                             {"appid", "101947263"},
                                                                             {"appScheme", "kestrel101947263"},
                                                                             {"isAdd", "1"},
                                                                             {"accessToken", "t"}}),
              "true");
    // Index 4 follows clearData, setAuthorData, setSerial and setNewloginDelegate. The keys change
    // spelling on the way: "isAdd" becomes "isadd" and "accessToken" becomes "access_token".
    EXPECT_EQ(kit_->calls[4], "setExtraParams " + platform::describe(Value(platform::Dictionary{
                                                      {"isadd", "1"}, {"access_token", "t"}})));

    // Without a kit to make, nothing opens.
    setKSLoginViewKitFactory([](const std::string&, const std::optional<std::string>&,
                                const std::vector<std::string>&,
                                std::weak_ptr<KSLoginViewDelegate>) -> std::shared_ptr<KSLoginViewKit> {
        return nullptr;
    });
    // A second session is needed because the first already holds a kit and would re-arm it without
    // asking the factory.
    auto other = KestrelOAuth::initWithAppId("101947263", outcomes_);
    EXPECT_EQ(other->authorizeInWebviewKitWithParams(
                  platform::Dictionary{{"permission", "a"}, {"appid", "101947263"}, {"appScheme", "kestrel101947263"}}),
              "false");
}

// The permission questions: an empty list is always let through; the delegate's answer counts only when it also
// takes kestrelDidUpdate; otherwise YES. The update outcomes pass straight on.
TEST_F(SignIn, ThePermissionQuestionsAskTheDelegateOnlyWhenItTakesUpdates) {
    struct Asked : KestrelSessionDelegate {
        bool takesUpdates = false;
        // No value means the delegate has no opinion, and the session then goes ahead as if the
        // answer were yes.
        std::optional<bool> answer;
        std::vector<std::string> heard;
        bool respondsTo(Operation op) const override {
            // The failed update is taken whatever the switch says. The two permission questions
            // are not claimed here, yet they are still asked once updates are taken.
            return (op == Op::kestrelDidUpdate && takesUpdates) || op == Op::kestrelFailedUpdate;
        }
        std::optional<bool> kestrelNeedPerformIncrAuth(KestrelOAuth&, const std::vector<std::string>& p) override {
            heard.push_back("incr " + std::to_string(p.size()));
            return answer;
        }
        std::optional<bool> kestrelNeedPerformReAuth(KestrelOAuth&) override {
            heard.push_back("re");
            return answer;
        }
        void kestrelDidUpdate(KestrelOAuth&) override { heard.push_back("updated"); }
        void kestrelFailedUpdate(KestrelOAuth&, int reason) override { heard.push_back("failed " + std::to_string(reason)); }
    };
    auto asked = std::make_shared<Asked>();
    session_->setSessionDelegate(asked);
    struct Case {
        bool takesUpdates;
        std::optional<bool> answer;
        bool incr, re;
    };
    // The first two cases both answer false. The first still gives true because the delegate does
    // not take updates; the second is the one case where the refusal counts.
    for (const Case& c : {Case{false, false, true, true}, Case{true, false, false, false}, Case{true, true, true, true},
                          Case{true, std::nullopt, true, true}}) {
        asked->takesUpdates = c.takesUpdates;
        asked->answer = c.answer;
        EXPECT_EQ(session_->kestrelNeedPerformIncrAuth({"get_user_info"}), c.incr) << c.takesUpdates;
        EXPECT_EQ(session_->kestrelNeedPerformReAuth(), c.re) << c.takesUpdates;
        EXPECT_TRUE(session_->kestrelNeedPerformIncrAuth({}));
    }
    // Four cases run, but the first never reaches the delegate, which leaves three questions with
    // one permission. The call with an empty list is settled before the delegate is asked, so
    // "incr 0" does not appear.
    EXPECT_EQ(std::count(asked->heard.begin(), asked->heard.end(), "incr 1"), 3);
    EXPECT_EQ(std::count(asked->heard.begin(), asked->heard.end(), "incr 0"), 0);
    asked->heard.clear();
    session_->kestrelDidUpdate();
    session_->kestrelFailedUpdate(4);
    // With updates no longer taken, the next kestrelDidUpdate must add nothing, which is why two
    // entries are expected after three calls.
    asked->takesUpdates = false;
    session_->kestrelDidUpdate();
    EXPECT_EQ(asked->heard, (std::vector<std::string>{"updated", "failed 4"}));
    // Hands the session back to the fixture's delegate before this test's local one goes out of
    // scope.
    session_->setSessionDelegate(outcomes_);
}

// A sign-in delegate may name the permissions to ask for; the web sign-in of the application's own app id uses its
// callback scheme.
TEST_F(SignIn, TheDelegatesPermissionsAndTheOwnAppsWebSignIn) {
    struct Chooser : KestrelLoginDelegate {
        std::vector<std::string> heard;
        void kestrelDidLogin() override { heard.push_back("login"); }
        void kestrelDidNotLogin(bool) override { heard.push_back("not"); }
        void kestrelDidNotNetWork() override { heard.push_back("no network"); }
        std::optional<std::vector<std::string>> getAuthorizedPermissions(
            const std::vector<std::string>&, const std::optional<platform::Dictionary>&) override {
            // Replaces the list the caller passed: "a" and "b" are asked for, but the script names
            // "only_this" and the kit is made with one permission.
            return std::vector<std::string>{"only_this"};
        }
    };
    auto chooser = std::make_shared<Chooser>();
    platform::LogCapture log;
    EXPECT_TRUE(session_->authorizeWithPermissions({"a", "b"}, std::nullopt, chooser, false));
    const auto scripts = log.messages("script");
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "kestrel.kauth.login('only_this')"), scripts.end());

    // The page took its web route with those permissions, which made the kit; the own app's web sign-in re-arms it.
    ASSERT_EQ(made_, std::vector<std::string>{"101947263 1"});
    kit_->calls.clear();
    EXPECT_TRUE(session_->authorizeWithKestrelAppAuthInSafari(true, {"x", "y", "z"}, chooser));
    // Index 1 comes right after clearData. The count is 3, not 1, so on this road the caller's
    // list is used and the delegate's own choice is not applied.
    EXPECT_EQ(kit_->calls[1], "setAuthorData 101947263 3");
    ASSERT_TRUE(kit_->serial);
    // Here the kit reports to the delegate passed in, where the page's web route gave it the
    // session.
    EXPECT_EQ(kit_->newDelegate.lock(), chooser);
    EXPECT_EQ(kit_->calls.back(), "openWithExtraParams");
    kit_->token = "t";
    kit_->openid = "o";
    kit_->expiry = platform::Date::fromUnix(jytest::kStartUnix + 60);
    kit_->succeed();
    EXPECT_EQ(chooser->heard, std::vector<std::string>{"login"});
    offline();
    // The missing network is found before anything opens: the call returns false and the delegate
    // is told at once.
    EXPECT_FALSE(session_->authorizeWithKestrelAppAuthInSafari(
        false, {"x"}, std::optional<platform::Dictionary>(platform::Dictionary{{"isadd", "1"}}), chooser));
    EXPECT_EQ(chooser->heard, (std::vector<std::string>{"login", "no network"}));
}

TEST_F(SignIn, AMissingSchemeShowsTheConfigurationAlert) {
    // The application declares "kestrel101947263" only.
    EXPECT_EQ(session_->authorizeInWebviewKitWithParams(platform::Dictionary{
                  {"permission", "a"}, {"appid", "101947263"}, {"appScheme", "kestrel100"}}),
              "false");
    // The scheme is checked before a kit is made. The caller learns of the problem from "false"
    // and the alert, and the delegate hears nothing.
    EXPECT_TRUE(made_.empty());
    EXPECT_EQ(visibleAlertTexts(),
              std::vector<std::string>{"配置错误/应用工程配置错误，scheme没有配置，请参考SDK使用文档"});
    EXPECT_EQ(platform::AlertView::visibleAlerts()[0]->buttonTitleAtIndex(0), "我知道啦");
    EXPECT_TRUE(outcomes_->heard.empty());
}

TEST_F(SignIn, TheKitsSuccessTellsThePageThenTheApplication) {
    signIn();
    kit_->token = "tok";
    kit_->openid = "oid";
    kit_->expiry = platform::Date::fromUnix(jytest::kStartUnix + 3600);
    platform::LogCapture log;
    kit_->succeed();
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session_->accessToken(), "tok");
    EXPECT_EQ(session_->openId(), "oid");
    EXPECT_TRUE(session_->isSessionValid());
    const auto scripts = log.messages("script");
    // The page gets the expiry in milliseconds, printed with six decimals: the start time
    // 1400000000 plus 3600 seconds is 1400003600, times 1000.
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "kestrel.result.loginComplete('tok','oid',1400003600000.000000)"),
              scripts.end());
    // A result for another serial, or from another kit, reports nothing.
    FakeKit stranger;
    stranger.serial = kit_->serial;
    session_->loginViewKitDidSucceedLogin(stranger, kit_->serial);
    session_->loginViewKitDidSucceedLogin(*kit_, std::string("999999"));
    EXPECT_EQ(outcomes_->heard.size(), 1u);
}

TEST_F(SignIn, ASuccessWithoutOpenIdFetchesItAndReportsEitherWay) {
    std::string answer = R"({"openid":"OID7"})";
    // The handler holds the answer by reference, so assigning to the string later changes the next
    // response without a restart of the server.
    startServer([&answer](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "text/plain"); });
    signIn();
    kit_->token = "tok";
    kit_->expiry = platform::Date::fromUnix(jytest::kStartUnix + 3600);
    kit_->succeed();
    // The result stays open while the fetch is on its way. The application hears "login" after
    // settle, and the waiting entry is dropped by then.
    EXPECT_TRUE(outcomes_->heard.empty());
    settle();
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().path, "/oauth2.0/m_me");
    EXPECT_NE(seen().back().query.find("access_token=tok"), std::string::npos);
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session_->openId(), "OID7");
    EXPECT_TRUE(session_->loginDict().empty());

    // "callback( ... );" is unwrapped; an answer without an open id is a failure.
    answer = R"(callback( {"client_id":"1"} );)";
    signIn();
    kit_->openid = "";
    kit_->succeed();
    settle();
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "failed"}));

    // With an expired token the open id cannot be asked for: the sign-in still ends.
    signIn();
    // One second before the virtual start time, so the token has already expired. No fetch is made
    // and the failure is reported inside succeed, which is why no settle follows.
    kit_->expiry = platform::Date::fromUnix(jytest::kStartUnix - 1);
    kit_->succeed();
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "failed", "failed"}));
}

TEST_F(SignIn, TheKitsFailuresReachTheApplication) {
    struct Case {
        std::optional<platform::Error> error;
        std::string heard;
        std::vector<std::string> alerts;
    };
    // Of the two errors in the same domain, the one for being offline gives "no network" and an
    // alert, while the timeout is a plain failure without one. No error at all is a cancel.
    const std::vector<Case> cases = {
        {platform::Error{"NSURLErrorDomain", -1009, "offline"}, "no network", {"网络错误/网络连接不可用。"}},
        {platform::Error{"NSURLErrorDomain", -1001, "timed out"}, "failed", {}},
        {std::nullopt, "cancelled", {}},
    };
    for (const auto& c : cases) {
        outcomes_->heard.clear();
        dismissAlerts();
        // Each case needs its own sign-in, because a result uses up the waiting entry; the second
        // report with the same serial below finds nothing to answer.
        signIn();
        kit_->fail(c.error);
        EXPECT_EQ(outcomes_->heard, std::vector<std::string>{c.heard});
        EXPECT_EQ(visibleAlertTexts(), c.alerts);
        EXPECT_TRUE(session_->loginDict().empty());
        // The entry is gone: a second report says nothing.
        kit_->fail(c.error);
        EXPECT_EQ(outcomes_->heard.size(), 1u);
    }
}

TEST_F(SignIn, NoNetworkAtTheStartEndsTheWebRoute) {
    // The network is cut before the sign-in starts, so the page answers 'false' and the factory is
    // never asked for a kit.
    offline();
    EXPECT_EQ(signIn(), "SendCmd.setReturnValue('false')");
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"no network"});
    EXPECT_TRUE(made_.empty());
}

TEST_F(SignIn, TheNetworkWatchKeepsOneAlertOnScreen) {
    signIn();
    // Three seconds online with the watch running must raise nothing.
    clock_->advance(3);
    EXPECT_TRUE(visibleAlertTexts().empty());
    // Offline for five virtual seconds: one alert, whether from the change or from the timer.
    offline();
    clock_->advance(5);
    EXPECT_EQ(visibleAlertTexts(), std::vector<std::string>{"网络错误/网络连接不可用。"});
    dismissAlerts();

    // The timer's path alone: it asks every second, one alert stays.
    platform::NetworkConditions::resetForTesting();
    ASSERT_TRUE(session_->StartNotifyNetWork());
    offline();
    // The timer is called by hand while the virtual clock stands still, so these five ticks are
    // the timer's path without scheduled ones mixed in.
    for (int i = 0; i < 5; ++i) session_->onTimer();
    EXPECT_EQ(visibleAlertTexts().size(), 1u);
    dismissAlerts();
    session_->onTimer();
    EXPECT_EQ(visibleAlertTexts().size(), 1u);  // a dismissed alert may come back
    // A finished sign-in stops the watch.
    dismissAlerts();
    // The network must be back before this sign-in, because one that starts offline ends at once
    // and no result from the kit would be awaited.
    platform::NetworkConditions::resetForTesting();
    signIn();
    // A cancel finishes the sign-in as well as a success would, so the five offline seconds that
    // follow raise no alert.
    kit_->fail(std::nullopt);
    offline();
    clock_->advance(5);
    EXPECT_TRUE(visibleAlertTexts().empty());
}

TEST_F(SignIn, TheLoginStatusCheckSignsInOnlyWhenTheServerSaysSo) {
    std::string answer = R"(_Callback({"ret":0});)";
    startServer([&answer](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "text/plain"); });
    // Token, open id and an unexpired date are set by hand to stand for an earlier sign-in.
    // authorize then asks the server about that sign-in, and the token and open id travel in the
    // query.
    session_->setAccessToken(std::string("tok"));
    session_->setOpenId(std::string("oid"));
    session_->setExpirationDate(platform::Date::fromUnix(jytest::kStartUnix + 60));
    EXPECT_TRUE(session_->authorize(std::vector<std::string>{"get_user_info"}));
    settle();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].path, "/user/user_login_statis");
    // The last part is matched by its name alone, so its value is left open.
    for (const char* part : {"oauth_consumer_key=101947263", "access_token=tok", "openid=oid", "encrytoken="}) {
        EXPECT_NE(seen()[0].query.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});

    // This code means the stored sign-in no longer holds, so the session falls back to the page's
    // sign-in with the same permissions.
    answer = R"({"ret":100013})";
    platform::LogCapture log;
    session_->authorize(std::vector<std::string>{"get_user_info"});
    settle();
    auto scripts = log.messages("script");
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "kestrel.kauth.login('get_user_info')"), scripts.end());

    answer = "not json";
    // Without clearing, the script from the previous step would still be found and the check below
    // would fail.
    log.clear();
    session_->authorize(std::vector<std::string>{"get_user_info"});
    settle();
    scripts = log.messages("script");
    EXPECT_EQ(std::find(scripts.begin(), scripts.end(), "kestrel.kauth.login('get_user_info')"), scripts.end());
    // An answer that cannot be read starts no page sign-in and reports nothing; the one entry is
    // the "login" from the first answer.
    EXPECT_EQ(outcomes_->heard.size(), 1u);
}

TEST_F(SignIn, TheDialogSignInAsksForTheOpenId) {
    startServer(jytest::reply(R"({"openid":"D1"})"));
    session_->kestrelDialogLogin("dtok", platform::Date::fromUnix(jytest::kStartUnix + 60));
    settle();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].path, "/oauth2.0/m_me");
    EXPECT_NE(seen()[0].query.find("access_token=dtok"), std::string::npos);
    // The token passed to the dialog sign-in is kept by the session and is also the one used to
    // ask for the open id.
    EXPECT_EQ(session_->accessToken(), "dtok");
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
}

TEST_F(SignIn, ThePlazaRoadSignsInThroughThePlazaApp) {
    auto plaza = PlazaApp::install(4);
    EXPECT_FALSE(OpenApi::isPlazaSupportGeneralPastboard());
    EXPECT_EQ(session_->authorizeInPlazaWithParams(platform::Dictionary{{"permission", "get_user_info"},
                                                                        {"appid", "101947263"},
                                                                        {"ResponseType", "token"},
                                                                        {"appScheme", "kestrel101947263"},
                                                                        {"PlazaApiScheme", "mplazaopensdkapi"},
                                                                        {"PlazaHost", "plapp"}}),
              "true");
    settle();
    ASSERT_EQ(plaza->receivedURLs().size(), 1u);
    // The URL starts with the scheme and host from the parameters, followed by the application's
    // callback scheme. rfind at position 0 checks this as a prefix.
    EXPECT_EQ(plaza->receivedURLs()[0].rfind("mplazaopensdkapi://plapp/kestrel101947263/", 0), 0u);
    // The last path segment is the command, 0 for a sign-in and "AppChallenge" in the challenge
    // test. The pasteboard flag is 0, in line with isPlazaSupportGeneralPastboard above.
    EXPECT_NE(plaza->receivedURLs()[0].find("/0?generalpastboard=0"), std::string::npos);
    // An entry can be empty, so it is checked before being dereferenced.
    ASSERT_TRUE(plaza->requests()[0].has_value());
    EXPECT_EQ(plaza->requests()[0]->get("scope"), Value("get_user_info"));
    EXPECT_EQ(plaza->requests()[0]->get("client_id"), Value("101947263"));
    EXPECT_EQ(outcomes_->heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session_->accessToken(), "simulated-token");

    // The native request tries Plaza when the JY app is missing, and makes the session the login delegate.
    EXPECT_TRUE(OpenApi::niceAuthorizeWithPermission({"get_user_info"}, session_, true, "101947263"));
    settle();
    EXPECT_EQ(plaza->receivedURLs().size(), 2u);
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "login"}));
    EXPECT_FALSE(OpenApi::niceAuthorizeWithPermission({"get_user_info"}, session_, true, ""));
    EXPECT_EQ(session_->authorizeInPlazaWithParams(platform::Dictionary{{"appid", ""}}), "false");

    // The JY form of the described request.
    auto jy = JYApp::install(2);
    // The JY app is installed this late on purpose: the native request above goes to Plaza because
    // JY is missing.
    EXPECT_EQ(session_->authorizeInJYWithParams(platform::Dictionary{{"permission", "get_user_info"},
                                                                     {"appid", "101947263"},
                                                                     {"ResponseType", "token"},
                                                                     {"appScheme", "kestrel101947263"},
                                                                     {"JYApiScheme", "mjyOpensdkSSoLogin"},
                                                                     {"JYHost", "SSoLogin"}}),
              "true");
    settle();
    ASSERT_EQ(jy->receivedURLs().size(), 1u);
    EXPECT_EQ(jy->receivedURLs()[0].rfind("mjyOpensdkSSoLogin://SSoLogin/kestrel101947263/", 0), 0u);
    // All three roads report to the same delegate and the list is never cleared, so it grows by
    // one "login" for each.
    EXPECT_EQ(outcomes_->heard, (std::vector<std::string>{"login", "login", "login"}));
}

TEST_F(SignIn, AChallengeIsHandedToThePlazaApp) {
    auto plaza = PlazaApp::install(4);
    // The app keeps quiet, so nothing comes back to the session and the test looks at the outgoing
    // request alone.
    plaza->answer = simulated_apps::SignInApp::Answer::Silence;
    session_->setAccessToken(std::string("tok"));
    session_->setOpenId(std::string("oid"));
    session_->setExpirationDate(platform::Date::fromUnix(jytest::kStartUnix + 60));
    EXPECT_TRUE(session_->sendChallenge(std::string("r1"), std::string("pk"), std::string("http://i"),
                                        std::string("hi"), std::string("src")));
    settle();
    ASSERT_EQ(plaza->receivedURLs().size(), 1u);
    const auto& url = plaza->receivedURLs()[0];
    EXPECT_EQ(url.rfind("mplazaopensdkapi://plapp/kestrel101947263/", 0), 0u) << url;
    EXPECT_NE(url.find("/AppChallenge?generalpastboard=0"), std::string::npos) << url;
    ASSERT_TRUE(plaza->requests()[0].has_value());
    EXPECT_EQ(plaza->requests()[0]->get("typeid"), Value("53"));
    // The message is the fourth argument of sendChallenge.
    EXPECT_EQ(plaza->requests()[0]->get("sendmsg"), Value("hi"));
}

TEST_F(SignIn, CommandsNeedTheRightAppVersions) {
    platform::Dictionary data{{"scope", "x"}};
    EXPECT_FALSE(OpenApi::openPlazaWithCommandStr("AppInvitation", std::nullopt, data));
    PlazaApp::install(2);
    EXPECT_TRUE(OpenApi::isPlazaInstalled());
    EXPECT_FALSE(OpenApi::sendCommandToPlaza("AppInvitation", data));  // version 2 < 3
    JYApp::install(1);
    EXPECT_FALSE(OpenApi::openJYWithCommand(0, std::nullopt, data));  // version 1 < 2
    auto jy = JYApp::install(2);
    EXPECT_FALSE(OpenApi::openJYWithCommand(1, std::nullopt, data));  // only command 0
    // Both conditions hold now: the second install raised the version to 2, and the command is 0.
    EXPECT_TRUE(OpenApi::openJYWithCommand(0, std::nullopt, data));
    EXPECT_EQ(OpenApi::getSupportingMaxApiVersion(), "10.0");
    EXPECT_EQ(OpenApi::getApiVersion(), "1.1");
    EXPECT_EQ(OpenApi::getPlazaInstallUrl(), "");
}

TEST_F(SignIn, IncomingURLQuestionsAndForwards) {
    // The app-to-app form is recognised without a kit. The browser form two lines down belongs to
    // the kit, so the same URL is refused now and accepted once signIn has made one.
    EXPECT_TRUE(KestrelOAuth::CanHandleOpenURL("kestrel101947263://plapp/x/0"));
    EXPECT_FALSE(KestrelOAuth::CanHandleOpenURL("kestrel101947263://auth.invalid/cb"));
    EXPECT_FALSE(session_->oldCanhandleOpenURL("kestrel101947263://auth.invalid/cb"));  // no kit yet
    signIn();
    EXPECT_TRUE(KestrelOAuth::CanHandleOpenURL("kestrel101947263://auth.invalid/cb"));
    EXPECT_FALSE(KestrelOAuth::CanHandleOpenURL("http://elsewhere.invalid/"));
    // The kit takes a browser result: the page hears NO, as it expects.
    EXPECT_EQ(session_->jsCallHandleOpenURLByOAuth(
                  platform::Dictionary{{"urlStr", "kestrel101947263%3A%2F%2Fauth.invalid%2Fcb%23a%3D1"}}),
              "NO");
    // A null message is turned away with -1.
    EXPECT_EQ(KestrelOAuth::sendRespMessageToKestrelApp(nullptr), -1);

    testsupport::TempDir bundle;
    testsupport::writeFile(bundle.path() / "config.js", "1");
    testsupport::writeFile(bundle.path() / "kestrel.js", "1");
    // The override is shared by the whole class, so it is set just around the lookup and removed
    // before an assertion could end the test early.
    KestrelOAuth::setResourceBundleForTesting(bundle.path());
    const auto paths = KestrelOAuth::getBundleJsPaths();
    KestrelOAuth::setResourceBundleForTesting(std::nullopt);
    ASSERT_EQ(paths.size(), 2u);
    // config.js was written first and also sorts first by name, yet kestrel.js must lead: the
    // order of the list is fixed by the lookup and not by the directory.
    EXPECT_EQ(paths[0].filename(), "kestrel.js");
    EXPECT_EQ(paths[1].filename(), "config.js");
}

// Needs a window but no session, so it does not use the sign-in fixture.
class KsApiToolTop : public testsupport::UiTest {};

TEST_F(KsApiToolTop, TheTopOfThePresentationChain) {
    EXPECT_EQ(KsApiTool::topViewController(nullptr), nullptr);
    auto window = makeWindow();
    auto root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    EXPECT_EQ(KsApiTool::topViewController(root), root);
    // A presented navigation controller gives its last controller.
    auto first = std::make_shared<platform::ViewController>();
    auto second = std::make_shared<platform::ViewController>();
    auto navigation = std::make_shared<platform::NavigationController>(first);
    navigation->pushViewController(second, false);
    root->presentViewController(navigation, false, nullptr);
    // The search goes from root to the presented navigation controller and then into its stack,
    // ending at second, the controller pushed last.
    EXPECT_EQ(KsApiTool::topViewController(root), second);
    // A controller presented over that one is on top.
    auto sheet = std::make_shared<platform::ViewController>();
    navigation->presentViewController(sheet, false, nullptr);
    // The sheet was presented by the navigation controller, so the search must follow that
    // presentation before it looks into the stack; otherwise it would stop at second.
    EXPECT_EQ(KsApiTool::topViewController(root), sheet);
}

}  // namespace session_sign_in
