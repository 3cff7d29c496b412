// Open API calls against a loopback fake: numbering, common parameters, headers, bodies and the reply rules.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "jyconnect/Common/api_base.h"

#include "platform/core/format.h"
#include "platform/core/log.h"

#include <cstdlib>

namespace {

using jytest::JYConnectTest;
using platform::Value;

// Drives APIBase and KestrelRequest against a loopback server and checks both ends: what the
// server saw and what the caller was told. Most call tests start a server, make a call with a
// Target and a selector, open a URL, and let settle() finish the exchange before reading the
// Target's records. The later tests work one level lower, where a KestrelRequest reports its
// events to a delegate, and APIBase is itself such a delegate that passes progress on. Call
// numbers come from one counter shared by the process, so tests compare them with seq() and not
// with fixed values.
class Target : public APIBaseTarget {
public:
    std::vector<APIResponsePtr> responses;
    static APIBase::Selector selector() {
        // The cast is unchecked, so this selector may only be called with a Target.
        return [](APIBaseTarget& t, const APIResponsePtr& r) { static_cast<Target&>(t).responses.push_back(r); };
    }
};

class OpenApiCall : public JYConnectTest {
protected:
    // One GET call with the reply body; its record.
    APIResponsePtr callWithReply(const std::string& body, const std::string& path = "/oauth2.0/user/x") {
        // Each call starts a server of its own, so a test that calls this more than once resets
        // server_ in between.
        startServer(jytest::reply(body));
        auto target = std::make_shared<Target>();
        auto call = APIBase::initWithTarget(target, Target::selector(), "GET");
        call->openUrl(server_->baseURL() + path, std::string("tok"), std::string("oid"), std::string("101947263"),
                      {});
        settle();
        EXPECT_EQ(target->responses.size(), 1u);
        // The count check above does not stop the test, so an empty list gives null here and
        // callers assert on the result before using it.
        return target->responses.empty() ? nullptr : target->responses.front();
    }
};

TEST_F(OpenApiCall, NumbersStartAt1001InAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-runs the program: a fresh counter
    // The check runs in a child process, where the exit code is what carries the result back: 0 if
    // the numbers were 1001 and 1002. Reading getApiBaseSeq() takes a number from the same counter
    // that a new call does, which is why it gives 1002 and not 1001 again.
    EXPECT_EXIT(
        {
            const int first = APIBase::initWithTarget({}, nullptr, "GET")->seq();
            const int second = APIBase::getApiBaseSeq();
            // exit() runs no destructor of the fixture: its temporary folder goes first, by hand.
            std::error_code ignored;
            std::filesystem::remove_all(dir_.path(), ignored);
            std::exit(first == 1001 && second == 1002 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenApiCall, CarriesTheCommonParametersAndTheClientHeaders) {
    startServer(jytest::reply("{\"ret\":0}"));
    auto target = std::make_shared<Target>();
    auto call = APIBase::initWithTarget(target, Target::selector(), "GET");
    KestrelParams params;
    // The client sets its own sdkv. The value 1.3 given here goes out as 2.2, but keeps its place
    // at the head of the query because the entry is replaced and not added again.
    params.set("sdkv", Value("1.3"));
    params.set("a", Value("x y"));
    platform::LogCapture log;
    call->openUrl(server_->baseURL() + "/oauth2.0/user/get_user_info", std::string("tok"), std::string("oid"),
                  std::string("101947263"), params);
    settle();
    ASSERT_EQ(seen().size(), 1u);
    const auto s = seen().front();
    EXPECT_EQ(s.path, "/oauth2.0/user/get_user_info");
    // Values are percent-encoded: the space in "x y" becomes %20 and the comma in the machine name
    // %2C. The caller's entries come first, then the common ones, with the token and the open id
    // last.
    EXPECT_EQ(s.query,
              "sdkv=2.2&a=x%20y&sdkp=i&status_os=7.0&status_machine=iPhone5%2C2&status_version=7&format=json&"
              "oauth_consumer_key=101947263&access_token=tok&openid=oid");
    EXPECT_EQ(s.userAgent, "KestrelConnect");
    ASSERT_EQ(target->responses.size(), 1u);
    EXPECT_EQ(target->responses[0]->seq, call->seq());
    EXPECT_EQ(target->responses[0]->retCode, 0);
    // One line for the request and one for its result; the token never shows.
    const std::string url = server_->baseURL() + "/oauth2.0/user/get_user_info";
    // The logged URL has no query, which is where the token travels. The 9 bytes are the length of
    // the reply {"ret":0}.
    EXPECT_EQ(log.messages("jyconnect"),
              (std::vector<std::string>{"request GET " + url, "result " + url + " loaded (9 bytes)"}));
}

TEST_F(OpenApiCall, SkeyAndUinMakeTheCookie) {
    startServer(jytest::reply("{\"ret\":0}"));
    auto target = std::make_shared<Target>();
    auto call = APIBase::initWithTarget(target, Target::selector(), "GET");
    call->openUrlBySkey(server_->baseURL() + "/x", std::string("S"), std::string("U"), std::string("1"), {});
    settle();
    ASSERT_EQ(seen().size(), 1u);
    // The two values go out twice, in the cookie under their underscored names with uin first, and
    // in the query as skey and then uin.
    EXPECT_EQ(seen()[0].cookie, "_uin=U;_oskey=S");
    EXPECT_NE(seen()[0].query.find("skey=S&uin=U"), std::string::npos);
}

// The body alone decides the outcome. A bare true succeeds and is wrapped as a dictionary, a bare
// false fails with a fixed text, and an empty object, an array or text that is not JSON all fail
// with the same message. An object with error or error_code fails too. A ret other than 0 does not
// fail the call: 100031 still gives retCode 0, and its meaning is worked out only by the
// conversion at the end of the test.
TEST_F(OpenApiCall, ReplyRules) {
    struct Case {
        const char* body;
        int retCode;
        std::optional<platform::Dictionary> json;
        std::optional<std::string> errorMsg;
    };
    const std::string wrong = "服务器返回内容不正确";
    const Case cases[] = {
        {"true", 0, platform::Dictionary{{"result", "true"}}, std::nullopt},
        {"false", 1, std::nullopt, "This operation can not be completed"},
        {"{}", 1, std::nullopt, wrong},
        {"[]", 1, std::nullopt, wrong},
        {"not json", 1, std::nullopt, wrong},
        {"{\"error\":1}", 1, std::nullopt, std::nullopt},
        {"{\"error_code\":\"7\",\"error_msg\":\"no\"}", 1, std::nullopt, "no"},
        {"{\"ret\":100031}", 0, platform::Dictionary{{"ret", platform::Decimal::parse("100031").value()}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        server_.reset();
        auto r = callWithReply(c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->retCode, c.retCode) << c.body;
        EXPECT_EQ(r->jsonResponse, c.json) << c.body;
        // In the table an absent errorMsg means that the text is not compared, not that the record
        // has none.
        if (c.errorMsg) {
            EXPECT_EQ(r->errorMsg, c.errorMsg) << c.body;
        }
        if (c.retCode == 0) {
            EXPECT_EQ(r->message, c.body);
        }
    }
    server_.reset();
    auto r = callWithReply("{\"ret\":100031}");
    // The conversion changes the record in place. It reads ret 100031 from the JSON and fills in
    // detailRetCode 4 and the text for a missing permission.
    KSOpenSDKErrorUtil::apiResponseConvert(r.get());
    EXPECT_EQ(r->detailRetCode, 4);
    EXPECT_EQ(r->errorMsg, "应用没有操作权限");
}

TEST_F(OpenApiCall, Gb18030ReplyBecomesTheMessage) {
    // {"msg":"中文"} in GB18030
    const std::string gb = "{\"msg\":\"\xD6\xD0\xCE\xC4\"}";
    // The bytes D6 D0 CE C4 are not valid UTF-8, so this reply can only be read by decoding it as
    // GB18030. Both the message and the JSON values must then hold the decoded characters.
    auto r = callWithReply(gb);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->message, "{\"msg\":\"中文\"}");
    EXPECT_EQ(r->retCode, 0);
    EXPECT_EQ(r->jsonResponse->get("msg"), Value("中文"));
}

TEST_F(OpenApiCall, AClosedConnectionFailsWithTheErrorText) {
    auto target = std::make_shared<Target>();
    auto call = APIBase::initWithTarget(target, Target::selector(), "GET");
    // Nothing listens on this port, so the connection itself fails and there is no reply to parse.
    // The token, the open id and the app id are all left out, which a call accepts.
    call->openUrl("http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/x", std::nullopt,
                  std::nullopt, std::nullopt, {});
    settle();
    ASSERT_EQ(target->responses.size(), 1u);
    EXPECT_EQ(target->responses[0]->retCode, 1);
    // The wording comes from the failed connection, so the test asks only that there is some text.
    EXPECT_FALSE(target->responses[0]->errorMsg.value_or("").empty());
    EXPECT_EQ(target->responses[0]->jsonResponse, std::nullopt);
}

TEST_F(OpenApiCall, PostFormHasNoContentTypeAndUserDataTravels) {
    startServer(jytest::reply("{\"a\":1}"));
    auto target = std::make_shared<Target>();
    auto call = APIBase::initWithTarget(target, Target::selector(), "POST");
    // Kept as a shared pointer because the check at the end compares pointers: the response must
    // hand back this very object, not an equal copy.
    auto mine = std::make_shared<const Value>("mine");
    KestrelParams params;
    params.set("k", Value("v w"));
    params.set("userData", mine);
    call->openUrl(server_->baseURL() + "/x", std::nullopt, std::nullopt, std::string("1"), params);
    settle();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].method, "POST");
    // The request sets no Content-Type (the URL loading adds its default for a form body).
    EXPECT_EQ(call->request()->makeURLRequest().valueForHTTPHeaderField("Content-Type"), std::nullopt);
    // The first 8 characters are the caller's own field, encoded as in a query. The "&" after it
    // shows that the common parameters follow in the same body.
    EXPECT_EQ(seen()[0].body.substr(0, 8), "k=v%20w&");
    EXPECT_EQ(seen()[0].body.find("userData"), std::string::npos);
    ASSERT_EQ(target->responses.size(), 1u);
    EXPECT_EQ(target->responses[0]->userData, mine);
}

TEST_F(OpenApiCall, MultipartBodyHasOneFilePart) {
    KestrelParams params;
    params.set("a", Value("1"));
    // A value of raw bytes makes the body multipart; the plain text values in the test above went
    // out as an ordinary form.
    params.set("picture", Value(platform::Bytes("PIX")));
    // This entry gets no part of its own. It only names the file in the part that carries the
    // bytes.
    params.set("filename", Value("make"));
    auto request = KestrelRequest::getRequestWithParams(params, "POST", {}, "http://h/x");
    const auto urlRequest = request->makeURLRequest();
    EXPECT_EQ(urlRequest.valueForHTTPHeaderField("Content-Type"),
              "multipart/form-data; boundary=od2ER5ioefd682HE14eh2n82n9M7rEu2nH85XQY1");
    // The header gives the boundary bare. In the body each delimiter line puts "--" before it, and
    // the closing one adds "--" after it as well.
    const std::string b = "od2ER5ioefd682HE14eh2n82n9M7rEu2nH85XQY1";
    EXPECT_EQ(urlRequest.httpBody.str(),
              "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b +
                  "\r\nContent-Disposition: form-data; name=\"picture\"; filename=\"make\"\r\n"
                  "Content-Type: image/jpeg\r\n\r\nPIX\r\n--" +
                  b + "--\r\n");
    // Without the entry, the file takes the name of its own field, picture.
    params.remove("filename");
    auto second = KestrelRequest::getRequestWithParams(params, "POST", {}, "http://h/x");
    EXPECT_NE(second->makeURLRequest().httpBody.str().find("filename=\"picture\""), std::string::npos);
}

}  // namespace

namespace {

// Records a request's events in the order they arrive.
class RecordingRequestDelegate : public KestrelRequestDelegate {
public:
    std::vector<std::string> events;
    std::optional<platform::Value> loaded;
    std::optional<KestrelError> failure;
    // Starts as true so that a false value later proves that requestLoading ran and found the
    // request not yet loading.
    bool loadingAtFirstEvent = true;

    void requestLoading(KestrelRequest& request) override {
        loadingAtFirstEvent = request.loading();
        events.push_back("loading");
    }
    void requestDidReceiveResponse(KestrelRequest&, const platform::URLResponse& response) override {
        events.push_back("response " + std::to_string(response.statusCode));
    }
    void requestDidLoadRawResponse(KestrelRequest&, const platform::Bytes& data) override {
        events.push_back("raw " + data.str());
    }
    bool respondsToDidLoad() const override { return true; }
    // Records the parsed result and leaves out the raw bytes, which have already been recorded by
    // the raw event before it.
    void requestDidLoad(KestrelRequest&, const platform::Value& result, const platform::Bytes&) override {
        events.push_back("load");
        loaded = result;
    }
    bool respondsToDidFailWithError() const override { return true; }
    void requestDidFailWithError(KestrelRequest&, const KestrelError& error) override {
        events.push_back("fail");
        failure = error;
    }
};

// A prepared URL request goes out exactly as it was given (the request's own URL, method, parameters and headers are
// not used), and its reply takes the same road as one of connect(): raw bytes, then the parsed result or the error.
TEST_F(OpenApiCall, ConnectWithRequestSendsThePreparedRequestAsItIs) {
    std::string mine;
    startServer([&mine](const httplib::Request& req, httplib::Response& res) {
        mine = req.get_header_value("X-Mine");
        // The answer depends on the body, so one server serves both runs below: "raw" gets an
        // object, anything else gets false. A parsed result in the first run also shows that the
        // prepared body arrived.
        res.set_content(req.body == "raw" ? "{\"k\":\"v\"}" : "false", "text/plain");
    });
    auto delegate = std::make_shared<RecordingRequestDelegate>();
    // The method, the parameter and the /own address all differ from those of the prepared
    // request, so the checks on what the server saw would show if any of them were used.
    auto request = KestrelRequest::getRequestWithParams(KestrelParams{{"a", Value("b")}}, "GET", delegate,
                                                        server_->baseURL() + "/own");
    request->httpHeaders().set("X-Own", "1");
    platform::URLRequest prepared(server_->baseURL() + "/prepared?q=1");
    prepared.httpMethod = "POST";
    prepared.httpBody = platform::Bytes("raw");
    prepared.setValueForHTTPHeaderField("yes", "X-Mine");
    platform::LogCapture log;
    request->connectWithRequest(prepared);
    EXPECT_FALSE(delegate->loadingAtFirstEvent);  // told before the connection exists
    EXPECT_TRUE(request->loading());
    EXPECT_TRUE(request->connection());
    settle();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].method, "POST");
    EXPECT_EQ(seen()[0].path, "/prepared");
    EXPECT_EQ(seen()[0].query, "q=1");
    EXPECT_EQ(seen()[0].body, "raw");
    // The client's user agent belongs to the URL requests that a KestrelRequest builds itself. The
    // prepared one names none, so that value must not appear.
    EXPECT_NE(seen()[0].userAgent, "KestrelConnect");
    EXPECT_EQ(mine, "yes");
    EXPECT_EQ(delegate->events,
              (std::vector<std::string>{"loading", "response 200", "raw {\"k\":\"v\"}", "load"}));
    EXPECT_EQ(delegate->loaded, Value(platform::Dictionary{{"k", "v"}}));
    EXPECT_FALSE(request->loading());
    // The connection and the collected reply text are dropped at the end of a run, which leaves
    // the object ready for the second run below.
    EXPECT_FALSE(request->connection());
    EXPECT_TRUE(request->responseText().empty());
    EXPECT_EQ(log.messages("jyconnect").front(), "request POST " + server_->baseURL() + "/prepared");

    // The same request object runs again; a "false" reply fails it with the Open API's code.
    delegate->events.clear();
    prepared.httpBody = platform::Bytes("other");
    request->connectWithRequest(prepared);
    settle();
    // The raw bytes are reported even when the reply turns out to be a failure. The verdict comes
    // after them, as either load or fail, and not both.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"loading", "response 200", "raw false", "fail"}));
    ASSERT_TRUE(delegate->failure);
    EXPECT_EQ(delegate->failure->error.domain, "kestrelErrDomain");
    EXPECT_EQ(delegate->failure->error.code, 10000);
    EXPECT_FALSE(request->loading());
}

// A request cancelled while its connection runs delivers nothing more, whichever way it was started.
TEST_F(OpenApiCall, ACancelledConnectWithRequestDeliversNothing) {
    // The reply must not arrive before cancel() does, so the listener has to leave the request
    // loading.
    testsupport::SilentListener silent;
    auto delegate = std::make_shared<RecordingRequestDelegate>();
    auto request = KestrelRequest::getRequestWithParams({}, "GET", delegate, silent.url());
    request->connectWithRequest(platform::URLRequest(silent.url()));
    ASSERT_TRUE(request->loading());
    request->cancel();
    EXPECT_FALSE(request->loading());
    // Cancelling also lets go of the delegate, so an event that turns up later has nobody to go
    // to.
    EXPECT_EQ(request->delegate(), nullptr);
    settle(61);
    // The one event dates from before the cancel. No failure is reported for a cancelled request,
    // so a caller cannot wait for a closing event.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"loading"}));
}

}  // namespace

namespace {

class ProgressDelegate : public APIBaseDelegate {
public:
    std::vector<std::string> events;
    void apiBaseDidSendBodyData(APIBase& call, std::int64_t w, std::int64_t t, std::int64_t e) override {
        // The casts are needed because %lld takes a long long, and std::int64_t is a plain long on
        // some platforms.
        events.push_back(platform::format("send %d %lld %lld %lld", call.seq(), static_cast<long long>(w),
                                          static_cast<long long>(t), static_cast<long long>(e)));
    }
    void apiBaseDidWriteData(APIBase& call, std::int64_t w, std::int64_t t, std::int64_t e) override {
        events.push_back(platform::format("write %d %lld %lld %lld", call.seq(), static_cast<long long>(w),
                                          static_cast<long long>(t), static_cast<long long>(e)));
    }
};

// A call passes both kinds of its request's progress to its delegate, and keeps what it was made with.
TEST_F(OpenApiCall, ProgressReachesTheCallsDelegateAndTheAccessorsKeepTheirValues) {
    auto progress = std::make_shared<ProgressDelegate>();
    // There is no target here, and none is needed: no connection is opened, so the selector is
    // kept but not called.
    auto call = APIBase::initWithTarget({}, Target::selector(), "POST", nullptr, progress);
    EXPECT_EQ(call->delegate(), progress);
    EXPECT_TRUE(call->selector());
    EXPECT_EQ(call->httpMethod(), "POST");
    EXPECT_FALSE(call->allowProgress());
    call->setAllowProgress(true);
    EXPECT_TRUE(call->allowProgress());
    // The call is given as the request's delegate, which is how the two are joined in a real
    // exchange. Calling the delegate by hand below sends the numbers through the call to its own
    // delegate without a network.
    auto request = KestrelRequest::getRequestWithParams({}, "POST", call, "http://h/x");
    request->delegate()->requestDidSendBodyData(*request, 1, 2, 3);
    request->delegate()->requestDidWriteData(*request, 4, 5, 6);
    const int s = call->seq();
    // The three numbers keep their order, and the call puts itself in front so that one delegate
    // can tell several calls apart.
    EXPECT_EQ(progress->events, (std::vector<std::string>{platform::format("send %d 1 2 3", s),
                                                          platform::format("write %d 4 5 6", s)}));
    // With its delegate gone, the call still takes the request's progress but passes it to nobody,
    // so the count stays at 2.
    call->setDelegate({});
    request->delegate()->requestDidWriteData(*request, 7, 8, 9);
    EXPECT_EQ(progress->events.size(), 2u);
}

}  // namespace
