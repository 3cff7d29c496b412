// The share screens on the iPad profile (interface idiom 1): the configuration's orientation mask and iPad bounds,
// the navigation controller presented as a form sheet, the OAuth screen's popup (533 by 390, or the configured
// bounds) with the web view and mask filling it, the centred sign-in page, and the share-edit nib choice; the same
// steps on the phone profile for contrast.

#include "oauth_screen_fixture.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "share/platforms/share_config.h"

#include <memory>
#include <string>

namespace {

using oauthtest::OauthFixture;
using platform::Rect;

class IPadTest : public OauthFixture {
protected:
    // Makes the named device current with a fresh configuration and a window of its screen.
    void useDevice(const char* name) {
        ASSERT_TRUE(platform::Device::select(name).ok());
        RAVazivuConfigInternal::shareInstance().reset();
        window = platform::Window::make(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
};

TEST_F(IPadTest, OrientationsAndBoundsOfTheConfiguration) {
    useDevice("ipad2-ios7");
    auto& config = RAVazivuConfigInternal::shareInstance();
    EXPECT_EQ(config.socialInterfaceOrientations, 30);
    EXPECT_FALSE(config.boundsForiPadIsSet);
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_TRUE(config.shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
    RAVazivuConfig::setBoundsSizeForiPad({540, 620});
    EXPECT_EQ(config.boundsForiPad, Rect(0, 0, 540, 620));
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("34"));

    useDevice("iphone5-ios7");
    EXPECT_EQ(RAVazivuConfigInternal::shareInstance().socialInterfaceOrientations, 2);
    EXPECT_FALSE(RAVazivuConfigInternal::shareInstance().shouldAutorotateToInterfaceOrientation(3));
}

TEST_F(IPadTest, TheSignInScreenFillsItsPopup) {
    struct Case {
        const char* device;
        std::optional<platform::Size> configured;
        bool sheet;
        Rect parentBounds;
    };
    const Case cases[] = {
        {"ipad2-ios7", std::nullopt, true, Rect(0, 0, 533, 390)},
        {"ipad2-ios7", platform::Size{540, 620}, true, Rect(0, 0, 540, 620)},
        {"iphone5-ios7", platform::Size{540, 620}, false, Rect(0, 0, 320, 568)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.parentBounds.width());
        useDevice(c.device);
        if (c.configured) RAVazivuConfig::setBoundsSizeForiPad(*c.configured);
        auto navigation = service->getSocialOauthControllerInternal("sina", "4");
        ASSERT_TRUE(navigation);
        EXPECT_EQ(navigation->modalPresentationStyle(), c.sheet ? 2 : 0);
        EXPECT_EQ(navigation->modalTransitionStyle(), 0);
        EXPECT_EQ(dynamic_cast<RAVazivuNavigationController&>(*navigation).supportedInterfaceOrientations(),
                  c.sheet ? 30 : 2);
        root->presentViewController(navigation, false);
        settle(0.5);
        auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(navigation->viewControllers().front());
        ASSERT_TRUE(screen);
        platform::View* parent = navigation->view()->superview();
        ASSERT_TRUE(parent);
        EXPECT_EQ(parent->bounds(), c.parentBounds);
        if (c.sheet) {
            EXPECT_NE(parent, window.get());
            EXPECT_EQ(screen->webView()->frame(), c.parentBounds);
            EXPECT_EQ(screen->maskView()->frame(), c.parentBounds);
        } else {
            EXPECT_EQ(parent, window.get());  // full screen on the phone, whatever the iPad setting
        }
        root->dismissViewController(false);
        settle(0.5);
        service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
        service->setSocialUIDelegate(delegate);
    }
}

TEST_F(IPadTest, ASinaPageIsCentredInThePopupAfterItLoads) {
    for (const char* device : {"ipad2-ios7", "iphone5-ios7"}) {
        SCOPED_TRACE(device);
        useDevice(device);
        // A page 1000 points wide: the web view's content size follows its layout.
        fake->setSignInPage(testsupport::FakeShareService::SignInPage{
            200, "", "<html><body>sign in<script>document.body.style.width = '1000px';</script></body></html>"});
        auto navigation = service->getSocialOauthControllerInternal("sina", "4");
        root->presentViewController(navigation, false);
        auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(navigation->viewControllers().front());
        ASSERT_TRUE(screen);
        auto scroll = screen->webView()->scrollView();
        ASSERT_TRUE(scroll);
        settle(2);
        EXPECT_EQ(scroll->contentSize().width, 1000);
        EXPECT_FALSE(screen->maskView()->isActivity());
        const bool pad = std::string(device) == "ipad2-ios7";
        EXPECT_EQ(scroll->contentOffset().x, pad ? (1000 - 533) / 2.0 : 0);
        root->dismissViewController(false);
        settle(0.5);
        service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
        service->setSocialUIDelegate(delegate);
    }
}

TEST_F(IPadTest, TheShareEditScreenComesFromTheIPadNibOnTheIPad) {
    auto& factory = ZAZViewControllerFactory::sharedInstance();
    std::string nib;
    factory.registerScreenClass("RZShareEditViewController",
                                [&nib](const std::string& nibName, const std::shared_ptr<RAVazivuControllerService>&) {
                                    nib = nibName;
                                    return std::make_shared<platform::ViewController>();
                                });
    for (const auto& [device, expected] : {std::pair{"ipad2-ios7", "RZShareEditViewControlleriPad"},
                                           std::pair{"iphone5-ios7", "RZShareEditViewController"}}) {
        useDevice(device);
        nib.clear();
        EXPECT_TRUE(factory.createSocialViewController(3, 11, service));
        EXPECT_EQ(nib, expected);
    }
    factory.registerScreenClass("RZShareEditViewController", nullptr);
    EXPECT_EQ(factory.createSocialViewController(3, 11, service), nullptr);  // absent again
    EXPECT_EQ(factory.createSocialViewController(2, 11, service), nullptr);
    EXPECT_EQ(factory.createSocialViewController(9, 11, service), nullptr);
}

}  // namespace
