// Saving in the single-person editor: the record replaced in the history file, the square PNG in the photo album, and
// the alert that tells the outcome (the failure alert when nothing was written).

#include "app/avatar_record.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "platform/system/photo_album.h"
#include "tests/editor/editor_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// The album's refusal costs the picture only: the record is saved, so "Saved" and its sound follow, and the message
// says what the album did, never that the avatar was not saved.
TEST_F(EditorSaveTest, AlbumThatRefusesThePictureStillShowsSavedAndPlaysTheSound) {
    open(1);
    // A file where the album's folder should be.
    std::filesystem::create_directories(platform::photoAlbumFolder().parent_path());
    std::ofstream(platform::photoAlbumFolder()) << "not a folder";
    save();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Saved");
    EXPECT_EQ(topAlert()->message().rfind("The avatar is in your history. The photo album did not take its picture", 0),
              0u)
        << topAlert()->message();
    EXPECT_EQ(topAlert()->message().find("could not be saved"), std::string::npos);
    EXPECT_EQ(topAlert()->message().find(home.path().string()), std::string::npos) << "no machine path is shown";
    EXPECT_EQ(log.messages("sound").size(), 1u);
    EXPECT_EQ(linesWith("sound", "play save_succeed.wav").size(), 1u);
    EXPECT_EQ(linesWith("editor", "album write failed").size(), 1u);
    EXPECT_TRUE(platform::savedPhotos().empty());
    // The record itself was saved.
    EXPECT_EQ(history_file::read()->at(0).rfind(kManRecordStart, 0), 0u);
}

// The save's feedback: "Saved" with the sound after a save, the failure alert without it when nothing was written.
TEST_F(EditorSaveTest, TheSaveSoundFollowsEverySavedRecordAndNoFailure) {
    open(1);
    save();
    EXPECT_EQ(topAlert()->message(), "The avatar is in your history and your photo album.");
    EXPECT_EQ(log.messages("sound").size(), 1u);
    EXPECT_EQ(linesWith("sound", "play save_succeed.wav").size(), 1u);
    topAlert()->clickButtonAtIndex(0);
    runTurn();

    const auto documents = history_file::path().parent_path();
    std::filesystem::remove_all(documents);
    std::ofstream(documents) << "not a folder";
    save();
    EXPECT_EQ(topAlert()->title(), "Not saved");
    EXPECT_EQ(log.messages("sound").size(), 1u) << "no sound for a save that wrote nothing";
}

// Which records each replace operation takes: editFileArray2 every record holding either key of the person,
// editFileArray only the first record holding the key of the record being edited again.
TEST_F(EditorSaveTest, EditFileArrayTakesTheFirstMatchAndEditFileArray2EveryMatch) {
    open(1);
    const std::string seedMan = avatar_record::defaultRecord(0);
    const std::string woman = avatar_record::defaultRecord(1);
    std::string savedMan = seedMan;
    savedMan.replace(0, std::string("{'id':-1").size(), "{'id':1");
    struct Case {
        const char* name;
        std::function<bool(editor::ViewController&)> replace;
        std::vector<bool> replaced;  // which of the four entries hold the new record afterwards
    };
    const Case cases[] = {
        {"editFileArray2", [](editor::ViewController& e) { return e.editFileArray2(0); }, {true, false, true, true}},
        {"editFileArray", [](editor::ViewController& e) { return e.editFileArray(1); }, {false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A seed record and two saved records of the man, with the woman's between them.
        const std::vector<std::string> before{seedMan, woman, savedMan, savedMan};
        ASSERT_TRUE(history_file::write(before));
        pick(4, 7);  // the rebuilt record differs from the ones in the file
        ASSERT_TRUE(c.replace(*editor));
        auto records = history_file::read();
        ASSERT_TRUE(records);
        ASSERT_EQ(records->size(), 4u);
        EXPECT_EQ(records->at(1), woman);
        for (std::size_t i = 0; i < 4; ++i) {
            if (i == 1) continue;
            const bool isNew = records->at(i) != before[i];
            EXPECT_EQ(isNew, c.replaced[i]) << "entry " << i << ": " << records->at(i);
            if (isNew) {
                EXPECT_EQ(records->at(i).rfind(kManRecordStart, 0), 0u) << records->at(i);
            }
        }
    }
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

// A page that was shown and whose drawing then fails shows another avatar than the one the editor holds (the last it
// drew): Save and Share are refused with the reason, and nothing reaches the history, the album or the share file,
// until the page draws again.
TEST_F(EditorSaveTest, ADrawingThatFailsRefusesSaveAndShareUntilThePageDrawsAgain) {
    open(1);
    const auto before = history_file::read();
    ASSERT_TRUE(before);
    ASSERT_EQ(ask("var keptScene = AvatarDraw.scene;"
                  "AvatarDraw.scene = function () { throw new Error('scene broken'); }; 'ok'"),
              "ok");
    pick(4, 3);  // the page takes the new eyebrow and fails to draw it
    log.clear();
    const struct {
        const char* action;
        std::function<void()> act;
        const char* title;
    } refusals[] = {
        {"save", [&] { save(); }, "Not saved"},
        {"share", [&] { editor->shareApp(); runTurn(); }, "Nothing to share"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.action);
        r.act();
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title(), r.title);
        EXPECT_EQ(topAlert()->message(),
                  "The avatar is not shown: its page could not draw it. Go back and open it again.");
        topAlert()->clickButtonAtIndex(0);
        runTurn();
        EXPECT_THAT(log.messages("editor"),
                    ::testing::Contains(std::string(r.action) + " refused: the page headEdit.html does not show the "
                                        "avatar: its drawing failed: Error: scene broken (eval:1)"));
    }
    EXPECT_EQ(history_file::read().value(), *before);
    EXPECT_TRUE(platform::savedPhotos().empty());
    EXPECT_FALSE(std::filesystem::exists(platform::Home::documents() / "0.png"));

    // Once the page draws again, Save saves.
    ASSERT_EQ(ask("AvatarDraw.scene = keptScene; hairChange(1)"), "true");
    save();
    ASSERT_NE(topAlert(), nullptr);
    EXPECT_EQ(topAlert()->title(), "Saved");
    ASSERT_NO_FATAL_FAILURE(expectOneSquarePhoto(568));
    EXPECT_NE(history_file::read().value(), *before);
}
