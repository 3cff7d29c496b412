// Every cover the application and its libraries put over the screen is named as a person names it: a command that names
// a thing beneath it is refused with that name, and a touch that lands on it says it lies there, never its class
// ("View", "Toolbar"). Each cover is raised over the home screen (or, for the history's loading cover, as a person
// meets it: the history's page cannot be read while it opens).

#include "app/progress_hud.h"
#include "app/rg_progress_hud.h"
#include "editor/page_load.h"
#include "history/pic_view_controller.h"
#include "jyconnect/screens/set_head_image.h"
#include "platform/core/format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "share/platforms/oauth_view_controller.h"
#include "share/platforms/progress_hud.h"
#include "share/platforms/share_menu.h"
#include "tests/app/program/program_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace programtest;
using ::testing::HasSubstr;

std::shared_ptr<platform::View> homeView() {
    return platform::Application::shared().keyWindow()->rootViewController()->view();
}

struct CoverCase {
    const char* what;
    // Raises the cover on the home screen; answers what takes it away again.
    std::function<std::function<void()>(ProgramSession&)> raise;
    const char* command;   // a finger's command beneath the cover (or on it)
    std::string expected;  // what the refusal or the host's line says
};

TEST(CoverNames, EveryCoverIsNamedAsAPersonNamesIt) {
    const CoverCase cases[] = {
        {"the share service's progress box",
         [](ProgramSession&) {
             auto hud = RAVazivuBXProgressHUD::initWithView(homeView());
             homeView()->addSubview(hud);
             hud->show(false);
             return std::function<void()>([hud] { hud->removeFromSuperview(); });
         },
         "tap man", "lies beneath the progress box"},
        {"the sign-in screen's loading cover",
         [](ProgramSession&) {
             auto mask = std::make_shared<RZMaskView>(homeView()->bounds());
             homeView()->addSubview(mask);
             return std::function<void()>([mask] { mask->removeFromSuperview(); });
         },
         "tap man", "lies beneath the loading cover"},
        {"the share menu",
         [](ProgramSession& s) {
             auto menu = RAVazivuIconActionSheet::initWithItems(std::vector<std::string>{"sms"},
                                                                 [](const std::string&) {});
             menu->showInView(homeView());
             s.run("advance 0.5");
             return std::function<void()>([menu] {
                 if (auto* cover = menu->superview()) cover->removeFromSuperview();
             });
         },
         "tap man", "lies beneath the share menu"},
        {"the head picture's notice",
         [](ProgramSession&) {
             auto notice = UINotifyView::notifyViewWithImage(nullptr, "Uploaded");
             notice->setFrame(homeView()->bounds());
             notice->setCurrentOpacity(0.75);
             homeView()->addSubview(notice);
             return std::function<void()>([notice] { notice->removeFromSuperview(); });
         },
         "tap man", "lies beneath the notice"},
        {"the progress box with a mask",
         [](ProgramSession& s) {
             RGProgressHUD::showWithMaskType(RGProgressHUDMaskTypeClear);
             s.run("advance 0.5");
             return std::function<void()>([&s] {
                 RGProgressHUD::dismiss();
                 s.run("advance 1");
             });
         },
         "tap man", "lies beneath the progress box"},
        {"the status box",
         [](ProgramSession& s) {
             ProgressHUD::discardShared();  // made for this session's window
             ProgressHUD::show(std::string("Wait"));
             s.run("advance 0.5");
             return std::function<void()>([&s] {
                 ProgressHUD::dismiss();
                 s.run("advance 1");
                 ProgressHUD::discardShared();
             });
         },
         "tap-at 160 284", "nothing responded: the status box lies there"},
        {"the history's loading cover",
         [](ProgramSession& s) {
             const auto page = platform::Bundle::main().pathForResource(history::picViewController::kPageName,
                                                                        history::picViewController::kPageType);
             EXPECT_TRUE(page);
             if (page) platform::plantFileFault(*page, platform::FileFaultAt::Open, EMFILE, editor::kPageLoadTries);
             s.run("tap history; advance 0.9");
             return std::function<void()>([&s] {
                 for (int made = 1; made < editor::kPageLoadTries; ++made)
                     s.run(platform::format("advance %g", editor::kPageLoadRetrySeconds));
                 platform::clearFileFaults();
                 s.run("alert-button 0");
             });
         },
         "tap back", "lies beneath the loading cover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramSession s;
        ASSERT_TRUE(s.started());
        s.run(kThroughTheGuide);
        const auto lower = c.raise(s);
        s.log.clear();
        const platform::Status done = s.attempt(c.command);
        const std::string said = done.ok() ? s.lastHostLine() : done.error().message;
        EXPECT_THAT(said, HasSubstr(c.expected));
        lower();
    }
}

}  // namespace
