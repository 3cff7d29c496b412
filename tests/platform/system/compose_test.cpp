/*
 * Takes the social, mail and message compose sheets through their life: fill, present, finish,
 * dismiss. Presenting a sheet logs its contents under "compose" and fixes them, so later setters
 * return false. Finishing works once and passes the outcome to the completion handler or delegate,
 * which is expected to dismiss the sheet. The clock is virtual, so animated steps complete only
 * when a test advances it. Availability settings, the selected device and Application are shared
 * state, which the fixture restores around each test.
 */
#include "platform/system/compose.h"

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// Four by two pixels at four bytes each make 32 bytes. The size appears as "4x2" in the log line
// of a sheet that carries the image.
ImagePtr smallImage() { return *Image::fromRgba(4, 2, std::vector<std::uint8_t>(4 * 4 * 2, 0x80)); }

class ComposeTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = VirtualClock::installNew();
        Application::shared().reset();
        // The system version decides what a message sheet can attach, so every test starts from
        // the same device. A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(Device::select("iphone5-ios7").ok());
        resetComposeAvailabilityForTesting();
        window = Window::make(Rect(0, 0, 320, 568));
        // Sheets are presented from this controller, so it has to be in a visible window first.
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        Application::shared().reset();
        resetComposeAvailabilityForTesting();
        // One test switches to the older system; selecting the device again keeps that from
        // reaching later tests.
        ASSERT_TRUE(Device::select("iphone5-ios7").ok());
    }

    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

TEST_F(ComposeTest, SocialSheetsExistForTheKnownServicesWithSettableAccounts) {
    EXPECT_NE(SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeFacebook), nullptr);
    EXPECT_NE(SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeTwitter), nullptr);
    EXPECT_EQ(SocialComposeViewController::composeViewControllerForServiceType("com.example.unknown"), nullptr);
    EXPECT_EQ(std::string(kSocialServiceTypeTwitter), "com.apple.social.twitter");

    EXPECT_TRUE(SocialComposeViewController::isAvailableForServiceType(kSocialServiceTypeTwitter));
    // Availability is kept for each service: turning one off must leave the other on.
    SocialComposeViewController::setAvailableForServiceType(kSocialServiceTypeTwitter, false);
    EXPECT_FALSE(SocialComposeViewController::isAvailableForServiceType(kSocialServiceTypeTwitter));
    EXPECT_TRUE(SocialComposeViewController::isAvailableForServiceType(kSocialServiceTypeFacebook));
    EXPECT_FALSE(SocialComposeViewController::isAvailableForServiceType("com.example.unknown"));
    // Without an account the platform still makes the sheet; callers test availability first when they care.
    EXPECT_NE(SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeTwitter), nullptr);
}

TEST_F(ComposeTest, ASocialSheetIsPresentedLoggedAndFinishedOnce) {
    auto sheet = SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeFacebook);
    std::vector<SocialComposeViewController::Result> results;
    // With a handler set, dismissing is the handler's job, so it does so itself after recording
    // the result.
    sheet->setCompletionHandler([&](SocialComposeViewController::Result result) {
        results.push_back(result);
        root->dismissViewController(true);
    });
    EXPECT_TRUE(sheet->setInitialText(""));
    EXPECT_TRUE(sheet->addImage(smallImage()));
    // A null image is refused and not counted, so the sheet goes on holding one image.
    EXPECT_FALSE(sheet->addImage(nullptr));

    LogCapture log;
    root->presentViewController(sheet, true);
    // Presentation counts from the call itself, before the clock has moved through the animation.
    EXPECT_TRUE(sheet->wasPresented());
    EXPECT_EQ(log.messages("compose"),
              (std::vector<std::string>{"present social sheet com.apple.social.facebook: text \"\", 1 image (4x2)"}));
    // The contents are fixed once presented.
    EXPECT_FALSE(sheet->setInitialText("late"));
    EXPECT_FALSE(sheet->addImage(smallImage()));
    EXPECT_EQ(sheet->images().size(), 1u);
    clock->advance(0.3);

    EXPECT_TRUE(sheet->finishWith(SocialComposeViewController::Result::Cancelled));
    // The first outcome stands. A second one returns false and does not reach the handler, so the
    // list below holds only Cancelled.
    EXPECT_FALSE(sheet->finishWith(SocialComposeViewController::Result::Done));
    EXPECT_EQ(results, (std::vector<SocialComposeViewController::Result>{SocialComposeViewController::Result::Cancelled}));
    // The dismissal is animated, so the root lets go of the sheet only once time has moved on.
    clock->advance(0.3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ComposeTest, ASocialSheetWithoutAHandlerDismissesItself) {
    auto sheet = SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeTwitter);
    root->presentViewController(sheet, false);
    // No time passes here: a presentation without animation must be complete at the present
    // moment.
    clock->advance(0);
    ASSERT_EQ(root->presentedViewController(), sheet);
    EXPECT_TRUE(sheet->finishWith(SocialComposeViewController::Result::Done));
    clock->advance(0.3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ComposeTest, TheSheetShowsItsContentsAndItsButtonsFinishIt) {
    // Each round uses a new sheet, since a finished one cannot be finished again.
    for (auto [button, expected] : {std::pair{"Post", SocialComposeViewController::Result::Done},
                                    std::pair{"Cancel", SocialComposeViewController::Result::Cancelled}}) {
        auto sheet = SocialComposeViewController::composeViewControllerForServiceType(kSocialServiceTypeFacebook);
        std::vector<SocialComposeViewController::Result> results;
        // This handler only records, so the sheet stays up after the tap and the test has to
        // dismiss it.
        sheet->setCompletionHandler([&](SocialComposeViewController::Result result) { results.push_back(result); });
        sheet->setInitialText("Look at my avatar");
        sheet->addImage(smallImage());
        root->presentViewController(sheet, false);
        clock->advance(0);
        // What the sheet shows is on screen and can be found by its text; it covers the screen with a dimmed layer.
        EXPECT_TRUE(findViewNamed(*window, "Facebook"));
        EXPECT_TRUE(findViewNamed(*window, "Look at my avatar"));
        EXPECT_GT(sheet->view()->backgroundColor().alpha, 0);
        auto target = findViewNamed(*window, button);
        ASSERT_TRUE(target) << button;
        // Goes through touch delivery instead of calling finishWith, so the button must be
        // reachable on screen and wired to its outcome.
        EXPECT_TRUE(tap(*target).delivered()) << button;
        EXPECT_EQ(results, std::vector<SocialComposeViewController::Result>{expected}) << button;
        EXPECT_TRUE(sheet->isFinished());
        // The root must be free again before the next round presents its sheet.
        root->dismissViewController(false);
        clock->advance(0.3);
    }
}

class MailRecorder : public MailComposeDelegate {
public:
    void mailComposeControllerDidFinish(MailComposeViewController& controller, MailComposeResult result,
                                        const std::optional<Error>& error) override {
        // The error is kept beside the result, so a test can check that it arrived unchanged.
        results.emplace_back(result, error);
        controller.dismissViewController(true);
    }
    std::vector<std::pair<MailComposeResult, std::optional<Error>>> results;
};

TEST_F(ComposeTest, TheMailSheetCarriesItsContentsAndTellsItsDelegate) {
    EXPECT_TRUE(MailComposeViewController::canSendMail());
    MailComposeViewController::setCanSendMail(false);
    EXPECT_FALSE(MailComposeViewController::canSendMail());
    // Puts the setting back, so the rest of the test runs with mail available.
    MailComposeViewController::setCanSendMail(true);

    auto delegate = std::make_shared<MailRecorder>();
    auto sheet = std::make_shared<MailComposeViewController>();
    sheet->setMailComposeDelegate(delegate);
    EXPECT_TRUE(sheet->setSubject("分享给你"));
    EXPECT_TRUE(sheet->setMessageBody("hi<br><img src='http://x/y.png'>", true));
    // The bytes are plain text, not a picture: the sheet takes the type as given, and the log
    // reports it with the length, 4.
    EXPECT_TRUE(sheet->addAttachmentData(Bytes(std::string("jpeg")), "png", "Image.png"));

    LogCapture log;
    root->presentViewController(sheet, true);
    clock->advance(0.3);
    EXPECT_EQ(log.messages("compose")[0],
              "present mail sheet: subject \"分享给你\", body \"hi<br><img src='http://x/y.png'>\" (HTML), "
              "attachment Image.png (png, 4 bytes)");
    EXPECT_FALSE(sheet->setSubject("late"));
    // The refused setter must also leave the old subject in place.
    EXPECT_EQ(sheet->subject(), "分享给你");
    EXPECT_TRUE(sheet->isBodyHTML());
    ASSERT_EQ(sheet->attachments().size(), 1u);
    EXPECT_EQ(sheet->attachments()[0].fileName, "Image.png");

    Error failure{"Mail", 7, "the server refused"};
    EXPECT_TRUE(sheet->finishWith(MailComposeResult::Failed, failure));
    ASSERT_EQ(delegate->results.size(), 1u);
    EXPECT_EQ(delegate->results[0].first, MailComposeResult::Failed);
    EXPECT_EQ(delegate->results[0].second, failure);
    // The last log line names the outcome in lower case, after the line written when the sheet was
    // presented.
    EXPECT_EQ(log.messages("compose").back(), "MailComposeViewController finished: failed");
    clock->advance(0.3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(ComposeTest, ASheetWhoseDelegateIsGoneFinishesQuietly) {
    auto sheet = std::make_shared<MailComposeViewController>();
    {
        // The test's reference to the recorder ends with this block, and the sheet is finished
        // only afterwards.
        auto delegate = std::make_shared<MailRecorder>();
        sheet->setMailComposeDelegate(delegate);
    }
    // Finishing succeeds and marks the sheet as finished even when there is nobody to tell.
    EXPECT_TRUE(sheet->finishWith(MailComposeResult::Sent));
    EXPECT_TRUE(sheet->isFinished());
}

class MessageRecorder : public MessageComposeDelegate {
public:
    void messageComposeViewControllerDidFinish(MessageComposeViewController&, MessageComposeResult result) override {
        // Unlike the mail recorder, this one does not dismiss the sheet, so the sheet stays
        // presented until the fixture tears the window down.
        results.push_back(result);
    }
    std::vector<MessageComposeResult> results;
};

TEST_F(ComposeTest, MessageAttachmentsFollowTheSystemUnlessSet) {
    // The answer has three states: yes, no, and no value where the system does not offer the
    // question.
    EXPECT_EQ(MessageComposeViewController::canSendAttachments(), true);  // system 7
    ASSERT_TRUE(Device::select("iphone5-ios6").ok());
    EXPECT_EQ(MessageComposeViewController::canSendAttachments(), std::nullopt);  // the question has no answer
    auto early = std::make_shared<MessageComposeViewController>();
    // With no answer from the system, an attachment is refused and the list stays empty.
    EXPECT_FALSE(early->addAttachmentData(Bytes(std::string("x")), "public.jpeg", "picture.jpg"));
    EXPECT_TRUE(early->attachments().empty());

    // An explicit setting outranks the device: made on the older system, it still holds after the
    // switch back, where the answer would otherwise be true.
    MessageComposeViewController::setCanSendAttachments(false);
    ASSERT_TRUE(Device::select("iphone5-ios7").ok());
    EXPECT_EQ(MessageComposeViewController::canSendAttachments(), false);
    // An empty value is a setting of its own, not a return to the device's answer, which would be
    // true on this system.
    MessageComposeViewController::setCanSendAttachments(std::nullopt);
    EXPECT_EQ(MessageComposeViewController::canSendAttachments(), std::nullopt);

    EXPECT_TRUE(MessageComposeViewController::canSendText());
    MessageComposeViewController::setCanSendText(false);
    EXPECT_FALSE(MessageComposeViewController::canSendText());
}

TEST_F(ComposeTest, TheMessageSheetCarriesItsBodyAndAttachmentAndTellsItsDelegate) {
    auto delegate = std::make_shared<MessageRecorder>();
    auto sheet = std::make_shared<MessageComposeViewController>();
    sheet->setMessageComposeDelegate(delegate);
    EXPECT_TRUE(sheet->setBody(""));
    EXPECT_TRUE(sheet->addAttachmentData(Bytes(std::string("jpeg!")), "public.jpeg", "picture.jpg"));

    LogCapture log;
    root->presentViewController(sheet, true);
    // The line is there without any advance of the clock, so the logging happens within the
    // present call. An empty body is still listed, as a pair of quotes.
    EXPECT_EQ(log.messages("compose"),
              (std::vector<std::string>{"present message sheet: body \"\", attachment picture.jpg (public.jpeg, 5 bytes)"}));
    EXPECT_FALSE(sheet->setBody("late"));

    EXPECT_TRUE(sheet->finishWith(MessageComposeResult::Sent));
    EXPECT_FALSE(sheet->finishWith(MessageComposeResult::Cancelled));
    EXPECT_EQ(delegate->results, (std::vector<MessageComposeResult>{MessageComposeResult::Sent}));
}

}  // namespace
}  // namespace platform

namespace {

// Finishes sheets by outcome name and follows which sheet counts as the top unfinished one. It
// does not use the fixture, so it sets up and clears the shared state itself.
TEST(ComposeSheetFinishNamed, OutcomesByNameAndTheTopSheet) {
    auto clock = platform::VirtualClock::installNew();
    platform::Application::shared().reset();
    auto window = platform::Window::make(platform::Rect(0, 0, 320, 568));
    auto root = std::make_shared<platform::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();

    auto mail = std::make_shared<platform::MailComposeViewController>();
    std::vector<platform::MailComposeResult> results;
    struct Delegate : platform::MailComposeDelegate {
        // Points at the test's own list, which is declared before the delegate and so outlives it.
        std::vector<platform::MailComposeResult>* out;
        void mailComposeControllerDidFinish(platform::MailComposeViewController& c, platform::MailComposeResult r,
                                            const std::optional<platform::Error>&) override {
            out->push_back(r);
            // Dismissed without animation, so the message sheet can be presented below without
            // moving the clock.
            c.dismissViewController(false);
        }
    };
    auto delegate = std::make_shared<Delegate>();
    delegate->out = &results;
    mail->setMailComposeDelegate(delegate);
    // A sheet that exists but has not been presented does not count.
    EXPECT_EQ(platform::ComposeSheet::topUnfinishedSheet(), nullptr);
    root->presentViewController(mail, false);
    ASSERT_EQ(platform::ComposeSheet::topUnfinishedSheet(), mail);
    // "posted" is not an outcome of a mail sheet. The failure leaves the sheet unfinished, which
    // is why "saved" still works afterwards.
    auto bad = mail->finishNamed("posted");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, int(platform::ComposeError::BadOutcome));
    ASSERT_TRUE(mail->finishNamed("saved").ok());
    EXPECT_EQ(results, std::vector<platform::MailComposeResult>{platform::MailComposeResult::Saved});
    // The name is valid for mail, but the sheet is already finished, so the error is Finished and
    // not BadOutcome.
    EXPECT_EQ(mail->finishNamed("sent").error().code, int(platform::ComposeError::Finished));
    EXPECT_EQ(platform::ComposeSheet::topUnfinishedSheet(), nullptr);

    auto message = std::make_shared<platform::MessageComposeViewController>();
    root->presentViewController(message, false);
    // Which names are accepted depends on the kind of sheet: "saved" has just worked for mail.
    EXPECT_FALSE(message->finishNamed("saved").ok());  // messages have no draft outcome
    window.reset();
    root.reset();
    platform::Application::shared().reset();
    // Brings the real clock back, so the virtual one does not stay installed for tests that
    // follow.
    platform::Clock::install(nullptr);
}

}  // namespace
