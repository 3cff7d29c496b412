#pragma once
// The fixture of the application-shell tests that run screens in this process: the shared UI test base, a temporary
// home folder and the home screen's nibs.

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
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

class AppTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        ViewController2::registerNibs();
    }
    void TearDown() override {
        UiTest::TearDown();
        // Stand-ins go; the application's own screens come back.
        for (const auto& name : registeredHere) ScreenRegistry::remove(name);
        registerApplicationScreens();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
    }

    // Registers a screen (or a stand-in for one of the application's) for this test only.
    void registerScreen(const std::string& className, ScreenFactory factory) {
        ScreenRegistry::add(className, std::move(factory));
        registeredHere.push_back(className);
    }

    bool logged(const std::string& category, const std::string& message) const {
        for (const auto& m : log.messages(category)) {
            if (m == message) return true;
        }
        return false;
    }

    testsupport::TempDir home;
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
