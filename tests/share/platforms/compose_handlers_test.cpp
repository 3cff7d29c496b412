// The compose-sheet platforms through the share entry: the message sheet's contents and its outcome table reaching
// the editor's completion, the mail sheet's contents, and the device that cannot send.

#include "share/platforms/compose_handlers.h"
#include "share/platforms/sns_handler.h"

#include "platform/graphics/context.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "share/client/ravazivu_data.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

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

    void share(const std::string& key, const RAVazivuShareImage& image) {
        RAVazivuDataService::defaultDataService()->postSNSWithTypes(
            {key}, std::string(), image, std::nullopt, nullptr, root,
            [this](const RAVazivuResponseEntity& response) { responses.push_back(response); });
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

}  // namespace

namespace {

TEST(SnsHandlerHelpers, SubStringKeepsWholeCharacters) {
    struct Case {
        const char* text;
        std::size_t bytes;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"abcdef", 4, "abcd"}, {"abcdef", 0, "abcdef"}, {"你好吗", 7, "你好"}, {"你好吗", 9, "你好吗"}, {"", 4, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(RAVazivuSnsHandler::subString(c.text, c.bytes), c.expected) << c.text;
}

}  // namespace
