// The JY-connect JSON facade, the SDK tools, the app-id conversion and the text helpers of the session.

#include "jyconnect/Common/ks_api_tool.h"
#include "jyconnect/Common/ksosdk_json.h"
#include "jyconnect/Common/kestrel_request.h"
#include "jyconnect/kestrel_oauth.h"

#include "platform/ui/device.h"

#include <climits>
#include <gtest/gtest.h>
#include <map>

namespace {

using platform::Value;

// One malformed text with the error it must end in. A nested failure leaves several errors in the
// trace, so code and lastMessage describe the outermost one, not the cause; allowScalar says
// whether a bare value may stand at the top level.
struct ParseCase {
    const char* text;
    bool allowScalar;
    std::int64_t code;
    const char* lastMessage;
};

TEST(KSOSDKLXJSON, FailuresCarryTheDomainAndTheErrorSlotGetsTheLastError) {
    // Where the error arises decides what comes last. A trailing comma in "[1,]" is the
    // container's own finding and keeps code 9, while in "[1,,2]", "[truex]" or the lone surrogate
    // an element fails and the array closes the trace with its general code 3.
    const ParseCase cases[] = {
        {"[1,]", false, 9, "Trailing comma disallowed in array"},
        {"{\"a\":1,}", false, 9, "Trailing comma disallowed in object"},
        {"[1,,2]", false, 3, "Expected value while parsing array"},
        {"\"abc\"", false, 4, "Valid fragment, but not JSON"},
        {"[] x", false, 10, "Garbage after JSON"},
        {"", false, 11, "Unexpected end of string"},
        {"01", true, 2, "Leading 0 disallowed in number"},
        {"+1", true, 2, "Leading + disallowed in number"},
        {"[\"\\ud83d\"]", false, 3, "Expected value while parsing array"},
        {"[truex]", false, 3, "Expected value while parsing array"},
    };
    for (const auto& c : cases) {
        // A new facade for each row, because a success does not clear the trace and a failure of
        // an earlier row must not be mistaken for this one's.
        KSOSDKLXJSON json;
        platform::Error error;
        EXPECT_FALSE(json.objectWithString(std::string_view(c.text), c.allowScalar, &error)) << c.text;
        EXPECT_EQ(error.domain, "org.tollenvik.JSON.ErrorDomain") << c.text;
        EXPECT_EQ(error.code, c.code) << c.text;
        EXPECT_EQ(error.message, c.lastMessage) << c.text;
        ASSERT_FALSE(json.errorTrace().empty());
        // The slot holds a copy of the trace's last entry, so a caller who needs the cause has to
        // read the trace from its front instead.
        EXPECT_EQ(json.errorTrace().back(), error);
    }
    KSOSDKLXJSON json;
    platform::Error error;
    // An absent text is refused with an error of its own, unlike the empty text in the table,
    // which fails in the parser with code 11.
    EXPECT_FALSE(json.objectWithString(std::nullopt, &error));
    EXPECT_EQ(error.message, "Input was 'nil'");
    // A success leaves the facade's trace as it was.
    EXPECT_TRUE(json.fragmentWithString(std::string_view("123"), &error));
    // The old failure is still there after a successful parse, so the return value tells whether a
    // call worked and the trace does not.
    EXPECT_EQ(json.errorTrace().back().message, "Input was 'nil'");
}

// The JY-connect parser and writer announce every change of their trace under "errorTrace".
TEST(KSOSDKLXJSON, TheCodecClassesAnnounceTheirTrace) {
    KSOSDKLXJSONParser parser;
    KSOSDKLXJSONWriter writer;
    std::vector<std::string> heard;
    // The casts give both pointers the common base type, which the braced list needs, and let one
    // loop register the same observer on parser and writer.
    for (sdk::JsonBase* codec : {static_cast<sdk::JsonBase*>(&parser), static_cast<sdk::JsonBase*>(&writer)}) {
        // Each announcement is noted as key, mark and trace size. Prior arrives before the change
        // and so shows the old size with "<"; the other kind shows the new size with ">".
        codec->addObserver("errorTrace", [codec, &heard](std::string_view key, platform::KeyValueChange change) {
            heard.push_back(std::string(key) + (change == platform::KeyValueChange::Prior ? "<" : ">") +
                            std::to_string(codec->errorTrace().size()));
        });
    }
    EXPECT_FALSE(parser.objectWithString("+1"));
    EXPECT_FALSE(writer.stringWithObject(Value(2)));
    // One failing call makes two announced changes: the trace is emptied, which is announced even
    // when it was empty already (0 to 0), and then the error is added (0 to 1).
    const std::vector<std::string> oneFailure{"errorTrace<0", "errorTrace>0", "errorTrace<0", "errorTrace>1"};
    std::vector<std::string> both = oneFailure;
    both.insert(both.end(), oneFailure.begin(), oneFailure.end());
    // The parser's four entries precede the writer's four because the two calls ran in that order;
    // neither codec announces through the other.
    EXPECT_EQ(heard, both);
    EXPECT_EQ(writer.lastError()->domain, kKSOSDKLXJSONErrorDomain);
}

TEST(KSOSDKLXJSON, DepthLimitAndWriterThroughTheFacade) {
    KSOSDKLXJSON json;
    // The limit is inclusive: 512 open arrays still parse, and the 513th in the next check is the
    // first to be refused.
    EXPECT_TRUE(json.objectWithString(std::string(512, '[') + std::string(512, ']')));
    platform::Error error;
    EXPECT_FALSE(json.objectWithString(std::string(513, '[') + std::string(513, ']'), &error));
    EXPECT_EQ(error.code, 3);  // the enclosing array's error is the last; the cause comes first
    EXPECT_EQ(json.errorTrace().front().message, "Nested too deep");

    // A bare string is writable as a fragment but not as an object, which must have a container at
    // the top; the next call refuses the same value.
    EXPECT_EQ(json.stringWithFragment(Value("abc"), &error), "\"abc\"");
    EXPECT_FALSE(json.stringWithObject(Value("abc"), &error));
    EXPECT_EQ(error.message, "Not valid type for JSON");
    EXPECT_FALSE(json.stringWithObject(Value(platform::Dictionary{{"a", platform::Date{}}}), &error));
    EXPECT_EQ(error.message, "Unsupported value for key a in object");
    // The depth failure above already left more than one error, so a count of two shows that each
    // new failure replaces the trace: the unsupported date first, then the dictionary's error that
    // names the key.
    EXPECT_EQ(json.errorTrace().size(), 2u);
}

TEST(KSOSDKLXJSON, ProxyForJsonWritesWhatTheWriterCannot) {
    // The hook is installed for the whole process, not for one facade. Returning nullopt means it
    // has no substitute for the value, and the writer then fails as it would without a hook.
    setKSOSDKProxyForJson([](const Value& v) -> std::optional<Value> {
        if (v.isDate()) return Value("a date");
        return std::nullopt;
    });
    KSOSDKLXJSON json;
    EXPECT_EQ(json.stringWithObject(Value(platform::Array{platform::Date{}})), "[\"a date\"]");
    // Removing the hook keeps it from reaching later tests. It also takes effect on the facade
    // that already exists, so the writer looks the hook up when it writes.
    setKSOSDKProxyForJson(nullptr);
    EXPECT_FALSE(json.stringWithObject(Value(platform::Array{platform::Date{}})));
}

TEST(KXAppidConvert, ConvertsBothWaysThroughTheTable) {
    KXAppidConvert convert;
    struct Case {
        const char* in;
        const char* connect;
        const char* mjy;
    };
    // An id outside the table is the number in hexadecimal, padded to eight capitals: 101947263 is
    // 0x0613977F. Table pairs are unrelated numbers: 0x25397024 would be 624521252, yet its
    // partner is 100393032. Hex digits may come in small letters, as in the last row, and leave as
    // capitals.
    for (const Case& c : {Case{"100393032", "100393032", "JY25397024"}, Case{"JY25397024", "100393032", "JY25397024"},
                          Case{"101947263", "101947263", "JY0613977F"}, Case{"JY0613977F", "101947263", "JY0613977F"},
                          Case{"", "0", "JY00000000"}, Case{"JY17e59d9f", "201293", "JY17E59D9F"}}) {
        ASSERT_TRUE(convert.InitWithAppId(std::string(c.in))) << c.in;
        EXPECT_EQ(convert.GetConnectionAppId(), c.connect) << c.in;
        EXPECT_EQ(convert.GetMJYAppId(), c.mjy) << c.in;
    }
    // In turn: eleven digits, seven hex digits instead of eight, a prefix in small letters, and a
    // letter that is no hex digit. The prefix is matched by case although the digits after it are
    // not.
    for (const char* bad : {"12345678901", "JY1234567", "jy0613977F", "JY0613977G"}) {
        EXPECT_FALSE(convert.InitWithAppId(std::string(bad))) << bad;
        // The converter is the one that has just held valid ids, so nullopt here means that a
        // refused id also discards the previous one.
        EXPECT_EQ(convert.GetConnectionAppId(), std::nullopt);
        EXPECT_EQ(convert.GetMJYAppId(), std::nullopt);
    }
}

TEST(KsApiTool, TokenCodecSdkInfoAndCounters) {
    // Each byte is combined with the key by exclusive or and written as two hex digits: "a" is
    // 0x61, "k" is 0x6b, and together they give 0a. Applying the key again restores the text,
    // which the next line relies on.
    EXPECT_EQ(KsApiTool::encryAccessToken(std::string("abc"), std::string("k")), "0a0908");
    EXPECT_EQ(KsApiTool::decodeAccessToken(std::string("0a0908"), std::string("k")), "abc");
    // Five digits do not form whole bytes, so the token is refused instead of being decoded as far
    // as it goes.
    EXPECT_EQ(KsApiTool::decodeAccessToken(std::string("0a090"), std::string("k")), std::nullopt);
    EXPECT_EQ(KsApiTool::decodeAccessToken(std::string("0a"), std::string("")), std::nullopt);
    EXPECT_EQ(KsApiTool::decodeAccessToken(std::string(""), std::string("k")), "");
    const auto key = KsApiTool::random16Str();
    // The result is random, so its form is checked and not its value: whole bytes as pairs of
    // small hex digits, from one byte up to eight.
    EXPECT_TRUE(key.size() >= 2 && key.size() <= 16 && key.size() % 2 == 0);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(KsApiTool::NSString16toNSNumber("Ff"), 255);
    // A single digit is not read as 15; the conversion wants a pair and answers 0 otherwise.
    EXPECT_EQ(KsApiTool::NSString16toNSNumber("f"), 0);

    // The device has to be chosen before SDKInfo is called, since the version and machine entries
    // below come from the selected simulated device.
    ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    const auto info = KsApiTool::SDKInfo();
    // Comparing with a vector fixes the order of the keys as well as their names.
    EXPECT_EQ(info.keys(), (std::vector<std::string>{"sdkv", "sdkp", "status_os", "status_machine", "status_version"}));
    EXPECT_EQ(info.get("sdkv"), Value("2.2"));
    EXPECT_EQ(info.get("status_os"), Value("7.0"));
    EXPECT_EQ(info.get("status_version"), Value("7"));
    EXPECT_EQ(info.get("status_machine"), Value("iPhone5,2"));
    // This is the single-precision value nearest to 0.3, widened to double. A comparison with the
    // double 0.3 would fail.
    EXPECT_EQ(KsApiTool::kSlideSeconds, 0.30000001192092896);
}

// The scheme check reads the application's own Info.plist (schemes "avatar", "kestrel101947263", ...); it has no
// "kestrelSDKResource" entry.
TEST(KsApiTool, SchemeChecksReadTheApplicationsInfoPlist) {
    EXPECT_TRUE(KsApiTool::isRegistSchemeInfoPlistFile(std::string("kestrel101947263")));
    EXPECT_TRUE(KsApiTool::isRegistSchemeInfoPlistFile(std::string("avatar")));
    EXPECT_FALSE(KsApiTool::isRegistSchemeInfoPlistFile(std::string("Kestrel101947263")));  // case counts
    EXPECT_FALSE(KsApiTool::isRegistSchemeInfoPlistFile(std::string("mjyapi")));
    EXPECT_FALSE(KsApiTool::isRegistSchemeInfoPlistFile(std::nullopt));
    EXPECT_EQ(KsApiTool::jsIsRegistSchemeInfoPlistFile({}), std::nullopt);
    EXPECT_EQ(KsApiTool::jsIsRegistSchemeInfoPlistFile({{"appSchema", "JY0613977F"}}), "YES");
    EXPECT_EQ(KsApiTool::jsIsRegistSchemeInfoPlistFile({{"appSchema", "plaza"}}), "NO");
    // A value that is no string gets the answer "NO", whereas a missing argument gets no answer at
    // all, as the first of these calls shows.
    EXPECT_EQ(KsApiTool::jsIsRegistSchemeInfoPlistFile({{"appSchema", 5}}), "NO");
    EXPECT_EQ(KsApiTool::getAppDefinePath(), std::nullopt);
    // The counter may already have been moved by other calls in the same process, so two
    // successive values are compared and no fixed start is assumed.
    const auto first = std::stoul(KsApiTool::seq());
    EXPECT_EQ(KsApiTool::seq(), std::to_string(first + 1));
}

TEST(Escapers, QueryBuildersAndTheUrlEncoder) {
    KestrelParams b;
    b.set("b", Value("x y"));
    // The URL already has a query, so the parameter is joined with "&". Without one the "?" is
    // added, and it stays even when there are no parameters.
    EXPECT_EQ(KestrelRequest::serializeURL("http://h/p?a=1", b), "http://h/p?a=1&b=x%20y");
    EXPECT_EQ(KestrelRequest::serializeURL("http://h/p", {}), "http://h/p?");
    KestrelParams withImage;
    withImage.set("pic", platform::Value(platform::Bytes("abc")));
    withImage.set("k", Value("!*'();:@&=+$,/?%#[]"));
    // The picture bytes are left out of the query although "pic" was set first; the text value has
    // each reserved character escaped.
    EXPECT_EQ(KestrelRequest::serializeURL("http://h/p", withImage),
              "http://h/p?k=%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");

    EXPECT_EQ(URLTools::GetURLWithParam(std::string("file:///l.html"), {{"title", Value("A'B@C/D é")}}),
              "file:///l.html?title=A'B@C%2FD%20%C3%A9");
    EXPECT_EQ(KsApiTool::GetURLWithParam(std::string("x?q=1"), {{"a", Value("1")}, {"b", Value("2")}}),
              "x?q=1?a=1&b=2");
    EXPECT_EQ(KsApiTool::GetURLWithParam(std::string("x"), {}), "x");
    EXPECT_EQ(KsApiTool::GetURLWithParam(std::nullopt, {}), std::nullopt);

    // This encoder is the form style: a space becomes "+", where the query builders above write
    // %20. The two are not interchangeable.
    EXPECT_EQ(KestrelOAuth::urlencode("kestrel101947263://x?a=b c/é"),
              "kestrel101947263%3A%2F%2Fx%3Fa%3Db+c%2F%C3%A9");
}

TEST(Escapers, QuerySplittersAndHtmlEscapes) {
    // The value keeps everything after the first "=" (a token's Base64 padding survives).
    const auto params = KestrelOAuth::parseURLParams("token=abc%3D%3D=&b&c=x%20y&bad=%FF&cut=%4");
    EXPECT_EQ(params.get("token"), Value("abc===")) ;
    EXPECT_FALSE(params.contains("b"));
    EXPECT_EQ(params.get("c"), Value("x y"));
    // Two of five parts survive. "b" has no "=", %FF is not valid UTF-8 and %4 is an incomplete
    // escape; such parts are dropped and do not appear as empty values.
    EXPECT_EQ(params.size(), 2u);  // escapes that do not decode give no entry
    // The web window's splitter keeps only parts of exactly two pieces.
    const auto query = KestrelOAuth::queryDictionaryFromURL("kestrel1://SendStory/cancel?x=1&a=b=c&d&e=%C3%A9");
    // "a=b=c" splits into three pieces and "d" into one, so both are dropped here, whereas
    // parseURLParams would keep the first with the value "b=c".
    EXPECT_EQ(query, (platform::Dictionary{{"x", "1"}, {"e", "é"}}));
    EXPECT_TRUE(KestrelOAuth::queryDictionaryFromURL("kestrel1://x").empty());
    EXPECT_EQ(KestrelOAuth::stringByKSOSDKReplacingHtmlEscapes(std::string("a&lt;b&gt;&#39;c&#39;&amp;\\n")),
              "a<b>'c'&amp;\n");
    // The replacements run one after another, the line breaks first: an escaped backslash before an "n" stays two
    // characters, and the ampersand's entity is left as it is.
    const struct {
        const char* text;
        const char* replaced;
    } cases[] = {{"say &quot;hi&quot;", "say \"hi\""}, {"a&#92;b", "a\\b"}, {"&#92;n", "\\n"},
                 {"\\\\n", "\\\n"}, {"&amp;lt;", "&amp;lt;"}, {"&#92;&#92;n", "\\\\n"}};
    // As an example of the order, the text backslash, backslash, n has its last two characters
    // turned into a line break, leaving a backslash and the break. The entity form yields its
    // backslashes too late for that.
    for (const auto& c : cases) {
        EXPECT_EQ(KestrelOAuth::stringByKSOSDKReplacingHtmlEscapes(std::string(c.text)), c.replaced) << c.text;
    }
    EXPECT_EQ(KestrelOAuth::stringByKSOSDKReplacingHtmlEscapes(std::nullopt), std::nullopt);
}

TEST(KSOpenSDKErrorUtil, CodesMessagesAndMappings) {
    const auto unknown = KSOpenSDKErrorUtil::openSDKErrorWithCode(99, std::nullopt);
    // An unlisted code is not passed on: 99 becomes 1 together with that code's message.
    EXPECT_EQ(unknown, (platform::Dictionary{{"ret", 1}, {"msg", "未知错误"}}));
    EXPECT_EQ(KSOpenSDKErrorUtil::filterURLErrorCode(-1001), 9);
    EXPECT_EQ(KSOpenSDKErrorUtil::filterURLErrorCode(-999), 1);
    EXPECT_EQ(KSOpenSDKErrorUtil::filterURLErrorCode(-1009), 5);
    EXPECT_EQ(KSOpenSDKErrorUtil::filterURLErrorCode(-1202), 10);
    for (auto [server, sdk] : std::vector<std::pair<int, int>>{
             {0, 0}, {100014, 3}, {100030, 3}, {100031, 4}, {100001, 8}, {5, 8}}) {
        EXPECT_EQ(KSOpenSDKErrorUtil::serverCodeToSDKCode(server), sdk) << server;
    }
    APIResponse r;
    // The conversion reads "ret" from the parsed reply and writes into the same record. It fills
    // the detail code and the message, while retCode keeps its initial 0, so it is no measure of
    // the outcome here.
    r.jsonResponse = platform::Dictionary{{"ret", 100031}};
    KSOpenSDKErrorUtil::apiResponseConvert(&r);
    EXPECT_EQ(r.detailRetCode, 4);
    EXPECT_EQ(r.errorMsg, "应用没有操作权限");
    EXPECT_EQ(r.retCode, 0);
}

// Every band of the URL error table at both its ends and just outside, and every server code of the table.
TEST(KSOpenSDKErrorUtil, TheWholeUrlErrorAndServerCodeTables) {
    const std::vector<std::pair<int, int>> url = {
        {-3008, 1},  {-3007, 11}, {-3000, 11}, {-2999, 1},  {-2001, 1},  {-2000, 10}, {-1999, 1},  {-1207, 1},
        {-1206, 10}, {-1200, 10}, {-1199, 1},  {-1104, 1},  {-1103, 11}, {-1100, 11}, {-1099, 1},  {-1022, 1},
        {-1021, 11}, {-1020, 5},  {-1018, 5},  {-1017, 7},  {-1015, 7},  {-1014, 12}, {-1013, 10}, {-1012, 10},
        {-1011, 12}, {-1010, 12}, {-1009, 5},  {-1008, 11}, {-1007, 12}, {-1006, 5},  {-1003, 5},  {-1002, 6},
        {-1001, 9},  {-1000, 6},  {-999, 1},   {0, 1}};
    // Neighbouring rows pin the edges of a band: -3007 and -3000 give 11, while -3008 and -2999
    // just outside fall back to 1. Moving a bound by one therefore breaks a row.
    for (auto [code, sdk] : url) EXPECT_EQ(KSOpenSDKErrorUtil::filterURLErrorCode(code), sdk) << code;
    for (int server = 99999; server <= 100032; ++server) {
        // Any server code without a rule counts as 8, for example 100028, which lies between two
        // codes that map to 3.
        int sdk = 8;
        if (server == 100014 || server == 100015 || (server >= 100023 && server <= 100027) || server == 100030) sdk = 3;
        if (server == 100031) sdk = 4;
        EXPECT_EQ(KSOpenSDKErrorUtil::openSDKErrorWithCommonServerCode(server, Value("x")),
                  (platform::Dictionary{{"ret", sdk},
                                        {"msg", *KSOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(sdk)},
                                        {"KSOpenSDKErrorExtraInfoKey", "x"}}))
            << server;
    }
    // Every message of the code table; the codes between and around them have none.
    const std::map<int, std::string> messages = {
        {-2, "不支持的接口"},     {0, "操作成功"},       {1, "未知错误"},          {2, "用户取消"},
        {3, "请重新登录"},        {4, "应用没有操作权限"}, {5, "网络异常或没有网络"}, {6, "URL格式或协议错误"},
        {7, "解析数据出错"},      {8, "传入参数有误"},   {9, "连接超时"},          {10, "安全问题"},
        {11, "文件读写错误"},     {12, "服务器端错误"},  {13, "页面错误"},
        {0x10000, "设置头像图片过大, 需要小于(3264 * 2448)"}};
    // Besides the listed codes the loop asks for their neighbours, such as -1, 14 and 0x10001,
    // which must give nullopt and not the text of the unknown error.
    for (int code : {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFF, 0x10000, 0x10001}) {
        const auto it = messages.find(code);
        EXPECT_EQ(KSOpenSDKErrorUtil::openSDKErrorMsgForErrorCode(code),
                  it == messages.end() ? std::nullopt : std::optional(it->second))
            << code;
    }

    // A platform URL error maps through the table; any other domain gives 1. The error's text travels along.
    const auto timedOut = KSOpenSDKErrorUtil::openSDKErrorFromOSError(
        platform::Error{"NSURLErrorDomain", -1001, "The request timed out."});
    EXPECT_EQ(timedOut.get("ret"), Value(9));
    EXPECT_EQ(timedOut.get("msg"), Value("连接超时"));
    EXPECT_TRUE(timedOut.contains("KSOpenSDKErrorExtraInfoKey"));
    // The same number under another domain is not looked up in the URL table, hence 1 and not 9.
    EXPECT_EQ(KSOpenSDKErrorUtil::openSDKErrorFromOSError(platform::Error{"other", -1001, "x"}).get("ret"), Value(1));

    // Error dictionaries become records; retCode is the caller's to set.
    auto fromCode = KSOpenSDKErrorUtil::apiResponseFromErrorCode(2);
    ASSERT_TRUE(fromCode);
    EXPECT_EQ(fromCode->detailRetCode, 2);
    EXPECT_EQ(fromCode->errorMsg, "用户取消");
    EXPECT_EQ(fromCode->retCode, 0);
    EXPECT_EQ(KSOpenSDKErrorUtil::apiResponseFromErrorCode(77)->detailRetCode, 1);
    // The "ret" here is a string and not a number, so it is not accepted as 3; the record falls
    // back to code 1 with that code's message, and the supplied "m" is ignored.
    auto noRet = KSOpenSDKErrorUtil::apiResponse(Value(platform::Dictionary{{"ret", "3"}, {"msg", "m"}}));
    ASSERT_TRUE(noRet);
    EXPECT_EQ(noRet->detailRetCode, 1);
    EXPECT_EQ(noRet->errorMsg, "未知错误");
    EXPECT_EQ(KSOpenSDKErrorUtil::apiResponse(Value("not a dictionary")), nullptr);
}

TEST(APIResponse, ArchiveLeavesOutUserData) {
    APIResponse r;
    r.retCode = 1;
    r.detailRetCode = 12;
    r.seq = 1005;
    r.errorMsg = "服务器端错误";
    r.jsonResponse = platform::Dictionary{{"x", "1"}};
    r.message = "{\"x\":\"1\"}";
    // The user data is set on purpose: without it the null pointer after the round trip would
    // prove nothing.
    r.userData = std::make_shared<const Value>("mine");
    auto bytes = archiveAPIResponse(r);
    ASSERT_TRUE(bytes.ok());
    auto back = unarchiveAPIResponse(bytes->view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->retCode, 1);
    EXPECT_EQ(back->detailRetCode, 12);
    EXPECT_EQ(back->seq, 1005);
    EXPECT_EQ(back->errorMsg, r.errorMsg);
    EXPECT_EQ(back->jsonResponse, r.jsonResponse);
    EXPECT_EQ(back->message, r.message);
    EXPECT_EQ(back->userData, nullptr);
    EXPECT_EQ(unarchiveAPIResponse("garbage"), nullptr);
}

// Another app's archive may hold codes beyond int: they stop at int's ends instead of wrapping (2^32 is no success).
TEST(APIResponse, CodesBeyondIntStopAtItsEnds) {
    // It borrows the class name of the real record, so unarchiving builds an APIResponse from
    // these keys. Encoding by hand allows 64-bit numbers that the record's own int fields could
    // not hold.
    struct Wide : platform::Codable {
        std::string className() const override { return "APIResponse"; }
        void encode(platform::KeyedArchiver& a) const override {
            // The low 32 bits of this number are zero, so plain truncation would turn it into 0,
            // the code of a success.
            a.encodeInt("retCode", std::int64_t{1} << 32);
            a.encodeInt("detailRetCode", -(std::int64_t{1} << 40));
            a.encodeInt("seq", 7);
        }
    };
    auto bytes = platform::archive(std::make_shared<const Wide>());
    ASSERT_TRUE(bytes.ok());
    auto back = unarchiveAPIResponse(bytes->view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->retCode, INT_MAX);
    EXPECT_EQ(back->detailRetCode, INT_MIN);
    EXPECT_EQ(back->seq, 7);
}

TEST(APIBase, ParsePermissionFromURL) {
    // The permission is the last path component, taken after the trailing space and slash are
    // removed. If nothing is left, or the text has no slash, the answer is nullopt.
    EXPECT_EQ(APIBase::parsePermissionFromURL("https://h/oauth2.0/user/get_user_info/ "), "get_user_info");
    EXPECT_EQ(APIBase::parsePermissionFromURL("  // "), std::nullopt);
    EXPECT_EQ(APIBase::parsePermissionFromURL("nopath"), std::nullopt);
}

}  // namespace
