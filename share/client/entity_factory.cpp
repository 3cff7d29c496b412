/*
 * Turns parsed server replies into the objects the client keeps: bar counts go to the data
 * manager, accounts and friends to the user manager, and any envelope can become a response
 * record. The action number held by the shared factory picks the parser in saveObjects and is
 * stamped on the record in makeResponse, so setConfig has to come before either call. The payload
 * parsers work in two passes: the first only checks shape, the second builds objects and hands
 * them to the managers. That split is what lets a false answer leave the stores as they were.
 */
#include "share/client/entity_factory.h"

#include "platform/core/checked.h"
#include "platform/core/format.h"
#include "platform/core/text.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/user_manager.h"

#include <climits>

namespace {

// Listed accounts under these keys also have their usid gathered for comment sharing. The match is
// exact, so the case of the reply's key matters.
constexpr const char* kCommentSharePlatforms[] = {"sina", "kestrel", "plaza", "renren", "douban"};

// A reply value read as text: strings as they are, numbers in decimal; nothing for anything else.
std::optional<std::string> textOf(const platform::Value& value) {
    if (const auto* text = value.stringIf()) return *text;
    if (value.isInt() || value.isUInt()) return value.isInt() ? std::to_string(*value.intIf()) : std::to_string(*value.uintIf());
    if (const auto* decimal = value.decimalIf()) return decimal->text();
    // "%g" keeps six significant digits: 2.5 reads "2.5", but 1234567.0 reads "1.23457e+06".
    if (value.isDouble()) return platform::format("%g", *value.doubleIf());
    return std::nullopt;
}

// The integer value of a count: numbers and decimal texts (read as far as they are digits); absent and other
// values give 0. A value beyond `int`'s range gives nothing: the reply has the wrong shape.
std::optional<int> intOf(const platform::Value& value) {
    // Text goes through a 64-bit number first, so "3000000000" is seen to exceed 2147483647 and
    // gives nothing instead of wrapping.
    if (const auto* text = value.stringIf()) return platform::intIfInRange(platform::longLongValue(*text));
    if (const auto* decimal = value.decimalIf()) return platform::intIfInRange(decimal->toDouble());
    if (const auto* real = value.doubleIf()) return platform::intIfInRange(*real);
    if (const auto* whole = value.uintIf()) {
        // The comparison is made in 64 bits before narrowing: 2147483647 passes, 2147483648 gives
        // nothing.
        return *whole > static_cast<std::uint64_t>(INT_MAX) ? std::nullopt : std::optional<int>(static_cast<int>(*whole));
    }
    return platform::intIfInRange(value.toInt64());
}

// Null counts as absent, so an optional field may be missing, while a dictionary or array in its
// place fails because textOf finds no text in it.
bool isTextOrAbsent(const platform::Value& value) { return value.isNull() || textOf(value).has_value(); }

// The entry itself must be a dictionary, though its four fields may be missing. The account parser
// relies on this when it dereferences dictionaryIf() without a further check.
bool isAccountEntry(const platform::Value& value) {
    const auto* entry = value.dictionaryIf();
    if (!entry) return false;
    for (const char* key : {"username", "icon", "usid", "profile_url"}) {
        if (!isTextOrAbsent(entry->get(key))) return false;
    }
    return true;
}

// The envelope's "data"; nothing when it has none. An envelope without "data" (a bare status and message) carries
// no payload, so it never stands in for one: stores change only on a whole reply.
const platform::Value* payloadOf(const platform::Value& envelope) {
    // The result points into the envelope, so it is usable only while the envelope lives.
    return envelope.dictionaryIf() ? envelope.dictionaryIf()->find("data") : nullptr;
}

}  // namespace

// An "st" of the text "200" passes as well as the number. An out-of-range "st" makes intOf empty,
// which never equals the success code.
bool isSuccessEnvelope(const std::optional<platform::Value>& envelope) {
    return envelope && envelope->isDictionary() && intOf((*envelope)["st"]) == kRAVazivuResponseSuccess;
}

ZAZEntityFactory& ZAZEntityFactory::sharedInstance() {
    // Allocated once and never deleted, so code that runs during program exit can still use the
    // factory.
    static ZAZEntityFactory* factory = new ZAZEntityFactory;
    return *factory;
}

void ZAZEntityFactory::saveObjects(const std::optional<platform::Value>& envelope, const RAVazivuJobParams& params) {
    if (!isSuccessEnvelope(envelope)) return;
    const platform::Value* found = payloadOf(*envelope);
    if (!found) {
        clientLog(platform::format("the reply to action %d carries no data: nothing is stored", factoryConfig_));
        return;
    }
    const platform::Value& payload = *found;
    switch (factoryConfig_) {
        case kActionBarInfo: makeSocialBarDataFromDictionary(payload); break;
        case kActionAccounts: makeAccountDicFromDictionry(payload); break;
        // The friends reply does not name its platform; the job's "displayName" supplies the key
        // the friends are filed under.
        case kActionFriends: makeFriendDicFromDictioanry(payload, params.values.get("displayName").toString()); break;
        default: break;
    }
}

// Unlike saveObjects, this accepts failed and missing envelopes: without a dictionary the record
// keeps its initial values apart from the type.
RAVazivuResponseEntityPtr ZAZEntityFactory::makeResponse(const std::optional<platform::Value>& envelope) {
    auto response = std::make_shared<RAVazivuResponseEntity>();
    if (envelope && envelope->isDictionary()) {
        // A missing or out-of-range "st" is recorded as 0.
        response->setResponseCode(intOf((*envelope)["st"]).value_or(0));
        if (auto message = textOf((*envelope)["msg"])) response->setMessage(*message);
        // Only a dictionary is taken over; a "data" of another type leaves the record's data
        // unset.
        if (const auto* data = (*envelope)["data"].dictionaryIf()) response->setData(*data);
    }
    response->setResponseType(factoryConfig_);
    // The data manager and the caller share one object, so a later change by either is seen by
    // both.
    ZAZDataManager::currentDataManager()->responseEntity = response;
    return response;
}

bool ZAZEntityFactory::makeSocialBarDataFromDictionary(const platform::Value& payload) {
    const auto* bar = payload.dictionaryIf();
    if (!bar) return false;
    for (const char* key : {"cm", "lk", "pv", "sn", "sid", "uid", "ek"}) {
        if (!isTextOrAbsent(bar->get(key))) return false;
    }
    // Ranges are checked before anything is built, which is why the counts below can be
    // dereferenced without a test. A missing count passes here and becomes 0.
    for (const char* key : {"cm", "lk", "pv", "sn"}) {
        if (!intOf(bar->get(key))) {
            clientLog(platform::format("server data error!! the bar reply's \"%s\" is out of range", key));
            return false;
        }
    }
    // The like flag may come as a bool, a number or text; a container is a wrong shape.
    const platform::Value& liked = bar->get("fr");
    if (!liked.isNull() && !liked.isBool() && !liked.isNumber() && !liked.isString()) return false;

    auto manager = ZAZDataManager::currentDataManager();
    auto entity = std::make_shared<ZAZBarEntity>();
    entity->commentCount = *intOf(bar->get("cm"));
    entity->likeCount = *intOf(bar->get("lk"));
    entity->viewCount = *intOf(bar->get("pv"));
    entity->shareCount = *intOf(bar->get("sn"));
    entity->sessionId = textOf(bar->get("sid"));
    auto uid = textOf(bar->get("uid"));
    auto& users = ZAZUserManager::shareInstance();
    users.setUid(uid);
    if (!liked.isNull()) {
        // Text counts as liked when it reads as a non-zero number or is exactly "true": "1" and
        // "true" give true, "0" and "false" give false.
        entity->isLike = liked.stringIf() ? platform::intValue(*liked.stringIf()) != 0 || *liked.stringIf() == "true"
                                          : liked.toBool();
    }
    entity->entityKey = textOf(bar->get("ek"));
    // Reads from the entity still installed in the manager, so it has to run before setBarEntity
    // replaces that one.
    entity->takeContentFrom(*manager->barEntity());
    manager->setBarEntity(entity);
    users.setUid(uid);
    return true;
}

bool ZAZEntityFactory::makeAccountDicFromDictionry(const platform::Value& payload) {
    if (payload.isNull()) {
        clientConsole("server data error!! for you must delete the original app after you change the appkey!! ");
        return false;
    }
    const auto* root = payload.dictionaryIf();
    // A null value stands in when the payload is not a dictionary, so these references stay valid
    // until the shape check rejects the reply.
    const platform::Value& listed = root ? root->get("accounts") : platform::Value::nullValue();
    const platform::Value& login = root ? root->get("loginaccount") : platform::Value::nullValue();
    bool shaped = root && (listed.isNull() || listed.isDictionary()) && isTextOrAbsent(root->get("default")) &&
                  isTextOrAbsent(root->get("username")) && (login.isNull() || login.isDictionary());
    if (shaped && listed.isDictionary()) {
        for (const auto& [key, entry] : *listed.dictionaryIf()) shaped = shaped && isAccountEntry(entry);
    }
    if (shaped && login.isDictionary() && !login.dictionaryIf()->empty()) {
        // Only the first login entry is checked, because only the first is read further down.
        shaped = isAccountEntry(login.dictionaryIf()->begin()->second);
    }
    if (!shaped) {
        clientLog("server data error!! exception is the accounts reply has the wrong shape");
        return false;
    }

    auto& users = ZAZUserManager::shareInstance();
    RAVazivuAccountMap accounts;
    // The whole account map is replaced at the end, so these two are carried over first; otherwise
    // a reply that does not list them would drop them.
    for (const char* kept : {"facebook", "twitter"}) {
        if (auto account = users.account(kept)) accounts[kept] = account;
    }
    platform::Dictionary commentShare;
    auto fill = [](RAVazivuAccountEntity& account, const platform::Dictionary& entry) {
        account.userName = textOf(entry.get("username"));
        account.iconURL = textOf(entry.get("icon"));
        account.usid = textOf(entry.get("usid"));
        account.profileURL = textOf(entry.get("profile_url"));
    };
    if (listed.isDictionary()) {
        for (const auto& [key, entry] : *listed.dictionaryIf()) {
            // A known account's entity is refilled instead of replaced, and a new one is made only
            // for a platform not yet stored. Fields missing from the entry become empty and do not
            // keep their old value.
            auto account = users.account(key);
            if (!account) account = RAVazivuAccountEntity::initWithPlatformName(key);
            fill(*account, *entry.dictionaryIf());
            accounts[key] = account;
            for (const char* platformKey : kCommentSharePlatforms) {
                if (key == platformKey && account->usid) commentShare.set(key, *account->usid);
            }
        }
    }
    if (auto name = textOf(root->get("default"))) {
        auto account = std::make_shared<RAVazivuAccountEntity>();
        account->userName = name;
        account->platformName = "defaultAccount";
        accounts["defaultAccount"] = account;
    }
    if (login.isDictionary() && !login.dictionaryIf()->empty()) {
        // The first key with its own value.
        const auto& [key, entry] = *login.dictionaryIf()->begin();
        // A fresh entity is used, so the login account stays separate from the same platform's
        // listed entry.
        auto account = RAVazivuAccountEntity::initWithPlatformName(key);
        fill(*account, *entry.dictionaryIf());
        accounts["loginAccount"] = account;
    }
    if (auto name = textOf(root->get("username"))) users.setUserName(*name);
    platform::Dictionary described;
    // The description has to be built before the map is moved into the user manager below.
    for (const auto& [key, account] : accounts) described.set(key, account->descriptionDictionary());
    clientLog("newSnsAccount is " + platform::describe(platform::Value(described)));
    users.setCommentShareAccountDic(commentShare);
    users.setSnsAccountDictionary(std::move(accounts));
    return true;
}

bool ZAZEntityFactory::makeFriendDicFromDictioanry(const platform::Value& payload, const std::string& platformKey) {
    const auto* friends = payload.dictionaryIf();
    if (!friends) return false;
    // The whole reply is checked before the first entity is built, so one malformed friend rejects
    // them all. An empty dictionary passes and hands over an empty map.
    for (const auto& [usid, entry] : *friends) {
        const auto* fields = entry.dictionaryIf();
        if (!fields) return false;
        for (const char* key : {"link_name", "name", "profile_image_url", "pinyin"}) {
            if (!isTextOrAbsent(fields->get(key))) return false;
        }
    }
    ZAZFriendMap collected;
    for (const auto& [usid, entry] : *friends) {
        auto entity = std::make_shared<ZAZFriendEntity>();
        const auto& fields = *entry.dictionaryIf();
        entity->linkName = textOf(fields.get("link_name"));
        entity->name = textOf(fields.get("name"));
        entity->imageURL = textOf(fields.get("profile_image_url"));
        entity->pinyin = textOf(fields.get("pinyin"));
        // The usid comes from the dictionary key, not from a field of the entry.
        entity->usid = usid;
        collected[usid] = entity;
    }
    ZAZUserManager::shareInstance().setFriendsDictionary(collected, platformKey);
    return true;
}
