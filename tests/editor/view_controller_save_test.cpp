// Saving in the single-person editor: the record replaced in the history file, the square PNG in the photo album, and
// the alert that tells the outcome (the failure alert when nothing was written).

#include "platform/graphics/image.h"
#include "platform/system/photo_album.h"
#include "tests/editor/editor_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace editortest;

namespace {

constexpr const char* kManRecordStart = "{'id':1,'count':1,'personTagA':{'sexual':{'id':1}";

}  // namespace

class EditorSaveTest : public EditorTest {
protected:
    // Saves and lets the album's completion arrive.
    void save() {
        editor->saveScreen();
        runTurn();
    }
    platform::AlertView::Ptr topAlert() const { return platform::AlertView::topAlert(); }
};

TEST_F(EditorSaveTest, FirstSaveOfANewManReplacesTheDefaultRecordAndFillsTheAlbum) {
    open(1);
    pick(4, 3);
    save();
    auto records = history_file::read();
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind(kManRecordStart, 0), 0u) << records->at(0);
    EXPECT_NE(records->at(0).find("'eyebrow':{'id':4,"), std::string::npos);
    EXPECT_EQ(records->at(1).rfind("{'id':-2,", 0), 0u);  // the woman's record is left alone

    ASSERT_NO_FATAL_FAILURE(expectOneSquarePhoto(568));

    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Saved");
    EXPECT_EQ(topAlert()->tag(), editor::ViewController::kSaveAlertTag);
    EXPECT_EQ(GeneralData::sharedInstance().edit_ind(), 0);
    // Its button only closes it: the editor stays.
    EXPECT_EQ(topAlert()->delegate(), editor);
    topAlert()->clickButtonAtIndex(0);
    runTurn();
    EXPECT_EQ(window->rootViewController(), editor);

    // The page answers what was saved.
    EXPECT_EQ(ask("getEyebrowA()"), "4");
    EXPECT_EQ(ask("getHairA()"), "1");

    // A second save replaces the same record again.
    pick(15, 2);
    save();
    records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind(kManRecordStart, 0), 0u);
    EXPECT_EQ(platform::savedPhotos().size(), 2u);
}

TEST_F(EditorSaveTest, WomanSaveUsesHerRecordAndThePickedColour) {
    open(0);
    const int lastRow = catalogue::PartIdTables::shared().rowCount(catalogue::ColorList::HAIRCOLOR_PIC_SHOW) - 1;
    pick(1, lastRow);
    runTurn();
    auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(editor->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    auto picker = std::dynamic_pointer_cast<catalogue::HsbColorPickerController>(navigation->topViewController());
    ASSERT_NE(picker, nullptr);
    picker->setResultColor(platform::Color::rgba(1, 0, 0));
    picker->done();
    runTurn();
    save();
    auto records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind("{'id':-1,", 0), 0u);
    EXPECT_EQ(records->at(1).rfind("{'id':2,'count':1,'personTagA':{'sexual':{'id':0}", 0), 0u) << records->at(1);
    EXPECT_NE(records->at(1).find("'color':'#FF0000'"), std::string::npos) << records->at(1);
}

TEST_F(EditorSaveTest, ReEditingARecordReplacesItAndKeepsItsKey) {
    open(1);
    save();
    auto& data = GeneralData::sharedInstance();
    data.setEdit_ind(1);
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, history_file::read()->at(0));
    open(1, 1);
    pick(5, 3);
    save();
    EXPECT_EQ(platform::UserDefaults::standard()->stringForKey(history_file::kEditIndexKey),
              std::optional<std::string>("'id':1,'count':1"));
    EXPECT_EQ(data.edit_ind(), 0);
    auto records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind(kManRecordStart, 0), 0u);
}

TEST_F(EditorSaveTest, TheReplaceOperationsWriteOnlyTheRecord) {
    open(1);
    pick(4, 3);
    auto& data = GeneralData::sharedInstance();
    data.setEdit_ind(1);
    EXPECT_TRUE(editor->editFileArray2(42));  // the argument is not used: the man's record is id 1
    auto records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind(kManRecordStart, 0), 0u) << records->at(0);
    EXPECT_EQ(data.edit_ind(), 0);
    EXPECT_FALSE(platform::UserDefaults::standard()->stringForKey(history_file::kEditIndexKey));

    pick(5, 3);
    data.setEdit_ind(1);
    EXPECT_TRUE(editor->editFileArray(1));
    EXPECT_EQ(platform::UserDefaults::standard()->stringForKey(history_file::kEditIndexKey),
              std::optional<std::string>("'id':1,'count':1"));
    records = history_file::read();
    ASSERT_EQ(records->size(), 5u);
    EXPECT_EQ(records->at(0).rfind(kManRecordStart, 0), 0u);
    EXPECT_NE(records->at(0).find("'eye':{'id':20070,"), std::string::npos) << records->at(0);  // eye row 3
    EXPECT_EQ(data.edit_ind(), 0);
    runTurn();
    EXPECT_TRUE(platform::savedPhotos().empty());  // no picture and no alert: those are the save's
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(EditorSaveTest, UnwritableHistoryShowsTheFailureAndWritesNoPicture) {
    open(1);
    // A file where the Documents folder should be: the history file cannot be written.
    const auto documents = history_file::path().parent_path();
    std::filesystem::remove_all(documents);
    std::ofstream(documents) << "not a folder";
    save();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Not saved") << topAlert()->message();
    EXPECT_TRUE(platform::savedPhotos().empty());
}

TEST_F(EditorSaveTest, AlbumThatCannotBeWrittenShowsTheFailure) {
    open(1);
    // A file where the album's folder should be.
    std::filesystem::create_directories(platform::photoAlbumFolder().parent_path());
    std::ofstream(platform::photoAlbumFolder()) << "not a folder";
    save();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Not saved");
    // The record itself was saved.
    EXPECT_EQ(history_file::read()->at(0).rfind(kManRecordStart, 0), 0u);
}

class EditorSaveScaleOneTest : public EditorSaveTest {
protected:
    std::string deviceName() const override { return "iphone3-ios6"; }
};

TEST_F(EditorSaveScaleOneTest, PictureIsTheSquareOfThePageHeightAtScaleOne) {
    open(1);
    save();
    ASSERT_NO_FATAL_FAILURE(expectOneSquarePhoto(240));
}

TEST_F(EditorSaveTest, CaptureTakesTheCentreSquareOfTheRender) {
    // A 320 x 284 view whose left and right 18 points are red, the rest blue.
    auto view = platform::View::make(platform::Rect(0, 0, 320, 284));
    view->setBackgroundColor(platform::Color::rgba(1, 0, 0));
    auto middle = platform::View::make(platform::Rect(18, 0, 284, 284));
    middle->setBackgroundColor(platform::Color::rgba(0, 0, 1));
    view->addSubview(middle);
    auto square = editor::squareCapture(*view);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->pixelWidth(), 568);
    EXPECT_EQ(square->pixelHeight(), 568);
    EXPECT_EQ(square->pixel(0, 0).b, 255);
    EXPECT_EQ(square->pixel(567, 567).b, 255);
    EXPECT_EQ(square->pixel(0, 0).r, 0);
}
