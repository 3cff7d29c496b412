#pragma once
// The fixture of the host tests that run the host in this process: a temporary home and work folder, a log capture,
// and an application delegate whose launch each test writes; a screen with a button, and an alert delegate that
// records its clicks.

#include "platform/core/log.h"
#include "platform/host/host.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hosttest {

// A screen whose view the test builds.
class TestScreen : public platform::ViewController {
public:
    explicit TestScreen(std::function<std::shared_ptr<platform::View>(TestScreen&)> build) : build_(std::move(build)) {}
    std::string className() const override { return "TestScreen"; }
    void loadView() override { setView(build_(*this)); }

private:
    std::function<std::shared_ptr<platform::View>(TestScreen&)> build_;
};

class TestDelegate : public platform::ApplicationDelegate {
public:
    // Runs at launch, after the delegate made a visible key window the size of the screen.
    std::function<void(TestDelegate&)> onLaunch;
    std::optional<bool> openURLAnswer = true;  // nullopt: the entry point is "not implemented"
    std::vector<std::string> openedURLs;
    int terminated = 0;

    std::optional<bool> didFinishLaunching(platform::Application&, const platform::Dictionary&) override {
        window = platform::Window::make(platform::Screen::main().bounds());
        window->makeKeyAndVisible();
        if (onLaunch) onLaunch(*this);
        return true;
    }
    std::optional<bool> openURL(platform::Application&, const std::string& url, const std::string&,
                                const platform::Value&) override {
        if (!openURLAnswer) return std::nullopt;
        openedURLs.push_back(url);
        return openURLAnswer;
    }
    void willTerminate(platform::Application&) override { ++terminated; }

    // Shows a screen built by `build` as the window's root.
    void showScreen(std::function<std::shared_ptr<platform::View>(TestScreen&)> build) {
        window->setRootViewController(std::make_shared<TestScreen>(std::move(build)));
    }

    std::shared_ptr<platform::Window> window;
};

// A screen with a button "Go" (id "go") that counts its taps, and a label.
inline std::shared_ptr<platform::View> buttonScreen(int* taps) {
    using namespace platform;
    auto root = View::make(Screen::main().bounds());
    auto label = Label::make({20, 40, 280, 30});
    label->setText("Hello");
    root->addSubview(label);
    auto button = Button::make(ButtonType::Custom, {60, 200, 200, 40});
    button->setTitle("Go");
    button->setAccessibilityIdentifier("go");
    button->addAction(ControlEventTouchUpInside, [taps](Control&) { ++*taps; });
    root->addSubview(button);
    return root;
}

class RecordingAlertDelegate : public platform::AlertViewDelegate {
public:
    std::vector<int> clicked;
    void alertViewClickedButtonAtIndex(platform::AlertView&, int index) override { clicked.push_back(index); }
};

class HostTest : public ::testing::Test {
protected:
    // Runs the host with `script` (written to a file) and the extra arguments; the log goes to the capture only.
    int run(const std::string& script, std::vector<std::string> extra = {}) {
        testsupport::writeFile(work / "script.txt", script);
        std::vector<std::string> args = {"host-test", "--home", home.path().string(), "--pasteboards",
                                         (work / "pasteboards").string(), "--quiet", "--script",
                                         (work / "script.txt").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runWith(args);
    }

    int runWith(std::vector<std::string> args, const platform::HostOptions& options = {}) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        launched = 0;
        return platform::runApplication(
            int(args.size()), argv.data(),
            [this] {
                ++launched;
                return delegate;
            },
            options);
    }

    // Host lines (commands, outcomes and errors), in order.
    std::vector<std::string> hostLines() const { return log.messages("host"); }
    bool hostSaid(const std::string& part) const {
        for (auto& line : hostLines()) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }
    std::string hostLog() const {
        std::string all;
        for (auto& line : hostLines()) all += line + "\n";
        return all;
    }

    std::shared_ptr<TestDelegate> delegate = std::make_shared<TestDelegate>();
    int launched = 0;
    testsupport::TempDir home;
    testsupport::TempDir work;
    platform::LogCapture log;
};

}  // namespace hosttest
