#pragma once
// The avatar application as the program runs it (its own host options, screens and simulated apps), driven by the host
// in this process one command at a time (platform::HostSession), so that a test can look at the screen between two
// commands and decide the next gesture from what it sees. Each session has a home and a pasteboard store of its own.

#include "app/app_delegate.h"
#include "app/avatar_record.h"
#include "app/guide_pages_view_controller.h"
#include "app/program/avatar_program.h"
#include "platform/core/log.h"
#include "platform/host/host.h"
#include "platform/system/photo_album.h"
#include "platform/ui/application.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "tests/app/program/screen_reading.h"
#include "tests/support/avatar_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace programtest {

class ProgramSession {
public:
    // Starts the application with the extra host options (e.g. {"--apps", "natter,instagram"}); `prepare` runs on
    // the home folder before the launch (files a person's earlier use left there).
    explicit ProgramSession(std::vector<std::string> extra = {},
                            const std::function<void(const std::filesystem::path& home)>& prepare = {}) {
        avatar_program::prepareProcess();
        // Each session is a launch of its own: the guide the shell keeps for the process (laid out for the phone of
        // an earlier session) goes.
        GuidePagesViewController::discardSharedGuide();
        if (prepare) prepare(home.path());
        std::vector<std::string> args = {"avatar",        "--home", home.path().string(), "--pasteboards",
                                         (work.path() / "pasteboards").string(), "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int status = 0;
        session_ = platform::HostSession::start(static_cast<int>(args.size()), argv.data(),
                                                [] { return std::make_shared<AppDelegate>(); },
                                                avatar_program::hostOptions(false), status);
        EXPECT_TRUE(session_) << "the application did not start (exit status " << status << ")";
    }
    ~ProgramSession() {
        if (session_) {
            EXPECT_EQ(session_->finish(), platform::kHostExitSuccess);
        }
    }
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    bool started() const { return session_ != nullptr; }

    // Runs control-script commands; a command that fails fails the test.
    void run(const std::string& commands) {
        ASSERT_TRUE(session_);
        platform::Status done = session_->run(commands);
        screenChanged();
        ASSERT_TRUE(done.ok()) << commands << ": " << done.error().message;
    }
    // Runs commands and answers how they went (a refused tap is an answer, not a failure).
    platform::Status attempt(const std::string& commands) {
        if (!session_) return platform::Error{"Test", 1, "the application did not start"};
        platform::Status done = session_->run(commands);
        screenChanged();
        return done;
    }

    // The host's lines ("-> ..." outcomes and errors) since the last clear.
    std::vector<std::string> hostLines() const { return log.messages("host"); }
    std::string lastHostLine() const {
        auto lines = hostLines();
        return lines.empty() ? std::string() : lines.back();
    }
    std::vector<std::string> alertLines() const { return log.messages("alert"); }

    // The pictures in the photo album.
    static std::size_t albumPictures() { return platform::savedPhotos().size(); }

    testsupport::TempDir home;
    testsupport::TempDir work;
    platform::LogCapture log;

private:
    std::unique_ptr<platform::HostSession> session_;
};

// Thirty records in the history file before the first launch (the five default records, six times over).
inline void plantHistory(const std::filesystem::path& home) {
    std::vector<std::string> records;
    for (int i = 0; i < 30; ++i) records.push_back(avatar_record::defaultRecord(i % 5));
    std::filesystem::create_directories(home / "Documents");
    testsupport::writeHistoryRecords(home, records);
}

// The first-launch guide, by swipes and its button, and the home screen's entry animation.
inline constexpr const char* kThroughTheGuide = "advance 0.4; swipe left; swipe left; advance 0.3; tap Start; advance 1.6";

// The screen controller of the key window and what it presents ("ViewController > SocialComposeViewController").
inline std::string rootName() {
    auto window = platform::Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    std::string name = root ? root->className() : "nothing";
    for (auto c = root ? root->presentedViewController() : nullptr; c; c = c->presentedViewController())
        name += " > " + c->className();
    return name;
}

// How many of the lines hold `part`.
inline std::size_t count(const std::vector<std::string>& lines, const std::string& part) {
    return std::size_t(std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

// Through the guide and into the single editor, past its first-run tips.
inline void openTheSingleEditor(ProgramSession& s) {
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    s.run("tap man; advance 0.2; tap tips");
}

}  // namespace programtest
