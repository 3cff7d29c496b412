// Building request jobs: the common parameters in both forms, every action's path and method, the bodies, the jobs
// that are not built, and the query cipher of the path.

#include "share/client/job.h"
#include "share/client/protocol.h"
#include "share/client/ravazivu_cryptor.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

using testsupport::kShareAppKey;

// Checks what RAVazivuJobFactory::makeJob makes of an action number, a set of parameters and a
// context: the path, the network type and the body of the job. The fixture's context() fills a
// context by hand, so a test can take one value away or add one and see the effect on the job
// alone. Other tests go below or around makeJob: to the common parameters that end up in paths and
// bodies, to createSocialJob, which is handed no context, and to the cipher of the path's query.
// These also touch process-wide objects, so the state left in them matters between tests.
class JobFactoryTest : public testsupport::ShareFixture {
protected:
    // A context as the stores would give it: key, entity key "ek7", user id "u42", sina account "s-9".
    RAVazivuJobContext context() {
        // Returned by value with a new bar entity at each call, so a test that empties the user id
        // or adds a share entity changes its own context and no other.
        RAVazivuJobContext c;
        c.appkey = kShareAppKey;
        c.entityKey = "ek7";
        c.uid = "u42";
        c.firstUse = "0";
        c.barEntity = std::make_shared<ZAZBarEntity>();
        // Comes out as the "sid" parameter, for instance "&sid=s1" in the comment/get path and
        // "sid" in the like body.
        c.barEntity->sessionId = "s1";
        c.barEntity->extConfig = std::make_shared<RAVazivuExtConfig>();
        // Answers null for every key but "sina": this is what makes "douban" a platform without an
        // account in the tests below. The account is made anew at each call, so changes to one do
        // not carry over.
        c.accountFor = [](const std::string& key) -> RAVazivuAccountEntityPtr {
            if (key != "sina") return nullptr;
            auto account = RAVazivuAccountEntity::initWithPlatformName("sina");
            account->usid = "s-9";
            return account;
        };
        c.shareTypeFor = [](const std::string& key) { return RAVazivuSnsPlatformManager::getSnsPlatformType(key); };
        c.descriptorNameFor = [](const std::string& key) -> std::optional<std::string> {
            if (auto d = RAVazivuSnsPlatformManager::sharedInstance().find(key)) return d->platformName();
            return std::nullopt;
        };
        ZAZBaseEntity common(testsupport::fixedDeviceData(), 1400000000000LL);
        common.appkey = kShareAppKey;
        common.entityKey = "ek7";
        common.uid = "u42";
        // Both forms are fixed here, from a separate entity. Changing c.uid afterwards leaves the
        // query and the common body as they are.
        c.query = common.toString();
        c.bodyForm = common.toDictionary();
        // In seconds, and the same instant as the 1400000000000 milliseconds given to the common
        // parameters above. The lifetime of a token is counted from it.
        c.now = 1400000000;
        return c;
    }
    static RAVazivuJobParams params(platform::Dictionary values) {
        RAVazivuJobParams p;
        p.values = std::move(values);
        return p;
    }
};

TEST_F(JobFactoryTest, CommonParametersInOrder) {
    // No entity key, user id or cuid is set: the missing entity key is written as "-1", while the
    // other two are left out of the query altogether.
    ZAZBaseEntity entity(testsupport::fixedDeviceData(), 1400000000123LL);
    entity.appkey = kShareAppKey;
    EXPECT_EQ(entity.toString(),
              "mac=02:00:00:00:00:01&slotudid=9f89c84a559f573636a47ff8daed0d3300000000&pcv=2.0&en=WiFi&de=iPhone5,2&"
              "os=iOS&dt=1400000000123&tp=0&ak=9c41e07b2d6a58f3e1b0c7d4&ek=-1&sdkv=4.1");
    entity.uid = "u42";
    entity.cuid = "c1";
    // The optional values go between "ek" and "sdkv", so "sdkv" stays last in the query. If "&ek="
    // were missing, substr would throw on npos and the test would fail there.
    EXPECT_EQ(entity.toString().substr(entity.toString().find("&ek=")), "&ek=-1&uid=u42&cuid=c1&sdkv=4.1");
    // The body form has its own order, with "sdkv" third, and does not carry the cuid although it
    // is set.
    EXPECT_EQ(platform::Value(entity.toDictionary()).dictionaryIf()->keys(),
              (std::vector<std::string>{"mac", "slotudid", "sdkv", "pcv", "en", "de", "os", "dt", "tp", "ak", "ek",
                                        "uid"}));
}

// The protocol's one-shot values: "cuid" goes into the next query form only, "wid" into the next body form only.
TEST_F(JobFactoryTest, TheProtocolsOneShotValuesAreUsedOnce) {
    auto& protocol = ZAZProtocol::sharedInstance();
    // The protocol object is shared by the whole process, so it is emptied before the test sets
    // its values and again at the end, when later tests may use it.
    protocol.reset();
    protocol.cuid = "c1";
    protocol.wid = "w1";
    const ZAZCommonValues values{kShareAppKey, "-1", std::nullopt};
    // Kept in a variable because this call uses the cuid up: a second call, made just to look at
    // the text again, would already answer without it.
    const std::string first = protocol.baseString(values);
    EXPECT_NE(first.find("&ek=-1&cuid=c1&sdkv=4.1"), std::string::npos) << first;
    EXPECT_EQ(protocol.baseString(values).find("cuid"), std::string::npos);
    EXPECT_EQ(protocol.wid, std::optional<std::string>("w1"));  // the query form leaves it
    // The order of these two calls is the point: the first body form takes the wid, the second
    // must find none.
    EXPECT_EQ(protocol.baseDictionary(values).get("wid"), platform::Value("w1"));
    EXPECT_FALSE(protocol.baseDictionary(values).contains("wid"));
    // The value itself is gone from the protocol, not merely skipped when the second query was
    // written.
    EXPECT_FALSE(protocol.cuid);
    protocol.reset();
}

TEST_F(JobFactoryTest, PathsAndMethods) {
    auto c = context();
    // A reference into c, which therefore has to stay alive and unchanged while the table is in
    // use.
    const std::string& q = c.query;
    // The path is compared whole. A GET carries the common query and then the action's own
    // parameters, while a form POST ends its path at the slash and puts its parameters in the
    // body. The "opid" sent is not the action number: action 3 sends 1 and action 9 sends 10. A
    // missing "lastCommentTime" is sent as "lct=-1". The custom account job needs an account
    // object instead of plain values, so its path is checked with the bodies.
    struct Case {
        int action;
        platform::Dictionary values;
        std::string path;
        int network;
    } cases[] = {
        {0, {}, "comment/add/9c41e07b2d6a58f3e1b0c7d4/ek7/", kNetworkFormPost},
        {1, {{"like", "1"}}, "like/update/9c41e07b2d6a58f3e1b0c7d4/ek7/", kNetworkFormPost},
        {2, {{"lastCommentTime", "55"}}, "comment/get/9c41e07b2d6a58f3e1b0c7d4/ek7/?" + q + "&sid=s1&lct=55&opid=2",
         kNetworkGet},
        {2, {}, "comment/get/9c41e07b2d6a58f3e1b0c7d4/ek7/?" + q + "&sid=s1&lct=-1&opid=2", kNetworkGet},
        {3, {{"descriptor", "RAVazivuDefault"}}, "bar/get/9c41e07b2d6a58f3e1b0c7d4/?" + q + "&dc=RAVazivuDefault&ni=0&opid=1",
         kNetworkGet},
        {3, {{"descriptor", "a"}, {"title", "T"}}, "bar/get/9c41e07b2d6a58f3e1b0c7d4/?" + q + "&dc=a&ni=0&opid=1&name=T",
         kNetworkGet},
        {4, {{"snsType", "sina"}}, "share/add/9c41e07b2d6a58f3e1b0c7d4/ek7/", kNetworkFormPost},
        {5, {{"snsNames", platform::Array{"sina"}}}, "share/multi_add/9c41e07b2d6a58f3e1b0c7d4/ek7/", kNetworkFormPost},
        {6, {{"displayName", "sina"}}, "comment/binding/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
        {7, {}, "comment/unbinding/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
        {8, {{"displayName", "sina"}}, "share/auth_delete/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
        {9, {{"displayName", "sina"}}, "share/auth/9c41e07b2d6a58f3e1b0c7d4/ek7?" + q + "&via=sina&opid=10",
         kNetworkNotSent},
        {10, {}, "user/profile/get/9c41e07b2d6a58f3e1b0c7d4/u42/?" + q, kNetworkGet},
        {11, {{"displayName", "sina"}}, "share/userinfo/9c41e07b2d6a58f3e1b0c7d4/s-9/?" + q + "&sns=sina&opid=12",
         kNetworkGet},
        {12, {{"displayName", "sina"}}, "share/friends/9c41e07b2d6a58f3e1b0c7d4/s-9/?" + q + "&to=sina", kNetworkGet},
        {13, {{"displayName", "sina"}, {"fusid", "a,b"}}, "share/follow/9c41e07b2d6a58f3e1b0c7d4/s-9/",
         kNetworkFormPost},
        {15, {}, "/share/token/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
        {16, {}, "/share/keysecret/9c41e07b2d6a58f3e1b0c7d4/?" + q, kNetworkGet},
        {17, {{"platforms", "sina,plaza"}}, "share/validate_token/9c41e07b2d6a58f3e1b0c7d4/?" + q + "&platforms=sina,plaza",
         kNetworkGet},
        {18, {{"opDic", platform::Dictionary{}}}, "/app/oper/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
        {19, {}, "/share/keysecret/9c41e07b2d6a58f3e1b0c7d4/", kNetworkFormPost},
    };
    for (auto& test : cases) {
        // The cases share the same checks, so a failure needs the action number to tell which one
        // it was.
        SCOPED_TRACE(test.action);
        auto job = RAVazivuJobFactory::makeJob(test.action, params(test.values), c);
        // A null job would be dereferenced just below, so the test stops here at the first one.
        ASSERT_TRUE(job);
        EXPECT_EQ(job->actionType, test.action);
        EXPECT_EQ(job->pathString, test.path);
        EXPECT_EQ(job->networkType, test.network);
        // Having a body depends on not being a GET, not on being sent: action 9 is marked as not
        // sent and still has one.
        EXPECT_EQ(job->baseDic.has_value(), test.network != kNetworkGet);
    }
    // Any other action: no path, no body, not sent.
    auto other = RAVazivuJobFactory::makeJob(20, {}, c);
    // An unknown action still gives a job object, unlike a known action that lacks a value, for
    // which makeJob answers null.
    EXPECT_FALSE(other->pathString);
    EXPECT_FALSE(other->baseDic);
    EXPECT_EQ(other->networkType, kNetworkNotSent);
}

TEST_F(JobFactoryTest, JobsMissingAValueAreNotBuilt) {
    platform::LogCapture log;
    auto c = context();
    // The path of the accounts job contains the user id, as in "user/profile/get/.../u42/", so
    // without one it cannot be made.
    c.uid.reset();
    EXPECT_FALSE(RAVazivuJobFactory::makeJob(kActionAccounts, {}, c));
    auto custom = std::make_shared<RAVazivuCustomAccount>();
    RAVazivuJobParams p;
    p.customAccount = custom;
    // Uses a fresh context because c has lost its user id. That leaves the missing user name as
    // the reason for the refusal.
    EXPECT_FALSE(RAVazivuJobFactory::makeJob(kActionCustomAccount, p, context()));  // no user name
    // The paths of these three contain the account's usid, and "douban" has no account. The
    // "fusid" is given so that the follow job is not refused for lacking that instead.
    for (int action : {kActionUserInfo, kActionFriends, kActionFollow}) {
        EXPECT_FALSE(RAVazivuJobFactory::makeJob(action, params({{"displayName", "douban"}, {"fusid", "x"}}), c));
    }
    // Here the account exists, and the ids to follow are what is missing.
    EXPECT_FALSE(RAVazivuJobFactory::makeJob(kActionFollow, params({{"displayName", "sina"}}), context()));
    // One console line for each refusal: 1 for the accounts, 1 for the custom account, 3 from the
    // loop and 1 for the follow job.
    EXPECT_EQ(log.messages("console").size(), 6u);
}

TEST_F(JobFactoryTest, Bodies) {
    auto c = context();
    // Like.
    auto like = RAVazivuJobFactory::makeJob(kActionLike, params({{"like", "0"}}), c);
    EXPECT_EQ(like->baseDic->get("opid"), platform::Value("6"));
    EXPECT_EQ(like->baseDic->get("sid"), platform::Value("s1"));
    EXPECT_EQ(like->baseDic->get("st"), platform::Value("0"));
    EXPECT_EQ(like->baseDic->get("uid"), platform::Value("u42"));
    // Counter body: only "param" and "uid".
    auto counters =
        RAVazivuJobFactory::makeJob(kActionOpCounters, params({{"opDic", platform::Dictionary{{"16", "2"}}}}), c);
    // Compares the whole dictionary, so a common parameter slipping into this body fails the test.
    // The counters travel as JSON text inside "param", not as a nested dictionary.
    EXPECT_EQ(*counters->baseDic, (platform::Dictionary{{"param", R"({"16":"2"})"}, {"uid", "u42"}}));
    // Application information: the key reversed.
    auto info = RAVazivuJobFactory::makeJob(kActionPostAppInfo, params({{"appInfo", platform::Dictionary{{"tp", "x"}}}}), c);
    EXPECT_EQ(info->baseDic->get("vized_secret"), platform::Value("4da7314836416b0f364be93e"));
    // "tp" is also the name of a common parameter. The value handed in with the application
    // information is the one that must be sent.
    EXPECT_EQ(info->baseDic->get("tp"), platform::Value("x"));
    // Unbind, remove sign-in, binding, follow.
    auto unbind = RAVazivuJobFactory::makeJob(kActionUnbinding, {}, c);
    EXPECT_EQ(unbind->baseDic->get("opid"), platform::Value("16"));
    auto removal = RAVazivuJobFactory::makeJob(kActionAuthDelete, params({{"displayName", "sina"}}), c);
    EXPECT_EQ(removal->baseDic->get("via"), platform::Value("sina"));
    EXPECT_EQ(removal->baseDic->get("opid"), platform::Value("15"));
    auto binding = RAVazivuJobFactory::makeJob(kActionBinding, params({{"displayName", "sina"}}), c);
    // The platform name goes out under a different key for each action: "via" when a sign-in is
    // removed, "sns" for a binding, "to" for a follow.
    EXPECT_EQ(binding->baseDic->get("sns"), platform::Value("sina"));
    EXPECT_EQ(binding->baseDic->get("opid"), platform::Value("13"));
    auto follow = RAVazivuJobFactory::makeJob(kActionFollow, params({{"displayName", "sina"}, {"fusid", "a,b"}}), c);
    EXPECT_EQ(follow->baseDic->get("fusid"), platform::Value("a,b"));
    EXPECT_EQ(follow->baseDic->get("to"), platform::Value("sina"));
    // Custom account.
    auto account = std::make_shared<RAVazivuCustomAccount>("ann");
    account->gender = "female";
    account->birthday = platform::Date::fromUnix(0);
    account->customData = platform::Dictionary{{"a", 1}};
    RAVazivuJobParams customParams;
    customParams.customAccount = account;
    auto custom = RAVazivuJobFactory::makeJob(kActionCustomAccount, customParams, c);
    EXPECT_EQ(custom->pathString, "/user/custom_account/9c41e07b2d6a58f3e1b0c7d4/u42/");
    EXPECT_EQ(custom->baseDic->get("username"), platform::Value("ann"));
    // The gender is sent as a code in text form, "0" for "female".
    EXPECT_EQ(custom->baseDic->get("gender"), platform::Value("0"));
    EXPECT_EQ(custom->baseDic->get("birthday"), platform::Value("1970-01-01 00:00:00 +0000"));
    EXPECT_EQ(custom->baseDic->get("extend"), platform::Value(R"({"a":1})"));
    // Token upload.
    auto token = RAVazivuAccountEntity::initWithPlatformName("kestrel");
    token->accessToken = "t";
    token->openId = "o";
    token->expirationDate = platform::Date::fromUnix(1400000100);
    RAVazivuJobParams tokenParams;
    tokenParams.snsAccount = token;
    auto upload = RAVazivuJobFactory::makeJob(kActionToken, tokenParams, c);
    EXPECT_EQ(upload->baseDic->get("openid"), platform::Value("o"));
    // The account is given an open id and no usid here, and the open id is sent under both names.
    EXPECT_EQ(upload->baseDic->get("usid"), platform::Value("o"));
    // The expiry date less the context's time: 1400000100 - 1400000000 = 100 seconds, sent as
    // text.
    EXPECT_EQ(upload->baseDic->get("expires_in"), platform::Value("100"));
    EXPECT_EQ(upload->baseDic->get("to"), platform::Value("kestrel"));
    // An expiry beyond int's reach of seconds (a hostile "expires_in") is sent as int's limit.
    for (const auto& [unix, sent] : {std::pair{1e15, "2147483647"}, {-1e15, "-2147483648"}, {1400000000.0 + 2147483647.0, "2147483647"}}) {
        // tokenParams points to this same account, so the new date reaches the next job without
        // building the parameters again. The last of the three dates lies exactly 2147483647
        // seconds ahead, the largest lifetime that fits without being cut.
        token->expirationDate = platform::Date::fromUnix(unix);
        auto far = RAVazivuJobFactory::makeJob(kActionToken, tokenParams, c);
        EXPECT_EQ(far->baseDic->get("expires_in"), platform::Value(sent)) << unix;
    }
}

TEST_F(JobFactoryTest, MultiShareBody) {
    auto c = context();
    c.snsEntity = std::make_shared<RZSSNSEntity>();
    c.snsEntity->shareText = "hi";
    c.snsEntity->isSendImage = true;
    // The picture stays in the entity for the whole test. Whether it is sent hangs on isSendImage,
    // which is switched off further down.
    c.snsEntity->shareImage = platform::Bytes("GIF89a");
    // Latitude first here, but the body's "lc" puts the longitude first: "(116.400000,39.900000)".
    c.snsEntity->location = RAVazivuLocation{39.9, 116.4};
    auto instagram = RAVazivuSnsPlatform::initWithPlatformName("instagram");
    instagram->setShareToType(27);
    RAVazivuConfig::addSocialSnsPlatform({instagram});
    // Three outcomes for four names: "sina" has an account and gets its usid, "instagram" and
    // "ntsession" have none but are listed with an empty id, and "douban" is dropped.
    auto job = RAVazivuJobFactory::makeJob(
        kActionMultiShare, params({{"snsNames", platform::Array{"instagram", "sina", "douban", "ntsession"}}}), c);
    const auto& body = *job->baseDic;
    EXPECT_EQ(job->networkType, kNetworkMultipart);
    EXPECT_TRUE(std::holds_alternative<platform::Bytes>(job->pic));
    // The picture travels beside the body, in the job's own field, and is not repeated among the
    // form values.
    EXPECT_FALSE(body.contains("pic"));
    EXPECT_EQ(body.get("opid"), platform::Value("17"));
    EXPECT_EQ(body.get("tp"), platform::Value("1"));
    EXPECT_EQ(body.get("ct"), platform::Value("hi"));
    EXPECT_EQ(body.get("lc"), platform::Value("(116.400000,39.900000)"));
    EXPECT_EQ(body.get("type"), platform::Value("common"));
    // "douban" has no account: left out.
    EXPECT_EQ(body.get("sns"), platform::Value(R"({"instagram":"","sina":"s-9","ntsession":""})"));
    // Without a picture: a form POST; no keys: an empty object; tp stays "0" for the service's own platforms.
    c.snsEntity->isSendImage = false;
    auto plain = RAVazivuJobFactory::makeJob(kActionMultiShare, params({{"snsNames", platform::Array{"sina"}}}), c);
    EXPECT_EQ(plain->networkType, kNetworkFormPost);
    EXPECT_EQ(plain->baseDic->get("tp"), platform::Value("0"));
    auto none = RAVazivuJobFactory::makeJob(kActionMultiShare, params({{"snsNames", platform::Array{}}}), c);
    EXPECT_EQ(none->baseDic->get("sns"), platform::Value("{}"));
}

TEST_F(JobFactoryTest, NoApplicationKeyNoJob) {
    platform::LogCapture log;
    // createSocialJob takes no context, so the key it misses is the one in the shared state. The
    // test sets none and relies on the fixture starting without one.
    EXPECT_FALSE(RAVazivuJobFactory::sharedInstance().createSocialJob(kActionBarInfo, {}));
    EXPECT_FALSE(RAVazivuJobFactory::sharedInstance().createSocialJob(kActionLike, {}));
    EXPECT_EQ(log.messages("console"), (std::vector<std::string>{kNoAppKeyWarning, kNoAppKeyWarning}));
}

TEST_F(JobFactoryTest, QueryCipherOfThePath) {
    // encryPathString is given nothing but the path, so the application key has to be in the
    // shared data manager before the first call.
    ZAZDataManagerSet::shareInstance().setAppkey(kShareAppKey);
    RAVazivuJob job;
    // Without a "?", or with nothing after it, there is no query to encrypt and the path comes
    // back unchanged. A missing path stays missing.
    EXPECT_EQ(job.encryPathString(std::string("a/b/")), "a/b/");
    EXPECT_EQ(job.encryPathString(std::string("a/b/?")), "a/b/?");
    EXPECT_EQ(job.encryPathString(std::nullopt), std::nullopt);
    auto path = job.encryPathString(std::string("bar/get/k/?abc"));
    // The part up to the "?" stays readable. The whole query after it is replaced by the single
    // parameter "ud_get".
    EXPECT_EQ(path, "bar/get/k/?ud_get=sP0+k0fZ0SxUAHwyyY6Geg==");
}

}  // namespace
