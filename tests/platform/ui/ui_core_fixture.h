#pragma once
// The fixture of the screen-core tests (the shared UI test base) and a controller that keeps a journal of its
// lifecycle calls.

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

class UiCoreTest : public testsupport::UiTest {};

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
