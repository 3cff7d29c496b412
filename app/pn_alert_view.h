#pragma once
// The alert and share panel: a white card with rounded corners that drops in over a dimmed backdrop on the key
// window, offers its buttons and falls out again when it is dismissed. Both editors open it in its share
// configuration (an empty, not absent, left-button title and the layout selector "1"): twelve share targets in a
// grid of three columns and four rows, and a close button at the top left.
//
// Every button is wired to one callback that the owner installs. Pressing a target dismisses the panel, runs
// `dismissBlock`, then the target's own callback; the close button and a tap on the backdrop only dismiss (and run
// `dismissBlock`). The owner creates the panel, calls show() and sets the callbacks before control goes back to the
// run loop; the key window's view tree keeps the panel alive until its leave animation is over. Showing the panel ends
// the editing of a text field (the keyboard goes down), so that none of its targets lies beneath the keyboard.
//
// ShareBtn is the button class of the twelve targets: setStyleWithTittle gives a button the picture and the localized
// caption of one of thirteen share targets.
//
// Main thread only, like every view.

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ShareBtn : public platform::Button {
public:
    explicit ShareBtn(const platform::Rect& frame = {}) : Button(frame) {}
    std::string className() const override { return "ShareBtn"; }

    // Styles 1 to 13 set the target's picture (normal and highlighted) and localized caption; every style then gets
    // the common look: clear background, 11-point caption in blue (light grey when highlighted) under the picture.
    void setStyleWithTittle(int style);
};

class PNAlertView : public platform::View {
public:
    using Block = std::function<void()>;

    // The panel's size and cell size. They are held once for the whole process: every panel built overwrites them,
    // and show and the animations read them when they run.
    struct Layout {
        double width = 240;
        double height = 430;
        double cellWidth = 55;
        double cellHeight = 75;
    };
    static Layout currentLayout();

    // Builds the panel, not yet shown. `leftButtonTitle` present (even empty) builds the share grid, absent the
    // single plain button; `rightButtonTitle` is not used; `typeind` "0" gives the 285 x 300 panel with 107 x 40
    // cells, anything else the 240 x 430 panel with 55 x 75 cells.
    static std::shared_ptr<PNAlertView> make(const std::string& title, const std::string& contentText,
                                             const std::optional<std::string>& leftButtonTitle,
                                             const std::optional<std::string>& rightButtonTitle,
                                             const std::string& typeind);
    PNAlertView();  // an empty panel; make() builds the real one

    std::string className() const override { return "PNAlertView"; }

    // Constants nothing reads.
    static double alertWidth() { return 235.0; }
    static double alertHeight() { return 200.0; }

    // Places the panel above the top edge of the key window and adds it there (the backdrop goes in first, under
    // it); the panel then rotates and drops into the centre of the window in 0.35 s. Without a key window nothing
    // is shown and the failure is logged.
    void show();
    // Starts the leave, then runs `dismissBlock` when it is set.
    void dismissAlert();
    // The leave: the backdrop goes at once, the panel falls below the window in 0.35 s, turning (the other way after
    // the Natter chat target), and is then taken out of the view tree. Call it
    // on the panel itself (it hides the view class's removal, which is not virtual); it is the only way the panel
    // leaves the screen.
    void removeFromSuperview();

    // Target actions: each dismisses, then runs its callback.
    void leftBtnClicked();       // Natter chat: leftBlock
    void rightBtnClicked();      // Natter moments: rightBlock
    void jyBtnClicked();         // jyBlock (no button of the panel is wired to it)
    void jybubleBtnClicked();    // JY friend: jybubleBlock
    void jyplazaBtnClicked();    // Plaza: jyplazaBlock
    void fbBtnClicked();         // Facebook: fbBlock
    void tiBtnClicked();         // Twitter: tiBlock
    void instBtnClicked();       // Instagram: instBlock
    void tumblrBtnClicked();     // Tumblr: tumblrBlock
    void whatsappBtnClicked();   // WhatsApp: whatsappBlock
    void lineBtnClicked();       // Line: lineBlock
    void smsBtnClicked();        // SMS: smsBlock
    void moreBtnClicked();       // More (open in another application): moreBlock

    // ---- callbacks (any may be empty; an empty one is skipped) ----
    const Block& leftBlock() const { return leftBlock_; }
    void setLeftBlock(Block block) { leftBlock_ = std::move(block); }
    const Block& rightBlock() const { return rightBlock_; }
    void setRightBlock(Block block) { rightBlock_ = std::move(block); }
    const Block& dismissBlock() const { return dismissBlock_; }
    void setDismissBlock(Block block) { dismissBlock_ = std::move(block); }
    const Block& jyBlock() const { return jyBlock_; }
    void setJyBlock(Block block) { jyBlock_ = std::move(block); }
    const Block& jybubleBlock() const { return jybubleBlock_; }
    void setJybubleBlock(Block block) { jybubleBlock_ = std::move(block); }
    const Block& jyplazaBlock() const { return jyplazaBlock_; }
    void setJyplazaBlock(Block block) { jyplazaBlock_ = std::move(block); }
    const Block& fbBlock() const { return fbBlock_; }
    void setFbBlock(Block block) { fbBlock_ = std::move(block); }
    const Block& tiBlock() const { return tiBlock_; }
    void setTiBlock(Block block) { tiBlock_ = std::move(block); }
    const Block& instBlock() const { return instBlock_; }
    void setInstBlock(Block block) { instBlock_ = std::move(block); }
    const Block& tumblrBlock() const { return tumblrBlock_; }
    void setTumblrBlock(Block block) { tumblrBlock_ = std::move(block); }
    const Block& whatsappBlock() const { return whatsappBlock_; }
    void setWhatsappBlock(Block block) { whatsappBlock_ = std::move(block); }
    const Block& lineBlock() const { return lineBlock_; }
    void setLineBlock(Block block) { lineBlock_ = std::move(block); }
    const Block& smsBlock() const { return smsBlock_; }
    void setSmsBlock(Block block) { smsBlock_ = std::move(block); }
    const Block& moreBlock() const { return moreBlock_; }
    void setMoreBlock(Block block) { moreBlock_ = std::move(block); }

    // ---- views ----
    const std::shared_ptr<platform::Label>& alertTitleLabel() const { return alertTitleLabel_; }
    void setAlertTitleLabel(std::shared_ptr<platform::Label> label) { alertTitleLabel_ = std::move(label); }
    const std::shared_ptr<platform::Label>& alertContentLabel() const { return alertContentLabel_; }
    void setAlertContentLabel(std::shared_ptr<platform::Label> label) { alertContentLabel_ = std::move(label); }
    // Of the button fields only pyqBtn is ever set (the single plain button of the layout without a left title); the
    // twelve share buttons belong to the panel's view tree only.
    const std::shared_ptr<platform::Button>& natappBtn() const { return natappBtn_; }
    void setNatappBtn(std::shared_ptr<platform::Button> button) { natappBtn_ = std::move(button); }
    const std::shared_ptr<platform::Button>& pyqBtn() const { return pyqBtn_; }
    void setPyqBtn(std::shared_ptr<platform::Button> button) { pyqBtn_ = std::move(button); }
    const std::shared_ptr<platform::Button>& jyBtn() const { return jyBtn_; }
    void setJyBtn(std::shared_ptr<platform::Button> button) { jyBtn_ = std::move(button); }
    const std::shared_ptr<platform::Button>& jybubbleBtn() const { return jybubbleBtn_; }
    void setJybubbleBtn(std::shared_ptr<platform::Button> button) { jybubbleBtn_ = std::move(button); }
    const std::shared_ptr<platform::Button>& jyplazaBtn() const { return jyplazaBtn_; }
    void setJyplazaBtn(std::shared_ptr<platform::Button> button) { jyplazaBtn_ = std::move(button); }
    // The dimmed backdrop while the panel is on screen; empty otherwise.
    const std::shared_ptr<platform::View>& backImageView() const { return backImageView_; }
    void setBackImageView(std::shared_ptr<platform::View> view) { backImageView_ = std::move(view); }

    // Being added to a superview puts the backdrop on the key window and starts the appear animation.
    void willMoveToSuperview(platform::View* newSuperview) override;

private:
    void build(const std::string& title, const std::string& contentText, bool shareGrid, const std::string& typeind);
    void buildShareGrid();
    void press(bool leftLeave, const Block& block);

    bool leftLeave_ = false;
    Block leftBlock_, rightBlock_, dismissBlock_, jyBlock_, jybubleBlock_, jyplazaBlock_, fbBlock_, tiBlock_,
        instBlock_, tumblrBlock_, whatsappBlock_, lineBlock_, smsBlock_, moreBlock_;
    std::shared_ptr<platform::Label> alertTitleLabel_;
    std::shared_ptr<platform::Label> alertContentLabel_;
    std::shared_ptr<platform::Button> natappBtn_;
    std::shared_ptr<platform::Button> pyqBtn_;
    std::shared_ptr<platform::View> backImageView_;
    std::shared_ptr<platform::Button> jyBtn_;
    std::shared_ptr<platform::Button> jybubbleBtn_;
    std::shared_ptr<platform::Button> jyplazaBtn_;
};
