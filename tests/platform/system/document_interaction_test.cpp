/*
 * Checks the open-in menu from both ends: what a controller makes of a file URL, and what reaches
 * the apps, the screen and the log once its menu is presented. A controller takes its type from
 * the file's extension unless one is set, and presenting looks in the shared app registry for apps
 * that open that type. Every presentation here, shown or not, adds a record to a static list, and
 * a tap in the menu then completes the last record. Because the registry, the records and the
 * application's windows are shared by the whole process, the fixture resets them around each test.
 * Window lifetimes are watched through weak pointers, with the run loop turned where a release
 * waits for it.
 */
#include "platform/system/document_interaction.h"

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/apps.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

class DocumentInteractionTest : public ::testing::Test {
protected:
    // The contents are plain text, not real pictures, which is enough because the type follows the
    // name and not the bytes. A fatal failure here, such as an unknown device, keeps the test body
    // from running.
    void SetUp() override {
        clock = VirtualClock::installNew();
        Application::shared().reset();
        ASSERT_TRUE(Device::select("iphone5-ios7").ok());
        AppRegistry::shared().reset();
        DocumentInteractionController::resetForTesting();
        testsupport::writeFile(dir / "Documents" / "instagram.igo", "jpeg bytes");
        testsupport::writeFile(dir / "Documents" / "0.png", "png bytes");
    }
    void TearDown() override {
        // Work still queued, such as letting go of a menu window after a tap, runs before the
        // state it may touch is reset.
        RunLoop::main().runUntilIdle();
        AppRegistry::shared().reset();
        DocumentInteractionController::resetForTesting();
        Application::shared().reset();
    }

    // The visible window of the open-in menu, or nullptr.
    static std::shared_ptr<Window> menuWindow() {
        // With several visible menus the last one in the window list wins. The result is an owning
        // pointer, so a test that checks whether a window has gone must store it in a weak one.
        std::shared_ptr<Window> found;
        for (auto& window : Application::shared().windows())
            if (window->isVisible() && window->className() == "OpenInMenu") found = window;
        return found;
    }

    std::string urlOf(const std::string& name) const { return "file://" + (dir / "Documents" / name).string(); }

    std::shared_ptr<VirtualClock> clock;
    testsupport::TempDir dir;
    // It is as large as the selected device's screen and is never put into a window: presenting
    // from it works all the same.
    std::shared_ptr<View> view = View::make(Rect(0, 0, 320, 568));
};

TEST_F(DocumentInteractionTest, OnlyLocalFileURLsMakeAController) {
    // Refused in turn: another scheme, a host other than localhost, a path that is not absolute, a
    // broken percent escape and an empty string. Each gives a null controller.
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("http://example.com/0.png"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file://otherhost/tmp/0.png"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file:relative"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL("file:///bad%zzescape"), nullptr);
    EXPECT_EQ(DocumentInteractionController::interactionControllerWithURL(""), nullptr);

    // %20 becomes a space, and the query ?x and the fragment #y are dropped, which leaves /tmp/a
    // b/c.png.
    auto escaped = DocumentInteractionController::interactionControllerWithURL("file:///tmp/a%20b/c.png?x#y");
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(escaped->file(), fs::path("/tmp/a b/c.png"));
    EXPECT_EQ(escaped->name(), "c.png");
    auto local = DocumentInteractionController::interactionControllerWithURL("file://localhost/tmp/x.txt");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->file(), fs::path("/tmp/x.txt"));
}

TEST_F(DocumentInteractionTest, TheTypeFollowsTheExtensionUnlessSet) {
    // The case of the extension does not matter (JPG counts as jpeg), and an unknown or absent
    // extension falls back to public.data.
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
    // The last argument lists the types the app opens, and it alone decides whether the app is in
    // the menu: the tests below leave the middle list empty.
    AppRegistry::shared().install(std::make_shared<SimulatedApp>(
        "com.instagram", std::vector<std::string>{"instagram"}, std::vector<std::string>{"com.instagram.exclusivegram"}));
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
    controller->setUTI("com.instagram.exclusivegram");
    controller->setAnnotation(Value(Dictionary{{"InstagramCaption", Value("")}}));

    // Captured from before the presentation, since showing the menu writes one line of its own.
    LogCapture log;
    EXPECT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, true));

    const auto& menus = DocumentInteractionController::presentedMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].fileURL, urlOf("instagram.igo"));
    EXPECT_EQ(menus[0].file, dir / "Documents" / "instagram.igo");
    EXPECT_EQ(menus[0].uti, "com.instagram.exclusivegram");
    EXPECT_EQ(menus[0].annotation, Value(Dictionary{{"InstagramCaption", Value("")}}));
    // An empty rect is accepted and recorded as given.
    EXPECT_EQ(menus[0].rect, Rect());
    EXPECT_EQ(menus[0].viewClass, "View");
    EXPECT_TRUE(menus[0].animated);
    EXPECT_TRUE(menus[0].shown);
    EXPECT_EQ(menus[0].apps, (std::vector<std::string>{"com.instagram"}));
    ASSERT_EQ(log.messages("openin").size(), 1u);
    EXPECT_NE(log.messages("openin")[0].find("instagram.igo"), std::string::npos);
}

TEST_F(DocumentInteractionTest, TheMenuIsASheetWithARowPerAppAndCancel) {
    auto instagram = std::make_shared<SimulatedApp>("com.instagram", std::vector<std::string>{},
                                                    std::vector<std::string>{"com.instagram.exclusivegram"});
    instagram->setDisplayName("Instagram");
    instagram->setIcon(SimulatedApp::makeIcon(Color::rgba(0.8, 0.2, 0.5), "I"));
    AppRegistry::shared().install(instagram);
    // An app that takes every file, with no name or icon of its own: its bundle identifier and a grey letter.
    AppRegistry::shared().install(
        std::make_shared<SimulatedApp>("org.files", std::vector<std::string>{}, std::vector<std::string>{"public.data"}));
    AppRegistry::shared().install(std::make_shared<SimulatedApp>("com.viewer", std::vector<std::string>{},
                                                                 std::vector<std::string>{"public.image"}));
    auto screen = Window::make(Screen::main().bounds());  // the application's white screen below
    screen->setBackgroundColor(Color::whiteColor());
    screen->makeKeyAndVisible();
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
    controller->setUTI("com.instagram.exclusivegram");
    EXPECT_EQ(menuWindow(), nullptr);
    ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, true));
    EXPECT_TRUE(controller->isMenuVisible());

    auto window = menuWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->frame(), Screen::main().bounds());
    // Rows are found by the name they show, which is the bundle identifier for an app without a
    // display name. The cast gives null for a view that is no button, so the assertion below
    // catches that as well as a missing row.
    auto first = std::dynamic_pointer_cast<Button>(findViewNamed(*window, "Instagram"));
    auto second = std::dynamic_pointer_cast<Button>(findViewNamed(*window, "org.files"));
    auto cancel = findViewNamed(*window, "Cancel");
    ASSERT_TRUE(first && second && cancel);
    EXPECT_EQ(findViewNamed(*window, "com.viewer"), nullptr);  // it does not open the type
    EXPECT_EQ(first->accessibilityIdentifier(), "com.instagram");
    EXPECT_EQ(second->visibleText(), "org.files");
    ASSERT_TRUE(first->currentImage() && second->currentImage());
    // The rows stand at the bottom of the screen, the apps in their order above Cancel.
    auto onScreen = [](View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    EXPECT_LT(onScreen(*first).maxY(), onScreen(*second).maxY());
    EXPECT_LT(onScreen(*second).maxY(), onScreen(*cancel).minY());
    EXPECT_LE(onScreen(*cancel).maxY(), Screen::main().bounds().maxY());
    EXPECT_GT(onScreen(*first).minY(), Screen::main().bounds().midY());

    // Drawn: the screen dimmed above the sheet, the rows light, the icon in its colour at the row's left.
    auto shot = captureScreen();
    ASSERT_NE(shot, nullptr);
    const double scale = Screen::main().scale();
    // Points become pixels by the screen's scale: at a scale of 2 the point (160, 100) is read at
    // pixel (320, 200).
    auto pixel = [&](Point p) { return shot->pixel(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale)); };
    const Rect row = onScreen(*first);
    const Rect icon = first->convertRectTo(first->imageRect(), nullptr);
    // White keeps three fifths of its light under the dimming: 255 × 0.6 = 153.
    EXPECT_NEAR(pixel({160, 100}).r, 153, 3);                 // the white screen dimmed
    EXPECT_TRUE(screen->isKeyWindow());                       // the menu takes no key status
    EXPECT_GT(pixel({row.maxX() - 10, row.midY()}).r, 240);  // the row's light ground
    // Read 4 points in from the icon's left edge, to stay clear of the letter in its middle. The
    // icon's red is 0.8 × 255 = 204 and its green 0.2 × 255 = 51, so the limits of 180 and 80
    // leave room for drawing differences.
    const Rgba iconColour = pixel({icon.minX() + 4, icon.midY()});
    EXPECT_GT(iconColour.r, 180);
    EXPECT_LT(iconColour.g, 80);
}

TEST_F(DocumentInteractionTest, ATapOnAnAppHandsItTheFileAndCancelHandsNothing) {
    struct Case {
        const char* tapped;
        bool handed;
        const char* line;
    };
    const Case cases[] = {
        {"Instagram", true, "chose Instagram (com.instagram) for "},
        {"Cancel", false, "cancelled the menu for "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapped);
        DocumentInteractionController::resetForTesting();
        // A new app object for each case, so its list of received documents starts empty.
        auto instagram = std::make_shared<SimulatedApp>("com.instagram", std::vector<std::string>{},
                                                        std::vector<std::string>{"com.instagram.exclusivegram"});
        instagram->setDisplayName("Instagram");
        AppRegistry::shared().install(instagram);
        auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("instagram.igo"));
        controller->setUTI("com.instagram.exclusivegram");
        controller->setAnnotation(Value(Dictionary{{"InstagramCaption", Value("hi")}}));
        ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, true));
        // Held weakly, as an owning pointer here would itself keep the window alive and fail the
        // expiry check below.
        std::weak_ptr<Window> window = menuWindow();

        // Started after the presentation, so that the line logged for showing the menu is not
        // counted with the one for the tap.
        LogCapture log;
        auto target = findViewNamed(*menuWindow(), c.tapped);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(tap(*target).delivered());
        EXPECT_FALSE(controller->isMenuVisible());
        EXPECT_EQ(menuWindow(), nullptr);
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(window.expired());  // let go of after the tap's turn

        ASSERT_EQ(log.messages("openin").size(), 1u);
        EXPECT_EQ(log.messages("openin")[0], c.line + (dir / "Documents" / "instagram.igo").string());
        const OpenInMenuRecord& record = DocumentInteractionController::presentedMenus().back();
        EXPECT_EQ(record.chosen, c.handed ? "com.instagram" : "");
        EXPECT_EQ(record.cancelled, !c.handed);
        // Must stop the test on a mismatch, because the first document is read next.
        ASSERT_EQ(instagram->receivedDocuments().size(), c.handed ? 1u : 0u);
        if (c.handed) {
            const SimulatedApp::Document& document = instagram->receivedDocuments()[0];
            EXPECT_EQ(document.file, dir / "Documents" / "instagram.igo");
            EXPECT_EQ(document.bytes, Bytes(std::string("jpeg bytes")));
            EXPECT_EQ(document.uti, "com.instagram.exclusivegram");
            EXPECT_EQ(document.annotation, Value(Dictionary{{"InstagramCaption", Value("hi")}}));
        }
    }
}

TEST_F(DocumentInteractionTest, TheMenuLivesWithItsControllerAndAPresentationReplacesIt) {
    AppRegistry::shared().install(std::make_shared<SimulatedApp>("com.viewer", std::vector<std::string>{},
                                                                 std::vector<std::string>{"public.image"}));
    auto controller = DocumentInteractionController::interactionControllerWithURL(urlOf("0.png"));
    ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, false));
    std::weak_ptr<Window> first = menuWindow();
    ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, false));
    // The replaced window is given up by the time the run loop is idle, so the loop has to run
    // before the check.
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(first.expired());
    std::weak_ptr<Window> second = menuWindow();
    ASSERT_FALSE(second.expired());

    // A record list emptied meanwhile is left alone by the menu.
    DocumentInteractionController::resetForTesting();
    // Cancelling would normally mark this menu's record, which no longer exists; the tap must
    // neither fail nor add a new one. The locked pointer lasts to the end of the statement and so
    // keeps the window alive during the tap.
    EXPECT_TRUE(tap(*findViewNamed(*second.lock(), "Cancel")).delivered());
    EXPECT_TRUE(DocumentInteractionController::presentedMenus().empty());

    ASSERT_TRUE(controller->presentOpenInMenuFromRect(Rect(), view, false));
    std::weak_ptr<Window> third = menuWindow();
    // Dropping the last owner takes the menu down at once: unlike after a tap, the run loop is not
    // turned before the checks.
    controller.reset();
    EXPECT_EQ(menuWindow(), nullptr);
    EXPECT_TRUE(third.expired());
}

TEST_F(DocumentInteractionTest, AnAppForAllPicturesOpensAPng) {
    // The app names only the general picture type, and the file's public.png counts as one of its
    // kind.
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

    // A controller is made even for a file that does not exist; the absence shows only when the
    // menu is presented. The installed app opens pictures, so the missing file is the sole reason
    // for the refusal.
    auto missing = DocumentInteractionController::interactionControllerWithURL(urlOf("missing.png"));
    EXPECT_FALSE(missing->presentOpenInMenuFromRect(Rect(), view, false));

    auto noView = DocumentInteractionController::interactionControllerWithURL(urlOf("0.png"));
    EXPECT_FALSE(noView->presentOpenInMenuFromRect(Rect(), nullptr, false));

    // Refused presentations are recorded too, in call order: no app, no file, no view. Their app
    // lists are empty even where the viewer could open the type.
    const auto& menus = DocumentInteractionController::presentedMenus();
    ASSERT_EQ(menus.size(), 3u);
    for (const auto& menu : menus) {
        EXPECT_FALSE(menu.shown);
        EXPECT_TRUE(menu.apps.empty());
    }
    EXPECT_EQ(menus[0].uti, "com.tumblr.photo");
    // Without a view there is no class to name, so the record holds an empty string.
    EXPECT_EQ(menus[2].viewClass, "");
}

}  // namespace
}  // namespace platform
