// The reply parser: bar information, accounts and friends feed their stores only from a 200 envelope of the right
// shape; the response record is made for every reply.

#include "share/client/data_manager.h"
#include "share/client/entity_factory.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_cache.h"
#include "share/client/user_manager.h"
#include "share/client/zaz_cache_manager.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// Feeds made-up server envelopes to the reply parser and checks what reaches the data manager and
// the user manager. The reply helper keeps the order the parser needs: the action is set first
// because it decides how the payload is read, then the stores are filled, then the response record
// is made. Action 3 carries bar information, 10 accounts and 12 friends. Parser and stores are
// shared instances, so one test can send several replies and watch what the later ones change, or
// reset the user manager and see what storage gives back.
class EntityFactoryTest : public testsupport::ShareFixture {
protected:
    ZAZEntityFactory& parser = ZAZEntityFactory::sharedInstance();

    // Neither saveObjects nor makeResponse is handed the action; both depend on the preceding
    // setConfig. params matters for friends, whose payload does not say which platform it belongs
    // to.
    RAVazivuResponseEntityPtr reply(int action, const std::optional<Value>& envelope, RAVazivuJobParams params = {}) {
        parser.setConfig(action);
        parser.saveObjects(envelope, params);
        return parser.makeResponse(envelope);
    }
    static Value ok(Value data) { return Dictionary{{"st", 200}, {"msg", "ok"}, {"data", std::move(data)}}; }
};

TEST_F(EntityFactoryTest, BarInformationKeepsTheLocalContent) {
    auto manager = ZAZDataManager::currentDataManager();
    // Both values are planted to see what a reply does to them: the text, which the server does
    // not send, must stay, while isLike must follow the reply.
    manager->barEntity()->shareText = "local";
    manager->barEntity()->isLike = true;
    auto response = reply(3, ok(Dictionary{{"cm", 2}, {"lk", 5}, {"pv", 9}, {"sn", 1}, {"sid", "s1"}, {"uid", "u42"},
                                           {"ek", "ek7"}}));
    auto entity = manager->barEntity();
    EXPECT_EQ(entity->commentCount, 2);
    EXPECT_EQ(entity->likeCount, 5);
    EXPECT_EQ(entity->viewCount, 9);
    EXPECT_EQ(entity->shareCount, 1);
    EXPECT_EQ(entity->sessionId, "s1");
    EXPECT_EQ(entity->entityKey, "ek7");
    EXPECT_FALSE(entity->isLike);  // no "fr"
    EXPECT_EQ(entity->shareText, "local");
    EXPECT_EQ(ZAZUserManager::shareInstance().uid(), "u42");
    // The user id also goes to the user defaults and not just to the user manager.
    EXPECT_EQ(platform::UserDefaults::standard()->stringForKey("RAVazivu_uid"), "u42");
    EXPECT_EQ(response->responseCode(), 200);
    EXPECT_EQ(response->message(), "ok");
    EXPECT_EQ(response->responseType(), 3);
    // The record returned to the caller is the same object that the data manager keeps.
    EXPECT_EQ(manager->responseEntity, response);

    // Server fields missing from a reply do not keep their old value: without "cm" the comment
    // count falls from 2 to 0. Only a reply with "fr" sets isLike.
    reply(3, ok(Dictionary{{"ek", "ek8"}, {"fr", 1}, {"uid", "u42"}}));
    EXPECT_TRUE(manager->barEntity()->isLike);
    EXPECT_EQ(manager->barEntity()->commentCount, 0);
}

TEST_F(EntityFactoryTest, ErrorsGarbageAndWrongShapesChangeNothing) {
    // A good reply first, so that the stores hold known values. Against empty stores, a refused
    // reply and a wrongly accepted empty one would look the same.
    reply(3, ok(Dictionary{{"uid", "u42"}, {"ek", "ek7"}}));
    auto& users = ZAZUserManager::shareInstance();
    RAVazivuAccountManager::setSnsAccount([] {
        auto a = RAVazivuAccountEntity::initWithPlatformName("sina");
        a->usid = "s-9";
        return a;
    }());
    // Pairs an envelope with the actions that must refuse it. A shape such as a dictionary under
    // "ek" is wrong only for bar information, so it is tried with action 3 alone.
    struct Case {
        std::optional<Value> envelope;
        std::vector<int> actions;
    } cases[] = {
        {std::nullopt, {3, 10, 12}},
        {Value(Dictionary{{"st", 510}, {"msg", "x"}}), {3, 10, 12}},
        {Value(Array{1, 2}), {3, 10, 12}},
        {ok(Value("not a dictionary")), {3, 10, 12}},
        {ok(Dictionary{{"ek", Dictionary{}}}), {3}},
        {ok(Dictionary{{"accounts", Array{}}}), {10}},
        {ok(Dictionary{{"accounts", Dictionary{{"sina", Dictionary{{"usid", Array{}}}}}}}), {10}},
        {ok(Dictionary{{"f1", "x"}}), {12}},
        // A bare success carries no payload; counts beyond int and a status beyond int are wrong shapes.
        {Value(Dictionary{{"st", 200}, {"msg", "ok"}}), {3, 10, 12}},
        {ok(Dictionary{{"cm", 1e30}, {"ek", "ek9"}, {"uid", "u9"}}), {3}},
        {ok(Dictionary{{"lk", "-2147483649"}, {"ek", "ek9"}, {"uid", "u9"}}), {3}},
        {Value(Dictionary{{"st", 1e40}, {"data", Dictionary{{"ek", "ek9"}, {"uid", "u9"}}}}), {3, 10, 12}},
    };
    // The rows run on the same stores. Those with "ek9" and "u9" put one bad count or status
    // beside good fields, so they show that the whole reply is refused and not just the bad field;
    // "-2147483649" is one below the smallest 32-bit int.
    for (const auto& [envelope, actions] : cases) {
        for (int action : actions) {
            // displayName is given for every action, so that a friends reply is refused for its
            // shape and not for want of a platform name.
            auto response = reply(action, envelope, [] {
                RAVazivuJobParams p;
                p.values.set("displayName", "sina");
                return p;
            }());
            EXPECT_EQ(ZAZDataManager::currentDataManager()->barEntity()->entityKey, "ek7");
            EXPECT_EQ(users.uid(), "u42");
            EXPECT_TRUE(users.account("sina"));
            EXPECT_FALSE(users.friendsDictionaryWithSnsName("sina"));
            // The record carries the requested action even if the payload was refused.
            EXPECT_EQ(response->responseType(), action);
        }
    }
    // The response record is still made: 510 with its message; nothing parsed gives 0.
    EXPECT_EQ(reply(3, Value(Dictionary{{"st", 510}, {"msg", "x"}}))->responseCode(), 510);
    EXPECT_EQ(reply(3, Value(Dictionary{{"st", 510}, {"msg", "x"}}))->message(), "x");
    EXPECT_EQ(reply(3, std::nullopt)->responseCode(), 0);
    EXPECT_EQ(reply(3, Value(Dictionary{{"msg", "x"}}))->responseCode(), 0);
}

TEST_F(EntityFactoryTest, AccountsReply) {
    auto& users = ZAZUserManager::shareInstance();
    auto facebook = RAVazivuAccountEntity::initWithPlatformName("facebook");
    facebook->usid = "f";
    auto sina = RAVazivuAccountEntity::initWithPlatformName("sina");
    sina->accessToken = "kept token";
    // What was stored before the reply: facebook and renren are not in the payload, and sina holds
    // a token that the payload does not mention. Afterwards facebook is still there, renren is
    // gone, and sina has the new fields beside its old token.
    users.setSnsAccountDictionary({{"facebook", facebook}, {"sina", sina}, {"renren", sina}});
    Value payload = Dictionary{
        {"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}, {"icon", "i"}, {"profile_url", "p"}}},
                                {"douban", Dictionary{{"username", "D"}, {"usid", "d-1"}}}}},
        {"default", "Def"},
        {"loginaccount", Dictionary{{"douban", Dictionary{{"username", "L"}, {"usid", "d-1"}}}}},
        {"username", "Ann"},
    };
    reply(10, ok(payload));
    const auto& accounts = users.snsAccountDictionary();
    std::vector<std::string> keys;
    // The comparison below depends on order, so it relies on the accounts being walked in key
    // order. "default" and "loginaccount" from the payload turn up as accounts of their own, under
    // "defaultAccount" and "loginAccount".
    for (const auto& [key, account] : accounts) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"defaultAccount", "douban", "facebook", "loginAccount", "sina"}));
    EXPECT_EQ(accounts.at("sina")->usid, "s-9");
    EXPECT_EQ(accounts.at("sina")->accessToken, "kept token");
    EXPECT_EQ(accounts.at("sina")->profileURL, "p");
    // The platform name is taken from the key nested inside "loginaccount", not from the name
    // under which the account is stored.
    EXPECT_EQ(accounts.at("loginAccount")->platformName, "douban");
    EXPECT_EQ(accounts.at("loginAccount")->userName, "L");
    EXPECT_EQ(accounts.at("defaultAccount")->userName, "Def");
    // Maps each platform named in the reply's "accounts" to its usid; the login and default
    // accounts are left out.
    EXPECT_EQ(users.commentShareAccountDic(), (Dictionary{{"sina", "s-9"}, {"douban", "d-1"}}));
    EXPECT_TRUE(users.isSyncWithPlatform("douban"));
    EXPECT_FALSE(users.isSyncWithPlatform("facebook"));  // kept as an account, not shared to
    EXPECT_EQ(users.userName(), "Ann");
    // The public views show the same accounts.
    EXPECT_EQ(RAVazivuData::socialAccount().size(), 5u);
    EXPECT_EQ(RAVazivuDataService::getRAVazivuAccount().at("douban")->usid, "d-1");

    // Kept across a restart (the disk cache).
    RZCache::currentCache()->waitForDiskOperations();
    // Drops what the user manager holds in memory, so the checks after it read stored data. The
    // cache writes must have finished by then, hence the wait before.
    users.reset();
    EXPECT_EQ(users.snsAccountDictionary().size(), 5u);
    EXPECT_EQ(users.account("sina")->usid, "s-9");
    EXPECT_EQ(users.commentShareAccountDic().size(), 2u);
    EXPECT_EQ(users.userName(), "Ann");  // from the hidden document list
    EXPECT_EQ(ZAZCacheManager::shareInstance().getValueFromDocument("userName"), "Ann");

    // A null payload: the console line, nothing changes.
    platform::LogCapture log;
    // A null payload is answered with false before any store is touched, so the five accounts are
    // still there afterwards.
    EXPECT_FALSE(parser.makeAccountDicFromDictionry(Value()));
    EXPECT_EQ(log.messages("console").back(),
              "server data error!! for you must delete the original app after you change the appkey!! ");
    EXPECT_EQ(users.snsAccountDictionary().size(), 5u);
}

TEST_F(EntityFactoryTest, FriendsReplaceOnePlatform) {
    RAVazivuJobParams sina;
    // Names the platform whose friends are replaced; douban, which is not named, stays without a
    // list.
    sina.values.set("displayName", "sina");
    reply(12, ok(Dictionary{{"f1", Dictionary{{"link_name", "l"}, {"name", "n"}, {"profile_image_url", "u"},
                                              {"pinyin", "p"}}}}),
          sina);
    auto friends = ZAZUserManager::shareInstance().friendsDictionaryWithSnsName("sina");
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 1u);
    // The id comes from the key "f1" in the payload, as the friend's own dictionary has none.
    EXPECT_EQ(friends->at("f1")->usid, "f1");
    EXPECT_EQ(friends->at("f1")->imageURL, "u");
    EXPECT_FALSE(ZAZUserManager::shareInstance().friendsDictionaryWithSnsName("douban"));
    // Friends offered for mentions are a store of their own, cached under the friends' key and "-at".
    auto& users = ZAZUserManager::shareInstance();
    auto mention = std::make_shared<ZAZFriendEntity>();
    mention->name = "m";
    users.setAtFriendsArray({{"m1", mention}}, "sina");
    // The mention list is set for the same platform, yet "m1" does not turn up among the ordinary
    // friends.
    EXPECT_EQ(users.friendsDictionaryWithSnsName("sina")->count("m1"), 0u);
    RZCache::currentCache()->waitForDiskOperations();
    EXPECT_TRUE(RZCache::currentCache()->hasCacheForKey("ZAZFriendEntity-sina-(null)-at"));
    // Both lists must now come back from the disk cache, each under its own key: "f1" from the
    // friends reply and "m1" from the mentions.
    users.reset();
    EXPECT_EQ(users.friendsDictionaryWithSnsName("sina")->at("f1")->pinyin, "p");
    ASSERT_TRUE(users.atFriendsDictionaryWithSnsName("sina"));
    EXPECT_EQ(users.atFriendsDictionaryWithSnsName("sina")->at("m1")->name, "m");
    EXPECT_FALSE(users.atFriendsDictionaryWithSnsName("douban"));
}

}  // namespace
