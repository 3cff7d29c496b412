// Switching on the hand-off platforms: descriptors, the configured platform list and the Instagram settings.

#include "share/platforms/handoff_handlers.h"

#include "platform/core/log.h"
#include "share/platforms/share_config.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks what switching on a hand-off platform changes: a descriptor in the platform manager, a
// key at the end of the configured platform list, a log line and two operation counts. Instagram
// also takes a scale flag and a padding colour, kept on its shared handler. Handlers, manager and
// configuration are shared objects, so the exact lists and counts hold only when a test starts
// from their initial state.
class HandoffHandlersTest : public testsupport::ShareFixture {};

TEST_F(HandoffHandlersTest, LaunchOrderRegistersFourPlatforms) {
    platform::LogCapture log;
    RAVazivuInstagramHandler::openInstagramWithScale(false, platform::Color::black());
    RAVazivuTumblrHandler::openTumblr();
    RAVazivuWhatsappHandler::openWhatsapp();
    RAVazivuLineHandler::openLine();

    // The nine platforms before instagram are there without any call in this test; the four new
    // keys follow in the order of the open calls. The array is compared whole, so changing that
    // order changes the expected value.
    EXPECT_EQ(RAVazivuConfigInternal::shareInstance().snsPlatformNames(),
              (platform::Array{"sina", "kestrel", "plaza", "renren", "douban", "email", "sms", "facebook", "twitter",
                               "instagram", "tumblr", "whatsapp", "line"}));
    struct Case {
        const char* key;
        int type;
        const char* display;
        const char* icon;
    };
    const Case cases[] = {
        {"instagram", 27, "Instagram", "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_instagram"},
        {"tumblr", 28, "Tumblr", "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_tumblr_icon"},
        {"whatsapp", 29, "Whatsapp", "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_whatsapp_icon"},
        {"line", 30, "Line", "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_line_icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto descriptor = RAVazivuSnsPlatformManager::sharedInstance().find(c.key);
        // A key that was not switched on gives null, so the test stops here before the descriptor
        // is dereferenced.
        ASSERT_TRUE(descriptor);
        EXPECT_EQ(descriptor->shareToType(), c.type);
        EXPECT_EQ(descriptor->displayName(), c.display);
        EXPECT_EQ(descriptor->bigImageName(), c.icon);
    }
    EXPECT_EQ(log.messages("share"),
              (std::vector<std::string>{"platform instagram switched on (share type 27)",
                                        "platform tumblr switched on (share type 28)",
                                        "platform whatsapp switched on (share type 29)",
                                        "platform line switched on (share type 30)"}));
    // Each switch-on counts "32" and "29": eight counts, so one report of the first six left.
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().count(), 2);
}

TEST_F(HandoffHandlersTest, SecondRegistrationKeepsTheFirstDescriptorAndAppendsTheKeyAgain) {
    RAVazivuTumblrHandler::openTumblr();
    auto first = RAVazivuSnsPlatformManager::sharedInstance().find("tumblr");
    RAVazivuTumblrHandler::openTumblr();
    // Pointers are compared, not fields, so an equal but newly made descriptor would fail.
    EXPECT_EQ(RAVazivuSnsPlatformManager::sharedInstance().find("tumblr"), first);
    auto names = RAVazivuConfigInternal::shareInstance().snsPlatformNames();
    // The list is not checked for duplicates: tumblr stands in it twice while the manager keeps
    // one descriptor.
    EXPECT_EQ(std::count(names.begin(), names.end(), platform::Value("tumblr")), 2);
    // Opening one platform does not bring in the others.
    EXPECT_EQ(RAVazivuSnsPlatformManager::sharedInstance().find("instagram"), nullptr);
}

TEST_F(HandoffHandlersTest, InstagramScaleAndPaddingColour) {
    RAVazivuInstagramHandler::openInstagramWithScale(true, platform::Color::rgba(1, 0, 0));
    EXPECT_TRUE(RAVazivuInstagramHandler::shareInstance()->isScale());
    EXPECT_EQ(RAVazivuInstagramHandler::shareInstance()->color(), platform::Color::rgba(1, 0, 0));
    // No colour: black.
    RAVazivuInstagramHandler::openInstagramWithScale(false, std::nullopt);
    // A second open replaces both settings although the platform is already registered; the scale
    // and the red of the first call are gone.
    EXPECT_FALSE(RAVazivuInstagramHandler::shareInstance()->isScale());
    EXPECT_EQ(RAVazivuInstagramHandler::shareInstance()->color(), platform::Color::black());
}

// Each hand-off handler keeps the document controller it is given until the next hand-off replaces it.
TEST_F(HandoffHandlersTest, TheHandlersKeepTheDocumentControllerGiven) {
    auto document = platform::DocumentInteractionController::interactionControllerWithURL("file:///tmp/x.igo");
    ASSERT_TRUE(document);
    auto instagram = RAVazivuInstagramHandler::shareInstance();
    auto tumblr = RAVazivuTumblrHandler::shareInstance();
    auto whatsapp = RAVazivuWhatsappHandler::shareInstance();
    instagram->setDocumentController(document);
    tumblr->setInteractionController(document);
    whatsapp->setInteractionController(document);
    EXPECT_EQ(instagram->documentController(), document);
    EXPECT_EQ(tumblr->interactionController(), document);
    EXPECT_EQ(whatsapp->interactionController(), document);
    // The handlers are shared instances that outlive the test. Passing null shows that they let go
    // of the document and keeps it from staying with them for later tests.
    instagram->setDocumentController(nullptr);
    tumblr->setInteractionController(nullptr);
    whatsapp->setInteractionController(nullptr);
    EXPECT_FALSE(instagram->documentController());
    EXPECT_FALSE(tumblr->interactionController());
    EXPECT_FALSE(whatsapp->interactionController());
}

}  // namespace
