// The alert and share panel on the virtual clock: its frames, the twelve targets at their origins, showing on the key
// window, and what a press, the close button and a backdrop tap do, in which order.

#include "app/pn_alert_view.h"

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_core_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Builds the panel, taps it and checks the resulting frames, view tree, animations and callback
// order, with time moved only by advancing a virtual clock. The fixture owns one window and one
// panel; openSharePanel shows the panel and gives it callbacks that append their names to a shared
// journal, so a test reads there what ran and in which order. A tap acts at once, while the panel
// leaves the window only after the clock has moved 0.35 s. The table of targets drives both the
// layout test and the press test, so a changed button is described in one place.
class PNAlertViewTest : public uitest::UiCoreTest {
protected:
    void SetUp() override {
        UiCoreTest::SetUp();
        window = makeWindow();
    }
    // The views are released before the base teardown. Left to the member destructors, they would
    // outlive it, since the test object is destroyed only after TearDown has returned.
    void TearDown() override {
        panel.reset();
        window.reset();
        UiCoreTest::TearDown();
    }

    // Builds the panel the way the editors do, shows it and installs every callback, each writing its name.
    void openSharePanel() {
        panel = PNAlertView::make("Share to", "", std::string(), std::nullopt, "1");
        panel->show();
        // Makes a callback that holds its own copy of the name and appends it to the journal when
        // run. The copy is needed because the parameter is gone once note returns.
        auto note = [this](std::string name) { return [this, name] { journal.push_back(name); }; };
        panel->setLeftBlock(note("left"));
        panel->setRightBlock(note("right"));
        // No row of the target table expects "jy", so a press wired to this callback by mistake
        // shows up as a wrong journal entry.
        panel->setJyBlock(note("jy"));
        panel->setJybubleBlock(note("jybuble"));
        panel->setJyplazaBlock(note("jyplaza"));
        panel->setFbBlock(note("fb"));
        panel->setTiBlock(note("ti"));
        panel->setInstBlock(note("inst"));
        panel->setTumblrBlock(note("tumblr"));
        panel->setWhatsappBlock(note("whatsapp"));
        panel->setLineBlock(note("line"));
        panel->setSmsBlock(note("sms"));
        panel->setMoreBlock(note("more"));
        panel->setDismissBlock(note("dismiss"));
    }

    // Picks the share buttons out of the direct subviews by type, skipping labels, the separator
    // and the close button. Subview order is kept, and the grid test relies on it when it compares
    // by index.
    std::vector<std::shared_ptr<ShareBtn>> shareButtons() const {
        std::vector<std::shared_ptr<ShareBtn>> out;
        for (auto& v : panel->subviews())
            if (auto b = std::dynamic_pointer_cast<ShareBtn>(v)) out.push_back(b);
        return out;
    }
    // Finds a button by its visible caption, so a press test does not depend on positions. Returns
    // null when no button carries the caption.
    std::shared_ptr<ShareBtn> shareButton(const std::string& caption) const {
        for (auto& b : shareButtons())
            if (b->currentTitle() == caption) return b;
        return nullptr;
    }
    // True only for a direct child of the window; a null view, or one nested deeper, gives false.
    bool inWindow(const View* view) const { return view && view->superview() == window.get(); }

    std::shared_ptr<Window> window;
    std::shared_ptr<PNAlertView> panel;
    // Filled in call order and never cleared by openSharePanel, so a test that opens several
    // panels must clear it between them.
    std::vector<std::string> journal;
};

struct TargetCase {
    const char* caption;  // the localized caption of the button
    double x, y;          // its origin in the panel
    const char* block;    // the callback it runs
};
// The rows stand in the order the panel creates its buttons, not in reading order on screen;
// moving a row breaks the comparison by index.
const TargetCase kTargets[] = {
    {"Natter", 18.5, 160, "left"},       {"JY friends", 165.5, 70, "jybuble"}, {"Facebook", 166.5, 160, "fb"},
    {"Twitter", 18.5, 250, "ti"},        {"Plaza", 94.5, 70, "jyplaza"},       {"Moments", 95.5, 160, "right"},
    {"Instagram", 95.5, 250, "inst"},    {"Tumblr", 166.5, 250, "tumblr"},     {"WhatsApp", 18.5, 340, "whatsapp"},
    {"Line", 95.5, 340, "line"},         {"SMS", 18.5, 70, "sms"},             {"More", 166.5, 340, "more"},
};

// ---- building ----

TEST_F(PNAlertViewTest, ShareGridHasTwelveTargetsAtTheirOrigins) {
    openSharePanel();
    auto buttons = shareButtons();
    // Must stop the test on a mismatch: with more than twelve buttons the loop below would read
    // past the end of the table.
    ASSERT_EQ(buttons.size(), 12u);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const TargetCase& t = kTargets[i];  // made in this order
        EXPECT_EQ(buttons[i]->currentTitle(), t.caption) << i;
        // The lowest row starts at 340 and is 75 high, so it ends at 415 inside the panel's 430;
        // the rightmost column ends at 166.5 + 55 = 221.5 of 240.
        EXPECT_EQ(buttons[i]->frame(), Rect(t.x, t.y, 55, 75)) << t.caption;
        // One action exactly: a second registration would run the callback twice for one press.
        EXPECT_EQ(buttons[i]->actionsForTarget(panel.get(), ControlEventTouchUpInside).size(), 1u) << t.caption;
    }
    EXPECT_EQ(buttons[0]->actionsForTarget(panel.get(), ControlEventTouchUpInside)[0], "leftBtnClicked:");
    EXPECT_EQ(buttons[10]->actionsForTarget(panel.get(), ControlEventTouchUpInside)[0], "smsBtnClicked:");
    EXPECT_EQ(panel->pyqBtn(), nullptr);
    EXPECT_EQ(panel->natappBtn(), nullptr);
    EXPECT_EQ(panel->jyBtn(), nullptr);
}

TEST_F(PNAlertViewTest, PanelFramesAndLabels) {
    panel = PNAlertView::make("Title", "Content", std::string(), std::string("unused"), "1");
    EXPECT_EQ(PNAlertView::currentLayout().width, 240);
    EXPECT_EQ(PNAlertView::currentLayout().height, 430);
    EXPECT_EQ(panel->layer().cornerRadius, 5.0);
    EXPECT_EQ(panel->backgroundColor(), Color::whiteColor());
    EXPECT_EQ(panel->alertTitleLabel()->frame(), Rect(0, 15, 240, 25));
    EXPECT_EQ(panel->alertTitleLabel()->text(), "Title");
    EXPECT_EQ(panel->alertTitleLabel()->font(), Font::boldSystemFont(20));
    EXPECT_EQ(panel->alertTitleLabel()->textAlignment(), TextAlignment::Center);
    // The width is the panel's 240 less a margin of 8 on both sides.
    EXPECT_EQ(panel->alertContentLabel()->frame(), Rect(8, 40, 224, 60));
    EXPECT_EQ(panel->alertContentLabel()->text(), "Content");
    EXPECT_EQ(panel->alertContentLabel()->numberOfLines(), 0);
    EXPECT_EQ(panel->alertContentLabel()->font(), Font::systemFont(15));

    auto close = std::dynamic_pointer_cast<Button>(findViewNamed(*panel, "Close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->frame(), Rect(0, 20, 70, 17));
    EXPECT_EQ(close->titleFont(), Font::systemFont(21));
    EXPECT_EQ(close->actionsForTarget(panel.get(), ControlEventTouchUpInside),
              std::vector<std::string>{"dismissAlert"});

    // The separator is recognised by its type and exact frame, a line one point high across the
    // full panel width.
    bool separator = false;
    for (auto& v : panel->subviews())
        if (std::dynamic_pointer_cast<ImageView>(v) && v->frame() == Rect(0, 50, 240, 1)) separator = true;
    EXPECT_TRUE(separator);
    // These two values are separate from the size in use: the panel built here is 240 by 430, as
    // the layout above reports.
    EXPECT_EQ(PNAlertView::alertWidth(), 235.0);
    EXPECT_EQ(PNAlertView::alertHeight(), 200.0);
}

TEST_F(PNAlertViewTest, LayoutSelectorZeroAndAbsentLeftTitleGiveThePlainButton) {
    // Two arguments differ from the share panel at once, the absent third one and the selector
    // "0"; the expectations below hold for the pair.
    panel = PNAlertView::make("T", "C", std::nullopt, std::nullopt, "0");
    EXPECT_EQ(PNAlertView::currentLayout().width, 285);
    EXPECT_EQ(PNAlertView::currentLayout().height, 300);
    EXPECT_EQ(PNAlertView::currentLayout().cellWidth, 107);
    EXPECT_EQ(PNAlertView::currentLayout().cellHeight, 40);
    EXPECT_TRUE(shareButtons().empty());
    ASSERT_NE(panel->pyqBtn(), nullptr);
    // Centred across the 285 wide panel: (285 - 160) / 2 = 62.5. It ends at 208 + 77 = 285, which
    // leaves 15 below it.
    EXPECT_EQ(panel->pyqBtn()->frame(), Rect(62.5, 208, 160, 77));
    EXPECT_EQ(panel->alertTitleLabel()->frame(), Rect(0, 15, 285, 25));

    // Any selector other than "0" is the share size; the latest panel sets the process-wide values.
    auto other = PNAlertView::make("T", "C", std::string(), std::nullopt, "7");
    // The first panel still exists and was laid out at 285, yet the shared layout now reads 240.
    // It describes the last panel made, so it can't be used to measure an older one.
    EXPECT_EQ(PNAlertView::currentLayout().width, 240);
    EXPECT_EQ(PNAlertView::currentLayout().cellHeight, 75);
}

TEST_F(PNAlertViewTest, ShareButtonStyles) {
    auto button = Button::withType<ShareBtn>(ButtonType::Custom);
    button->setStyleWithTittle(12);
    EXPECT_EQ(button->currentTitle(), "SMS");
    EXPECT_EQ(button->titleFont(), Font::systemFont(11));
    EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::rgba(6 / 255.0, 102 / 255.0, 1));
    EXPECT_EQ(button->titleColorForState(ControlStateHighlighted),
              Color::rgba(226 / 255.0, 226 / 255.0, 226 / 255.0));
    // The top inset pushes the caption down: in a button 75 high, 55 of inset leaves 20 for the
    // text.
    EXPECT_EQ(button->contentEdgeInsets(), (EdgeInsets{55, 0, 0, 0}));
    EXPECT_EQ(button->titleAlignment(), TextAlignment::Left);
    EXPECT_EQ(button->backgroundColor(), Color::clear());
    EXPECT_EQ(log.messages("debug"), std::vector<std::string>{"sms"});

    // Outside 1 to 13: the common look, no picture and no title.
    for (int style : {0, 14, -3}) {
        // 0 and 14 lie directly beyond the two ends of the range, and -3 covers a negative number.
        auto plain = Button::withType<ShareBtn>(ButtonType::Custom);
        plain->setStyleWithTittle(style);
        EXPECT_EQ(plain->currentTitle(), "") << style;
        EXPECT_EQ(plain->currentBackgroundImage(), nullptr) << style;
        EXPECT_EQ(plain->titleFont(), Font::systemFont(11)) << style;
        EXPECT_EQ(plain->contentEdgeInsets(), (EdgeInsets{55, 0, 0, 0})) << style;
    }
}

// ---- showing ----

TEST_F(PNAlertViewTest, ShowDropsThePanelIntoTheCentreOverTheBackdrop) {
    // The count is compared with a value taken beforehand, so animations started earlier don't
    // matter.
    auto before = ViewAnimation::startedCount();
    openSharePanel();
    ASSERT_TRUE(inWindow(panel.get()));
    auto backdrop = panel->backImageView();
    ASSERT_NE(backdrop, nullptr);
    ASSERT_TRUE(inWindow(backdrop.get()));
    const auto& views = window->subviews();
    EXPECT_EQ(views.back(), panel);
    EXPECT_EQ(views[views.size() - 2], backdrop);  // just under the panel
    EXPECT_EQ(backdrop->frame(), window->bounds());
    EXPECT_EQ(backdrop->backgroundColor(), Color::black());
    EXPECT_DOUBLE_EQ(backdrop->alpha(), 0.6);
    EXPECT_EQ(backdrop->gestureRecognizers().size(), 1u);

    // The appear animation: 0.35 s, ease-in, ending centred with no rotation.
    EXPECT_EQ(ViewAnimation::startedCount(), before + 1);
    auto flying = ViewAnimation::inFlight();
    ASSERT_EQ(flying.size(), 1u);
    EXPECT_DOUBLE_EQ(flying[0].duration, 0.35);
    EXPECT_EQ(flying[0].options, AnimationOptionCurveEaseIn);
    // The frame already holds its final value while the animation is in flight. On the 320 by 568
    // window, centring gives (320 - 240) / 2 = 40 and (568 - 430) / 2 = 69.
    EXPECT_EQ(panel->frame(), Rect(40, 69, 240, 430));
    EXPECT_TRUE(panel->transform().isIdentity());
    EXPECT_EQ(panel->alpha(), 1.0);
    clock->advance(0.35);
    EXPECT_TRUE(ViewAnimation::inFlight().empty());
    EXPECT_TRUE(inWindow(panel.get()));
    EXPECT_TRUE(journal.empty());
}

TEST_F(PNAlertViewTest, RestsCentredOnAShortScreen) {
    // The old window goes and the application is reset before the device changes, so the new
    // window is made for the short screen.
    window.reset();
    Application::shared().reset();
    ASSERT_TRUE(Device::select("iphone4-ios7").ok());
    window = makeWindow();
    openSharePanel();
    // With a height of 480 the top is (480 - 430) / 2 = 25; the horizontal position stays at 40.
    EXPECT_EQ(panel->frame(), Rect(40, 25, 240, 430));
}

TEST_F(PNAlertViewTest, ShowWithoutKeyWindowShowsNothing) {
    window.reset();
    Application::shared().reset();
    panel = PNAlertView::make("T", "", std::string(), std::nullopt, "1");
    panel->show();
    // Without a key window neither the panel nor a backdrop is attached, and the console gets a
    // single line about it.
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(panel->backImageView(), nullptr);
    EXPECT_EQ(linesWith("console", "no key window").size(), 1u);
}

// ---- leaving ----

TEST_F(PNAlertViewTest, BackdropTapOnlyDismisses) {
    openSharePanel();
    auto backdrop = panel->backImageView();
    TapResult tapped = tapAt(*window, {5, 5});  // outside the panel
    EXPECT_EQ(tapped.hitView, backdrop);
    // The dismiss callback runs with the tap, not when the fall ends; the same check after the
    // fall shows that it isn't run a second time.
    EXPECT_EQ(journal, std::vector<std::string>{"dismiss"});
    // The backdrop goes at once; the panel falls for 0.35 s, turning clockwise, then leaves the window.
    EXPECT_EQ(backdrop->superview(), nullptr);
    EXPECT_EQ(panel->backImageView(), nullptr);
    EXPECT_TRUE(inWindow(panel.get()));
    // For a rotation, b is the sine of the angle, here about 0.2106 for roughly 12.2 degrees; a
    // positive value turns clockwise because y grows downwards.
    EXPECT_NEAR(panel->transform().b, std::sin(0.21220659), 1e-9);
    // Half the panel's height below the window's bottom edge: 568 + 215 = 783.
    EXPECT_DOUBLE_EQ(panel->center().y, 568 + 215);
    EXPECT_DOUBLE_EQ(panel->center().x, 160);
    auto flying = ViewAnimation::inFlight();
    ASSERT_FALSE(flying.empty());
    // The clock has not been advanced since the panel was shown, so the appear animation may still
    // be listed; the last entry is the fall.
    EXPECT_EQ(flying.back().options, AnimationOptionCurveEaseOut);
    // The two steps bracket the end of the fall: still attached at 0.34 s, gone at 0.35 s.
    clock->advance(0.34);
    EXPECT_TRUE(inWindow(panel.get()));
    clock->advance(0.01);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(journal, std::vector<std::string>{"dismiss"});
}

TEST_F(PNAlertViewTest, CloseButtonOnlyDismisses) {
    openSharePanel();
    auto close = findViewNamed(*panel, "Close");
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(tap(*close).delivered());
    EXPECT_EQ(journal, std::vector<std::string>{"dismiss"});
    EXPECT_GT(panel->transform().b, 0);
    clock->advance(0.35);
    EXPECT_EQ(panel->superview(), nullptr);
}

TEST_F(PNAlertViewTest, EachTargetDismissesThenRunsItsCallback) {
    for (const TargetCase& t : kTargets) {
        journal.clear();
        openSharePanel();
        auto button = shareButton(t.caption);
        ASSERT_NE(button, nullptr) << t.caption;
        EXPECT_EQ(tap(*button).control, button) << t.caption;
        // Comparing the whole journal proves the order, dismiss before the target's own callback,
        // and also that no other callback ran.
        EXPECT_EQ(journal, (std::vector<std::string>{"dismiss", t.block})) << t.caption;
        EXPECT_EQ(panel->backImageView(), nullptr) << t.caption;
        // Only the Natter chat target makes the panel turn the other way as it falls.
        if (std::string(t.block) == "left") {
            EXPECT_NEAR(panel->transform().b, -std::sin(0.21220659), 1e-9) << t.caption;
        } else {
            EXPECT_NEAR(panel->transform().b, std::sin(0.21220659), 1e-9) << t.caption;
        }
        clock->advance(0.35);
        EXPECT_EQ(panel->superview(), nullptr) << t.caption;
        // An empty window shows that neither panel nor backdrop stays behind to catch the taps of
        // the next round.
        EXPECT_EQ(window->subviews().size(), 0u) << t.caption;
    }
}

TEST_F(PNAlertViewTest, TargetWithoutCallbackOnlyDismisses) {
    openSharePanel();
    // Empty callbacks replace the two installed by openSharePanel. The press must skip both and
    // still let the panel fall and leave.
    panel->setFbBlock({});
    panel->setDismissBlock({});
    tap(*shareButton("Facebook"));
    EXPECT_TRUE(journal.empty());
    clock->advance(0.35);
    EXPECT_EQ(panel->superview(), nullptr);
}

// The panel stays alive in the window's view tree while it falls, even when its owner let it go at once.
TEST_F(PNAlertViewTest, WindowKeepsThePanelAliveUntilItHasFallen) {
    openSharePanel();
    std::weak_ptr<PNAlertView> weak = panel;
    // The button is looked up through the panel, so this has to come before the test gives up its
    // reference.
    auto button = shareButton("Line");
    panel.reset();
    tap(*button);
    EXPECT_EQ(journal, (std::vector<std::string>{"dismiss", "line"}));
    EXPECT_FALSE(weak.expired());
    clock->advance(0.35);
    // The test's own hold on the button is dropped and one more turn is run before the check, so
    // that neither can be what keeps the panel alive.
    button.reset();
    runTurn();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
