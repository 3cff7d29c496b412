#pragma once
// The fixture of the two-person editor's tests: a fresh virtual clock and screen model, a temporary home with the
// seeded history file, the chooser's, the editor's and the catalogue's resources, the selection state cleared, and a
// capture of the script calls the editor sends. The editor is opened the way the user opens it: from the pair-kind
// chooser.

#include "app/general_data.h"
#include "app/history_file.h"
#include "app/screen_switch.h"
#include "app/twotype_view_controller.h"
#include "catalogue/catalogue_resources.h"
#include "editor/editor_core.h"
#include "pair_editor/pair_page.h"
#include "pair_editor/two_view_controller.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pairtest {

inline void resetSelectionState() {
    auto& data = GeneralData::sharedInstance();
    for (int s = 0; s < kPersonSlotCount; ++s) {
        const auto slot = static_cast<PersonSlot>(s);
        for (int k = 0; k < kPartCategoryCount; ++k) {
            data.setFlag(slot, k, 0);
            data.setRow(slot, k, 0);
            data.setCell(slot, k, std::nullopt);
        }
        editor::setKeptColorText(slot, editor::kHairColorCategory, std::nullopt);
        editor::setKeptColorText(slot, editor::kSkinColorCategory, std::nullopt);
    }
    data.setEdit_ind(0);
    data.setTwo_ind(0);
    data.setTwo_type_ind(0);
    data.setTwo_op_ind(0);
    data.setS_ind(0);
    data.setSex_ind(0);
    editor::setKeptOutfit(1, {});
    editor::setKeptOutfit(0, {});
}

class PairEditorTest : public testsupport::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        // Guide seen already: the tests below look at the editor itself.
        (void)platform::UserDefaults::standard()->setBool("everLaunched4", true);
        (void)platform::UserDefaults::standard()->setBool("firstLaunch4", false);
        catalogue::registerCatalogueResources();
        twotypeViewController::registerNibs();
        static const bool pairScreens =
            (addScreenRegistrar([] { pair_editor::twoViewController::registerScreen(); }), true);
        (void)pairScreens;
        registerApplicationScreens();
        pair_editor::twoViewController::registerNibs();
        resetSelectionState();
        ASSERT_TRUE(history_file::seed().ok());
    }
    void TearDown() override {
        window.reset();
        chooser.reset();
        editor.reset();
        UiTest::TearDown();
        resetSelectionState();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        ASSERT_TRUE(platform::Device::select("iphone5-ios7").ok());
    }

    // Opens the pair kind's editor from the chooser (0 two men, 1 two women, 2 man and woman) and lets the page load.
    std::shared_ptr<pair_editor::twoViewController> open(int kind) {
        if (!window) window = makeWindow();
        chooser = std::make_shared<twotypeViewController>();
        window->setRootViewController(chooser);
        runTurn();
        log.clear();
        if (kind == 0) chooser->two_mm_Message();
        if (kind == 1) chooser->two_ff_Message();
        if (kind == 2) chooser->two_mf_Message();
        editor = std::dynamic_pointer_cast<pair_editor::twoViewController>(window->rootViewController());
        if (!editor) return nullptr;
        runTurn();
        return editor;
    }

    std::vector<std::string> scripts() const { return log.messages("script"); }
    void clearScripts() { log.clear(); }

    // A catalogue pick as the grid makes it for the current person: flag, row, s_ind, then the layout pass.
    void pick(int category, int row) {
        auto& data = GeneralData::sharedInstance();
        const auto slot = *pair_editor::twoViewController::slotFor(data.two_type_ind(), data.two_op_ind());
        data.setS_ind(category);
        data.setFlag(slot, category, 1);
        data.setRow(slot, category, row);
        editor->viewWillLayoutSubviews();
    }

    // The page raises a navigation, as a page-eval of `window.location.href = url` would.
    void raise(const std::string& url) {
        (void)editor->webview()->stringByEvaluatingJavaScriptFromString("window.location.href = '" + url + "';");
        runTurn();
    }

    std::string ask(const std::string& getter) {
        return editor->webview()->stringByEvaluatingJavaScriptFromString(getter);
    }

    testsupport::TempDir home;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<twotypeViewController> chooser;
    std::shared_ptr<pair_editor::twoViewController> editor;
};

}  // namespace pairtest
