// Against a share server that never answers, what a script sees follows the clock: the Instagram hand-off's open-in
// menu, which background work brings while the server's replies are still awaited, is there after `advance 2`,
// although the host has given up waiting for the network and each settle is short (it came only after as many
// commands as the real time its work waited for needed: six `advance 0.1`, not one `advance 2`).

#include "app/app_delegate.h"
#include "app/guide_pages_view_controller.h"
#include "app/program/avatar_program.h"
#include "platform/core/log.h"
#include "platform/host/host.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(StalledServer, WhatAScriptSeesFollowsTheClockNotTheNumberOfCommands) {
    testsupport::SilentListener silent;
    {
        avatar_program::prepareProcess();
        GuidePagesViewController::discardSharedGuide();
        testsupport::TempDir home, work;
        std::vector<std::string> args = {"avatar", "--home", home.path().string(), "--pasteboards",
                                         (work.path() / "pasteboards").string(), "--quiet", "--apps", "instagram",
                                         "--endpoint", "share=" + silent.url()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        platform::HostOptions options = avatar_program::hostOptions(false);
        options.settleSeconds = 0.05;  // the host gives up on the server at the launch, and waits 0.05 s per command
        platform::LogCapture log;
        int status = 0;
        auto session = platform::HostSession::start(static_cast<int>(args.size()), argv.data(),
                                                    [] { return std::make_shared<AppDelegate>(); }, options, status);
        ASSERT_TRUE(session) << status;
        ASSERT_TRUE(session->run("advance 0.4; swipe left; swipe left; advance 0.3; tap Start; advance 1.6").ok());
        ASSERT_TRUE(session->run("tap man; advance 0.2; tap tips; tap share; advance 0.5; tap Instagram").ok());
        ASSERT_TRUE(session->run("advance 2").ok());
        const platform::Status cancelled = session->run("tap Cancel");
        EXPECT_TRUE(cancelled.ok()) << cancelled.error().message;
        const auto lines = log.messages("share");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "instagram open-in menu shown"), lines.end());
        EXPECT_EQ(session->finish(), platform::kHostExitSuccess);
    }
}

}  // namespace
