#pragma once
// The base of every test that drives screens: a fresh virtual clock, a blank screen model on the chosen device
// profile, empty nib and storyboard registries, and a capture of the event log. Derived fixtures add their own
// set-up after calling UiTest::SetUp and their own clean-up before calling UiTest::TearDown.

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/device.h"
#include "platform/ui/ui_reset.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class UiTest : public ::testing::Test {
protected:
    // The device profile the case runs on.
    virtual std::string deviceName() const { return "iphone5-ios7"; }

    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        platform::resetUserInterface();
        ASSERT_TRUE(platform::Device::select(deviceName()).ok());
        platform::NibRegistry::clear();
        platform::StoryboardRegistry::clear();
    }
    void TearDown() override {
        runTurn();
        platform::resetUserInterface();
        platform::NibRegistry::clear();
        platform::StoryboardRegistry::clear();
        runTurn();
    }

    // A visible key window the size of the screen.
    std::shared_ptr<platform::Window> makeWindow() {
        auto window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        return window;
    }

    void runTurn() { platform::RunLoop::main().runUntilIdle(); }

    // Log messages of one category that contain `part`.
    std::vector<std::string> linesWith(const std::string& category, const std::string& part) const {
        std::vector<std::string> found;
        for (auto& m : log.messages(category)) {
            if (m.find(part) != std::string::npos) found.push_back(m);
        }
        return found;
    }

    std::shared_ptr<platform::VirtualClock> clock;
    platform::LogCapture log;
};

}  // namespace testsupport
