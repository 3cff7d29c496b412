// The single-person editor's layout pass: a catalogue pick turned into its script calls, rows without an id, the
// shortcut presets with the kept outfit, and the colour picker round trip with the picked colour kept.

#include "catalogue/part_id_tables.h"
#include "platform/ui/navigation_controller.h"
#include "tests/editor/editor_fixture.h"

#include <gtest/gtest.h>

using namespace editortest;
using Strings = std::vector<std::string>;

namespace {

std::shared_ptr<catalogue::HsbColorPickerController> presentedPicker(editor::ViewController& editor) {
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(editor.presentedViewController());
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<catalogue::HsbColorPickerController>(navigation->topViewController());
}

}  // namespace

// One pick per row: (sex, category, row) and the calls it sends.
struct PickCase {
    int sex;
    int category;
    int row;
    Strings calls;
};

class EditorPickTest : public EditorTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(EditorPickTest, PickSendsItsCalls) {
    const PickCase& c = GetParam();
    open(c.sex);
    clearScripts();
    pick(c.category, c.row);
    EXPECT_EQ(scripts(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Picks, EditorPickTest,
    ::testing::Values(PickCase{1, 4, 3, {"eyebrowChange(4)", "expressChange(0)"}},
                      PickCase{0, 4, 3, {"eyebrowChange(4)", "expressChange(0)"}},
                      PickCase{1, 7, 0, {"featureChange(0)"}},
                      PickCase{1, 0, 66, {"hairChange(1)"}},
                      PickCase{1, 1, 0, {"hairColorChange('#282828');"}},
                      PickCase{1, 3, 5, {"faceColorChange('#fedcb7');"}},
                      PickCase{1, 9, 26, {"clothChange('1');"}},
                      PickCase{1, 10, 0, {"hatChange(0);"}},
                      PickCase{1, 12, 46, {"backgroundChange(29)"}},
                      PickCase{1, 14, 0, {"bubbleChange(0)"}},
                      PickCase{1, 15, 0, {"noseChange(0)", "expressChange(0)"}},
                      // Rows that resolve to no id send nothing.
                      PickCase{1, 4, 9999, {}},
                      PickCase{1, 0, -1, {}},
                      PickCase{1, 1, 26, {}},
                      PickCase{0, 3, 22, {}},
                      PickCase{1, 16, 14, {}}));

TEST_F(EditorTest, PickWithoutFlagSendsNothing) {
    open(1);
    clearScripts();
    auto& data = GeneralData::sharedInstance();
    data.setFlag(PersonSlot::c, 7, 0);
    data.setS_ind(7);
    editor->viewWillLayoutSubviews();
    EXPECT_TRUE(scripts().empty());
}

TEST_F(EditorTest, PresetsTwoFiveThenZeroRestoreTheOutfitFromBeforeTheFirst) {
    open(1);
    const auto& tables = catalogue::PartIdTables::shared();
    auto presetCalls = [](const catalogue::ShortcutPreset& p) {
        return Strings{"clothChange(" + std::to_string(p.cloth) + ")",
                       "backgroundChange(" + std::to_string(p.background) + ")",
                       "hobbyChange(" + std::to_string(p.hobby) + ")", "hatChange(" + std::to_string(p.hat) + ")"};
    };
    clearScripts();
    pick(16, 2);
    EXPECT_EQ(scripts(), presetCalls(*tables.presetForShortcutRow(2)));
    EXPECT_EQ(editor->back_b_ind(), 0);
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(data.last_cloth1(), 26);
    EXPECT_EQ(data.last_background1(), 46);

    clearScripts();
    pick(16, 5);
    EXPECT_EQ(scripts(), presetCalls(*tables.presetForShortcutRow(5)));
    EXPECT_EQ(data.last_cloth1(), 26);  // the second preset keeps nothing

    clearScripts();
    pick(16, 0);
    EXPECT_EQ(scripts(), (Strings{"clothChange(1)", "backgroundChange(29)", "hobbyChange(0)", "hatChange(0)"}));
    EXPECT_EQ(data.row(PersonSlot::c, 9), 26);
    EXPECT_EQ(data.row(PersonSlot::c, 12), 46);
}

TEST_F(EditorTest, ClothPickBetweenPresetsMakesTheNextPresetKeepAgain) {
    open(0);
    pick(16, 2);
    pick(9, 10);
    EXPECT_EQ(editor->back_g_ind(), 1);
    pick(16, 5);
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(data.last_cloth2(), 10);
    EXPECT_EQ(data.last_cloth1(), 0);  // the man's kept rows are not touched
}

TEST_F(EditorTest, LastHairSwatchOpensThePickerAndDoneSendsThePickedColour) {
    open(1);
    clearScripts();
    const int lastRow = catalogue::PartIdTables::shared().rowCount(catalogue::ColorList::HAIRCOLOR_PIC_SHOW) - 1;
    pick(1, lastRow);
    EXPECT_TRUE(scripts().empty());
    runTurn();
    auto picker = presentedPicker(*editor);
    ASSERT_NE(picker, nullptr);

    picker->setResultColor(platform::Color::rgba(1, 0, 0));
    picker->done();
    EXPECT_EQ(scripts(), Strings{"hairColorChange('#FF0000');"});
    clock->advance(1);
    runTurn();
    EXPECT_EQ(editor->presentedViewController(), nullptr);
    EXPECT_EQ(GeneralData::sharedInstance().c_haircolor(), std::optional<std::string>("#FF0000"));

    // Layouts the platform makes by itself (first show, bounds change) do not open the picker again.
    clearScripts();
    editor->view()->setFrame(platform::Rect(0, 0, 320, 500));
    editor->view()->layoutIfNeeded();
    runTurn();
    EXPECT_EQ(editor->presentedViewController(), nullptr);

    // The replay of a record opened again uses the picked colour.
    GeneralData::sharedInstance().setEdit_ind(1);
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, history_file::read()->at(0));
    clearScripts();
    editor->didFinishLoad(*editor->webview());
    const auto calls = scripts();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[2], "hairColorChange('#FF0000');");
    EXPECT_EQ(editor->presentedViewController(), nullptr);
}

TEST_F(EditorTest, PickerResultOfHalfComponentsAndOtherCategories) {
    EXPECT_EQ(editor::ViewController::ToHex(127), "7F");
    EXPECT_EQ(editor::ViewController::ToHex(0), "00");
    EXPECT_EQ(editor::ViewController::ToHex(255), "FF");
    EXPECT_EQ(editor::colorHexText(platform::Color::rgba(1, 0.5, 0)), "#FF7F00");
    open(0);
    const int lastSkin = catalogue::PartIdTables::shared().rowCount(catalogue::ColorList::SKINCOLOR_PIC_SHOW) - 1;
    pick(3, lastSkin);
    runTurn();
    auto picker = presentedPicker(*editor);
    ASSERT_NE(picker, nullptr);
    clearScripts();
    picker->setResultColor(platform::Color::rgba(0, 0.5, 1));
    picker->done();
    EXPECT_EQ(scripts(), Strings{"faceColorChange('#007FFF');"});
    EXPECT_EQ(GeneralData::sharedInstance().g_facecolor(), std::optional<std::string>("#007FFF"));
    runTurn();
    // The skin pick now replays the picked colour.
    clearScripts();
    pick(3, lastSkin);  // a new pick opens the picker again (no call)
    EXPECT_TRUE(scripts().empty());
}

TEST_F(EditorTest, BubbleRowOneSendsTheStoredTextAndShowsTheBar) {
    open(1);
    clearScripts();
    pick(14, 1);
    // Bringing up the text bar begins editing, which sends the stored text too.
    EXPECT_EQ(scripts(), (Strings{"bubbleChange(1)", "bubbleEdit('')"}));
    EXPECT_EQ(editor->mytextui()->alpha(), 1);
    EXPECT_TRUE(editor->webview()->isUserInteractionEnabled());
    EXPECT_TRUE(editor->texta()->isEditing());
    // The tap recogniser is added once, however often the row is picked.
    pick(14, 1);
    EXPECT_EQ(editor->webview()->gestureRecognizers().size(), 1u);
}
