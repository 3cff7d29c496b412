#pragma once
// The fixture of the single-person editor's tests: a fresh virtual clock and screen model on a device profile, a
// temporary home with the seeded history file, the editor's, the home screen's and the catalogue's resources, the
// selection state cleared, and a capture of the script calls the editor sends.

#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_switch.h"
#include "app/view_controller2.h"
#include "catalogue/catalogue_resources.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "platform/ui/navigation_controller.h"
#include "editor/editor_core.h"
#include "editor/view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest {

// Every selection-state field the single editor touches goes back to its start value.
inline void resetSelectionState() {
    auto& data = GeneralData::sharedInstance();
    for (PersonSlot slot : {PersonSlot::c, PersonSlot::g}) {
        for (int k = 0; k < kPartCategoryCount; ++k) {
            data.setFlag(slot, k, 0);
            data.setRow(slot, k, 0);
            data.setCell(slot, k, std::nullopt);
        }
    }
    for (PersonSlot slot : {PersonSlot::c, PersonSlot::g}) {
        editor::setKeptColorText(slot, editor::kHairColorCategory, std::nullopt);
        editor::setKeptColorText(slot, editor::kSkinColorCategory, std::nullopt);
    }
    data.setEdit_ind(0);
    data.setTwo_ind(0);
    data.setS_ind(0);
    data.setSex_ind(0);
    data.setLast_cloth1(0);
    data.setLast_background1(0);
    data.setLast_like1(0);
    data.setLast_hat1(0);
    data.setLast_cloth2(0);
    data.setLast_background2(0);
    data.setLast_like2(0);
    data.setLast_hat2(0);
}

class EditorTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        // Tips seen already: the tests below look at the editor itself.
        (void)platform::UserDefaults::standard()->setBool("everLaunched2", true);
        (void)platform::UserDefaults::standard()->setBool("firstLaunch2", false);
        catalogue::registerCatalogueResources();
        ViewController2::registerNibs();
        static const bool editorScreens = (addScreenRegistrar([] { editor::ViewController::registerScreen(); }), true);
        (void)editorScreens;
        registerApplicationScreens();
        resetSelectionState();
        ASSERT_TRUE(history_file::seed().ok());
    }
    void TearDown() override {
        window.reset();
        editor.reset();
        UiTest::TearDown();
        resetSelectionState();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    }

    // Opens the editor for a man (1) or a woman (0) as the window's root and lets the page load.
    std::shared_ptr<editor::ViewController> open(int sex, int editIndex = 0) {
        if (!window) window = makeWindow();
        editor = std::make_shared<editor::ViewController>("ViewController");
        editor->setSex_ind(sex);
        editor->setEdit_index(editIndex);
        GeneralData::sharedInstance().setTwo_ind(0);
        window->setRootViewController(editor);
        runTurn();
        return editor;
    }

    // The script calls sent since the last clear.
    std::vector<std::string> scripts() const { return log.messages("script"); }
    void clearScripts() { log.clear(); }

    // A catalogue pick as the grid makes it: flag, row, s_ind, then the editor's layout pass.
    void pick(int category, int row) {
        auto& data = GeneralData::sharedInstance();
        const PersonSlot slot = editor->sex_ind() == 1 ? PersonSlot::c : PersonSlot::g;
        data.setS_ind(category);
        data.setFlag(slot, category, 1);
        data.setRow(slot, category, row);
        editor->viewWillLayoutSubviews();
    }

    // Asks the page a getter ("getHairA()").
    std::string ask(const std::string& getter) {
        return editor->webview()->stringByEvaluatingJavaScriptFromString(getter);
    }

    testsupport::TempDir home;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<editor::ViewController> editor;
};

}  // namespace editortest
