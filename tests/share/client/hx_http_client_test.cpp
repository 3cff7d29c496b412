// The HTTP client: base URL, default headers, query strings and bodies, operation classes, reachability.

#include "share/client/hx_http_client.h"

#include "hx_fixture.h"
#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/plist/property_list.h"

#include <future>

using namespace platform;
using hxtest::HXTest;

namespace {

// Registration accepts this class because it derives from RAVazivuHXHTTPRequestOperation. It
// changes nothing but the class name, which is enough to tell the two apart in the ordered list of
// registered names.
class OtherHTTPOperation : public RAVazivuHXHTTPRequestOperation {
public:
    using RAVazivuHXHTTPRequestOperation::RAVazivuHXHTTPRequestOperation;
    std::string className() const override { return "OtherHTTPOperation"; }
};

}  // namespace

// Plain TEST without the fixture: these functions take only their arguments, so no clock, device
// or network conditions have to be set up.
TEST(RAVazivuHXQueryString, EscapingAndFlattening) {
    struct Case {
        Dictionary parameters;
        std::string query;
    };
    // Each row pins one rule. Escapes are made per encoded byte, so the two UTF-8 bytes of the
    // accented e give %C3%A9. Nesting adds to the key from the outside in: z holds an array, which
    // adds [], whose element is a dictionary, which adds [k], giving z[][k]=v. An array repeats
    // its key once per element, true is written as 1, and a null value leaves the bare key without
    // an equals sign.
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
    // The client adds the missing slash at creation. Without it, "bar" would replace the last path
    // segment and resolve to /bar instead of /v2/bar.
    EXPECT_EQ(client->baseURL(), "http://127.0.0.1:8080/v2/");
    EXPECT_EQ(client->requestWithMethod("GET", "bar", nullptr).url, "http://127.0.0.1:8080/v2/bar");
    // A leading slash replaces the whole path of the base, so v2 disappears; only scheme, host and
    // port are kept.
    EXPECT_EQ(client->requestWithMethod("GET", "/app", nullptr).url, "http://127.0.0.1:8080/app");
    EXPECT_EQ(client->requestWithMethod("GET", std::nullopt, nullptr).url, "http://127.0.0.1:8080/v2/");
    EXPECT_EQ(client->requestWithMethod("GET", "http://other.invalid/x", nullptr).url, "http://other.invalid/x");
    // A base without any path is kept as given, and the next case shows that a slash already there
    // is not doubled.
    EXPECT_EQ(RAVazivuHXHTTPClient::make("http://127.0.0.1:8080")->baseURL(), "http://127.0.0.1:8080");
    EXPECT_EQ(RAVazivuHXHTTPClient::make("http://h.invalid/a/")->baseURL(), "http://h.invalid/a/");
}

TEST_F(HXTest, DefaultHeadersNameTheApplicationAndTheDevice) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/");
    // The lower-case name finds the same header as "User-Agent" below, so lookup ignores case. The
    // system version and the scale belong to the device that SetUp selects before the client is
    // made.
    EXPECT_EQ(client->defaultValueForHeader("user-agent"), "com.avatar.maker/1 (iPhone; iOS 7.0; Scale/2.00)");
    EXPECT_EQ(client->defaultValueForHeader("Accept-Language"), "en, en-us;q=0.8");
    client->setDefaultHeader("X-Extra", "1");
    URLRequest request = client->requestWithMethod("GET", "x", nullptr);
    EXPECT_EQ(request.valueForHTTPHeaderField("X-Extra"), "1");
    EXPECT_EQ(request.valueForHTTPHeaderField("User-Agent"), client->defaultValueForHeader("User-Agent"));
    // Setting no value removes the header, so a later lookup answers nullopt rather than an empty
    // string.
    client->setDefaultHeader("X-Extra", std::nullopt);
    EXPECT_EQ(client->defaultValueForHeader("X-Extra"), std::nullopt);
}

TEST_F(HXTest, ParametersGoIntoTheQueryOrTheBodyByMethodAndEncoding) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/api");
    Dictionary one{{"a", "b c"}};
    Dictionary none;
    EXPECT_EQ(client->requestWithMethod("GET", "x", &one).url, "http://service.invalid/api/x?a=b%20c");
    // The path already carries a query, so the parameters are joined with an ampersand instead of
    // a second question mark.
    EXPECT_EQ(client->requestWithMethod("DELETE", "x?k=1", &one).url, "http://service.invalid/api/x?k=1&a=b%20c");
    // An empty dictionary and a null pointer differ: the empty one still appends the question
    // mark, the null one below leaves the URL alone.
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

    // The encoding is state of the client and applies to the requests built after it, so the order
    // of these blocks matters.
    client->setParameterEncoding(RAVazivuHXPropertyListParameterEncoding);
    URLRequest plist = client->requestWithMethod("PUT", "x", &one);
    EXPECT_EQ(plist.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    // The body is parsed back and compared as a value, which leaves the property list's exact
    // bytes open.
    EXPECT_EQ(readPropertyList(plist.httpBody.view()).value(), Value(one));
    client->setParameterEncoding(3);  // no such encoding: neither a Content-Type nor a body
    URLRequest unknown = client->requestWithMethod("POST", "x", &one);
    EXPECT_EQ(unknown.url, "http://service.invalid/api/x");
    EXPECT_EQ(unknown.valueForHTTPHeaderField("Content-Type"), std::nullopt);
    EXPECT_TRUE(unknown.httpBody.empty());

    // The capture starts before both JSON requests. It must be empty after the one that can be
    // written, so the single message counted later belongs to the date.
    LogCapture log;
    client->setParameterEncoding(RAVazivuHXJSONParameterEncoding);
    URLRequest json = client->requestWithMethod("POST", "x", &one);
    EXPECT_EQ(json.valueForHTTPHeaderField("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(json.httpBody.str(), R"({"a":"b c"})");
    EXPECT_TRUE(log.messages("console").empty());
    Dictionary unwritable{{"when", Value(Date{0})}};  // a date has no JSON form: logged, sent without a body
    URLRequest failed = client->requestWithMethod("POST", "x", &unwritable);
    EXPECT_TRUE(failed.httpBody.empty());
    // An ASSERT, because the next statement indexes the first message. That one uses rfind from
    // position 0 as a "starts with" check, leaving the error text after the prefix open.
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
    // Registering a class again moves it to the front instead of listing it twice: the order goes
    // from Other, HTTP to HTTP, Other.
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
            // The fallback -9 equals none of the expected statuses, so a notification without a
            // usable status item cannot pass for a real one.
            posted.push_back(static_cast<int>(n.userInfo.get(kRAVazivuHXNetworkingReachabilityNotificationStatusItem).toInt64(-9)));
        });

    // A numeric host gets its status at once (from the main queue), without a notification.
    auto numeric = RAVazivuHXHTTPClient::make("http://127.0.0.1:9/");
    std::vector<int> heard;
    // The block is set before the main loop runs. The first status is delivered through that loop,
    // so until then the client still answers Unknown and the block misses nothing.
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
    // The reachable bit alone does not decide: with a connection still required, the status
    // becomes 0, not reachable.
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable | ReachabilityConnectionRequired);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 0);
    // The leading 2 is the report of the first lookup, followed by the two flag changes; the
    // numeric client contributed nothing.
    EXPECT_EQ(posted, (std::vector<int>{2, 1, 0}));

    named->stopMonitoringNetworkReachability();
    // The flags change and the loop runs as before, so a report still being delivered after the
    // stop would show in the status.
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(named->networkReachabilityStatus(), 0);  // keeps its last value
    // The centre is shared by the process and the observer writes to the local vector, so it has
    // to be removed before that vector goes.
    NotificationCenter::defaultCenter().removeObserver(token);
}

// The fields' setters are plain writes; a replaced reachability handle never reports to the client again, and a
// queue set is the one the operations go to.
TEST_F(HXTest, TheFieldsSettersArePlainWrites) {
    auto client = RAVazivuHXHTTPClient::make("http://service.invalid/");
    client->setBaseURL("http://other.invalid/v3");
    EXPECT_EQ(client->baseURL(), "http://other.invalid/v3");  // as given
    EXPECT_EQ(client->requestWithMethod("GET", "x", nullptr).url, "http://other.invalid/x");
    // The whole set is replaced, not merged: the request carries X-Only alone and the default
    // User-Agent is gone.
    client->setDefaultHeaders({{"X-Only", "1"}});
    EXPECT_EQ(client->requestWithMethod("GET", "x", nullptr).httpHeaderFields,
              (std::vector<std::pair<std::string, std::string>>{{"X-Only", "1"}}));
    EXPECT_EQ(client->defaultValueForHeader("User-Agent"), std::nullopt);
    // The names are stored without any check that such classes exist or were registered.
    client->setRegisteredHTTPOperationClassNames({"A", "B"});
    EXPECT_EQ(client->registeredHTTPOperationClassNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_NE(client->description().find("registeredOperationClasses: (A, B)"), std::string::npos)
        << client->description();

    std::vector<int> heard;
    client->setReachabilityStatusChangeBlock([&](std::int32_t status) { heard.push_back(status); });
    client->setNetworkReachabilityStatus(RAVazivuHXNetworkReachabilityStatusReachableViaWWAN);
    EXPECT_EQ(client->networkReachabilityStatus(), 1);
    EXPECT_TRUE(heard.empty());  // no block for a plain write

    // The handle made at creation is replaced by one for another host: the old one is silent from then on.
    RunLoop::main().runUntilIdle();
    // The loop run just before may deliver the original handle's first report. Clearing it leaves
    // the later check to judge only what comes after the replacement.
    heard.clear();
    auto watched = client->networkReachability();
    ASSERT_TRUE(watched);
    auto other = NetworkReachability::withHostName("elsewhere.invalid");
    client->setNetworkReachability(other);
    EXPECT_EQ(client->networkReachability(), other);
    NetworkConditions::setFlags("service.invalid", ReachabilityReachable | ReachabilityIsWWAN);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(heard.empty());
    // Null really clears the handle here, whereas a null operation queue further down is ignored.
    client->setNetworkReachability(nullptr);
    EXPECT_FALSE(client->networkReachability());

    // The operations go to the queue that was set; no queue leaves the client's own.
    std::weak_ptr<OperationQueue> made = client->operationQueue();
    auto queue = std::make_shared<OperationQueue>("set queue");
    // With one slot, held by the blocking operation, the request added later cannot start, so the
    // count of 2 does not depend on thread timing.
    queue->setMaxConcurrentOperationCount(1);
    std::promise<void> release;
    queue->addOperation([opened = release.get_future().share()] { opened.wait(); });  // holds the queue's one slot
    client->setOperationQueue(queue);
    client->setOperationQueue(nullptr);
    EXPECT_EQ(client->operationQueue(), queue);
    // The client held the only lasting reference to its first queue, so replacing it destroyed
    // that queue.
    EXPECT_TRUE(made.expired());
    auto operation = std::make_shared<RAVazivuHXHTTPRequestOperation>(URLRequest("http://x.invalid/"));
    client->enqueueHTTPRequestOperation(operation);
    EXPECT_EQ(queue->operationCount(), 2u);  // waiting behind the first
    // Cancel comes before the slot is freed, so the request never gets to run its connection. The
    // blocker must then be released before the wait, which would otherwise run out its 10 seconds.
    operation->cancel();
    release.set_value();
    EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(10));
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(5));
}

TEST_F(HXTest, LettingGoOfTheClientWaitsForItsQueueOnlyBoundedly) {
    testsupport::SilentListener silent;  // accepts and never answers
    auto operation = std::make_shared<RAVazivuHXHTTPRequestOperation>(
        URLRequest(silent.url(), URLRequestCachePolicy::UseProtocolCachePolicy, 30));
    auto client = RAVazivuHXHTTPClient::make(silent.url());
    client->enqueueHTTPRequestOperation(operation);
    const auto start = std::chrono::steady_clock::now();
    // Dropping the client runs its destructor, which is where the wait happens. The operation is
    // still held here, so its state can be examined afterwards.
    client.reset();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least the bounded wait; and far less than the operation's own 30 s time-out, which an unbounded wait would
    // have waited for (a bound no slowness of the machine reaches).
    EXPECT_GE(waited, RAVazivuHXHTTPClient::kOperationQueueExitWait);
    // Half of the 30 second time-out gives an upper limit of 15 seconds.
    EXPECT_LT(waited, operation->request().timeoutInterval / 2);
    EXPECT_TRUE(operation->isCancelled());
    // Lets the cancelled connection finish its remaining work while the listener still exists.
    EXPECT_TRUE(runMainLoopUntilNetworkIdle(5));
}
