// The handler base's URL-scheme search over the application's Info.plist, and the companion's click and sign-in
// flow: the counted operations, standing in as the service's UI delegate, the login completion 0.5 s after the OAuth
// screen reports, and screens the service has no object for, which are logged and never shown.

#include "share/platforms/sns_handler.h"

#include "platform/core/log.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "share/client/op_analytics.h"
#include "share/client/ravazivu_data.h"
#include "share/client/rz_cache.h"
#include "share/client/user_manager.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/sns_platform.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class SnsHandlerTest : public testsupport::ShareFixture {
protected:
    void advance(double seconds) {
        clock->advance(seconds);
        platform::RunLoop::main().runUntilIdle();
    }
    bool counted(const std::string& key) { return RAVazivuOpAnalytics::shareInstance().opDictionary().contains(key); }
    std::size_t consoleLinesWith(const platform::LogCapture& log, const std::string& part) {
        std::size_t n = 0;
        for (const auto& line : log.messages("console")) n += line.find(part) != std::string::npos;
        return n;
    }
};

// A caller's UI delegate that records what reaches it.
class RecordingDelegate : public RAVazivuUIDelegate {
public:
    bool respondsToDidFinishGetRAVazivuDataInViewController() const override { return true; }
    void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& r) override {
        codes.push_back(r.responseCode());
    }
    bool respondsToDidCloseUIViewController() const override { return true; }
    void didCloseUIViewController(int type) override { closed.push_back(type); }
    std::vector<int> codes;
    std::vector<int> closed;
};

// A caller's UI delegate that hears which platform was chosen and the share screens' results.
class ChoosingDelegate : public RAVazivuUIDelegate {
public:
    bool respondsToDidSelectSocialPlatform() const override { return true; }
    void didSelectSocialPlatform(const std::string& key, const std::shared_ptr<RAVazivuData>& data) override {
        chosen.emplace_back(key, data);
    }
    bool respondsToDidFinishGetRAVazivuDataInViewController() const override { return true; }
    void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& r) override { results.push_back(r); }
    std::vector<std::pair<std::string, std::shared_ptr<RAVazivuData>>> chosen;
    std::vector<RAVazivuResponseEntity> results;
};

// The choice of a platform reaches the service's UI delegate with the service's content (counted "3" only with the
// source form); a share handler's result reaches it as a screen-type-3, response-type-5 entity of the one platform.
TEST_F(SnsHandlerTest, TheCallersDelegateHearsTheChoiceAndTheHandlersResult) {
    auto service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
    auto delegate = std::make_shared<ChoosingDelegate>();
    service->setSocialUIDelegate(delegate);
    RAVazivuSnsHandler::handleClickHandler(service, "sms", std::string("4"));
    RAVazivuSnsHandler::handleClickHandler(service, "twitter");
    ASSERT_EQ(delegate->chosen.size(), 2u);
    EXPECT_EQ(delegate->chosen[0].first, "sms");
    EXPECT_EQ(delegate->chosen[0].second, RAVazivuData::defaultData());
    EXPECT_EQ(delegate->chosen[1].first, "twitter");
    EXPECT_EQ(RAVazivuOpAnalytics::shareInstance().opDictionary(), (platform::Dictionary{{"4+3-19", "1"}}));

    RAVazivuSnsHandler::handleUIDelegate(delegate, "sms", 5052, "user cancel the operation");
    RAVazivuSnsHandler::handleUIDelegate(nullptr, "sms", 200, "");
    ASSERT_EQ(delegate->results.size(), 1u);
    const auto& r = delegate->results[0];
    EXPECT_EQ(r.responseCode(), 5052);
    EXPECT_EQ(r.message(), "user cancel the operation");
    EXPECT_EQ(r.viewControllerType(), 3);
    EXPECT_EQ(r.responseType(), 5);
    EXPECT_EQ(r.data(), (platform::Dictionary{{"sms", ""}}));
    EXPECT_FALSE(r.error());
}

TEST_F(SnsHandlerTest, UrlSchemeSearch) {
    platform::Array types{
        platform::Dictionary{{"CFBundleURLSchemes", platform::Array{"wb100", "wb200"}}},
        platform::Dictionary{{"CFBundleURLSchemes", platform::Array{"x", "wb300", "wb400"}}},
    };
    EXPECT_EQ(RAVazivuSnsHandler::searchForURLSchemeWithPrefix("wb", types), "wb300://");
    EXPECT_EQ(RAVazivuSnsHandler::searchForURLSchemeWithPrefix("wb1", types), "wb100://");

    // The application's own Info.plist.
    platform::LogCapture log;
    EXPECT_EQ(RAVazivuSnsHandler::getUrlSchemeWithPrefix("kestrel"), "kestrel101947263://");
    EXPECT_TRUE(RAVazivuSnsHandler::searchForURLSchemeWithURLName("natter"));
    EXPECT_TRUE(log.messages("console").empty());
    EXPECT_FALSE(RAVazivuSnsHandler::searchForURLSchemeWithPrefix("sina"));
    EXPECT_FALSE(RAVazivuSnsHandler::searchForURLSchemeWithURLName("nothing"));
    EXPECT_EQ(RAVazivuSnsHandler::searchForURLSchemeWithPrefix("qq", types), std::nullopt);
    const std::string rule(42, '-');
    const std::string notice = "\n" + rule + "\n" + rule +
                               "\n注意，使用社会化分享组件的微博SSO功能，需要按照文档要求在xcode设置url scheme！\n" +
                               rule + "\n" + rule + "\n";
    EXPECT_EQ(log.messages("console"), (std::vector<std::string>{notice, notice, notice}));
}

TEST_F(SnsHandlerTest, ScaleImage) {
    auto image = platform::Image::fromRgba(100, 50, std::vector<std::uint8_t>(100 * 50 * 4, 200)).value();
    EXPECT_EQ(RAVazivuSnsHandler::scaleImage(image, {200, 200}), image);
    auto smaller = RAVazivuSnsHandler::scaleImage(image, {50, 50});
    ASSERT_TRUE(smaller);
    EXPECT_EQ(smaller->pixelWidth(), 50);
    EXPECT_EQ(smaller->pixelHeight(), 25);
    auto jpeg = RAVazivuSnsHandler::scaleAndComplessImage(image, {50, 50});
    ASSERT_TRUE(jpeg);
    auto decoded = platform::Image::decode(*jpeg);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value()->pixelWidth(), 50);
    EXPECT_FALSE(RAVazivuSnsHandler::scaleAndComplessImage(nullptr, {50, 50}));
}

TEST_F(SnsHandlerTest, PlazaClickOnlyCountsAndWarns) {
    platform::LogCapture log;
    auto service = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setSocialUIDelegate(delegate);
    RAVazivuSnsPlatformManager::sharedInstance().find("plaza")->snsClickHandler()(nullptr, service, true);
    EXPECT_TRUE(counted("3-10"));
    EXPECT_FALSE(counted("3+4-10"));
    EXPECT_EQ(consoleLinesWith(log, "你需要按照文档要求添加jy空间设置才能进行分享"), 1u);
    EXPECT_EQ(service->socialUIDelegate(), delegate);  // no sign-in took the delegate over
}

TEST_F(SnsHandlerTest, SinaClickSignsInThenFindsNoShareScreen) {
    platform::LogCapture log;
    setClientLogging(true, "");
    auto service = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    auto delegate = std::make_shared<RecordingDelegate>();
    service->setSocialUIDelegate(delegate);
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    auto companion = sina->platformInternal();

    sina->snsClickHandler()(nullptr, service, true);
    EXPECT_TRUE(counted("3-11"));
    EXPECT_TRUE(counted("3+4-11"));
    EXPECT_EQ(companion->shareStatus(), "1");
    EXPECT_EQ(service->socialUIDelegate(), companion);  // standing in while the sign-in runs
    EXPECT_EQ(companion->socialUIDelegate(), delegate);
    EXPECT_TRUE(companion->loginCompletion());

    // A share screen's own result goes straight on to the caller's delegate.
    RAVazivuResponseEntity shared;
    shared.setResponseCode(200);
    shared.setViewControllerType(3);
    companion->didFinishGetRAVazivuDataInViewController(shared);
    EXPECT_EQ(delegate->codes, std::vector<int>{200});

    // The OAuth screen reports success: the share screen would follow 0.5 s later, but the service has none, so
    // nothing is shown, the fault is logged and the caller's delegate is back on the service.
    RAVazivuResponseEntity signedIn;
    signedIn.setResponseCode(200);
    signedIn.setViewControllerType(7);
    companion->didFinishGetRAVazivuDataInViewController(signedIn);
    advance(0.4);
    EXPECT_EQ(consoleLinesWith(log, "show share edit view fail!"), 0u);
    advance(0.1);
    EXPECT_EQ(consoleLinesWith(log, "show share edit view fail!"), 1u);
    EXPECT_FALSE(companion->loginCompletion());
    EXPECT_EQ(service->socialUIDelegate(), delegate);

    // The OAuth screen closes after a click's sign-in: the companion counts "9" from "7", has no share screen to
    // push, and lets the OAuth screen close itself.
    sina->snsClickHandler()(nullptr, service, true);
    EXPECT_FALSE(companion->closeOauthWebViewController(nullptr, service));
    EXPECT_TRUE(counted("7+9-11"));
    EXPECT_EQ(companion->shareStatus(), "0");
    EXPECT_FALSE(companion->loginCompletion());
    EXPECT_EQ(consoleLinesWith(log, "show share edit view fail!"), 2u);
    // Started by a login block, it does not take over.
    EXPECT_FALSE(companion->closeOauthWebViewController(nullptr, service));
}

TEST_F(SnsHandlerTest, LoginBlockCompletesHalfASecondAfterTheReport) {
    platform::LogCapture log;
    auto service = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    auto companion = sina->platformInternal();
    std::vector<int> results;
    bool fail = true;
    sina->loginClickHandler()(nullptr, service, true, [&](const RAVazivuResponseEntity& r) {
        if (fail) throw std::runtime_error("boom");
        results.push_back(r.responseCode());
    });
    EXPECT_EQ(companion->shareStatus(), "0");
    EXPECT_TRUE(counted("4-11"));
    EXPECT_EQ(service->nextViewController(), -1);

    RAVazivuResponseEntity report;
    report.setResponseCode(5052);
    report.setViewControllerType(7);
    companion->didFinishGetRAVazivuDataInViewController(report);
    advance(0.5);
    // The completion threw: logged, and kept for the next report.
    EXPECT_EQ(consoleLinesWith(log, "performLoginCompletion is boom"), 1u);
    EXPECT_TRUE(companion->loginCompletion());
    fail = false;
    companion->didFinishGetRAVazivuDataInViewController(report);
    advance(0.49);
    EXPECT_TRUE(results.empty());
    advance(0.01);
    EXPECT_EQ(results, std::vector<int>{5052});
    EXPECT_FALSE(companion->loginCompletion());
    // A second report finds no completion.
    companion->didFinishGetRAVazivuDataInViewController(report);
    advance(1);
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(SnsHandlerTest, CloseAndCloseOauthGoToTheReplacedDelegate) {
    class TakingOver : public RecordingDelegate {
    public:
        bool respondsToCloseOauthWebViewController() const override { return true; }
        bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>&,
                                         const std::shared_ptr<RAVazivuControllerService>&) override {
            return true;
        }
    };
    auto service = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    auto delegate = std::make_shared<TakingOver>();
    service->setSocialUIDelegate(delegate);
    auto companion = RAVazivuSnsPlatformManager::sharedInstance().find("renren")->platformInternal();
    RAVazivuSnsPlatformManager::sharedInstance().find("renren")->loginClickHandler()(nullptr, service, false, nullptr);
    EXPECT_TRUE(counted("4-13"));
    companion->didCloseUIViewController(7);
    EXPECT_EQ(delegate->closed, std::vector<int>{7});
    EXPECT_TRUE(companion->closeOauthWebViewController(nullptr, service));
}

// A sign-in through a service without a UI delegate forgets the delegate of an earlier sign-in's caller: nothing of
// the later sign-in (closing, its results, the OAuth screen's question) reaches that caller.
TEST_F(SnsHandlerTest, ASignInWithoutAUIDelegateForgetsTheEarlierCallers) {
    class Earlier : public RecordingDelegate {
    public:
        bool respondsToCloseOauthWebViewController() const override { return true; }
        bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>&,
                                         const std::shared_ptr<RAVazivuControllerService>&) override {
            ++asked;
            return true;
        }
        int asked = 0;
    };
    auto sina = RAVazivuSnsPlatformManager::sharedInstance().find("sina");
    auto companion = sina->platformInternal();
    auto earlier = std::make_shared<Earlier>();
    auto first = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    first->setSocialUIDelegate(earlier);
    sina->loginClickHandler()(nullptr, first, true, nullptr);
    EXPECT_EQ(companion->socialUIDelegate(), earlier);

    auto later = RAVazivuControllerService::initWithRAVazivuData(std::make_shared<RAVazivuData>("item"));
    sina->loginClickHandler()(nullptr, later, true, nullptr);
    EXPECT_EQ(companion->socialUIDelegate(), nullptr);
    companion->didCloseUIViewController(7);
    RAVazivuResponseEntity shared;
    shared.setResponseCode(200);
    shared.setViewControllerType(3);
    companion->didFinishGetRAVazivuDataInViewController(shared);
    advance(1);
    EXPECT_FALSE(companion->closeOauthWebViewController(nullptr, later));  // started by a login block
    EXPECT_TRUE(earlier->closed.empty());
    EXPECT_TRUE(earlier->codes.empty());
    EXPECT_EQ(earlier->asked, 0);
}

// The handler base's application information: the kept one, else the cached one, else an empty one that is kept.
TEST_F(SnsHandlerTest, ApplicationInformationIsNeverMissing) {
    auto& handler = RAVazivuSnsHandler::shareInstance();
    handler.reset();
    EXPECT_EQ(handler.appInfo(), platform::Dictionary{});
    handler.setAppInfo(platform::Dictionary{{"appName", "avatar"}});
    EXPECT_EQ(handler.appInfo(), (platform::Dictionary{{"appName", "avatar"}}));
    RZCache::currentCache()->waitForDiskOperations();
    handler.reset();  // forgotten in memory: the cached one comes back
    EXPECT_EQ(handler.appInfo(), (platform::Dictionary{{"appName", "avatar"}}));
}

// The companion holds its descriptor without keeping it alive, also one given later; its key stays the first one's.
TEST_F(SnsHandlerTest, TheCompanionHoldsItsDescriptorWithoutKeepingIt) {
    auto first = RAVazivuSnsPlatform::initWithPlatformName("sina");
    auto companion = std::make_shared<RAVazivuSnsPlatformInternal>(first);
    EXPECT_EQ(companion->snsPlatform(), first);
    auto second = RAVazivuSnsPlatform::initWithPlatformName("douban");
    companion->setSnsPlatform(second);
    EXPECT_EQ(companion->snsPlatform(), second);
    EXPECT_EQ(companion->platformName(), "sina");
    second.reset();
    EXPECT_FALSE(companion->snsPlatform());
}

}  // namespace
