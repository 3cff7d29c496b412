// The handler base's account upload against the fake share service (the progress box on the first window, the
// stored and refreshed account and the completion's result on 200, the failure result and the sign-in error alert
// otherwise), and the app sign-in branch of the sign-in flow driven by a handler class of the test's own that
// answers through the upload.

#include "oauth_screen_fixture.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/navigation_controller.h"
#include "share/client/op_analytics.h"
#include "share/client/user_manager.h"
#include "share/platforms/progress_hud.h"
#include "share/platforms/sns_handler.h"
#include "share/platforms/sns_platform.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using oauthtest::OauthFixture;
using platform::Dictionary;

std::string localized(const std::string& key) {
    return platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
}

RAVazivuAccountEntityPtr sinaAccount() {
    auto account = RAVazivuAccountEntity::initWithPlatformName("sina");
    account->usid = "42";
    account->accessToken = "2.00tok";
    account->userName.reset();
    return account;
}

class AccountUploadTest : public OauthFixture {
protected:
    void SetUp() override {
        OauthFixture::SetUp();
        fake->setAccounts(Dictionary{{"accounts", Dictionary{{"sina", Dictionary{{"username", "Sina S"},
                                                                                  {"usid", "42"}}}}}});
        setClientLogging(true, "");
    }
    // The progress boxes on the window, and those of them still showing (not yet hidden).
    std::vector<RAVazivuBXProgressHUD*> boxes() const {
        std::vector<RAVazivuBXProgressHUD*> found;
        for (const auto& view : window->subviews())
            if (auto* box = dynamic_cast<RAVazivuBXProgressHUD*>(view.get())) found.push_back(box);
        return found;
    }
    int showingBoxes() const {
        int n = 0;
        for (const auto* box : boxes()) n += !box->isFinished();
        return n;
    }
    // Every box went the way callers leave it: hidden, at alpha 0, still on the window (remove-on-hide off), and a
    // tap where it lies reaches the screen beneath.
    void expectEveryBoxHiddenOnTheWindow() const {
        ASSERT_FALSE(boxes().empty());
        for (const auto* box : boxes()) {
            EXPECT_TRUE(box->isFinished());
            EXPECT_EQ(box->alpha(), 0);
            EXPECT_FALSE(box->removeFromSuperViewOnHide());
        }
        const platform::Rect b = window->bounds();
        EXPECT_EQ(window->hitTest({b.midX(), b.midY()}).get(), root->view().get());
    }
    std::vector<int> actions() const { return fake->actions(); }
};

TEST_F(AccountUploadTest, TwoHundredStoresRefreshesAndCompletesWithTheStoredAccount) {
    std::vector<RAVazivuResponseEntity> results;
    RAVazivuSnsHandler::shareInstance().upLoadSnsAccount(sinaAccount(),
                                                         [&](const RAVazivuResponseEntity& r) { results.push_back(r); });
    ASSERT_EQ(boxes().size(), 1u);  // shown at once, on the first window
    EXPECT_EQ(showingBoxes(), 1);
    EXPECT_FALSE(boxes()[0]->removeFromSuperViewOnHide());
    EXPECT_TRUE(results.empty());
    settle(1);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].responseCode(), 200);
    EXPECT_EQ(results[0].message(), "no error");
    EXPECT_EQ(results[0].responseType(), 9);
    EXPECT_EQ(results[0].viewControllerType(), 7);
    EXPECT_EQ(results[0].data(), (Dictionary{{"sina", Dictionary{{"usid", "42"},
                                                                {"accessToken", "2.00tok"},
                                                                {"username", "Sina S"}}}}));
    // The account went up (action 15) before the accounts were asked for (action 10); "28" counted from "4".
    auto sent = actions();
    auto upload = std::find(sent.begin(), sent.end(), 15);
    ASSERT_NE(upload, sent.end());
    EXPECT_NE(std::find(upload, sent.end(), 10), sent.end());
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("4+28-11"));
    auto stored = ZAZUserManager::shareInstance().account("sina");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, std::optional<std::string>("2.00tok"));
    EXPECT_EQ(showingBoxes(), 0);
    expectEveryBoxHiddenOnTheWindow();
    EXPECT_EQ(platform::AlertView::topAlert(), nullptr);
    // The upload's own log line names the account without its token.
    int described = 0;
    for (const auto& line : log.messages("console")) {
        if (line.find("snsAccount is") == std::string::npos || line.find("newSnsAccount") != std::string::npos) continue;
        ++described;
        EXPECT_EQ(line.find("2.00tok"), std::string::npos) << line;
    }
    EXPECT_EQ(described, 1);
}

TEST_F(AccountUploadTest, AFailedUploadReportsPostSnsInfoFailAndAlerts) {
    struct Case {
        const char* name;
        std::function<void(testsupport::FakeShareService&)> reply;
    };
    const std::vector<Case> cases = {
        {"HTTP 500", [](auto& f) { f.replyStatus(500); }},
        {"service status 500", [](auto& f) { f.replyEnvelope(Dictionary{{"st", 500}, {"msg", "no"}}); }},
        {"garbage", [](auto& f) { f.replyGarbage(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::AlertView::reset();
        ZAZUserManager::shareInstance().reset();
        // The share data's own request (made once per content) is out of the way, so the reply meets the upload.
        RAVazivuData::defaultData()->refresh();
        settle();
        fake->clearRequests();
        c.reply(*fake);
        std::vector<RAVazivuResponseEntity> results;
        RAVazivuSnsHandler::shareInstance().upLoadSnsAccount(
            sinaAccount(), [&](const RAVazivuResponseEntity& r) { results.push_back(r); });
        EXPECT_EQ(showingBoxes(), 1);
        settle(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].responseCode(), 5051);
        EXPECT_EQ(results[0].message(), "post sns info fail!");
        EXPECT_EQ(results[0].responseType(), 9);
        EXPECT_EQ(results[0].viewControllerType(), 7);
        EXPECT_TRUE(results[0].data().empty());
        EXPECT_EQ(showingBoxes(), 0);
        expectEveryBoxHiddenOnTheWindow();
        auto alert = platform::AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), localized("oauth_error_title"));
        EXPECT_EQ(alert->message(), localized("oauth_error_message"));
        EXPECT_EQ(ZAZUserManager::shareInstance().account("sina"), nullptr);  // nothing stored
        for (int action : actions()) EXPECT_NE(action, 10);                  // and no refresh
    }
    // Without a completion the failure only alerts.
    platform::AlertView::reset();
    fake->replyStatus(500);
    RAVazivuSnsHandler::shareInstance().upLoadSnsAccount(sinaAccount(), nullptr);
    settle(1);
    EXPECT_TRUE(platform::AlertView::topAlert());
    EXPECT_EQ(showingBoxes(), 0);
    expectEveryBoxHiddenOnTheWindow();
}

// An app that signs in to a platform and answers with a URL carrying the user id and token; on the answer it uploads
// the account, as an app sign-in handler does.
class AppSignIn : public RAVazivuSnsHandlerDelegate {
public:
    bool installed = true;
    bool scheme = true;
    std::vector<std::string> logins;
    RAVazivuCompletion pending;

    bool isClientInstall(const std::string&) override { return installed; }
    bool checkUrlSchema() override { return scheme; }
    void loginWithController(const std::shared_ptr<platform::ViewController>&, RAVazivuCompletion completion,
                             const std::string& snsName) override {
        logins.push_back(snsName);
        pending = std::move(completion);
    }
    bool handleOpenURL(const std::string& url) override {
        const std::string mark = "token=";
        auto at = url.find(mark);
        if (at == std::string::npos) return false;
        auto account = RAVazivuAccountEntity::initWithPlatformName("sina");
        account->usid = "42";
        account->accessToken = url.substr(at + mark.size());
        RAVazivuSnsHandler::shareInstance().upLoadSnsAccount(account, pending);
        return true;
    }
};

TEST_F(AccountUploadTest, TheAppSignInBranchRunsOnlyWithTheAppInstalledAndTheSchemeInPlace) {
    struct Case {
        bool installed, scheme, throughApp;
    };
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << " scheme " << c.scheme);
        RAVazivuSnsPlatformManager::sharedInstance().reset();
        RAVazivuSnsHandler::shareInstance().setCurrentSnsHandler({});
        root->dismissViewController(false);
        settle(1);
        auto app = std::make_shared<AppSignIn>();
        app->installed = c.installed;
        app->scheme = c.scheme;
        auto companion = RAVazivuSnsPlatformManager::sharedInstance().find("sina")->platformInternal();
        companion->setSocialLoginDelegate(app);
        std::vector<int> codes;
        companion->snsLoginHandlerrWithController(root, service, true,
                                                  [&](const RAVazivuResponseEntity& r) { codes.push_back(r.responseCode()); },
                                                  std::nullopt);
        if (!c.throughApp) {
            // The web road: the OAuth screen is presented and the app is never asked to sign in.
            EXPECT_TRUE(app->logins.empty());
            EXPECT_TRUE(root->presentedViewController());
            EXPECT_EQ(RAVazivuSnsHandler::shareInstance().currentSnsHandler(), nullptr);
            continue;
        }
        EXPECT_EQ(app->logins, std::vector<std::string>{"sina"});
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(RAVazivuSnsHandler::shareInstance().currentSnsHandler(), app);
        // The app answers: the account goes up and the sign-in's completion hears the result.
        EXPECT_TRUE(RAVazivuSnsHandler::shareInstance().handleOpenURL("sina42://signin?token=2.00app"));
        EXPECT_EQ(RAVazivuSnsHandler::shareInstance().currentSnsHandler(), nullptr);
        settle(1);
        EXPECT_EQ(codes, std::vector<int>{200});
        EXPECT_EQ(ZAZUserManager::shareInstance().account("sina")->accessToken, std::optional<std::string>("2.00app"));
    }
}

TEST_F(AccountUploadTest, AClickSignedInThroughTheAppGoesOnToTheShareScreen) {
    auto app = std::make_shared<AppSignIn>();
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    sina->platformInternal()->setSocialLoginDelegate(app);
    sina->snsClickHandler()(root, service, true);
    ASSERT_EQ(app->logins, std::vector<std::string>{"sina"});
    EXPECT_TRUE(RAVazivuSnsHandler::shareInstance().handleOpenURL("sina42://signin?token=2.00app"));
    settle(1);
    // Signed in, the click's share screen follows; the service has no share-edit screen, so that is logged.
    bool logged = false;
    for (const auto& line : log.messages("share")) logged |= line == "share screen for sina: none to show";
    EXPECT_TRUE(logged);
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("4+9-11"));
    EXPECT_TRUE(delegate->results.empty());  // success is not a result for the caller
}

}  // namespace
