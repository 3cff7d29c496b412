// The compose-sheet platforms through the share entry: the message sheet's contents and its outcome table reaching
// the editor's completion, the mail sheet's contents, and the device that cannot send; the pictures an image URL gives
// the message and social sheets; the handlers' descriptors and the handler object of each key; closing a sheet over a
// share screen.

#include "share/platforms/compose_handlers.h"
#include "share/platforms/sns_handler.h"

#include "image_loader_fixture.h"

#include "platform/graphics/context.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "platform/ui/navigation_controller.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "tests/support/settle.h"
#include "tests/support/share_fixture.h"

#include "platform/core/log.h"
#include "platform/foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

platform::ImagePtr picture() {
    auto context = platform::BitmapContext::create({20, 10}, 1, true);
    return context.value().makeImage();
}

class ComposeHandlersTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        platform::Application::shared().reset();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::resetComposeAvailabilityForTesting();
        platform::AlertView::reset();
        window = platform::Window::make(platform::Rect(0, 0, 320, 568));
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        window.reset();
        root.reset();
        platform::AlertView::reset();
        platform::Application::shared().reset();
        platform::resetComposeAvailabilityForTesting();
        ShareFixture::TearDown();
    }

    void share(const std::string& key, const RAVazivuShareImage& image,
               const RAVazivuUrlResourcePtr& resource = nullptr) {
        RAVazivuDataService::defaultDataService()->postSNSWithTypes(
            {key}, std::string(), image, std::nullopt, resource, root,
            [this](const RAVazivuResponseEntity& response) { responses.push_back(response); });
    }
    static RAVazivuUrlResourcePtr imageUrl(const std::string& url) {
        auto resource = std::make_shared<RAVazivuUrlResource>();
        resource->setResourceType(RAVazivuUrlResourceTypeImage);
        resource->setUrl(url);
        return resource;
    }
    // Closes the sheet the root screen presents and lets the dismissal and the loader's downloads finish.
    void closeSheet() {
        root->dismissViewController(false);
        ASSERT_TRUE(testsupport::settleFor(*clock, 1));
    }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::vector<RAVazivuResponseEntity> responses;
};

TEST_F(ComposeHandlersTest, SmsOutcomesReachTheCompletion) {
    struct Case {
        const char* outcome;
        int code;
        const char* message;
    };
    for (const Case& c : {Case{"sent", 200, ""}, Case{"cancelled", 5052, "user cancel the operation"},
                          Case{"failed", 2, ""}}) {
        SCOPED_TRACE(c.outcome);
        responses.clear();
        share("sms", picture());
        auto sheet = std::dynamic_pointer_cast<platform::MessageComposeViewController>(root->presentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->body(), "");
        ASSERT_EQ(sheet->attachments().size(), 1u);
        EXPECT_EQ(sheet->attachments()[0].fileName, "picture.jpg");
        EXPECT_EQ(sheet->attachments()[0].typeIdentifier, "public.jpeg");
        EXPECT_EQ(platform::ComposeSheet::topUnfinishedSheet(), sheet);
        ASSERT_TRUE(platform::ComposeSheet::topUnfinishedSheet()->finishNamed(c.outcome).ok());
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].responseCode(), c.code);
        EXPECT_EQ(responses[0].message(), c.message);
        EXPECT_EQ(responses[0].responseType(), 5);
        EXPECT_EQ(responses[0].viewControllerType(), 3);
        platform::Dictionary data;
        data["sms"] = "";
        EXPECT_EQ(responses[0].data(), data);
        clock->advance(1);
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// The mail sheet's and the social sheets' outcomes: each reaches the completion with its code (the mail sheet's own
// result for saved and failed), only a sent or done sheet records the share ("3+14-<type>"), and the sheet closes.
TEST_F(ComposeHandlersTest, MailAndSocialOutcomesReachTheCompletion) {
    struct Case {
        const char* key;
        int type;
        const char* outcome;
        int code;
        const char* message;
    } cases[] = {{"email", 18, "cancelled", 5052, "user cancel the operation"},
                 {"email", 18, "sent", 200, ""},
                 {"email", 18, "failed", 3, ""},
                 {"facebook", 21, "cancelled", 5052, "user cancel the operation"},
                 {"facebook", 21, "done", 200, ""},
                 {"twitter", 22, "done", 200, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.outcome);
        responses.clear();
        for (const char* key : {"RAVazivuOpDictioanry", "RAVazivuOpCount"}) {
            ASSERT_TRUE(platform::UserDefaults::standard()->removeObject(key).ok());
        }
        RAVazivuOpAnalytics::shareInstance().reload();
        share(c.key, picture());
        auto sheet = std::dynamic_pointer_cast<platform::ComposeSheet>(root->presentedViewController());
        ASSERT_TRUE(sheet);
        const std::string recorded = "3+14-" + std::to_string(c.type);
        ASSERT_TRUE(sheet->finishNamed(c.outcome).ok());
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(responses[0].responseCode(), c.code);
        EXPECT_EQ(responses[0].message(), c.message);
        EXPECT_EQ(responses[0].viewControllerType(), 3);
        EXPECT_EQ(responses[0].data(), (platform::Dictionary{{c.key, ""}}));
        EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().opDictionary().contains(recorded), c.code == 200);
        clock->advance(1);
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// A UI delegate that throws while the sheet's outcome is handed to it: the share client's log says which sheet
// ("sms handle delegate error", "email handle delegate error"), and the sheet still closes.
TEST_F(ComposeHandlersTest, AThrowingUIDelegateIsLoggedPerSheet) {
    class Throwing : public RAVazivuUIDelegate {
    public:
        bool respondsToDidFinishGetRAVazivuDataInViewController() const override { throw std::runtime_error("boom"); }
    };
    RAVazivuData::openLog(true);
    auto service = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    auto delegate = std::make_shared<Throwing>();
    service->setSocialUIDelegate(delegate);
    auto handler = RAVazivuMailHandler::shareInstance();
    platform::LogCapture log;
    auto message = handler->getEditSMSController(service);
    ASSERT_TRUE(message);
    root->presentViewController(message, false);
    handler->messageComposeViewControllerDidFinish(*message, platform::MessageComposeResult::Cancelled);
    auto mail = handler->getEditEmailController(service);
    ASSERT_TRUE(mail);
    handler->mailComposeControllerDidFinish(*mail, platform::MailComposeResult::Failed, std::nullopt);
    std::vector<std::string> errors;
    for (const auto& line : log.messages("console")) {
        if (line.find("handle delegate error") != std::string::npos) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(" sms handle delegate error \n"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find(" email handle delegate error \n"), std::string::npos) << errors[1];
    ASSERT_TRUE(testsupport::settleFor(*clock, 1));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    RAVazivuData::openLog(false);
}

TEST_F(ComposeHandlersTest, SmsWithoutAttachmentsOnSix) {
    ASSERT_TRUE(platform::Device::select("iphone5-ios6").ok());
    platform::resetComposeAvailabilityForTesting();
    share("sms", picture());
    auto sheet = std::dynamic_pointer_cast<platform::MessageComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->attachments().empty());
}

TEST_F(ComposeHandlersTest, DeviceThatCannotSendTextAlertsOnly) {
    platform::MessageComposeViewController::setCanSendText(false);
    share("sms", picture());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_TRUE(platform::AlertView::topAlert());
    EXPECT_TRUE(responses.empty());
}

TEST_F(ComposeHandlersTest, MailSheetContents) {
    // A JPEG picture travels as JPEG; no title anywhere gives the default subject.
    share("email", picture());
    auto sheet = std::dynamic_pointer_cast<platform::MailComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->subject(), "分享给你");
    ASSERT_EQ(sheet->attachments().size(), 1u);
    EXPECT_EQ(sheet->attachments()[0].mimeType, "image/jpeg");
    EXPECT_EQ(sheet->attachments()[0].fileName, "Image.jpg");
    ASSERT_TRUE(sheet->finishNamed("saved").ok());
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].responseCode(), 1);

    // An image address goes into the HTML body escaped, with no attachment.
    auto resource = std::make_shared<RAVazivuUrlResource>();
    resource->setResourceType(RAVazivuUrlResourceTypeImage);
    resource->setUrl(std::string("http://a.invalid/x.png'><script>"));
    clock->advance(1);
    platform::RunLoop::main().runUntilIdle();
    RAVazivuDataService::defaultDataService()->postSNSWithTypes({"email"}, std::string("hi"), RAVazivuShareImage{},
                                                                std::nullopt, resource, root, nullptr);
    sheet = std::dynamic_pointer_cast<platform::MailComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->attachments().empty());
    EXPECT_EQ(sheet->messageBody(), "hi<br><img src='http://a.invalid/x.png&#39;&gt;&lt;script&gt;'>");
    EXPECT_TRUE(sheet->isBodyHTML());
}

TEST_F(ComposeHandlersTest, TwitterWithoutAccountReports5053) {
    platform::SocialComposeViewController::setAvailableForServiceType(platform::kSocialServiceTypeTwitter, false);
    share("twitter", picture());
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].responseCode(), 5053);
    EXPECT_EQ(responses[0].message(), "user not login");
    ASSERT_TRUE(platform::AlertView::topAlert());
    EXPECT_EQ(platform::AlertView::topAlert()->title(),
              platform::Bundle::main().localizedString("share_facebook_not_login", "", "RAVazivuLocalizable"));
}

bool isJpeg(const std::string& bytes) { return bytes.size() > 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF"; }

// An image URL gives the message sheet its attachment: the downloaded bytes, then (cached) the picture as JPEG; a URL
// that gives no picture leaves the share's own picture attached. The social sheet without a picture takes the URL's.
TEST_F(ComposeHandlersTest, AnImageUrlGivesTheSheetsTheirPicture) {
    imageloadertest::PictureServer pictures;
    const std::string png = platform::BitmapContext::create({30, 20}, 1, true).value().makeImage()->encodePng()->str();
    pictures.serve("/p.png", png);
    pictures.serve("/page.html", "<html></html>", "text/html");
    pictures.start();

    struct Case {
        const char* path;
        bool png;  // the served bytes as they came; else a JPEG (the cached picture, or the share's own)
    };
    for (const Case& c : {Case{"/p.png", true}, Case{"/p.png", false}, Case{"/page.html", false}}) {
        SCOPED_TRACE(c.path);
        share("sms", picture(), imageUrl(pictures.url(c.path)));
        auto sheet = std::dynamic_pointer_cast<platform::MessageComposeViewController>(root->presentedViewController());
        ASSERT_TRUE(sheet);
        ASSERT_EQ(sheet->attachments().size(), 1u);
        const std::string sent = sheet->attachments()[0].data.str();
        if (c.png) {
            EXPECT_EQ(sent, png);
        } else {
            EXPECT_TRUE(isJpeg(sent));
        }
        closeSheet();
    }
    EXPECT_EQ(pictures.requestCount("/p.png"), 2);  // the share's own download and the loader's; then the cache

    share("facebook", RAVazivuShareImage{}, imageUrl(pictures.url("/p.png")));
    auto social = std::dynamic_pointer_cast<platform::SocialComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(social);
    ASSERT_EQ(social->images().size(), 1u);
    EXPECT_EQ(social->images()[0]->size(), (platform::Size{30, 20}));
}

// A sheet opened while the service shows a share screen closes with that screen: its presenter dismisses both.
TEST_F(ComposeHandlersTest, ASheetOverAShareScreenClosesWithIt) {
    auto service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
    auto navigation = service->makeNavigationControllerWithContorller(std::make_shared<platform::ViewController>());
    root->presentViewController(navigation, false);
    service->setCurrentNavigationController(navigation);
    RAVazivuMailHandler::shareInstance()->clickHandlerWithSnsName("sms", navigation, service);
    auto sheet = std::dynamic_pointer_cast<platform::MessageComposeViewController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->finishNamed("cancelled").ok());
    clock->advance(1);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The social sheet exists only for Facebook and Twitter: any other key handed to its handler shows no sheet, no
// alert and reports nothing, even with both services available.
TEST_F(ComposeHandlersTest, TheSocialHandlerStopsForAnyOtherKey) {
    auto service = RAVazivuControllerService::defaultControllerService();
    service->setShareText(std::string("text"), picture(), {});
    auto social = RAVazivuFacebookSnsHandler::shareInstance();
    for (const char* key : {"sms", "line", "Twitter", ""}) {
        SCOPED_TRACE(key);
        platform::LogCapture log;
        social->clickHandlerWithSnsName(key, root, service);
        EXPECT_FALSE(root->presentedViewController());
        EXPECT_FALSE(platform::AlertView::topAlert());
        EXPECT_TRUE(log.messages("share").empty());
    }
    // The same service and controller open the Twitter sheet for its own key.
    social->clickHandlerWithSnsName("twitter", root, service);
    EXPECT_TRUE(root->presentedViewController());
    closeSheet();
}

TEST_F(ComposeHandlersTest, TheHandlersDescriptorsAndTheHandlerOfEachKey) {
    struct Case {
        const char* key;
        int type;
        const char* loginName;
        const char* smallOff;
    };
    auto social = RAVazivuFacebookSnsHandler::shareInstance();
    auto mail = RAVazivuMailHandler::shareInstance();
    for (const Case& c : {Case{"facebook", 21, "", "ZAZ_facebook_off.png"}, Case{"twitter", 22, "", "ZAZ_twitter_off.png"},
                          Case{"email", 18, "邮箱账号", "ZAZ_email_off"}, Case{"sms", 19, "手机号", "ZAZ_sms_off"}}) {
        SCOPED_TRACE(c.key);
        const bool sheet = c.type > 20;
        auto d = sheet ? social->getFacebookTwitterPlatform(c.key) : mail->getEmailSmsPlatform(c.key);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->platformName(), c.key);
        EXPECT_EQ(d->shareToType(), c.type);
        EXPECT_EQ(d->displayName(), platform::Bundle::main().localizedString(c.key, "", "RAVazivuLocalizable"));
        EXPECT_EQ(d->loginName(), c.loginName);
        EXPECT_EQ(d->smallImageOffName(), std::string("RAVazivuSDKResourcesNew.bundle/SnsPlatform/") + c.smallOff);
        EXPECT_TRUE(d->snsClickHandler());
        EXPECT_FALSE(d->needLogin() || d->haveWebViewAuth());
        // The handler object of the key is the one that made the descriptor.
        auto handler = RAVazivuSnsHandler::getSocialSnsHandler(c.key);
        EXPECT_EQ(handler.get(), sheet ? static_cast<RAVazivuPlatformHandler*>(social.get())
                                       : static_cast<RAVazivuPlatformHandler*>(mail.get()));
    }
    EXPECT_EQ(social->getFacebookTwitterPlatform("sms"), nullptr);
    auto bare = mail->getEmailSmsPlatform("line");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->platformName(), "line");
    EXPECT_EQ(bare->shareToType(), 0);
    EXPECT_FALSE(bare->snsClickHandler());
    for (const char* key : {"ntsession", "nttimeline", "jy", "instagram", "sina", ""})
        EXPECT_EQ(RAVazivuSnsHandler::getSocialSnsHandler(key), nullptr) << key;
}

}  // namespace

namespace {

// The cut counts bytes in the encoding asked for, and never splits a character in it.
TEST(SnsHandlerHelpers, SubStringCutsBytesOfTheEncodingAndKeepsWholeCharacters) {
    struct Case {
        const char* text;
        platform::StringEncoding encoding;
        std::size_t bytes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"abcdef", platform::kUTF8StringEncoding, 4, "abcd"},
        {"abcdef", platform::kUTF8StringEncoding, 0, "abcdef"},
        {"", platform::kUTF8StringEncoding, 4, std::nullopt},
        {"你好吗", platform::kUTF8StringEncoding, 7, "你好"},
        {"你好吗", platform::kUTF8StringEncoding, 9, "你好吗"},
        {"你好吗", platform::kUTF8StringEncoding, 2, ""},
        // "é" is one byte in Latin-1 and two in UTF-8: five Latin-1 bytes hold the whole text.
        {"café!", platform::kISOLatin1StringEncoding, 5, "café!"},
        {"café!", platform::kISOLatin1StringEncoding, 4, "café"},
        {"café!", platform::kUTF8StringEncoding, 5, "café"},
        // Two bytes a character in Shift-JIS: five bytes hold two of them.
        {"日本語", platform::kShiftJISStringEncoding, 5, "日本"},
        // UTF-16 counts its code units, the byte-order mark left out; a character outside the basic plane takes
        // four bytes and is never halved.
        {"abc", platform::kUnicodeStringEncoding, 4, "ab"},
        {"a😀b", platform::kUnicodeStringEncoding, 5, "a"},
        {"a😀b", platform::kUnicodeStringEncoding, 6, "a😀"},
        // A text the encoding cannot hold is left as it is.
        {"日本", platform::kASCIIStringEncoding, 2, "日本"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RAVazivuSnsHandler::subString(c.text, c.encoding, c.bytes), c.expected)
            << c.text << " in " << c.encoding << " at " << c.bytes;
    }
}

}  // namespace
