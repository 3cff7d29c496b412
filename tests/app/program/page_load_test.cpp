// The editor's page that cannot be read when the woman editor opens (the process out of descriptors), as a control
// script meets it: while the loading cover is up Back lies beneath it, and the refusal names the cover; once the tries
// are spent the cover goes, the alert names the page, and after its OK the tips' button and Back answer. A trouble
// that passes before the next try costs nothing but that second. With no page shown, Save and Share are refused with
// the reason, and nothing reaches the history, the album or a share; the same holds for a page missing from the
// bundle, which is given up at once.

#include "editor/avatar_page.h"
#include "editor/page_load.h"
#include "pair_editor/pair_page.h"
#include "platform/core/format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/ui/alert_view.h"
#include "tests/app/program/program_session.h"
#include "tests/support/avatar_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using namespace programtest;
using ::testing::HasSubstr;

std::string advanceToNextTry() { return platform::format("advance %g", editor::kPageLoadRetrySeconds); }

TEST(PageLoadProgram, AnEditorPageThatCannotBeReadIsSaidAndBackAnswers) {
    ProgramSession s;
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    const auto page = platform::Bundle::main().pathForResource(editor::avatar_page::kResourceName, "html");
    ASSERT_TRUE(page);
    platform::plantFileFault(*page, platform::FileFaultAt::Open, EMFILE, editor::kPageLoadTries);
    s.run("tap woman; advance 0.2");
    ASSERT_EQ(rootName(), "ViewController");
    const platform::Status beneath = s.attempt("tap back");
    ASSERT_FALSE(beneath.ok());
    EXPECT_THAT(beneath.error().message, HasSubstr("lies beneath the loading cover"));
    for (int made = 1; made < editor::kPageLoadTries; ++made) s.run(advanceToNextTry());
    platform::clearFileFaults();
    EXPECT_THAT(s.alertLines(),
                ::testing::Contains(HasSubstr("\"Page not shown\" \"The avatar's page could not be loaded. Go back and "
                                              "open it again.\"")));
    s.run("alert-button 0; tap tips; tap back; advance 1");
    EXPECT_EQ(rootName(), "ViewController2");
}

TEST(PageLoadProgram, AnEditorPageReadAtTheNextTryOpensAsUsual) {
    ProgramSession s;
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    const auto page = platform::Bundle::main().pathForResource(editor::avatar_page::kResourceName, "html");
    ASSERT_TRUE(page);
    platform::plantFileFault(*page, platform::FileFaultAt::Open, EMFILE, 1);
    s.run("tap woman; advance 0.2");
    s.run(advanceToNextTry());
    platform::clearFileFaults();
    EXPECT_TRUE(s.alertLines().empty());
    s.run("tap tips; page-eval getHairA()");
    EXPECT_EQ(s.lastHostLine(), "-> \"10001\"");  // the new woman's hair: the page started
    s.run("tap back; advance 1");
    EXPECT_EQ(rootName(), "ViewController2");
}

// What is on the screen's top alert, for the refusals' asserts.
std::string topAlertText() {
    auto alert = platform::AlertView::topAlert();
    return alert ? alert->title() + ": " + alert->message() : std::string("no alert");
}

constexpr const char* kNoAvatar = "No avatar is shown: its page has not loaded. Go back and open it again.";

// Once an editor's page has been given up there is no avatar: Save and Share are refused with an alert that says why;
// the history file, the album and the share file are as they were and no share panel opens (so nothing can be sent).
TEST(PageLoadProgram, WithoutItsPageAnEditorSavesAndSharesNothing) {
    const struct {
        const char* name;
        const char* page;
        const char* open;
        const char* tips;
        const char* editor;
        const char* pageMessage;
    } cases[] = {
        {"single", editor::avatar_page::kResourceName, "tap man; advance 0.2", "tips", "ViewController",
         "The avatar's page could not be loaded. Go back and open it again."},
        {"pair", pair_editor::pair_page::kResourceName, "tap pair; advance 0.8; tap two_mf; advance 0.2", "guide",
         "twoViewController", "The pair's page could not be loaded. Go back and open it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSession s;
        ASSERT_TRUE(s.started());
        s.run(kThroughTheGuide);
        const auto page = platform::Bundle::main().pathForResource(c.page, "html");
        ASSERT_TRUE(page);
        const std::filesystem::path history = testsupport::historyFile(s.home.path());
        const std::string historyBefore = testsupport::readFile(history);
        ASSERT_FALSE(historyBefore.empty());
        platform::plantFileFault(*page, platform::FileFaultAt::Open, EMFILE, editor::kPageLoadTries);
        s.run(c.open);
        for (int made = 1; made < editor::kPageLoadTries; ++made) s.run(advanceToNextTry());
        platform::clearFileFaults();
        ASSERT_EQ(rootName(), c.editor);
        EXPECT_EQ(topAlertText(), std::string("Page not shown: ") + c.pageMessage);
        s.run(std::string("tap OK; tap ") + c.tips);

        s.log.clear();
        s.run("tap save; advance 1");
        EXPECT_EQ(topAlertText(), std::string("Not saved: ") + kNoAvatar);
        s.run("tap OK; tap share; advance 1");
        EXPECT_EQ(topAlertText(), std::string("Nothing to share: ") + kNoAvatar);
        EXPECT_FALSE(findShown("PNAlertView"));
        s.run("tap OK; advance 1");
        EXPECT_EQ(rootName(), c.editor);
        const auto lines = s.log.messages("editor");
        const std::string file = std::string(c.page) + ".html";
        EXPECT_THAT(lines, ::testing::Contains("save refused: the page " + file + " is not shown"));
        EXPECT_THAT(lines, ::testing::Contains("share refused: the page " + file + " is not shown"));
        EXPECT_EQ(s.albumPictures(), 0u);
        EXPECT_EQ(testsupport::readFile(history), historyBefore);
        EXPECT_FALSE(std::filesystem::exists(platform::Home::documents() / "0.png"));
        EXPECT_TRUE(s.log.messages("photos").empty());
    }
}

// The program on a bundle whose single editor's page cannot show the avatar, as a person meets it: a bundle that lacks
// the page (given up at once: no later try would find it), one whose drawing script throws as it loads, and one whose
// drawing throws each time it draws (both tried again, then given up). The alert names the page; the cover goes with
// it, so nothing reads "Loading..." beneath the alert or after its OK; Save and Share after its OK are refused with the
// reason: no picture in the album, the history as it was, no share.
TEST(PageLoadProgram, ABundleWhoseEditorPageCannotShowTheAvatarSavesAndSharesNothing) {
    const std::string page = std::string(editor::avatar_page::kResourceName) + ".html";
    const std::string tries = platform::format("advance %g\nadvance %g\n", editor::kPageLoadRetrySeconds,
                                               editor::kPageLoadRetrySeconds);
    const struct {
        const char* name;
        std::string file;
        std::optional<std::string> text;
        std::string afterOpening;  // the script's lines until the page is given up
        std::string givenUp;      // the log's line that gives it up
        std::string told;         // what the alert adds to naming the page: why it is not shown
    } cases[] = {
        {"the page is missing", page, std::nullopt, "",
         "editor: the page " + page + " could not be loaded (tries: 0): it is missing from the bundle; the loading "
         "cover goes",
         ""},
        {"the drawing script throws as it loads", "avatar_draw.js", testsupport::drawScriptThatThrowsAsItLoads(), tries,
         "editor: the page " + page + " could not be loaded (tries: 3): it is not shown: its script failed while it "
         "loaded: Error: the drawing script is broken",
         " One of its scripts failed."},
        {"the drawing throws", "avatar_draw.js", testsupport::drawScriptThatThrowsAsItDraws(), tries,
         "editor: the page " + page + " could not be loaded (tries: 3): it is not shown: its drawing failed: Error: "
         "the scene cannot be drawn",
         " It could not draw."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir home, work;
        const std::filesystem::path bundle = testsupport::plantedBundle(work / "bundle", {{c.file, c.text}});
        const auto r = testsupport::runAvatar(
            home.path(), work.path(),
            std::string("advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 1.6\n") +
                "tap man\nadvance 0.2\n" + c.afterOpening + "screenshot told.png\ntap OK\nscreenshot after.png\n" +
                "tap tips\ntap save\nadvance 1\ntap OK\ntap share\nadvance 1\nscreenshot refused.png\ntap OK\nquit\n",
            {"--bundle", bundle.string()});
        std::string all;
        for (const auto& line : r.log) all += line + "\n";
        ASSERT_EQ(r.status, 0) << r.err << all;
        // The reason, with the script's own place, is in the log; the person reads which page.
        EXPECT_NE(std::find_if(r.log.begin(), r.log.end(),
                               [&](const std::string& line) { return line.rfind(c.givenUp, 0) == 0; }),
                  r.log.end())
            << all;
        EXPECT_TRUE(r.has("alert: show \"Page not shown\" \"The avatar's page could not be loaded. Go back and open it "
                          "again." + c.told + "\" buttons: \"OK\""))
            << all;
        EXPECT_TRUE(r.has("alert: show \"Not saved\" \"" + std::string(kNoAvatar) + "\" buttons: \"OK\"")) << all;
        EXPECT_TRUE(r.has("alert: show \"Nothing to share\" \"" + std::string(kNoAvatar) + "\" buttons: \"OK\"")) << all;
        EXPECT_TRUE(r.has("editor: save refused: the page " + page + " is not shown")) << all;
        EXPECT_TRUE(r.has("editor: share refused: the page " + page + " is not shown")) << all;
        EXPECT_FALSE(std::filesystem::exists(home / "Media/DCIM"));
        EXPECT_FALSE(std::filesystem::exists(home / "Documents/0.png"));
        EXPECT_EQ(testsupport::readHistoryRecords(home.path()).size(), 5u);  // the seeded records only
        // Once the person has been told, the loading cover is gone: not under the alert, not after its OK.
        EXPECT_FALSE(testsupport::showsLoadingCover(home / "after.png"));
        EXPECT_TRUE(std::filesystem::exists(home / "told.png"));
        EXPECT_TRUE(std::filesystem::exists(home / "refused.png"));
        for (const auto& line : r.log) {
            EXPECT_EQ(line.find("photos:"), std::string::npos) << line;
            EXPECT_NE(line.rfind("natter: sendReq", 0), 0u) << line;
            EXPECT_NE(line.rfind("alert: show \"Saved\"", 0), 0u) << line;
        }
    }
}

}  // namespace
