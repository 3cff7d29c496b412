#pragma once
// The fixture of the single-person editor's tests: the editors' screen fixture (tests/editor/editor_screen_fixture.h)
// with the editor's and the home screen's resources; the editor is made directly, as the home screen makes it.

#include "app/screen_switch.h"
#include "app/view_controller2.h"
#include "catalogue/hsb_color_picker_controller.h"
#include "editor/view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "tests/editor/editor_screen_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editortest {

class EditorTest : public EditorScreenTest {
protected:
    void SetUp() override {
        setUpEditorScreen("everLaunched2", "firstLaunch2");
        ViewController2::registerNibs();
        static const bool editorScreens = (addScreenRegistrar([] { editor::ViewController::registerScreen(); }), true);
        (void)editorScreens;
        registerApplicationScreens();
    }
    void TearDown() override {
        editor.reset();
        tearDownEditorScreen();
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

    std::shared_ptr<editor::ViewController> editor;
};

}  // namespace editortest
