// The controller service and the view-controller factory: which types yield screens, the sign-in-first turn of a
// share screen, the close paths with their results and cancellations, the navigation controller, the close button and
// the share-menu road.

#include "oauth_screen_fixture.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/foundation/user_defaults.h"
#include "share/client/op_analytics.h"
#include "share/client/user_manager.h"
#include "share/platforms/share_config.h"

#include <functional>

namespace {

using oauthtest::OauthFixture;
using platform::Dictionary;

// Exercises the controller service and the view-controller factory behind it, with the service,
// root controller, recording UI delegate and fake share service taken from the fixture. A test
// requests or sets a screen by type number, then reads back what the service remembers: current
// and next type, list of types, platform name and navigation controller. Closing is checked
// through the results the delegate records and the codes pending requests end with. Configuration,
// accounts, screen parts and counters are shared, so tests set what they need first.
class ControllerServiceTest : public OauthFixture {
protected:
    void TearDown() override {
        // Tests install lambdas that capture their own locals by reference, such as styled or
        // menu. Left in the shared parts, they could be called by a later test after those locals
        // are gone.
        RAVazivuScreenParts::shared() = RAVazivuScreenParts::standard();
        OauthFixture::TearDown();
    }
    static void signIn(const std::string& key) {
        auto account = RAVazivuAccountEntity::initWithPlatformName(key);
        account->accessToken = "t";
        account->usid = "1";
        // The expiry is one hour (3600 s) past the platform clock rather than a fixed date, so the
        // account counts as signed in whatever time that clock shows.
        account->expirationDate = platform::Date::fromUnix(platform::Date{platform::Clock::current()}.unix() + 3600);
        RAVazivuAccountManager::setSnsAccount(account);
    }
};

TEST_F(ControllerServiceTest, OnlyTheOauthScreenExistsAndAShareScreenSignsInFirst) {
    auto& factory = ZAZViewControllerFactory::sharedInstance();
    const std::size_t stacked = factory.viewControllerStack().size();

    // A share screen of a platform without a valid sign-in becomes the sign-in screen, the share screen to follow.
    auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(service->getSocialViewController(3, "sina"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->socialControllerService(), service);
    // The service keeps the requested share type 3 both as the current type and as the one to
    // follow; it does not switch to 7, the type of the sign-in screen.
    EXPECT_EQ(service->nextViewController(), 3);
    EXPECT_EQ(service->currentSnsPlatformName(), "sina");
    EXPECT_EQ(service->currentViewControllerType(), 3);

    // A platform without share screen: nothing, the current type still 3.
    service->setCurrentViewControllerType(0);
    // The type was set to 0 just before, so the 3 read back shows that even a request yielding no
    // screen records its type.
    EXPECT_FALSE(service->getSocialViewController(3, "instagram"));
    EXPECT_EQ(service->currentViewControllerType(), 3);

    auto plaza = std::dynamic_pointer_cast<ZAZOauthViewController>(service->getSocialViewController(7, "plaza"));
    ASSERT_TRUE(plaza);
    EXPECT_EQ(plaza->socialControllerService(), service);
    // From here sina has a valid account, so the request that opened this test no longer turns to
    // sign-in and yields null.
    signIn("sina");
    EXPECT_FALSE(service->getSocialViewController(3, "sina"));  // signed in: the (absent) share screen
    EXPECT_FALSE(service->getSocialViewController(2));
    EXPECT_FALSE(service->getSocialViewController(9));
    // The share-list (2) and account (4) screens: the type is set and pushed before the factory is asked.
    const auto typesBefore = service->currentViewControllerArray();
    EXPECT_FALSE(service->getSocialShareListControllerInternal());
    EXPECT_EQ(service->currentViewControllerType(), 2);
    EXPECT_FALSE(service->getSocialAccountControllerInternal());
    EXPECT_EQ(service->currentViewControllerType(), 4);
    auto expectedTypes = typesBefore;
    expectedTypes.push_back(2);
    expectedTypes.push_back(4);
    EXPECT_EQ(service->currentViewControllerArray(), expectedTypes);
    // The shared factory may already hold screens, so only the growth is compared. Eight requests
    // to the service precede this line while the stack grows by seven, so calls and stack entries
    // do not match one to one.
    EXPECT_EQ(factory.viewControllerStack().size(), stacked + 7);  // every request is stacked; none removed
    EXPECT_EQ(service->transformViewControllerType(7, 40), 7);     // unknown share types pass through
}

TEST_F(ControllerServiceTest, TheOauthControllerIsWrappedStyledAndKept) {
    RAVazivuConfigInternal::shareInstance().defaultColor = platform::Color::rgba(0.2, 0.4, 0.6);
    RAVazivuConfigInternal::shareInstance().socialInterfaceOrientations = 30;
    int styled = 0;
    RAVazivuScreenParts::shared().customNavBar = [&](platform::NavigationBar&) { ++styled; };
    // A new service replaces the fixture's, so its type list starts empty and the {7} checked
    // below comes from one request. The UI delegate is set per service and has to be given again.
    service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
    service->setSocialUIDelegate(delegate);

    auto navigation = service->getSocialOauthControllerInternal("sina", "4");
    auto wrapper = std::dynamic_pointer_cast<RAVazivuNavigationController>(navigation);
    ASSERT_TRUE(wrapper);
    EXPECT_TRUE(wrapper->shouldAutorotate());
    EXPECT_EQ(wrapper->supportedInterfaceOrientations(), 30);
    EXPECT_EQ(wrapper->view()->backgroundColor(), platform::Color::rgba(0.2, 0.4, 0.6));
    EXPECT_EQ(styled, 1);
    EXPECT_EQ(service->currentNavigationController(), navigation);
    EXPECT_EQ(service->currentViewController(), navigation->viewControllers().front());
    EXPECT_EQ(service->currentViewControllerArray(), std::vector<int>{7});

    // The screen alone in its navigation controller gets the service's close button, which cancels.
    root->presentViewController(navigation, false);
    settle(0.1);
    auto close = std::dynamic_pointer_cast<platform::Button>(
        navigation->viewControllers().front()->navigationItem().leftBarButtonItem->customView);
    ASSERT_TRUE(close);
    close->sendActions(platform::ControlEventTouchUpInside);
    settle(0.5);
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0].responseCode(), 5052);
    EXPECT_EQ(delegate->results[0].viewControllerType(), 7);
    EXPECT_EQ(delegate->results[0].data(), (Dictionary{{"sina", ""}}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(delegate->closed, std::vector<int>{7});
    // Closing also drops the navigation controller and takes 7 off the type list, so neither
    // outlasts the screen.
    EXPECT_FALSE(service->currentNavigationController());
    EXPECT_TRUE(service->currentViewControllerArray().empty());
}

TEST_F(ControllerServiceTest, CancelReportsOnlyForShareAndUnsignedSignInScreens) {
    struct Case {
        int type;
        const char* key;
        bool signedIn;
        bool reports;
    };
    // Type 3 reports even with an empty platform name, and type 2 does not report. For type 7 the
    // account decides: plaza has none and reports, douban is signed in and does not.
    for (const Case& c : {Case{7, "plaza", false, true}, Case{3, "sina", false, true}, Case{7, "douban", true, false},
                          Case{2, "", false, false}, Case{3, "", false, true}}) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.key);
        delegate->results.clear();
        if (c.signedIn) signIn(c.key);
        service->setCurrentViewControllerType(c.type);
        service->setCurrentSnsPlatformName(c.key);
        service->closeWithCancelResponse();
        ASSERT_EQ(delegate->results.size(), c.reports ? 1u : 0u);
        if (!c.reports) continue;
        EXPECT_EQ(delegate->results[0].responseCode(), 5052);
        EXPECT_EQ(delegate->results[0].message(), "user cancel the operation");
        EXPECT_EQ(delegate->results[0].viewControllerType(), c.type);
        Dictionary data;
        // An empty platform name gives empty data rather than an entry with an empty key; plaza
        // gives {"plaza": ""}.
        if (*c.key) data[c.key] = "";
        EXPECT_EQ(delegate->results[0].data(), data);
    }

    // With a response it is passed on; without one it is a cancel.
    delegate->results.clear();
    RAVazivuResponseEntity done;
    done.setResponseCode(200);
    service->setCurrentViewControllerType(7);
    service->setCurrentSnsPlatformName("plaza");
    service->closeWithResponse(done);
    service->closeWithResponse(std::nullopt);
    ASSERT_EQ(delegate->results.size(), 2u);
    EXPECT_EQ(delegate->results[0].responseCode(), 200);
    EXPECT_EQ(delegate->results[1].responseCode(), 5052);

    // The UI delegate is held weakly.
    delegate.reset();
    // The test held the last strong reference, so the service's pointer is now empty. The closing
    // call after it has no one to report to and must simply return.
    EXPECT_FALSE(service->socialUIDelegate());
    service->closeWithCancelResponse();
}

TEST_F(ControllerServiceTest, ClosingAShareScreenLeavesItsQueuedRequestsUnlessSharesAreSynchronous) {
    struct Case {
        int type;
        bool synchronous;
        bool cancels;
    };
    // Of these cases only type 3 with synchronous sharing off lets the request finish. The same
    // type with it on cancels, and so does sign-in type 7 with it off.
    for (const Case& c : {Case{3, false, false}, Case{3, true, true}, Case{7, false, true}}) {
        SCOPED_TRACE(std::to_string(c.type) + (c.synchronous ? " synchronous" : ""));
        RAVazivuConfigInternal::shareInstance().shouldShareSynchronous = c.synchronous;
        fake->replyHang();
        std::vector<int> codes;
        service->socialDataService()->requestSocialDataWithCompletionInternal(
            [&codes](const RAVazivuResponseEntity& r) { codes.push_back(r.error() ? r.error()->code : 0); });
        // The request reaches the service and hangs there (a bounded wait on network activity).
        for (int i = 0; i < 500 && fake->inFlight() == 0; ++i) (void)platform::runMainLoopUntilNetworkIdle(0.01);
        ASSERT_EQ(fake->inFlight(), 1);
        service->setCurrentViewControllerType(c.type);
        service->closeInternal();
        // The release comes after the close, so closeInternal meets a live request, and one that
        // was not cancelled can still end and fill codes. Both outcomes give exactly one
        // completion.
        fake->releaseHangs();
        settle();
        ASSERT_EQ(codes.size(), 1u);
        // Two booleans are compared: the case expecting no cancel accepts every other code,
        // including the 0 stored for no error.
        EXPECT_EQ(codes[0] == platform::kURLErrorCancelled, c.cancels) << codes[0];
        // The next round gets its own server, made before the old one is destroyed. Its address
        // can differ, so the endpoint is set again, and the protocol and HTTP client are reset to
        // carry nothing over from this round.
        fake = std::make_unique<testsupport::FakeShareService>(testsupport::kShareAppKey);
        platform::setEndpointOverride("share", fake->baseURL());
        ZAZProtocol::sharedInstance().reset();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
    }
}

TEST_F(ControllerServiceTest, TheShareMenuRoadUsesTheInstalledMenu) {
    RAVazivuScreenParts::shared().shareMenu = nullptr;  // without a menu part, the road makes no menu
    EXPECT_FALSE(service->getSocialIconActionSheetInController(root));
    // The controller is remembered although no menu came back, so storing it does not depend on
    // the menu part.
    EXPECT_EQ(service->currentViewController(), root);

    std::shared_ptr<RAVazivuControllerService> seenService;
    std::shared_ptr<platform::ViewController> seenController;
    auto menu = std::make_shared<platform::View>(platform::Rect{0, 0, 320, 160});
    RAVazivuScreenParts::shared().shareMenu = [&](const std::shared_ptr<RAVazivuControllerService>& s,
                                                  const std::shared_ptr<platform::ViewController>& v) {
        seenService = s;
        seenController = v;
        return menu;
    };
    EXPECT_EQ(service->getSocialIconActionSheetInControllerInternal(root), menu);
    EXPECT_EQ(seenService, service);
    EXPECT_EQ(seenController, root);
}

// The public screen requests count their operation (with the platform where there is one); the internal ones do not.
TEST_F(ControllerServiceTest, ThePublicScreenRequestsCountTheirOperation) {
    auto& counters = RAVazivuOpAnalytics::shareInstance();
    struct Case {
        const char* code;  // nullptr: not counted
        std::function<void()> request;
    } cases[] = {
        {"5", [&] { service->getSocialShareListController(); }},
        {nullptr, [&] { service->getSocialShareListControllerInternal(); }},
        {"9-11", [&] { service->getSocialShareEditController("sina"); }},
        {"4+9-19", [&] { service->getSocialShareEditControllerInternal("sms", std::string("4")); }},
        {"7-13", [&] { service->getSocialOauthController("renren"); }},
        {"6", [&] { service->getSocialIconActionSheetInController(root); }},
        {nullptr, [&] { service->getSocialIconActionSheetInControllerInternal(root); }},
    };
    // The "4" passed to the internal edit request leads its key, giving "4+9-19", while the public
    // edit request for sina gives "9-11".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "uncounted");
        for (const char* key : {"RAVazivuOpDictioanry", "RAVazivuOpCount"}) {
            ASSERT_TRUE(platform::UserDefaults::standard()->removeObject(key).ok());
        }
        // The stored counts were just removed, but the shared counters can still hold theirs in
        // memory until they read the emptied store. Without the reload, a case could see the
        // operations of the cases before it.
        counters.reload();
        c.request();
        EXPECT_EQ(counters.opDictionary(), (c.code ? Dictionary{{c.code, "1"}} : Dictionary{}));
    }
}

TEST_F(ControllerServiceTest, TheDefaultServiceIsSharedAndSetShareTextFillsTheSocialData) {
    EXPECT_EQ(RAVazivuControllerService::defaultControllerService(),
              RAVazivuControllerService::defaultControllerService());
    EXPECT_EQ(service->currentViewControllerType(), 0);
    // -1 means that no screen is to follow, in contrast to the 3 left by the share screen request
    // in the first test.
    EXPECT_EQ(service->nextViewController(), -1);
    auto other = std::make_shared<oauthtest::RecordingUIDelegate>();
    service->setShareText(std::string("hello"), RAVazivuShareImage{}, other);
    EXPECT_EQ(service->socialData()->shareText(), std::optional<std::string>("hello"));
    // Setting the share text also replaces the fixture's delegate with the one passed in.
    EXPECT_EQ(service->socialUIDelegate(), other);
}

// The service's content is its data service's: another data service given to it brings its own content.
TEST_F(ControllerServiceTest, AnotherDataServiceBringsItsContent) {
    auto data = std::make_shared<RAVazivuData>("other identifier");
    auto dataService = std::make_shared<RAVazivuDataService>(data);
    service->setSocialDataService(dataService);
    EXPECT_EQ(service->socialDataService(), dataService);
    EXPECT_EQ(service->socialData(), data);
    // The text lands in the new data object without any further call, because the service reaches
    // its social data through the data service it was given.
    service->setShareText(std::string("to the other"), RAVazivuShareImage{}, {});
    EXPECT_EQ(data->shareText(), std::optional<std::string>("to the other"));
}

}  // namespace
