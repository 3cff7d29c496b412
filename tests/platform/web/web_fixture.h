#pragma once
// The fixture of the page and web-view tests: a fresh virtual clock, a temporary home folder (local storage lives in
// its Library folder), a folder for page files and a log capture.

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_url.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace webtest {

class WebTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(0);
        (void)platform::RunLoop::main();
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle();
        platform::Home::clear();
    }

    // Writes a file below the pages folder and answers its file URL.
    std::string writePage(const std::string& name, const std::string& text) {
        testsupport::writeFile(pages / name, text);
        return platform::web::fileURLFromPath(pages.path() / name);
    }

    void runTurn() { platform::RunLoop::main().runUntilIdle(); }

    std::vector<std::string> messages(const std::string& category) const { return log.messages(category); }

    testsupport::TempDir home;
    testsupport::TempDir pages;
    std::shared_ptr<platform::VirtualClock> clock;
    platform::LogCapture log;
};

}  // namespace webtest
