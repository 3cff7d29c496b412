// The editor's page that cannot be read when the woman editor opens (the process out of descriptors), as a control
// script meets it: while the loading cover is up Back lies beneath it; once the tries are spent the cover goes, the
// alert says why, and after its OK the tips' button and Back answer. A trouble that passes before the next try costs
// nothing but that second.

#include "editor/avatar_page.h"
#include "editor/page_load.h"
#include "platform/core/format.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "tests/app/program/program_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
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
    EXPECT_FALSE(s.attempt("tap back").ok());  // beneath the loading cover
    for (int made = 1; made < editor::kPageLoadTries; ++made) s.run(advanceToNextTry());
    platform::clearFileFaults();
    EXPECT_THAT(s.alertLines(), ::testing::Contains(HasSubstr("\"Page not shown\"")));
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

}  // namespace
