// The hand-off clicks through the share entry: files for the open-in menu, the pasteboard and URLs reach the
// simulated apps, the share is recorded, the editor's completion never runs and the social data is restored.

#include "share/platforms/handoff_handlers.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/graphics/context.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/apps.h"
#include "platform/system/document_interaction.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "share/client/ravazivu_data.h"
#include "simulated_apps/handoff_apps.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using simulated_apps::HandoffApp;

// Sends shares through the data service's entry to simulated apps and checks what each hand-off
// leaves behind. SetUp empties the app registry, pasteboards, menus and alerts, then switches four
// platforms on; a test installs the app it needs, calls share() and inspects files, menus, alerts
// or the URLs the app received. Instagram and Tumblr write their file in the background, so their
// tests wait with settleThen before looking, while WhatsApp and Line are checked right after
// share(). The pictures are plain one-colour images, which makes single pixels easy to check.
platform::ImagePtr picture(double width, double height, platform::Color colour = platform::Color::rgba(1, 1, 1)) {
    auto context = platform::BitmapContext::create({width, height}, 1, true);
    context.value().setFillColor(colour);
    context.value().fillRect({0, 0, width, height});
    return context.value().makeImage();
}

class HandoffClickTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(boards.path());
        platform::AppRegistry::shared().reset();
        platform::DocumentInteractionController::resetForTesting();
        platform::AlertView::reset();
        controller = std::make_shared<platform::ViewController>();
        // The Instagram call also sets scale off and padding black, undoing for each test what
        // InstagramScaling leaves on the shared handler.
        RAVazivuInstagramHandler::openInstagramWithScale(false, platform::Color::black());
        RAVazivuTumblrHandler::openTumblr();
        RAVazivuWhatsappHandler::openWhatsapp();
        RAVazivuLineHandler::openLine();
    }
    void TearDown() override {
        platform::AlertView::reset();
        platform::AppRegistry::shared().reset();
        platform::DocumentInteractionController::resetForTesting();
        platform::Pasteboard::resetForTesting();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        ShareFixture::TearDown();
    }

    // Shares through the editors' entry; answers whether the completion ran.
    bool share(const std::string& key, const RAVazivuShareImage& image, const std::string& text = "") {
        bool called = false;
        RAVazivuDataService::defaultDataService()->postSNSWithTypes(
            {key}, text, image, std::nullopt, nullptr, controller,
            [&called](const RAVazivuResponseEntity&) { called = true; });
        return called;
    }

    // The file writes run on a global queue and come back on main: once the platform has settled (the background
    // blocks and what they posted to main have run), `done` holds.
    void settleThen(const std::function<bool()>& done) {
        // A failed ASSERT returns from this helper alone, so the calling test goes on to its next
        // line.
        ASSERT_TRUE(platform::runMainLoopUntilSettled(20));
        EXPECT_TRUE(done());
    }

    testsupport::TempDir boards;
    std::shared_ptr<platform::ViewController> controller;
};

TEST_F(HandoffClickTest, InstagramWritesTheIgoFileAndOffersIt) {
    HandoffApp::installInstagram();
    auto data = RAVazivuData::defaultData();
    // This text differs from the empty one shared below, so finding it afterwards shows that the
    // share's own content was taken out again.
    data->setShareText(std::string("before"));
    platform::LogCapture log;
    EXPECT_FALSE(share("instagram", picture(300, 200)));
    // The social data is back at once, before the write finished.
    EXPECT_EQ(data->shareText(), std::optional<std::string>("before"));
    EXPECT_FALSE(hasShareImage(data->shareImage()));
    settleThen([] { return !platform::DocumentInteractionController::presentedMenus().empty(); });

    auto file = platform::Home::documents() / "instagram.igo";
    auto written = platform::Image::fromFile(file);
    ASSERT_TRUE(written.ok());
    // The 300 by 200 picture is smaller than the 612 minimum side, so it is enlarged, and it comes
    // out square although its own sides differ.
    EXPECT_EQ(written.value()->pixelWidth(), 612);
    EXPECT_EQ(written.value()->pixelHeight(), 612);
    ASSERT_EQ(platform::DocumentInteractionController::presentedMenus().size(), 1u);
    const auto& menu = platform::DocumentInteractionController::presentedMenus().front();
    EXPECT_EQ(menu.uti, "com.instagram.exclusivegram");
    // The caption is the shared text, which share() leaves empty by default, and not the "before"
    // held in the social data.
    EXPECT_EQ(menu.annotation["InstagramCaption"], platform::Value(""));
    EXPECT_TRUE(menu.shown);
    EXPECT_EQ(menu.apps, std::vector<std::string>{"com.burbn.instagram"});
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(HandoffClickTest, InstagramWithoutAPictureWritesNothing) {
    HandoffApp::installInstagram();
    platform::LogCapture log;
    EXPECT_FALSE(share("instagram", RAVazivuShareImage{}));
    // The wait comes first, so a file or menu made late by the background work would still be
    // noticed below.
    settleThen([&log] { return !log.messages("console").empty(); });
    EXPECT_EQ(log.messages("console"), std::vector<std::string>{"Error - Error saving instagram photo to disk"});
    EXPECT_FALSE(platform::fileExists(platform::Home::documents() / "instagram.igo"));
    EXPECT_TRUE(platform::DocumentInteractionController::presentedMenus().empty());
}

TEST_F(HandoffClickTest, InstagramScaling) {
    struct Case {
        double width, height, screenScale;
        bool scale;
        double side;
        platform::Rect drawn;
    };
    // With scale on, the longer side sets the square, held in these cases between 612 and a limit
    // of 1936 at screen scale 2 or 1536 at scale 1. First row: 2000 becomes 1936, the height 1000
    // * 1936 / 2000 = 968, and the top margin (1936 - 968) / 2 = 484. With scale off, 300 by 200
    // fills the whole 612 square, so its drawn rectangle starts at 0.
    const Case cases[] = {
        {2000, 1000, 2, true, 1936, {0, 484, 1936, 968}},
        {2000, 1000, 1, true, 1536, {0, 384, 1536, 768}},
        {800, 600, 2, true, 800, {0, 100, 800, 600}},
        {300, 300, 2, true, 612, {0, 0, 612, 612}},
        {300, 200, 2, false, 612, {0, 0, 612, 612}},
    };
    auto handler = RAVazivuInstagramHandler::shareInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The screen scale is not passed to the handler; it takes effect only through the device
        // selected here, before the picture is made.
        ASSERT_TRUE(platform::Device::select(c.screenScale == 1 ? "iphone3-ios6" : "iphone5-ios7").ok());
        handler->setIsScale(c.scale);
        auto result = handler->instagramPicture(picture(c.width, c.height));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->pixelWidth(), int(c.side));
        EXPECT_EQ(result->pixelHeight(), int(c.side));
        // Inside the drawn rectangle the white picture, outside it the black padding.
        int midX = int(c.drawn.x() + c.drawn.width() / 2), midY = int(c.drawn.y() + c.drawn.height() / 2);
        EXPECT_EQ(result->pixel(midX, midY), (platform::Rgba{255, 255, 255, 255}));
        // Only a picture with padding above it has an edge to check. In the first row, y 482 must
        // be black and y 486 white; the distance of two rows keeps clear of blending at the edge
        // itself.
        if (c.drawn.y() > 1) {
            EXPECT_EQ(result->pixel(midX, int(c.drawn.y()) - 2), (platform::Rgba{0, 0, 0, 255}));
            EXPECT_EQ(result->pixel(midX, int(c.drawn.y()) + 2), (platform::Rgba{255, 255, 255, 255}));
        }
    }
}

TEST_F(HandoffClickTest, LineUsesThePasteboardOfTheSystem) {
    struct Case {
        const char* profile;
        const char* pasteboard;
    };
    for (const Case& c : {Case{"iphone5-ios7", "general"}, Case{"iphone5-ios6", "jp.naver.linecamera.pasteboard"}}) {
        SCOPED_TRACE(c.profile);
        ASSERT_TRUE(platform::Device::select(c.profile).ok());
        auto line = HandoffApp::installLine();
        EXPECT_FALSE(share("line", picture(40, 30)));
        auto board = platform::Pasteboard::withName(c.pasteboard, false);
        ASSERT_TRUE(board);
        EXPECT_EQ(board->pasteboardTypes(), std::vector<std::string>{"public.jpeg"});
        ASSERT_EQ(line->received().size(), 1u);
        // The URL ends with the pasteboard's name, general on iOS 7, which tells the app where to
        // look; the received width of 40 shows that it found the picture there.
        EXPECT_EQ(line->received()[0].url, std::string("line://msg/image/") + c.pasteboard);
        EXPECT_EQ(line->received()[0].pictureWidth, 40);
        EXPECT_FALSE(hasShareImage(RAVazivuData::defaultData()->shareImage()));
    }
}

TEST_F(HandoffClickTest, LineWithoutAPictureTouchesNothing) {
    auto line = HandoffApp::installLine();
    auto before = platform::Pasteboard::general()->changeCount();
    platform::LogCapture log;
    share("line", RAVazivuShareImage{});
    EXPECT_EQ(platform::Pasteboard::general()->changeCount(), before);
    EXPECT_TRUE(line->received().empty());
    // The 2 is what SetUp leaves: four switch-ons count twice each, and six of those eight have
    // already been reported.
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().count(), 2);  // no "14" counted for a record
}

TEST_F(HandoffClickTest, AppsNotInstalledAlertAndRecordNothing) {
    for (const char* key : {"whatsapp", "line"}) {
        SCOPED_TRACE(key);
        // Clearing the alerts for each key makes sure that topAlert() answers the one raised by
        // this share, not by the share before it.
        platform::AlertView::reset();
        int counted = RAVazivuOpAnalytics::shareInstance().count();
        EXPECT_FALSE(share(key, picture(10, 10)));
        auto alert = platform::AlertView::topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(),
                  platform::Bundle::main().localizedString("shareClient_notInstall", "", "RAVazivuLocalizable"));
        EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().count(), counted);
    }
}

TEST_F(HandoffClickTest, WhatsappEscapesTextAsUtf8AndOffersPictures) {
    auto whatsapp = HandoffApp::installWhatsapp();
    share("whatsapp", RAVazivuShareImage{}, "你好 ok");
    ASSERT_EQ(whatsapp->received().size(), 1u);
    // Each of the two Chinese characters takes three UTF-8 bytes, hence six escapes (E4 BD A0 and
    // E5 A5 BD), and the space becomes %20 rather than a plus sign.
    EXPECT_EQ(whatsapp->received()[0].url, "whatsapp://send?text=%E4%BD%A0%E5%A5%BD%20ok");
    EXPECT_EQ(whatsapp->received()[0].text, "你好 ok");

    share("whatsapp", picture(20, 20));
    // No wait is needed here: the file and the menu exist when share() returns, unlike with
    // Instagram and Tumblr. The single menu belongs to the picture, so the text share before it
    // made none.
    EXPECT_TRUE(platform::fileExists(platform::Home::documents() / "whatsAppTmp.wai"));
    ASSERT_EQ(platform::DocumentInteractionController::presentedMenus().size(), 1u);
    EXPECT_EQ(platform::DocumentInteractionController::presentedMenus()[0].uti, "net.whatsapp.image");
    EXPECT_TRUE(platform::DocumentInteractionController::presentedMenus()[0].shown);
}

TEST_F(HandoffClickTest, TumblrWritesItsPhotoWithTheCaption) {
    HandoffApp::installTumblr();
    EXPECT_FALSE(share("tumblr", picture(50, 40), "caption"));
    // Waiting until a menu appears also covers the photo file checked at the end, since the
    // background work has settled by then.
    settleThen([] { return !platform::DocumentInteractionController::presentedMenus().empty(); });
    ASSERT_EQ(platform::DocumentInteractionController::presentedMenus().size(), 1u);
    const auto& menu = platform::DocumentInteractionController::presentedMenus().front();
    EXPECT_EQ(menu.uti, "com.tumblr.photo");
    EXPECT_EQ(menu.annotation["TumblrCaption"], platform::Value("caption"));
    EXPECT_TRUE(platform::fileExists(platform::Home::documents() / "tumblr.tumblrphoto"));
}

}  // namespace
