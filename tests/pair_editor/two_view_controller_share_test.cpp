// Sharing a pair: the halo goes, Documents "0.png" is written and the shared share panel opens; the Natter and JY
// targets capture the page again at the tap.

#include "app/pn_alert_view.h"
#include "editor/share_flow.h"
#include "jyconnect/jy_api_interface.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/graphics/image.h"
#include "platform/ui/alert_view.h"
#include "tests/pair_editor/pair_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pairtest {
namespace {

// Opens a kind 2 editor, runs its share action and then taps the panel's targets by calling the
// panel's button methods directly. Every test goes through shareOpened(), which returns null when
// the editor does not open, so each test asserts the panel before using it. To tell a new capture
// from the one made on opening, the target tests delete the share file in between and look for it
// afterwards. Results are read from the picture file, the log, the JY object held by the share
// flow and the visible alerts.
class PairShareTest : public PairEditorTest {
protected:
    std::shared_ptr<PNAlertView> shareOpened() {
        if (!open(2)) return nullptr;
        clearScripts();
        editor->shareApp();
        return sharePanel();
    }
};

TEST_F(PairShareTest, ShareClearsTheHaloWritesThePictureAndOpensThePanel) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    // shareOpened() drops the calls made while the editor opened, so the first call here belongs
    // to shareApp(). The emptiness check has to stop the test, because front() on an empty vector
    // is undefined.
    ASSERT_FALSE(scripts().empty());
    EXPECT_EQ(scripts().front(), "cleanHalo();");
    EXPECT_EQ(ask("getHalo();"), "0");
    auto picture = platform::Image::fromFile(editor::ShareFlow::shareFile());
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)->pixelWidth(), 568);
    EXPECT_EQ((*picture)->pixelHeight(), 568);
}

TEST_F(PairShareTest, NatterTargetsCaptureThePageAgainAtTheTap) {
    const struct {
        const char* name;
        void (PNAlertView::*tap)();
        const char* category;
        const char* line;
    } cases[] = {
        {"chat", &PNAlertView::leftBtnClicked, "natter", "sendReq scene=0 media thumb=160x160"},
        {"moments", &PNAlertView::rightBtnClicked, "natter", "sendReq scene=1 media thumb=160x160"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();  // a new window each time, without the last case's leaving panel
        auto panel = shareOpened();
        ASSERT_NE(panel, nullptr);
        // With the file written by shareApp() gone, only a new capture at the tap can satisfy the
        // fileExists check.
        std::filesystem::remove(editor::ShareFlow::shareFile());
        (panel.get()->*c.tap)();
        EXPECT_TRUE(platform::fileExists(editor::ShareFlow::shareFile())) << "written again at the tap";
        EXPECT_EQ(linesWith(c.category, c.line).size(), 1u);
    }
}

TEST_F(PairShareTest, JyTargetsCaptureThePageAgainAtTheTap) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    std::filesystem::remove(editor::ShareFlow::shareFile());
    panel->jybubleBtnClicked();
    EXPECT_TRUE(platform::fileExists(editor::ShareFlow::shareFile()));
    ASSERT_TRUE(editor->shareFlow()->jyApiObject());
    // cflag tells the two JY targets apart: 0 after the jybubble button, 1 after the jyplaza
    // button below.
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->cflag(), 0u);
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->title(), "") << "nothing sets the binding texts";
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->data(), *platform::readFile(editor::ShareFlow::shareFile(), platform::kMaxPictureFileLength));

    // The binding texts, when set, are the JY object's title and description.
    editor->setBinding_title("pair");
    editor->setBinding_description("two of us");

    // The comma runs shareApp() first and then yields the panel it opened. shareOpened() would not
    // do here: it calls open(2) again, and the binding texts were set on the present editor.
    panel = (editor->shareApp(), sharePanel());
    ASSERT_NE(panel, nullptr);
    std::filesystem::remove(editor::ShareFlow::shareFile());
    panel->jyplazaBtnClicked();
    EXPECT_TRUE(platform::fileExists(editor::ShareFlow::shareFile()));
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->cflag(), 1u);
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->title(), "pair");
    EXPECT_EQ(editor->shareFlow()->jyApiObject()->description(), "two of us");
}

TEST_F(PairShareTest, JyNotInstalledShowsItsAlert) {
    // No JY app is installed: the session's script package answers 1.
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    panel->jybubleBtnClicked();
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Error");
    EXPECT_EQ(alerts.back()->message(), "未安装JY");
}

TEST_F(PairShareTest, APictureThatCannotBeMadeAtTheTapIsNotShared) {
    auto panel = shareOpened();
    ASSERT_NE(panel, nullptr);
    // The Documents folder becomes a file: the picture of the tap cannot be written.
    const auto documents = platform::Home::documents();
    // The folder has to be removed before a plain file can take its path. This comes after
    // shareOpened(), so the panel's own picture was still written normally.
    std::filesystem::remove_all(documents);
    std::ofstream(documents) << "not a folder";
    panel->leftBtnClicked();
    EXPECT_TRUE(linesWith("natter", "sendReq").empty()) << "the picture of the panel is not sent in its place";
    const auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Nothing to share");
}

}  // namespace
}  // namespace pairtest
