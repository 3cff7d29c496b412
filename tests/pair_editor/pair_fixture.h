#pragma once
// The fixture of the two-person editor's tests: the editors' screen fixture (tests/editor/editor_screen_fixture.h)
// with the chooser's and the editor's resources. The editor is opened the way the user opens it: from the pair-kind
// chooser.

#include "app/screen_switch.h"
#include "app/twotype_view_controller.h"
#include "pair_editor/pair_page.h"
#include "pair_editor/two_view_controller.h"
#include "tests/editor/editor_screen_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pairtest {

class PairEditorTest : public editortest::EditorScreenTest {
protected:
    void SetUp() override {
        setUpEditorScreen("everLaunched4", "firstLaunch4");
        twotypeViewController::registerNibs();
        static const bool pairScreens =
            (addScreenRegistrar([] { pair_editor::twoViewController::registerScreen(); }), true);
        (void)pairScreens;
        registerApplicationScreens();
        pair_editor::twoViewController::registerNibs();
    }
    void TearDown() override {
        chooser.reset();
        editor.reset();
        tearDownEditorScreen();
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

    std::shared_ptr<twotypeViewController> chooser;
    std::shared_ptr<pair_editor::twoViewController> editor;
};

}  // namespace pairtest
