// The web sign-in kit against a loopback sign-in page, its loop guard and browser callbacks, and the token-key page.

#include "tests/jyconnect/screens_fixture.h"

#include "jyconnect/Common/ks_api_tool.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/web/local_storage.h"

namespace {

using jytest::ScreensTest;

class LoginOwner : public KSLoginViewDelegate {
public:
    std::vector<std::string> heard;
    void loginViewKitDidSucceedLogin(KSLoginViewKit& kit, const std::optional<std::string>& serial) override {
        heard.push_back("ok " + kit.accessToken().value_or("-") + " " + kit.openId().value_or("-") + " " +
                        serial.value_or("-"));
        expiry = kit.expirationDate();
    }
    void loginViewKit(KSLoginViewKit&, const std::optional<platform::Error>& error,
                      const std::optional<std::string>& serial) override {
        heard.push_back(std::string(error ? "error " : "nil ") + serial.value_or("-"));
    }
    std::optional<platform::Date> expiry;
};

class WebSignIn : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // The sign-in page sends the browser to the final redirect with the page's script.
        startServer([this](const httplib::Request& req, httplib::Response& res) {
            if (req.path != "/oauth2.0/m_authorize") return;
            if (!redirect_.empty() && !req.has_param("step")) {
                res.status = 302;
                res.set_header("Location", redirect_);
                return;
            }
            res.set_content(page_, "text/html");
        });
        owner_ = std::make_shared<LoginOwner>();
        kit_ = std::make_shared<KSLoginViewKit>("101947263", std::string("http://app.test/back"),
                                                std::vector<std::string>{"get_user_info", "add_share"}, owner_);
        kit_->setSerial(std::string("7"));
    }
    std::string evaluate(const std::string& script) {
        return kit_->webViewController()->webview()->stringByEvaluatingJavaScriptFromString(script);
    }
    std::string page_ = "<html><body>sign in</body></html>";
    std::string redirect_;  // the first answer redirects here when set
    std::shared_ptr<LoginOwner> owner_;
    std::shared_ptr<KSLoginViewKit> kit_;
};

TEST_F(WebSignIn, FinalRedirectGivesTheTokenAndClosesTheWindow) {
    page_ = "<html><script>location.href = "
            "'auth://app.test/back#access_token=TOKEN&openid=OPENID&expires_in=7200';</script></html>";
    EXPECT_TRUE(kit_->openWithExtraParams(platform::Dictionary{{"extra", "e v"}, {"scope", "ignored"}}));
    settle();
    pass();
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"ok TOKEN OPENID 7"});
    ASSERT_TRUE(owner_->expiry);
    EXPECT_DOUBLE_EQ(owner_->expiry->unix(), jytest::kStartUnix + 7200);
    EXPECT_EQ(kit_->window(), nullptr);
    EXPECT_EQ(appWindow_->frame().origin.x, 0);
    EXPECT_EQ(kit_->loginCount(), 0u);

    // The parameters, in the table's order, on the configured Open API base.
    const auto requests = seen();
    ASSERT_FALSE(requests.empty());
    const auto pairs = platform::split(requests[0].query, "&");
    std::vector<std::string> keys;
    for (const auto& p : pairs) keys.push_back(p.substr(0, p.find('=')));
    ASSERT_GE(keys.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
              (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "display", "state", "switch"}));
    EXPECT_EQ(keys.back(), "scope");
    EXPECT_EQ(keys[keys.size() - 2], "extra");
    EXPECT_EQ(pairs[2], "redirect_uri=auth%3A%2F%2Fapp.test%2Fback");
    EXPECT_EQ(pairs.back(), "scope=get_user_info%2Cadd_share");
    EXPECT_NE(requests[0].query.find("extra=e%20v"), std::string::npos);
    EXPECT_EQ(requests[0].query.find("browser"), std::string::npos);
}

TEST_F(WebSignIn, RedirectHopsGoThroughTheWatch) {
    // A redirect straight to the final address is seen as a hop and never followed.
    redirect_ = "auth://app.test/back#access_token=HOP&openid=O2&expires_in=7200";
    kit_->openWithExtraParams(std::nullopt);
    settle();
    pass();
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"ok HOP O2 7"});
    EXPECT_EQ(kit_->window(), nullptr);

    // A redirect to a second step of the page is followed; the step's script ends the sign-in.
    page_ = "<html><script>location.href = 'auth://app.test/back#access_token=T2&openid=O3&expires_in=60';</script>"
            "</html>";
    redirect_ = server_->baseURL() + "/oauth2.0/m_authorize?step=2";
    platform::LogCapture log;
    kit_->openWithExtraParams(std::nullopt);
    settle();
    pass();
    const auto navigations = log.messages("navigation");
    EXPECT_NE(std::find(navigations.begin(), navigations.end(), redirect_ + " allowed"), navigations.end());
    EXPECT_EQ(owner_->heard.back(), "ok T2 O3 7");
}

TEST_F(WebSignIn, RedirectWithoutTokenAndCancelReportFailures) {
    page_ = "<html><script>location.href = 'auth://app.test/back?error=denied';</script></html>";
    kit_->openWithExtraParams(std::nullopt);
    settle();
    pass();
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"nil 7"});

    page_ = "<html><script>location.href = 'kestrel101947263://cancel';</script></html>";
    kit_->openWithExtraParams(std::nullopt);
    settle();
    pass();
    EXPECT_EQ(owner_->heard.back(), "nil 7");
    EXPECT_FALSE(kit_->isUserCancel());
    EXPECT_FALSE(KSLoginViewKit().openWithExtraParams(std::nullopt));  // no app id
}

TEST_F(WebSignIn, TheTwentySecondCountedNavigationIsRefused) {
    kit_->openWithExtraParams(std::nullopt);
    settle();  // the first load of the page counts
    const platform::URLRequest again(kit_->requestUrl());
    for (int i = 2; i <= 21; ++i) {
        EXPECT_EQ(kit_->webViewKitShouldStartLoad(*kit_, again, platform::WebViewNavigationType::Other), true) << i;
    }
    EXPECT_EQ(kit_->loginCount(), 21u);
    EXPECT_EQ(kit_->webViewKitShouldStartLoad(*kit_, again, platform::WebViewNavigationType::Other), false);
    EXPECT_EQ(kit_->loginCount(), 0u);
    EXPECT_EQ(kit_->webViewKitShouldStartLoad(*kit_, again, platform::WebViewNavigationType::Other), true);
    EXPECT_EQ(kit_->webViewKitShouldStartLoad(*kit_, platform::URLRequest(""), platform::WebViewNavigationType::Other),
              false);
    EXPECT_EQ(kit_->webViewKitShouldStartLoad(*kit_, platform::URLRequest("http://elsewhere/"),
                                              platform::WebViewNavigationType::Other),
              true);
}

TEST_F(WebSignIn, BrowserCallbacksAreCheckedBeforeAnyScriptRuns) {
    page_ = "<html><script>var got = []; window.app = {done: function(r) { got.push(r.openid + '/' + r.serial); }};"
            "function evil() { got.push('evil'); }</script></html>";
    kit_->openWithExtraParams(std::nullopt);
    settle();
    // A browser sign-in is pending for serial 7 with a key (no browser opens here, the entry stays).
    EXPECT_FALSE(kit_->openWithSafari());
    ASSERT_EQ(kit_->loginDict().count("7"), 1u);
    const std::string key = kit_->loginDict().at("7").tokenKey;

    const std::string base = "kestrel101947263://" + std::string(KSLoginViewKit::kCallbackHost) + "/cb";
    EXPECT_FALSE(kit_->handleOpenURL(base + "#serial=999&cb=evil&access_token=00&expires_in=60"));
    EXPECT_FALSE(kit_->handleOpenURL("kestrel999://" + std::string(KSLoginViewKit::kCallbackHost) + "/cb#serial=7"));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(evaluate("got.join(',')"), "");
    EXPECT_TRUE(owner_->heard.empty());
    ASSERT_EQ(kit_->loginDict().count("7"), 1u);

    const auto token = *KsApiTool::encryAccessToken(std::string("TOK"), key);
    EXPECT_TRUE(kit_->handleOpenURL(base + "#serial=7&cb=app.done&openid=O%27x&expires_in=60&access_token=" + token));
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"ok TOK O'x 7"});
    EXPECT_EQ(kit_->loginDict().count("7"), 0u);  // used once
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(evaluate("got.join(',')"), "O'x/7");

    // A script name that is not a plain dotted identifier never runs.
    kit_->openWithSafari();
    kit_->openWithExtraParams(std::nullopt);
    settle();
    EXPECT_TRUE(kit_->handleOpenURL(base + "#serial=7&cb=evil();app.done&error=access_denied"));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(evaluate("got.join(',')"), "");
    EXPECT_EQ(owner_->heard.back(), "nil 7");
    kit_->openWithSafari();
    EXPECT_TRUE(kit_->handleOpenURL(base + "?serial=7&error=x&error_code=100"));
    EXPECT_EQ(owner_->heard.back(), "error 7");
}

// The browser route: the authorize URL with the browser's parameters goes to the new JY browser, else the old one,
// else the platform's browser; a handed-off sign-in reports no web-view failure.
TEST_F(WebSignIn, TheBrowserRouteGoesToTheFirstBrowserThatOpens) {
    auto opener = std::make_shared<jytest::SchemeOpener>();
    platform::Application::shared().setUrlOpener(opener);
    // The browser's parameters of an opened URL ("<browser>url=<authorize URL>" or the authorize URL itself).
    auto parameters = [](const std::string& opened) {
        const auto at = opened.find("url=");
        const std::string url = opened.rfind("http", 0) == 0 ? opened : opened.substr(at + 4);
        platform::Dictionary fields;
        for (const auto& pair : platform::split(url.substr(url.find('?') + 1), "&")) {
            const auto eq = pair.find('=');
            fields.set(pair.substr(0, eq), platform::percentUnescape(pair.substr(eq + 1)).value_or(""));
        }
        return std::pair{url.substr(0, url.find('?')), fields};
    };

    opener->installed = {"mjybrowser", "mttbrowser", "http"};
    EXPECT_TRUE(kit_->openWithSafariAndExtraParams(platform::Dictionary{{"extra", "x"}}));
    EXPECT_TRUE(kit_->isUseSafari());
    ASSERT_EQ(opener->opened.size(), 2u);  // the old browser is asked too and its answer is the one kept
    EXPECT_EQ(opener->opened[0].rfind("mjybrowser://url=", 0), 0u);
    EXPECT_EQ(opener->opened[1].rfind("mttbrowser://url=", 0), 0u);
    const auto [authorize, fields] = parameters(opener->opened[0]);
    EXPECT_EQ(authorize, KSLoginViewKit::authorizeURL());
    EXPECT_EQ(fields.get("browser"), platform::Value("1"));
    EXPECT_EQ(fields.get("serial"), platform::Value("7"));
    EXPECT_EQ(fields.get("token_key"), platform::Value(kit_->loginDict().at("7").tokenKey));
    EXPECT_EQ(fields.get("b_time"), platform::Value(std::to_string(static_cast<long long>(jytest::kStartUnix) * 1000)));
    EXPECT_EQ(fields.get("redirect_uri"), platform::Value(kit_->getOwnBaseUrl()));
    EXPECT_EQ(kit_->getOwnBaseUrl(), "kestrel101947263://app.test/back");
    EXPECT_EQ(fields.get("extra"), platform::Value("x"));
    EXPECT_EQ(fields.get("scope"), platform::Value("get_user_info,add_share"));

    opener->opened.clear();
    opener->installed = {"http"};
    EXPECT_TRUE(kit_->openWithSafari());
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(parameters(opener->opened[0]).first, KSLoginViewKit::authorizeURL());

    // Handed off, the window's end and its load failures are not reported as failures.
    kit_->webViewKitDidLoadWithNetworkError(*kit_, platform::Error{"net", -1004, "x"});
    kit_->webViewKitDidFinishedWithError(*kit_, std::nullopt);
    EXPECT_TRUE(owner_->heard.empty());

    opener->installed.clear();
    EXPECT_FALSE(kit_->openWithSafari());
    EXPECT_FALSE(kit_->isUseSafari());
    kit_->webViewKitDidLoadWithNetworkError(*kit_, platform::Error{"net", -1004, "x"});
    EXPECT_EQ(owner_->heard, std::vector<std::string>{"error 7"});

    // A callback saying the service wants the browser starts the browser route again.
    opener->installed = {"mjybrowser"};
    opener->opened.clear();
    const std::string base = "kestrel101947263://" + std::string(KSLoginViewKit::kCallbackHost) + "/cb";
    EXPECT_TRUE(kit_->handleOpenURL(base + "#serial=7&error=service_disabled_use_browser"));
    EXPECT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(owner_->heard.size(), 1u);
}

// The page asks for the browser ("auth://browser"): without a browser it falls back to the web page with
// "browser_error", to the error page it named, or lets the navigation go; with one, the navigation goes.
TEST_F(WebSignIn, TheBrowserRequestOfThePageFallsBackAsThePageAsks) {
    auto opener = std::make_shared<jytest::SchemeOpener>();
    platform::Application::shared().setUrlOpener(opener);
    kit_->openWithExtraParams(std::nullopt);
    settle();
    const auto start = kit_->loginCount();
    auto ask = [&](const std::string& url) {
        return kit_->webViewKitShouldStartLoad(*kit_, platform::URLRequest(url), platform::WebViewNavigationType::Other);
    };

    EXPECT_EQ(ask("auth://browser?x=1"), true);  // no browser, no fall-back, no error page
    EXPECT_EQ(kit_->loginCount(), start);

    EXPECT_EQ(ask("auth://browser?fall_to_wv=1"), false);
    EXPECT_EQ(kit_->loginCount(), start + 1);
    EXPECT_FALSE(kit_->isBrowserError());  // for one load only
    EXPECT_NE(kit_->requestUrl().find("browser_error=1"), std::string::npos);

    EXPECT_EQ(ask("auth://browser?redir=" + platform::percentEscape(server_->baseURL() + "/error", "") + "&a=b"), false);
    EXPECT_EQ(kit_->errorUrl(), std::optional<std::string>(server_->baseURL() + "/error"));
    EXPECT_EQ(kit_->requestUrl(), server_->baseURL() + "/error");
    EXPECT_EQ(kit_->webTitle(), "错误");
    EXPECT_EQ(kit_->loginCount(), start + 2);

    opener->installed = {"mjybrowser"};
    EXPECT_EQ(ask("auth://browser?fall_to_wv=1"), true);
    EXPECT_EQ(kit_->loginCount(), 0u);
    EXPECT_TRUE(kit_->isUseSafari());
}

// The offered ways in: open and openWithAppId show the sign-in page; openWithUrl forgets the last result and shows
// its page; in each the kit owns its window.
TEST_F(WebSignIn, OfferedWaysInShowTheSignInPageOrTheGivenOne) {
    KSLoginViewKit bare;
    EXPECT_FALSE(bare.open());  // no app id

    EXPECT_TRUE(kit_->open());
    EXPECT_EQ(kit_->requestUrl().rfind(KSLoginViewKit::authorizeURL() + "?", 0), 0u);
    EXPECT_EQ(kit_->delegate().get(), static_cast<KSWebViewKitDelegate*>(kit_.get()));
    kit_->doCloseWithNotAnimation();

    auto other = std::make_shared<KSLoginViewKit>();
    EXPECT_TRUE(other->openWithAppId("55", std::string("x://cb"), {"all"}, owner_));
    EXPECT_EQ(other->appId(), "55");
    EXPECT_EQ(other->redirectURI(), std::optional<std::string>("cb"));
    EXPECT_EQ(other->loginDelegate(), owner_);
    EXPECT_NE(other->requestUrl().find("client_id=55"), std::string::npos);
    EXPECT_NE(other->requestUrl().find("scope=all"), std::string::npos);
    ASSERT_NE(other->window(), nullptr);
    other->doCloseWithNotAnimation();

    page_ = "<html><script>location.href = "
            "'auth://app.test/back#access_token=TOKEN&openid=OPENID&expires_in=7200';</script></html>";
    kit_->openWithExtraParams(std::nullopt);
    settle();
    pass();
    ASSERT_TRUE(kit_->accessToken());
    kit_->openWithUrl(server_->baseURL() + "/help", "Help");
    EXPECT_FALSE(kit_->accessToken());
    EXPECT_FALSE(kit_->openId());
    EXPECT_FALSE(kit_->expirationDate());
    EXPECT_EQ(kit_->requestUrl(), server_->baseURL() + "/help");
    EXPECT_EQ(kit_->webViewController()->navigationItem().title, "Help");
    EXPECT_EQ(kit_->delegate().get(), static_cast<KSWebViewKitDelegate*>(kit_.get()));

    EXPECT_EQ(URLExtend::trim(" \t a b \r\n"), "a b");
}

TEST(URLExtendTest, ParsingAndEscaping) {
    // A token's Base64 padding stays in its value.
    EXPECT_EQ(KSLoginViewKit::parseURLParams("a=b=c&a&x=%E4%BD%A0&access_token=dG9rZW4%3D=="),
              (platform::Dictionary{{"a", "b=c"}, {"x", "你"}, {"access_token", "dG9rZW4==="}}));
    EXPECT_FALSE(KSLoginViewKit::parseURLParams(""));
    EXPECT_EQ(URLExtend::dictionaryByParseUrlFromSeparator("u#k=v%20w&=x&y=1=2&k=z", "#"),
              (platform::Dictionary{{"k", "z"}}));
    EXPECT_TRUE(URLExtend::dictionaryByParseUrlFromSeparator("u?k=v", "#").empty());
    EXPECT_EQ(URLExtend::stringByEncodeUrl("a b%2F/?&="), "a%20b%2F%2F%3F%26%3D");
    EXPECT_EQ(KSLoginViewKit::generateUrlString("http://x/a", std::nullopt), "http://x/a");
    for (const char* ok : {"f", "app.done", "$a._b1"}) EXPECT_TRUE(isPlainDottedIdentifier(ok)) << ok;
    for (const char* bad : {"", "a.", ".a", "1a", "a..b", "f()", "a;b", "a b"}) {
        EXPECT_FALSE(isPlainDottedIdentifier(bad)) << bad;
    }
}

TEST_F(WebSignIn, TokenKeyPageStoresTheKeyUnderTheExactOpenId) {
    auto plaza = std::make_unique<testsupport::LoopbackServer>();
    plaza->server().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>plaza</body></html>", "text/html");
    });
    plaza->start();
    platform::setEndpointOverride("plazaStaticServer", plaza->baseURL());
    const std::string openId = "o'\"id\\</script>";
    KSWebViewLoadJs::getInstance()->loadJS(std::string("101947263"), openId, std::string("k e'y"));
    settle();
    platform::LocalStorage storage(plaza->baseURL() + "/");
    auto item = storage.getItem(openId + "_101947263");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value_or("-"), "k%20e'y");

    const auto before = KSWebViewLoadJs::getInstance()->webView();
    KSWebViewLoadJs::getInstance()->loadJS(std::string("101947263"), std::nullopt, std::string("k"));
    EXPECT_EQ(KSWebViewLoadJs::getInstance()->webView(), before);  // nothing loads without an open id
    settle();
    plaza->stop();
}

}  // namespace

namespace {

class SessionOutcomes : public KestrelSessionDelegate {
public:
    std::vector<std::string> heard;
    bool respondsTo(Operation op) const override {
        return op == Operation::kestrelDidLogin || op == Operation::kestrelDidNotLogin;
    }
    void kestrelDidLogin() override { heard.push_back("login"); }
    void kestrelDidNotLogin(bool cancelled) override { heard.push_back(cancelled ? "cancelled" : "failed"); }
};

// The whole web road: the session's page takes the web route (no JY app), the session arms the real sign-in kit,
// the kit's window follows the sign-in page to the final redirect, and the session tells the page and its delegate.
TEST_F(WebSignIn, TheSessionsWebRouteEndsInKestrelDidLoginWithTheTokenInThePage) {
    platform::setEndpointOverride("loginRedirectURI", "http://app.test/back");
    platform::AppRegistry::shared().setOwnURLSchemes({"kestrel101947263"});
    page_ = "<html><script>location.href = "
            "'auth://app.test/back#access_token=TOKEN&openid=OPENID&expires_in=7200';</script></html>";
    auto outcomes = std::make_shared<SessionOutcomes>();
    auto session = KestrelOAuth::initWithAppId("101947263", outcomes);
    EXPECT_TRUE(session->authorize({"get_user_info", "add_share"}, false));
    settle();
    pass();
    settle();
    EXPECT_EQ(outcomes->heard, std::vector<std::string>{"login"});
    EXPECT_EQ(session->accessToken(), "TOKEN");
    EXPECT_EQ(session->openId(), "OPENID");
    EXPECT_EQ(evaluateInKestrelPage("kestrel.oauth.accessToken"), "TOKEN");
}

}  // namespace
