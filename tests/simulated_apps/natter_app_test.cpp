// The simulated Natter app against the real Natter client: the editors' share and its answer, before and from iOS 7,
// requests the app sends to the application and the application's answers, and the table of simulated apps.

#include "natter/nt_api.h"
#include "simulated_apps/natter_app.h"
#include "simulated_apps/simulated_apps.h"
#include "tests/natter/natter_fixture.h"

#include <gtest/gtest.h>

using namespace nattertest;
using platform::Bytes;
using simulated_apps::NatterApp;

namespace {

// Runs the client and the app through a whole exchange; `device` is the profile.
class NatterRoundTrip : public NatterTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string deviceName() const override { return GetParam(); }
    // The base fixture comes first and the app is installed before the client registers. A failed
    // assertion here makes gtest skip the test body.
    void SetUp() override {
        NatterTest::SetUp();
        app = NatterApp::install();
        ASSERT_TRUE(NTApi::registerApp(std::string(kAppId), std::string("1.0")));
    }
    // Delivers the app's last answer URL to the client, as the application would.
    bool deliverAnswer() {
        // Work still queued on the main run loop is finished first, so that back() is the newest
        // URL. With no URL opened the test gets false instead of back() on an empty list.
        platform::RunLoop::main().runUntilIdle();
        if (app->openedInApplication().empty()) return false;
        // The list is not emptied here, so a second call without a new exchange would deliver the
        // same URL again.
        return NTApi::handleOpenURL(app->openedInApplication().back(), delegate);
    }

    std::shared_ptr<NatterApp> app;
    // gtest makes a new fixture object for each test, so the recorded requests and responses start
    // empty.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

}  // namespace

TEST_P(NatterRoundTrip, TheEditorsShareAndItsAnswer) {
    const Bytes picture(std::string(5000, 'p'));
    EXPECT_EQ(NatterApiUtil::getSDKVersion(), "1.4.2");  // published at install
    ASSERT_TRUE(NTApi::sendReq(editorsRequest(picture)));
    ASSERT_EQ(app->received().size(), 1u);
    const auto& got = app->received()[0];
    EXPECT_EQ(got.appId, kAppId);
    EXPECT_EQ(got.path, "sendreq");
    ASSERT_TRUE(got.message);
    // The message's numbers are carried as text, so they are compared with strings and not with
    // integers.
    EXPECT_EQ(got.message->get("command"), platform::Value("1010"));
    EXPECT_EQ(got.message->get("scene"), platform::Value("0"));
    EXPECT_EQ(got.message->get("objectType"), platform::Value("2"));
    EXPECT_EQ(got.file, picture);
    ASSERT_TRUE(got.registration);
    EXPECT_EQ(got.registration->get("appName"), platform::Value("Avatar"));
    // The URL holds just the application's scheme and platformId=natter. The result code is not in
    // it, so the 0 and 5 checked below reach the client by another way.
    EXPECT_EQ(app->openedInApplication(), (std::vector<std::string>{"nt7b15e2c90f4a6d31://platformId=natter"}));
    EXPECT_EQ(log.messages("natter-app").back(), "answers nt7b15e2c90f4a6d31: command 2020, result 0");

    ASSERT_TRUE(deliverAnswer());
    ASSERT_EQ(delegate->responses.size(), 1u);
    EXPECT_EQ(delegate->responses[0]->errCode(), 0);

    // The answer is made during sendReq, as the URL check above shows without running the loop, so
    // the result has to be set before the send. A second value proves that errCode() follows the
    // app and is not a constant 0.
    app->setAnswerResult(5);
    ASSERT_TRUE(NTApi::sendReq(editorsRequest(picture)));
    ASSERT_TRUE(deliverAnswer());
    // The delegate keeps the first response, so the new one is at index 1.
    ASSERT_EQ(delegate->responses.size(), 2u);
    EXPECT_EQ(delegate->responses[1]->errCode(), 5);
}

TEST_P(NatterRoundTrip, RequestsFromTheAppAndTheApplicationsAnswers) {
    ASSERT_TRUE(app->sendGetMessageRequest(kAppId, std::string("acc1")));
    ASSERT_TRUE(deliverAnswer());
    ASSERT_EQ(delegate->requests.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GetMessageFromNTReq>(delegate->requests[0]));

    auto answer = std::make_shared<GetMessageFromNTResp>();
    answer->setBText(true);
    answer->setText("hello from the avatar");
    ASSERT_TRUE(NTApi::sendResp(answer));
    ASSERT_EQ(app->received().size(), 1u);
    const auto& got = app->received()[0];
    EXPECT_EQ(got.path, "sendresp");
    ASSERT_TRUE(got.message);
    EXPECT_EQ(got.message->get("command"), platform::Value("1020"));
    EXPECT_EQ(got.message->get("returnFromApp"), platform::Value("1"));
    // The text given to setText arrives under the key "title".
    EXPECT_EQ(got.message->get("title"), platform::Value("hello from the avatar"));
    // The test sets no account on its answer: "acc1" was given to sendGetMessageRequest, so it has
    // to be carried over from the delivered request.
    EXPECT_EQ(got.message->get("account"), platform::Value("acc1"));
    // The one entry is the URL of the app's own request above.
    EXPECT_EQ(app->openedInApplication().size(), 1u);  // an answer is not answered

    // Each request is delivered before the next is sent, because deliverAnswer passes on the last
    // URL alone. With the first request that makes three in the delegate, in the order get,
    // launch, show.
    ASSERT_TRUE(app->sendLaunchRequest(kAppId));
    ASSERT_TRUE(deliverAnswer());
    ASSERT_TRUE(app->sendShowMessageRequest(kAppId, "T", "x=1", Bytes("ab")));
    ASSERT_TRUE(deliverAnswer());
    ASSERT_EQ(delegate->requests.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<LaunchFromNTReq>(delegate->requests[1]));
    auto show = std::dynamic_pointer_cast<ShowMessageFromNTReq>(delegate->requests[2]);
    ASSERT_TRUE(show);
    EXPECT_EQ(show->message()->title(), "T");
    auto object = std::dynamic_pointer_cast<NTAppExtendObject>(show->message()->mediaObject());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->extInfo(), "x=1");
    EXPECT_EQ(object->fileData(), Bytes("ab"));
}

// Both tests run once with each profile, four runs in all.
INSTANTIATE_TEST_SUITE_P(Devices, NatterRoundTrip, ::testing::Values("iphone5-ios7", "iphone5-ios6"));

TEST(SimulatedApps, TheTableInstallsByName) {
    // This test has no fixture, so it clears the process-wide registry and pasteboards itself,
    // before and after.
    platform::AppRegistry::shared().reset();
    testsupport::TempDir dir;
    platform::Pasteboard::resetForTesting();
    platform::Pasteboard::setStoreFolder(dir / "pasteboards");
    EXPECT_EQ(simulated_apps::simulatedAppNames(),
              (std::vector<std::string>{"natter", "instagram", "tumblr", "whatsapp", "line", "jy", "plaza"}));
    auto installed = simulated_apps::installSimulatedApp("natter");
    ASSERT_TRUE(installed.ok());
    // Two schemes lead to one and the same installed object.
    EXPECT_EQ(platform::AppRegistry::shared().appForScheme("natapp"), *installed);
    EXPECT_EQ(platform::AppRegistry::shared().appForScheme("natter"), *installed);
    auto unknown = simulated_apps::installSimulatedApp("chirp");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message,
              "unknown app \"chirp\" (the apps are: natter, instagram, tumblr, whatsapp, line, jy, plaza)");
    // Apps left in the registry would be seen by later tests of this process, and the pasteboards'
    // folder is removed when dir goes out of scope.
    platform::AppRegistry::shared().reset();
    platform::Pasteboard::resetForTesting();
}
