#pragma once
// twoViewController: the two-person editor, where a pair of avatars (two men, two women, or a man and a woman) is
// built on the pair page "headEdit2.html". The screen, the layout pass and the delegate answers are the shared
// editor's (editor/avatar_editor.h); this class adds what is the pair editor's own:
//
// - the pair kind and the person being edited (A left, B right), which choose the selection state's slots, the sex
//   of the hair and cloth lists and whether the page calls end in "B";
// - the page start: the default pair of the kind, whose rows it writes into both persons' slots, or the record the
//   history screen stored under "pic_ind_s";
// - the person switch, which the page raises as the navigations "iosapp:next:left" and "iosapp:next:right"; in a
//   man-and-woman pair it also gives the catalogue the sex of the person now edited with a new catalogue;
// - the bubble picks (a text bubble per person, one picture bubble for the pair) and each person's bubble text;
// - Save: the pair record of the kind replaces its record in the history file, and the picture goes to the album
//   when the save alert's button is tapped;
// - Back: to the pair-kind chooser, or back to the history screen, clearing the pair's slots.

#include "editor/avatar_editor.h"
#include "platform/core/value.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace pair_editor {

class twoViewController : public editor::AvatarEditor {
public:
    static constexpr const char* kClassName = "twoViewController";
    static constexpr const char* kNibName = "twoViewController";

    explicit twoViewController(std::string nibName = kNibName);

    std::string className() const override { return kClassName; }

    // Registers the nib "twoViewController" (its root view only) and the catalogue's resources.
    static void registerNibs();
    // Registers the nib and the screen "twoViewController" (properties sex_ind, two_ind, two_type_ind, two_op_ind,
    // edit_index).
    static void registerScreen();

    // ---- properties set by the creator before the view loads ----
    // 1: the editor works on a pair (every creator sets it).
    int two_ind() const { return twoInd_; }
    void setTwo_ind(int v) { twoInd_ = v; }
    // The pair kind: 0 man and man, 1 woman and woman, 2 man (left) and woman (right).
    int two_type_ind() const { return twoTypeInd_; }
    void setTwo_type_ind(int v) { twoTypeInd_ = v; }
    // The person being edited: 0 the left person A, 1 the right person B.
    int two_op_ind() const { return twoOpInd_; }
    void setTwo_op_ind(int v) { twoOpInd_ = v; }

    // ---- the page ----
    // Page commands: "iosapp:next:left" and "iosapp:next:right" switch the person; every "iosapp" navigation is
    // refused, every other one goes ahead.
    std::optional<bool> shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
                                        platform::WebViewNavigationType navigationType) override;
    // Rebuilds the catalogue of the person now edited (man-and-woman pairs only).
    void changeperson();

    // ---- actions ----
    // Back: to the history screen while GeneralData edit_ind is 1 (clearing the single slots and the edited pair's
    // slots, then edit_ind), else to the pair-kind chooser (clearing the single slots, every pair slot and the kept
    // outfit rows).
    void backApp() override;
    // Save: the pair record of the kind replaces its seed or saved record in the history file (one write), the page
    // loses its selection halo and the outcome alert shows; the picture goes to the album when the success alert's
    // button is tapped. A failed write shows the failure alert and takes no picture. Refused, with nothing written,
    // while the page is not shown (AvatarEditor::refusedWithoutPage).
    void saveScreen() override;
    // The pair record of the kind replaces its seed and saved records in one write and becomes resultStrSave (its
    // persons resultStr1 and resultStr2); GeneralData's edit_ind becomes 0. False, with the failure alert shown, when
    // the kind is outside 0-2 or the file cannot be written. The argument is not used.
    bool editFileArray2(int unused);
    // The square capture of the page, to the photo album.
    void saveImage();
    // The pair record of the current selection state, or nothing for a kind outside 0-2.
    std::optional<std::string> pairRecordText() const;

    // AlertViewDelegate: the save's success alert takes the picture, whatever the button.
    void alertViewClickedButtonAtIndex(platform::AlertView& alert, int buttonIndex) override;

    // ---- state, for tests ----
    const std::shared_ptr<catalogue::HostViewController>& cont1() const { return cont1_; }
    // The start description (person A's text, person B's text, both joined), or the parts of the last saved record.
    const std::string& resultStr1() const { return resultStr1_; }
    const std::string& resultStr2() const { return resultStr2_; }
    const std::string& resultStrSave() const { return resultStrSave_; }

    // The person slot of a pair kind and person (0 left A, 1 right B); nothing for a kind outside 0-2.
    static std::optional<PersonSlot> slotFor(int pairKind, int person);
    // The sex (1 man, 0 woman) of a pair kind's person.
    static int sexOfPerson(int pairKind, int person);
    // The start description of a new pair of that kind: person A's text and person B's text.
    static std::pair<std::string, std::string> defaultPairTexts(int pairKind);

protected:
    std::optional<PersonSlot> currentSlot() const override { return slotFor(twoTypeInd_, twoOpInd_); }
    int currentSex() const override { return sexOfPerson(twoTypeInd_, twoOpInd_); }
    Person currentPerson() const override { return twoOpInd_ == 1 ? Person::B : Person::A; }
    // Person A keeps the outfit in the fields ending in 1, person B in those ending in 2.
    int keptOutfitSet() const override { return twoOpInd_ == 1 ? 0 : 1; }
    void resetSelectionState() override;
    bool applyBubblePick(int row) override;
    void startPage() override;
    void sendBubbleText(const std::string& markedText) override;
    void bubbleEditingBegan(platform::TextField& field) override;
    Guide guide() const override;
    // The selection halo goes before the picture is taken.
    void prepareForCapture() override;

private:
    void startDefaultPair();

    int twoInd_ = 1;
    int twoTypeInd_ = 0;
    int twoOpInd_ = 0;

    std::shared_ptr<catalogue::HostViewController> cont1_;
    std::string mytext2_;
    std::string resultStr1_;
    std::string resultStr2_;
    std::string resultStrSave_;
};

// The numbers made of the first `count` integers; `count` must lie in 1-99, any other count gives an empty array.
platform::Array arrayWithInts(const int* ints, int count);

}  // namespace pair_editor
