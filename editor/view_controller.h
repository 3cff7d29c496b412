#pragma once
// ViewController: the single-person editor, where one avatar, a man or a woman, is built on the avatar page
// "headEdit.html". The screen, the layout pass and the delegate answers are the shared editor's (editor/
// avatar_editor.h); this class adds what is the single editor's own:
//
// - the page start: a new avatar from the defaults of its sex (whose rows it writes into the selection state), or the
//   record the history screen stored under "pic_ind_s"; then it replays every pick of its person;
// - the speech bubble: one stored text, sent back with every text-bubble pick, and the second field `textb`, which
//   keeps at most 30 characters and sends its text when its editing ends;
// - Save: the record of its sex (or of the record being edited again) in the history file, then the picture in the
//   album, then the outcome;
// - Back and the alert handler: to the home screen or back to the history screen, clearing its person.

#include "editor/avatar_editor.h"

#include <memory>
#include <optional>
#include <string>

namespace editor {

class ViewController : public AvatarEditor {
public:
    static constexpr const char* kClassName = "ViewController";
    static constexpr const char* kNibName = "ViewController";
    // Seconds the bubble-limit alert stays after typing into the second field.
    static constexpr double kTypingAlertSeconds = 0.6;

    explicit ViewController(std::string nibName = kNibName);

    std::string className() const override { return kClassName; }

    // Registers the nib "ViewController" (its root view only) and the resources of the catalogue it embeds.
    static void registerNibs();
    // Registers the nib and the screen "ViewController" (properties "sex_ind" and "edit_index").
    static void registerScreen();

    // ---- actions ----
    // Back: to the history screen while GeneralData edit_ind is 1, else to the home screen; the person's picks and
    // every kept outfit row are cleared on the way.
    void backApp() override;
    // Save: the avatar's record replaced in the history file, the square capture of the page written to the photo
    // album, then "Saved" with its sound once the album has answered (naming the album's refusal, if it refused);
    // the failure alert instead when the record could not be written. Refused, with nothing written, while the page
    // is not shown (AvatarEditor::refusedWithoutPage).
    void saveScreen() override;
    // The record of the editor's person, with id 1 (man) or 2 (woman), replaces every record of that person, seed or
    // saved (the argument is not used); editFileArray: the record with id `id` replaces the first record holding
    // "'id':<id>,'count':1", which key is also stored under "editindex". Each writes the file once and sets
    // GeneralData's edit_ind to 0; false, with the failure alert shown, when the file cannot be written.
    bool editFileArray2(int unused);
    bool editFileArray(int id);

    // TextFieldDelegate: the second field sends its text, with one marker, when its editing ends, and keeps at most
    // 30 characters.
    void textFieldDidEndEditing(platform::TextField& field) override;
    std::optional<bool> textFieldShouldChangeCharacters(platform::TextField& field, platform::TextRange range,
                                                        const std::string& replacement) override;

    // AlertViewDelegate: the save's alert changes nothing; button 1 of another alert drops the custom colours and the
    // bubble, button 0 every part but the shortcut; both go home.
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;

    // ---- state, for tests ----
    // The stored bubble text, with its markers.
    const std::string& mytext() const { return mytext_; }
    int back_b_ind() const { return backFlag(PersonSlot::c); }
    int back_g_ind() const { return backFlag(PersonSlot::g); }

protected:
    std::optional<PersonSlot> currentSlot() const override;
    int currentSex() const override { return sexInd_; }
    int keptOutfitSet() const override { return sexInd_; }
    void resetSelectionState() override;
    bool applyBubblePick(int row) override;
    void startPage() override;
    void sendBubbleText(const std::string& markedText) override;
    void bubbleEditingBegan(platform::TextField& field) override;
    Guide guide() const override;

private:
    void setNewAvatarDefaults();
    void replayPicks();
    void clearPicksOfPerson(int lastCategory);
};

}  // namespace editor
