// The data service's share entry: platform click blocks with the content swapped in and restored, the completion a
// platform reports through the UI delegate, direct shares, and the icon sheet's result toasts.

#include "share/client/data_manager.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/share_config.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a new item and a service bound to that item, so a test can compare the item's
// content before, during and after a share.
class DataServiceTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        data = std::make_shared<RAVazivuData>("item");
        service = std::make_shared<RAVazivuDataService>(data);
    }
    // A platform whose click block reports `code` through the controller service, as the message sheet does.
    RAVazivuSnsPlatformPtr reportingPlatform(const char* key, int type, int code) {
        auto descriptor = RAVazivuSnsPlatform::initWithPlatformName(key);
        descriptor->setShareToType(type);
        // The handler keeps a pointer to the fixture and is registered with the platform, so it
        // may run only while the test is alive. The code is copied, since the helper has returned
        // by the time of the click.
        descriptor->setSnsClickHandler([this, code](const std::shared_ptr<platform::ViewController>&,
                                                    const std::shared_ptr<RAVazivuControllerService>& controller,
                                                    bool) {
            // The text is noted before any result is reported, so it is what the platform sees
            // while the share is running. "(none)" keeps a missing text apart from an empty one.
            seenText.push_back(controller->socialData()->shareText().value_or("(none)"));
            // Code 0 stands for a platform that opens but never reports back.
            if (code == 0) return;
            RAVazivuResponseEntity response;
            response.setResponseCode(code);
            response.setResponseType(5);
            response.setViewControllerType(3);
            controller->reportResult(response);
        });
        RAVazivuConfig::addSocialSnsPlatform({descriptor});
        return descriptor;
    }

    std::shared_ptr<RAVazivuData> data;
    std::shared_ptr<RAVazivuDataService> service;
    std::vector<std::string> seenText;
};

TEST_F(DataServiceTest, PlatformSharesSwapTheContentInAndReportThroughTheDelegate) {
    // The handler is replaced on the descriptor the manager already holds, so posting to "sms" by
    // its key reaches this one.
    auto sms = RAVazivuSnsPlatformManager::sharedInstance().find("sms");
    sms->setSnsClickHandler([this](const std::shared_ptr<platform::ViewController>&,
                                   const std::shared_ptr<RAVazivuControllerService>& controller, bool present) {
        EXPECT_TRUE(present);
        seenText.push_back(controller->socialData()->shareText().value_or("(none)"));
        RAVazivuResponseEntity cancelled;
        cancelled.setResponseCode(5052);
        cancelled.setMessage("user cancel the operation");
        controller->reportResult(cancelled);
    });
    reportingPlatform("instagram", 27, 0);
    // The item's own text, which has to be back once a share with another text is over.
    data->setShareText("before");
    std::vector<int> codes;
    service->postSNSWithTypes({"sms"}, std::string("hello"), RAVazivuShareImage{}, std::nullopt, nullptr, nullptr,
                              [&codes](const RAVazivuResponseEntity& r) { codes.push_back(r.responseCode()); });
    // The handler reports during the click, so the completion has already run when the post call
    // returns, and nothing has to be waited for.
    EXPECT_EQ(codes, std::vector<int>{5052});
    EXPECT_EQ(data->shareText(), "before");
    // This completion would add -1, so a code list that still holds just 5052 proves it was not
    // called.
    service->postSNSWithTypes({"instagram"}, std::string("insta"), RAVazivuShareImage{}, std::nullopt, nullptr,
                              nullptr, [&codes](const RAVazivuResponseEntity&) { codes.push_back(-1); });
    // Both handlers saw the text passed to their own share, although the item itself reads
    // "before" again after the first one.
    EXPECT_EQ(seenText, (std::vector<std::string>{"hello", "insta"}));
    EXPECT_EQ(codes, std::vector<int>{5052});  // Instagram never calls it
    // A later share to "sms" calls only its own completion.
    std::vector<int> later;
    service->postSNSWithTypes({"sms"}, std::string("again"), RAVazivuShareImage{}, std::nullopt, nullptr, nullptr,
                              [&later](const RAVazivuResponseEntity& r) { later.push_back(r.responseCode()); });
    EXPECT_EQ(later, std::vector<int>{5052});
    // Had the first completion stayed registered, the second "sms" result would have added another
    // 5052 here.
    EXPECT_EQ(codes.size(), 1u);
    // An unregistered key does nothing.
    service->postSNSWithTypes({"nowhere"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr, nullptr,
                              [&codes](const RAVazivuResponseEntity&) { codes.push_back(-2); });
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(DataServiceTest, DirectSharesAndServiceShares) {
    // Only the types 11 to 14 count as direct; 10 and 19 check the values outside both ends of
    // that range.
    struct Case {
        int type;
        bool direct;
    } cases[] = {{10, false}, {11, true}, {12, true}, {13, true}, {14, true}, {19, false}, {21, false}, {22, false},
                 {27, false}};
    for (const auto& c : cases) EXPECT_EQ(RAVazivuDataService::canDirectShare(c.type), c.direct) << c.type;

    // "facebook" through the service share with no source: nothing is sent, nothing is called, "14" is counted.
    ZAZDataManagerSet::shareInstance().setAppkey(testsupport::kShareAppKey);
    bool called = false;
    // This overload takes one pointer argument fewer than the one used in the test above; it is
    // the service share.
    service->postSNSWithTypes({"facebook"}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr,
                              [&called](const RAVazivuResponseEntity&) { called = true; });
    EXPECT_FALSE(called);
    // The check is an upper bound, so it holds whether or not the item's own request is in the
    // queue; a queued share would have to push the count past one to be noticed.
    EXPECT_TRUE(ZAZDataManager::getDataManager("item")->actionArray.size() <= 1);  // only the item's bar request
    EXPECT_TRUE(RAVazivuOpAnalytics::shareInstance().opDictionary().contains("14-21"));

    // A share with no keys logs and calls nothing.
    platform::LogCapture log;
    // Logging has to be on, with the capture already in place, for the message to be found in the
    // console lines.
    setClientLogging(true, "");
    service->postSNSWithTypes({}, std::string("x"), RAVazivuShareImage{}, std::nullopt, nullptr,
                              [&called](const RAVazivuResponseEntity&) { called = true; });
    EXPECT_FALSE(called);
    auto console = log.messages("console");
    // Other lines may be logged as well, so the message is looked for in all of them and not at a
    // fixed position.
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
        return line.find("you have not set sns types") != std::string::npos;
    }));
}

TEST_F(DataServiceTest, IconSheetToasts) {
    // Builds a refusal as it comes for one platform: the outer code is always 510, and the reason
    // sits in the data under the platform's name, as "st". With 505 inside, the toast is the one
    // for a banned user, although the outer code is the same as for an expired login with 5027.
    auto refused = [](platform::Value inner) {
        RAVazivuResponseEntity r;
        r.setResponseCode(510);
        r.setData(platform::Dictionary{{"sina", platform::Dictionary{{"st", std::move(inner)}}}});
        return r;
    };
    // Network failure and cancelling are told by the outer code alone, so these two responses
    // carry no data.
    RAVazivuResponseEntity network;
    network.setResponseCode(5050);
    RAVazivuResponseEntity cancelled;
    cancelled.setResponseCode(5052);
    struct Case {
        RAVazivuResponseEntity response;
        // An empty key means no toast, as after a cancel. An inner code without a text of its own,
        // such as 1, falls back to the general failure. "5016" is given as text to show that the
        // inner code may be a string as well as a number.
        std::string key;
    } cases[] = {
        {cancelled, ""},
        {refused(505), "shareEdit_error_user_baned"},
        {refused(510), "shareEdit_error_fail"},
        {refused(5007), "shareEdit_error_empty_content"},
        {refused("5016"), "shareEdit_error_text_repeated"},
        {refused(5027), "shareEdit_error_auth_expired"},
        {refused(100031), "shareEdit_error_no_auth"},
        {refused(1), "shareEdit_error_fail"},
        {network, "shareEdit_error_network_fail_message"},
        {[] {
             RAVazivuResponseEntity r;  // refused without any data: the general failure, not a crash
             r.setResponseCode(510);
             return r;
         }(),
         "shareEdit_error_fail"},
    };
    for (const auto& c : cases) EXPECT_EQ(RAVazivuDataService::toastKeyForResponse(c.response), c.key);
}

}  // namespace
