// The page bridge: native objects registered in a web view, page calls converted by their type codes and answered
// before the page's call returns; and the session's page built from the shipped script package.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "JYApi/jy_api_datastore.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "jyconnect/kestrel_js_run_env.h"

#include "platform/core/log.h"
#include "platform/foundation/file_faults.h"
#include "platform/web/web_view.h"

#include <cstring>
#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using jytest::JYConnectTest;
using platform::Value;

// A bridge page without a script package: a web view, its run environment and SendCmd.
class Bridge : public JYConnectTest {
protected:
    void SetUp() override {
        JYConnectTest::SetUp();
        webView_ = platform::WebView::make();
        env_ = KestrelJSRunEnv::initWithWebView(webView_, "file/", {});
        ASSERT_NE(env_, nullptr);
        eval(kestrelSendCmdScript());
        target_ = std::make_shared<KestrelJSTarget>();
    }
    std::string eval(const std::string& script) { return webView_->stringByEvaluatingJavaScriptFromString(script); }
    bool registerTest(const std::vector<std::tuple<std::string, std::string, int, std::vector<int>>>& functions) {
        auto object = std::make_shared<KestrelJSObject>();
        EXPECT_TRUE(object->transformNativeObj(target_, "t"));
        for (const auto& [sel, name, answer, args] : functions) object->transformNativeMethod(sel, name, answer, args);
        return env_->registNativeObj(object);
    }

    std::shared_ptr<platform::WebView> webView_;
    std::shared_ptr<KestrelJSRunEnv> env_;
    std::shared_ptr<KestrelJSTarget> target_;
    std::vector<std::vector<KestrelJSValue>> received_;
};

TEST_F(Bridge, ArgumentsAndAnswersFollowTheirTypeCodes) {
    Value answer;
    target_->addMethod("take:", [&](const std::vector<KestrelJSValue>& a) {
        received_.push_back(a);
        return KestrelJSValue(answer);
    });
    struct Case {
        int argType;
        int answerType;
        std::string pageArgument;  // script expression
        Value expectedArgument;
        Value answer;
        std::string expectedAnswer;
    };
    const std::vector<Case> cases = {
        {1, 1, "'a b&c'", Value("a b&c"), Value("x"), "x"},
        {2, 2, "JSON.stringify({k:'v'})", Value(platform::Dictionary{{"k", Value("v")}}),
         Value(platform::Dictionary{{"n", Value(1)}}), "{\"n\":1}"},
        {3, 3, "'[a,b]'", Value(platform::Array{Value("a"), Value("b")}), Value(platform::Array{Value("p"), Value("q")}),
         "p,q"},
        {4, 4, "'true'", Value(true), Value(true), "true"},
        {4, 4, "'TRUE'", Value(false), Value(false), "false"},
        {4, 4, "'1'", Value(false), Value(false), "false"},
        {5, 5, "'42'", Value(42), Value(-7), "-7"},
        {6, 6, "'1.5'", Value(1.5f), Value(1.5f), "1.500000"},
        {7, 7, "'2.25'", Value(2.25), Value(1.5), "1.500000"},
        {1, 9, "'x'", Value("x"), Value("ignored"), "(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageArgument);
        received_.clear();
        auto object = std::make_shared<KestrelJSObject>();
        object->transformNativeObj(target_, "t");
        ASSERT_TRUE(object->transformNativeMethod("take:", "take", c.answerType, {c.argType}));
        env_->registNativeObj(object);
        answer = c.answer;
        EXPECT_EQ(eval("t.take(" + c.pageArgument + ")"), c.expectedAnswer);
        ASSERT_EQ(received_.size(), 1u);
        EXPECT_EQ(received_[0][0].value, c.expectedArgument);
    }
}

TEST_F(Bridge, ArgumentCountIsCutAndFilled) {
    target_->addMethod("a:b:c:", [&](const std::vector<KestrelJSValue>& a) {
        received_.push_back(a);
        return KestrelJSValue();
    });
    ASSERT_TRUE(registerTest({{"a:b:c:", "f", 9, {1, 4, 5}}}));
    eval("t.f('one')");
    eval("t.f('x', 'true', '3', 'extra')");
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_TRUE(received_[0][0].value == Value("one"));
    EXPECT_TRUE(received_[0][1].value == Value(false));  // missing: NO
    EXPECT_TRUE(received_[0][2].value == Value(0));      // missing: 0
    EXPECT_TRUE(received_[1][2].value == Value(3));
    EXPECT_EQ(received_[1].size(), 3u);
}

TEST_F(Bridge, AnswersReachThePageUnchangedAndUnknownCallsGetNull) {
    target_->addMethod("say", [](const std::vector<KestrelJSValue>&) { return KestrelJSValue("it's \"ok\"\nthen"); });
    ASSERT_TRUE(registerTest({{"say", "say", 1, {}}}));
    EXPECT_EQ(eval("t.say() === 'it\\'s \"ok\"\\nthen' ? 'same' : 'changed'"), "same");
    // Unknown function, unknown object, a target without the method: null.
    EXPECT_EQ(eval("String(SendCmd._sendMessageToObjectC('t', 'nothing', ''))"), "null");
    EXPECT_EQ(eval("String(SendCmd._sendMessageToObjectC('nobody', 'say', ''))"), "null");
    ASSERT_TRUE(registerTest({{"missing", "missing", 1, {}}}));
    EXPECT_EQ(eval("String(t.missing())"), "null");
    // Frames are removed right after their navigation.
    EXPECT_EQ(eval("document.body.childNodes.length"), "0");
}

// The page object's other helpers: name spaces made step by step, two calls that answer nothing, and a request on the
// second scheme, which no native takes. Every request is said on the console.
TEST_F(Bridge, ThePageHelpersMakeNameSpacesAndSendWithoutAnswers) {
    EXPECT_EQ(eval("var a = {b: {keep: 1}}; var made = SendCmd.createNameSpace('a.b.c.d');"
                   "String(made === a.b.c.d && a.b.keep === 1 && typeof made === 'object')"),
              "true");
    eval("SendCmd.createClass('x.y', '[{\"funcName\":\"say\",\"argNum\":1}]')");
    EXPECT_EQ(eval("typeof x.y.say"), "function");

    target_->addMethod("say:", [this](const std::vector<KestrelJSValue>& a) {
        received_.push_back(a);
        return KestrelJSValue("heard");
    });
    ASSERT_TRUE(registerTest({{"say:", "say", 1, {1}}}));
    platform::LogCapture log;
    EXPECT_EQ(eval("String(SendCmd._createObject('t', 'say', 'p0=one&'))"), "undefined");
    EXPECT_EQ(eval("String(SendCmd._endfunc('t', 'say', 'p0=two&'))"), "undefined");
    EXPECT_EQ(eval("String(SendCmd._sendHttpUrlReq('t', 'say', 'p0=three&'))"), "null");
    EXPECT_EQ(eval("String(SendCmd._sendMessageToObjectC('t', 'say', null))"), "heard");
    ASSERT_EQ(received_.size(), 3u);  // the second scheme reached no native
    EXPECT_TRUE(received_[0][0].value == Value("one"));
    EXPECT_TRUE(received_[1][0].value == Value("two"));
    EXPECT_TRUE(received_[2][0].value.isNull());
    EXPECT_EQ(log.messages("console"),
              (std::vector<std::string>{"[API]kestreljsbridge://t/say?p0=one&", "[API]kestreljsbridge://t/say?p0=two&",
                                        "[API]sendhttpurl://t/say?p0=three&", "[API]kestreljsbridge://t/say"}));
}

// SendCmd.createClass with a missing name or method list defines nothing and says so in an alert.
TEST_F(Bridge, CreateClassWithANullArgumentAlertsAndDefinesNothing) {
    eval("SendCmd.createClass(null, '[{\"funcName\":\"f\",\"argNum\":0}]')");
    eval("SendCmd.createClass('u', null)");
    eval("SendCmd.createClass(undefined, undefined)");
    EXPECT_EQ(webView_->alerts(), (std::vector<std::string>{"nameSpace = null methodJSon = [{\"funcName\":\"f\",\"argNum\":0}]",
                                                            "nameSpace = u methodJSon = null",
                                                            "nameSpace = undefined methodJSon = undefined"}));
    EXPECT_EQ(eval("typeof u"), "undefined");
    EXPECT_EQ(eval("typeof f"), "undefined");
    // With both arguments the class is made.
    eval("SendCmd.createClass('u', '[{\"funcName\":\"f\",\"argNum\":0}]')");
    EXPECT_EQ(eval("typeof u.f"), "function");
    EXPECT_EQ(webView_->alerts().size(), 3u);
}

TEST_F(Bridge, RegistrationRefusesMismatchedTypesAndReplacesByName) {
    KestrelJSObject object;
    EXPECT_FALSE(object.transformNativeObj(nullptr, "t"));
    EXPECT_TRUE(object.transformNativeObj(target_, "t"));
    EXPECT_FALSE(object.transformNativeMethod("two:args:", "f", 1, {1}));
    EXPECT_FALSE(object.transformNativeMethod("none", "g", 1, {1}));
    EXPECT_TRUE(object.transformNativeMethod("none", "g", 1, {0, 1}));  // a first 0: no arguments
    EXPECT_TRUE(object.transformNativeMethod("one:", "h", 1, {2, 0, 7}));
    ASSERT_EQ(object.methodList().size(), 2u);
    EXPECT_FALSE(object.methodList()[0]->attribute().has_value());
    EXPECT_EQ(object.methodList()[1]->funcArgumentNumber(), 1);

    target_->addMethod("first", [](const std::vector<KestrelJSValue>&) { return KestrelJSValue("1"); });
    target_->addMethod("second", [](const std::vector<KestrelJSValue>&) { return KestrelJSValue("2"); });
    platform::LogCapture log;
    ASSERT_TRUE(registerTest({{"first", "f", 1, {}}}));
    ASSERT_TRUE(registerTest({{"second", "f", 1, {}}}));
    EXPECT_EQ(eval("t.f()"), "2");
    const auto scripts = log.messages("script");
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "SendCmd.createClass('t','[{\"funcName\":\"f\",\"argNum\":0}]')"),
              2);
    EXPECT_TRUE(env_->removeRegistObjForKey("t"));
    EXPECT_EQ(eval("String(t.f())"), "null");
    EXPECT_TRUE(env_->removeRegistObjForKey("t"));
}

// An object argument (code 8) is the native target registered under the text; an unknown name gives none.
TEST_F(Bridge, AnObjectArgumentIsTheTargetRegisteredUnderItsName) {
    auto other = std::make_shared<KestrelJSTarget>();
    auto otherObject = std::make_shared<KestrelJSObject>();
    ASSERT_TRUE(otherObject->transformNativeObj(other, "other"));
    ASSERT_TRUE(env_->registNativeObj(otherObject));
    std::vector<std::shared_ptr<KestrelJSTarget>> got;
    target_->addMethod("with:", [&](const std::vector<KestrelJSValue>& a) {
        got.push_back(a[0].object);
        return KestrelJSValue("done");
    });
    ASSERT_TRUE(registerTest({{"with:", "with", 1, {8}}}));
    EXPECT_EQ(eval("t.with('other')"), "done");
    EXPECT_EQ(eval("t.with('nobody')"), "done");
    EXPECT_EQ(got, (std::vector<std::shared_ptr<KestrelJSTarget>>{other, nullptr}));
}

// The sign-in calls into the page, its pool, its writer, and giving the bridge up.
TEST_F(Bridge, SignInCallsPoolWriterAndDeinit) {
    auto bridge = KSOSDKJSBridge::installOverWebView(webView_);
    eval("var kestrel = {kauth: {init: function (id) { return 'init ' + id; },"
         " login: function (p) { return 'login ' + p; }}};");
    platform::LogCapture log;
    auto handler = std::make_shared<int>(7);
    EXPECT_EQ(bridge->authorizeInit("101947263", handler), "init 101947263");
    EXPECT_EQ(bridge->authorizeWithPermissions({"get_user_info", "add_share"}), "login get_user_info,add_share");
    EXPECT_EQ(log.messages("script"), (std::vector<std::string>{"kestrel.kauth.init('101947263');",
                                                                "kestrel.kauth.login('get_user_info,add_share')"}));
    ASSERT_TRUE(bridge->getPoolObject("authorizeHandler"));
    EXPECT_EQ(std::any_cast<std::shared_ptr<int>>(*bridge->getPoolObject("authorizeHandler")), handler);
    bridge->authorizeInit("1");  // no handler: the kept one stays
    EXPECT_EQ(bridge->jsBridgeModulePool().size(), 1u);
    bridge->setJsBridgeModulePool({});
    EXPECT_EQ(bridge->getPoolObject("authorizeHandler"), nullptr);

    KSOSDKLXJSONWriter& writer = bridge->jsonWriter();
    EXPECT_EQ(&writer, &bridge->jsonWriter());
    EXPECT_EQ(writer.stringWithFragment(Value("x")), "\"x\"");
    EXPECT_TRUE(bridge->injectFiles().empty());
    bridge->setJSRunEnv(env_);
    EXPECT_EQ(bridge->JSRunEnv(), env_);

    bridge->setPoolObject("k", 1);
    bridge->deinit();
    EXPECT_EQ(KSOSDKJSBridge::shareInstance(), nullptr);
    EXPECT_EQ(bridge->webView(), nullptr);
    EXPECT_TRUE(bridge->jsBridgeModulePool().empty());
    EXPECT_EQ(bridge->evaluateJavascript("1"), "");
}

TEST_F(Bridge, QueriesAndCategoryCalls) {
    EXPECT_EQ(KSOSDKJSBridge::dictionaryWithQuery("a=1&b&c=2=3"),
              (std::map<std::string, std::string>{{"a", "1"}, {"c", "2"}}));
    EXPECT_EQ(KestrelJSRunEnv::parseQueryParams("p0=a&p1&p2=b=c&"), (std::vector<std::string>{"a", "b"}));
    auto bridge = KSOSDKJSBridge::installOverWebView(webView_);
    platform::LogCapture log;
    eval("var kestrel = {info: {getUserInfo: function (a, b) { return a === b ? 'true' : 'no'; }}};");
    EXPECT_TRUE(bridge->jsCall("getUserInfo", "kestrel.info", "getUserInfoResponse"));
    EXPECT_EQ(log.messages("script").back(), "kestrel.info.getUserInfo('getUserInfoResponse','getUserInfoResponse')");
}

// ---- the session's page ----

class SessionPage : public JYConnectTest {
protected:
    // Makes the session again with the open of `path` failing once with `code`: the installed package must stay where
    // it is, untouched and recorded, set aside for nothing and checked again ("verified"); answers what the log said.
    std::string reopenedWithAFailedOpen(std::shared_ptr<KestrelOAuth>& session, const std::filesystem::path& path,
                                        int code) {
        const std::filesystem::path folder = session->jsUpdateManager()->jsFinalFolderPath();
        session.reset();
        KSOSDKJSBridge::clearShareInstance();
        const auto stamp = platform::fileStamp(folder);
        platform::plantFileFault(path, platform::FileFaultAt::Open, code);
        platform::LogCapture log;
        session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
        platform::clearFileFaults();
        EXPECT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
        EXPECT_EQ(platform::fileStamp(folder), stamp);  // where it was, untouched
        EXPECT_FALSE(std::filesystem::exists(folder.string() + ".unreadable-1"));
        EXPECT_TRUE(platform::UserDefaults::standard()->boolForKey(JsUpdateVersionController::kIsUpdatedKey));
        std::string said;
        for (const auto& line : log.lines()) said += line.category + ": " + line.message + "\n";
        EXPECT_EQ(said.find("moved aside"), std::string::npos) << said;
        EXPECT_EQ(said.find("installing the shipped package"), std::string::npos) << said;
        EXPECT_EQ(said.find("failed verification"), std::string::npos) << said;
        EXPECT_NE(said.find("jyconnect: script package: verified " + folder.string()), std::string::npos) << said;
        return said;
    }
};

TEST_F(SessionPage, AFreshHomeInstallsTheShippedPackageAndRunsItFirst) {
    platform::LogCapture log;
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    ASSERT_NE(session, nullptr);
    auto bridge = KSOSDKJSBridge::shareInstance();
    ASSERT_NE(bridge, nullptr);
    auto defaults = platform::UserDefaults::standard();
    EXPECT_TRUE(defaults->boolForKey(JsUpdateVersionController::kIsUpdatedKey));
    EXPECT_TRUE(defaults->object(JsUpdateVersionController::kLastUpdateTimeKey).isNull());

    const auto lines = log.messages("jyconnect");
    const auto scripts = log.messages("script");
    auto has = [](const std::vector<std::string>& in, const std::string& what) {
        return std::find(in.begin(), in.end(), what) != in.end();
    };
    EXPECT_TRUE(has(lines, "script package: installing the shipped package"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("script package: verified ", 0) == 0; }));
    EXPECT_TRUE(has(lines, "script file init.js"));
    ASSERT_FALSE(scripts.empty());
    EXPECT_EQ(scripts.front().rfind("evaluated init.js (", 0), 0u) << scripts.front();  // init.js first, named
    EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(),
                            [](const std::string& s) { return s.rfind("SendCmd.createClass('oauth',", 0) == 0; }));
    EXPECT_TRUE(has(scripts, "kestrel.kauth.init('101947263');"));
    // The package's init registers the app with JY messaging under its mobile-JY id.
    EXPECT_EQ(JYApiDatastore::instance().scheme(), "JY0613977F");
    EXPECT_EQ(JYApiDatastore::instance().appId(), "101947263");

    // The page reaches the session: convertAppIdJs with {"appid":"100"} answers 100.
    platform::LogCapture calls;
    EXPECT_EQ(bridge->evaluateJavascript("oauth.convertAppIdJs(JSON.stringify({appid: '100'}))"), "100");
    EXPECT_TRUE(has(calls.messages("script"), "SendCmd.setReturnValue('100')"));
    EXPECT_EQ(bridge->evaluateJavascript("oauth.closeNativeWebView()"), "(null)");
    EXPECT_TRUE(has(calls.messages("script"), "SendCmd.setReturnValue('(null)')"));
    EXPECT_EQ(bridge->evaluateJavascript("log.d('a', 'b')"), "js debuger");
    EXPECT_EQ(bridge->evaluateJavascript("openapi.getSystemOSVersion()"), "7");

    // The package keeps the identity the session mirrors.
    session->setAccessToken(std::string("tok"));
    EXPECT_EQ(session->accessToken(), "tok");
    bridge->setAccessToken("t2", "o2", 5000.0);
    EXPECT_EQ(session->openId(), "o2");
    // Without the JY app a share answers 1.
    EXPECT_EQ(bridge->evaluateJavascript("kestrel.share.shareMessageToJY({})"), "1");

    // Destroying the session removes "oauth" from the page.
    session.reset();
    EXPECT_EQ(bridge->evaluateJavascript("String(oauth.convertAppIdJs('{}'))"), "null");
}

// Every function the session registers reaches a native operation of its target, and each object offers the
// functions of the registration table, in its order, with their answer and argument codes (1 text, 2 JSON
// dictionary, 4 BOOL, 5 int, 9 nothing). The objects are registered in the table's order.
TEST_F(SessionPage, EveryRegisteredFunctionReachesANativeOperation) {
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    ASSERT_NE(session, nullptr);
    auto bridge = KSOSDKJSBridge::shareInstance();
    ASSERT_TRUE(bridge && bridge->JSRunEnv());
    struct Function {
        std::string name;
        int answer;
        std::vector<int> arguments;
    };
    using Functions = std::vector<Function>;
    auto dictionaryToText = [](std::initializer_list<const char*> names) {
        Functions out;
        for (const char* n : names) out.push_back({n, 1, {2}});
        return out;
    };
    auto none = [](std::initializer_list<const char*> names, int answer) {
        Functions out;
        for (const char* n : names) out.push_back({n, answer, {}});
        return out;
    };
    auto join = [](std::initializer_list<Functions> parts) {
        Functions out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const std::vector<std::pair<std::string, Functions>> table = {
        {"oauth",
         {{"httpGet", 9, {2}},
          {"httpPost", 9, {2}},
          {"convertAppIdJs", 1, {2}},
          {"registJYAPIWithJYAppId", 9, {2}},
          {"authorizeInappWithParams", 1, {2}},
          {"authorizeInWebviewKitWithParams", 1, {2}},
          {"jsCallHandleOpenUrlByOpenApi", 1, {2}},
          {"jsCallHandleOpenURLByOAuth", 1, {2}},
          {"httpJsResponseCallback", 9, {2}},
          {"httpJsResponseCallbackType2", 9, {2}},
          {"httpJsResponseCallbackType3", 9, {2}},
          {"httpJsResponseCallbackUserInfo", 9, {2}},
          {"httpJsResponseNotShowCallbackUserInfo", 9, {2}},
          {"sendStoryImple", 1, {2}},
          {"openNativeWebView", 4, {1, 1}},
          {"closeNativeWebView", 9, {}}}},
        {"openUi", dictionaryToText({"getJYInfo", "getPlazaInfo"})},
        {"openApi", dictionaryToText({"isAppVersion", "handleOpenUrlJudge"})},
        {"log", {{"d", 1, {1, 1}}, {"e", 1, {1, 1}}, {"v", 1, {1, 1}}, {"w", 1, {1, 1}}, {"i", 1, {1, 1}}}},
        {"nativeApi",
         join({none({"isRegistScheme", "checkJYApiURLMessage"}, 1), none({"resendUrlObjectSyncShare"}, 5),
               none({"getJYScheme", "getAppName"}, 1),
               none({"setImageObjectPasteBoardDatas", "setURLObjectPasteBoardDatas", "setExtendObjectPasteBoardDatas",
                     "setCommonObjectPasteBoardDatas"},
                    9),
               none({"getSDKInfo"}, 1),
               {{"openH5JY", 5, {1}}, {"openURL", 5, {1}}, {"isLargeDataLengthLegal", 1, {1}},
                {"appCanOpenURL", 1, {2}}}})},
        {"openapi",
         join({{{"saveDictionary", 1, {2}}, {"isSupportPastboard", 4, {2}}},
               dictionaryToText({"getAppName", "saveDictionaryByGeneralPastboardWithSchema", "openURL"}),
               none({"getSystemOSVersion"}, 5), none({"getBundleIdentifier", "getJSVersion"}, 1)})},
        {"sdk_reportUtils",
         join({{{"startJY4Connect", 9, {1}}, {"talSetEnable", 9, {4}}, {"trackCustomEvent", 9, {1, 1}},
                {"reportJY", 9, {1}}},
               none({"reportData", "reportDataWithTime"}, 4),
               {{"trackCustomKVEvent", 9, {1, 2}}, {"trackCustomBeginKVEventt", 9, {1, 2}}}})},
        {"KestrelDataMgr",
         {{"removeKeyFromDataMgr", 4, {1}},
          {"removeObjectFromDataMgr", 4, {1}},
          {"removeAllObject", 4, {}},
          {"objSize", 5, {1}},
          {"addObjectInPastboard", 1, {1}}}},
    };
    const auto& pool = bridge->JSRunEnv()->nativeObjPool();
    EXPECT_EQ(pool.size(), table.size());
    for (const auto& [name, functions] : table) {
        SCOPED_TRACE(name);
        auto it = pool.find(name);
        ASSERT_NE(it, pool.end());
        auto target = it->second->registerObj();
        ASSERT_NE(target, nullptr);
        const auto& methods = it->second->methodList();
        ASSERT_EQ(methods.size(), functions.size());
        for (std::size_t i = 0; i < methods.size(); ++i) {
            const auto& method = *methods[i];
            SCOPED_TRACE(functions[i].name);
            EXPECT_EQ(method.jsMethodKey(), functions[i].name);
            EXPECT_TRUE(target->respondsToSelector(method.methodSel())) << method.methodSel();
            EXPECT_EQ(method.returnType(), functions[i].answer);
            EXPECT_EQ(method.attribute().value_or(std::vector<int>{}), functions[i].arguments);
        }
    }

    // The order the page is told of the objects: the page's own createClass records it when the session registers
    // them again (as after every finished load of its page).
    bridge->evaluateJavascript("var registered = []; var createClass = SendCmd.createClass;"
                               "SendCmd.createClass = function (n, j) {"
                               "  registered.push(n); return createClass.call(SendCmd, n, j); };");
    session->jsRegister();
    std::string order;
    for (const auto& [name, functions] : table) order += (order.empty() ? "" : ",") + name;
    EXPECT_EQ(bridge->evaluateJavascript("registered.join(',')"), order);
}

// A damaged installed package (a changed file; a named pipe, or a sparse file far over its limit, planted under one
// of its names) is found by the next session without waiting or reading it whole: the package is kept aside whole,
// logged with the reason, and the shipped package is installed in its place at once, so the session has its bridge.
TEST_F(SessionPage, ABrokenInstalledPackageIsKeptAsideAndTheShippedOneTakesItsPlace) {
    namespace fs = std::filesystem;
    const auto plantPipe = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    const auto plantSparse = [](const fs::path& file, std::uint64_t size) {
        ASSERT_TRUE(testsupport::writeSparseFile(file, size));
    };
    struct Case {
        const char* what;
        const char* name;
        std::function<void(const fs::path&)> plant;
        fs::file_type kept;
        const char* logged;  // the reason in the log
    };
    const Case cases[] = {
        {"a changed script", "init.js", [](const fs::path& f) { testsupport::writeFile(f, "var changed = 1;"); },
         fs::file_type::regular, "wrong digest of init.js"},
        {"a pipe at the first script", "init.js", plantPipe, fs::file_type::fifo,
         "/init.js: not a regular file (a named pipe)"},
        {"a pipe at the signature", "verify.signature", plantPipe, fs::file_type::fifo,
         "/verify.signature: not a regular file (a named pipe)"},
        {"2 GiB at the first script", "init.js", [&](const fs::path& f) { plantSparse(f, std::uint64_t(2) << 30); },
         fs::file_type::regular, "/init.js: 2147483648 bytes, over the limit of 4194304 bytes"},
        {"1 TiB at the manifest", "verify.json", [&](const fs::path& f) { plantSparse(f, std::uint64_t(1) << 40); },
         fs::file_type::regular, "/verify.json: 1099511627776 bytes, over the limit of 262144 bytes"},
    };
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    const auto folder = session->jsUpdateManager()->jsFinalFolderPath();
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        c.plant(fs::path(folder) / c.name);
        platform::LogCapture log;
        session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
        ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
        EXPECT_TRUE(platform::UserDefaults::standard()->boolForKey(JsUpdateVersionController::kIsUpdatedKey));
        auto reasons = log.messages("jsupdate");
        const auto lines = log.messages("jyconnect");
        reasons.insert(reasons.end(), lines.begin(), lines.end());
        EXPECT_TRUE(std::any_of(reasons.begin(), reasons.end(), [&](const std::string& line) {
            return line.find(c.logged) != std::string::npos;
        }));
        const fs::path aside = folder + ".unreadable-" + std::to_string(++kept);
        EXPECT_EQ(fs::symlink_status(aside / c.name).type(), c.kept);
        const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
        const auto keptAside = at("script package: the installed package moved aside to " + aside.string());
        const auto installing = at("script package: installing the shipped package");
        // Kept aside, then installed: both lines are needed (a missing line is end(), after every line).
        EXPECT_NE(installing, lines.end());
        EXPECT_LT(keptAside, installing);
        EXPECT_NE(at("script package: verified " + folder), lines.end());
        // The shipped package, whole again.
        EXPECT_TRUE(JsUpdateManager::cryptoVerifyFolder(folder));
    }
}

// A check that could not read the installed package for the process's own trouble (out of descriptors at one of its
// files, or at the bundle's certificate that checks its signature, here for one open) says nothing about the package:
// it stays where it is, recorded as it was, its check tells the real reason, and the session's page runs it (the
// check is made again at the page's next use, which the session's start makes at once). The same for the manifest,
// the signature, a script and the certificate.
TEST_F(SessionPage, APackageTheProcessCouldNotReadOnceStaysWhereItIsAndInUse) {
    namespace fs = std::filesystem;
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    const fs::path folder = session->jsUpdateManager()->jsFinalFolderPath();
    for (const fs::path& file : {folder / "verify.signature", folder / "verify.json", folder / "init.js",
                                 *kestrelResourceBundlePath() / "public_key.der"}) {
        SCOPED_TRACE(file.string());
        platform::LogCapture scripts;
        const std::string said = reopenedWithAFailedOpen(session, file, EMFILE);
        EXPECT_NE(said.find(file.string() + ": Too many open files"), std::string::npos) << said;
        EXPECT_EQ(said.find("lists no script"), std::string::npos) << said;
        const auto ran = scripts.messages("script");
        EXPECT_NE(std::find(ran.begin(), ran.end(), "kestrel.kauth.init('101947263');"), ran.end());
    }
}

// A folder on the way to the installed package whose open fails (the work folder "caches" or "finaljs" itself; out
// of descriptors, a refused permission, the device's failure) is that folder's failure, never the package's, even when
// the folder can be opened again by the time anything looks: the package stays where it is, recorded, and no shipped
// package is installed over it; the check tells the real reason, and the session's page runs the package once the
// check is made again.
TEST_F(SessionPage, AFolderOnTheWayThatFailsSetsNoPackageAside) {
    namespace fs = std::filesystem;
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    const fs::path folder = session->jsUpdateManager()->jsFinalFolderPath();
    for (const fs::path& on : {folder.parent_path(), folder}) {
        for (const int code : {EACCES, EIO, EMFILE}) {
            SCOPED_TRACE(on.string() + ": " + std::strerror(code));
            const std::string said = reopenedWithAFailedOpen(session, on, code);
            EXPECT_NE(said.find(std::string(": ") + std::strerror(code) + "; left as it is"), std::string::npos)
                << said;
        }
    }
}

// While the trouble lasts, the page goes without scripts and the package stays as it is; a sign-in started once the
// package can be read again builds the page first, with the package.
TEST_F(SessionPage, APackageThatCannotBeReadForAWhileIsUsedOnceItCanBe) {
    namespace fs = std::filesystem;
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    const fs::path folder = session->jsUpdateManager()->jsFinalFolderPath();
    session.reset();
    const auto stamp = platform::fileStamp(folder);
    platform::plantFileFault(folder / "verify.signature", platform::FileFaultAt::Open, ENFILE, 1000);
    platform::LogCapture log;
    session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    EXPECT_EQ(KSOSDKJSBridge::shareInstance(), nullptr);
    EXPECT_EQ(platform::fileStamp(folder), stamp);
    EXPECT_TRUE(platform::UserDefaults::standard()->boolForKey(JsUpdateVersionController::kIsUpdatedKey));
    const auto lines = log.messages("jyconnect");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "page built without scripts"), lines.end());
    platform::clearFileFaults();
    session->authorize({"get_user_info"}, false);
    ASSERT_NE(KSOSDKJSBridge::shareInstance(), nullptr);
    EXPECT_EQ(KSOSDKJSBridge::shareInstance()->webView(), session->webView());
    const auto scripts = log.messages("script");
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), "kestrel.kauth.login('get_user_info')"), scripts.end());
    EXPECT_FALSE(fs::exists(folder.string() + ".unreadable-1"));

    // The package's record in user defaults that could not be read decides nothing either: no package is taken for
    // none, and the shipped one is not installed over it.
    session.reset();
    platform::UserDefaults::resetStandard();
    const auto installed = platform::fileStamp(folder);
    platform::plantFileFault(platform::UserDefaults::standardPath(), platform::FileFaultAt::Open, EMFILE, 1000);
    platform::LogCapture unread;
    session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    platform::clearFileFaults();
    EXPECT_EQ(KSOSDKJSBridge::shareInstance(), nullptr);
    EXPECT_EQ(platform::fileStamp(folder), installed);
    const auto said = unread.messages("jyconnect");
    EXPECT_EQ(std::find(said.begin(), said.end(), "script package: installing the shipped package"), said.end());
}

TEST_F(SessionPage, TheEleventhSignInStartRebuildsThePage) {
    auto session = KestrelOAuth::initWithAppId("101947263", std::weak_ptr<KestrelSessionDelegate>());
    KestrelOAuth::authorizeCount() = 0;
    const auto first = session->webView();
    platform::LogCapture log;
    for (int i = 0; i < 10; ++i) session->authorize({"get_user_info"}, false);
    EXPECT_EQ(session->webView(), first);
    const auto scripts = log.messages("script");
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), "kestrel.kauth.login('get_user_info')"), 10);
    session->authorize({"get_user_info"}, true);
    EXPECT_NE(session->webView(), first);
    EXPECT_EQ(KestrelOAuth::authorizeCount(), 1);
    EXPECT_EQ(KSOSDKJSBridge::shareInstance()->webView(), session->webView());
}

}  // namespace
