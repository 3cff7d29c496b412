#pragma once
// The fixture of the history screen's tests: the single editor's fixture (virtual clock, temporary home with the
// seeded history file, the editor registered) plus the history screen, a stand-in pair editor that records the
// properties it was made with, and every pair slot of the selection state cleared.

#include "history/history_restore.h"
#include "history/pic_view_controller.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/new_avatar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace historytest {

// Stands for the pair editor, which this test program does not link.
class StandInPairEditor : public platform::ViewController {
public:
    explicit StandInPairEditor(const std::string& nibName, ScreenProperties properties)
        : platform::ViewController(""), nibAsked(nibName), properties(std::move(properties)) {}
    std::string className() const override { return "twoViewController"; }
    std::string nibAsked;
    ScreenProperties properties;
};

inline void resetPairSlots() {
    auto& data = GeneralData::sharedInstance();
    for (PersonSlot slot : {PersonSlot::lc, PersonSlot::rc, PersonSlot::lg, PersonSlot::rg, PersonSlot::lc2,
                            PersonSlot::rg2}) {
        for (int k = 0; k < kPartCategoryCount; ++k) {
            data.setFlag(slot, k, 0);
            data.setRow(slot, k, 0);
        }
        editor::setKeptColorText(slot, editor::kHairColorCategory, std::nullopt);
        editor::setKeptColorText(slot, editor::kSkinColorCategory, std::nullopt);
    }
    data.setTwo_type_ind(0);
    data.setTwo_op_ind(0);
}

class HistoryTest : public editortest::EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        static const bool historyScreens =
            (addScreenRegistrar([] { history::picViewController::registerScreen(); }), true);
        (void)historyScreens;
        registerApplicationScreens();
        resetPairSlots();
    }
    void TearDown() override {
        history.reset();
        ScreenRegistry::remove("twoViewController");
        resetPairSlots();
        EditorTest::TearDown();
    }

    // Registers the stand-in pair editor.
    void registerStandInPairEditor() {
        ScreenRegistry::add("twoViewController", [](const std::string& nibName, const ScreenProperties& properties) {
            return std::make_shared<StandInPairEditor>(nibName, properties);
        });
    }

    // Opens the history screen as the window's root and lets its page load.
    std::shared_ptr<history::picViewController> openHistory() {
        if (!window) window = makeWindow();
        history = std::make_shared<history::picViewController>("picViewController");
        window->setRootViewController(history);
        runTurn();
        return history;
    }

    // Evaluates a script in the history page, as the host's page-eval does.
    std::string pageEval(const std::string& script) {
        return history->webview1()->stringByEvaluatingJavaScriptFromString(script);
    }

    // Replaces the history file.
    void writeHistory(const std::vector<std::string>& records) { ASSERT_TRUE(history_file::write(records).ok()); }

    std::string defaultsString(const char* key) {
        return platform::UserDefaults::standard()->stringForKey(key).value_or("<none>");
    }

    std::shared_ptr<history::picViewController> history;
};

// A single record with the default man's parts and the given id, sex and hair id.
inline std::string singleRecord(int id, int sexual, int hair, const std::string& hairColor = "282828") {
    avatar_record::PersonParts p = editortest::newAvatarParts(true);
    p.hair = hair;
    p.hairColor = hairColor;
    return avatar_record::singleRecord(id, sexual, p);
}

}  // namespace historytest
