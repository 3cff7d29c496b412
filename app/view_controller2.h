#pragma once
// ViewController2: the home screen. The window's first root at launch and the screen every secondary screen returns
// to, always as a new instance. It offers a man and a woman button (a new single avatar in the single-person editor),
// a pair button (the pair-kind chooser), a history button (the history screen) and, through its nib, a help and a
// team-information action. Each time it loads it makes sure the history file holds its default records.
//
// Nib choice (the name the opener gives is ignored): "ViewController2_i5" when the main screen's current mode is
// 640 x 1136 pixels; otherwise "ViewController2_ios7" from system 7.0 on; otherwise "ViewController2". The nibs give
// the screen's view and the two buttons wired to techMessage (help, accessibility id "help") and infoMessage (team,
// id "team"); registerNibs() registers them.
//
// viewDidLoad builds the four buttons (ids "man", "woman", "pair", "history"), the title and the footer, places the
// buttons off-screen and moves them in with one 1.2-second animation.

#include "app/screen_buttons.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

#include <memory>
#include <string>

class ViewController2 : public platform::ViewController {
public:
    // The nib name callers pass ("ViewController2"); the screen chooses its own.
    explicit ViewController2(const std::string& nibName = "ViewController2");

    std::string className() const override { return "ViewController2"; }

    // The nib the current device takes.
    static std::string chooseNibName();
    // Registers the three nibs with the NibRegistry (again is harmless).
    static void registerNibs();

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    // ---- actions ----
    void editMessage();   // man: sound "boy", the single-person editor with sex 1, no transition
    void editMessage2();  // woman: sound "girl", the single-person editor with sex 0, no transition
    void twoMessage();    // the pair-kind chooser with two_ind 1, forward push
    void historyApp();    // the history screen, forward push
    void infoMessage();   // the team-information screen, forward push
    void techMessage();   // the help screen, forward push

    // The view's layer rendered into an image of its bounds size at the main screen's scale, not opaque (nothing in
    // the application asks for one).
    static platform::ImagePtr convertViewToImage(const platform::View& view);

    // ---- properties ----
    const std::shared_ptr<Main_boy_gril_Btn>& edit1Button() const { return edit1Button_; }
    const std::shared_ptr<Main_boy_gril_Btn>& edit2Button() const { return edit2Button_; }
    const std::shared_ptr<His_two_btn>& historyBtn() const { return historyBtn_; }
    const std::shared_ptr<His_two_btn>& twoManBtn() const { return twoManBtn_; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UnderLine>& underLine() const { return underLine_; }

    // The frames of one screen layout (x, y, width, height in points).
    struct Layout {
        platform::Rect manStart, manEnd;
        platform::Rect womanStart, womanEnd;
        platform::Rect pairStart, pairEnd;
        platform::Rect historyStart, historyEnd;
        platform::Rect title;
        platform::Rect footer;
    };
    // The layout of the current device: tall (568-point bounds) or not, system 7.0 or later or not.
    static const Layout& currentLayout();
    static constexpr double kEntryAnimationDuration = 1.2;

private:
    void openSingleEditor(const char* sound, int sex);

    std::shared_ptr<Main_boy_gril_Btn> edit1Button_;
    std::shared_ptr<Main_boy_gril_Btn> edit2Button_;
    std::shared_ptr<His_two_btn> historyBtn_;
    std::shared_ptr<His_two_btn> twoManBtn_;
    std::shared_ptr<platform::Label> titleLabel_;
    std::shared_ptr<UnderLine> underLine_;
};
