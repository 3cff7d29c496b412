// Saving a pair: the kind's record replaces its seed or saved record in the history file, the page loses its halo,
// and the picture reaches the photo album only after the success alert's button.

#include "platform/graphics/image.h"
#include "platform/system/photo_album.h"
#include "platform/ui/alert_view.h"
#include "tests/pair_editor/pair_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pairtest {
namespace {

class PairSaveTest : public PairEditorTest {};

TEST_F(PairSaveTest, ManAndManReplacesTheFourthRecordAndCapturesAfterOk) {
    const auto before = history_file::read();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->size(), 5u);
    ASSERT_TRUE(open(0));
    pick(4, 3);
    clearScripts();
    editor->saveScreen();
    runTurn();
    EXPECT_EQ(scripts(), (std::vector<std::string>{"cleanHalo();"}));
    auto records = history_file::read();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(3).rfind("{'id':4,'count':2,'type':1,'personTagA':{", 0), 0u) << records->at(3);
    EXPECT_NE(records->at(3).find("'eyebrow':{'id':4,"), std::string::npos);
    EXPECT_NE(records->at(3).find("'personTagB':{'name':'Tollan'"), std::string::npos);
    EXPECT_EQ(records->at(3).find("'bubble':"), std::string::npos) << "both persons save under 'bdBubble'";
    for (std::size_t i : {0u, 1u, 2u, 4u}) EXPECT_EQ(records->at(i), before->at(i)) << i;
    EXPECT_EQ(editor->resultStrSave(), records->at(3));

    // No picture until the alert's button.
    EXPECT_TRUE(platform::savedPhotos().empty());
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), pair_editor::twoViewController::kSaveAlertTag);
    EXPECT_EQ(alert->title(), "Saved");
    EXPECT_EQ(log.messages("sound").size(), 1u);
    EXPECT_EQ(linesWith("sound", "play save_succeed.wav").size(), 1u);
    alert->clickButtonAtIndex(0);
    runTurn();
    ASSERT_NO_FATAL_FAILURE(expectOneSquarePhoto(568));
    EXPECT_EQ(window->rootViewController(), editor);

    // A second save replaces the same record again.
    pick(15, 2);
    editor->saveScreen();
    runTurn();
    records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(3).rfind("{'id':4,'count':2,'type':1,", 0), 0u);
    EXPECT_EQ(platform::savedPhotos().size(), 1u);
}

// The album's refusal, after the "Saved" alert's button, costs only the picture: no failure alert follows (the record
// was saved, and its alert and sound came with the save).
TEST_F(PairSaveTest, AnAlbumThatRefusesThePictureShowsNoFailure) {
    ASSERT_TRUE(open(2));
    std::filesystem::create_directories(platform::photoAlbumFolder().parent_path());
    std::ofstream(platform::photoAlbumFolder()) << "not a folder";
    editor->saveScreen();
    runTurn();
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Saved");
    EXPECT_EQ(linesWith("sound", "play save_succeed.wav").size(), 1u);
    alert->clickButtonAtIndex(0);
    clock->advance(1);
    runTurn();
    EXPECT_EQ(linesWith("editor", "album write failed").size(), 1u);
    EXPECT_EQ(platform::AlertView::topAlert(), nullptr);
    EXPECT_TRUE(platform::savedPhotos().empty());
    EXPECT_EQ(history_file::read()->at(2).rfind("{'id':3,'count':2,'type':0,", 0), 0u);
}

TEST_F(PairSaveTest, RecordKeysAndBubbleListPerKind) {
    const struct {
        int kind;
        int index;  // of the record in the seeded file
        const char* head;
        const char* textBubble;  // the text bubble (row 1) as saved
    } cases[] = {
        {1, 4, "{'id':5,'count':2,'type':2,'personTagA':{", "'bdBubble':{'id':3,"},
        {2, 2, "{'id':3,'count':2,'type':0,'personTagA':{", "'bdBubble':{'id':1,"},
        {0, 3, "{'id':4,'count':2,'type':1,'personTagA':{", "'bdBubble':{'id':2,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(open(c.kind));
        pick(14, 1);
        editor->saveScreen();
        runTurn();
        auto records = history_file::read();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 5u);
        const std::string& record = records->at(std::size_t(c.index));
        EXPECT_EQ(record.rfind(c.head, 0), 0u) << record;
        EXPECT_NE(record.find(c.textBubble), std::string::npos) << record;
    }
}

TEST_F(PairSaveTest, TheReplaceOperationWritesOnlyTheRecord) {
    ASSERT_TRUE(open(2));
    pick(9, 5);
    GeneralData::sharedInstance().setEdit_ind(1);
    clearScripts();
    EXPECT_TRUE(editor->editFileArray2(17));  // the argument is not used
    auto records = history_file::read();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(2).rfind("{'id':3,'count':2,'type':0,'personTagA':{", 0), 0u) << records->at(2);
    EXPECT_EQ(editor->resultStrSave(), records->at(2));
    EXPECT_EQ(editor->resultStrSave(), editor->resultStr1() + "," + editor->resultStr2());
    EXPECT_EQ(editor->resultStr2().rfind("'personTagB':{", 0), 0u) << editor->resultStr2();
    EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 0);
    runTurn();
    EXPECT_TRUE(scripts().empty());  // no halo call, no alert, no picture: those are the save's
    EXPECT_EQ(platform::AlertView::topAlert(), nullptr);
    EXPECT_TRUE(platform::savedPhotos().empty());

    editor->setTwo_type_ind(7);  // a kind outside 0-2 has no record: nothing is written
    EXPECT_FALSE(editor->editFileArray2(0));
    EXPECT_EQ(history_file::read(), records);
}

TEST_F(PairSaveTest, SavingFromTheHistoryEndsEditMode) {
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, avatar_record::defaultRecord(3));
    GeneralData::sharedInstance().setEdit_ind(1);
    ASSERT_TRUE(open(0));
    editor->saveScreen();
    runTurn();
    EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 0);
}

TEST_F(PairSaveTest, UnwritableHistoryShowsTheFailureAndTakesNoPicture) {
    ASSERT_TRUE(open(0));
    // A file where the Documents folder should be: the history file cannot be written.
    const auto documents = history_file::path().parent_path();
    std::filesystem::remove_all(documents);
    std::ofstream(documents) << "not a folder";
    editor->saveScreen();
    runTurn();
    auto alert = platform::AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Not saved") << alert->message();
    alert->clickButtonAtIndex(0);
    runTurn();
    EXPECT_TRUE(platform::savedPhotos().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(documents));
}

}  // namespace
}  // namespace pairtest
