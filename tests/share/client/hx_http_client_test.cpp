// The HTTP client: base URL, default headers, query strings and bodies, operation classes, reachability.

#include "share/client/hx_http_client.h"

#include "hx_fixture.h"
#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/plist/property_list.h"

using namespace platform;
using hxtest::HXTest;

namespace {

class OtherHTTPOperation : public RAVazivuHXHTTPRequestOperation {
public:
    using RAVazivuHXHTTPRequestOperation::RAVazivuHXHTTPRequestOperation;
    std::string className() const override { return "OtherHTTPOperation"; }
};

}  // namespace

TEST(RAVazivuHXQueryString, EscapingAndFlattening) {
    struct Case {
        Dictionary parameters;
        std::string query;
    };
    const std::vector<Case> cases = {
        {{{"a", "b c"}}, "a=b%20c"},
        {{{"t", "~!()$@"}}, "t=%7E%21%28%29%24%40"},
        {{{"t", "*',.-_[]"}}, "t=*',.-_[]"},
        {{{"t", ":/?&=;+#"}}, "t=%3A%2F%3F%26%3D%3B%2B%23"},
        {{{"caf\xC3\xA9", "\xE2\x82\xAC"}}, "caf%C3%A9=%E2%82%AC"},
        {{{"a", Dictionary{{"b", 1}}}}, "a[b]=1"},
        {{{"a", Array{1, 2}}}, "a[]=1&a[]=2"},
        {{{"a", Value()}}, "a"},
        {{{"n", 2.5}, {"t", true}, {"z", Value(Array{Dictionary{{"k", "v"}}})}}, "n=2.5&t=1&z[][k]=v"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(RAVazivuHXQueryStringFromParameters(c.parameters, kUTF8StringEncoding), c.query);
    }
    // Latin-1 escapes the byte of the character; a text without a Latin-1 form has no escape.
    EXPECT_EQ(RAVazivuHXPercentEscapedString("caf\xC3\xA9", kISOLatin1StringEncoding), "caf%E9");
    EXPECT_EQ(RAVazivuHXPercentEscapedString("\xE2\x82\xAC", kISOLatin1StringEncoding), std::nullopt);
}

TEST_F(HXTest, BaseURLAndPathsResolveByTheStandardRules) {
    auto client = RAVazivuHXHTTPClient::make("http://127.0.0.1:8080/v2");
    EXPECT_EQ(client->baseURL(), "http://127.0.0.1:8080/v2/");
    EXPECT_EQ(client->requestWithMethod("GET", "bar", nullptr).url, "http://127.0.0.1:8080/v2/bar");
    EXPECT_EQ(client->requestWithMethod("GET", "/app", nullptr).url, "http://127.0.0.1:8080/app");
    EXPECT_EQ(client->requestWithMethod("GET", std::nullopt, nullptr).url, "http://127.0.0.1:8080/v2/");
    EXPECT_EQ(client->requestWithMethod("GET", "http://other.invalid/x", nullptr).url, "http://other.invalid/x");
    EXPECT_EQ(RAVazivuHXHTTPClient::make("http://127.0.0.1:8080")->baseURL(), "http://127.0.0.1:8080");
    EXPECT_EQ(RAVazivuHXHTTPClient::make("http://h.invalid/a/")->baseURL(), "http://h.invalid/a/");
}

TEST_F(HXTest, DefaultHeadersNameTheApplicationAndTheDevice) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/");
    EXPECT_EQ(client->defaultValueForHeader("user-agent"), "com.avatar.maker/1 (iPhone; iOS 7.0; Scale/2.00)");
    EXPECT_EQ(client->defaultValueForHeader("Accept-Language"), "en, en-us;q=0.8");
    client->setDefaultHeader("X-Extra", "1");
    URLRequest request = client->requestWithMethod("GET", "x", nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("X-Extra"), "1");
    EXPECT_EQ(request.valueForHTTPHeaderField("User-Agent"), client->defaultValueForHeader("User-Agent"));
    client->setDefaultHeader("X-Extra", std::nullopt);
    EXPECT_EQ(client->defaultValueForHeader("X-Extra"), std::nullopt);
}

TEST_F(HXTest, ParametersGoIntoTheQueryOrTheBodyByMethodAndEncoding) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/api");
    Dictionary one{{"a", "b c"}};
    Dictionary none;
    EXPECT_EQ(client->requestWithMethod("GET", "x", &one).url, "http://service.invalid/api/x?a=b%20c");
    EXPECT_EQ(client->requestWithMethod("DELETE", "x?k=1", &one).url, "http://service.invalid/api/x?k=1&a=b%20c");
    EXPECT_EQ(client->requestWithMethod("HEAD", "x", &none).url, "http://service.invalid/api/x?");
    EXPECT_EQ(client->requestWithMethod("GET", "x", nullptr).url, "http://service.invalid/api/x");

    URLRequest bare = client->requestWithMethod("POST", "x", nullptr);
    EXPECT_EQ(bare.valueForHTTPHeaderField("Content-Type"), std::nullopt);
    EXPECT_TRUE(bare.httpBody.empty());

    URLRequest form = client->requestWithMethod("POST", "x", &one);
    EXPECT_EQ(form.url, "http://service.invalid/api/x");
    EXPECT_EQ(form.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(form.httpBody.str(), "a=b%20c");
    URLRequest lower = client->requestWithMethod("get", "x", &one);  // not GET: the parameters go into the body
    EXPECT_EQ(lower.url, "http://service.invalid/api/x");
    EXPECT_EQ(lower.httpBody.str(), "a=b%20c");

    client->setParameterEncoding(RAVazivuHXPropertyListParameterEncoding);
    URLRequest plist = client->requestWithMethod("PUT", "x", &one);
    EXPECT_EQ(plist.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    EXPECT_EQ(readPropertyList(plist.httpBody.view()).value(), Value(one));

    LogCapture log;
    client->setParameterEncoding(RAVazivuHXJSONParameterEncoding);
    URLRequest json = client->requestWithMethod("POST", "x", &one);
    EXPECT_EQ(json.valueForHTTPHeaderField("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json.httpBody.str(), R"({"a":"b c"})");
    EXPECT_TRUE(log.messages("console").empty());
    Dictionary unwritable{{"when", Value(Date{0})}};  // a date has no JSON form: logged, sent without a body
    URLRequest failed = client->requestWithMethod("POST", "x", &unwritable);
    EXPECT_TRUE(failed.httpBody.empty());
    ASSERT_EQ(log.messages("console").size(), 1u);
    EXPECT_EQ(log.messages("console")[0].rfind("RAVazivuHXHTTPClient requestWithMethod:path:parameters:: ", 0), 0u)
        << log.messages("console")[0];
}

TEST_F(HXTest, OnlyHTTPRequestOperationClassesRegisterLatestFirst) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/");
    EXPECT_FALSE(client->registerHTTPOperationClass<RAVazivuHXURLConnectionOperation>());
    EXPECT_TRUE(client->registeredHTTPOperationClassNames().empty());
    EXPECT_TRUE(client->registerHTTPOperationClass<RAVazivuHXHTTPRequestOperation>());
    EXPECT_TRUE(client->registerHTTPOperationClass<OtherHTTPOperation>());
    EXPECT_TRUE(client->registerHTTPOperationClass<RAVazivuHXHTTPRequestOperation>());
    EXPECT_EQ(client->registeredHTTPOperationClassNames(),
              (std::vector<std::string>{"RAVazivuHXHTTPRequestOperation", "OtherHTTPOperation"}));
    client->unregisterHTTPOperationClass<OtherHTTPOperation>();
    EXPECT_EQ(client->registeredHTTPOperationClassNames(), (std::vector<std::string>{"RAVazivuHXHTTPRequestOperation"}));
    EXPECT_NE(client->description().find("baseURL: http://service.invalid/"), std::string::npos);
}

TEST_F(HXTest, ReachabilityReportsTheHostsStatusAndItsChanges) {
    std::vector<int> posted;
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, kRAVazivuHXNetworkingReachabilityDidChangeNotification, nullptr, [&](const Notification& n) {
            posted.push_back(static_cast<int>(n.userInfo.get(kRAVazivuHXNetworkingReachabilityNotificationStatusItem).toInt64(-9)));
        });

    // A numeric host gets its status at once (from the main queue), without a notification.
    auto numeric = RAVazivuHXHTTPClient::make("http://127.0.0.1:9/");
    std::vector<int> heard;
    numeric->setReachabilityStatusChangeBlock([&](std::int32_t status) { heard.push_back(status); });
    EXPECT_EQ(numeric->networkReachabilityStatus(), RAVazivuHXNetworkReachabilityStatusUnknown);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(numeric->networkReachabilityStatus(), RAVazivuHXNetworkReachabilityStatusReachableViaWiFi);
    EXPECT_EQ(heard, (std::vector<int>{2}));
    EXPECT_TRUE(posted.empty());

    // A host name reports when it has been looked up, and then every change, with the notification.
    auto named = RAVazivuHXHTTPClient::make("http://service.invalid/");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 2);
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable | ReachabilityIsWWAN);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 1);
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable | ReachabilityConnectionRequired);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 0);
    EXPECT_EQ(posted, (std::vector<int>{2, 1, 0}));

    named->stopMonitoringNetworkReachability();
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 0);  // keeps its last value
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(HXTest, LettingGoOfTheClientWaitsForItsQueueOnlyBoundedly) {
    testsupport::SilentListener silent;  // accepts and never answers
    auto operation = std::make_shared<RAVazivuHXHTTPRequestOperation>(
        URLRequest(silent.url(), URLRequestCachePolicy::UseProtocolCachePolicy, 30));
    auto client = RAVazivuHXHTTPClient::make(silent.url());
    client->enqueueHTTPRequestOperation(operation);
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least the bounded wait; and far less than the operation's own 30 s time-out, which an unbounded wait would
    // have waited for (a bound no slowness of the machine reaches).
    EXPECT_GE(waited, RAVazivuHXHTTPClient::kOperationQueueExitWait);
    EXPECT_LT(waited, operation->request().timeoutInterval / 2);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(5));
}
