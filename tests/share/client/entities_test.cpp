// Share entities: per-platform data and its fallbacks, the bar entity's archive, URL resource types, comment ages;
// accounts and users; the operation counters kept in the user defaults.

#include "platform/core/log.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/entities.h"
#include "share/client/op_analytics.h"
#include "share/client/user_manager.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace {

// Exercises the share client's entities, account store, operation counters and data manager
// registry by calling them directly and comparing the results with fixed values. Much of the state
// sits in process-wide stores: the shareInstance objects, the user defaults, the document list and
// the disk cache. Several tests therefore play a restart with reset or reload, after which a value
// can only come back from storage. Archive tests register the archive classes before they encode
// and decode, and cache tests wait for pending disk work before they look. Console text is read
// through a LogCapture opened ahead of the call that logs.
class EntitiesTest : public testsupport::ShareFixture {};

TEST_F(EntitiesTest, PerPlatformDataAndFallbacks) {
    ZAZBarEntity bar;
    bar.extConfig = std::make_shared<RAVazivuExtConfig>();
    bar.shareText = "common";
    bar.urlResource = std::make_shared<RAVazivuUrlResource>();
    // Comparing the shared pointers shows that the lookup returns the config's own object and not
    // a copy, so the setters used further down act on what the bar later reads.
    EXPECT_EQ(bar.getSnsData("ntfavorite"), bar.extConfig->natterFavoriteData);
    EXPECT_EQ(bar.getSnsData("ntfavorite")->snsName(), "ntfavorate");
    EXPECT_EQ(bar.getSnsData("laiwang")->snsName(), "lwsession");
    // Two different ways lead to the common text: "tumblr" has no data object at all, while
    // "instagram" has one whose own text is still unset. Once that text is set, it wins over the
    // common one.
    EXPECT_EQ(bar.getSnsData("tumblr"), nullptr);
    EXPECT_EQ(bar.shareTextFor("tumblr"), "common");
    EXPECT_EQ(bar.shareTextFor("instagram"), "common");
    bar.extConfig->instagramData->setShareText("insta");
    EXPECT_EQ(bar.shareTextFor("instagram"), "insta");
    bar.extConfig->sinaData->urlResource()->setUrl("http://x.invalid/");
    EXPECT_EQ(bar.urlResourceFor("sina"), bar.urlResource);  // type 0: the common one
    // The type decides, not the URL. The URL was already in place for the check before, yet sina's
    // own resource is used only once its type is no longer the default.
    bar.extConfig->sinaData->urlResource()->setResourceType(RAVazivuUrlResourceTypeVideo);
    EXPECT_EQ(bar.urlResourceFor("sina"), bar.extConfig->sinaData->urlResource());
    bar.extConfig->smsData->setShareImage(platform::Bytes("x"));
    EXPECT_TRUE(std::holds_alternative<platform::Bytes>(bar.shareImageFor("sms")));
    // Nothing here gives the bar a common picture, so a platform without its own ends with an
    // empty variant, which hasShareImage reports as false.
    EXPECT_FALSE(hasShareImage(bar.shareImageFor("email")));
}

// Every platform key finds its own data object, named as its class says (several names differ from the keys).
TEST_F(EntitiesTest, EveryPlatformKeyFindsItsDataObject) {
    ZAZBarEntity bar;
    bar.extConfig = std::make_shared<RAVazivuExtConfig>();
    const RAVazivuExtConfig& c = *bar.extConfig;
    struct Case {
        const char* key;
        std::shared_ptr<RAVazivuSnsData> data;
        const char* name;
    } cases[] = {{"sina", c.sinaData, "sina"},
                 {"kestrel", c.kestrelData, "kestrel"},
                 {"ntsession", c.natterSessionData, "ntsession"},
                 {"nttimeline", c.natterTimelineData, "nttimeline"},
                 {"ntfavorite", c.natterFavoriteData, "ntfavorate"},
                 {"plaza", c.plazaData, "plaza"},
                 {"renren", c.renrenData, "renren"},
                 {"douban", c.doubanData, "douban"},
                 {"email", c.emailData, "email"},
                 {"sms", c.smsData, "sms"},
                 {"facebook", c.facebookData, "facebook"},
                 {"twitter", c.twitterData, "twitter"},
                 {"jy", c.jyData, "jy"},
                 {"laiwang", c.lwsessionData, "lwsession"},
                 {"laiwang_dynamic", c.lwtimelineData, "lwtimeline"},
                 {"yixin", c.yxsessionData, "yxsession"},
                 {"yixin_circle", c.yxtimelineData, "yxtimeline"},
                 {"instagram", c.instagramData, "instagram"}};
    // Holds the raw addresses seen so far. If two members of the config pointed at one object, the
    // checks for a single key could still pass, but the set would end up smaller than the table.
    std::set<RAVazivuSnsData*> distinct;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        // A fatal check, because the lines below dereference the pointer; the same goes for the
        // URL resource, which exists from the start with the default type.
        ASSERT_TRUE(k.data);
        EXPECT_EQ(bar.getSnsData(k.key), k.data);
        EXPECT_EQ(k.data->snsName(), k.name);
        ASSERT_TRUE(k.data->urlResource());
        EXPECT_EQ(k.data->urlResource()->resourceType(), RAVazivuUrlResourceTypeDefault);
        distinct.insert(k.data.get());
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    // The match is exact and case-sensitive: "sina" is found and "Sina" is not. An empty key gives
    // null like any other unknown key.
    for (const char* other : {"tumblr", "whatsapp", "line", "", "Sina"}) EXPECT_EQ(bar.getSnsData(other), nullptr);
}

// The entity of a share being sent: the descriptor of its type, the type, and the stored account of that platform.
TEST_F(EntitiesTest, AShareEntityTakesItsPlatformAndAccount) {
    auto account = RAVazivuAccountEntity::initWithPlatformName("renren");
    account->usid = "r-1";
    // The account has to be stored before the entity is made, since initWithSNSType fills
    // snsAccount while it builds. Sina has no stored account here, so its entity gets none.
    RAVazivuAccountManager::setSnsAccount(account);
    auto renren = RZSSNSEntity::initWithSNSType(RZShareToTypeRenren);
    ASSERT_TRUE(renren->scSnsDescriptor);
    EXPECT_EQ(renren->scSnsDescriptor->platformName(), "renren");
    EXPECT_EQ(renren->shareToType, RZShareToTypeRenren);
    ASSERT_TRUE(renren->snsAccount);
    EXPECT_EQ(renren->snsAccount->usid, std::optional<std::string>("r-1"));
    EXPECT_FALSE(renren->isSendImage || renren->isSendUrlResource || renren->isShake);
    auto sina = RZSSNSEntity::initWithSNSType(RZShareToTypeSina);
    EXPECT_FALSE(sina->snsAccount);
    // Opened only now, so that the log holds just the line of the unknown type. Type 99 still
    // yields an entity, but one with type 0, no descriptor and no account; callers must test the
    // descriptor, not the entity.
    platform::LogCapture log;
    auto none = RZSSNSEntity::initWithSNSType(99);
    EXPECT_FALSE(none->scSnsDescriptor);
    EXPECT_EQ(none->shareToType, 0);
    EXPECT_FALSE(none->snsAccount);
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{"RAVazivu----socialSnsType error!"});
}

// The share being sent: a URL resource is sent instead of the picture, a picture without one is sent, neither marks
// nothing; the shake mark carries over from the share before, and a share from the shake source ("46") sets it.
TEST_F(EntitiesTest, AShareSendsItsResourceOrItsPictureAndKeepsTheShake) {
    auto manager = ZAZDataManager::currentDataManager();
    auto resource = std::make_shared<RAVazivuUrlResource>();
    resource->setResourceType(RAVazivuUrlResourceTypeImage, std::string("http://x.invalid/p.png"));
    const RAVazivuShareImage picture = platform::Bytes("GIF89a");
    struct Case {
        RAVazivuUrlResourcePtr resource;
        RAVazivuShareImage image;
        bool sendImage, sendResource;
    } cases[] = {{resource, picture, false, true}, {nullptr, picture, true, false}, {nullptr, {}, false, false}};
    // The rows run on one manager, so a mark left over from the row before would show: the second
    // row expects isSendUrlResource to be false right after the first row had it true.
    for (const auto& c : cases) {
        manager->setSnsEntity(RZShareToTypeSina, std::string("t"), c.image, RAVazivuLocation{39.9, 116.4}, c.resource);
        const auto& entity = manager->snsEntity;
        EXPECT_EQ(entity->isSendImage, c.sendImage);
        EXPECT_EQ(entity->isSendUrlResource, c.sendResource);
        EXPECT_EQ(entity->shareText, std::optional<std::string>("t"));
        EXPECT_EQ(entity->urlResource, c.resource);
        EXPECT_EQ(entity->location, (std::optional<RAVazivuLocation>(RAVazivuLocation{39.9, 116.4})));
        EXPECT_FALSE(entity->isShake);
    }
    // No application key: the share builds no job, but its entity is made first.
    manager->postSNSWithTypes({"sms"}, std::string("s"), picture, std::nullopt, nullptr, nullptr, std::string("46"));
    EXPECT_TRUE(manager->snsEntity->isShake);
    // The key "sms" has been turned into its type number, 19. The operation counters use the same
    // number at the end of their keys.
    EXPECT_EQ(manager->snsEntity->shareToType, 19);
    manager->setSnsEntity(RZShareToTypeSina, std::string("t"), picture, std::nullopt, nullptr);
    EXPECT_TRUE(manager->snsEntity->isShake);  // kept from the share before
    // Unlike the shake mark, the location is not carried along: the rows above had set one, and a
    // call with nullopt leaves the entity without it.
    EXPECT_FALSE(manager->snsEntity->location);
    manager->postSNSWithTypes({"unknown"}, std::string("s"), picture, std::nullopt, nullptr, nullptr, std::nullopt);
    EXPECT_EQ(manager->snsEntity->shareToType, RZShareToTypeSina);  // a key without a type shares as Sina (11)
}

// An account archives its seven fields and comes back marked as not freshly signed in; the open id and refresh
// token are not kept. The display name lives in the document list.
TEST_F(EntitiesTest, AnAccountArchivesSevenFieldsAndTheUserNameLivesInTheDocument) {
    registerShareArchiveClasses();
    auto account = RAVazivuAccountEntity::initWithPlatformName("sina");
    EXPECT_TRUE(account->isFirstOauth);
    account->userName = "Ann";
    account->usid = "s-9";
    account->iconURL = "i";
    account->accessToken = "t";
    account->profileURL = "p";
    account->openId = "o";
    account->refreshToken = "r";
    account->expirationDate = platform::Date{1.5e9};
    auto bytes = platform::archive(std::shared_ptr<const platform::Codable>(account));
    // Stops the test on a failed archive, because bytes->view() on the next line needs a result to
    // read from.
    ASSERT_TRUE(bytes.ok());
    auto unarchiver = platform::KeyedUnarchiver::open(bytes->view());
    ASSERT_TRUE(unarchiver.ok());
    auto back = (*unarchiver)->decodeObject<RAVazivuAccountEntity>(platform::kDefaultArchiveTopKey);
    ASSERT_TRUE(back);
    // openId, refreshToken and isFirstOauth differ between the two accounts, yet the dictionaries
    // are equal, so none of the three takes part in descriptionDictionary. They need the separate
    // checks below.
    EXPECT_EQ(back->descriptionDictionary(), account->descriptionDictionary());
    EXPECT_EQ(back->descriptionDictionary().size(), 7u);
    EXPECT_FALSE(back->isFirstOauth);
    EXPECT_FALSE(back->openId);
    EXPECT_FALSE(back->refreshToken);

    auto& users = ZAZUserManager::shareInstance();
    EXPECT_FALSE(users.userName());
    // Written straight to the document, past the user manager. The lookup before found nothing and
    // did not remember the miss, so the next call goes to the document again.
    ZAZCacheManager::shareInstance().setValueInDocument(std::string("Bob"), "userName");
    EXPECT_EQ(users.userName(), std::optional<std::string>("Bob"));  // loaded when none is held
    // The setter writes through: the new name replaces "Bob" in the document as well as the one
    // held in memory.
    users.setUserName("Cy");
    EXPECT_EQ(ZAZCacheManager::shareInstance().getValueFromDocument("userName"), std::optional<std::string>("Cy"));
    EXPECT_EQ(users.userName(), std::optional<std::string>("Cy"));
}

// The six archived fields are the like, comment and share counts, isLike, entityKey and sessionId.
// viewCount and shareText are set before archiving precisely because they are left out: 9 comes
// back as 0, and "local" comes back as no text.
TEST_F(EntitiesTest, BarEntityArchiveHoldsSixFields) {
    registerShareArchiveClasses();
    auto bar = std::make_shared<ZAZBarEntity>();
    bar->viewCount = 9;
    bar->likeCount = 5;
    bar->commentCount = 2;
    bar->shareCount = 1;
    bar->isLike = true;
    bar->entityKey = "ek7";
    bar->sessionId = "s1";
    bar->shareText = "local";
    auto bytes = platform::archive(std::shared_ptr<const platform::Codable>(bar));
    ASSERT_TRUE(bytes.ok());
    auto unarchiver = platform::KeyedUnarchiver::open(bytes->view());
    ASSERT_TRUE(unarchiver.ok());
    auto back = (*unarchiver)->decodeObject<ZAZBarEntity>(platform::kDefaultArchiveTopKey);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->likeCount, 5);
    EXPECT_EQ(back->commentCount, 2);
    EXPECT_EQ(back->shareCount, 1);
    EXPECT_TRUE(back->isLike);
    EXPECT_EQ(back->entityKey, "ek7");
    EXPECT_EQ(back->sessionId, "s1");
    EXPECT_EQ(back->viewCount, 0);
    EXPECT_FALSE(back->shareText);

    // The data manager keeps it under "ZAZBarEntity-<identifier>" and reads it back after a restart.
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("item");
    auto manager = ZAZDataManager::currentDataManager();
    manager->setBarEntity(bar);
    // Lets the pending write finish before the registry is reset; otherwise the new manager could
    // look for an entry that is not on disk yet.
    RZCache::currentCache()->waitForDiskOperations();
    EXPECT_TRUE(RZCache::currentCache()->hasCacheForKey("ZAZBarEntity-item"));
    // Drops the managers held in memory, so the "item" manager selected next is a new one and can
    // know "ek7" only from the cache.
    ZAZDataManagerSet::shareInstance().reset();
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("item");
    EXPECT_EQ(ZAZDataManager::currentDataManager()->barEntity()->entityKey, "ek7");
    // No entry is stored for "other" yet. barEntity() still returns an entity, only without a key,
    // so callers can use it without a null test.
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("other");
    EXPECT_FALSE(ZAZDataManager::currentDataManager()->barEntity()->entityKey);

    // writeToCache stores the current data manager's entity again, whichever entity it is called on.
    ZAZDataManager::currentDataManager()->barEntity()->likeCount = 11;
    // Called on a temporary that has no like count set. Reading 11 back after the reset shows that
    // the current manager's entity was written and not the temporary.
    ZAZBarEntity().writeToCache();
    RZCache::currentCache()->waitForDiskOperations();
    ZAZDataManagerSet::shareInstance().reset();
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("other");
    EXPECT_EQ(ZAZDataManager::currentDataManager()->barEntity()->likeCount, 11);
}

TEST_F(EntitiesTest, UrlResourceTypes) {
    platform::LogCapture log;
    // The refusal lines go to the client's log, so it is switched on around the refused types and
    // off again after counting, which keeps the setting from reaching later tests.
    setClientLogging(true, "");
    RAVazivuUrlResource resource;
    resource.setResourceType(RAVazivuUrlResourceTypeMusic);
    EXPECT_EQ(resource.resourceType(), 3);
    // One value above the highest type, music (3), and one below the default (0). Both fall back
    // to 0 instead of keeping the type set before.
    for (int type : {4, -1}) {
        resource.setResourceType(type);
        EXPECT_EQ(resource.resourceType(), 0) << type;
    }
    // Counts by substring, so whatever precedes the message does not matter. The types 4 and -1
    // add one line each and the valid type 3 adds none, which makes 2.
    int refused = 0;
    for (const auto& line : log.messages("console")) {
        refused += line.find("you must set the resourceType in RAVazivuUrlResourceTypeImage,"
                             "RAVazivuUrlResourceTypeVideo,RAVazivuUrlResourceTypeMusic") != std::string::npos;
    }
    EXPECT_EQ(refused, 2);
    setClientLogging(false, "");
    // With type 0 the URL passed along is not stored; with a real type such as 2 it is.
    resource.setResourceType(0, std::string("u"));
    EXPECT_FALSE(resource.url());
    resource.setResourceType(2, std::string("u"));
    EXPECT_EQ(resource.url(), "u");
    // The factory tests the type it was given, before any correction. A plain 0 gives no object,
    // while 4 gives an object whose type was corrected to 0 and which still keeps its URL, a pair
    // that the setter above does not produce for a plain 0.
    EXPECT_EQ(RAVazivuUrlResource::initWithSnsResourceType(0, std::string("u")), nullptr);
    auto odd = RAVazivuUrlResource::initWithSnsResourceType(4, std::string("u"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->resourceType(), 0);
    EXPECT_EQ(odd->url(), "u");
}

TEST_F(EntitiesTest, CommentAges) {
    // Divisions drop the remainder, and a unit gives way only when its count passes 60 minutes or
    // 24 hours. So 3659 / 60 is 60 minutes, 3660 / 60 would be 61 and becomes 3660 / 3600 = 1
    // hour; 89999 / 3600 is 24 hours, and 90000 / 3600 = 25 becomes 1 day. Ages in the future are
    // not rejected: -59 shows as 0 seconds and -120 as -2 minutes.
    struct Case {
        std::int64_t age;
        const char* text;
    } cases[] = {{0, "0 秒前"},       {59, "59 秒前"},       {-59, "0 秒前"},       {60, "1 分钟前"},
                 {3599, "59 分钟前"}, {3659, "60 分钟前"},   {3660, "1 小时前"},    {86400, "24 小时前"},
                 {89999, "24 小时前"}, {90000, "1 天前"},   {-120, "-2 分钟前"}};
    for (const auto& c : cases) EXPECT_EQ(ZAZCommentEntity::dateStringForAge(c.age), c.text) << c.age;
    ZAZCommentEntity comment;
    double now = platform::Date{clock->now()}.unix();
    // dateInterval is in milliseconds, while the clock gives seconds. The cast drops the fraction
    // before multiplying, so the comment is at least 3660 seconds old and cannot slip back under
    // the limit for hours.
    comment.dateInterval = static_cast<std::int64_t>(now - 3660) * 1000;
    EXPECT_EQ(comment.getDateString(), "1 小时前");

    // Archived under its six keys, the time as a double, and back.
    registerShareArchiveClasses();
    comment.uid = "u1";
    comment.content = "nice";
    comment.nickName = "Ann";
    comment.userAvatar = "http://x.invalid/a.png";
    comment.location = RAVazivuLocation{39.9, 116.4};
    auto bytes = platform::archive(std::make_shared<const ZAZCommentEntity>(comment));
    ASSERT_TRUE(bytes.ok());
    auto unarchiver = platform::KeyedUnarchiver::open(bytes->view());
    ASSERT_TRUE(unarchiver.ok());
    auto back = (*unarchiver)->decodeObject<ZAZCommentEntity>(platform::kDefaultArchiveTopKey);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid, "u1");
    EXPECT_EQ(back->content, "nice");
    EXPECT_EQ(back->nickName, "Ann");
    EXPECT_EQ(back->userAvatar, "http://x.invalid/a.png");
    EXPECT_EQ(back->location, comment.location);
    // The detour through a double loses nothing: a double holds whole numbers exactly up to 2^53,
    // about 9.0e15, and millisecond times are around 1e12.
    EXPECT_EQ(back->dateInterval, comment.dateInterval);
    EXPECT_NE(back->description().find("_content = nice"), std::string::npos) << back->description();
    EXPECT_NE(back->description().find("_nickName = Ann"), std::string::npos);
    // The description leaves out the user id although the entity holds one, as the check on uid
    // above shows.
    EXPECT_EQ(back->description().find("_uid"), std::string::npos);
}

TEST_F(EntitiesTest, UserIdNullTestAndFallbacks) {
    auto& users = ZAZUserManager::shareInstance();
    EXPECT_FALSE(ZAZUserManager::isUidAvailable(std::nullopt));
    // The word is looked for anywhere in the id, not compared with the whole of it, so an id that
    // merely contains it is refused too.
    EXPECT_FALSE(ZAZUserManager::isUidAvailable(std::string("xNULLx")));
    EXPECT_TRUE(ZAZUserManager::isUidAvailable(std::string("u42")));
    EXPECT_FALSE(users.uid());
    // The document entry is named "uid-" followed by the application key, so the key must be set
    // before uid() can find it.
    ZAZDataManagerSet::shareInstance().setAppkey(testsupport::kShareAppKey);
    ZAZCacheManager::shareInstance().setValueInDocument(std::string("doc-uid"), "uid-9c41e07b2d6a58f3e1b0c7d4");
    EXPECT_EQ(users.uid(), "doc-uid");
    // The value has reached the user defaults through setUid. That is why the reload ends with
    // "NuLL" again and not with the document's "doc-uid".
    users.setUid(std::string("NuLL"));
    // A held "null" id is reloaded from the user defaults, which give it back unchanged.
    EXPECT_EQ(users.uid(), "NuLL");
    // Without a stored setting the answer is true, and that answer is written to the user
    // defaults, as the direct read on the next line shows. Later reads follow the defaults, so a
    // change made there takes effect at once.
    EXPECT_TRUE(users.useLocation());
    EXPECT_TRUE(platform::UserDefaults::standard()->boolForKey("userUseLocationSetting"));
    (void)platform::UserDefaults::standard()->setBool("userUseLocationSetting", false);
    EXPECT_FALSE(users.useLocation());
}

TEST_F(EntitiesTest, TokenValidityAndPlatformTypes) {
    // Leaves expirationDate unset when no time is given, so that an account without an expiry can
    // be told from one that has expired.
    auto store = [](const char* key, std::optional<std::string> usid, std::optional<double> expires) {
        auto account = RAVazivuAccountEntity::initWithPlatformName(key);
        account->usid = std::move(usid);
        if (expires) account->expirationDate = platform::Date{*expires};
        RAVazivuAccountManager::setSnsAccount(account);
    };
    double now = clock->now();
    store("sina", "s", std::nullopt);
    store("kestrel", "k", now + 10);
    store("renren", "r", now - 10);
    store("douban", std::nullopt, std::nullopt);
    store("plaza", "", now);  // an empty usid counts; expiring exactly now is still valid
    // An account without an expiry date counts as unexpired. Of the dated ones, kestrel has 10
    // seconds left and renren ended 10 seconds ago; douban fails earlier, for want of a usid.
    EXPECT_TRUE(RAVazivuAccountManager::isOauthAndTokenNotExpired("sina"));
    EXPECT_TRUE(RAVazivuAccountManager::isOauthAndTokenNotExpired("kestrel"));
    EXPECT_FALSE(RAVazivuAccountManager::isOauthAndTokenNotExpired("renren"));
    EXPECT_FALSE(RAVazivuAccountManager::isOauthAndTokenNotExpired("douban"));
    EXPECT_TRUE(RAVazivuAccountManager::isOauthAndTokenNotExpired("plaza"));
    EXPECT_TRUE(RAVazivuAccountManager::isOauthWithPlatform("plaza"));
    {
        // A key the configured list lacks is named in the client's log, with the registry's header.
        platform::LogCapture log;
        setClientLogging(true, "");
        EXPECT_FALSE(RAVazivuAccountManager::isOauthWithPlatform("nowhere"));
        EXPECT_FALSE(RAVazivuAccountManager::isOauthWithPlatform("douban"));  // configured: no line
        setClientLogging(false, "");
        const auto lines = log.messages("console");
        ASSERT_EQ(lines.size(), 1u);
        // The search text starts at the closing bracket of the header, so the changing part in
        // front of it is not compared.
        EXPECT_NE(lines[0].find("] - platformType nowhere error, you should use platformType in "
                                "`RAVazivuSnsPlatformManager.h`, such as RZShareToSina. \n"),
                  std::string::npos)
            << lines[0];
    }
    // Five accounts are stored by now, four of them with a usid, and still none counts as a login.
    // The anonymous flag alone is enough for isLogin.
    EXPECT_FALSE(RAVazivuAccountManager::isLoginWithSnsAccount());
    RAVazivuAccountManager::setIsLoginWithAnonymous(true);
    EXPECT_TRUE(RAVazivuAccountManager::isLogin());

    struct Case {
        const char* key;
        bool valid;
    } cases[] = {{"plaza", true}, {"sina", true}, {"douban", true}, {"email", false}, {"sms", false},
                 {"facebook", false}, {"unknown", false}};
    // Validity belongs to the platform and not to the stored account: douban is valid although its
    // account has no usid, and facebook is not although it has share data of its own.
    for (const auto& c : cases) EXPECT_EQ(ZAZUserManager::isPlatformTypeValid(c.key), c.valid) << c.key;
}

TEST_F(EntitiesTest, CountersLiveInTheUserDefaults) {
    auto& counters = RAVazivuOpAnalytics::shareInstance();
    RAVazivuOpAnalytics::postSocialAnalytics("16");
    RAVazivuOpAnalytics::postSocialAnalytics("16");
    // The key is put together as "3" + "+" + "14" + "-" + 19, the last being the type number of
    // "sms". Without the optional parts it is the operation alone, as in "16".
    RAVazivuOpAnalytics::postSocialAnalytics("14", std::string("3"), std::string("sms"));
    // The counts are kept as strings. The extra parentheses are needed because the preprocessor
    // would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(counters.opDictionary(), (platform::Dictionary{{"16", "2"}, {"3+14-19", "1"}}));
    auto defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults->integerForKey("RAVazivuOpCount"), 3);
    // A restart keeps them; a stored "count" entry is dropped on load.
    auto stored = *defaults->dictionaryForKey("RAVazivuOpDictioanry");
    stored.set("count", "9");
    (void)defaults->setDictionary("RAVazivuOpDictioanry", stored);
    // The total comes from its own key, so it stays 3 and is not taken from the planted "count" of
    // 9.
    counters.reload();
    EXPECT_EQ(counters.count(), 3);
    EXPECT_FALSE(counters.opDictionary().contains("count"));
    // A platform without a type is counted under type 0. This is the fourth operation and "5" is
    // the fifth, so the next one reaches the limit of six.
    RAVazivuOpAnalytics::postSocialAnalytics("4", std::nullopt, std::string("nowhere"));
    EXPECT_TRUE(counters.opDictionary().contains("4-0"));
    RAVazivuOpAnalytics::postSocialAnalytics("5");
    // The sixth count reports (no application key here, so nothing is built) and starts again.
    RAVazivuOpAnalytics::postSocialAnalytics("6");
    EXPECT_EQ(counters.count(), 0);
    EXPECT_TRUE(counters.opDictionary().empty());
    EXPECT_EQ(defaults->integerForKey("RAVazivuOpCount"), 0);
    // The restart of the counters reaches the defaults too, where an empty dictionary is stored; a
    // removed entry would not compare equal here.
    EXPECT_EQ(defaults->dictionaryForKey("RAVazivuOpDictioanry"), platform::Dictionary{});
}

TEST_F(EntitiesTest, StoredCountersAtTheirLimitsStayThere) {
    auto defaults = platform::UserDefaults::standard();
    auto& counters = RAVazivuOpAnalytics::shareInstance();
    // Hostile or worn values in the defaults: a count at the 64-bit limit, a negative one, a huge operation count.
    (void)defaults->setDictionary("RAVazivuOpDictioanry",
                                  platform::Dictionary{{"16", "9223372036854775807"}, {"17", "-4"}, {"18", 1e300}});
    (void)defaults->setInteger("RAVazivuOpCount", std::int64_t{1} << 40);
    counters.reload();
    // The stored total, 2^40, is cut to 6 on load, so a single further operation is enough to
    // trigger the report and bring the total back to 0.
    EXPECT_EQ(counters.count(), 6);
    RAVazivuOpAnalytics::postSocialAnalytics("16");  // the seventh: a report (no application key: nothing built)
    EXPECT_EQ(counters.count(), 0);
    (void)defaults->setDictionary("RAVazivuOpDictioanry",
                                  platform::Dictionary{{"16", "9223372036854775807"}, {"17", "-4"}, {"18", 1e300}});
    // The report left the stored total at 0, so the three operations below make 3. That stays
    // under six, and the entries survive long enough to be compared.
    counters.reload();
    for (const char* key : {"16", "17", "18"}) RAVazivuOpAnalytics::postSocialAnalytics(key);
    // Adding one to the 64-bit maximum leaves it there instead of wrapping round. The negative
    // count is taken as 0, so -4 becomes 1, and 1e300 is cut to the same maximum.
    EXPECT_EQ(counters.opDictionary(), (platform::Dictionary{{"16", "9223372036854775807"}, {"17", "1"},
                                                             {"18", "9223372036854775807"}}));
}

TEST_F(EntitiesTest, DescriptorEscaping) {
    EXPECT_EQ(ZAZDataManager::encodeDescriptor("RAVazivuDefault"), "RAVazivuDefault");
    // Hyphen, underscore and dot pass unchanged, while the tilde is escaped as well.
    EXPECT_EQ(ZAZDataManager::encodeDescriptor("a b/c?d~e-f_g.h"), "a%20b%2Fc%3Fd%7Ee-f_g.h");
    // Without removing the escapes first, the percent sign would be escaped again and give
    // "a%2520b".
    EXPECT_EQ(ZAZDataManager::encodeDescriptor("a%20b"), "a%20b");  // escapes removed first
    // "%zz" is not a valid escape, so nothing is removed and the percent sign itself is encoded.
    EXPECT_EQ(ZAZDataManager::encodeDescriptor("%zz"), "%25zz");
    // Escaping works on UTF-8 bytes: this one letter has two, C3 and A9.
    EXPECT_EQ(ZAZDataManager::encodeDescriptor("é"), "%C3%A9");
}

TEST_F(EntitiesTest, RegistryLookupsMoveTheCurrentIdentifier) {
    auto& registry = ZAZDataManagerSet::shareInstance();
    // The failed lookup returns null but still moves the current identifier to "never". As no
    // manager exists under it, currentDataManager falls back to the default one.
    EXPECT_EQ(ZAZDataManager::getDataManager("never"), nullptr);
    EXPECT_EQ(registry.currentDataHash(), "never");
    EXPECT_EQ(ZAZDataManager::currentDataManager()->identifier(), "RAVazivuDefault");
    registry.setDataManagerWithHash("a");
    // An empty identifier is ignored, and "a" stays current.
    registry.setDataManagerWithHash("");
    EXPECT_EQ(registry.currentDataHash(), "a");
    auto a = ZAZDataManager::currentDataManager();
    // Called only for its side effect: looking up a manager makes it the current one, so code that
    // merely wants to read another manager must select its own again.
    ZAZDataManager::getDataManager("RAVazivuDefault");
    EXPECT_NE(ZAZDataManager::currentDataManager(), a);
    // The lookup hands out the very manager made before, so what it holds is still there after a
    // switch away and back.
    EXPECT_EQ(ZAZDataManager::getDataManager("a"), a);
}

}  // namespace
