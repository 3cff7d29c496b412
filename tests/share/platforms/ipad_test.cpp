// The share screens on the iPad profile (interface idiom 1): the configuration's orientation mask and iPad bounds,
// the navigation controller presented as a form sheet, the OAuth screen's popup (533 by 390, or the configured
// bounds) with the web view and mask filling it, the centred sign-in page, and the share-edit nib choice; the same
// steps on the phone profile for contrast.

#include "oauth_screen_fixture.h"

#include "platform/ui/navigation_controller.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "platform/ui/scroll_view.h"
#include "share/platforms/share_config.h"
#include "tests/support/keep_png.h"

#include <memory>
#include <string>

namespace {

using oauthtest::OauthFixture;
using platform::Rect;

using IPadTest = OauthFixture;

TEST_F(IPadTest, OrientationsAndBoundsOfTheConfiguration) {
    useDevice("ipad2-ios7");
    auto& config = RAVazivuConfigInternal::shareInstance();
    EXPECT_EQ(config.socialInterfaceOrientations, 30);
    EXPECT_FALSE(config.boundsForiPad());
    for (int orientation = 1; orientation <= 4; ++orientation)
        EXPECT_TRUE(config.shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
    RAVazivuConfig::setBoundsSizeForiPad({540, 620});
    EXPECT_EQ(config.boundsForiPad(), Rect(0, 0, 540, 620));
    EXPECT_EQ(ZAZOauthViewController::iPadPopupBounds(), Rect(0, 0, 540, 620));
    config.setBoundsForiPad(Rect(0, 0, 600, 500));
    EXPECT_EQ(ZAZOauthViewController::iPadPopupBounds(), Rect(0, 0, 600, 500));
    config.setBoundsForiPad(std::nullopt);
    EXPECT_EQ(ZAZOauthViewController::iPadPopupBounds(), Rect(0, 0, 533, 390));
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
            // The screen's view is the card below the popup's 44-point bar; the web view and the cover fill it.
            EXPECT_NE(parent, window.get());
            const Rect card(0, 0, c.parentBounds.width(), c.parentBounds.height() - 44);
            EXPECT_EQ(screen->view()->bounds(), card);
            EXPECT_EQ(screen->webView()->frame(), card);
            EXPECT_EQ(screen->maskView()->frame(), card);
        } else {
            EXPECT_EQ(parent, window.get());  // full screen on the phone, whatever the iPad setting
        }
        dismissAndRenewService();
    }
}

// With a follow account the popup holds the follow bar too: every view of the screen lies inside the popup's card,
// the bar along the card's bottom as wide as the card, and a tap on the check box where it is drawn toggles it.
// Set OAUTH_PNG_DIR to keep the screenshots (loading, ticked; loaded, empty).
TEST_F(IPadTest, TheFollowBarLiesInsideThePopupAndTakesATap) {
    useDevice("ipad2-ios7");
    RAVazivuConfigInternal::shareInstance().followSnsUids = platform::Dictionary{{"sina", "999"}};
    fake->setSignInPage(testsupport::FakeShareService::SignInPage{200, "", "<title>Sign in</title>"});
    auto navigation = service->getSocialOauthControllerInternal("sina", "4");
    root->presentViewController(navigation, false);
    settle(0.5);  // the page has loaded; its cover goes a second later
    auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(navigation->viewControllers().front());
    ASSERT_TRUE(screen && screen->followView() && screen->addFollowCheckButton());
    platform::View* popup = navigation->view()->superview();
    ASSERT_TRUE(popup);
    const Rect popupRect = rectInWindow(*popup);
    const Rect card = rectInWindow(*screen->view());
    EXPECT_EQ(popupRect.size, (platform::Size{533, 390}));
    EXPECT_EQ(card, Rect(popupRect.minX(), popupRect.minY() + 44, 533, 346));
    auto inside = [](const Rect& outer, const Rect& inner) {
        return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
               inner.maxY() <= outer.maxY();
    };
    ASSERT_TRUE(screen->maskView()->isActivity());
    for (const auto& view : screen->view()->subviews()) {
        EXPECT_TRUE(inside(card, rectInWindow(*view))) << view->className();
        for (const auto& inner : view->subviews()) EXPECT_TRUE(inside(card, rectInWindow(*inner))) << inner->className();
    }
    EXPECT_EQ(rectInWindow(*screen->webView()), Rect(card.minX(), card.minY(), 533, 306));
    EXPECT_EQ(rectInWindow(*screen->maskView()), rectInWindow(*screen->webView()));
    EXPECT_EQ(rectInWindow(*screen->followView()), Rect(card.minX(), card.maxY() - 40, 533, 40));
    auto shot = platform::captureScreen();
    testsupport::keepPng("OAUTH_PNG_DIR", shot, "oauth_ipad_loading.png");
    EXPECT_EQ(followBoxAsDrawn(*shot, *screen->addFollowCheckButton()), Box::Ticked);

    settle(1);
    EXPECT_FALSE(screen->maskView()->isActivity());
    const auto box = screen->addFollowCheckButton();
    const platform::TapResult tap = platform::tapAt(*window, rectInWindow(*box).center());
    EXPECT_EQ(tap.control, box);
    EXPECT_FALSE(screen->isAddFollow());
    shot = platform::captureScreen();
    testsupport::keepPng("OAUTH_PNG_DIR", shot, "oauth_ipad_follow_empty.png");
    EXPECT_EQ(followBoxAsDrawn(*shot, *box), Box::Empty);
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
        dismissAndRenewService();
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
