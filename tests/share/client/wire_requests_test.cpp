// The share client's remaining requests against the fake share service: the data manager's and user manager's
// requests and refusals, every public request of the data service with its counter, the host framework's report, and
// the virtual job with the sending operations by method.

#include "share/client/client_log.h"
#include "share/client/hx_request_operation.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "wire_fixture.h"

#include "platform/core/log.h"

#include <algorithm>
#include <stdexcept>

namespace wirerequests {

using platform::Dictionary;
using platform::Value;
using testsupport::kShareAppKey;
using wiretest::WireTest;

// The data delegate of an identifier hears every end of its jobs.
class DataDelegate : public RAVazivuDataDelegate {
public:
    bool respondsToDidFinishGetRAVazivuDataResponse() const override { return true; }
    void didFinishGetRAVazivuDataResponse(const RAVazivuResponseEntity& response) override {
        types.push_back(response.responseType());
    }
    std::vector<int> types;
};

// The data manager's and the user manager's remaining requests: what reaches the service, in order, and what is
// refused before anything is sent.
TEST_F(WireTest, TheRemainingRequestsReachTheServiceOrAreRefusedFirst) {
    auto manager = ZAZDataManager::currentDataManager();
    manager->setNetWorkDelegate(manager);
    auto delegate = std::make_shared<DataDelegate>();
    manager->setSocialDelegate(delegate);
    auto& users = ZAZUserManager::shareInstance();
    auto sina = RAVazivuAccountEntity::initWithPlatformName("sina");
    sina->usid = "s-9";
    RAVazivuAccountManager::setSnsAccount(sina);
    users.setCommentShareAccountDic(Dictionary{{"sina", "s-9"}});

    platform::LogCapture log;
    setClientLogging(true, "");
    std::vector<RAVazivuResponseEntity> done;
    // Refused: a comment shared to a platform outside the service's, or with a user id that is no text.
    manager->postCommentWithContent("c", nullptr, std::nullopt, std::nullopt, Dictionary{{"facebook", "f"}},
                                    record(done));
    manager->postCommentWithContent("c", nullptr, std::nullopt, std::nullopt, Dictionary{{"sina", 9}}, record(done));
    users.requestSnsInformation("sms", record(done));  // not a type the service takes
    settle();
    EXPECT_TRUE(fake->requests().empty());
    auto lines = log.messages("console");
    for (const char* line : {"error key is facebook", "you should pass a sns uid string"}) {
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return l.find(line) != std::string::npos; }),
                  lines.end())
            << line;
    }

    manager->requestBarInfo(nullptr);  // the entity key and the user id
    settle();
    manager->addOrMinusLike(record(done));                                  // 1 with "1": not liked yet
    manager->postCommentForDeveloperWithContent("hello", record(done));     // 0, shared nowhere
    manager->postAppInfo(Dictionary{{"appName", "avatar"}}, record(done));  // 19
    users.requestSnsInformation("sina", record(done));                      // 11
    users.requestBindingSNSWithTye("sina", record(done));                   // 6, then 10 without completion
    auto custom = std::make_shared<RAVazivuCustomAccount>("ann");
    custom->gender = "female";
    RAVazivuAccountManager::postCustomAccount(custom, record(done));  // 14
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 1, 0, 19, 11, 6, 10, 14}));
    auto requests = fake->requests();
    EXPECT_EQ(requests[1].body.get("st"), Value("1"));
    EXPECT_EQ(requests[2].body.get("ct"), Value("hello"));
    EXPECT_FALSE(requests[2].body.contains("sns"));
    EXPECT_TRUE(users.commentShareAccountDic().empty());
    EXPECT_EQ(requests[3].body.get("appName"), Value("avatar"));
    EXPECT_EQ(requests[4].path, "/share/userinfo/9c41e07b2d6a58f3e1b0c7d4/s-9/");
    EXPECT_EQ(requests[4].queryValue("sns"), "sina");
    EXPECT_EQ(requests[5].body.get("sns"), Value("sina"));
    EXPECT_EQ(requests[7].body.get("username"), Value("ann"));
    EXPECT_EQ(requests[7].body.get("gender"), Value("0"));
    EXPECT_EQ(done.size(), 6u);  // every request but the bar request and the account request
    EXPECT_TRUE(manager->barEntity()->isLike);
    manager->addOrMinusLike(nullptr);  // liked now: "0"
    settle();
    EXPECT_EQ(fake->requests().back().body.get("st"), Value("0"));
    EXPECT_EQ(delegate->types, (std::vector<int>{3, 1, 0, 19, 11, 6, 10, 14, 1}));
    setClientLogging(false, "");
}

// A request that lacks a value it needs is not sent, and its caller hears so as of any failure of the request layer:
// code 5050, the reason in the error, from the main queue (never inside the call). So does a queued request that can
// no longer be built when its turn comes.
TEST_F(WireTest, ARefusedRequestAnswersItsCompletionWithTheFailure) {
    auto manager = ZAZDataManager::currentDataManager();
    std::vector<RAVazivuResponseEntity> done;
    auto expectRefused = [&](int action, const std::string& reason) {
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].responseCode(), 5050);
        EXPECT_EQ(done[0].message(), "network error, you can get details in error");
        EXPECT_EQ(done[0].responseType(), action);
        EXPECT_FALSE(done[0].hasData());
        ASSERT_TRUE(done[0].error());
        EXPECT_EQ(done[0].error()->domain, kRAVazivuJobErrorDomain);
        EXPECT_EQ(done[0].error()->message, "action " + std::to_string(action) + " is not sent: " + reason);
    };
    // No user id yet: the custom account is refused.
    RAVazivuAccountManager::postCustomAccount(std::make_shared<RAVazivuCustomAccount>("ann"), record(done));
    EXPECT_TRUE(done.empty());
    settle();
    EXPECT_TRUE(fake->requests().empty());
    expectRefused(14, "no user id");

    // Queued behind the bar request, the platform information finds the account gone when its turn comes.
    auto sina = RAVazivuAccountEntity::initWithPlatformName("sina");
    sina->usid = "s-9";
    RAVazivuAccountManager::setSnsAccount(sina);
    done.clear();
    manager->requestBarInfo(nullptr);
    ZAZUserManager::shareInstance().requestSnsInformation("sina", record(done));
    ZAZUserManager::shareInstance().removeAccounts({"sina"});
    settle();
    EXPECT_EQ(fake->actions(), std::vector<int>{3});
    expectRefused(11, "no account for the platform");
    EXPECT_TRUE(manager->actionArray.empty());
}

// Every public request of the data service runs its internal twin and counts its code; the sixth count reports.
TEST_F(WireTest, EveryPublicRequestOfTheDataServiceCountsItsCode) {
    auto service = RAVazivuDataService::defaultDataService();
    ZAZDataManager::currentDataManager()->requestBarInfo(nullptr);  // the entity key and the user id
    settle();
    auto sina = RAVazivuAccountEntity::initWithPlatformName("sina");
    sina->usid = "s-9";
    RAVazivuAccountManager::setSnsAccount(sina);
    // The account replies list it too (a queued request is rebuilt with the accounts known when it is sent).
    fake->setAccounts(Dictionary{{"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}}}}});
    RAVazivuOpAnalytics::shareInstance().reload();
    fake->clearRequests();

    auto delegate = std::make_shared<DataDelegate>();
    service->setRAVazivuDelegate(delegate);
    EXPECT_EQ(service->socialDataDelegate(), delegate);
    std::vector<RAVazivuResponseEntity> done;
    service->requestSocialDataWithCompletion(record(done));       // 15: 3 (and the data manager hears its jobs)
    service->postAddLikeOrCancelWithCompletion(record(done));     // 16: 1
    service->postCommentWithContent("c", record(done));           // 17: 0
    service->requestCommentList(1400000000000LL, record(done));   // 19: 2
    service->requestSocialAccountWithCompletion(record(done));    // 20: 10
    service->requestBindToSnsWithType("sina", record(done));      // 22: 6 and 10; the sixth count: 18
    service->requestUnBindToSnsWithCompletion(record(done));      // 23: 7
    service->requestSnsInformation("sina", record(done));         // 24: 11
    service->requestSnsFriends("sina", record(done));             // 25: 12
    service->requestAddFollow("sina", {"f1"}, record(done));      // 26: 13
    service->requestUnOauthWithType("sina", record(done));        // 21: 8
    service->requestIsTokenValid({"sina"}, record(done));         // not counted: 17
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 1, 0, 2, 10, 6, 10, 18, 7, 11, 12, 13, 8, 17}));
    auto requests = fake->requests();
    EXPECT_EQ(requests[3].queryValue("lct"), "1400000000000");
    EXPECT_EQ(requests[7].body.get("param"), Value(R"({"15":"1","16":"1","17":"1","19":"1","20":"1","22":"1"})"));
    EXPECT_EQ(requests[12].body.get("via"), Value("sina"));
    EXPECT_EQ(done.size(), 12u);
    for (const auto& response : done) EXPECT_EQ(response.responseCode(), 200);
    EXPECT_EQ(delegate->types, fake->actions());  // the data delegate hears every job's end
    EXPECT_FALSE(ZAZUserManager::shareInstance().account("sina"));  // the authorisation withdrawn
    EXPECT_TRUE(ZAZUserManager::shareInstance().friendsDictionaryWithSnsName("sina"));
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().opDictionary(),
              (Dictionary{{"23", "1"}, {"24", "1"}, {"25", "1"}, {"26", "1"}, {"21", "1"}}));

    // An account uploaded after a sign-in counts "28" for its platform, after its source.
    fake->clearRequests();
    auto signedIn = RAVazivuAccountEntity::initWithPlatformName("sina");
    signedIn->usid = "s-9";
    signedIn->accessToken = "t";
    RAVazivuAccountManager::postSnsAccountInternal(signedIn, record(done), std::string("4"));
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{18, 15}));
    EXPECT_NE(fake->requests()[0].body.get("param").stringIf()->find(R"("4+28-11":"1")"), std::string::npos);
    EXPECT_EQ(fake->requests()[1].body.get("access_token"), Value("t"));
}

// A data delegate that throws is said in the log ("didFinishGetResponseInSDK error") and costs nothing else: each
// job's completion is called and the next job in the queue still runs. The bar request says its descriptor, a share
// its platform keys.
TEST_F(WireTest, AThrowingDataDelegateIsLoggedAndTheQueueGoesOn) {
    class Throwing : public RAVazivuDataDelegate {
    public:
        bool respondsToDidFinishGetRAVazivuDataResponse() const override { return true; }
        void didFinishGetRAVazivuDataResponse(const RAVazivuResponseEntity&) override {
            ++calls;
            throw std::runtime_error("delegate failed");
        }
        int calls = 0;
    };
    auto manager = ZAZDataManager::currentDataManager();
    manager->setNetWorkDelegate(manager);
    auto delegate = std::make_shared<Throwing>();
    manager->setSocialDelegate(delegate);
    platform::LogCapture log;
    setClientLogging(true, "");
    std::vector<RAVazivuResponseEntity> done;
    manager->requestBarInfo(record(done));
    manager->requestCommentList(0, record(done));
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 3, 2}));  // the comment list fetched its entity key first
    ASSERT_EQ(done.size(), 2u);
    for (const auto& response : done) EXPECT_EQ(response.responseCode(), 200);
    EXPECT_EQ(delegate->calls, 3);
    std::vector<std::string> said;
    for (const auto& line : log.messages("console")) {
        for (const char* text : {"didFinishGetResponseInSDK error", "encodeDescriptor is RAVazivuDefault",
                                 "platformTypes is ", "you have not set sns types"}) {
            if (line.find(text) != std::string::npos) said.push_back(text);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{"encodeDescriptor is RAVazivuDefault", "didFinishGetResponseInSDK error",
                                              "didFinishGetResponseInSDK error", "didFinishGetResponseInSDK error"}));
    said.clear();
    manager->postSNSWithTypes({}, std::string("s"), RAVazivuShareImage{}, std::nullopt, nullptr, record(done),
                              std::nullopt);
    for (const auto& line : log.messages("console")) {
        for (const char* text : {"platformTypes is ", "you have not set sns types"}) {
            if (line.find(text) != std::string::npos) said.push_back(text);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{"platformTypes is ", "you have not set sns types"}));
    settle();
    EXPECT_EQ(done.size(), 2u);  // no completion for a share to no platform
    setClientLogging(false, "");
}

// The internal twins do the public requests' work and count nothing (nothing in the application calls them).
TEST_F(WireTest, EveryInternalTwinSendsItsRequestUncounted) {
    auto service = RAVazivuDataService::defaultDataService();
    ZAZDataManager::currentDataManager()->requestBarInfo(nullptr);
    settle();
    auto sina = RAVazivuAccountEntity::initWithPlatformName("sina");
    sina->usid = "s-9";
    RAVazivuAccountManager::setSnsAccount(sina);
    fake->setAccounts(Dictionary{{"accounts", Dictionary{{"sina", Dictionary{{"username", "S"}, {"usid", "s-9"}}}}}});
    RAVazivuOpAnalytics::shareInstance().reload();
    fake->clearRequests();

    std::vector<RAVazivuResponseEntity> done;
    service->requestSocialDataWithCompletionInternal(record(done));                      // 3
    service->postAddLikeOrCancelWithCompletionInternal(record(done));                    // 1
    service->postCommentWithContentInternal("c", record(done));                          // 0
    service->postCommentWithContentInternal("d", nullptr, std::nullopt, std::nullopt,    // 0, shared to sina
                                            Dictionary{{"sina", "s-9"}}, record(done));
    service->requestCommentListInternal(1400000000000LL, record(done));                  // 2
    service->requestSocialAccountWithCompletionInternal(record(done));                   // 10
    service->requestBindToSnsWithTypeInternal("sina", record(done));                     // 6 and 10
    service->requestUnBindToSnsWithCompletionInternal(record(done));                     // 7
    service->requestSnsInformationInternal("sina", record(done));                        // 11
    service->requestSnsFriendsInternal("sina", record(done));                            // 12
    service->requestAddFollowInternal("sina", {"f1"}, record(done));                     // 13
    service->requestUnOauthWithTypeInternal("sina", record(done));                       // 8
    service->requestIsTokenValidInternal({"sina"}, record(done));                        // 17
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 1, 0, 0, 2, 10, 6, 10, 7, 11, 12, 13, 8, 17}));
    EXPECT_EQ(fake->requests()[3].body.get("sns"), Value(R"({"sina":"s-9"})"));
    EXPECT_EQ(done.size(), 13u);
    for (const auto& response : done) EXPECT_EQ(response.responseCode(), 200);
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().empty());
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().count(), 0);
}

// Every new job gives the shared client (the jobs' rzHttpClient, its base address ending in "/") its 60 seconds again,
// and its request carries them with the cache policy "reload, ignoring local data".
TEST_F(WireTest, ANewJobSetsTheClientsTimeOutAndItsRequestReloads) {
    auto client = RAVazivuHttpClient::sharedInstance();
    EXPECT_EQ(RAVazivuJob::rzHttpClient(), client);  // the one client every job is sent through
    ASSERT_FALSE(client->baseURL().empty());
    EXPECT_EQ(client->baseURL().back(), '/');
    auto& factory = RAVazivuJobFactory::sharedInstance();
    RAVazivuJobParams params;
    params.values.set("descriptor", "RAVazivuDefault");
    client->setTimeoutInterval(5);
    EXPECT_TRUE(factory.createVirtualSocialJob(kActionBarInfo, params));
    EXPECT_EQ(client->timeoutInterval(), 60);
    client->setTimeoutInterval(5);
    auto job = factory.createSocialJob(kActionBarInfo, params);
    ASSERT_TRUE(job);
    EXPECT_EQ(client->timeoutInterval(), 60);

    fake->replyHang();
    job->makeResquest();
    auto operation = std::dynamic_pointer_cast<RAVazivuHXHTTPRequestOperation>(job->operation());
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->request().timeoutInterval, 60);
    EXPECT_EQ(operation->request().cachePolicy, platform::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    job->cancel();
    settle();
}

// A social data object asks for its bar (then the accounts, while none are stored) unless the entity key and the user
// id are known; making one gives its identifier fresh per-platform data and an empty URL resource; its title goes
// with the later bar requests; refresh asks only without an entity key; the counters by kind.
TEST_F(WireTest, SocialDataAsksForItsBarOnceAndResetsItsExtras) {
    RAVazivuData data("item", "Title");
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{3, 10}));
    EXPECT_EQ(fake->requests()[0].queryValue("name"), "");  // the title comes after the first request
    EXPECT_EQ(ZAZDataManager::getDataManager("item")->title, std::optional<std::string>("Title"));
    EXPECT_EQ(data.hashIdentifier(), std::optional<std::string>("ek7"));

    data.extConfig()->sinaData->setShareText("only sina");
    data.urlResource()->setResourceType(RAVazivuUrlResourceTypeVideo, std::string("http://x.invalid/v"));
    fake->clearRequests();
    RAVazivuData again("item");
    data.refresh();
    settle();
    EXPECT_TRUE(fake->actions().empty());  // entity key and user id known; refresh has nothing to do
    EXPECT_FALSE(data.extConfig()->sinaData->shareText());
    EXPECT_EQ(data.urlResource()->resourceType(), RAVazivuUrlResourceTypeDefault);
    EXPECT_FALSE(data.urlResource()->url());

    ZAZDataManager::getDataManager("item")->requestBarInfo(nullptr);
    settle();
    ASSERT_EQ(fake->actions(), std::vector<int>{3});
    EXPECT_EQ(fake->requests()[0].queryValue("name"), "Title");

    auto bar = ZAZDataManager::getDataManager("item")->barEntity();
    const int kinds[] = {0, 1, 2, 3, -1};
    std::vector<int> numbers;
    for (int kind : kinds) numbers.push_back(data.getNumber(kind));
    EXPECT_EQ(numbers, (std::vector<int>{bar->likeCount, bar->shareCount, bar->commentCount, 0, 0}));
    EXPECT_EQ(numbers[0], 5);
}

// A share image set over an image URL resource, and a resource set over a share image, are said in the log; a
// resource without URL is refused with its line.
TEST_F(WireTest, SocialDataLogsContentThatWillNotBeShared) {
    platform::LogCapture log;
    setClientLogging(true, "");
    RAVazivuData data("logged");
    auto image = std::make_shared<RAVazivuUrlResource>();
    image->setResourceType(RAVazivuUrlResourceTypeImage, std::string("http://x.invalid/p.png"));
    data.setUrlResource(image);
    data.setShareImage(platform::Bytes("GIF89a"));
    data.setUrlResource(std::make_shared<RAVazivuUrlResource>());
    data.setUrlResource(image);
    std::vector<std::string> said;
    for (const auto& line : log.messages("console")) {
        for (const char* text : {"You set the shareImage will be invalid, for you have set the urlResource image!",
                                 "your urlResource's url can't be nil!!",
                                 "you have set shareImage, which will be invalid, for you set the urlResource!"}) {
            if (line.find(text) != std::string::npos) said.push_back(text);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "You set the shareImage will be invalid, for you have set the urlResource image!",
                        "your urlResource's url can't be nil!!",
                        "you have set shareImage, which will be invalid, for you set the urlResource!",
                        "you have set shareImage, which will be invalid, for you set the urlResource!"}));
    setClientLogging(false, "");
}

// A host framework that reports itself has its name and version posted as counters when the key is set.
TEST_F(WireTest, AHostFrameworkIsReportedWithTheApplicationKey) {
    RAVazivuData::setSdkType("cocos2d-x", "3.2");
    RAVazivuData::setAppKey(kShareAppKey);
    settle();
    EXPECT_EQ(fake->actions(), (std::vector<int>{16, 18}));
    EXPECT_EQ(fake->requests()[1].body.get("param"), Value("{\"cocos2d-x\":\"3.2\"}"));
}

// A virtual job carries only its action and parameters until it is rebuilt; the send roads by method.
TEST_F(WireTest, AVirtualJobIsMadeRealByRebuildingAndJobsSendByMethod) {
    ZAZDataManagerSet::shareInstance().setDataManagerWithHash("virtual");
    std::vector<RAVazivuResponseEntity> done;
    RAVazivuJobParams params;
    params.values.set("lastCommentTime", "77");
    params.completion = record(done);
    auto& factory = RAVazivuJobFactory::sharedInstance();
    auto job = factory.createVirtualSocialJob(kActionCommentList, params);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->actionType, kActionCommentList);
    EXPECT_EQ(job->paramDic.values.get("lastCommentTime"), Value("77"));
    EXPECT_EQ(job->dataManagerHash, "virtual");
    EXPECT_EQ(job->pathString, std::nullopt);
    EXPECT_EQ(job->baseDic, std::nullopt);
    EXPECT_EQ(job->networkType, kNetworkFormPost);  // a new job's
    EXPECT_FALSE(job->completion);
    job->updateAction();
    ASSERT_TRUE(job->pathString);
    EXPECT_EQ(job->networkType, kNetworkGet);
    job->makeResquest();
    settle();
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].action, kActionCommentList);
    EXPECT_EQ(requests[0].queryValue("lct"), "77");
    EXPECT_TRUE(done.empty());  // the completion stays in the parameters: the virtual job has none of its own

    // GET sends the path alone, POST the body as a form; both as they are (makeResquest enciphers first).
    fake->clearRequests();
    RAVazivuJobParams counters;
    counters.values.set("opDic", Dictionary{{"16", "2"}});
    auto get = factory.createSocialJob(kActionOpCounters, counters);
    auto post = factory.createSocialJob(kActionOpCounters, counters);
    ASSERT_TRUE(get && post);
    get->makeGetRequest();
    settle();
    post->makePostRequest();
    settle();
    requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/app/oper/9c41e07b2d6a58f3e1b0c7d4/");
    EXPECT_EQ(requests[0].contentLength, 0u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].contentType, "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_NE(requests[1].rawBody.find("param=%7B%2216%22%3A%222%22%7D"), std::string::npos);
}

}  // namespace wirerequests
