#pragma once
// The JY-connect world of jyconnect_fixture.h plus a fresh screen model, an application window on screen, and the
// SDK resource bundle in a temporary folder.

#include "tests/jyconnect/jyconnect_fixture.h"

#include "jyconnect/screens/ks_login_view_kit.h"
#include "jyconnect/screens/ks_web_view_kit.h"
#include "jyconnect/screens/set_head_image.h"

#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/window.h"

#include <memory>

namespace jytest {

class ScreensTest : public JYConnectTest {
protected:
    void SetUp() override {
        JYConnectTest::SetUp();
        platform::resetUserInterface();
        appWindow_ = platform::Window::make(platform::Screen::main().bounds());
        appWindow_->setRootViewController(std::make_shared<platform::ViewController>());
        appWindow_->makeKeyAndVisible();
    }
    void TearDown() override {
        KSWebViewLoadJs::clear();
        platform::RunLoop::main().runUntilIdle();
        appWindow_.reset();
        platform::resetUserInterface();
        JYConnectTest::TearDown();
    }
    // Lets every slide and timer of the next second run.
    void pass(double seconds = 1) { clock_->advance(seconds); }

    std::shared_ptr<platform::Window> appWindow_;
};

}  // namespace jytest
