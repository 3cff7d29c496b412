// The bar helpers: translucency recorded and restored, the bar, title view and buttons of both themes with the
// bundle's own pictures, and the share screens' string table holding every key the share screens use.

#include "share/platforms/ui_helper.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "share/platforms/share_config.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the navigation bar helpers on bars, items and buttons built in the tests, then reads back
// the attributes they set. Two shared objects carry state between calls: the UI helper keeps the
// recorded translucency, and the share config keeps the theme that decides how bars and buttons
// look. The fixture resets the helper around each test, so a flag recorded in one does not reach
// the next. The last test uses neither and looks up texts in the main bundle.
class UIHelperTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        RAVazivuUIHelper::shareInstance().reset();
    }
    // Undoes SetUp in reverse: the helper is reset while the base fixture is still up.
    void TearDown() override {
        RAVazivuUIHelper::shareInstance().reset();
        ShareFixture::TearDown();
    }
};

// setTranslucent saves the bar's flag in the shared helper, then makes the bar opaque;
// setNavigationBarTranslucent writes the saved flag back. One flag is kept, so a repeated save
// overwrites the earlier one.
TEST_F(UIHelperTest, TranslucencyRecordedAndRestored) {
    platform::NavigationBar bar;
    ASSERT_TRUE(bar.isTranslucent());
    RAVazivuUIHelper::setTranslucent(bar);
    EXPECT_FALSE(bar.isTranslucent());
    EXPECT_TRUE(RAVazivuUIHelper::shareInstance().isTranslucent());
    RAVazivuUIHelper::setNavigationBarTranslucent(bar);
    EXPECT_TRUE(bar.isTranslucent());
    EXPECT_FALSE(bar.backgroundImage());
    // A second recording on the now opaque bar records NO, so the restore leaves it opaque.
    RAVazivuUIHelper::setTranslucent(bar);
    RAVazivuUIHelper::setTranslucent(bar);
    RAVazivuUIHelper::setNavigationBarTranslucent(bar);
    EXPECT_FALSE(bar.isTranslucent());
}

TEST_F(UIHelperTest, BarsAndButtonsOfBothThemes) {
    // The expectations down to the theme switch hold for theme 1, so the test stops here if the
    // fixture starts with another.
    ASSERT_EQ(RAVazivuConfigInternal::shareInstance().socialTheme(), 1);
    platform::NavigationBar white;
    RAVazivuUIHelper::customNavBar(white);
    EXPECT_FALSE(white.isTranslucent());
    EXPECT_TRUE(white.backgroundImage());
    ASSERT_TRUE(white.titleTextAttributes().font);
    EXPECT_EQ(white.titleTextAttributes().font->pointSize, 18);
    EXPECT_EQ(*white.titleTextAttributes().textColor, platform::Color::rgba(70.0 / 255, 79.0 / 255, 97.0 / 255));

    platform::NavigationItem item;
    item.title = "Sign in";
    RAVazivuUIHelper::customNavigationItem(item);
    // The cast gives null both for a missing title view and for one that is not a label; the
    // assertion then stops the test before the pointer is used.
    auto* title = dynamic_cast<platform::Label*>(item.titleView.get());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Sign in");
    EXPECT_GT(title->frame().width(), 0);

    // On a navigation bar the title view stands in for the drawn title.
    auto screen = std::make_shared<platform::ViewController>();
    // The item is copied but its title view is shared, which is why item.titleView can be checked
    // below for its place in the bar.
    screen->navigationItem() = item;
    auto navigation = std::make_shared<platform::NavigationController>(screen);
    navigation->view();
    navigation->updateNavigationBar();
    EXPECT_EQ(item.titleView->superview(), &navigation->navigationBar());
    EXPECT_EQ(navigation->navigationBar().title(), "");

    platform::Button close, post, back;
    RAVazivuUIHelper::customNavButton(close, std::string("x"));
    RAVazivuUIHelper::customNavPostButton(post);
    RAVazivuUIHelper::customNavBackButton(back, "Back");
    // The buttons are made without a frame, so 50 by 30 comes from the helpers.
    for (platform::Button* b : {&close, &post, &back}) {
        EXPECT_EQ(b->frame(), platform::Rect(0, 0, 50, 30));
        EXPECT_TRUE(b->imageForState(platform::ControlStateNormal));  // the bundle's pictures are there
    }
    // Under theme 1 the text passed in is not set as a title; under theme 0, below, it is.
    EXPECT_EQ(back.titleForState(platform::ControlStateNormal), "");

    // The helpers go by the theme set when they are called, so fresh bars and buttons are used
    // from here on.
    RAVazivuConfigInternal::shareInstance().setSocialTheme(0);
    platform::NavigationBar other;
    RAVazivuUIHelper::customNavBar(other);
    EXPECT_TRUE(other.backgroundImage());
    EXPECT_FALSE(other.titleTextAttributes().font);
    platform::Button back0, post0;
    RAVazivuUIHelper::customNavBackButton(back0, "Back");
    EXPECT_EQ(back0.titleForState(platform::ControlStateHighlighted), "Back");
    EXPECT_EQ(back0.titleEdgeInsets().left, 6);
    EXPECT_TRUE(back0.backgroundImageForState(platform::ControlStateHighlighted));
    RAVazivuUIHelper::customNavPostButton(post0);
    EXPECT_EQ(post0.frame(), platform::Rect(0, 0, 50, 30));
    EXPECT_FALSE(post0.imageForState(platform::ControlStateNormal));
}

TEST_F(UIHelperTest, StringTableHoldsEveryShareScreenKey) {
    const char* keys[] = {
        "plaza", "jy_account", "sina", "kestrel", "renren", "douban", "email", "sms", "facebook", "twitter",
        "instagram", "label_request_account", "loading", "mask_text", "button_ok", "button_back", "button_close",
        "oauth_title", "oauth_text", "oauth_follow", "oauth_error_title", "oauth_error_message",
        "oauth_error_not_approved", "network_fail_title", "network_fail_message", "shareJY_error",
        "shareClient_notInstall", "shareInstagram_openFail", "share_facebook_no_osSupport",
        "share_facebook_no_osSupport_message", "share_facebook_not_login", "share_facebook_not_login_message",
        "share_email_no_osSupport", "share_email_no_osSupport_message", "share_sms_no_osSupport",
        "share_sms_no_osSupport_message", "shareEdit_post_finish", "shareEdit_error_user_baned",
        "shareEdit_error_fail", "shareEdit_error_empty_content", "shareEdit_error_text_repeated",
        "shareEdit_error_auth_expired", "shareEdit_error_no_auth", "shareEdit_error_network_fail_message",
    };
    // A lookup that finds nothing can hand back the key itself, so a text equal to its key counts
    // as missing, as does an empty one. The expectations do not stop the loop, so one run reports
    // all missing keys. The list is kept by hand: a key new to the screens has to be added here
    // too.
    for (const char* key : keys) {
        std::string text = platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_NE(text, key) << key;
    }
}

}  // namespace
