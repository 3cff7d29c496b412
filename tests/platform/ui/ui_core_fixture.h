#pragma once
// The fixture of the screen-core tests: a fresh virtual clock, a fresh application, the chosen device profile, empty
// nib and storyboard registries, and a log capture.

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

class UiCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        platform::Application::shared().reset();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
        platform::NibRegistry::clear();
        platform::StoryboardRegistry::clear();
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle();
        platform::Application::shared().reset();
        platform::NibRegistry::clear();
        platform::StoryboardRegistry::clear();
        platform::RunLoop::main().runUntilIdle();
    }

    // A visible key window the size of the screen.
    std::shared_ptr<platform::Window> makeWindow() {
        auto window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        return window;
    }

    void runTurn() { platform::RunLoop::main().runUntilIdle(); }

    // Log lines of one category that contain `part`.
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

// A controller that records its lifecycle calls as "<name>:<call>" into a shared journal.
class JournalController : public platform::ViewController {
public:
    JournalController(std::string name, std::shared_ptr<std::vector<std::string>> journal, std::string nib = {})
        : ViewController(std::move(nib)), name_(std::move(name)), journal_(std::move(journal)) {}
    std::string className() const override { return name_; }
    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    void viewWillLayoutSubviews() override { note("willLayout"); }
    void viewDidLayoutSubviews() override { note("didLayout"); }

    void note(const std::string& what) { journal_->push_back(name_ + ":" + what); }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
};

inline std::vector<std::string> only(const std::vector<std::string>& journal, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& j : journal) {
        if (j.rfind(prefix, 0) == 0) out.push_back(j);
    }
    return out;
}

}  // namespace uitest
