// The OAuth sign-in screen's rotation answers and layouts, called as whoever turns a screen would call them: the
// configuration's orientation answer; the frames of the web view, the mask and the follow bar for each orientation on
// the phone and the pad, with and without a follow account; the bar styled again and the mask redrawn after a turn;
// and a Kestrel page on the pad scrolled to the end of its width once the turn is over.

#include "oauth_screen_fixture.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/render.h"
#include "share/platforms/share_config.h"
#include "tests/support/keep_png.h"

#include <memory>
#include <optional>
#include <string>

namespace {

using oauthtest::OauthFixture;
using platform::InterfaceOrientation;
using platform::Rect;

class OauthRotationTest : public OauthFixture {
protected:
    void TearDown() override {
        RAVazivuScreenParts::shared() = RAVazivuScreenParts::standard();
        OauthFixture::TearDown();
    }
};

constexpr InterfaceOrientation kAllOrientations[] = {InterfaceOrientation::Portrait,
                                                      InterfaceOrientation::PortraitUpsideDown,
                                                      InterfaceOrientation::LandscapeRight,
                                                      InterfaceOrientation::LandscapeLeft};

TEST_F(OauthRotationTest, TheScreenTurnsToTheOrientationsTheConfigurationAllows) {
    struct Case {
        const char* device;
        std::optional<unsigned> mask;  // set through the configuration, else the device's default
        bool answers[4];               // orientations 1, 2, 3, 4
    };
    const Case cases[] = {
        {"iphone5-ios7", std::nullopt, {true, false, false, false}},  // mask 2: portrait only
        {"ipad2-ios7", std::nullopt, {true, true, true, true}},       // mask 30
        {"iphone5-ios7", 1u << 3, {false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        useDevice(c.device);
        if (c.mask) RAVazivuConfig::setSupportedInterfaceOrientations(*c.mask);
        auto screen = presentSignIn("sina", false);
        ASSERT_TRUE(screen);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(screen->shouldAutorotateToInterfaceOrientation(kAllOrientations[i]), c.answers[i])
                << int(kAllOrientations[i]);
        dismissAndRenewService();
    }
}

// Set OAUTH_PNG_DIR to keep a screenshot of each layout. The phone: twice the navigation bar (44) reserved in portrait, the status bar (20) plus 30 in landscape with the
// screen's sides swapped; the follow bar (40) below the web view. The pad: the popup (533 by 390, or the configured
// bounds) set again on the sheet, the web view, mask and follow bar inside the card below the sheet's 44-point bar.
TEST_F(OauthRotationTest, EachOrientationLaysOutTheWebViewMaskAndFollowBar) {
    struct Layout {
        InterfaceOrientation orientation;
        Rect web;
    };
    struct Case {
        const char* device;
        bool follow;
        std::optional<platform::Size> iPadBounds;
        std::vector<Layout> layouts;
    };
    const Rect phonePortrait(0, 0, 320, 568 - 88), phoneLandscape(0, 0, 568, 320 - 50);
    const Case cases[] = {
        {"iphone5-ios7",
         false,
         std::nullopt,
         {{InterfaceOrientation::Portrait, phonePortrait},
          {InterfaceOrientation::LandscapeRight, phoneLandscape},
          {InterfaceOrientation::PortraitUpsideDown, phonePortrait},
          {InterfaceOrientation::LandscapeLeft, phoneLandscape}}},
        {"iphone5-ios7",
         true,
         std::nullopt,
         {{InterfaceOrientation::Portrait, Rect(0, 0, 320, 440)},
          {InterfaceOrientation::LandscapeRight, Rect(0, 0, 568, 230)},
          {InterfaceOrientation::PortraitUpsideDown, Rect(0, 0, 320, 440)},
          {InterfaceOrientation::LandscapeLeft, Rect(0, 0, 568, 230)}}},
        {"ipad2-ios7",
         false,
         std::nullopt,
         {{InterfaceOrientation::Portrait, Rect(0, 0, 533, 346)},
          {InterfaceOrientation::LandscapeRight, Rect(0, 0, 533, 346)}}},
        {"ipad2-ios7",
         true,
         std::nullopt,
         {{InterfaceOrientation::Portrait, Rect(0, 0, 533, 306)},
          {InterfaceOrientation::LandscapeRight, Rect(0, 0, 533, 306)}}},
        {"ipad2-ios7",
         true,
         platform::Size{540, 620},
         {{InterfaceOrientation::LandscapeLeft, Rect(0, 0, 540, 536)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << (c.follow ? " with" : " without") << " a follow account");
        useDevice(c.device);
        if (c.follow) RAVazivuConfigInternal::shareInstance().followSnsUids = platform::Dictionary{{"sina", "999"}};
        if (c.iPadBounds) RAVazivuConfig::setBoundsSizeForiPad(*c.iPadBounds);
        auto screen = presentSignIn("sina", false);
        ASSERT_TRUE(screen);
        settle(0.5);
        ASSERT_EQ(bool(screen->followView()), c.follow);
        auto navigation = screen->navigationController();
        ASSERT_TRUE(navigation);
        platform::View* sheet = navigation->view()->superview();
        ASSERT_TRUE(sheet);
        const bool pad = std::string(c.device) == "ipad2-ios7";
        for (const Layout& layout : c.layouts) {
            SCOPED_TRACE(int(layout.orientation));
            // The sheet was moved meanwhile: the turn puts it back to the popup.
            if (pad) sheet->setBounds(Rect(0, 0, 300, 300));
            screen->willRotateToInterfaceOrientation(layout.orientation, 0.3);
            if (pad) {
                const platform::Size popup = c.iPadBounds.value_or(platform::Size{533, 390});
                EXPECT_EQ(sheet->bounds(), Rect(0, 0, popup.width, popup.height));
                settle(0.5);  // the card follows the sheet in the next layout pass
            }
            EXPECT_EQ(screen->webView()->frame(), layout.web);
            EXPECT_EQ(screen->maskView()->frame(), layout.web);
            testsupport::keepPng("OAUTH_PNG_DIR", platform::captureScreen(),
                                 std::string("oauth_turned_") + c.device + (c.follow ? "_follow_" : "_") +
                                     std::to_string(int(layout.orientation)) + ".png");
            if (c.follow) {
                EXPECT_EQ(screen->followView()->frame(),
                          Rect(0, layout.web.height(), layout.web.width(), ZAZOauthViewController::kFollowBarHeight));
            }
        }
        // The phone's frames stay after the layout pass.
        settle(0.5);
        EXPECT_EQ(screen->webView()->frame(), c.layouts.back().web);
        dismissAndRenewService();
    }
}

// On the pad, a screen pushed behind another one leaves the sheet as it is and keeps to its own view.
TEST_F(OauthRotationTest, APushedScreenOnThePadLeavesTheSheetAlone) {
    useDevice("ipad2-ios7");
    auto first = std::make_shared<platform::ViewController>();
    auto navigation = service->makeNavigationControllerWithContorller(first);
    root->presentViewController(navigation, false);
    settle(0.1);
    auto screen = std::dynamic_pointer_cast<ZAZOauthViewController>(service->getSocialViewController(7, "sina"));
    ASSERT_TRUE(screen);
    navigation->pushViewController(screen, false);
    settle(0.5);
    platform::View* sheet = navigation->view()->superview();
    ASSERT_TRUE(sheet);
    const Rect before = sheet->bounds();
    screen->willRotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight, 0.3);
    settle(0.5);
    EXPECT_EQ(sheet->bounds(), before);
    EXPECT_EQ(screen->webView()->frame(), screen->view()->bounds());
    EXPECT_EQ(screen->maskView()->frame(), screen->view()->bounds());
}

TEST_F(OauthRotationTest, ATurnStylesTheBarAgainAndRedrawsTheMask) {
    int styled = 0;
    platform::NavigationBar* styledBar = nullptr;
    RAVazivuScreenParts::shared().customNavBar = [&](platform::NavigationBar& bar) {
        ++styled;
        styledBar = &bar;
    };
    auto screen = presentSignIn("sina", false);
    ASSERT_TRUE(screen);
    settle(0.5);
    auto navigation = screen->navigationController();
    ASSERT_TRUE(navigation);
    styled = 0;
    int configured = 0;
    RAVazivuConfigInternal::shareInstance().setNavigationbarConfig(
        [&](platform::NavigationBar* bar, platform::Button* close, platform::Button* back, platform::Button* post,
            platform::Button* fourth, platform::NavigationItem* item) {
            ++configured;
            EXPECT_EQ(bar, &navigation->navigationBar());
            EXPECT_EQ(item, &screen->navigationItem());
            EXPECT_FALSE(close || back || post || fourth);
        });

    screen->willRotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft, 0.3);
    EXPECT_EQ(styled, 1);
    EXPECT_EQ(styledBar, &navigation->navigationBar());
    EXPECT_EQ(configured, 1);
    EXPECT_TRUE(screen->maskView()->needsDisplay());
    settle(0.5);
    // Redrawn: the text is centred 10 points right of the middle of the mask's new frame.
    const Rect mask = screen->maskView()->bounds();
    EXPECT_EQ(mask.size, (platform::Size{568, 270}));
    EXPECT_EQ(screen->maskView()->statusLabel()->center(), (platform::Point{568 / 2.0 + 10, 270 / 2.0}));
}

// Once turned, a Kestrel page on the pad shows the end of its width; other platforms and the phone keep their place.
TEST_F(OauthRotationTest, AKestrelPageOnThePadScrollsToItsEndAfterATurn) {
    struct Case {
        const char* device;
        const char* key;
        double before, after;
    };
    const Case cases[] = {
        {"ipad2-ios7", "kestrel", (1000 - 533) / 2.0, 1000 - 533},
        {"ipad2-ios7", "sina", (1000 - 533) / 2.0, (1000 - 533) / 2.0},
        {"iphone5-ios7", "kestrel", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " " << c.key);
        useDevice(c.device);
        fake->setSignInPage(testsupport::FakeShareService::SignInPage{
            200, "", "<html><body>sign in<script>document.body.style.width = '1000px';</script></body></html>"});
        auto screen = presentSignIn(c.key, false);
        ASSERT_TRUE(screen);
        auto scroll = screen->webView()->scrollView();
        ASSERT_TRUE(scroll);
        settle(2);
        ASSERT_EQ(scroll->contentSize().width, 1000);
        EXPECT_EQ(scroll->contentOffset().x, c.before);
        screen->didRotateFromInterfaceOrientation(InterfaceOrientation::Portrait);
        settle(0.5);
        EXPECT_EQ(scroll->contentOffset().x, c.after);
        EXPECT_EQ(scroll->contentOffset().y, 0);
        dismissAndRenewService();
    }
}

}  // namespace
