// The shipped script package against its contract: every call the natives make into the page, driven from the native
// side of a session built from the package, with the Open API calls against the loopback fake and their answers at the
// session delegate; the analytics reporter it starts and feeds, switched by the policy.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_store.h"
#include "simulated_apps/sign_in_apps.h"
#include "tests/support/sqlite_rows.h"

#include "platform/core/text.h"
#include "platform/plist/property_list.h"
#include "platform/web/web_view.h"


#include <algorithm>
#include <functional>

namespace script_package_test {

using platform::Value;
using Op = KestrelSessionDelegate::Operation;

class Delegate : public KestrelSessionDelegate {
public:
    std::vector<std::pair<Op, APIResponsePtr>> responses;
    std::vector<std::vector<std::string>> incrAuth;
    bool respondsTo(Operation op) const override {
        return op != Op::addTopicResponse;  // one operation the application does not take
    }
    void apiResponse(Operation op, const APIResponsePtr& r) override { responses.emplace_back(op, r); }
    void cgiRequestDidResponse(const std::optional<KestrelParams>&, const APIResponsePtr& r) override {
        responses.emplace_back(Op::cgiRequestDidResponse, r);
    }
    std::optional<bool> kestrelNeedPerformIncrAuth(KestrelOAuth&, const std::vector<std::string>& p) override {
        incrAuth.push_back(p);
        return true;
    }
};

class ScriptWindow : public KSUiKit {
public:
    ScriptWindow() { setWebViewKit(std::make_shared<KSWebViewKit>()); }
    std::vector<std::string> shown;
    int closed = 0;
    bool popWebViewWnd(const std::string& url, const std::string&, std::weak_ptr<KSWebViewKitDelegate>) override {
        shown.push_back(url);
        return true;
    }
    void doClose() override { ++closed; }
};

constexpr const char* kPolicyPath = "/jyconnectopen/openapi/policy_conf";

// The fake answers every Open API path with a success that names the path, and the policy with an hourly refresh.
void answerWithPath(const httplib::Request& req, httplib::Response& res) {
    if (req.path == kPolicyPath) return res.set_content("{\"Common_frequency\":1}", "text/plain");
    res.set_content("{\"ret\":0,\"path\":\"" + req.path + "\"}", "text/plain");
}

class PackageContract : public jytest::AppSessionTest {
protected:
    void SetUp() override {
        AppSessionTest::SetUp();
        setUpApplication({"kestrel101947263"});
        startServer(answerWithPath);
    }
    void TearDown() override {
        setKSUiKitFactory(nullptr);
        AppSessionTest::TearDown();
    }
    void makeSession() {
        session_ = KestrelOAuth::initWithAppId("101947263", delegate_);
        ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    }
    void signIn() {
        session_->setAccessToken(std::string("tok"));
        session_->setOpenId(std::string("oid"));
        session_->setExpirationDate(platform::Date::fromUnix(jytest::kStartUnix + 86400));
    }
    std::string page(const std::string& script) {
        return KSOSDKJSBridge::shareInstance()->evaluateJavascript(script);
    }
    std::vector<jytest::Seen> seenAt(const std::string& path) {
        std::vector<jytest::Seen> out;
        for (const auto& s : seen()) {
            if (s.path == path) out.push_back(s);
        }
        return out;
    }

    std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
};

platform::ImagePtr tinyPicture() {
    return *platform::Image::fromRgba(2, 2, std::vector<std::uint8_t>(16, 200));
}

// One Open API call of the session: how the application makes it, what reaches the server and the delegate.
struct Call {
    const char* name;
    std::function<bool(KestrelOAuth&)> make;
    const char* method;
    const char* path;  // under the server of the "openApiBase" setting
    std::optional<Op> answer;
    bool converted;  // the answer carries the detailed code of the server's "ret"
};

const KestrelParams kTitle{{"title", Value("t")}};

const std::vector<Call>& calls() {
    static const std::vector<Call> table = {
        {"getListAlbum", [](KestrelOAuth& s) { return s.getListAlbum(); }, "GET", "/photo/list_album",
         Op::getListAlbumResponse, true},
        {"getListPhoto", [](KestrelOAuth& s) { return s.getListPhotoWithParams(kTitle); }, "POST", "/photo/list_photo",
         Op::getListPhotoResponse, true},
        {"addShare", [](KestrelOAuth& s) { return s.addShareWithParams(kTitle); }, "POST", "/share/add_share",
         Op::addShareResponse, true},
        {"uploadPic",
         [](KestrelOAuth& s) {
             KestrelParams p = kTitle;
             p.set("picture", tinyPicture());
             return s.uploadPicWithParams(p);
         },
         "POST", "/photo/upload_pic", Op::uploadPicResponse, true},
        {"addAlbum", [](KestrelOAuth& s) { return s.addAlbumWithParams(kTitle); }, "POST", "/photo/add_album",
         Op::addAlbumResponse, true},
        {"addOneBlog", [](KestrelOAuth& s) { return s.addOneBlogWithParams(kTitle); }, "POST", "/blog/add_one_blog",
         Op::addOneBlogResponse, true},
        {"checkPageFans", [](KestrelOAuth& s) { return s.checkPageFansWithParams(kTitle); }, "POST",
         "/user/check_page_fans", Op::checkPageFansResponse, true},
        {"addTopic", [](KestrelOAuth& s) { return s.addTopicWithParams(kTitle); }, "POST", "/shuoshuo/add_topic",
         std::nullopt, true},  // the delegate does not take it
        {"getVipInfo", [](KestrelOAuth& s) { return s.getVipInfo(); }, "GET", "/user/get_vip_info",
         Op::getVipInfoResponse, true},
        {"getVipRichInfo", [](KestrelOAuth& s) { return s.getVipRichInfo(); }, "GET", "/user/get_vip_rich_info",
         Op::getVipRichInfoResponse, true},
        {"matchNickTips", [](KestrelOAuth& s) { return s.matchNickTips(kTitle); }, "POST",
         "/t/match_nick_tips_weibo", Op::matchNickTipsResponse, true},
        {"getIntimateFriends", [](KestrelOAuth& s) { return s.getIntimateFriends(kTitle); }, "POST",
         "/t/get_intimate_friends_weibo", Op::getIntimateFriendsResponse, true},
        {"getUserInfo", [](KestrelOAuth& s) { return s.getUserInfo(); }, "GET", "/user/get_user_info",
         Op::getUserInfoResponse, false},
        {"sendAPIJS", [](KestrelOAuth& s) { return s.sendAPIJS(kTitle, "user/get_simple_userinfo"); }, "POST",
         "/user/get_simple_userinfo", Op::cgiRequestDidResponse, true},
        {"sendStory", [](KestrelOAuth& s) { return s.sendStory(kTitle, std::nullopt); }, "POST", "/share/add_story",
         Op::sendStoryResponse, true},
    };
    return table;
}

TEST_F(PackageContract, OpenApiCallsReachTheServerAndTheirAnswersTheDelegate) {
    makeSession();
    for (const auto& c : calls()) EXPECT_FALSE(c.make(*session_)) << c.name << ": not signed in";
    settle();
    EXPECT_TRUE(seen().empty());

    signIn();
    for (const auto& c : calls()) {
        SCOPED_TRACE(c.name);
        delegate_->responses.clear();
        platform::LogCapture log;
        ASSERT_TRUE(c.make(*session_));
        settle();
        const auto at = seenAt(c.path);
        ASSERT_EQ(at.size(), 1u);
        EXPECT_EQ(at[0].method, c.method);
        // Query, form body or multipart text parts: the caller's parameters (POST) and the session's identity.
        std::string sent = "&" + at[0].query + "&" + at[0].body + "&";
        for (const auto& part : at[0].parts) {
            if (part.filename.empty()) sent += part.name + "=" + part.content + "&";
        }
        for (const char* field : {"&access_token=tok&", "&openid=oid&", "&oauth_consumer_key=101947263&"}) {
            EXPECT_NE(sent.find(field), std::string::npos) << sent;
        }
        EXPECT_EQ(sent.find("&title=t&") != std::string::npos, std::string(c.method) == "POST") << sent;
        if (c.answer) {
            ASSERT_EQ(delegate_->responses.size(), 1u);
            EXPECT_EQ(delegate_->responses[0].first, *c.answer);
            const auto& r = *delegate_->responses[0].second;
            EXPECT_EQ(r.retCode, 0);
            EXPECT_EQ(r.jsonResponse->get("path"), Value(c.path));
            EXPECT_EQ(r.errorMsg, c.converted ? std::optional<std::string>("操作成功") : std::nullopt);
        } else {
            EXPECT_TRUE(delegate_->responses.empty());
            // An answer the delegate cannot take is said in the log, under the name the script gave it.
            const auto lines = log.messages("jyconnect");
            const auto said = std::string("result ") + c.name + "Response: not delivered";
            EXPECT_NE(std::find(lines.begin(), lines.end(), said), lines.end()) << said;
        }
        EXPECT_TRUE(session_->apiRequests().empty());  // delivered or not, the call is over
    }
    // Two calls under one callback name at once: each answer is delivered (the user information's too, as asked).
    for (const auto& twice : {Op::getVipInfoResponse, Op::getUserInfoResponse}) {
        delegate_->responses.clear();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(twice == Op::getUserInfoResponse ? session_->getUserInfo() : session_->getVipInfo());
        }
        settle();
        ASSERT_EQ(delegate_->responses.size(), 2u);
        EXPECT_EQ(delegate_->responses[1].first, twice);
    }
    // The picture goes as a file part of its own.
    const auto parts = seenAt("/photo/upload_pic")[0].parts;
    const auto file = std::find_if(parts.begin(), parts.end(), [](const auto& p) { return !p.filename.empty(); });
    ASSERT_NE(file, parts.end());
    EXPECT_EQ(file->name, "picture");
    EXPECT_EQ(file->content_type, "image/jpeg");
}

TEST_F(PackageContract, AnApiNeedingMorePermissionsNamesItsPermission) {
    responder_ = [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ret\":100030}", "text/plain");
    };
    makeSession();
    signIn();
    ASSERT_TRUE(session_->getListAlbum());
    settle();
    EXPECT_EQ(delegate_->incrAuth, (std::vector<std::vector<std::string>>{{"list_album"}}));
    ASSERT_EQ(delegate_->responses.size(), 1u);
    EXPECT_EQ(delegate_->responses[0].second->detailRetCode, 3);  // "sign in again"
}

TEST_F(PackageContract, TheOtherCallsIntoThePage) {
    auto window = std::make_shared<ScriptWindow>();
    setKSUiKitFactory([window](const std::string&) { return window; });
    makeSession();
    auto bridge = KSOSDKJSBridge::shareInstance();

    // The identity: written by the natives, read back from the page.
    EXPECT_EQ(bridge->setAccessToken("t1", "o1", 1400000100000.0), "");
    EXPECT_EQ(session_->accessToken(), "t1");
    EXPECT_EQ(session_->openId(), "o1");
    EXPECT_EQ(session_->expirationDate().unix(), 1400000100);
    EXPECT_TRUE(session_->isSessionValid());

    bridge->nativeNetworkChanged("WiFi");
    EXPECT_EQ(page("kestrel.netmonitor.status"), "WiFi");

    // A URL that is no sign-in reply of the app's scheme is not the scripts'.
    EXPECT_FALSE(session_->handleOpenURL("other://x?a=b"));
    EXPECT_EQ(bridge->authorizeHandleURL("kestrel101947263%3A%2F%2Funknown"), "NO");

    // The user information: asked by the application, so the page says so until the answer is delivered.
    EXPECT_EQ(bridge->JSuserGetUserInfo(), "false");
    EXPECT_EQ(bridge->JSgetUserInfo(), "true");
    EXPECT_EQ(bridge->JSuserGetUserInfo(), "true");
    settle();
    EXPECT_EQ(bridge->JSuserGetUserInfo(), "false");
    ASSERT_EQ(delegate_->responses.size(), 1u);
    EXPECT_EQ(delegate_->responses[0].first, Op::getUserInfoResponse);
    // The application's quiet call does not count as asked.
    EXPECT_TRUE(session_->getUserInfoNotShow());
    EXPECT_EQ(bridge->JSuserGetUserInfo(), "false");
    settle();
    EXPECT_EQ(delegate_->responses.size(), 1u);

    // The script window: web pages load, the app's callback scheme closes the window, other schemes do not load.
    ASSERT_TRUE(session_->openNativeWebView(std::string("https://jy.test/page"), std::string("T")));
    clock_->advance(0);
    ASSERT_EQ(window->shown, std::vector<std::string>{"https://jy.test/page"});
    struct Navigation {
        const char* url;
        bool loads;
        int closedAfter;
    };
    for (const auto& n : {Navigation{"https://jy.test/next'quote", true, 0}, Navigation{"file:///a.html", true, 0},
                          Navigation{"mjy://open", false, 0}, Navigation{"kestrel101947263://done?x=1", false, 1}}) {
        SCOPED_TRACE(n.url);
        EXPECT_EQ(session_->webViewKitShouldStartLoad(*window->webViewKit(), platform::URLRequest(n.url),
                                                      platform::WebViewNavigationType::Other),
                  std::optional<bool>(n.loads));
        clock_->advance(0);
        EXPECT_EQ(window->closed, n.closedAfter);
    }
}

TEST_F(PackageContract, AStoryGoesToAPlazaAppThatTakesStories) {
    auto plaza = simulated_apps::PlazaApp::install(3);
    makeSession();
    signIn();
    ASSERT_TRUE(session_->sendStory({{"title", Value(" T ")}}, platform::Array{"f1"}));
    ASSERT_TRUE(session_->lastPlazaCommand());
    EXPECT_EQ(session_->lastPlazaCommand()->first, "SendStory");
    EXPECT_EQ(*session_->lastPlazaCommand()->second.string("title"), "T");
    EXPECT_EQ(*session_->lastPlazaCommand()->second.string("keystr"), "tok");
    settle();
    EXPECT_TRUE(seenAt("/share/add_story").empty());
    // An empty title is refused by the natives, and so by the page.
    EXPECT_FALSE(session_->sendStory({{"title", Value(" ")}}, std::nullopt));
}

// Every stored analytics event's text.
std::vector<std::string> storedEvents() {
    tal4jcWaitUntilIdle();
    std::vector<std::string> out;
    const auto file = platform::Home::documents() / TAL4JCStore::kDatabaseName;
    for (auto& row : testsupport::sqliteRows(file, "select content from events order by event_id")) {
        out.push_back(std::move(row[0]));
    }
    return out;
}

bool holds(const std::vector<std::string>& events, const std::string& part) {
    return std::any_of(events.begin(), events.end(), [&](const auto& e) { return e.find(part) != std::string::npos; });
}

TEST_F(PackageContract, TheReporterStartsWithTheSessionTracksTheCallsAndFollowsThePolicy) {
    reporterOn();
    servePolicy();
    makeSession();
    settle();
    // Started with the session's app id: the collector's built-in address never answers, so the events wait.
    EXPECT_EQ(TAL4JCConfig::getInstance().appkey(), std::optional<std::string>("JYC101947263"));
    EXPECT_EQ(TAL4JCConfig::getInstance().channel(), "JYConnect");
    EXPECT_EQ(TAL4JCConfig::getInstance().reportStrategy(), 5);
    auto events = storedEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("\"et\":2,\"ky\":\"JYC101947263\""), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("\"lg\":\"en\""), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("\"ei\":\"init\",\"ar\":[\"101947263\"]"), std::string::npos) << events[1];
    // The start asked the policy server, with the app id.
    const auto policy = seenAt(kPolicyPath);
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy[0].query.rfind("client_id=101947263&", 0), 0u);

    // Every Open API call is tracked with its path.
    signIn();
    ASSERT_TRUE(session_->getListAlbum());
    settle();
    EXPECT_TRUE(holds(storedEvents(), "\"ei\":\"requireApi\",\"ar\":[\"photo/list_album\"]"));

    // An hour later the policy is due again; its answer switches the reporter off.
    clock_->advance(3601);
    responder_ = [](const httplib::Request& req, httplib::Response& res) {
        if (req.path == kPolicyPath) return res.set_content("{\"Common_ta_enable\":0}", "text/plain");
        answerWithPath(req, res);
    };
    ASSERT_TRUE(session_->getVipInfo());
    settle();
    EXPECT_EQ(seenAt(kPolicyPath).size(), 2u);
    EXPECT_FALSE(TAL4JCConfig::getInstance().statEnable());
    EXPECT_TRUE(holds(storedEvents(), "\"ar\":[\"user/get_vip_info\"]"));  // tracked before the answer came
    ASSERT_TRUE(session_->getVipRichInfo());
    settle();
    EXPECT_FALSE(holds(storedEvents(), "user/get_vip_rich_info"));
}

// A launch after a policy reply that switched reporting off, before the next refresh is due: the reporter starts
// switched off, so the package's start records and sends nothing.
TEST_F(PackageContract, ASavedPolicyThatSwitchedReportingOffHoldsAtTheNextLaunch) {
    reporterOn();  // a new process: the reporter's own switch is on
    servePolicy();
    platform::Dictionary saved = ConfigManager::defaults();
    saved.set("DataReportEnable", false);
    saved.set("ConfigTimeStamp", jytest::kStartUnix - 60);
    const auto bytes = platform::writePropertyList(Value(saved), platform::PlistFormat::Xml);
    ASSERT_TRUE(platform::writeFileAtomically(platform::Home::documents() / "KSSdkConfig.plist", *bytes).ok());
    makeSession();
    settle();
    EXPECT_TRUE(seenAt(kPolicyPath).empty());  // not due
    EXPECT_FALSE(TAL4JCConfig::getInstance().statEnable());
    EXPECT_TRUE(storedEvents().empty());
    signIn();
    ASSERT_TRUE(session_->getListAlbum());
    settle();
    EXPECT_TRUE(storedEvents().empty());
}

}  // namespace script_package_test
