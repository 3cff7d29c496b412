/*
 * Turns an action number and its parameters into a job that holds what a transfer needs: path,
 * form body, picture and kind of request. createSocialJob checks the app key, has liveContext
 * gather the managers' state into one context, and gives that to makeJob, which works from the
 * context instead of asking the managers itself. The body builders start from the context's common
 * form and hand a picture back through a reference; a picture turns a plain form post into a
 * multipart one. A request that cannot do without a missing value yields a null job and a reason,
 * while other gaps become "(null)" or "-1", or the field is left out.
 */
#include "share/client/job.h"

#include "platform/core/checked.h"
#include "platform/core/format.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/clock.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/job_transport.h"
#include "share/client/rz_utils.h"
#include "share/client/protocol.h"
#include "share/client/user_manager.h"
#include "share/platforms/sns_platform.h"

#include <climits>
#include <cmath>
#include <ctime>

namespace {

// An absent text becomes the literal "(null)", so a path or body that uses it keeps its shape and
// the job is still made.
std::string orNull(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

// A missing key and a value that is not a string end the same way: a number stored under the key
// gives "(null)", not its digits.
std::string stringParam(const RAVazivuJobParams& params, std::string_view key) {
    const platform::Value* value = params.values.find(key);
    return value && value->stringIf() ? *value->stringIf() : std::string("(null)");
}

// For callers that must tell a missing text from a present one, to refuse, to skip a field or to
// use another default. An empty string counts as present.
std::optional<std::string> optionalParam(const RAVazivuJobParams& params, std::string_view key) {
    const platform::Value* value = params.values.find(key);
    if (value && value->stringIf()) return *value->stringIf();
    return std::nullopt;
}

// Drops the part below a millisecond instead of rounding: 1.2345 seconds is 1234.5 ms and gives
// "1234". Present-day values have 13 digits, which is why the cast goes to long long.
std::string millisecondsText(double unixSeconds) {
    return platform::format("%lld", static_cast<long long>(std::floor(unixSeconds * 1000.0)));
}

// The text a date describes itself with: "2014-05-06 07:08:09 +0000".
std::string dateDescription(platform::Date date) {
    // floor, not a bare cast, puts a fractional time before 1970 in the second it belongs to: -0.5
    // becomes -1, shown as 23:59:59 on 1969-12-31, where a cast would give 0 and show 1970.
    std::time_t seconds = static_cast<std::time_t>(std::floor(date.unix()));
    std::tm parts{};
    // The fixed "+0000" in the format below is true only because the fields are taken in UTC;
    // local time here would make the text wrong.
    gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

// The characters of a text in reverse order (whole UTF-8 sequences kept together).
std::string reversedCharacters(const std::string& text) {
    // In UTF-16 a character takes one unit or a surrogate pair, so walking backwards needs just
    // one look at the unit before.
    std::u16string wide = platform::utf8ToUtf16(text);
    std::u16string out;
    // i is the end of the part not yet copied. For a, b and one emoji (4 units), i = 4 finds a low
    // surrogate at 3, steps back to 2 and copies both units in their own order; then b and a
    // follow. The start > 0 test keeps a lone low surrogate at index 0 from stepping below zero.
    for (std::size_t i = wide.size(); i > 0;) {
        std::size_t start = i - 1;
        if (start > 0 && wide[start] >= 0xDC00 && wide[start] <= 0xDFFF) --start;
        out.append(wide, start, i - start);
        i = start;
    }
    return platform::utf16ToUtf8(out);
}

// Empty in three cases callers cannot tell apart: the context has no lookup, the lookup knows no
// such account, or the account has no usid.
std::optional<std::string> accountUsid(const RAVazivuJobContext& context, const std::string& key) {
    if (!context.accountFor) return std::nullopt;
    auto account = context.accountFor(key);
    return account ? account->usid : std::nullopt;
}

// A request whose path or body lacks a value it needs is not made: said on the console, and the reason handed back.
void refuse(int action, std::string* refusal, const char* what) {
    clientConsole(platform::format("RAVazivu----action %d is not sent: %s", action, what));
    // The caller may pass no place for the reason; the console line is then the only notice.
    if (refusal) *refusal = what;
}

}  // namespace

RAVazivuJobFactory& RAVazivuJobFactory::sharedInstance() {
    // The instance is made on the first call and is not destroyed at exit, so code that runs
    // during static destruction can still use it.
    static RAVazivuJobFactory* factory = new RAVazivuJobFactory;
    return *factory;
}

// Reads the current data manager at the time of the call; an entity without a key gives "-1", the
// same fallback makeJob puts into its paths.
std::string RAVazivuJobFactory::getEntityKey() {
    auto entity = ZAZDataManager::currentDataManager()->barEntity();
    return entity->entityKey ? *entity->entityKey : std::string("-1");
}

// Collects the managers' state once, so the path and the body of one job are built from the same
// values. The app key is not checked here; createSocialJob does that first. The current manager
// must have a bar entity, since its key is read without a test.
RAVazivuJobContext RAVazivuJobFactory::liveContext() {
    RAVazivuJobContext context;
    auto& registry = ZAZDataManagerSet::shareInstance();
    auto manager = ZAZDataManager::currentDataManager();
    auto& users = ZAZUserManager::shareInstance();
    auto& protocol = ZAZProtocol::sharedInstance();
    context.appkey = registry.appkey();
    context.barEntity = manager->barEntity();
    context.entityKey = context.barEntity->entityKey;
    context.uid = users.uid();
    context.firstUse = protocol.firstUse();
    context.typeString = protocol.typeString;
    context.snsEntity = manager->snsEntity;
    context.currentComment = manager->currentComment;
    context.commentShareAccounts = users.commentShareAccountDic();
    // The three lookups run when a body or path asks for them, not now, so an account is looked up
    // as it stands while the job is being built. A context made by hand may leave them empty; the
    // builders test for that.
    context.accountFor = [](const std::string& key) { return ZAZUserManager::shareInstance().account(key); };
    context.shareTypeFor = [](const std::string& key) {
        return RAVazivuSnsPlatformManagerInternal::getSnsPlatformType(key);
    };
    // A key without a descriptor gives no name, and getBindingBaseDictionary then leaves "sns"
    // out.
    context.descriptorNameFor = [](const std::string& key) -> std::optional<std::string> {
        auto descriptor = RAVazivuSnsPlatformManager::getSocialPlatformWithName(key);
        if (!descriptor) return std::nullopt;
        return descriptor->platformName();
    };
    context.hostFrameworkVersion = registry.cocos2dxVersion;
    // Must come after the app key, entity key and uid are filled in above, because the common
    // query and form are both derived from these three.
    ZAZCommonValues values{context.appkey, context.entityKey.value_or("-1"), context.uid};
    context.query = protocol.baseString(values);
    context.bodyForm = protocol.baseDictionary(values);
    // One reading of the clock, in Unix seconds, serves as the comment's "dt" and as the starting
    // point for a token's "expires_in".
    context.now = platform::Date{platform::Clock::current()}.unix();
    return context;
}

// Null means either that there is no app key or that makeJob refused. Only the second writes to
// refusal, so a caller should clear it beforehand to tell the two apart.
RAVazivuJobPtr RAVazivuJobFactory::createSocialJob(int actionType, const RAVazivuJobParams& params,
                                                   std::string* refusal) {
    std::string appkey = ZAZDataManagerSet::shareInstance().appkey();
    if (appkey.empty()) {
        clientConsole(kNoAppKeyWarning);
        return nullptr;
    }
    auto context = liveContext();
    clientLog(platform::format("createSocialAction uid is %s", orNull(context.uid).c_str()));
    // The time-out belongs to the shared client, not to the job; it is read from there when the
    // job's request is queued.
    RAVazivuHttpClient::sharedInstance()->setTimeoutInterval(kRAVazivuJobTimeout);
    auto job = makeJob(actionType, params, context, refusal);
    // Ties the job to the data manager that is current now. makeJob does not set this, so a job
    // taken straight from makeJob lacks it.
    if (job) job->dataManagerHash = ZAZDataManagerSet::shareInstance().currentDataHash();
    return job;
}

// Makes a job that carries just its number, parameters and data manager hash: no context is read,
// no path or body is built, and the app key is not asked for.
RAVazivuJobPtr RAVazivuJobFactory::createVirtualSocialJob(int actionType, const RAVazivuJobParams& params) {
    RAVazivuHttpClient::sharedInstance()->setTimeoutInterval(kRAVazivuJobTimeout);
    auto job = std::make_shared<RAVazivuJob>();
    job->actionType = actionType;
    job->paramDic = params;
    job->dataManagerHash = ZAZDataManagerSet::shareInstance().currentDataHash();
    return job;
}

// pic is an output: it is assigned only when a picture is to go along and is otherwise left as the
// caller passed it, which keeps makeJob on a plain form post.
platform::Dictionary RAVazivuJobFactory::getPostCommentBaseDictionary(const RAVazivuJobContext& context,
                                                                      RAVazivuShareImage& pic) {
    platform::Dictionary body = context.bodyForm;
    body.set("opid", "5");
    if (context.currentComment && context.currentComment->location) {
        body.set("lc", locationText(*context.currentComment->location));
    }
    // The accounts travel as JSON text inside one form field. With no accounts the field is
    // absent; if the conversion fails it is present but empty.
    if (!context.commentShareAccounts.empty()) body.set("sns", RZUtils::JSONFragment(context.commentShareAccounts).value_or(""));
    if (context.currentComment && context.currentComment->content) body.set("ct", *context.currentComment->content);
    if (context.barEntity && context.barEntity->commentText) body.set("tpt", *context.barEntity->commentText);
    // The comment's image is sent only if the comment is also shared to some account or typeString
    // is "1"; having an image is not enough.
    if (context.barEntity && context.barEntity->commentImage &&
        (!context.commentShareAccounts.empty() || context.typeString == "1")) {
        pic = context.barEntity->commentImage;
    }
    body.set("dt", millisecondsText(context.now));
    return body;
}

// "sid" is sent even without a session, as "(null)", while a missing uid leaves its field out.
// like goes into "st" unchanged, so a missing parameter arrives there as "(null)" from
// stringParam.
platform::Dictionary RAVazivuJobFactory::getPostLikeBaseDictionary(const RAVazivuJobContext& context,
                                                                   const std::string& like) {
    platform::Dictionary body = context.bodyForm;
    body.set("opid", "6");
    body.set("sid", orNull(context.barEntity ? context.barEntity->sessionId : std::nullopt));
    if (context.uid) body.set("uid", *context.uid);
    body.set("st", like);
    return body;
}

// "sns" carries the name from the platform's descriptor, not the key that was passed in.
platform::Dictionary RAVazivuJobFactory::getBindingBaseDictionary(const RAVazivuJobContext& context,
                                                                  const std::string& key) {
    platform::Dictionary body = context.bodyForm;
    body.set("opid", "13");
    if (context.uid) body.set("uid", *context.uid);
    if (context.descriptorNameFor) {
        if (auto name = context.descriptorNameFor(key)) body.set("sns", *name);
    }
    return body;
}

platform::Dictionary RAVazivuJobFactory::getPostShareBaseDictionary(const RAVazivuJobContext& context,
                                                                    const std::string& key, RAVazivuShareImage& pic) {
    platform::Dictionary body = context.bodyForm;
    body.set("opid", "9");
    // Clears any "ct" in the common form, so that the field appears only when a share text is
    // found below.
    body.remove("ct");
    // The text set for this platform wins over the general one of the sns entity. A text that is
    // present but empty still wins, because only absence is tested.
    std::optional<std::string> text;
    if (context.barEntity) {
        if (auto data = context.barEntity->getSnsData(key); data && data->shareText()) text = data->shareText();
    }
    if (!text && context.snsEntity) text = context.snsEntity->shareText;
    if (text) body.set("ct", *text);
    // Two objects decide: the image comes from the bar entity, the permission to send it from the
    // sns entity. Without an sns entity no image goes out.
    if (context.barEntity && hasShareImage(context.barEntity->shareImage) && context.snsEntity &&
        context.snsEntity->isSendImage) {
        pic = context.barEntity->shareImage;
    }
    if (context.snsEntity && context.snsEntity->location) body.set("lc", locationText(*context.snsEntity->location));
    body.set("to", key);
    // A share without a known usid is still made, just without the field; the user info, friends
    // and follow actions refuse in that case.
    if (auto usid = accountUsid(context, key)) body.set("usid", *usid);
    clientLog("share's baseDic is " + platform::describe(platform::Value(body)));
    return body;
}

// Unlike the single share, text and image both come from the sns entity here; the bar entity only
// contributes its extConfig.
platform::Dictionary RAVazivuJobFactory::getPostShareMultiBaseDictionary(const RAVazivuJobContext& context,
                                                                         const RAVazivuJobParams& params,
                                                                         RAVazivuShareImage& pic) {
    platform::Dictionary body = context.bodyForm;
    const RZSSNSEntity* sns = context.snsEntity.get();
    body.set("opid", "17");
    body.remove("ct");
    if (sns && sns->shareText) body.set("ct", *sns->shareText);
    if (sns && hasShareImage(sns->shareImage) && sns->isSendImage) pic = sns->shareImage;
    // The default type means there is no resource to announce, so neither "furl" nor "ftype" is
    // set. Other types are sent one lower: type 3 goes out as "2". Title and author are added only
    // alongside a resource.
    if (sns && sns->isSendUrlResource && sns->urlResource &&
        sns->urlResource->resourceType() != RAVazivuUrlResourceTypeDefault) {
        body.set("furl", orNull(sns->urlResource->url()));
        body.set("ftype", std::to_string(sns->urlResource->resourceType() - 1));
        if (context.barEntity && context.barEntity->extConfig) {
            // An extConfig must come with its kestrelData, and likewise its renrenData below,
            // since both are dereferenced without a test.
            const auto& kestrel = *context.barEntity->extConfig->kestrelData;
            if (kestrel.title) body.set("title", *kestrel.title);
            if (kestrel.author) body.set("author", *kestrel.author);
        }
    }
    if (sns && sns->location) body.set("lc", locationText(*sns->location));
    if (context.barEntity && context.barEntity->extConfig) {
        const auto& renren = *context.barEntity->extConfig->renrenData;
        if (renren.url || renren.appName) {
            platform::Dictionary ext;
            if (renren.url) ext.set("app_website", *renren.url);
            if (renren.appName) ext.set("app_name", *renren.appName);
            body.set("ext", RZUtils::JSONFragment(ext).value_or(""));
        }
    }
    body.set("type", sns && sns->isShake ? "shake" : "common");
    if (context.hostFrameworkVersion) body.set("Cocos2d-x", *context.hostFrameworkVersion);
    // Maps each accepted platform key to the usid to share as, or to an empty text for a platform
    // outside the service.
    platform::Dictionary targets;
    if (const auto* names = params.values.get("snsNames").arrayIf()) {
        for (const auto& entry : *names) {
            const std::string* key = entry.stringIf();
            if (!key) continue;
            int type = context.shareTypeFor ? context.shareTypeFor(*key) : 0;
            // Types from Sina to Douban, both included, need an account's usid. Type 0 does not
            // count as outside by range, so the two Natter keys are also matched by name and stay
            // outside whatever the lookup returns, even when the context has no lookup.
            bool outsideService = (type != 0 && (type < RZShareToTypeSina || type > RZShareToTypeDouban)) ||
                                  *key == RZShareToNatterSession || *key == RZShareToNatterTimeline;
            if (outsideService) {
                targets.set(*key, "");
                body.set("tp", "1");
            } else if (auto usid = accountUsid(context, *key)) {
                targets.set(*key, *usid);
            }
        }
    }
    body.set("sns", RZUtils::JSONFragment(targets).value_or(""));
    return body;
}

// Refusals return from inside the switch before the job is filled; the other known actions only
// set path, body, pic and network, and the lines after the switch copy them into the job.
RAVazivuJobPtr RAVazivuJobFactory::makeJob(int action, const RAVazivuJobParams& params,
                                           const RAVazivuJobContext& context, std::string* refusal) {
    auto job = std::make_shared<RAVazivuJob>();
    const std::string& ak = context.appkey;
    const std::string ek = context.entityKey.value_or("-1");
    const std::string& q = context.query;
    std::optional<platform::Dictionary> body;
    RAVazivuShareImage pic;
    // Form post is the starting value, so posting cases set just path and body. Get cases must
    // change it; they leave body unset and put their parameters into the path.
    int network = kNetworkFormPost;
    std::string path;
    // Runs when called, not here. The cases that use it put the usid into the path itself, which
    // is why they refuse without one.
    auto usidOfDisplayName = [&]() { return accountUsid(context, stringParam(params, "displayName")); };

    switch (action) {
        case kActionAddComment:
            path = platform::format("comment/add/%s/%s/", ak.c_str(), ek.c_str());
            body = getPostCommentBaseDictionary(context, pic);
            break;
        case kActionLike:
            path = platform::format("like/update/%s/%s/", ak.c_str(), ek.c_str());
            body = getPostLikeBaseDictionary(context, stringParam(params, "like"));
            break;
        case kActionCommentList:
            // Without "lastCommentTime" the list is asked for with lct=-1; a missing entity key
            // likewise shows as -1 in the path.
            path = platform::format("comment/get/%s/%s/?%s&sid=%s&lct=%s&opid=2", ak.c_str(), ek.c_str(), q.c_str(),
                                    orNull(context.barEntity ? context.barEntity->sessionId : std::nullopt).c_str(),
                                    optionalParam(params, "lastCommentTime").value_or("-1").c_str());
            network = kNetworkGet;
            break;
        case kActionBarInfo:
            path = platform::format("bar/get/%s/?%s&dc=%s&ni=%s&opid=1", ak.c_str(), q.c_str(),
                                    stringParam(params, "descriptor").c_str(), context.firstUse.c_str());
            if (auto title = optionalParam(params, "title")) path += "&name=" + *title;
            network = kNetworkGet;
            break;
        case kActionShare:
            path = platform::format("share/add/%s/%s/", ak.c_str(), ek.c_str());
            body = getPostShareBaseDictionary(context, stringParam(params, "snsType"), pic);
            break;
        case kActionMultiShare:
            path = platform::format("share/multi_add/%s/%s/", ak.c_str(), ek.c_str());
            body = getPostShareMultiBaseDictionary(context, params, pic);
            break;
        case kActionBinding:
            path = platform::format("comment/binding/%s/", ak.c_str());
            body = getBindingBaseDictionary(context, stringParam(params, "displayName"));
            break;
        case kActionUnbinding:
            path = platform::format("comment/unbinding/%s/", ak.c_str());
            body = context.bodyForm;
            if (context.uid) body->set("uid", *context.uid);
            body->set("opid", "16");
            break;
        case kActionAuthDelete:
            path = platform::format("share/auth_delete/%s/", ak.c_str());
            body = context.bodyForm;
            body->set("opid", "15");
            if (context.uid) body->set("uid", *context.uid);
            body->set("via", stringParam(params, "displayName"));
            break;
        // Path and body are both filled in, yet the job is marked as not sent; in the default case
        // below they stay unset.
        case kActionAuthPage:
            path = platform::format("share/auth/%s/%s?%s&via=%s&opid=10", ak.c_str(), ek.c_str(), q.c_str(),
                                    stringParam(params, "displayName").c_str());
            body = context.bodyForm;
            network = kNetworkNotSent;
            break;
        case kActionAccounts:
            // The uid is a path segment with no fallback, unlike the entity key's "-1". The comma
            // operator runs refuse first and then returns the null job.
            if (!context.uid) return refuse(action, refusal, "no user id"), nullptr;
            path = platform::format("user/profile/get/%s/%s/?%s", ak.c_str(), context.uid->c_str(), q.c_str());
            network = kNetworkGet;
            break;
        case kActionUserInfo: {
            auto usid = usidOfDisplayName();
            if (!usid) return refuse(action, refusal, "no account for the platform"), nullptr;
            path = platform::format("share/userinfo/%s/%s/?%s&sns=%s&opid=12", ak.c_str(), usid->c_str(), q.c_str(),
                                    stringParam(params, "displayName").c_str());
            network = kNetworkGet;
            break;
        }
        case kActionFriends: {
            auto usid = usidOfDisplayName();
            if (!usid) return refuse(action, refusal, "no account for the platform"), nullptr;
            path = platform::format("share/friends/%s/%s/?%s&to=%s", ak.c_str(), usid->c_str(), q.c_str(),
                                    stringParam(params, "displayName").c_str());
            network = kNetworkGet;
            break;
        }
        case kActionFollow: {
            auto usid = usidOfDisplayName();
            if (!usid) return refuse(action, refusal, "no account for the platform"), nullptr;
            // Both values are read as optional, so that a missing one is refused instead of being
            // posted as "(null)".
            auto followed = optionalParam(params, "fusid");
            auto to = optionalParam(params, "displayName");
            if (!followed || !to) return refuse(action, refusal, "no accounts to follow"), nullptr;
            path = platform::format("share/follow/%s/%s/", ak.c_str(), usid->c_str());
            body = context.bodyForm;
            body->set("fusid", *followed);
            body->set("to", *to);
            break;
        }
        case kActionCustomAccount: {
            const RAVazivuCustomAccount* account = params.customAccount.get();
            if (!context.uid) return refuse(action, refusal, "no user id"), nullptr;
            // The user name is the one account detail that is required; the fields below are left
            // out when absent.
            if (!account || !account->userName) return refuse(action, refusal, "no user name"), nullptr;
            path = platform::format("/user/custom_account/%s/%s/", ak.c_str(), context.uid->c_str());
            body = context.bodyForm;
            body->set("username", *account->userName);
            if (account->usid) body->set("usid", *account->usid);
            // The match is exact and in lower case: "Male" or a missing gender is logged and sent
            // without the field, and the job is still made.
            if (account->gender == "male") body->set("gender", "1");
            else if (account->gender == "female") body->set("gender", "0");
            else clientLog("add custom account gender error!");
            if (account->birthday) body->set("birthday", dateDescription(*account->birthday));
            if (account->customData) body->set("extend", RZUtils::JSONFragment(*account->customData).value_or(""));
            if (account->iconUrl) body->set("icon", *account->iconUrl);
            break;
        }
        case kActionToken: {
            path = platform::format("/share/token/%s/", ak.c_str());
            body = context.bodyForm;
            const RAVazivuAccountEntity* account = params.snsAccount.get();
            // Used only for the checks that choose a log message, so a missing name is empty here
            // while the body gets "(null)". Missing token details are logged, not refused.
            std::string platformName = account && account->platformName ? *account->platformName : "";
            body->set("to", account && account->platformName ? *account->platformName : std::string("(null)"));
            if (account && account->accessToken) body->set("access_token", *account->accessToken);
            else clientLog("You must set accessToken!");
            if (account && account->usid) body->set("usid", *account->usid);
            else if (platformName == "sina") clientLog("You must set usid if you use a sina weibo account!");
            if (account && account->openId) {
                body->set("openid", *account->openId);
                // Must follow the "usid" set above, because the openid replaces it: with usid "A"
                // and openId "B", both "openid" and "usid" go out as "B".
                body->set("usid", *account->openId);
            } else if (platformName == "kestrel" || platformName == "plaza") {
                clientLog("you must set openid if you usd a kestrel weibo or plaza account!");
            }
            if (account && account->expirationDate) {
                // The expiry comes from a sign-in callback's "expires_in": seconds beyond int's range are sent as
                // the farthest int reaches instead of being cast (which is undefined there).
                const double seconds = account->expirationDate->unix() - context.now;
                const int whole = platform::intIfInRange(seconds).value_or(seconds > 0 ? INT_MAX : INT_MIN);
                body->set("expires_in", platform::format("%d", whole));
            }
            if (account && account->refreshToken) body->set("refresh_token", *account->refreshToken);
            break;
        }
        case kActionAppInfo:
            path = platform::format("/share/keysecret/%s/?%s", ak.c_str(), q.c_str());
            network = kNetworkGet;
            break;
        case kActionValidateToken:
            path = platform::format("share/validate_token/%s/?%s&platforms=%s", ak.c_str(), q.c_str(),
                                    stringParam(params, "platforms").c_str());
            network = kNetworkGet;
            break;
        case kActionOpCounters: {
            path = platform::format("/app/oper/%s/", ak.c_str());
            platform::Dictionary counters;
            if (const auto* opDic = params.values.get("opDic").dictionaryIf()) counters = *opDic;
            // This body does not start from the common form, so the uid has to be added by hand.
            // Without an "opDic", "param" still goes out, holding an empty dictionary.
            body = platform::Dictionary{{"param", RZUtils::JSONFragment(counters).value_or("")}};
            if (context.uid) body->set("uid", *context.uid);
            break;
        }
        case kActionPostAppInfo:
            path = platform::format("/share/keysecret/%s/", ak.c_str());
            body = context.bodyForm;
            // Entries of "appInfo" replace common fields of the same name. "vized_secret" is set
            // after them, so an entry cannot override it; it is the app key backwards, "abc123"
            // giving "321cba".
            if (const auto* info = params.values.get("appInfo").dictionaryIf()) {
                for (const auto& [key, value] : *info) body->set(key, value);
            }
            body->set("vized_secret", reversedCharacters(ak));
            break;
        default:
            // An unknown action is not a refusal: the caller gets a job with its number,
            // parameters and completion, marked as not sent, and refusal stays untouched.
            job->actionType = action;
            job->networkType = kNetworkNotSent;
            job->paramDic = params;
            job->completion = params.completion;
            return job;
    }
    // Decided after the switch because the builders fill pic there. Only a form post is changed,
    // so get and unsent jobs keep their kind.
    if (network == kNetworkFormPost && hasShareImage(pic)) network = kNetworkMultipart;
    job->actionType = action;
    job->pathString = path;
    job->baseDic = std::move(body);
    job->pic = std::move(pic);
    job->networkType = network;
    job->paramDic = params;
    job->completion = params.completion;
    return job;
}
