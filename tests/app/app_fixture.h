#pragma once
// The fixture of the application-shell tests that run screens in this process: a fresh virtual clock and
// application, a device profile, a temporary home folder, the home screen's nibs, and a log capture.

#include "app/screen_switch.h"
#include "app/view_controller2.h"
#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        platform::Application::shared().reset();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        platform::NibRegistry::clear();
        ViewController2::registerNibs();
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle();
        platform::Application::shared().reset();
        platform::RunLoop::main().runUntilIdle();
        // Stand-ins go; the application's own screens come back.
        for (const auto& name : registeredHere) ScreenRegistry::remove(name);
        registerApplicationScreens();
        platform::NibRegistry::clear();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    }

    // A visible key window the size of the screen.
    std::shared_ptr<platform::Window> makeWindow() {
        auto window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        return window;
    }

    // Registers a screen (or a stand-in for one of the application's) for this test only.
    void registerScreen(const std::string& className, ScreenFactory factory) {
        ScreenRegistry::add(className, std::move(factory));
        registeredHere.push_back(className);
    }

    void runTurn() { platform::RunLoop::main().runUntilIdle(); }

    bool logged(const std::string& category, const std::string& message) const {
        for (const auto& m : log.messages(category)) {
            if (m == message) return true;
        }
        return false;
    }

    std::shared_ptr<platform::VirtualClock> clock;
    testsupport::TempDir home;
    platform::LogCapture log;
    std::vector<std::string> registeredHere;
};

// A screen that later builds bring; records the properties it was given.
class StandInScreen : public platform::ViewController {
public:
    StandInScreen(std::string className, std::string nibName, ScreenProperties properties)
        : className_(std::move(className)), givenNib(std::move(nibName)), properties(std::move(properties)) {}
    std::string className() const override { return className_; }
    void loadView() override { setView(platform::View::make(platform::Screen::main().bounds())); }

    std::string className_;
    std::string givenNib;
    ScreenProperties properties;
};

inline ScreenFactory standInFactory(const std::string& className) {
    return [className](const std::string& nibName, const ScreenProperties& properties) {
        return std::make_shared<StandInScreen>(className, nibName, properties);
    };
}

}  // namespace apptest
