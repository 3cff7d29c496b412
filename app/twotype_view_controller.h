#pragma once
// twotypeViewController: the pair-kind chooser. The home screen pushes it in from the right; the user picks man and
// man, man and woman, or woman and woman, which opens the two-person editor (twoViewController) for that pair kind
// without a transition; Back pushes a new home screen in from the left. The two-person editor's own back action also
// returns here.
//
// Nib choice (the name the opener gives is ignored): "twotypeViewController_ios7" when the main screen's current mode
// is 640 x 1136 pixels, whatever the system version; otherwise "twotypeViewController_i4_ios7" from system 7.0 on;
// otherwise "twotypeViewController". The nibs give the title label (myTitle) and the three pair-kind buttons
// (accessibility ids "two_mm", "two_mf", "two_ff"); registerNibs() registers them.
//
// Opening the editor: the editor is made through the screen registry with its four properties, in this order:
// sex_ind (1, or 0 for woman and woman), two_ind 1, two_type_ind (the pair kind), two_op_ind 0; then GeneralData's
// two_type_ind, two_ind and two_op_ind are set, in that order, before the editor's view loads; then the editor becomes
// the window's root. Until the editor is registered, the action logs that it is not available and changes nothing.

#include "app/general_data.h"
#include "app/screen_buttons.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>

class twotypeViewController : public platform::ViewController {
public:
    // The nib name callers pass ("twotypeViewController"); the screen chooses its own.
    explicit twotypeViewController(const std::string& nibName = "twotypeViewController");

    std::string className() const override { return "twotypeViewController"; }

    // The nib the current device takes.
    static std::string chooseNibName();
    // Registers the three nibs with the NibRegistry (again is harmless).
    static void registerNibs();
    // Registers the nibs and the screen's factory (class name "twotypeViewController") with the screen registry. The
    // factory takes the integer properties "two_ind" and "two_type_ind".
    static void registerScreen();

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    // ---- actions ----
    void two_mm_Message();  // man and man (PairKind 0), editor sex 1
    void two_mf_Message();  // man and woman (PairKind 2), editor sex 1
    void two_ff_Message();  // woman and woman (PairKind 1), editor sex 0
    void backApp();         // a new home screen, pushed in from the left

    // ---- properties ----
    int two_ind() const { return two_ind_; }
    void setTwo_ind(int value) { two_ind_ = value; }
    int two_type_ind() const { return two_type_ind_; }
    void setTwo_type_ind(int value) { two_type_ind_ = value; }
    // The title label, connected by the nib (null before the view loads).
    std::shared_ptr<platform::Label> myTitle() const { return myTitle_.lock(); }
    void setMyTitle(const std::shared_ptr<platform::Label>& label) { myTitle_ = label; }
    const std::shared_ptr<Back_Btn>& backButton() const { return backButton_; }

private:
    void openPairEditor(PairKind kind, int sex);

    int two_ind_ = 0;
    int two_type_ind_ = 0;
    std::weak_ptr<platform::Label> myTitle_;
    std::shared_ptr<Back_Btn> backButton_;
};
