// Restoring a saved avatar: the record a history id opens, the rows the page's answers give, the selection state and
// the user defaults written, the editor opened in edit mode, and the round trip from the editor's save.

#include "tests/history/history_fixture.h"

#include "editor/avatar_page.h"
#include "platform/system/photo_album.h"

#include <map>

using namespace historytest;
using history::Column;

namespace {

const std::string& defaultRecord(int index) { return avatar_record::defaultRecord(index); }

// A saved pair record of a pair kind, made from that kind's default record with the positive id.
std::string savedPair(int kind) {
    // The kind used by the editor and the type stored in the record are numbered differently: kind
    // 0 is stored as type 1, kind 1 as type 2 and kind 2 as type 0. For kind 0 the record at index
    // 3 is taken, and its id -4 becomes 4.
    const int type = avatar_record::pairType(kind);
    std::string record = defaultRecord(2 + (type == 0 ? 0 : type));  // -3 type 0, -4 type 1, -5 type 2
    const std::string from = "{'id':-" + std::to_string(3 + type) + ",";
    // The replacement below overwrites the first characters blindly, so the record must really
    // start with the negative id. It is an EXPECT because the ASSERT macros return without a value
    // and cannot be used in a function that returns a string.
    EXPECT_EQ(record.rfind(from, 0), 0u);
    record.replace(0, from.size(), "{'id':" + std::to_string(3 + type) + ",");
    return record;
}

}  // namespace

// ---- finding the record ----

TEST(HistoryFindRecord, KindsAndSkips) {
    // The set holds the near misses of a lookup by id: two records share id 1, id 11 begins with
    // the same digit, and the two pairs carry one known type and one unknown.
    const std::vector<std::string> records = {singleRecord(1, 2, 1), singleRecord(1, 0, 10001), singleRecord(11, 1, 1),
                                              "{'id':3,'count':2,'type':1,'personTagA':{}}",
                                              "{'id':6,'count':2,'type':7,'personTagA':{}}"};
    auto one = history::findRecord(records, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->index, 1u);  // the record with 'sexual' 2 is skipped
    EXPECT_FALSE(one->pair);
    EXPECT_EQ(one->sexInd, 0);

    auto three = history::findRecord(records, 3);  // a pair is told by its type, whatever its id
    ASSERT_TRUE(three);
    EXPECT_TRUE(three->pair);
    EXPECT_EQ(three->pairKind, 0);
    EXPECT_EQ(three->sexInd, 1);

    EXPECT_FALSE(history::findRecord(records, 6));  // type 7
    // No record has id 111, and the records with ids 1 and 11 must not answer for it through a
    // partial match of digits.
    EXPECT_FALSE(history::findRecord(records, 111));
    EXPECT_FALSE(history::findRecord({singleRecord(1, 2, 1)}, 1));  // a lone record with 'sexual' 2
    // The mirror case: the search for id 1 stopped at index 1, and id 11 must pass both records
    // with id 1 and reach index 2.
    auto eleven = history::findRecord(records, 11);
    ASSERT_TRUE(eleven);
    EXPECT_EQ(eleven->index, 2u);
}

// Follows a pair record from its stored type to the slots that will be filled. The record is
// minimal, so the kind, sexInd and slots can come only from 'type': type 2, for instance, gives
// kind 1, sexInd 0 and the slots lg and rg.
TEST(HistoryFindRecord, PairTypesGiveKindsAndSlots) {
    struct Case {
        int type, kind, sex;
        PersonSlot a, b;
    };
    for (const Case& c : {Case{0, 2, 1, PersonSlot::lc2, PersonSlot::rg2}, Case{1, 0, 1, PersonSlot::lc, PersonSlot::rc},
                          Case{2, 1, 0, PersonSlot::lg, PersonSlot::rg}}) {
        const std::string record = "{'id':5,'count':2,'type':" + std::to_string(c.type) + ",'personTagA':{}}";
        auto choice = history::findRecord({record}, 5);
        ASSERT_TRUE(choice) << c.type;
        EXPECT_EQ(choice->pairKind, c.kind);
        EXPECT_EQ(choice->sexInd, c.sex);
        // The order of the plan matters together with its columns: the first entry is read through
        // the page's A getters and the second through the B getters, so a swap would exchange the
        // two persons.
        auto plan = history::slotPlan(*choice);
        ASSERT_EQ(plan.size(), 2u);
        EXPECT_EQ(plan[0].slot, c.a);
        EXPECT_EQ(plan[1].slot, c.b);
        EXPECT_EQ(plan[0].column, Column::PairA);
        EXPECT_EQ(plan[1].column, Column::PairB);
    }
}

// The script name is the category's getter with the person's letter. Category 14 departs from this
// in a pair: column A asks getBdBubble, while column B asks getBubbleB when the last argument is 0
// and getBdBubble when it is 1 or 2. The other categories tried here keep the plain pattern.
TEST(HistoryGetters, ScriptsPerColumn) {
    EXPECT_EQ(history::getterScript(0, Column::Single, 0), "getHairA();");
    EXPECT_EQ(history::getterScript(3, Column::PairB, 0), "getFaceColorB();");
    EXPECT_EQ(history::getterScript(14, Column::Single, 0), "getBubbleA();");
    EXPECT_EQ(history::getterScript(14, Column::PairA, 0), "getBdBubble();");
    EXPECT_EQ(history::getterScript(14, Column::PairB, 0), "getBubbleB();");
    EXPECT_EQ(history::getterScript(14, Column::PairB, 1), "getBdBubble();");
    EXPECT_EQ(history::getterScript(14, Column::PairB, 2), "getBdBubble();");
    EXPECT_EQ(history::getterScript(15, Column::PairA, 2), "getNoseA();");
}

// ---- rows from the page's answers ----

class HistoryRowsTest : public HistoryTest {};

TEST_F(HistoryRowsTest, IdsAndColoursBecomeRowsAndUnknownOnesLeaveNoChoice) {
    auto& data = GeneralData::sharedInstance();
    // Stale rows from an earlier edit.
    for (int k = 0; k < 17; ++k) {
        // Flag 1 and row 999 are planted in all 17 categories, so a category that the restore
        // clears can be told from one it leaves alone. On an empty slot, a lookup that failed
        // without clearing would look the same as a correct one.
        data.setFlag(PersonSlot::lc, k, 1);
        data.setRow(PersonSlot::lc, k, 999);
    }
    // One answer for each of the 16 expected scripts. The lookup uses at(), which throws on a
    // script that is not listed, so a wrong getter name ends the test instead of passing as an
    // empty answer.
    std::map<std::string, std::string> answers = {
        {"getHairA();", "999999"},     {"getHairColorA();", "#not-a-colour"}, {"getFaceA();", "20010"},
        {"getFaceColorA();", "#fedcb7"}, {"getEyebrowA();", "1"},              {"getEyeA();", "34"},
        {"getMouthA();", "57"},        {"getFeatureA();", ""},                {"getGlassA();", "0"},
        {"getClothA();", "20067"},     {"getHatA();", "20091"},               {"getHobbyA();", "0"},
        {"getBackgroundA();", "29"},   {"getExpressA();", "0"},               {"getBdBubble();", "1"},
        {"getNoseA();", "0x"}};
    std::vector<std::string> asked;
    history::restorePerson({PersonSlot::lc, Column::PairA, 1}, 0, [&](const std::string& script) {
        asked.push_back(script);
        return answers.at(script);
    });
    // One question per category from 0 to 15, in category order: hair first and nose last.
    ASSERT_EQ(asked.size(), 16u);
    EXPECT_EQ(asked.front(), "getHairA();");
    EXPECT_EQ(asked.back(), "getNoseA();");

    const auto& tables = catalogue::PartIdTables::shared();
    // Not found: no choice, never a row outside the list.
    EXPECT_EQ(data.flag(PersonSlot::lc, 0), 0);
    // Row 0 is also a valid choice, so the flag has to be checked with it: flag 0 and row 0 mean
    // no choice, while flag 1 and row 0 mean the first row, as for the feature below.
    EXPECT_EQ(data.row(PersonSlot::lc, 0), 0);
    EXPECT_EQ(data.flag(PersonSlot::lc, 1), 0);
    EXPECT_EQ(data.row(PersonSlot::lc, 1), 0);
    // Found.
    EXPECT_EQ(data.flag(PersonSlot::lc, 3), 1);
    EXPECT_EQ(data.row(PersonSlot::lc, 3), 5);
    EXPECT_EQ(data.row(PersonSlot::lc, 9), 98);    // man cloth 20067
    EXPECT_EQ(data.row(PersonSlot::lc, 10), 143);  // hat 20091
    EXPECT_EQ(data.row(PersonSlot::lc, 14), 2);    // pair bubble 1: the last of its two rows
    EXPECT_EQ(data.row(PersonSlot::lc, 2), *tables.row(catalogue::IdList::FACE_PIC_ARRAY, 20010));
    // An empty answer counts as id 0 (feature row 0); "0x" reads as 0 (nose row 0).
    EXPECT_EQ(data.flag(PersonSlot::lc, 7), 1);
    EXPECT_EQ(data.row(PersonSlot::lc, 7), 0);
    EXPECT_EQ(data.flag(PersonSlot::lc, 15), 1);
    // Category 16 is not touched.
    EXPECT_EQ(data.row(PersonSlot::lc, 16), 999);
    // Other slots keep their values.
    EXPECT_EQ(data.flag(PersonSlot::rc, 0), 0);
}

TEST_F(HistoryRowsTest, PickerColourTakesThePickerRowAndIsKept) {
    auto& data = GeneralData::sharedInstance();
    // Only the two colour categories get a telling answer. The hair colour is in no swatch list
    // and must be kept as text, while the skin colour matches a swatch.
    history::restorePerson({PersonSlot::c, Column::Single, 1}, 0, [](const std::string& script) -> std::string {
        if (script == "getHairColorA();") return "#12AB34";
        if (script == "getFaceColorA();") return "#FFFFFF";  // the skin list's last swatch
        return "0";
    });
    EXPECT_EQ(data.flag(PersonSlot::c, 1), 1);
    EXPECT_EQ(data.row(PersonSlot::c, 1), 25);
    // The kept text has its leading '#', while the swatch text for the same row comes back without
    // it.
    EXPECT_EQ(editor::keptColorText(PersonSlot::c, 1), std::optional<std::string>("#12AB34"));
    EXPECT_EQ(editor::swatchColorText(PersonSlot::c, 1, 25), "12AB34");
    EXPECT_EQ(data.row(PersonSlot::c, 3), 21);
    // Row 21 is also the row that a picked skin colour takes in the round trip below, so the
    // missing kept text is what shows that this colour came from the swatch list.
    EXPECT_EQ(editor::keptColorText(PersonSlot::c, 3), std::nullopt);
}

// ---- the whole restore through the page ----

TEST_F(HistoryTest, SingleWomanOpensTheEditorInEditMode) {
    // The woman is written last because the page lists the file backwards: entry 0 on the page is
    // the last record in the file.
    const std::string woman = singleRecord(2, 0, 10001);
    writeHistory({singleRecord(-1, 1, 1), woman});
    openHistory();
    clearScripts();
    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");  // the newest: the file's last record
    runTurn();
    auto opened = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->sex_ind(), 0);
    EXPECT_EQ(opened->edit_index(), 2);
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(data.edit_ind(), 1);
    EXPECT_EQ(data.two_ind(), 0);
    EXPECT_EQ(data.flag(PersonSlot::g, 0), 1);
    // The state holds rows, not ids, so the expected value goes through the women's hair table.
    // Here and below the test does not depend on where the id stands in the list.
    EXPECT_EQ(data.row(PersonSlot::g, 0),
              *catalogue::PartIdTables::shared().row(catalogue::IdList::HAIR_FEMALE_PIC_ARRAY, 10001));
    // A woman is restored into slot g, and the man's slot c must stay without a choice.
    EXPECT_EQ(data.flag(PersonSlot::c, 0), 0);
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), woman);
    // The edit index is the start of the record's text up to the id, with no comma after it, while
    // the other key holds the whole record.
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':2");
    EXPECT_EQ(linesWith("navigation", "iosapp:readapp:2").size(), 1u);
    // No transition: the editor's view carries no push.
    EXPECT_EQ(opened->view()->layer().animationForKey(kScreenTransitionKey), nullptr);
}

TEST_F(HistoryTest, DefaultRecordsOpenNothing) {
    // With no history written by the test, the five default records are listed. Their ids are
    // negative, so the page accepts the tap but the screen does not open an editor for it.
    openHistory();
    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
    runTurn();
    EXPECT_EQ(window->rootViewController(), history);
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "<none>");  // id -1 never reaches the restore
    // Five entries have the indexes 0 to 4, so 5 is the first one past the end and the page
    // refuses it.
    EXPECT_EQ(pageEval("chooseHistory(5)"), "false");
}

TEST_F(HistoryTest, DuplicateIdsFirstWinsAndSexual2IsSkipped) {
    // The three records share id 1 and differ in hair, so the hair id tells which one was used.
    // The tap falls on hair 7, but the search by id runs from the front of the file, skips hair 5
    // for its 'sexual' 2 and stops at hair 6.
    writeHistory({singleRecord(1, 2, 5), singleRecord(1, 1, 6), singleRecord(1, 1, 7)});
    openHistory();
    // The tap on the newest entry (the file's last): page and screen agree on the first record that opens.
    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
    // Asked before the turn runs, so this is the page's own choice. The screen fills its rows from
    // the page's getters but stores the record it found itself; if the two differed, the rows
    // would belong to another avatar than the stored text.
    EXPECT_EQ(pageEval("getHairA()"), "6");
    runTurn();
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(window->rootViewController()->className(), "ViewController");
    EXPECT_EQ(data.row(PersonSlot::c, 0),
              *catalogue::PartIdTables::shared().row(catalogue::IdList::HAIR_MAN_PIC_ARRAY, 6));
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), singleRecord(1, 1, 6));
}

TEST_F(HistoryTest, TenThousandRecordsAreListedAndTheNewestOpens) {
    // Years of saves: singles and pairs, the newest a saved woman at the end of the file.
    std::vector<std::string> records;
    for (int i = 0; i < 9999; ++i) {
        // Every third record is a default pair, cycling through the defaults 2, 3 and 4: i = 2, 5
        // and 8 give one of each, and i = 11 starts again at 2. The others are singles with id i +
        // 1 and alternating sex, so id 10000 remains free for the newest.
        records.push_back(i % 3 == 2 ? avatar_record::defaultRecord(2 + (i / 3) % 3) : singleRecord(i + 1, i % 2, 1));
    }
    const std::string newest = singleRecord(10000, 0, 10001);
    records.push_back(newest);
    writeHistory(records);
    openHistory();
    EXPECT_EQ(pageEval("records.length"), "10000");
    EXPECT_TRUE(linesWith("script", "past its time budget").empty());
    EXPECT_TRUE(linesWith("console", "refused").empty());

    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
    runTurn();
    auto opened = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->edit_index(), 10000);
    EXPECT_EQ(GeneralData::sharedInstance().row(PersonSlot::g, 0),
              *catalogue::PartIdTables::shared().row(catalogue::IdList::HAIR_FEMALE_PIC_ARRAY, 10001));
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), newest);
    // Checked again after the tap, because choosing a record runs scripts over the long list too,
    // not just loading it.
    EXPECT_TRUE(linesWith("script", "past its time budget").empty());
}

TEST_F(HistoryTest, LoneSexual2RecordOpensNothingButWritesEditIndex) {
    writeHistory({singleRecord(1, 2, 5)});
    openHistory();
    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
    runTurn();
    EXPECT_EQ(window->rootViewController(), history);
    // The edit index is written before the record is looked up, so it stays behind when the lookup
    // finds nothing. The record key, the edit flag and the slots change only once a record has
    // been found.
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':1");
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), "<none>");
    EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 0);
    EXPECT_EQ(GeneralData::sharedInstance().flag(PersonSlot::c, 0), 0);
}

TEST_F(HistoryTest, PairRecordsOpenThePairEditorWithTheirSlots) {
    struct Case {
        int kind;
        PersonSlot a, b;
        int sex;
    };
    for (const Case& c : {Case{0, PersonSlot::lc, PersonSlot::rc, 1}, Case{1, PersonSlot::lg, PersonSlot::rg, 0},
                          Case{2, PersonSlot::lc2, PersonSlot::rg2, 1}}) {
        SCOPED_TRACE(c.kind);
        resetPairSlots();
        // The shared state outlives each pass. An edit_ind of 1 left by the previous kind would
        // let the check below succeed even if this restore had not set it.
        GeneralData::sharedInstance().setEdit_ind(0);
        const std::string record = savedPair(c.kind);
        writeHistory({record});
        // Makes a class available under the name twoViewController. Without it the restore stops
        // at the missing screen, as the next test shows.
        registerStandInPairEditor();
        openHistory();
        EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
        runTurn();
        auto opened = std::dynamic_pointer_cast<StandInPairEditor>(window->rootViewController());
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->nibAsked, "twoViewController");
        const int id = avatar_record::pairRecordId(c.kind);
        // The properties handed to the editor, worked through for kind 1: its stored type is 2, so
        // the id is 5, sex_ind is 0 and two_type_ind is 1.
        EXPECT_EQ(opened->properties, (ScreenProperties{{"sex_ind", c.sex},
                                                        {"two_type_ind", c.kind},
                                                        {"two_ind", 1},
                                                        {"two_op_ind", 0},
                                                        {"edit_index", id}}));
        auto& data = GeneralData::sharedInstance();
        EXPECT_EQ(data.two_ind(), 1);
        EXPECT_EQ(data.two_type_ind(), c.kind);
        EXPECT_EQ(data.two_op_ind(), 0);
        EXPECT_EQ(data.edit_ind(), 1);
        EXPECT_EQ(defaultsString(history_file::kPicIndSKey), record);
        for (PersonSlot slot : {c.a, c.b}) {
            for (int k = 0; k < 16; ++k) EXPECT_EQ(data.flag(slot, k), 1) << int(slot) << " " << k;
            EXPECT_EQ(data.row(slot, 1), 0);  // "#282828"
            EXPECT_EQ(data.row(slot, 3), 5);  // "#fedcb7"
        }
        // The bubbles: each kind's default ids found in the pair list.
        const auto& tables = catalogue::PartIdTables::shared();
        // Both persons of a default pair carry the same bubble id, so one expected value serves
        // both slots, although column B may be read through a different getter.
        const int bubbleA = c.kind == 0 ? 2 : c.kind == 1 ? 3 : 1;
        EXPECT_EQ(data.row(c.a, 14), *tables.row(catalogue::IdList::QIPAO_PIC_ARRAY, bubbleA));
        EXPECT_EQ(data.row(c.b, 14), *tables.row(catalogue::IdList::QIPAO_PIC_ARRAY, bubbleA));
        // Only the man-and-man restore writes its debugging line.
        EXPECT_EQ(linesWith("debug", "count:2 雙人模式........男男").size(), c.kind == 0 ? 1u : 0u);
        // The line counts are for one pass only. Without this, the debug line of kind 0 would
        // still be in the log when kind 1 expects none.
        log.clear();
    }
}

TEST_F(HistoryTest, PairEditorNotAvailableYetLeavesEverythingAsItWas) {
    writeHistory({savedPair(0)});
    openHistory();
    EXPECT_EQ(pageEval("chooseHistory(0)"), "true");
    runTurn();
    EXPECT_EQ(window->rootViewController(), history);
    EXPECT_EQ(linesWith("screen", "screen not available yet: twoViewController").size(), 1u);
    // Availability is checked after the edit index is written but before anything else is, so this
    // key alone changes and the selection state remains that of the history screen.
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "{'id':4");
    EXPECT_EQ(defaultsString(history_file::kPicIndSKey), "<none>");
    auto& data = GeneralData::sharedInstance();
    EXPECT_EQ(data.edit_ind(), 0);
    EXPECT_EQ(data.two_ind(), 0);
    EXPECT_EQ(data.flag(PersonSlot::lc, 0), 0);
}

// ---- the round trip ----

TEST_F(HistoryTest, SavedManComesBackWithTheSameRowsAndSavesIntoTheSameRecord) {
    open(1);
    auto& data = GeneralData::sharedInstance();
    pick(0, 7);    // hair
    pick(1, 4);    // hair colour swatch
    pick(9, 40);   // cloth
    pick(14, 5);   // bubble
    pick(12, 3);   // background
    // Skin colour from the colour picker.
    data.setFlag(PersonSlot::c, 3, 1);
    // The picker's row does not say which colour was picked, so the text set on the next line has
    // to go with it for the colour to reach the record.
    data.setRow(PersonSlot::c, 3, 21);
    editor::setKeptColorText(PersonSlot::c, 3, std::string("#12AB34"));
    editor->saveScreen();
    runTurn();
    if (auto alert = platform::AlertView::topAlert()) alert->clickButtonAtIndex(0);
    runTurn();
    auto saved = history_file::read();
    ASSERT_TRUE(saved);
    // The file still has five records: the man with id 1 stands in the first place, and nothing
    // was appended.
    ASSERT_EQ(saved->size(), 5u);
    const std::string record = saved->at(0);
    ASSERT_EQ(record.rfind("{'id':1,'count':1,", 0), 0u) << record;
    ASSERT_NE(record.find("'color':'#12AB34'"), std::string::npos) << record;

    // The picks are copied now because leaving the editor clears the slot.
    int rows[16], flags[16];
    for (int k = 0; k < 16; ++k) {
        rows[k] = data.flag(PersonSlot::c, k) ? data.row(PersonSlot::c, k) : 0;
        flags[k] = data.flag(PersonSlot::c, k);
    }
    // Leave the editor as a person would, which clears the man's picks.
    editor->backApp();
    runTurn();
    // Proves that the slot is empty before the restore, so the rows compared later can only have
    // come from the file and the page.
    EXPECT_EQ(data.flag(PersonSlot::c, 0), 0);

    openHistory();
    clearScripts();
    EXPECT_EQ(pageEval("chooseHistory(4)"), "true");  // the file's first record, listed last
    runTurn();
    auto reopened = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
    ASSERT_NE(reopened, nullptr);
    editor = reopened;
    EXPECT_EQ(reopened->sex_ind(), 1);
    EXPECT_EQ(reopened->edit_index(), 1);
    EXPECT_EQ(data.edit_ind(), 1);
    for (int k = 0; k < 16; ++k) {
        // After the restore every category has a choice, including those never picked before the
        // save. Rows are therefore compared only where a pick was made; for the others there is no
        // earlier row to hold them to.
        EXPECT_EQ(data.flag(PersonSlot::c, k), 1) << k;
        if (flags[k]) {
            EXPECT_EQ(data.row(PersonSlot::c, k), rows[k]) << k;
        }
    }
    EXPECT_EQ(editor::keptColorText(PersonSlot::c, 3), std::optional<std::string>("#12AB34"));
    // The editor's page received the saved record verbatim.
    EXPECT_EQ(linesWith("script", editor::avatar_page::initHeadEdit(record)).size(), 1u);
    // The opposite direction of the earlier lookups: row 7, picked at the start, is turned back
    // into its id, which the reopened page must give for the hair.
    EXPECT_EQ(ask("getHairA()"), std::to_string(*catalogue::PartIdTables::shared().id(
                                     catalogue::IdList::HAIR_MAN_PIC_ARRAY, 7)));

    // Saving again replaces the same record with the same text.
    reopened->saveScreen();
    runTurn();
    auto again = history_file::read();
    ASSERT_TRUE(again);
    // The editor was opened with edit_index 1, so the second save writes over that record and the
    // count stays at five.
    ASSERT_EQ(again->size(), 5u);
    EXPECT_EQ(again->at(0), record);
    // Saving leaves this key in another form than opening from the history does: here it has no
    // opening brace and includes the count, where the restore wrote "{'id':1".
    EXPECT_EQ(defaultsString(history_file::kEditIndexKey), "'id':1,'count':1");
    // The save also ends edit mode, which the restore had set to 1.
    EXPECT_EQ(data.edit_ind(), 0);
}
