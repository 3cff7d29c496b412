// The share flow of the single-person editor: Documents "0.png" and its thumbnail, the panel's targets (Natter, JY and
// Plaza with their result alerts, the compose sheets, the share-service posts, the open-in menu), and a picture file
// that cannot be written: the panel opens and only the targets that read the file refuse.

#include "editor/share_flow.h"
#include "jyconnect/jy_api_interface.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/system/apps.h"
#include "platform/system/compose.h"
#include "platform/system/document_interaction.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/share_config.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace editortest;

// Each test follows one path: an editor is opened, shareApp() captures the page and puts up the
// panel, a panel button is tapped, and the outcome is read from the log, the top alert, the
// presented sheet or the open-in menus. App registry, compose availability and recorded menus are
// shared by the whole process, so the fixture resets them to keep one test's settings out of the
// next. Alerts also outlive a tap, so tests that share more than once clear them in between. A
// finished sheet is expected gone only after the clock advances and a turn runs.
class EditorShareTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        platform::resetComposeAvailabilityForTesting();
        platform::DocumentInteractionController::resetForTesting();
    }
    // Clears the shared platform state before the base fixture is torn down. The app registry is
    // reset only here: a JY app left installed would make a later test that expects answer 1 get
    // 0.
    void TearDown() override {
        platform::AppRegistry::shared().reset();
        platform::resetComposeAvailabilityForTesting();
        platform::DocumentInteractionController::resetForTesting();
        EditorTest::TearDown();
    }

    // Opens a man's editor and presses Share; answers the panel.
    std::shared_ptr<PNAlertView> shareOpened() {
        open(1);
        editor->shareApp();
        // Null when no panel is up, so callers assert on the result before they tap a button.
        return sharePanel();
    }
    std::shared_ptr<platform::AlertView> topAlert() const { return platform::AlertView::topAlert(); }
};

// 568 pixels is a 284-point side at two pixels per point, the same ratio at which the save tests
// capture a 320 x 284 view.
TEST_F(EditorShareTest, ShareWritesTheSquarePictureAndOpensThePanel) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    // The path is spelled out by hand here, so the last check compares shareFile() with an
    // independent value instead of with itself.
    auto file = platform::Home::documents() / "0.png";
    ASSERT_TRUE(platform::fileExists(file));
    auto picture = platform::Image::fromFile(file);
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)->pixelWidth(), 568);
    EXPECT_EQ((*picture)->pixelHeight(), 568);
    EXPECT_EQ(editor::ShareFlow::shareFile(), file);
}

TEST_F(EditorShareTest, NatterTargetsCarryTheThumbnailAndThePictureBytes) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    // The byte count of the file on disk is the reference for the log line: the message must carry
    // the whole picture, while the 160 x 160 thumbnail travels beside it.
    const auto size = platform::readFile(editor::ShareFlow::shareFile(), platform::kMaxPictureFileLength)->size();
    panel->leftBtnClicked();
    auto lines = linesWith("natter", "sendReq scene=0 media thumb=160x160");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("image=" + std::to_string(size) + " bytes"), std::string::npos) << lines[0];

    // The right button gets a panel from a second share. The scene number tells the two sends
    // apart in the same log: 0 for the left button, 1 for the right.
    editor->shareApp();
    panel = sharePanel();
    ASSERT_NE(panel, nullptr);
    panel->rightBtnClicked();
    EXPECT_EQ(linesWith("natter", "sendReq scene=1 media thumb=160x160").size(), 1u);
    // Each Natter share plays the share sound, whatever the send answered.
    EXPECT_EQ(linesWith("sound", "play share_succeed.wav").size(), 2u);
}

TEST_F(EditorShareTest, JyResultsShowTheirAlerts) {
    // Only some answers have a text. 0 is what a send answers when the app takes the share, as the
    // end of this test shows, so its text is empty and no alert is due; 7 has no text either.
    EXPECT_EQ(editor::ShareFlow::sendResultMessage(1), "未安装JY");
    EXPECT_EQ(editor::ShareFlow::sendResultMessage(3), editor::ShareFlow::sendResultMessage(5));
    EXPECT_EQ(editor::ShareFlow::sendResultMessage(0), "");
    EXPECT_EQ(editor::ShareFlow::sendResultMessage(7), "");

    // The share goes through the session's script package: without the JY app it answers 1.
    platform::LogCapture log;
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    panel->jybubleBtnClicked();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Error");
    EXPECT_EQ(topAlert()->message(), "未安装JY");
    // This reads the capture declared in this test, which hides the fixture's member of the same
    // name. Comparing the whole list also proves that the sound played exactly once.
    EXPECT_EQ(log.messages("sound"), std::vector<std::string>{"play share_succeed.wav (349 ms)"})
        << "the share sound follows the result alert";
    // The number after the arrow is the answer of the send. Here it is 1, the code whose text the
    // alert above shows.
    EXPECT_EQ(log.messages("jyconnect").back(), "sendReq JYApiImageObject cflag=0 -> 1");
    // The flow still holds the message object after the refused send, so its content can be
    // checked: empty title and description, and as many data bytes as the share file has.
    ASSERT_NE(editor->shareFlow()->jyApiObject(), nullptr);
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->title(), "");
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->description(), "");
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->data()->size(),
              platform::readFile(editor::ShareFlow::shareFile(), platform::kMaxPictureFileLength)->size());
    // Without this the first alert would still be on top, and the check below that a taken share
    // shows none would fail.
    platform::AlertView::reset();

    // With a JY app that takes shares the share URL is opened: 0, no alert; the Plaza button sets cflag 1.
    auto jy = std::make_shared<platform::SimulatedApp>("com.jy.app", std::vector<std::string>{"mjy", "mjyapi"});
    platform::AppRegistry::shared().install(jy);
    platform::AppRegistry::shared().installUrlOpener();
    editor->shareApp();
    panel = sharePanel();
    ASSERT_NE(panel, nullptr);
    panel->jyplazaBtnClicked();
    EXPECT_EQ(topAlert(), nullptr);
    EXPECT_EQ(log.messages("jyconnect").back(), "sendReq JYApiImageObject cflag=1 -> 0");
    ASSERT_EQ(jy->receivedURLs().size(), 1u);
    // The ampersands on both sides pin the whole value: cflag=10 would not match.
    EXPECT_NE(jy->receivedURLs()[0].find("&cflag=1&"), std::string::npos) << jy->receivedURLs()[0];
}

TEST_F(EditorShareTest, ComposeSheetCancelAndUnavailableService) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    panel->fbBtnClicked();
    runTurn();
    auto sheet = std::dynamic_pointer_cast<platform::SocialComposeViewController>(editor->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->images().size(), 1u);
    // The alert is expected as soon as the sheet reports its result; the sheet itself is checked
    // gone only after the clock has moved on and a turn has run.
    sheet->finishWith(platform::SocialComposeViewController::Result::Cancelled);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Message");
    EXPECT_EQ(topAlert()->message(), "Facebook Message Cancelled");
    clock->advance(1);
    runTurn();
    EXPECT_EQ(editor->presentedViewController(), nullptr);
    platform::AlertView::reset();

    // Availability is set per service, so only Twitter is turned off. The tap must then end in an
    // alert that names the service, with no sheet presented.
    platform::SocialComposeViewController::setAvailableForServiceType(platform::kSocialServiceTypeTwitter, false);
    editor->shareApp();
    panel = sharePanel();
    ASSERT_NE(panel, nullptr);
    panel->tiBtnClicked();
    EXPECT_EQ(editor->presentedViewController(), nullptr);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->message(), "Twitter is not available");
}

// Both compose sheets as the person meets them: the service's own sheet with the square picture and no text; posting
// or cancelling shows the sheet's alert ("Done"), and the sheet goes.
TEST_F(EditorShareTest, ComposeSheetsCarryThePictureAndAnswerPostOrCancel) {
    using Result = platform::SocialComposeViewController::Result;
    struct Case {
        bool facebook;
        Result result;
        const char* service;
        const char* message;
    };
    // Cancelling Facebook is left out because the test above covers it.
    const Case cases[] = {
        {false, Result::Done, platform::kSocialServiceTypeTwitter, "Twitter Message OK"},
        {false, Result::Cancelled, platform::kSocialServiceTypeTwitter, "Twitter Message Cancelled"},
        {true, Result::Done, platform::kSocialServiceTypeFacebook, "Facebook Message OK"},
    };
    open(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        editor->shareApp();
        auto panel = sharePanel();
        ASSERT_NE(panel, nullptr);
        if (c.facebook) {
            panel->fbBtnClicked();
        } else {
            panel->tiBtnClicked();
        }
        runTurn();
        auto sheet = std::dynamic_pointer_cast<platform::SocialComposeViewController>(editor->presentedViewController());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->serviceType(), c.service);
        EXPECT_EQ(sheet->initialText(), "");
        // The sheet gets the full 568-pixel square, not the 160-pixel thumbnail that goes with the
        // Natter messages.
        ASSERT_EQ(sheet->images().size(), 1u);
        EXPECT_EQ(sheet->images()[0]->pixelWidth(), 568);
        EXPECT_EQ(sheet->images()[0]->pixelHeight(), 568);
        EXPECT_EQ(topAlert(), nullptr);
        ASSERT_TRUE(sheet->finishWith(c.result));
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title(), "Message");
        EXPECT_EQ(topAlert()->message(), c.message);
        EXPECT_EQ(topAlert()->numberOfButtons(), 1);
        EXPECT_EQ(topAlert()->buttonTitleAtIndex(topAlert()->cancelButtonIndex()), "Done");
        // All rounds use the same editor, so each must leave it as it found it: the sheet gone and
        // the alert cleared. Otherwise the next round would find an old sheet presented or fail
        // its check that no alert is up yet.
        clock->advance(1);
        runTurn();
        EXPECT_EQ(editor->presentedViewController(), nullptr);
        platform::AlertView::reset();
    }
}

TEST_F(EditorShareTest, ServicePostsAndTheOpenInMenu) {
    // The Instagram platform with a click block of the test's own: it sees the picture swapped into the social data
    // for the length of the call.
    auto instagram = RAVazivuSnsPlatform::initWithPlatformName("instagram");
    instagram->setShareToType(27);
    std::vector<std::string> seen;
    // Each call is written down as presenter class, picture width and the present flag, such as
    // "ViewController 568 present". A missing presenter or picture is spelled out, so a failure
    // shows which part was absent.
    instagram->setSnsClickHandler([&seen](const std::shared_ptr<platform::ViewController>& presenter,
                                          const std::shared_ptr<RAVazivuControllerService>& service, bool present) {
        auto picture = service->socialData()->shareImage();
        // Two things can be missing: get_if gives null when the variant holds something other than
        // an image, and the image pointer itself may be null. Both are tested before the width is
        // read.
        const auto* image = std::get_if<platform::ImagePtr>(&picture);
        seen.push_back((presenter ? presenter->className() : std::string("none")) + " " +
                       (image && *image ? std::to_string((*image)->pixelWidth()) : std::string("no picture")) +
                       (present ? " present" : ""));
    });
    RAVazivuConfig::addSocialSnsPlatform({instagram});
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    panel->instBtnClicked();
    EXPECT_EQ(seen, std::vector<std::string>{"ViewController 568 present"});
    // The picture is in the shared data only while the handler runs; once the tap returns, the
    // default data must hold none.
    EXPECT_FALSE(hasShareImage(RAVazivuData::defaultData()->shareImage()));
    // The handler above posts nothing, so the test plays the service's answer itself by calling
    // the completion with code 200, which must log the success line.
    RAVazivuResponseEntity ok;
    ok.setResponseCode(200);
    RAVazivuDataService::defaultDataService()->completion()(ok);
    EXPECT_EQ(linesWith("debug", "分享成功！").size(), 1u);
    testsupport::resetShareClient();

    editor->shareApp();
    panel = sharePanel();
    ASSERT_NE(panel, nullptr);
    panel->moreBtnClicked();
    const auto& menus = platform::DocumentInteractionController::presentedMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].file, editor::ShareFlow::shareFile());
    EXPECT_EQ(menus[0].rect, platform::Rect(0, 0, 110, 150));
    // The flow must still hold the controller after the tap has returned, while its menu is up.
    EXPECT_NE(editor->shareFlow()->docController(), nullptr);
}

TEST_F(EditorShareTest, APageThatCannotBeCapturedOpensNoPanel) {
    open(1);
    // With a height of 0 there is no square to cut out. Unlike a file that cannot be written, this
    // stops the share before the panel.
    editor->webview()->setFrame({0, 0, 320, 0});  // nothing to capture
    editor->shareApp();
    EXPECT_EQ(sharePanel(), nullptr);
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Nothing to share");
}

// A picture file that cannot be written costs only the targets that read it: the panel opens, Facebook, Twitter and
// the share-service targets share the picture from memory, and Natter, JY, Plaza and the open-in menu refuse with
// the reason (what stands at the file's name is never shared).
TEST_F(EditorShareTest, AnUnwritablePictureFileOpensThePanelAndOnlyItsReadersRefuse) {
    auto instagram = RAVazivuSnsPlatform::initWithPlatformName("instagram");
    instagram->setShareToType(27);
    std::vector<std::string> posted;
    instagram->setSnsClickHandler([&posted](const std::shared_ptr<platform::ViewController>&,
                                            const std::shared_ptr<RAVazivuControllerService>& service, bool) {
        auto picture = service->socialData()->shareImage();
        const auto* image = std::get_if<platform::ImagePtr>(&picture);
        posted.push_back(image && *image ? std::to_string((*image)->pixelWidth()) : std::string("no picture"));
    });
    RAVazivuConfig::addSocialSnsPlatform({instagram});
    // The editor is opened while Documents is still a folder; only the share itself meets the
    // blocked path.
    open(1);
    // A file where the Documents folder should be: the picture file cannot be written.
    const auto documents = platform::Home::documents();
    std::filesystem::remove_all(documents);
    // The folder has to be removed first, since a directory cannot be opened for writing. The
    // temporary stream closes at the end of this statement, so the text is on disk before the
    // first share and can be compared at the end.
    std::ofstream(documents) << "not a folder";

    using Tap = void (PNAlertView::*)();
    struct Case {
        // Serves as the trace label and, for the two compose sheets, as the start of the expected
        // alert: "Facebook" gives "Facebook Message OK".
        const char* target;
        Tap tap;
        bool readsTheFile;
    };
    const Case cases[] = {
        {"Natter chat", &PNAlertView::leftBtnClicked, true},   {"Natter moments", &PNAlertView::rightBtnClicked, true},
        {"JY", &PNAlertView::jybubleBtnClicked, true},         {"Plaza", &PNAlertView::jyplazaBtnClicked, true},
        {"More", &PNAlertView::moreBtnClicked, true},          {"Facebook", &PNAlertView::fbBtnClicked, false},
        {"Twitter", &PNAlertView::tiBtnClicked, false},        {"Instagram", &PNAlertView::instBtnClicked, false},
        {"SMS", &PNAlertView::smsBtnClicked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Cleared every round so that the counts below belong to this target alone.
        log.clear();
        editor->shareApp();
        auto panel = sharePanel();
        ASSERT_NE(panel, nullptr) << "the panel opens";
        // At this point the failed write shows only in the log. The person is told when a target
        // that needs the file is tapped.
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_EQ(linesWith("editor", "share: the picture file was not written").size(), 1u);
        ((*panel).*c.tap)();
        runTurn();
        if (c.readsTheFile) {
            ASSERT_NE(topAlert(), nullptr);
            EXPECT_EQ(topAlert()->title(), "Nothing to share");
            EXPECT_EQ(topAlert()->message().find(home.path().string()), std::string::npos) << topAlert()->message();
            // The refusal must come before anything is sent: no request line, no menu and no
            // sound, whichever of the file's readers was tapped.
            EXPECT_TRUE(linesWith("natter", "sendReq").empty());
            EXPECT_TRUE(linesWith("jyconnect", "sendReq").empty());
            EXPECT_TRUE(platform::DocumentInteractionController::presentedMenus().empty());
            EXPECT_TRUE(log.messages("sound").empty()) << "nothing was shared";
            platform::AlertView::reset();
            continue;
        }
        EXPECT_EQ(topAlert(), nullptr);
        EXPECT_TRUE(log.messages("sound").empty()) << "only the messaging targets play the share sound";
        // The test's own handler presents no sheet, so this round ends with the recorded width.
        // One entry also proves that the other targets did not reach this handler.
        if (c.tap == &PNAlertView::instBtnClicked) {
            EXPECT_EQ(posted, std::vector<std::string>{"568"});
            continue;
        }
        if (c.tap == &PNAlertView::smsBtnClicked) {
            // The share service's own message sheet, with the picture attached.
            auto sheet =
                std::dynamic_pointer_cast<platform::MessageComposeViewController>(editor->presentedViewController());
            ASSERT_NE(sheet, nullptr);
            ASSERT_EQ(sheet->attachments().size(), 1u);
            // Decoding the attachment shows that it is a real picture, although no file could be
            // written for it.
            EXPECT_TRUE(platform::Image::decode(sheet->attachments()[0].data).ok());
            sheet->finishWith(platform::MessageComposeResult::Cancelled);
            clock->advance(1);
            runTurn();
            continue;
        }
        // Only Facebook and Twitter get this far; the other targets have left the round above.
        auto sheet = std::dynamic_pointer_cast<platform::SocialComposeViewController>(editor->presentedViewController());
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->images().size(), 1u);
        EXPECT_EQ(sheet->images()[0]->pixelWidth(), 568);
        sheet->finishWith(platform::SocialComposeViewController::Result::Done);
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->message(), std::string(c.target) + " Message OK");
        clock->advance(1);
        runTurn();
        platform::AlertView::reset();
    }
    // After nine shares the file in the folder's place still has its text, so no attempt replaced
    // or overwrote it.
    EXPECT_EQ(testsupport::readFile(documents), "not a folder");
}
