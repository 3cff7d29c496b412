// The session over a test page that answers the kestrel.* calls: the identity mirror, incoming URLs, the script HTTP
// round trip, request dictionaries, the head picture, the local page's answers and the Plaza road.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "JYApi/jy_api_datastore.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/graphics/image.h"
#include "platform/runloop/clock.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <algorithm>
#include <cstring>

namespace {

using jytest::JYConnectTest;
using platform::Value;
using Op = KestrelSessionDelegate::Operation;

// A page that keeps what it is told and answers like the script package.
constexpr const char* kTestPage = R"JS(
var calls = [];
var asked = false;
var kestrel = {
  oauth: {accessToken: '', openId: '', expirationDate: 0},
  kauth: {init: function(a) { calls.push('init:' + a); }, login: function(p) { calls.push('login:' + p); }},
  result: {
    shouldUserGetUserInfo: function() { return asked ? 'true' : 'false'; },
    httpResponse: function(a, b) { calls.push('httpResponse:' + a + '|' + b); }
  },
  localresult: {
    handleAuthorizeResult: function(u) { calls.push('url:' + u); return u.indexOf('yes') >= 0 ? 'YES' : 'NO'; },
    sendStory: function(a, b) { calls.push('sendStory:' + a); return 'true'; }
  },
  info: {getUserInfo: function(a, b) { calls.push('getUserInfo:' + a); return 'true'; }},
  plaza: {addShare: function(a, b) { calls.push('addShare:' + a + '|' + b); return 'true'; }}
};
)JS";

// Records what the session reports and answers its questions from fields a test fills beforehand.
// The lists keep arrival order, so a test can check both how many answers came and which came
// last.
class Delegate : public KestrelSessionDelegate {
public:
    // The operations this delegate claims to take. It starts empty, so a test has to list an
    // operation before it can expect the session to deliver it; the session asks through
    // respondsTo.
    std::vector<Op> implemented;
    // The reply to the incremental authorisation question. Unset means the delegate gives no
    // answer at all, which differs from an explicit false.
    std::optional<bool> incrAuthAnswer;
    std::vector<std::pair<Op, APIResponsePtr>> responses;
    std::vector<std::pair<std::string, APIResponsePtr>> messages;
    // Copies, because this callback hands over a bare pointer; the two lists above can share
    // ownership instead. The pointer is dereferenced, so the session must pass a real response
    // here.
    std::vector<APIResponse> headpic;
    std::vector<std::int64_t> progress;

    bool respondsTo(Operation op) const override {
        return std::find(implemented.begin(), implemented.end(), op) != implemented.end();
    }
    std::optional<bool> kestrelNeedPerformIncrAuth(KestrelOAuth&, const std::vector<std::string>&) override {
        return incrAuthAnswer;
    }
    void apiResponse(Operation op, const APIResponsePtr& r) override { responses.emplace_back(op, r); }
    void responseDidReceived(const APIResponsePtr& r, const std::string& m) override { messages.emplace_back(m, r); }
    void setUserHeadpicResponse(const APIResponse* r) override { headpic.push_back(*r); }
    // Of the three counts the middle one is kept. In the head picture test its last value must
    // equal the upload's Content-Length.
    void kestrelOAuthDidSendBodyData(KestrelOAuth&, std::int64_t, std::int64_t total, std::int64_t,
                                     const KestrelUserData&) override {
        progress.push_back(total);
    }
};

// A window kit without a screen: it notes what would be opened and counts closings. Tests play the
// page's navigation by handing its web view kit to the session.
class FakeWindow : public KSUiKit {
public:
    // The kit needs a web view kit of its own, since allowed() and the error callbacks dereference
    // webViewKit().
    FakeWindow() { setWebViewKit(std::make_shared<KSWebViewKit>()); }
    // Title and address joined by one blank. The test titles hold no blank, so the text before the
    // first one is the title and the rest is the URL; an empty title leaves a leading blank.
    std::vector<std::string> shown;
    int closed = 0;
    bool popWebViewWnd(const std::string& url, const std::string& title, std::weak_ptr<KSWebViewKitDelegate>) override {
        shown.push_back(title + " " + url);
        return true;
    }
    void doClose() override { ++closed; }
};

// What the session answers for a navigation of the window's page.
bool allowed(KestrelOAuth& session, KSUiKit& window, const std::string& url) {
    // Asks the session directly, so no page is loaded. An answer of nullopt means the session has
    // no opinion, and the navigation then counts as allowed.
    return session.webViewKitShouldStartLoad(*window.webViewKit(), platform::URLRequest(url),
                                             platform::WebViewNavigationType::Other)
        .value_or(true);
}

// Base of the tests: a recording delegate, a session made on demand and an optional test page. A
// test that wants the test page calls installPage before makeSession, because makeSession hands
// the bridge back to that page only if it exists.
class Session : public JYConnectTest {
protected:
    void SetUp() override {
        JYConnectTest::SetUp();
        delegate_ = std::make_shared<Delegate>();
    }
    // The window factory and the bundle override are set through free or static functions and
    // would outlive the test. The factory of LocalPages even captures its fixture, so it has to go
    // before the fixture does. The session is then released while the base fixture is still up.
    void TearDown() override {
        setKSUiKitFactory(nullptr);
        KestrelOAuth::setResourceBundleForTesting(std::nullopt);
        session_.reset();
        JYConnectTest::TearDown();
    }

    // Defines the kestrel object in a fresh web view first and installs the bridge over it
    // afterwards, so the scripts the bridge runs find their functions.
    void installPage() {
        webView_ = platform::WebView::make();
        webView_->stringByEvaluatingJavaScriptFromString(kTestPage);
        KSOSDKJSBridge::installOverWebView(webView_);
    }
    // Results come back as text, so numbers are compared as strings too, such as "1400000010000"
    // for the expiry date.
    std::string page(const std::string& script) { return webView_->stringByEvaluatingJavaScriptFromString(script); }
    // The doubled backslash leaves the two characters \n inside the script. A single one would put
    // a real line break into a quoted JavaScript string, which is a syntax error.
    std::string pageCalls() { return page("calls.join('\\n')"); }
    // The session builds its own page from the shipped script package; a test page installed before takes the
    // bridge back.
    void makeSession() {
        session_ = KestrelOAuth::initWithAppId("101947263", delegate_);
        // Without installPage webView_ is null and the bridge stays on the session's own page.
        if (webView_) KSOSDKJSBridge::installOverWebView(webView_);
    }
    // Gives the session a full identity that lasts one hour from kStartUnix. Calls such as
    // cgiRequestWithURL return null without it.
    void signIn() {
        session_->setAccessToken(std::string("tok"));
        session_->setOpenId(std::string("oid"));
        session_->setExpirationDate(platform::Date::fromUnix(jytest::kStartUnix + 3600));
    }
    // Picks the requests the server saw on exactly this path, in their order of arrival. It counts
    // from the start of the test, so a second upload is found at index 1. Call settle() first, or
    // a request still on its way is missed.
    std::vector<jytest::Seen> seenAt(const std::string& path) {
        std::vector<jytest::Seen> out;
        for (const auto& s : seen()) {
            if (s.path == path) out.push_back(s);
        }
        return out;
    }

    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<KestrelOAuth> session_;
    std::shared_ptr<platform::WebView> webView_;
};

// The session's identity lives in the page and is read back through the bridge, so with the bridge
// gone even the getters have nothing to return and each call fails quietly.
TEST_F(Session, WithoutABridgeNothingAnswers) {
    makeSession();
    KSOSDKJSBridge::clearShareInstance();  // as when no script package could be installed
    EXPECT_FALSE(session_->getUserInfo());
    // No bridge gives nullopt. That differs from a page holding an empty token, which gives "" in
    // the next test.
    EXPECT_EQ(session_->accessToken(), std::nullopt);
    EXPECT_FALSE(session_->isSessionValid());
    EXPECT_FALSE(session_->isOpenIdValid());
    EXPECT_FALSE(KestrelOAuth::HandleOpenURL("kestrel101947263://unknown"));
    EXPECT_FALSE(session_->addShareWithParams({{"title", Value("t")}}));
    EXPECT_FALSE(KSOSDKJSBridge::getUserDictionary("addShareResponse:"));
}

TEST_F(Session, ThePageHoldsTheIdentityExactly) {
    installPage();
    makeSession();
    // These are the characters that could end or change a quoted script string: a quote, a
    // backslash, a line break and a closing script tag. The value must survive the way into the
    // page and back unchanged.
    session_->setAccessToken(std::string("a'b\\c\n</script>"));
    EXPECT_EQ(page("kestrel.oauth.accessToken"), "a'b\\c\n</script>");
    EXPECT_EQ(session_->accessToken(), "a'b\\c\n</script>");
    session_->setOpenId(std::string("o'1"));
    EXPECT_EQ(session_->openId(), "o'1");
    session_->setAccessToken(std::nullopt);
    EXPECT_EQ(page("kestrel.oauth.accessToken"), "");  // no "(null)" stands in for a missing token
    // Clearing the token stores empty text in the page, so reading it back gives "" and not
    // nullopt. Validity therefore has to treat the empty text as no token.
    EXPECT_EQ(session_->accessToken(), "");
    EXPECT_FALSE(session_->isSessionValid());
    session_->setOpenId(std::string(""));
    EXPECT_FALSE(session_->isOpenIdValid());  // the page's empty text is no open id
    session_->setAccessToken(std::string("tok"));
    // The page holds the expiry in milliseconds since 1970: (1400000000 + 10) * 1000 gives the
    // 1400000010000 checked below.
    session_->setExpirationDate(platform::Date::fromUnix(jytest::kStartUnix + 10));
    EXPECT_EQ(page("kestrel.oauth.expirationDate"), "1400000010000");
    // The open id is still the empty text set above, so a token with a date ahead is enough for a
    // valid session; the open id has its own check.
    EXPECT_TRUE(session_->isSessionValid());
    // The expiry date lay ten seconds past kStartUnix. Moving the clock by just those ten seconds
    // is enough to end the validity.
    clock_->advance(10);
    EXPECT_FALSE(session_->isSessionValid());

    session_->setAccessToken(std::string("tok"));
    session_->setOpenId(std::string("oid"));
    EXPECT_EQ(session_->localEncrytedToken(), "61565cb064f55f3f7624de0d3c5e74e3");
    EXPECT_TRUE(session_->getUserInfo());
    EXPECT_EQ(session_->convertAppIdJs({{"appid", "JY25397024"}}), "100393032");
    // An id that is already a number comes back unchanged, while "jy1" and a missing id give
    // nullopt instead of a guess.
    EXPECT_EQ(session_->convertAppId(std::string("100393032")), "100393032");
    EXPECT_EQ(session_->convertAppId(std::string("jy1")), std::nullopt);
    EXPECT_EQ(session_->convertAppId(std::nullopt), std::nullopt);
    // An open id also goes to JY messaging; the web sign-in's own base URL names the app id.
    EXPECT_EQ(JYApiDatastore::instance().openId(), "oid");
    // The address is put together as "kestrel", the app id, "://" and the redirect URI. With no
    // redirect URI set the text "(null)" takes its place, unlike the token, which becomes empty.
    EXPECT_EQ(session_->getOwnBaseUrl(), "kestrel101947263://(null)");
    session_->setRedirectURI(std::string("app.test/back"));
    EXPECT_EQ(session_->redirectURI(), "app.test/back");
    EXPECT_EQ(session_->getOwnBaseUrl(), "kestrel101947263://app.test/back");
    // The encrypted token has two getters; the lower-case-t one never answers.
    session_->setEncryToken(std::string("enc"));
    EXPECT_EQ(session_->encryToken(), "enc");
    EXPECT_EQ(session_->encrytoken(), std::nullopt);
}

TEST_F(Session, IncomingUrlsReachThePageLast) {
    installPage();
    makeSession();
    // The URL reaches the page form-encoded: the blank turns into "+", ":" into %3A, "/" into %2F,
    // and é into its two UTF-8 bytes %C3%A9. The page answers YES because it still finds "yes" in
    // the encoded text, and that answer becomes the return value.
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://yes?a=b c/é"));
    EXPECT_FALSE(KestrelOAuth::HandleOpenURL("kestrel101947263://no"));
    EXPECT_EQ(pageCalls(), "url:kestrel101947263%3A%2F%2Fyes%3Fa%3Db+c%2F%C3%A9\nurl:kestrel101947263%3A%2F%2Fno");
    // A handler of the chain answers first.
    KestrelOAuth::addOpenURLHandler("plaza", [](const std::string& url) { return url.find("plapp") != std::string::npos; });
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://plapp/x"));
    EXPECT_EQ(pageCalls().find("plapp"), std::string::npos);
}

// Registration is global and the latest session holds it. When an older session is destroyed it
// must leave entries that point to another session alone, or the second one would stop receiving
// URLs and sign-in answers.
TEST_F(Session, DestroyingTheFirstOfTwoSessionsLeavesTheSecondRegistered) {
    installPage();
    auto first = KestrelOAuth::initWithAppId("101947263", delegate_);
    auto second = KestrelOAuth::initWithAppId("101947263", delegate_);
    // Each new session installs its own page, so the test page can take the bridge back only after
    // both exist.
    KSOSDKJSBridge::installOverWebView(webView_);
    EXPECT_EQ(OpenApi::registeredOldApi(), second);
    // The sessions are held by these local pointers and not by session_, so the reset really gives
    // the first one up.
    first.reset();
    EXPECT_EQ(OpenApi::registeredOldApi(), second);
    EXPECT_EQ(OpenApi::loginDelegate(), second);
    EXPECT_EQ(OpenApi::registeredDelegate(), delegate_);
    EXPECT_TRUE(KestrelOAuth::HandleOpenURL("kestrel101947263://yes"));
    // With the last session gone the registration is empty, and the same URL that was accepted
    // above is now refused although the page would still say YES.
    second.reset();
    EXPECT_EQ(OpenApi::registeredOldApi(), nullptr);
    EXPECT_FALSE(KestrelOAuth::HandleOpenURL("kestrel101947263://yes"));
}

// Follows one call around the whole loop: the session calls the page, the page asks for HTTP, the
// answer is kept under the callback's name, the page is told that name, and the page's callback
// has the session deliver the answer to the delegate. The test page merely records, so the test
// makes the page's two calls itself.
TEST_F(Session, ScriptRoundTripDeliversOnlyResponseOperations) {
    startServer(jytest::reply("{\"ret\":0,\"id\":\"1\"}"));
    installPage();
    makeSession();
    delegate_->implemented = {Op::addShareResponse};
    platform::LogCapture log;
    KestrelParams params{{"title", Value("t")}, {"url", Value("http://x")}};
    ASSERT_TRUE(session_->addShareWithParams(params));
    // The parameters don't travel inside the script text. They are kept on the bridge under the
    // operation's name, and the script receives just that name, as the logged line below shows.
    ASSERT_TRUE(KSOSDKJSBridge::getUserDictionary("addShareResponse:"));
    EXPECT_EQ(KSOSDKJSBridge::getUserDictionary("addShareResponse:")->keys(), params.keys());
    const auto scripts = log.messages("script");
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "kestrel.plaza.addShare('addShareResponse:','addShareResponse:')"),
              scripts.end());

    // The page asks for the HTTP call.
    platform::Dictionary http{{"url", server_->baseURL() + "/oauth2.0/share/add_share"},
                              {"accesstoken", "tok"},
                              {"openid", "oid"},
                              {"appid", "101947263"},
                              {"callback", "addShareResponse:"}};
    // "callback" names the place where the answer will be kept. Like "url" it steers the call and
    // does not appear in the query.
    session_->httpGet(http);
    settle();
    ASSERT_EQ(seenAt("/oauth2.0/share/add_share").size(), 1u);
    // The first five fields describe the kit and the simulated device, with the comma of iPhone5,2
    // written as %2C. The identity follows under the server's names: appid becomes
    // oauth_consumer_key, accesstoken becomes access_token.
    EXPECT_EQ(seenAt("/oauth2.0/share/add_share")[0].query,
              "sdkv=2.2&sdkp=i&status_os=7.0&status_machine=iPhone5%2C2&status_version=7&format=json&"
              "oauth_consumer_key=101947263&access_token=tok&openid=oid");
    EXPECT_NE(pageCalls().find("httpResponse:addShareResponse:|addShareResponse:"), std::string::npos);
    const auto after = log.messages("script");
    // The text is compared exactly, including the blank after the comma, which the addShare script
    // above does not have.
    EXPECT_NE(std::find(after.begin(), after.end(), "kestrel.result.httpResponse('addShareResponse:', 'addShareResponse:')"),
              after.end());
    // The finished request stays in the table until the page's callback asks for its delivery; the
    // arrival of the answer alone does not remove it.
    EXPECT_EQ(session_->apiRequests().size(), 1u);

    // "key" says which kept answer to deliver, "callback" which delegate operation receives it.
    session_->httpJsResponseCallback({{"key", "addShareResponse:"}, {"callback", "addShareResponse:"}});
    ASSERT_EQ(delegate_->responses.size(), 1u);
    EXPECT_EQ(delegate_->responses[0].first, Op::addShareResponse);
    EXPECT_EQ(delegate_->responses[0].second->retCode, 0);
    EXPECT_TRUE(session_->apiRequests().empty());

    // An unknown name delivers nothing; the call is still dropped.
    session_->httpGet(http);
    settle();
    EXPECT_EQ(session_->apiRequests().size(), 1u);
    // The operation's name comes from a script, so it must not reach just any method.
    // "kestrelDidLogin" is a real Operation, but not one that takes a response, and it has to be
    // ignored like "dealloc". The response count stays at the one delivered earlier.
    session_->httpJsResponseCallback({{"key", "addShareResponse:"}, {"callback", "dealloc"}});
    session_->httpJsResponseCallbackType2({{"key", "addShareResponse:"}, {"callback", "kestrelDidLogin"}});
    EXPECT_EQ(delegate_->responses.size(), 1u);
    EXPECT_TRUE(session_->apiRequests().empty());
    // A key under which no answer is kept yields this fixed word, not an empty text.
    EXPECT_EQ(session_->httpJsResponseCallbackType3({{"key", "nothing"}}), "shibai");
}

// A blog's answer reaches a delegate that implements its operation, and only such a delegate.
TEST_F(Session, ABlogAnswerReachesADelegateThatTakesIt) {
    startServer(jytest::reply("{\"ret\":0,\"blogid\":\"7\"}"));
    installPage();
    makeSession();
    const platform::Dictionary http{{"url", server_->baseURL() + "/blog/add_one_blog"},
                                    {"accesstoken", "tok"},
                                    {"openid", "oid"},
                                    {"appid", "101947263"},
                                    {"callback", "addOneBlogResponse:"}};
    // Both passes use the same session and delegate, so the recorded responses are cleared at the
    // start of each.
    for (bool implements : {true, false}) {
        SCOPED_TRACE(implements);
        delegate_->responses.clear();
        // In the second pass the delegate still takes an operation, just another one. This shows
        // that the session asks about the very operation it is about to deliver.
        delegate_->implemented = implements ? std::vector{Op::addOneBlogResponse} : std::vector{Op::addShareResponse};
        // A new capture for each pass keeps the "0" line of the first from being found in the
        // second.
        platform::LogCapture log;
        // Reads the log at the moment it is called, so it has to be used after the callback that
        // writes the line.
        auto logged = [&log](const std::string& line) {
            const auto lines = log.messages("jyconnect");
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        session_->httpPost(http);
        settle();
        session_->httpJsResponseCallback({{"key", "addOneBlogResponse:"}, {"callback", "addOneBlogResponse:"}});
        // The request leaves the table whether or not the delegate took its answer.
        EXPECT_TRUE(session_->apiRequests().empty());
        if (implements) {
            ASSERT_EQ(delegate_->responses.size(), 1u);
            EXPECT_EQ(delegate_->responses[0].first, Op::addOneBlogResponse);
            EXPECT_EQ(delegate_->responses[0].second->retCode, 0);
            EXPECT_TRUE(logged("result addOneBlogResponse: 0"));
        } else {
            EXPECT_TRUE(delegate_->responses.empty());
            EXPECT_TRUE(logged("result addOneBlogResponse: not delivered"));
        }
    }
}

// For ret 100030 the session asks the delegate whether to authorise further. A false ends the call
// there: the page hears nothing and the request leaves the table.
TEST_F(Session, IncrementalAuthorisationNoDropsTheCall) {
    startServer(jytest::reply("{\"ret\":100030}"));
    installPage();
    makeSession();
    delegate_->implemented = {Op::kestrelDidUpdate, Op::getUserInfoResponse};
    delegate_->incrAuthAnswer = false;
    session_->httpGet({{"url", server_->baseURL() + "/oauth2.0/user/get_user_info"}, {"callback", "getUserInfoResponse:"}});
    settle();
    EXPECT_EQ(pageCalls().find("httpResponse"), std::string::npos);
    EXPECT_TRUE(session_->apiRequests().empty());

    // The page's call list is not emptied between the halves, so the absence of httpResponse had
    // to be checked before this second call. With true the answer goes on to the page.
    delegate_->incrAuthAnswer = true;
    session_->httpGet({{"url", server_->baseURL() + "/oauth2.0/user/get_user_info"}, {"callback", "getUserInfoResponse:"}});
    settle();
    EXPECT_NE(pageCalls().find("httpResponse"), std::string::npos);
}

// Collects the answers of requests made outside the scripts. Its count also proves silence: after
// a cancel it must not grow.
struct Collector : KSAPIRequestDelegate {
    std::vector<APIResponsePtr> got;
    void cgiRequestDidResponse(KSAPIRequest&, const APIResponsePtr& r) override { got.push_back(r); }
};

TEST_F(Session, RequestDictionaryCalls) {
    startServer(jytest::reply("{\"ret\":100031}"));
    installPage();
    makeSession();
    auto callback = std::make_shared<Collector>();
    const std::string url = server_->baseURL() + "/oauth2.0/t/add_t";
    EXPECT_EQ(session_->cgiRequestWithURL(url, "post", {}, callback), nullptr);  // not signed in
    signIn();
    // A method other than the accepted ones gives no request at all. The lower-case "post" below
    // is accepted and arrives at the server as POST.
    EXPECT_EQ(session_->cgiRequestWithURL(url, "put", {}, callback), nullptr);
    auto request = session_->cgiRequestWithURL(url, "post", {{"content", Value("hi")}}, callback);
    ASSERT_TRUE(request);
    // The table holds just this one request, so begin() is the right entry. The request's key is
    // its sequence number written as text.
    EXPECT_EQ(request->requestKey(), std::to_string(session_->apiRequests().begin()->second->seq()));
    settle();
    ASSERT_EQ(callback->got.size(), 1u);
    // The server's 100031 is not passed through here but translated to the detail code 4.
    EXPECT_EQ(callback->got[0]->detailRetCode, 4);
    EXPECT_EQ(request->state(), KSAPIRequest::Done);
    // Unlike a script call, this one leaves the table as soon as its answer is delivered, since no
    // page callback follows.
    EXPECT_TRUE(session_->apiRequests().empty());
    EXPECT_EQ(seenAt("/oauth2.0/t/add_t")[0].method, "POST");

    // cancel: compares identity
    auto mine = std::make_shared<const Value>("u");
    auto other = KSAPIRequest::initWithURL(url, std::string("GET"));
    other->setParamUserData(mine);
    ASSERT_TRUE(session_->sendAPIRequest(other, callback));
    // Same text, different object: the comparison is by pointer, so an equal "u" cancels nothing.
    // Callers have to keep the very pointer they gave to setParamUserData.
    EXPECT_FALSE(session_->cancel(std::make_shared<const Value>("u")));
    EXPECT_TRUE(session_->cancel(mine));
    EXPECT_TRUE(session_->apiRequests().empty());
    // Gives a late answer the chance to arrive. The count stays at one, from the first request, so
    // the cancelled one stays silent.
    settle();
    EXPECT_EQ(callback->got.size(), 1u);
}

// Makes a picture of pseudo-random pixels. Noise hardly compresses, so the PNG size follows the
// pixel count: 200 x 200 gives about 160000 raw bytes and is big, 8 x 8 gives 256 and is small.
// The fixed start value makes each run produce the same picture.
platform::ImagePtr noisyImage(int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t x = 12345;
    for (auto& b : rgba) {
        // The multiplication wraps modulo 2^32, which is well defined for an unsigned type. The
        // byte is taken from bit 16 upwards because the lowest bits of such a generator repeat
        // after short cycles.
        x = x * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Sets every fourth byte, at 3, 7, 11 and so on, to full opacity, so the alpha channel is not
    // noise as well.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    return *platform::Image::fromRgba(w, h, std::move(rgba));
}

// In a multipart body a part with a file name is a file and one without is a plain field; this
// keeps the files.
std::vector<httplib::MultipartFormData> filesOf(const jytest::Seen& seen) {
    std::vector<httplib::MultipartFormData> files;
    for (const auto& part : seen.parts) {
        if (!part.filename.empty()) files.push_back(part);
    }
    return files;
}

// Covers three stages: the size check when the picture is handed in, the upload after the crop
// screen, and the choice between JPEG and PNG by size.
TEST_F(Session, HeadPictureLimitAndUpload) {
    startServer(jytest::reply("{\"ret\":0}"));
    installPage();
    makeSession();
    delegate_->implemented = {Op::setUserHeadpicResponse, Op::kestrelOAuthDidSendBodyData};
    signIn();

    auto head = KSSetUserHeadpic::dictionary();
    // One column more than the limit of 3264. The pixels are all zero, since the dimensions alone
    // decide here; the buffer must hold exactly width * height * 4 bytes.
    head->setParamImage(*platform::Image::fromRgba(3265, 2448, std::vector<std::uint8_t>(3265u * 2448u * 4u, 0)));
    head->setParamFileName(std::string("make"));
    std::shared_ptr<platform::ViewController> controller;
    // The call still returns true for a picture that is too big. The refusal comes through the
    // delegate's head picture response, so a caller can't rely on the return value alone.
    EXPECT_TRUE(session_->setUserHeadpic(head, &controller));
    ASSERT_EQ(delegate_->headpic.size(), 1u);
    EXPECT_EQ(delegate_->headpic[0].retCode, 1);
    EXPECT_EQ(delegate_->headpic[0].detailRetCode, 65536);
    EXPECT_EQ(delegate_->headpic[0].errorMsg, "设置头像图片过大, 需要小于(3264 * 2448)");
    // Exactly 3264 x 2448 is accepted, so the limit itself belongs to the allowed range.
    head->setParamImage(*platform::Image::fromRgba(3264, 2448, std::vector<std::uint8_t>(3264u * 2448u * 4u, 0)));
    platform::LogCapture log;
    EXPECT_TRUE(session_->setUserHeadpic(head, &controller));
    EXPECT_EQ(delegate_->headpic.size(), 1u);  // accepted: no failure result
    // An accepted picture makes the session ask the page for the user information, under a name of
    // its own, so that the crop screen can show the nickname.
    EXPECT_NE(pageCalls().find("getUserInfo:getUserInfoNotShowResponse:"), std::string::npos);

    // The crop screen's upload: a big PNG goes as JPEG, an empty name as "jyPic".
    const int seq = session_->didFinishedSetUserLocalPic(noisyImage(200, 200), std::string(""));
    // The return value is the sequence number of the upload. A missing picture gives -1, checked
    // at the end of this test.
    EXPECT_GT(seq, 1000);
    settle();
    auto uploads = seenAt("/user/set_user_face");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].method, "POST");
    auto files = filesOf(uploads[0]);  // one file part, no "filename" field
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "picture");
    EXPECT_EQ(files[0].filename, "jyPic");
    EXPECT_EQ(files[0].content_type, "image/jpeg");
    // JPEG data begins with the bytes FF D8, so the content itself was converted and not merely
    // labelled image/jpeg.
    EXPECT_EQ(files[0].content.substr(0, 2), "\xFF\xD8");
    for (const auto& part : uploads[0].parts) EXPECT_NE(part.name, "filename");
    ASSERT_FALSE(delegate_->progress.empty());
    // The total covers the whole multipart body with its boundaries and fields, not just the
    // picture, and so matches the Content-Length header.
    EXPECT_EQ(delegate_->progress.back(), std::stoll(uploads[0].contentLength));
    ASSERT_EQ(delegate_->headpic.size(), 2u);
    EXPECT_EQ(delegate_->headpic[1].retCode, 0);
    EXPECT_EQ(delegate_->headpic[1].errorMsg, "操作成功");

    // A small picture goes as PNG with the given name.
    session_->didFinishedSetUserLocalPic(noisyImage(8, 8), std::string("make"));
    settle();
    uploads = seenAt("/user/set_user_face");
    ASSERT_EQ(uploads.size(), 2u);
    files = filesOf(uploads[1]);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename, "make");
    // A PNG file begins with the byte 89 and the letters PNG. The hex escape ends before the P,
    // which is not a hex digit, so the literal is four bytes long.
    EXPECT_EQ(files[0].content.substr(0, 4), "\x89PNG");
    EXPECT_EQ(session_->didFinishedSetUserLocalPic(nullptr, std::nullopt), -1);
}

// A signed-in session with a resource bundle on disk and a fake window, so requests that fall back
// to the local page can be read from the window's list. A test that wants the Plaza app installs
// it through installPlaza.
class LocalPages : public Session {
protected:
    void SetUp() override {
        Session::SetUp();
        const auto bundle = dir_.path() / "KestrelOpenApi_IOS_Bundle.bundle";
        std::filesystem::create_directories(bundle);
        // The assertion stops the set-up at once if the page can't be written, since the tests
        // below look for local.html in the shown address.
        ASSERT_TRUE(platform::writeFileAtomically(bundle / "local.html", std::string_view("<html></html>")).ok());
        KestrelOAuth::setResourceBundleForTesting(bundle);
        window_ = std::make_shared<FakeWindow>();
        // Returns whatever window_ holds at the time of the call. The lambda captures the fixture,
        // which is why Session::TearDown clears the factory.
        setKSUiKitFactory([this](const std::string&) { return window_; });
        installPage();
        makeSession();
        signIn();
    }
    // Registers an app with a single URL scheme, from which OpenApi::plazaVersion() tells the
    // version. The list runs from newest to oldest: version 4 takes index 1, "mplazaopensdkapi19",
    // and version 3 takes index 2. The version must lie between 1 and 5. Reset the registry before
    // installing another one, as the tests below do.
    void installPlaza(int version) {
        const char* schemes[] = {"mplazaopensdkapiV2", "mplazaopensdkapi19", "mplazaopensdkapi", "mplazaopensdk",
                                 "mplaza"};
        platform::AppRegistry::shared().install(
            std::make_shared<platform::SimulatedApp>("plaza", std::vector<std::string>{schemes[5 - version]}));
    }
    std::shared_ptr<FakeWindow> window_;
};

TEST_F(LocalPages, ChallengeGoesToPlazaFourOrTheLocalPage) {
    installPlaza(4);
    EXPECT_EQ(OpenApi::plazaVersion(), 4);
    EXPECT_TRUE(session_->sendChallenge(std::string("r1"), std::string("pk"), std::string("http://i"),
                                        std::string(" hi "), std::string("src")));
    ASSERT_TRUE(session_->lastPlazaCommand());
    EXPECT_EQ(session_->lastPlazaCommand()->first, "AppChallenge");
    // The kind of challenge is sent as a number: "pk" becomes 53 here and "brag" becomes 52 in the
    // table further down.
    EXPECT_EQ(*session_->lastPlazaCommand()->second.string("typeid"), "53");
    // Blanks around the message are trimmed before it is sent.
    EXPECT_EQ(*session_->lastPlazaCommand()->second.string("sendmsg"), "hi");
    EXPECT_TRUE(window_->shown.empty());

    // Version 4 has to leave the registry first, or it would still be found and the challenge
    // would go to the app again.
    platform::AppRegistry::shared().reset();
    installPlaza(3);
    EXPECT_TRUE(session_->sendChallenge(std::string("r1"), std::string("brag"), std::nullopt, std::nullopt,
                                        std::nullopt));
    ASSERT_EQ(window_->shown.size(), 1u);
    // rfind with position 0 tests for a prefix: it can match at the very start or not at all. The
    // title depends on the kind, so the "pk" challenge below shows another one.
    EXPECT_EQ(window_->shown[0].rfind("向TA炫耀 file://", 0), 0u);
    EXPECT_NE(window_->shown[0].find("local.html?iface=AppChallenge&platform=iospl"), std::string::npos);
    EXPECT_TRUE(session_->sendChallenge(std::string("r1"), std::string("pk"), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(window_->shown[1].rfind("发送挑战 ", 0), 0u);
    // Here the receiver is empty, and below nearly every field of the gift is missing. Both
    // requests are refused with false.
    EXPECT_FALSE(session_->sendChallenge(std::string(""), std::string("pk"), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(session_->sendGiftRequest(std::nullopt, std::nullopt, std::nullopt, false, std::string("x"),
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt));
}

// Each request's parameters, in their order: on the local page below the Plaza version the request needs (the
// window's title names the request), or handed to the Plaza app as its command.
TEST_F(LocalPages, EveryRequestCarriesItsParametersToThePageOrToPlaza) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Taken from the session and not written out, as this test is about where the value goes and
    // not about how it is made.
    const std::string encrytoken = session_->localEncrytedToken().value_or("");
    // The identity as the local page expects it. Order matters in all these lists, because whole
    // vectors of pairs are compared at the end.
    const Pairs page = {{"platform", "iospl"}, {"oauth_consumer_key", "101947263"}, {"openid", "oid"},
                        {"access_token", "tok"}, {"encrytoken", encrytoken}};
    // The same identity under the Plaza app's names: the open id is hopenid and the token is
    // keystr.
    const Pairs plaza = {
        {"appid", "101947263"}, {"hopenid", "oid"}, {"keytype", "0x80"}, {"keystr", "tok"}, {"platform", "iospl"}};
    // Builds an expected list: the interface name, the shared identity, then the request's own
    // fields. For Plaza iface is null, because the command's name already says which request it
    // is.
    auto with = [](const char* iface, const Pairs& common, const Pairs& own) {
        Pairs out;
        if (iface) out.push_back({"iface", iface});
        out.insert(out.end(), common.begin(), common.end());
        out.insert(out.end(), own.begin(), own.end());
        return out;
    };
    auto invitation = [this] {
        return session_->sendAppInvitationWithDescription(std::string(" d "), std::string("http://i"),
                                                          std::string("src"));
    };
    auto brag = [this] {
        return session_->sendChallenge(std::string("r1"), std::string("brag"), std::string("http://i"),
                                       std::string(" m "), std::string("src"));
    };
    // Returns a closure that is run later in the loop, so type and only are captured by value;
    // references would point to parameters that are gone by then. Keeping the type pointer is fine
    // because the callers pass string literals.
    auto gift = [this](const char* type, bool only) {
        return [this, type, only] {
            return session_->sendGiftRequest(std::string("r1"), std::string("x1"), std::string("s1"), only,
                                             std::string(type), std::string("t"), std::string(" m "),
                                             std::string("http://i"), std::string("src"));
        };
    };
    // One row of the table: the installed Plaza version, the request to make, and what must come
    // out. Below version 4 the request goes to the page, from 4 on to the app.
    struct Case {
        int plazaVersion;
        std::function<bool()> request;
        std::string where;  // the window's title, or the Plaza command
        Pairs parameters;
    };
    // The same input is named differently on the two roads: source becomes app_custom, msg becomes
    // sendmsg, img becomes picurl. The gift's type becomes a number, 50 for "request" and 1 for
    // "freegift", and the flag is sent as "0" or "1". Texts given with blanks, such as " m ", come
    // out trimmed.
    const Case cases[] = {
        {3, invitation, "应用邀请",
         with("AppInvitation", page, {{"desc", "d"}, {"picurl", "http://i"}, {"source", "src"}})},
        {4, invitation, "AppInvitation",
         with(nullptr, plaza, {{"desc", "d"}, {"picurl", "http://i"}, {"app_custom", "src"}})},
        {4, brag, "AppChallenge",
         with(nullptr, plaza,
              {{"receiver", "r1"}, {"typeid", "52"}, {"picurl", "http://i"}, {"sendmsg", "m"}, {"app_custom", "src"}})},
        {3, gift("request", false), "请求礼物",
         with("AppGiftRequest", page,
              {{"receiver", "r1"}, {"type", "request"}, {"title", "t"}, {"img", "http://i"}, {"msg", "m"},
               {"source", "src"}, {"exclude", "x1"}, {"specified", "s1"}, {"only", "0"}})},
        {3, gift("freegift", true), "赠送礼物",
         with("AppGiftRequest", page,
              {{"receiver", "r1"}, {"type", "freegift"}, {"title", "t"}, {"img", "http://i"}, {"msg", "m"},
               {"source", "src"}, {"exclude", "x1"}, {"specified", "s1"}, {"only", "1"}})},
        {4, gift("request", true), "AppGiftRequest",
         with(nullptr, plaza,
              {{"receiver", "r1"}, {"typeid", "50"}, {"title", "t"}, {"picurl", "http://i"}, {"sendmsg", "m"},
               {"app_custom", "src"}, {"exclude", "x1"}, {"specified", "s1"}, {"only", "1"}})},
        {4, gift("freegift", false), "AppGiftRequest",
         with(nullptr, plaza,
              {{"receiver", "r1"}, {"typeid", "1"}, {"title", "t"}, {"picurl", "http://i"}, {"sendmsg", "m"},
               {"app_custom", "src"}, {"exclude", "x1"}, {"specified", "s1"}, {"only", "0"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        platform::AppRegistry::shared().reset();
        installPlaza(c.plazaVersion);
        // The same window serves all rows, so its list is emptied; otherwise the check for exactly
        // one shown page would fail from the second page row on.
        window_->shown.clear();
        ASSERT_TRUE(c.request());
        Pairs sent;
        if (c.plazaVersion < 4) {
            ASSERT_EQ(window_->shown.size(), 1u);
            const std::string& shown = window_->shown[0];
            EXPECT_EQ(shown.substr(0, shown.find(' ')), c.where);
            // Cuts off the title and the blank, then reads the address back into pairs, so the
            // comparison covers the decoded values and their order and not the escaping.
            for (const auto& [key, value] : KestrelOAuth::queryDictionaryFromURL(shown.substr(shown.find(' ') + 1)))
                sent.push_back({key, value.toString()});
        } else {
            EXPECT_TRUE(window_->shown.empty());
            ASSERT_TRUE(session_->lastPlazaCommand());
            EXPECT_EQ(session_->lastPlazaCommand()->first, c.where);
            // Every value of these commands must be text, since the result of string() is
            // dereferenced unchecked.
            for (const auto& key : session_->lastPlazaCommand()->second.keys())
                sent.push_back({key, *session_->lastPlazaCommand()->second.string(key)});
        }
        EXPECT_EQ(sent, c.parameters);
    }
}

// A story goes with the token and open id the script passed on the local page, and with the session's own to the
// Plaza app (which answers to the session's identity), whatever the script passed.
TEST_F(LocalPages, AStoryToPlazaCarriesTheSessionsIdentity) {
    // Both values differ from the session's "tok" and "oid", so the result shows which identity
    // was used.
    const platform::Dictionary script{{"accesstoken", "script-tok"}, {"openid", "script-oid"}};
    const KestrelParams story{{"title", Value("T")}};

    // A story goes to the app from version 3 on, earlier than the other requests; version 2
    // therefore leads to the local page.
    installPlaza(2);
    // sendStory keeps the story and calls the page. sendStoryImple is the script's call back into
    // the session and sends what was kept, so the order of the two matters.
    ASSERT_TRUE(session_->sendStory(story, platform::Array{"f1"}));
    EXPECT_EQ(session_->sendStoryImple(script), "YES");
    ASSERT_EQ(window_->shown.size(), 1u);
    const std::string& shown = window_->shown[0];
    const auto page = KestrelOAuth::queryDictionaryFromURL(shown.substr(shown.find(' ') + 1));
    EXPECT_EQ(page.get("access_token"), Value("script-tok"));
    EXPECT_EQ(page.get("openid"), Value("script-oid"));

    platform::AppRegistry::shared().reset();
    installPlaza(3);
    ASSERT_TRUE(session_->sendStory(story, platform::Array{"f1", "f2"}));
    EXPECT_EQ(session_->sendStoryImple(script), "YES");
    ASSERT_TRUE(session_->lastPlazaCommand());
    EXPECT_EQ(session_->lastPlazaCommand()->first, "SendStory");
    const KestrelParams& sent = session_->lastPlazaCommand()->second;
    EXPECT_EQ(sent.keys(), (std::vector<std::string>{"title", "source", "keystr", "keytype", "hopenid", "platform",
                                                     "appid", "type", "receiver"}));
    // Checked before the dereferences below, so a missing key ends the test with a message and not
    // with a crash.
    ASSERT_TRUE(sent.string("keystr") && sent.string("hopenid"));
    EXPECT_EQ(*sent.string("keystr"), "tok");
    EXPECT_EQ(*sent.string("hopenid"), "oid");
    EXPECT_EQ(*sent.string("appid"), "101947263");
    ASSERT_TRUE(sent.value("receiver"));
    // The app receives the friends as an array, while the local page gets them as one text joined
    // by commas.
    EXPECT_EQ(*sent.value("receiver"), Value(platform::Array{"f1", "f2"}));
    // Still the one page from the first half: the second story opened no window.
    EXPECT_EQ(window_->shown.size(), 1u);
}

// The local page reports its end by navigating to the app's own scheme. The session reads the
// request from the host, the outcome from the path and the data from the query, closes the window
// and refuses the navigation.
TEST_F(LocalPages, PageAnswersCloseTheWindowAndReachTheDelegate) {
    // Two ways of delivery: a story's end goes to sendStoryResponse, the end of an invitation
    // arrives as a message with the request's name.
    delegate_->implemented = {Op::responseDidReceivedForMessage, Op::sendStoryResponse};
    ASSERT_TRUE(session_->sendAppInvitationWithDescription(std::string("d"), std::nullopt, std::nullopt));
    ASSERT_EQ(window_->shown.size(), 1u);
    auto& kit = *session_->ksUiKit();
    EXPECT_TRUE(allowed(*session_, kit, "file:///local.html?x=1"));
    EXPECT_FALSE(allowed(*session_, kit, "kestrel101947263://SendStory/cancel?x=1"));
    EXPECT_EQ(window_->closed, 1);
    ASSERT_EQ(delegate_->responses.size(), 1u);
    EXPECT_EQ(delegate_->responses[0].first, Op::sendStoryResponse);
    const auto& r = *delegate_->responses[0].second;
    // "cancel" is reported as code 1 with detail 2, "fail" further down as 1 with detail 12, and
    // "success" as 0.
    EXPECT_EQ(r.retCode, 1);
    EXPECT_EQ(r.detailRetCode, 2);
    EXPECT_EQ(r.jsonResponse, (platform::Dictionary{{"x", "1"}}));

    EXPECT_FALSE(allowed(*session_, kit, "kestrel101947263://AppInvitation/fail"));
    ASSERT_EQ(delegate_->messages.size(), 1u);
    EXPECT_EQ(delegate_->messages[0].first, "AppInvitation");
    EXPECT_EQ(delegate_->messages[0].second->retCode, 1);
    EXPECT_EQ(delegate_->messages[0].second->detailRetCode, 12);

    EXPECT_FALSE(allowed(*session_, kit, "kestrel101947263://AppInvitation/success?a=b"));
    EXPECT_EQ(delegate_->messages.back().second->retCode, 0);
    // An outcome the session does not know still closes the window, but the delegate hears
    // nothing, so the message count stays at two.
    EXPECT_FALSE(allowed(*session_, kit, "kestrel101947263://AppInvitation/other"));
    EXPECT_EQ(delegate_->messages.size(), 2u);
    // One closing for each of the four answers: the cancelled story and the invitation's fail,
    // success and other.
    EXPECT_EQ(window_->closed, 4);
}

TEST_F(LocalPages, WithoutAWindowKitNothingIsShown) {
    setKSUiKitFactory([](const std::string&) { return std::shared_ptr<KSUiKit>(); });
    platform::LogCapture log;
    // The call returns true even though there is no window to show. The missing kit can be noticed
    // from the null ksUiKit() and the log line.
    EXPECT_TRUE(session_->sendAppInvitationWithDescription(std::string("d"), std::nullopt, std::nullopt));
    EXPECT_EQ(session_->ksUiKit(), nullptr);
    const auto lines = log.messages("jyconnect");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "no web window: the window kit is not available"), lines.end());
}

TEST_F(LocalPages, StoryThroughTheScripts) {
    startServer(jytest::reply(""));
    // The queries of all reports so far. Nothing is removed, so the later checks compare against
    // the total of the test.
    auto reports = [this] {
        std::vector<std::string> queries;
        for (const auto& r : seen())
            if (r.path == "/report/report") queries.push_back(r.query);
        return queries;
    };
    KestrelParams story{{"title", Value(" T ")}, {"summary", Value("s")}};
    // The number 2 among the friends is not text and is left out: the page's address carries
    // f1,f2.
    EXPECT_TRUE(session_->sendStory(story, platform::Array{"f1", 2, "f2"}));
    EXPECT_NE(pageCalls().find("sendStory:sendStory"), std::string::npos);
    // Taken before the story is sent, because the report carries the time of sending. The offset
    // turns the platform clock's own count into Unix seconds.
    const long long now = static_cast<long long>(platform::Clock::current() + platform::Date::kUnixOffset);
    EXPECT_EQ(session_->sendStoryImple({{"accesstoken", "tok"}, {"openid", "oid"}}), "YES");
    ASSERT_EQ(window_->shown.size(), 1u);
    // The title " T " arrives trimmed, and source=4 is added although the story has no source.
    EXPECT_NE(window_->shown[0].find("title=T&summary=s&source=4&iface=SendStory"), std::string::npos);
    EXPECT_NE(window_->shown[0].find("receiver=f1%2Cf2"), std::string::npos);
    // A story to friends is reported ("10784", with its time).
    settle();
    EXPECT_EQ(reports(), std::vector<std::string>{platform::format(
                             "strValue=101947263&nValue=10784&qver=ios.SDK.1.8&elt=%lld&tag=0", now)});
    // To no friend: no report.
    EXPECT_TRUE(session_->sendStory(story, platform::Array{}));
    EXPECT_EQ(session_->sendStoryImple({{"accesstoken", "tok"}, {"openid", "oid"}}), "YES");
    settle();
    EXPECT_EQ(reports().size(), 1u);

    // A blank title is refused with the alert, and nothing is shown or reported.
    platform::AlertView::reset();  // what earlier tests left on the screen
    // sendStory itself does not look at the title and returns true. The check happens in
    // sendStoryImple, which answers "NO" and puts up the alert.
    EXPECT_TRUE(session_->sendStory({{"title", Value("  ")}}, platform::Array{"f1"}));
    EXPECT_EQ(session_->sendStoryImple({}), "NO");
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "分享失败");
    EXPECT_EQ(alert->message(), "标题不能为空");
    EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "我知道啦");
    EXPECT_EQ(alert->numberOfButtons(), 1);
    settle();
    // The two pages are those of the earlier stories, and the single report is that of the first.
    EXPECT_EQ(window_->shown.size(), 2u);
    EXPECT_EQ(reports().size(), 1u);
    platform::AlertView::reset();
}

}  // namespace

namespace {

// A crop screen that writes its calls into one common list, so a test can check their order and
// that no other call came between.
class FakeCropKit : public SetUserHeaderImageUiKit {
public:
    std::vector<std::string> events;
    // One controller for both getters, so the screen handed to the caller can be compared with the
    // kit's own.
    std::shared_ptr<platform::ViewController> controller = std::make_shared<platform::ViewController>();
    bool popSetHeadImageViewWnd(std::weak_ptr<setHeadImageDelegate>, const platform::ImagePtr&, const std::string& name,
                                const std::string& nick) override {
        events.push_back("pop " + name + " " + nick);
        return true;
    }
    std::shared_ptr<platform::ViewController> getHeadImageViewController(std::weak_ptr<setHeadImageDelegate>,
                                                                         const platform::ImagePtr&,
                                                                         const std::string& name,
                                                                         const std::string&) override {
        events.push_back("get " + name);
        return controller;
    }
    bool setViewControllerResponse(const APIResponsePtr& r) override {
        events.push_back("response " + std::to_string(r->retCode));
        return true;
    }
    bool setViewControllerData(const platform::Dictionary& d) override {
        events.push_back("nick " + d.get("nick").toString());
        return true;
    }
    std::shared_ptr<platform::ViewController> headImageViewController() override { return controller; }
    void doClose() override { events.push_back("close"); }
};

// Counts how often the session asks the application to take the crop screen away; the test needs
// exactly one request.
class CloseDelegate : public Delegate {
public:
    int closes = 0;
    void kestrelOAuthDoCloseViewController(KestrelOAuth&, platform::ViewController&) override { ++closes; }
};

TEST_F(Session, CropScreenEndsOnATenthOfASecondTimer) {
    installPage();
    auto closer = std::make_shared<CloseDelegate>();
    closer->implemented = {Op::kestrelOAuthDoCloseViewController};
    // Built here and not by makeSession, which would pass the fixture's delegate_ in place of this
    // one.
    session_ = KestrelOAuth::initWithAppId("101947263", closer);
    signIn();
    auto kit = std::make_shared<FakeCropKit>();
    // This factory is not among the things TearDown puts back, so the test clears it itself at its
    // end.
    setSetUserHeaderImageUiKitFactory([kit](const std::string&) { return kit; });
    auto head = KSSetUserHeadpic::dictionary();
    head->setParamImage(noisyImage(4, 4));
    head->setParamFileName(std::string("make"));
    std::shared_ptr<platform::ViewController> shown;
    // Given a place for the controller, the session fetches the screen with "get" and leaves
    // showing it to the caller; no "pop" appears in the list.
    ASSERT_TRUE(session_->setUserHeadpic(head, &shown));
    EXPECT_EQ(shown, kit->controller);
    EXPECT_EQ(kit->events, std::vector<std::string>{"get make"});

    // The user information names the user for the crop screen (the application did not ask for it).
    auto info = std::make_shared<APIResponse>();
    info->jsonResponse = platform::Dictionary{{"nickname", "a&lt;b"}};
    // The answer must be on the bridge before the callback runs, because the callback receives
    // just the key and looks the answer up.
    KSOSDKJSBridge::addResponseDictionary(info, "getUserInfoNotShowResponse:");
    EXPECT_EQ(session_->httpJsResponseNotShowCallbackUserInfo({{"key", "getUserInfoNotShowResponse:"}}), "字符串");
    // Entities in the nickname are decoded, a&lt;b to a<b, and the decoded name is both kept in
    // the session and passed on to the crop screen.
    EXPECT_EQ(session_->userNick(), "a<b");
    EXPECT_EQ(kit->events.back(), "nick a<b");

    // An answer handed over directly always names the user for the crop screen and reaches no delegate operation;
    // a failed one or one without a text nickname changes nothing.
    closer->implemented.push_back(Op::getUserInfoResponse);
    auto direct = std::make_shared<APIResponse>();
    direct->jsonResponse = platform::Dictionary{{"nickname", "Z&#39;s"}};
    session_->getUserInfoNotUserResponse(direct);
    EXPECT_EQ(session_->userNick(), "Z's");
    EXPECT_EQ(kit->events.back(), "nick Z's");
    // Copied from the good answer and changed to code 1 with another name, so taking it by mistake
    // would show in userNick().
    auto failed = std::make_shared<APIResponse>(*direct);
    failed->retCode = 1;
    failed->jsonResponse = platform::Dictionary{{"nickname", "no"}};
    session_->getUserInfoNotUserResponse(failed);
    auto numeric = std::make_shared<APIResponse>();
    numeric->jsonResponse = platform::Dictionary{{"nickname", 5}};
    session_->getUserInfoNotUserResponse(numeric);
    EXPECT_EQ(session_->userNick(), "Z's");
    EXPECT_EQ(kit->events.back(), "nick Z's");
    EXPECT_TRUE(closer->responses.empty());

    EXPECT_TRUE(session_->didCancelled(0));
    // The second call must not leave two timers running, or the screen would be closed twice.
    EXPECT_TRUE(session_->didCancelled(0));  // restarts the timer
    // 0.09 seconds is just short of the tenth and 0.09 + 0.02 = 0.11 just past it. A further
    // second brings no second closing.
    clock_->advance(0.09);
    EXPECT_EQ(closer->closes, 0);
    clock_->advance(0.02);
    EXPECT_EQ(closer->closes, 1);
    EXPECT_EQ(kit->events.back(), "close");
    clock_->advance(1);
    EXPECT_EQ(closer->closes, 1);
    setSetUserHeaderImageUiKitFactory(nullptr);
}

TEST_F(Session, AppProbes) {
    EXPECT_EQ(OpenApi::jyVersion(), 0);
    EXPECT_FALSE(OpenApi::iphoneJYInstalled());
    platform::AppRegistry::shared().install(
        std::make_shared<platform::SimulatedApp>("jy", std::vector<std::string>{"mjyOpensdkSSoLogin"}));
    // The version is read from the URL schemes an installed app answers to; this one scheme stands
    // for version 2, and no app at all gives 0.
    EXPECT_EQ(OpenApi::jyVersion(), 2);
    EXPECT_FALSE(OpenApi::iphoneJYSupportSSOLogin());  // 7.0 needs 3
    EXPECT_FALSE(OpenApi::iphonePlazaInstalled());
    platform::AppRegistry::shared().install(
        std::make_shared<platform::SimulatedApp>("plaza", std::vector<std::string>{"mplazaopensdkapi"}));
    EXPECT_EQ(OpenApi::plazaVersion(), 3);
    EXPECT_TRUE(OpenApi::iphonePlazaInstalled());
    EXPECT_FALSE(OpenApi::iphonePlazaSupportSSOLogin());  // 7.0 needs 5
    // The installed apps stay the same. On the older system lower versions are enough, so both
    // sign-in checks turn from false to true.
    ASSERT_TRUE(platform::Device::select("iphone5-ios6").ok());
    EXPECT_TRUE(OpenApi::iphoneJYSupportSSOLogin());
    EXPECT_TRUE(OpenApi::iphonePlazaSupportSSOLogin());
    EXPECT_EQ(OpenApi::js_getSystemOSVersion(), 6);
    EXPECT_EQ(KestrelOAuth::getKestrelAppInstallUrl(0), std::nullopt);
}

}  // namespace

#include "jyconnect/Common/ks_api_tool.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/window.h"

namespace {

TEST_F(Session, WindowSlideLeavesTheNamedWindowsAlone) {
    // Windows are global, and one left by an earlier test would be moved along with these.
    platform::resetUserInterface();
    auto main = platform::Window::make({0, 0, 320, 568});
    auto own = platform::Window::make({0, 0, 320, 568});
    main->makeKeyAndVisible();
    own->makeKeyAndVisible();
    KsApiTool::MoveAllWindowOutOfScreen({own}, false);
    // The slide goes to the right by 320, the full width of the window; the window named in the
    // list stays at 0.
    EXPECT_EQ(main->frame().origin.x, 320);
    EXPECT_EQ(own->frame().origin.x, 0);
    // With animation the frame already holds its final value right after the call. Advancing the
    // clock lets the animation end before the windows are reset.
    KsApiTool::MoveAllWindowIntoScreen({own}, true);
    EXPECT_EQ(main->frame().origin.x, 0);
    clock_->advance(1);
    platform::resetUserInterface();
}

// The slide's rule is told by how a window describes itself: the system's own windows over the application never
// move, whatever list the caller gives.
TEST_F(Session, WindowSlideNeverMovesTheSystemsOwnWindows) {
    // A window that reports any class name the test gives it, so the rule can be tried without the
    // system's real windows.
    class SystemWindow : public platform::Window {
    public:
        explicit SystemWindow(std::string name) : Window({0, 0, 320, 568}), name_(std::move(name)) {}
        std::string systemClassName() const override { return name_; }
        std::string name_;
    };
    platform::resetUserInterface();
    // Each name with whether it may slide. The order must match the windows vector, since the loop
    // below uses one index for both.
    const std::pair<const char*, bool> cases[] = {
        {"UIWindow", true},
        {"UITextEffectsWindow", false},
        {"_UIAlertNormalizingOverlayWindow", false},
        {"_UIAlertOverlayWindow", false},
        {"UIAlertOverlayWindow", true},  // only the exact beginnings count
    };
    // Holds the windows for the rest of the test so that their frames can be read after the slide.
    std::vector<std::shared_ptr<platform::Window>> windows;
    for (auto [name, slides] : cases) {
        auto window = std::make_shared<SystemWindow>(name);
        window->makeKeyAndVisible();
        EXPECT_EQ(KsApiTool::isSlidableWindow(*window), slides) << name;
        windows.push_back(window);
    }
    // The empty list exempts no window, so those that stay in place do so because of their names
    // alone.
    KsApiTool::MoveAllWindowOutOfScreen({}, false);
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i]->frame().origin.x, cases[i].second ? 320 : 0) << cases[i].first;
    }
    KsApiTool::MoveAllWindowIntoScreen({}, false);
    for (const auto& window : windows) EXPECT_EQ(window->frame().origin.x, 0);
    // The platform's alert window is one of them.
    auto alert = platform::AlertView::make("Up", "", nullptr, "OK");
    alert->show();
    // Ends the test here if the alert has no window, because the next line dereferences it.
    ASSERT_NE(alert->window(), nullptr);
    EXPECT_FALSE(KsApiTool::isSlidableWindow(*alert->window()));
    platform::resetUserInterface();
}

TEST_F(Session, GraphAndMethodRequestsAndUnconfiguredServers) {
    startServer(jytest::reply("{\"ret\":0}"));
    installPage();
    makeSession();
    signIn();
    // Without a "method" entry there is no path to call, so no request is made.
    EXPECT_EQ(session_->requestWithParams({{"a", Value("1")}}, {}), nullptr);
    // The method becomes the path and is left out of the query. A graph path, as in the next call,
    // goes below /oauth2.0/ instead.
    EXPECT_TRUE(session_->requestWithParams({{"method", Value("user/get_user_info")}, {"a", Value("1")}}, {}));
    EXPECT_TRUE(session_->requestWithGraphPath("m_me", KestrelParams{{"b", Value("2")}}, {}));
    settle();
    ASSERT_EQ(seen().size(), 2u);
    // The two requests run at once: either may reach the server first.
    ASSERT_EQ(seenAt("/user/get_user_info").size(), 1u);
    // The caller's own parameters come first, then the format and the identity. The device fields
    // that httpGet adds are absent here.
    EXPECT_EQ(seenAt("/user/get_user_info")[0].query,
              "a=1&format=json&oauth_consumer_key=101947263&access_token=tok&openid=oid");
    ASSERT_EQ(seenAt("/oauth2.0/m_me").size(), 1u);
    EXPECT_EQ(seenAt("/oauth2.0/m_me")[0].method, "GET");
    EXPECT_EQ(seenAt("/oauth2.0/m_me")[0].query,
              "b=2&format=json&oauth_consumer_key=101947263&access_token=tok&openid=oid");

    // A request-dictionary call cancelled while it loads leaves the session's table.
    auto request = KSAPIRequest::initWithURL(server_->baseURL() + "/oauth2.0/x", std::string("get"));
    // There is no settle() after this, so the request is still loading when it is cancelled below.
    ASSERT_TRUE(session_->sendAPIRequest(request, {}));
    EXPECT_EQ(session_->apiRequests().size(), 1u);
    session_->deleteAPIRequestBySeq("1");  // no such call: the table stays
    session_->cancelWithRequestKey(std::nullopt);
    EXPECT_EQ(session_->apiRequests().size(), 1u);
    EXPECT_EQ(request->kestrelOAuth(), session_);
    // The cancel is made on the request and not on the session, yet the session's table must lose
    // the entry as well.
    request->cancel();
    EXPECT_TRUE(session_->apiRequests().empty());
    EXPECT_EQ(request->state(), KSAPIRequest::Cancelled);
    settle();

    // Without a configured server the built-in address fails at once.
    platform::clearEndpointOverrides();
    session_->httpGet({{"url", jyconnectEndpoint("openApiBase") + "user/x"}, {"callback", "cb"}});
    settle();
    // A failed call also leaves an answer under its callback's name, with code 1, so the script
    // side always finds a result to read.
    ASSERT_TRUE(KSOSDKJSBridge::getResponseDictionary("cb"));
    EXPECT_EQ(KSOSDKJSBridge::getResponseDictionary("cb")->retCode, 1);
}

TEST_F(Session, ScriptWebWindowOpensThroughTheMainQueue) {
    installPage();
    makeSession();
    auto window = std::make_shared<FakeWindow>();
    setKSUiKitFactory([window](const std::string&) { return window; });
    EXPECT_FALSE(session_->openNativeWebView(std::nullopt, std::nullopt));
    // Opening is put into the main queue, so nothing is shown until the queue runs. The quote in
    // the address checks that it reaches the page unharmed later on.
    EXPECT_TRUE(session_->openNativeWebView(std::string("http://x/'p"), std::string("T")));
    EXPECT_TRUE(window->shown.empty());
    // Advancing by zero runs the work that is due without letting time pass.
    clock_->advance(0);
    EXPECT_EQ(window->shown, std::vector<std::string>{"T http://x/'p"});
    // The test page has no appUtils until now. The script's window asks this function about each
    // navigation, and its 'true' lets the page load.
    page("var appUtils = {nativeWebViewCallback: function(u) { calls.push('cb:' + u); return 'true'; }};");
    EXPECT_TRUE(allowed(*session_, *session_->ksJSUiKit(), "http://x/'p"));
    EXPECT_NE(pageCalls().find("cb:http://x/'p"), std::string::npos);
    session_->closeNativeWebView();
    clock_->advance(0);
    EXPECT_EQ(window->closed, 1);

    // The window's page, opened on the main thread from its dictionary; without a title the title is empty.
    session_->openNativeWebViewInMainthread({{"url", "http://y/"}});
    session_->openNativeWebViewInMainthread({{"url", "http://z/"}, {"title", "Z"}});
    EXPECT_EQ(window->shown, (std::vector<std::string>{"T http://x/'p", " http://y/", "Z http://z/"}));
    // The session's windows turn to every orientation; the window's end and a cancelled load change nothing.
    EXPECT_EQ(session_->webViewKitShouldAutorotate(*window->webViewKit(), platform::InterfaceOrientation::LandscapeRight), true);
    session_->webViewKitDidFinishedWithError(*window->webViewKit(), std::nullopt);
    // Code -999 is the platform's code for a cancelled load and leaves the window open; -1009, no
    // connection, closes it below.
    session_->webViewKitDidLoadWithContentError(*window->webViewKit(), platform::Error{"NSURLErrorDomain", -999, ""});
    // A network error of the script window closes it (through the main queue).
    session_->webViewKitDidLoadWithNetworkError(*window->webViewKit(), platform::Error{"NSURLErrorDomain", -1009, ""});
    EXPECT_EQ(window->closed, 1);
    clock_->advance(0);
    EXPECT_EQ(window->closed, 2);
}

}  // namespace

namespace {

// Adds the sign-in results to the recording delegate, as words in one list, so their order can be
// compared in one step.
class LoginDelegate : public Delegate {
public:
    std::vector<std::string> outcomes;
    void kestrelDidLogin() override { outcomes.push_back("login"); }
    void kestrelDidNotLogin(bool cancelled) override { outcomes.push_back(cancelled ? "cancelled" : "failed"); }
};

TEST_F(Session, OwnGraphAnswerCompletesOrFailsTheSignIn) {
    auto login = std::make_shared<LoginDelegate>();
    login->implemented = {Op::kestrelDidLogin, Op::kestrelDidNotLogin};
    session_ = KestrelOAuth::initWithAppId("101947263", login);
    // The server's handler refers to this variable, so changing the text changes the next answer.
    // settle() has to come before the change, or the first request could still receive the second
    // body.
    std::string body = "callback( {\"openid\":\"O1\"} );\n";
    startServer([&body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
    // The session is its own delegate here, which makes it use the answer to finish the sign-in.
    // It has to take the object out of the callback( ... ) wrapper to reach the open id.
    session_->requestWithGraphPath("m_me", session_);
    settle();
    // Well-formed, but an array without an open id. The sign-in ends as failed, not as cancelled.
    body = "callback( [] );\n";
    session_->requestWithGraphPath("m_me", session_);
    settle();
    EXPECT_EQ(login->outcomes, (std::vector<std::string>{"login", "failed"}));
}

}  // namespace
