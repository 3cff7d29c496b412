// The share client against the fake share service: the enciphered wire form, queues per identifier, replies into
// the stores, failures, cancellation, counters and accounts.

#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "share/client/data_manager.h"
#include "share/client/job_transport.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_cache.h"
#include "share/client/rz_utils.h"
#include "share/client/zaz_cache_manager.h"
#include "share/client/user_manager.h"
#include "share/platforms/sns_handler.h"
#include "wire_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using testsupport::FakeShareService;
using testsupport::kShareAppKey;

using wiretest::WireTest;

// A new identifier starts with entity key "-1" and first-use flag "1", and the first query carries
// both as ek and ni. The reply's ek and uid are then stored, so the later requests carry "ek7" and
// "u42", and ni changes from "1" to "0".
TEST_F(WireTest, FirstBarRequestAndItsReply) {
    // The acceptance envelope enciphers to the known text.
    Value barReply = Dictionary{{"st", 200}, {"msg", "ok"},
                                {"data", Dictionary{{"cm", 2}, {"lk", 5}, {"pv", 9}, {"sn", 1}, {"sid", "s1"},
                                                    {"uid", "u42"}, {"ek", "ek7"}}}};
    // The comparison is against literal text, so it pins the serialised form of the envelope as
    // well as the cipher: a change in how the dictionary is written out alters the result even
    // when both ends of the test still understand each other.
    EXPECT_EQ(fake->encipherEnvelope(barReply),
              "Ew81cJ4RGQrLRfiCbtpZun4hZwwXTHZRSFGdc9RapEKgqDfkkqssT9z3GTd9liGvFY75PDBrx1vBIkvexikRxcTjNC3xU0XSZYu0sVDrVcnxxVVt9kDD9jS3VxY8cCiL");
    // A scripted reply has to be queued before the request that should receive it. It is used up
    // by one request; requests after that get the service's standing answer.
    fake->replyEnvelope(barReply);
    std::vector<RAVazivuResponseEntity> done;
    // Both starting values are read before the request is made, because the reply overwrites them:
    // the same two calls give "ek7" and "0" further down.
    EXPECT_EQ(RAVazivuJobFactory::getEntityKey(), "-1");
    EXPECT_EQ(ZAZProtocol::sharedInstance().getFirstUseFromUserDefault(), "1");
    ZAZDataManager::currentDataManager()->requestBarInfo(record(done));
    settle();
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/bar/get/9c41e07b2d6a58f3e1b0c7d4/");
    // The keys are compared as a sequence, so a new parameter fails here and so does a changed
    // order. There is no uid among them because no reply has supplied one yet; the second request
    // has it.
    EXPECT_EQ(requests[0].queryKeys(), (std::vector<std::string>{"mac", "slotudid", "pcv", "en", "de", "os", "dt", "tp",
                                                                 "ak", "ek", "sdkv", "dc", "ni", "opid"}));
    EXPECT_EQ(requests[0].queryValue("pcv"), "2.0");
    EXPECT_EQ(requests[0].queryValue("os"), "iOS");
    EXPECT_EQ(requests[0].queryValue("tp"), "0");
    EXPECT_EQ(requests[0].queryValue("ak"), kShareAppKey);
    EXPECT_EQ(requests[0].queryValue("ek"), "-1");
    EXPECT_EQ(requests[0].queryValue("sdkv"), "4.1");
    EXPECT_EQ(requests[0].queryValue("dc"), "RAVazivuDefault");
    EXPECT_EQ(requests[0].queryValue("ni"), "1");
    EXPECT_EQ(requests[0].queryValue("opid"), "1");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].responseCode(), 200);
    // The response type equals the action number of the request: a bar request is action 3, as the
    // queue test below also shows.
    EXPECT_EQ(done[0].responseType(), 3);
    auto entity = ZAZDataManager::currentDataManager()->barEntity();
    EXPECT_EQ(entity->likeCount, 5);
    EXPECT_EQ(entity->entityKey, "ek7");
    EXPECT_EQ(RAVazivuJobFactory::getEntityKey(), "ek7");
    EXPECT_EQ(platform::UserDefaults::standard()->stringForKey("RAVazivu_uid"), "u42");
    EXPECT_EQ(ZAZProtocol::sharedInstance().getFirstUseFromUserDefault(), "0");
    // The entity reaches the cache folder through background disk work, so the test waits for it
    // before looking. The cache key is "ZAZBarEntity-" followed by the identifier, which keeps the
    // entities of different identifiers apart.
    RZCache::currentCache()->waitForDiskOperations();
    EXPECT_TRUE(RZCache::currentCache()->hasCacheForKey("ZAZBarEntity-RAVazivuDefault"));

    ZAZDataManager::currentDataManager()->requestBarInfo(nullptr);
    // With the entity key already known, the like adds one request and no bar request of its own,
    // which gives three in total. It takes its identifiers from the enciphered body, while the bar
    // request has them in the query.
    ZAZDataManager::currentDataManager()->requestAddlikeOrDislike(true, nullptr);
    settle();
    requests = fake->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].queryValue("ek"), "ek7");
    EXPECT_EQ(requests[1].queryValue("uid"), "u42");
    EXPECT_EQ(requests[1].queryValue("ni"), "0");
    EXPECT_EQ(requests[2].action, 1);
    EXPECT_EQ(requests[2].body.get("ek"), Value("ek7"));
    EXPECT_EQ(requests[2].body.get("uid"), Value("u42"));
    EXPECT_EQ(requests[2].body.get("sid"), Value("s1"));
}

// Likes queued before any entity key is known each bring a bar request ahead of them, so three
// likes become six requests: 3, 1, 3, 1, 3, 1. The two bar requests of the second identifier make
// eight.
TEST_F(WireTest, ThreeLikesQueueBehindTheBarRequests) {
    // The identifiers get different keys so that a mix-up between their queues would show: a like
    // of the default identifier carrying "ek8", or the second entity ending up with "ek7".
    fake->setEntityKey("RAVazivuDefault", "ek7");
    fake->setEntityKey("second", "ek8");
    auto manager = ZAZDataManager::currentDataManager();
    std::vector<RAVazivuResponseEntity> likes;
    for (int i = 0; i < 3; ++i) manager->requestAddlikeOrDislike(true, record(likes));
    // Switching the current identifier leaves the likes in the queue where they were put. The
    // manager must be fetched again after the switch, since the one obtained earlier still belongs
    // to the default identifier.
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("second");
    auto second = ZAZDataManager::currentDataManager();
    second->requestBarInfo(nullptr);
    second->requestBarInfo(nullptr);
    settle();
    std::vector<int> defaultActions;
    for (const auto& request : fake->requests()) {
        // Requests of both queues land in one list, interleaved as the timing has it. Leaving out
        // the second identifier's bar requests keeps the default identifier's own order, which is
        // the part that is fixed.
        if (request.queryValue("dc") == "second") continue;
        defaultActions.push_back(request.action);
        if (request.action == 1) {
            EXPECT_EQ(request.body.get("ek"), Value("ek7"));
        }
    }
    EXPECT_EQ(defaultActions, (std::vector<int>{3, 1, 3, 1, 3, 1}));
    EXPECT_EQ(fake->requests().size(), 8u);
    // A queue sends its next job after the previous one has ended, so two queues give at most two
    // transfers at once. The check is an upper bound because whether they really overlap depends
    // on timing.
    EXPECT_LE(fake->maxInFlight(), 2);
    ASSERT_EQ(likes.size(), 3u);
    for (const auto& like : likes) EXPECT_EQ(like.responseCode(), 200);
    // Three successful likes toggle three times.
    EXPECT_TRUE(ZAZDataManager::getDataManager("RAVazivuDefault")->barEntity()->isLike);
    EXPECT_EQ(ZAZDataManager::getDataManager("second")->barEntity()->entityKey, "ek8");
}

// The same content is shared twice, first with a picture as a multipart upload and then without
// one as a form. The share is also counted, under a key put together from the source operation and
// the platform's share type.
TEST_F(WireTest, MultiShareOfAPicture) {
    auto instagram = RAVazivuSnsPlatform::initWithPlatformName("instagram");
    // This number comes back at the end of the counter key checked below, and sourceOpType at its
    // start: "3" and 27 in "3+14-27".
    instagram->setShareToType(27);
    RAVazivuConfig::addSocialSnsPlatform({instagram});
    RAVazivuOpAnalytics::shareInstance().reload();
    (void)platform::UserDefaults::standard()->removeObject("RAVazivuOpDictioanry");
    // The counters are held in memory and taken from user defaults on reload, so the removal of
    // the stored dictionary takes effect with this call.
    RAVazivuOpAnalytics::shareInstance().reload();
    auto service = std::make_shared<RAVazivuDataService>(std::make_shared<RAVazivuData>("RAVazivuDefault"));
    settle();
    // Whatever was sent while the service object was being set up is dropped from the record. The
    // share is then read as the last request, so a request going out ahead of it does not disturb
    // the checks.
    fake->clearRequests();
    RAVazivuShareContent content;
    content.content = "hi";
    // The picture is a run of 100 equal bytes and no real image; the upload still names it
    // "pic.gif" and gives its type as "file-data".
    content.image = platform::Bytes(std::string(100, 'g'));
    content.sourceOpType = "3";
    service->postSNSWithTypesInternal({"instagram"}, content);
    settle();
    auto requests = fake->requests();
    ASSERT_FALSE(requests.empty());
    const auto& share = requests.back();
    EXPECT_EQ(share.method, "POST");
    EXPECT_EQ(share.path, "/share/multi_add/9c41e07b2d6a58f3e1b0c7d4/ek7/");
    EXPECT_EQ(share.picName, "pic");
    EXPECT_EQ(share.picFileName, "pic.gif");
    EXPECT_EQ(share.picContentType, "file-data");
    // The length is the two variable parts plus a constant for everything around them. With a
    // picture part of 100 bytes and a ud_post part of 60 it would be 397. Changing a header, a
    // field name or the boundary length moves the constant.
    EXPECT_EQ(share.contentLength, 237 + share.picSize + share.udPostSize);
    EXPECT_EQ(share.body.get("opid"), Value("17"));
    EXPECT_EQ(share.body.get("tp"), Value("1"));
    // The platforms travel as JSON text inside the body, not as a nested dictionary, so the
    // comparison is with a string, character for character.
    EXPECT_EQ(share.body.get("sns"), Value(R"({"instagram":""})"));
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("3+14-27"));

    // Without a picture: a form POST whose body escapes "+", "/" and "=".
    content.image = {};
    service->postSNSWithTypesInternal({"instagram"}, content);
    settle();
    const auto form = fake->requests().back();
    EXPECT_EQ(form.contentType, "application/x-www-form-urlencoded; charset=utf-8");
    // The prefix is asserted first because the next search starts at position 8, just past
    // "ud_post=", whose own "=" would otherwise be found. The last check shows that the service
    // can undo the escaping and read the original text.
    ASSERT_EQ(form.rawBody.rfind("ud_post=", 0), 0u);
    EXPECT_EQ(form.rawBody.find_first_of("+/=", 8), std::string::npos);
    EXPECT_EQ(form.body.get("ct"), Value("hi"));
}

// One list collects the responses of the whole test, so the indexes follow the order of the calls:
// 0 and 1 for the HTTP error and the good reply after it, 2 to 5 for the bad replies, 6 for the
// closed port and 7 for the unresolved host.
TEST_F(WireTest, FailuresReachTheCompletionAndTheQueueGoesOn) {
    std::vector<RAVazivuResponseEntity> done;
    auto manager = ZAZDataManager::currentDataManager();
    // One error reply is scripted for two requests. The second request gets the standing answer,
    // which shows that a failed job does not hold up the one queued behind it.
    fake->replyStatus(500);
    manager->requestBarInfo(record(done));
    manager->requestBarInfo(record(done));
    settle();
    ASSERT_EQ(done.size(), 2u);
    // Code 5050 stands for a request that got no usable HTTP answer, whatever the cause; the
    // attached error tells the causes apart. Here it is -1011, the platform's code for a bad
    // server response.
    EXPECT_EQ(done[0].responseCode(), 5050);
    EXPECT_EQ(done[0].message(), "network error, you can get details in error");
    ASSERT_TRUE(done[0].error());
    EXPECT_EQ(done[0].error()->code, -1011);
    EXPECT_EQ(done[1].responseCode(), 200);

    // Garbage or an error envelope for a bar or accounts request changes no store.
    RAVazivuAccountManager::setSnsAccount(RAVazivuAccountEntity::initWithPlatformName("sina"));
    // Replies are handed out in the order requests arrive, so each is scripted next to the call it
    // is meant for. Adding a request in between would shift every later pairing.
    fake->replyGarbage();
    manager->requestBarInfo(record(done));
    fake->replyEnvelope(Dictionary{{"st", 510}, {"msg", "x"}});
    manager->requestBarInfo(record(done));
    fake->replyEnvelope(Dictionary{{"st", 510}, {"msg", "x"}});
    ZAZUserManager::shareInstance().requestSnsAccount(record(done));
    fake->replyGarbage();
    ZAZUserManager::shareInstance().requestSnsAccount(record(done));
    settle();
    ASSERT_EQ(done.size(), 6u);
    // Text that cannot be read gives code 0, while a readable service error keeps its own status
    // and message, 510 and "x". Neither becomes 5050, because an HTTP reply did arrive.
    EXPECT_EQ(done[2].responseCode(), 0);
    EXPECT_EQ(done[3].responseCode(), 510);
    EXPECT_EQ(done[3].message(), "x");
    // These values come from the good reply at the start of the test, and the "sina" account was
    // put in by hand, so finding them unchanged shows that four bad replies in a row removed and
    // replaced nothing.
    EXPECT_EQ(manager->barEntity()->entityKey, "ek7");
    EXPECT_EQ(ZAZUserManager::shareInstance().uid(), "u42");
    EXPECT_TRUE(ZAZUserManager::shareInstance().account("sina"));

    // A closed port.
    platform::setEndpointOverride("share", "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
    // The protocol object and the HTTP client are both renewed after the override, so that neither
    // goes on using the address of the fake service.
    ZAZProtocol::sharedInstance().reset();
    RAVazivuHttpClient::resetSharedInstanceForTesting();
    manager->requestBarInfo(record(done));
    settle();
    ASSERT_EQ(done.size(), 7u);
    EXPECT_EQ(done[6].responseCode(), 5050);
    // -1004 means that the host was found but refused the connection. The lookup failure at the
    // end of the test gives -1003 instead.
    EXPECT_EQ(done[6].error()->code, -1004);

    // Unconfigured: the built-in address never resolves.
    platform::clearEndpointOverrides();
    ZAZProtocol::sharedInstance().reset();
    EXPECT_EQ(ZAZProtocol::sharedInstance().baseURL(), "http://share.invalid/");
    RAVazivuHttpClient::resetSharedInstanceForTesting();
    manager->requestBarInfo(record(done));
    settle();
    ASSERT_EQ(done.size(), 8u);
    EXPECT_EQ(done[7].error()->code, -1003);
}

// Without an application key the request is dropped before it is sent and its completion is not
// called. A caller gets no response to wait for; the console warning is the one trace left.
TEST_F(WireTest, NoApplicationKeyNothingSent) {
    ZAZDataManagerSet::shareInstance().reset();
    // The capture has to exist before the request, since the warning is logged when the request is
    // made.
    platform::LogCapture log;
    std::vector<RAVazivuResponseEntity> done;
    ZAZDataManager::currentDataManager()->requestBarInfo(record(done));
    settle();
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{kNoAppKeyWarning});
}

// Cancelling the queue cancels every transfer of the share client, whatever its identifier: each job under way ends
// once with -999, the current identifier's queue is emptied, and another identifier's queue goes on with its next job.
TEST_F(WireTest, CancelAllEndsEveryTransferOnceAndEmptiesTheCurrentQueue) {
    // Two hanging replies are scripted, one for the first job of each identifier. The wait below
    // makes sure the default identifier's job has taken the first before the other identifier asks
    // for anything.
    fake->replyHang();
    fake->replyHang();
    std::vector<RAVazivuResponseEntity> done;
    auto manager = ZAZDataManager::currentDataManager();
    manager->requestBarInfo(record(done));
    manager->requestBarInfo(record(done));
    // The first job holds the hanging reply before the other identifier's job is queued; the other's hangs too.
    while (fake->inFlight() == 0) platform::RunLoop::main().runUntilIdle();
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("other");
    std::vector<RAVazivuResponseEntity> other;
    auto otherManager = ZAZDataManager::currentDataManager();
    otherManager->requestBarInfo(record(other));
    otherManager->requestBarInfo(record(other));
    while (fake->inFlight() < 2) platform::RunLoop::main().runUntilIdle();
    // Fetching a manager by its identifier also makes that identifier current, which is why the
    // result is not used. Without this call the cancel would empty the queue of "other".
    ZAZDataManager::getDataManager("RAVazivuDefault");
    cancelCurrentQueue();
    EXPECT_EQ(ZAZDataManagerSet::shareInstance().currentDataHash(), "RAVazivuDefault");
    // Two jobs were queued but one response arrived: the transfer under way reports -999, the
    // platform's code for a cancelled request, and the job waiting behind it is dropped without a
    // call to its completion.
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].responseCode(), 5050);
    EXPECT_EQ(done[0].error()->code, -999);
    EXPECT_TRUE(manager->actionArray.empty());
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].responseCode(), 5050);
    EXPECT_EQ(other[0].error()->code, -999);
    // Releasing the held replies lets them come in late, for transfers that have already ended.
    // The count staying at one shows that a cancelled job does not report a second time.
    fake->releaseHangs();
    settle();
    EXPECT_EQ(done.size(), 1u);
    // The other identifier's second job was sent after the cancel and answered.
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(other[1].responseCode(), 200);
    EXPECT_TRUE(otherManager->actionArray.empty());
    // A queue that was emptied by a cancel still takes new work. The answer is at index 1, not 2,
    // because the dropped job never reported.
    ZAZDataManager::getDataManager("RAVazivuDefault")->requestBarInfo(record(done));
    settle();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[1].responseCode(), 200);
}

// The threshold is on the total over all operations and not on one of them: five counts of "16"
// send nothing, and one of "17" makes six and sends the report.
TEST_F(WireTest, CountersReportAtTheSixth) {
    for (int i = 0; i < 5; ++i) RAVazivuOpAnalytics::postSocialAnalytics("16");
    settle();
    EXPECT_TRUE(fake->requests().empty());
    RAVazivuOpAnalytics::postSocialAnalytics("17");
    settle();
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, 18);
    EXPECT_EQ(requests[0].path, "/app/oper/9c41e07b2d6a58f3e1b0c7d4/");
    // The whole body is compared, so it holds nothing besides "param". The counts are JSON strings
    // inside a JSON text, "5" and not 5.
    EXPECT_EQ(requests[0].body, (Dictionary{{"param", R"({"16":"5","17":"1"})"}}));
    EXPECT_EQ(platform::UserDefaults::standard()->dictionaryForKey("RAVazivuOpDictioanry"), Dictionary{});
    EXPECT_EQ(platform::UserDefaults::standard()->integerForKey("RAVazivuOpCount"), 0);
}

// A counter report that got any HTTP reply (success, an error status, a service error, text that does not decipher)
// has consumed its counts: the service may have counted them, so they are never sent again. Only a report that got
// no reply at all (no service there, or cancelled before any status came back) puts them back for the next report.
TEST_F(WireTest, ACounterReportConsumesItsCountsOnAnyReplyAndKeepsThemOnlyWithoutOne) {
    auto& counters = RAVazivuOpAnalytics::shareInstance();
    // This reads the counts as written to user defaults, whereas opDictionary() gives those in
    // memory; the test looks at both.
    auto stored = [] { return platform::UserDefaults::standard()->dictionaryForKey("RAVazivuOpDictioanry"); };
    const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/";
    auto pointAt = [](const std::string& base) {
        platform::setEndpointOverride("share", base);
        ZAZProtocol::sharedInstance().reset();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
    };
    // Each case scripts how the report fares. One hook runs after the fifth count, so that the
    // scripted reply meets the report and nothing else; the other runs once the report has left.
    // The flag says whether the counts must come back.
    struct Case {
        const char* what;
        std::function<void()> before;  // before the sixth count
        std::function<void()> after;   // while the report is out
        bool kept;
    };
    const Case cases[] = {
        {"success", [] {}, [] {}, false},
        {"HTTP 500", [&] { fake->replyStatus(500); }, [] {}, false},
        {"a service error", [&] { fake->replyEnvelope(Dictionary{{"st", 510}, {"msg", "x"}}); }, [] {}, false},
        {"text that is not Base64", [&] { fake->replyRaw("this is not Base64 at all"); }, [] {}, false},
        {"Base64 that does not decipher", [&] { fake->replyRaw("QUJDREVGR0hJSg=="); }, [] {}, false},
        {"no service (a closed port)", [&] { pointAt(closed); }, [] {}, true},
        {"cancelled before any reply", [&] { fake->replyHang(); }, [] { cancelCurrentQueue(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The address is set afresh in each round because the closed-port case leaves the client
        // pointing at a dead port, and the case after it needs the fake service again.
        pointAt(fake->baseURL());
        fake->clearRequests();
        platform::UserDefaults::standard()->removeObject("RAVazivuOpDictioanry");
        platform::UserDefaults::standard()->removeObject("RAVazivuOpCount");
        // Every round ends with one count left over. Both stored values are removed and then
        // reloaded, or that leftover would make the report leave one count too early in the next
        // round.
        counters.reload();
        for (int i = 0; i < 5; ++i) RAVazivuOpAnalytics::postSocialAnalytics("16");
        c.before();
        RAVazivuOpAnalytics::postSocialAnalytics("17");  // the sixth: the report leaves
        // The counts in memory are cleared as soon as the report leaves, before any reply. An
        // operation counted from now on belongs to the next report and cannot be lost or sent
        // twice with this one.
        EXPECT_TRUE(counters.opDictionary().empty());
        c.after();
        RAVazivuOpAnalytics::postSocialAnalytics("16");  // counted while the report is out
        settle();
        // In the cancelled case the service is still holding its reply, so it is let go here and
        // the loop run once more before the results are read.
        fake->releaseHangs();
        settle();
        const Dictionary expected =
            c.kept ? Dictionary{{"16", "6"}, {"17", "1"}} : Dictionary{{"16", "1"}};
        // When the counts are put back they are added to what was counted meanwhile: 5 + 1 gives
        // "16" six, and "17" keeps its one. When they are consumed, just the later "16" remains.
        EXPECT_EQ(stored(), expected);
        // The threshold counter is 1 even when seven counts are stored: counts that were put back
        // do not bring the next report nearer. It again takes five more operations.
        EXPECT_EQ(counters.count(), 1);
    }
    // Kept counts go with the next report, and once a reply comes back they are gone.
    pointAt(fake->baseURL());
    fake->clearRequests();
    // The last case left the counter at 1, so these five reach six and send one report. It carries
    // the returned counts as well, 6 + 1 + 5 = 12 in all.
    for (int i = 0; i < 5; ++i) RAVazivuOpAnalytics::postSocialAnalytics("20");
    settle();
    // (The cancelled report may still be recorded by the service's thread once its hang was released.)
    std::vector<Dictionary> carrying;
    for (const auto& request : fake->requests()) {
        const std::string* param = request.body.get("param").stringIf();
        // The report is picked out by "20", an operation that was not counted before this point,
        // so a late record of the cancelled report does not match. The parameter is checked for
        // null first because other requests may lack it.
        if (request.action == 18 && param && param->find("\"20\"") != std::string::npos)
            carrying.push_back(request.body);
    }
    EXPECT_EQ(carrying, (std::vector<Dictionary>{Dictionary{{"param", R"({"16":"6","17":"1","20":"5"})"}}}));
    EXPECT_EQ(stored(), Dictionary{});
    EXPECT_EQ(counters.count(), 0);
}

// A good bar reply and a good accounts reply set the stores up; then replies that are empty or out
// of range must leave everything as it was. The end of the test covers likes at both limits of the
// count.
TEST_F(WireTest, HostileRepliesLeaveTheStoresAsTheyWere) {
    fake->setAccounts(Dictionary{
        {"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}}}},
        {"loginaccount", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}}}},
        {"default", "Def"}});
    auto& users = ZAZUserManager::shareInstance();
    auto manager = ZAZDataManager::currentDataManager();
    std::vector<RAVazivuResponseEntity> done;
    // This reply is for the bar request that goes out ahead of the accounts request while no user
    // id is known, hence the actions 3 and then 10. The accounts request itself is answered from
    // setAccounts().
    fake->replyEnvelope(Dictionary{{"st", 200}, {"msg", "ok"},
                                   {"data", Dictionary{{"cm", 2}, {"lk", 5}, {"pv", 9}, {"sn", 1}, {"sid", "s1"},
                                                       {"uid", "u42"}, {"ek", "ek7"}}}});
    users.requestSnsAccount(record(done));
    settle();
    ASSERT_EQ(fake->actions(), (std::vector<int>{3, 10}));
    const auto bar = manager->barEntity();
    const auto accountKeys = [&users] {
        std::vector<std::string> keys;
        for (const auto& [key, account] : users.snsAccountDictionary()) keys.push_back(key);
        return keys;
    };
    const std::vector<std::string> accounts = accountKeys();
    // The service's "default" and "loginaccount" entries are kept as "defaultAccount" and
    // "loginAccount", next to the accounts named after their platform.
    ASSERT_EQ(accounts, (std::vector<std::string>{"defaultAccount", "loginAccount", "sina"}));
    auto expectUnchanged = [&](const std::string& what) {
        SCOPED_TRACE(what);
        // The entity itself is compared first and its fields after that, so a replaced entity is
        // noticed as well as one that was changed in place.
        EXPECT_EQ(manager->barEntity(), bar);
        EXPECT_EQ(bar->entityKey, "ek7");
        EXPECT_EQ(bar->sessionId, "s1");
        EXPECT_EQ((std::vector<int>{bar->commentCount, bar->likeCount, bar->viewCount, bar->shareCount}),
                  (std::vector<int>{2, 5, 9, 1}));
        EXPECT_EQ(users.uid(), "u42");
        EXPECT_EQ(platform::UserDefaults::standard()->stringForKey("RAVazivu_uid"), "u42");
        EXPECT_EQ(accountKeys(), accounts);
    };
    // Every field differs from the stored one, for instance 6 likes against 5, so a reply that was
    // taken over in part would show. The argument then replaces single fields with the value under
    // test.
    auto barData = [](Dictionary changed) {
        Dictionary data{{"cm", 3}, {"lk", 6}, {"pv", 10}, {"sn", 2}, {"sid", "s2"}, {"uid", "u43"}, {"ek", "ek8"}};
        for (const auto& [key, value] : changed) data.set(key, value);
        return Value(data);
    };
    const Value bare = Dictionary{{"st", 200}, {"msg", "ok"}};
    struct Case {
        const char* what;
        Value envelope;
    } cases[] = {
        {"a bare success", bare},
        {"a comment count of 1e30", Dictionary{{"st", 200}, {"data", barData({{"cm", 1e30}})}}},
        {"a status of 1e40", Dictionary{{"st", 1e40}, {"data", barData({})}}},
        {"a like count below int", Dictionary{{"st", 200}, {"data", barData({{"lk", -2147483649.0}})}}},
        {"a view count text beyond int", Dictionary{{"st", 200}, {"data", barData({{"pv", "99999999999"}})}}},
        {"a share count beyond int", Dictionary{{"st", 200}, {"data", barData({{"sn", std::uint64_t{1} << 63}})}}},
    };
    // One number out of range rejects the whole reply. With a comment count of 1e30 the likes,
    // views and identifiers are in order, yet none of them may reach the store.
    for (const auto& c : cases) {
        fake->replyEnvelope(c.envelope);
        manager->requestBarInfo(record(done));
        settle();
        expectUnchanged(c.what);
    }
    fake->replyEnvelope(bare);
    users.requestSnsAccount(record(done));
    settle();
    expectUnchanged("a bare success to the accounts request");
    // The caller still sees 200 for a success without data; it is the stores that ignore it.
    EXPECT_EQ(done.back().responseCode(), 200);

    // A like on the largest count stops there; the second like (a cancel) counts down from it.
    fake->replyEnvelope(Dictionary{{"st", 200}, {"data", barData({{"lk", 2147483647}, {"ek", "ek7"}})}});
    manager->requestBarInfo(record(done));
    manager->requestAddlikeOrDislike(true, record(done));
    settle();
    // One more like would be 2147483648, which does not fit an int, so the count stays put while
    // the like flag still changes. The cancel that follows subtracts one as usual.
    EXPECT_EQ(manager->barEntity()->likeCount, 2147483647);
    EXPECT_TRUE(manager->barEntity()->isLike);
    manager->requestAddlikeOrDislike(false, record(done));
    settle();
    EXPECT_EQ(manager->barEntity()->likeCount, 2147483646);
    // And a cancel on the smallest stays there.
    fake->replyEnvelope(Dictionary{{"st", 200}, {"data", barData({{"lk", -2147483647 - 1}, {"fr", 1}, {"ek", "ek7"}})}});
    manager->requestBarInfo(record(done));
    manager->requestAddlikeOrDislike(false, record(done));
    settle();
    // The smallest int is written as a subtraction because 2147483648 is not an int literal, and
    // the minus sign would be applied only afterwards.
    EXPECT_EQ(manager->barEntity()->likeCount, -2147483647 - 1);
    EXPECT_FALSE(manager->barEntity()->isLike);
}

TEST_F(WireTest, TheApplicationInformationChangesOnlyWithAWholeReply) {
    auto& handler = RAVazivuSnsHandler::shareInstance();
    const Dictionary cached{{"appName", "avatar"}, {"secret", "s"}};
    // Setting the application key sends the request for the application information, and setting
    // the same key again sends it again. The cases below rely on that to trigger a new request.
    RAVazivuData::setAppKey(kShareAppKey);
    settle();
    ASSERT_EQ(handler.appInfo(), cached);
    struct Case {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"a bare success", [&] { fake->replyEnvelope(Dictionary{{"st", 200}, {"msg", "ok"}}); }},
        {"an error envelope", [&] { fake->replyEnvelope(Dictionary{{"st", 510}, {"msg", "x"}}); }},
        {"an HTTP error", [&] { fake->replyStatus(500); }},
        {"garbage", [&] { fake->replyGarbage(); }},
        {"offline", [&] {
             // This case has to stay last: it points the client at a closed port and nothing
             // points it back, so a case after it would not reach the scripted reply.
             platform::setEndpointOverride(
                 "share", "http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/");
             ZAZProtocol::sharedInstance().reset();
             RAVazivuHttpClient::resetSharedInstanceForTesting();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.serve();
        RAVazivuData::setAppKey(kShareAppKey);
        settle();
        EXPECT_EQ(handler.appInfo(), cached);
    }
}

// Data that is present but empty counts as a whole reply and replaces what was cached, unlike the
// bare success in the test above, which has no data at all and changes nothing.
TEST_F(WireTest, EmptyApplicationInformationIsCachedToo) {
    fake->replyEnvelope(Dictionary{{"st", 200}, {"msg", "ok"}, {"data", Dictionary{}}});
    RAVazivuData::setAppKey(kShareAppKey);
    settle();
    EXPECT_EQ(RAVazivuSnsHandler::shareInstance().appInfo(), Dictionary{});
    RZCache::currentCache()->waitForDiskOperations();
    std::optional<Value> stored;
    // The variable is optional so that a missing cache entry, which leaves it without a value, can
    // be told from a stored empty dictionary.
    ZAZCacheManager::shareInstance().changeVariableFromCache(stored, "appInfo");
    EXPECT_EQ(stored, Value(Dictionary{}));
}

// Replies that do not decipher: not Base64 at all, Base64 with a character outside the alphabet, and Base64 of bytes
// that are not whole cipher blocks. Each is logged as a JSON failure, answers code 0 with nothing else, and changes
// no store.
TEST_F(WireTest, UndecipherableRepliesAreLoggedAnswerZeroAndChangeNoStore) {
    RAVazivuData::openLog(true);
    auto manager = ZAZDataManager::currentDataManager();
    auto& users = ZAZUserManager::shareInstance();
    // The files of the share cache once its writes are done.
    auto cacheFiles = [this] {
        // The order matters: the clock is moved on so that delayed work falls due, the run loop
        // then carries it out, and the disk writes it starts are waited for last. A snapshot taken
        // earlier could miss a write.
        clock->advance(1);
        platform::RunLoop::main().runUntilIdle();
        RZCache::currentCache()->waitForDiskOperations();
        std::map<std::string, std::string> files;
        // File names are mapped to contents, so comparing two snapshots shows a file added,
        // removed or rewritten.
        for (const auto& entry : std::filesystem::directory_iterator(RZCache::currentCache()->folder()))
            files[entry.path().filename().string()] = testsupport::readFile(entry.path());
        return files;
    };
    std::vector<RAVazivuResponseEntity> done;
    RAVazivuData::setAppKey(kShareAppKey);
    manager->requestBarInfo(record(done));
    users.requestSnsAccount(record(done));
    settle();
    const auto bar = manager->barEntity();
    ASSERT_EQ(bar->entityKey, "ek7");
    ASSERT_EQ(users.uid(), "u42");
    const auto appInfo = RAVazivuSnsHandler::shareInstance().appInfo();
    ASSERT_FALSE(appInfo.empty());
    const auto accounts = users.snsAccountDictionary().size();
    const auto files = cacheFiles();
    ASSERT_TRUE(files.count("appInfo"));
    for (const char* body : {"plain text, no cipher", "QUJD*REVG", "QUJDREVGR0hJSg=="}) {
        SCOPED_TRACE(body);
        // The capture is created anew for each body, so the three failure lines counted below
        // belong to this round alone.
        platform::LogCapture log;
        done.clear();
        // Three replies serve three requests: bar, accounts and application information. The last
        // takes no completion, which is why three failures are logged but two responses collected.
        for (int i = 0; i < 3; ++i) fake->replyRaw(body);
        manager->requestBarInfo(record(done));
        users.requestSnsAccount(record(done));
        RAVazivuData::setAppKey(kShareAppKey);
        settle();
        ASSERT_EQ(done.size(), 2u);
        for (const auto& response : done) {
            EXPECT_EQ(response.responseCode(), 0);
            EXPECT_EQ(response.message(), "");
            EXPECT_FALSE(response.hasData());
            EXPECT_FALSE(response.error());
        }
        // With the log on the console also has the debug lines; the JSON failure line comes once per reply.
        std::vector<std::string> failures;
        for (const auto& line : log.messages("console"))
            if (line.find("JSON") != std::string::npos && line.find("failed") != std::string::npos) failures.push_back(line);
        ASSERT_EQ(failures.size(), 3u);
        for (const auto& line : failures) {
            // Searching backwards from position 0 tests for a prefix. The input is logged as 'nil'
            // because deciphering gave nothing, so the JSON step had no text to work on.
            EXPECT_EQ(line.rfind("-JSONValue failed. Error trace is: ", 0), 0u) << line;
            EXPECT_NE(line.find("Input was 'nil'"), std::string::npos) << line;
        }
        EXPECT_EQ(manager->barEntity(), bar);
        EXPECT_EQ(bar->entityKey, "ek7");
        EXPECT_EQ(users.uid(), "u42");
        EXPECT_EQ(users.snsAccountDictionary().size(), accounts);
        EXPECT_EQ(RAVazivuSnsHandler::shareInstance().appInfo(), appInfo);
        EXPECT_EQ(cacheFiles(), files);
    }
}

// The accounts reply is merged into the local accounts, and unbinding, following and token checks
// then work on the result. The "twitter" account is added locally and is not in the reply, so it
// shows that the merge keeps what it does not mention.
TEST_F(WireTest, AccountsUnbindingAndFollow) {
    fake->setAccounts(Dictionary{
        {"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}},
                                {"douban", Dictionary{{"username", "D"}, {"usid", "d-1"}}}}},
        {"loginaccount", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}}}},
        {"default", "Def"}});
    auto twitter = RAVazivuAccountEntity::initWithPlatformName("twitter");
    RAVazivuAccountManager::setSnsAccount(twitter);
    std::vector<RAVazivuResponseEntity> done;
    ZAZUserManager::shareInstance().requestSnsAccount(record(done));  // no user id yet: the bar request first
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 10}));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].data().contains("accounts"));
    auto& users = ZAZUserManager::shareInstance();
    for (const char* key : {"sina", "douban", "twitter", "loginAccount", "defaultAccount"}) {
        EXPECT_TRUE(users.account(key)) << key;
    }
    // The dictionary maps a platform to the user's id there. "twitter" is left out, having been
    // created from a name alone, and so are the login and default entries.
    EXPECT_EQ(users.commentShareAccountDic(), (Dictionary{{"sina", "s-9"}, {"douban", "d-1"}}));

    // Unbinding removes the login and default accounts and ends the signed-in state, but the
    // platform account "sina" stays, and the follow request below still uses its id.
    users.requestUnBindingSNS(record(done));
    settle();
    EXPECT_FALSE(users.account("loginAccount"));
    EXPECT_FALSE(users.account("defaultAccount"));
    EXPECT_TRUE(users.account("sina"));
    EXPECT_FALSE(RAVazivuAccountManager::isLoginWithSnsAccount());

    fake->clearRequests();
    // There is no "sms" account, and this call sends nothing: of the three calls, two requests
    // arrive. The "sina" one has the id of that account, "s-9", in its path.
    users.requestAddFollow("sms", {"a"}, record(done));
    users.requestAddFollow("sina", {"a", "b"}, record(done));
    users.requestIsTokenValid({"sina", "plaza"}, nullptr);
    settle();
    ASSERT_EQ(fake->requests().size(), 2u);
    EXPECT_EQ(fake->requests()[0].path, "/share/follow/9c41e07b2d6a58f3e1b0c7d4/s-9/");
    EXPECT_EQ(fake->requests()[0].body.get("fusid"), Value("a,b"));
    // Both lists are joined with commas, but the followed names go in the body and the platforms
    // in the query.
    EXPECT_EQ(fake->requests()[1].queryValue("platforms"), "sina,plaza");
}

// An accounts request needs a user id and asks the bar for one first. If the reply has none it
// asks once more, and after the second it gives up: no action 10 is sent and the completion is not
// called.
TEST_F(WireTest, AccountRequestWithoutAUserIdAsksTheBarTwiceThenDrops) {
    fake->setUid("");
    fake->replyEnvelope(Dictionary{{"st", 200}, {"msg", "ok"}, {"data", Dictionary{{"ek", "ek7"}}}});
    fake->replyEnvelope(Dictionary{{"st", 200}, {"msg", "ok"}, {"data", Dictionary{{"ek", "ek7"}}}});
    platform::LogCapture log;
    std::vector<RAVazivuResponseEntity> done;
    ZAZUserManager::shareInstance().requestSnsAccount(record(done));
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 3}));
    EXPECT_TRUE(done.empty());
    auto console = log.messages("console");
    EXPECT_NE(std::find(console.begin(), console.end(),
                        "RAVazivu----the service gave no user id; the account request is dropped"),
              console.end());
}

// With a prefix in the base address the bar path is resolved below it, "/v2/bar/...", while the
// application information path starts at the root of the host and loses the prefix.
TEST_F(WireTest, BasePrefixAndSignInAddress) {
    platform::setEndpointOverride("share", fake->baseURL("v2/"));
    ZAZProtocol::sharedInstance().reset();
    RAVazivuHttpClient::resetSharedInstanceForTesting();
    std::vector<RAVazivuResponseEntity> done;
    ZAZDataManager::currentDataManager()->requestBarInfo(record(done));
    ZAZUserManager::shareInstance().requestAppInfo(record(done));
    settle();
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v2/bar/get/9c41e07b2d6a58f3e1b0c7d4/");
    EXPECT_EQ(requests[1].path, "/share/keysecret/9c41e07b2d6a58f3e1b0c7d4/");
    EXPECT_EQ(done.size(), 2u);
    // The sign-in screen's address: never sent by the job itself.
    RAVazivuJobParams params;
    params.values.set("displayName", "sina");
    // The job is built after the bar reply has stored the entity key, because "ek7" is part of its
    // path. The displayName value comes out as the "via" parameter.
    auto job = RAVazivuJobFactory::sharedInstance().createSocialJob(kActionAuthPage, params);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->pathString->rfind("share/auth/9c41e07b2d6a58f3e1b0c7d4/ek7?", 0), 0u);
    EXPECT_NE(job->pathString->find("&via=sina&opid=10"), std::string::npos);
}

}  // namespace

namespace {

// Two identifiers' queues with cancels in between (the ThreadSanitizer build runs this one too): every job ends once,
// the cancelled ones with -999, and both queues drain.
TEST_F(WireTest, TwoQueuesWithCancels) {
    std::vector<RAVazivuResponseEntity> first, second;
    for (int round = 0; round < 10; ++round) {
        ZAZDataManagerSet::shareInstance().setDataManagerWithHash("one");
        for (int i = 0; i < 3; ++i) ZAZDataManager::currentDataManager()->requestBarInfo(record(first));
        ZAZDataManagerSet::shareInstance().setDataManagerWithHash("two");
        for (int i = 0; i < 3; ++i) ZAZDataManager::currentDataManager()->requestBarInfo(record(second));
        // Running the loop until idle, rather than settling, starts the jobs without waiting for
        // their answers, so the cancel can meet transfers still under way.
        platform::RunLoop::main().runUntilIdle();
        // This chooses the queue to be emptied by making its identifier current: "two" in even
        // rounds and "one" in odd ones, so both take each role five times.
        ZAZDataManager::getDataManager(round % 2 ? "one" : "two");
        cancelCurrentQueue();
        settle();
    }
    EXPECT_TRUE(ZAZDataManager::getDataManager("one")->actionArray.empty());
    EXPECT_TRUE(ZAZDataManager::getDataManager("two")->actionArray.empty());
    int cancelled = 0;
    for (const auto* list : {&first, &second}) {
        for (const auto& response : *list) {
            // A response is either a cancellation or a plain success; any other failure is caught
            // by the 200 check.
            if (response.error() && response.error()->code == -999) ++cancelled;
            else EXPECT_EQ(response.responseCode(), 200);
        }
    }
    // Each round cancels every transfer: the cancelled queue's job in flight ends with -999 (unless its reply was
    // already in) and the jobs behind it are dropped unsent; the other queue's job in flight ends with -999 too, and
    // that queue goes on with the rest, so each of its three jobs is answered.
    EXPECT_GE(cancelled, 1);
    // The lower bound is the three jobs of the queue that is not emptied, over ten rounds. The
    // upper bound is all six jobs of each round, so a job reporting twice could push the total
    // past 60.
    EXPECT_GE(first.size() + second.size(), 30u);
    EXPECT_LE(first.size() + second.size(), 60u);
    EXPECT_LE(fake->maxInFlight(), 2);
}

}  // namespace
