// The UI-driven share entry against the loopback share service with the real platforms: a signed-in Sina share
// goes only to the service, a direct share's refusal for an expired sign-in removes the account and says so in a
// toast, a success toasts "post finish", and a click-block share keeps its controller service through the click and
// puts the social data back.

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/net/url_connection.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "share/client/client_log.h"
#include "share/client/job_transport.h"
#include "share/client/op_analytics.h"
#include "share/client/protocol.h"
#include "share/client/ravazivu_data.h"
#include "share/client/user_manager.h"
#include "share/platforms/controller_service.h"
#include "tests/support/fake_share_service.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::Dictionary;
using testsupport::FakeShareService;
using testsupport::kShareAppKey;

// Sends shares through RAVazivuDataService to a loopback service and judges them by the requests
// that arrive, the answers the completions receive and the toasts shown. A stored account lets a
// Sina share go straight out; without one the platform's login block runs first and its answer
// decides what happens next, while sms goes through its click block. The tests swap those blocks
// on the registry's shared descriptors to observe or steer that path. Requests and answers travel
// through the main loop, so settle() has to run before either is read.
class ShareEntryTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        platform::resetUserInterface();
        window = platform::Window::make({0, 0, 320, 480});
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        fake = std::make_unique<FakeShareService>(kShareAppKey);
        // The address is redirected before the shared client is dropped, so the client built next
        // has only the loopback service to talk to. The app key set below must be the one the fake
        // was created with.
        platform::setEndpointOverride("share", fake->baseURL());
        ZAZProtocol::sharedInstance().reset();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        ZAZDataManagerSet::shareInstance().setAppkey(kShareAppKey);
        data = RAVazivuData::defaultData();
        service = RAVazivuDataService::defaultDataService();
        // The bar information first, so the shares below are the only requests that follow.
        service->requestSocialDataWithCompletionInternal(nullptr);
        settle();
        // Forgets the bar request made by the set-up; otherwise the request counts in the tests
        // would be one too high.
        fake->clearRequests();
    }
    // The order matters: held replies are released so the loop can drain, the client is dropped
    // while the server still exists, and only then do the server and the window go. The base class
    // cleans up last.
    void TearDown() override {
        fake->releaseHangs();
        platform::runMainLoopUntilNetworkIdle(5);
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        fake.reset();
        window.reset();
        root.reset();
        platform::resetUserInterface();
        ShareFixture::TearDown();
    }
    // ASSERT_TRUE returns from this helper only. After a wait that fails, the calling test carries
    // on with the failure recorded, so later mismatches may just be consequences of it.
    static void settle() { ASSERT_TRUE(platform::runMainLoopUntilSettled(20)); }
    static void signIn(const std::string& key) {
        auto account = RAVazivuAccountEntity::initWithPlatformName(key);
        // This id is what the service later receives for the platform in the request's sns field.
        account->usid = "42";
        RAVazivuAccountManager::setSnsAccount(account);
    }
    // Sina's blocks counted instead of run.
    void countSinaBlocks() {
        auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
        sina->setSnsClickHandler([this](const std::shared_ptr<platform::ViewController>&,
                                        const std::shared_ptr<RAVazivuControllerService>&, bool) { ++clicks; });
        sina->setLoginClickHandler([this](const std::shared_ptr<platform::ViewController>&,
                                          const std::shared_ptr<RAVazivuControllerService>&, bool,
                                          RAVazivuCompletion) { ++logins; });
    }
    std::vector<std::string> toasts() const { return log.messages("toast"); }
    static std::string text(const char* key) {
        return platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
    }

    // As the first member it is constructed before the others and destroyed after them, so it
    // covers SetUp and TearDown as well as the test body.
    platform::LogCapture log;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::unique_ptr<FakeShareService> fake;
    std::shared_ptr<RAVazivuData> data;
    std::shared_ptr<RAVazivuDataService> service;
    int clicks = 0, logins = 0;
};

TEST_F(ShareEntryTest, SignedInSinaSendsOnlyTheServiceRequest) {
    signIn("sina");
    countSinaBlocks();
    std::vector<int> codes;
    service->postSNSWithTypes({"sina"}, std::string("hello"), RAVazivuShareImage{}, std::nullopt, nullptr, root,
                              [&codes](const RAVazivuResponseEntity& r) { codes.push_back(r.responseCode()); });
    settle();
    // A controller was passed, yet neither block ran: the stored account alone decides that no
    // user interface is needed.
    EXPECT_EQ(clicks + logins, 0);
    EXPECT_FALSE(root->presentedViewController());
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body.get("sns").toString(), "{\"sina\":\"42\"}");
    EXPECT_EQ(codes, std::vector<int>{200});

    // Without a sign-in and without a controller it posts anyway; with a controller it signs in first.
    ZAZUserManager::shareInstance().removeAccounts({"sina"});
    fake->clearRequests();
    service->postSNSWithTypes({"sina"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr, nullptr,
                              nullptr);
    // This share ends in the counting login block, which never answers. The single request
    // expected below therefore belongs to "x", the share without a controller.
    service->postSNSWithTypes({"sina"}, std::string("y"), RAVazivuShareImage{}, std::nullopt, nullptr, root, nullptr);
    settle();
    EXPECT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(logins, 1);
}

// A share that needs a sign-in first: the login block's 200 sends the share with source "4"; another answer goes to
// the caller's completion and sends nothing; without a controller the entry posts anyway and says why in the log,
// while the direct share does nothing at all.
TEST_F(ShareEntryTest, ASignInFirstPostsFromSourceFourOrHandsOnItsAnswer) {
    // The login block reads this variable by reference, so assigning to it later changes the
    // outcome of the next sign-in without installing a new block.
    int answer = 200;
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    sina->setLoginClickHandler([&answer](const std::shared_ptr<platform::ViewController>&,
                                         const std::shared_ptr<RAVazivuControllerService>&, bool,
                                         RAVazivuCompletion completion) {
        RAVazivuResponseEntity response;
        response.setResponseCode(answer);
        // The answer is given inside the login call itself, so the sign-in step finishes without
        // waiting on the network.
        completion(response);
    });
    auto& counters = RAVazivuOpAnalytics::shareInstance();
    counters.reload();
    std::vector<int> codes;
    auto record = [&codes](const RAVazivuResponseEntity& r) { codes.push_back(r.responseCode()); };
    service->postSNSWithTypes({"sina"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr, root, record);
    settle();
    EXPECT_EQ(fake->actions(), std::vector<int>{5});
    // The key starts with the source, 4, and ends with sina's type, 11.
    EXPECT_TRUE(counters.opDictionary().contains("4+14-11"));
    // One entry means the sign-in's own 200 is not passed on; the caller hears only the result of
    // the share.
    EXPECT_EQ(codes, std::vector<int>{200});

    answer = 5052;
    fake->clearRequests();
    service->postSNSWithTypes({"sina"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr, root, record);
    RAVazivuShareContent content;
    content.completion = record;
    service->postSnsWithDictionary("sina", content, root);
    settle();
    EXPECT_TRUE(fake->actions().empty());
    // Both entry points hand on the sign-in's 5052, one through its completion argument and the
    // other through the completion inside the content.
    EXPECT_EQ(codes, (std::vector<int>{200, 5052, 5052}));

    setClientLogging(true, "");
    // Nothing is sent and the completion is not called either: the list checked below gains a
    // single 200, which comes from the share after this one.
    service->postSnsWithDictionary("sina", content, nullptr);
    settle();
    EXPECT_TRUE(fake->actions().empty());
    service->postSNSWithTypes({"sina"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr, nullptr, record);
    settle();
    EXPECT_EQ(fake->actions(), std::vector<int>{5});
    EXPECT_EQ(codes, (std::vector<int>{200, 5052, 5052, 200}));
    const auto console = log.messages("console");
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
        return line.find("Not oauth with the platform, so you should pass the current ViewController!") !=
               std::string::npos;
    }));
    // Logging is switched off again so the setting does not carry over into whatever runs next.
    setClientLogging(false, "");
}

TEST_F(ShareEntryTest, DirectShareResultsAreToasted) {
    signIn("sina");
    std::vector<int> codes;
    RAVazivuShareContent content;
    content.content = "hello";
    content.completion = [&codes](const RAVazivuResponseEntity& r) { codes.push_back(r.responseCode()); };

    // Refused because the sign-in expired: the account goes and the toast says so.
    fake->replyEnvelope(
        Dictionary{{"st", 510}, {"msg", "refused"}, {"data", Dictionary{{"sina", Dictionary{{"st", 5027}}}}}});
    service->postSnsWithDictionary("sina", content, root);
    settle();
    EXPECT_EQ(codes, std::vector<int>{510});
    EXPECT_FALSE(RAVazivuAccountManager::isOauthWithPlatform("sina"));
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), text("shareEdit_error_auth_expired"));

    // Refused without any data: the general failure text.
    signIn("sina");
    fake->replyEnvelope(Dictionary{{"st", 510}, {"msg", "refused"}});
    service->postSnsWithDictionary("sina", content, root);
    settle();
    EXPECT_EQ(toasts().back(), text("shareEdit_error_fail"));

    // Posted: the bar data is asked for again, then "post finish".
    service->postSnsWithDictionary("sina", content, root);
    settle();
    EXPECT_EQ(codes, (std::vector<int>{510, 510, 200}));
    EXPECT_EQ(toasts().back(), text("shareEdit_post_finish"));
    EXPECT_TRUE(RAVazivuAccountManager::isOauthWithPlatform("sina"));
}

TEST_F(ShareEntryTest, ClickBlockShareKeepsItsServiceAndRestoresTheContent) {
    auto before = platform::Image::fromRgba(1, 1, std::vector<std::uint8_t>{1, 2, 3, 255}).value();
    auto shared = platform::Image::fromRgba(1, 1, std::vector<std::uint8_t>{9, 9, 9, 255}).value();
    data->setShareText("before");
    data->setShareImage(before);
    // A picture address is already set on the shared data. It has to step aside for the image
    // passed to the share and come back afterwards.
    auto resource = std::make_shared<RAVazivuUrlResource>();
    resource->setResourceType(1);
    resource->setUrl("http://pictures.invalid/a.png");
    data->setUrlResource(resource);

    // A weak pointer, so that watching the controller service does not keep it alive and hide an
    // early or a late release.
    std::weak_ptr<RAVazivuControllerService> seen;
    bool aliveInClick = false;
    RAVazivuSnsPlatformManager::sharedInstance().find("sms")->setSnsClickHandler(
        [&](const std::shared_ptr<platform::ViewController>&,
            const std::shared_ptr<RAVazivuControllerService>& controller, bool) {
            seen = controller;
            aliveInClick = controller->socialUIDelegate() == service;
            EXPECT_EQ(controller->socialData()->shareText(), "now");
            auto image = controller->socialData()->shareImage();
            EXPECT_EQ(std::get<platform::ImagePtr>(image), shared);
            // Type 0 during the click shows that the earlier picture address is out of the way
            // while the new image is being shared.
            EXPECT_EQ(controller->socialData()->urlResource()->resourceType(), 0);
        });
    service->postSNSWithTypes({"sms"}, std::string("now"), shared, std::nullopt, nullptr, root, nullptr);
    // No settle() is needed, since the click block runs inside the posting call; the locals it
    // captured by reference are still alive then.
    EXPECT_TRUE(aliveInClick);
    EXPECT_TRUE(seen.expired());  // nobody kept it after the click
    EXPECT_EQ(data->shareText(), "before");
    EXPECT_EQ(std::get<platform::ImagePtr>(data->shareImage()), before);
    // Type and address are both checked, because restoring the text and image alone would leave
    // the caller's resource lost.
    EXPECT_EQ(data->urlResource()->resourceType(), 1);
    EXPECT_EQ(data->urlResource()->url(), "http://pictures.invalid/a.png");
}

}  // namespace
