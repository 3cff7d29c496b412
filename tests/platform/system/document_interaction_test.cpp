#include "platform/system/document_interaction.h"

#include "platform/core/log.h"
#include "platform/system/apps.h"
#include "platform/ui/view.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class DocumentInteractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppRegistry::shared().reset();
        DocumentInteractionController::resetForTesting();
        testsupport::writeFile(dir / "Documents" / "instagram.igo", "jpeg bytes");
        testsupport::writeFile(dir / "Documents" / "0.png", "png bytes");
    }
    void TearDown() override {
        AppRegistry::shared().reset();
        DocumentInteractionController::resetForTesting();
    }

    std::string urlOf(const std::string& name) const { return "file://" + (dir / "Documents" / name).string(); }

    testsupport::TempDir dir;
    std::shared_ptr<View> view = View::make(Rect(0, 0, 320, 568));
};

TEST_F(DocumentInteractionTest, OnlyLocalFileURLsMakeAController) {
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("http://example.com/0.png"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file://otherhost/tmp/0.png"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file:relative"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file:///bad%zzescape"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL(""), nullptr);

    auto escaped = DocumentInteractionController::interactionControllerWithURL("file:///tmp/a%20b/c.png?x#y");
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(escaped->file(), fs::path("/tmp/a b/c.png"));
    EXPECT_EQ(escaped->name(), "c.png");
    auto local = DocumentInteractionController::interactionControllerWithURL("file://localhost/tmp/x.txt");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->file(), fs::path("/tmp/x.txt"));
}

TEST_F(DocumentInteractionTest, TheTypeFollowsTheExtensionUnlessSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.png", "public.png"},   {"a.JPG", "public.jpeg"}, {"a.jpeg", "public.jpeg"},
        {"a.txt", "public.plain-text"}, {"a.htm", "public.html"}, {"whatsAppTmp.wai", "public.data"},
        {"noextension", "public.data"},
    };
    for (const auto& [name, uti] : cases) EXPECT_EQ(DocumentInteractionController::utiForFileName(name), uti) << name;
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
    EXPECT_EQ(controller->uti(), "public.data");
    controller->setUTI("com.instagram.exclusivegram");
    EXPECT_EQ(controller->uti(), "com.instagram.exclusivegram");
}

TEST_F(DocumentInteractionTest, TheMenuShowsWhenAnAppOpensTheTypeAndRecordsTheHandOff) {
    AppRegistry::shared().install(std::make_shared<SimulatedApp>(
        "com.instagram", std::vector<std::string>{"instagram"}, std::vector<std::string>{"com.instagram.exclusivegram"}));
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
    controller->setUTI("com.instagram.exclusivegram");
    controller->setAnnotation(Value(Dictionary{{"InstagramCaption", Value("")}}));

    LogCapture log;
    EXPECT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, true));

    const auto& menus = DocumentInteractionController::presentedMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].fileURL, urlOf("instagram.igo"));
    EXPECT_EQ(menus[0].file, dir / "Documents" / "instagram.igo");
    EXPECT_EQ(menus[0].uti, "com.instagram.exclusivegram");
    EXPECT_EQ(menus[0].annotation, Value(Dictionary{{"InstagramCaption", Value("")}}));
    EXPECT_EQ(menus[0].rect, Rect());
    EXPECT_EQ(menus[0].viewClass, "View");
    EXPECT_TRUE(menus[0].animated);
    EXPECT_TRUE(menus[0].shown);
    EXPECT_EQ(menus[0].apps, (std::vector<std::string>{"com.instagram"}));
    ASSERT_EQ(log.messages("openin").size(), 1u);
    EXPECT_NE(log.messages("openin")[0].find("instagram.igo"), std::string::npos);
}

TEST_F(DocumentInteractionTest, AnAppForAllPicturesOpensAPng) {
    AppRegistry::shared().install(std::make_shared<SimulatedApp>("com.viewer", std::vector<std::string>{},
                                                                 std::vector<std::string>{"public.image"}));
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("0.png"));
    EXPECT_TRUE(controller->presentOpenInMenuFromRect(Rect(0, 0, 110, 150), view, true));
    EXPECT_EQ(DocumentInteractionController::presentedMenus().back().rect, Rect(0, 0, 110, 150));
    EXPECT_EQ(DocumentInteractionController::presentedMenus().back().uti, "public.png");
}

TEST_F(DocumentInteractionTest, NoMenuWithoutAnAppAFileOrAView) {
    AppRegistry::shared().install(std::make_shared<SimulatedApp>("com.viewer", std::vector<std::string>{},
                                                                 std::vector<std::string>{"public.image"}));
    auto tumblr = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
    tumblr->setUTI("com.tumblr.photo");
    EXPECT_FALSE(tumblr->presentOpenInMenuFromRect(Rect(), view, true));  // nobody opens that type

    auto missing = DocumentInteractionController::interactionControllerWithURL(urlOf("missing.png"));
    EXPECT_FALSE(missing->presentOpenInMenuFromRect(Rect(), view, false));

    auto noView = DocumentInteractionController::interactionControllerWithURL(urlOf("0.png"));
    EXPECT_FALSE(noView->presentOpenInMenuFromRect(Rect(), nullptr, false));

    const auto& menus = DocumentInteractionController::presentedMenus();
    ASSERT_EQ(menus.size(), 3u);
    for (const auto& menu : menus) {
        EXPECT_FALSE(menu.shown);
        EXPECT_TRUE(menu.apps.empty());
    }
    EXPECT_EQ(menus[0].uti, "com.tumblr.photo");
    EXPECT_EQ(menus[2].viewClass, "");
}

}  // namespace
}  // namespace platform
