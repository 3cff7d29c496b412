#pragma once
// The fixture of the sign-in screen and controller-service tests: a clean share client against the fake share service
// (application key 9c41e07b2d6a58f3e1b0c7d4), a visible window with a root screen, and a UI delegate that records
// what reaches it.

#include "platform/core/log.h"
#include "platform/net/cookie_store.h"
#include "platform/net/url_connection.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/graphics/image.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "share/client/job_transport.h"
#include "share/client/ravazivu_data.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/oauth_view_controller.h"
#include "share/platforms/share_config.h"
#include "tests/support/fake_share_service.h"
#include "tests/support/settle.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace oauthtest {

class RecordingUIDelegate : public RAVazivuUIDelegate {
public:
    bool respondsToDidFinishGetRAVazivuDataInViewController() const override { return true; }
    void didFinishGetRAVazivuDataInViewController(const RAVazivuResponseEntity& response) override {
        results.push_back(response);
    }
    bool respondsToDidCloseUIViewController() const override { return true; }
    void didCloseUIViewController(int type) override { closed.push_back(type); }
    bool respondsToCloseOauthWebViewController() const override { return takeOver.has_value(); }
    bool closeOauthWebViewController(const std::shared_ptr<platform::NavigationController>&,
                                     const std::shared_ptr<RAVazivuControllerService>&) override {
        ++closeAsked;
        return takeOver.value_or(false);
    }

    std::vector<RAVazivuResponseEntity> results;
    std::vector<int> closed;
    std::optional<bool> takeOver;
    int closeAsked = 0;
};

class OauthFixture : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        platform::Application::shared().reset();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::AlertView::reset();
        platform::HTTPCookieStorage::shared().deleteAllCookies();
        fake = std::make_unique<testsupport::FakeShareService>(testsupport::kShareAppKey);
        platform::setEndpointOverride("share", fake->baseURL());
        ZAZProtocol::sharedInstance().reset();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        RAVazivuData::setAppKey(testsupport::kShareAppKey);
        settle();
        fake->clearRequests();
        window = platform::Window::make(platform::Rect(0, 0, 320, 568));
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        delegate = std::make_shared<RecordingUIDelegate>();
        service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
        service->setSocialUIDelegate(delegate);
    }
    void TearDown() override {
        service.reset();
        window.reset();
        root.reset();
        fake->releaseHangs();
        settle();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        fake.reset();
        platform::AlertView::reset();
        platform::Application::shared().reset();
        platform::HTTPCookieStorage::shared().deleteAllCookies();
        ShareFixture::TearDown();
    }

    // Settles the work (the main loop, the loads, the background blocks), then moves the clock on by `seconds`,
    // settling after every timer, so that animations and delayed steps run too, each after what came before it.
    void settle(double seconds = 0) { ASSERT_TRUE(testsupport::settleFor(*clock, seconds)); }

    // Makes the named device current with a fresh configuration and a window of its screen.
    void useDevice(const char* name) {
        ASSERT_TRUE(platform::Device::select(name).ok());
        RAVazivuConfigInternal::shareInstance().reset();
        window = platform::Window::make(platform::Screen::main().bounds());
        root = std::make_shared<platform::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // Closes what the root screen presents and starts again with a new controller service.
    void dismissAndRenewService() {
        root->dismissViewController(false);
        settle(0.5);
        service = RAVazivuControllerService::initWithRAVazivuData(RAVazivuData::defaultData());
        service->setSocialUIDelegate(delegate);
    }

    // Presents the service's OAuth screen for the key over the root screen, as the sign-in flow does.
    std::shared_ptr<ZAZOauthViewController> presentSignIn(const std::string& key, bool animated = true) {
        auto navigation = service->getSocialOauthControllerInternal(key, "4");
        EXPECT_TRUE(navigation);
        if (!navigation) return nullptr;
        root->presentViewController(navigation, animated);
        return std::dynamic_pointer_cast<ZAZOauthViewController>(navigation->viewControllers().front());
    }

    // Where a view is drawn, in the coordinates of its window.
    static platform::Rect rectInWindow(const platform::View& view) { return view.convertRectTo(view.bounds(), nullptr); }

    // The follow check box as a person sees it in a screenshot (at the screen's scale): the inside of the box (beside
    // the tick, up and left of the middle) blue when ticked, white when empty; an empty box holds no blue at all.
    enum class Box { Ticked, Empty, Other };
    static Box followBoxAsDrawn(const platform::Image& shot, const platform::View& button) {
        const double scale = platform::Screen::main().scale();
        const platform::Rect r = rectInWindow(button);
        auto at = [&](double x, double y) { return shot.pixel(int(x * scale), int(y * scale)); };
        auto blue = [](platform::Rgba p) { return p.b > 180 && p.r < 110 && p.g < 170; };
        auto white = [](platform::Rgba p) { return p.r > 240 && p.g > 240 && p.b > 240; };
        const platform::Rgba middle = at(r.midX() - 6, r.midY() - 6);
        if (blue(middle)) return Box::Ticked;
        if (!white(middle)) return Box::Other;
        for (double y = r.minY(); y < r.maxY(); y += 0.5)
            for (double x = r.minX(); x < r.maxX(); x += 0.5)
                if (blue(at(x, y))) return Box::Other;
        return Box::Empty;
    }

    std::unique_ptr<testsupport::FakeShareService> fake;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<RecordingUIDelegate> delegate;
    std::shared_ptr<RAVazivuControllerService> service;
    platform::LogCapture log;
};

}  // namespace oauthtest
