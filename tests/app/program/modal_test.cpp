// Alerts and sheets hold the screen in the running application: while the save alert or a compose sheet's alert is up,
// taps on the dimmed screen, on the share button and on Back change nothing, and say why, and the keys reach no field
// beneath; the alert's own button, tapped where it is drawn, closes it (the pair's picture then goes to the album);
// two quick taps on Save show one alert and write one picture; a cancelled post's alert cannot pile up beneath a
// person who goes on; the share panel keeps a named swipe from the grid beneath it.

#include "platform/core/format.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view_controller.h"
#include "tests/app/program/program_session.h"
#include "tests/app/program/hand.h"
#include "tests/app/program/screen_reading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace programtest;
using ::testing::HasSubstr;

std::string tapAtCommand(Point p) { return platform::format("tap-at %g %g", p.x, p.y); }

// Where the view with this id (or the button of the top alert with this title) is drawn, as a tap-at command.
std::string tapWhereDrawn(const std::string& id) {
    for (const auto& d : drawingOrder()) {
        if (d.view->accessibilityIdentifier() == id) return tapAtCommand(centreOf(d.shown));
    }
    ADD_FAILURE() << "nothing with the id " << id << " is on the screen";
    return "tap-at 0 0";
}
std::string tapAlertButton(const std::string& title) {
    auto alert = platform::AlertView::topAlert();
    if (!alert) {
        ADD_FAILURE() << "no alert is up";
        return "tap-at 0 0";
    }
    for (const auto& d : drawingOrder()) {
        if (d.view->className() == "Button" && d.view->visibleText() == title &&
            platform::AlertView::enclosingAlert(d.view.get()))
            return tapAtCommand(centreOf(d.shown));
    }
    ADD_FAILURE() << "the alert \"" << alert->title() << "\" has no button " << title;
    return "tap-at 0 0";
}

TEST(ModalAlerts, ThePairSaveAlertHoldsTheScreenAndItsOkWritesThePicture) {
    ProgramSession s;
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    s.run("tap pair; advance 0.8; tap two_mf; advance 0.2; tap guide");
    ASSERT_EQ(rootName(), "twoViewController");
    ASSERT_EQ(s.albumPictures(), 0u);

    s.run("tap save");
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    const std::string title = platform::AlertView::topAlert()->title();

    // The dimmed catalogue beneath: no pick reaches the page.
    s.log.clear();
    s.run("tap-at 160 450");
    EXPECT_THAT(s.lastHostLine(), HasSubstr("nothing responded: the alert \"" + title +
                                            "\" holds the screen until one of its buttons is pressed"));
    EXPECT_TRUE(s.log.messages("script").empty());

    // The share button and Back beneath are refused, with the reason.
    for (const char* name : {"share", "back"}) {
        platform::Status refused = s.attempt(std::string("tap ") + name);
        ASSERT_FALSE(refused.ok()) << name;
        EXPECT_THAT(refused.error().message, HasSubstr("lies beneath the alert \"" + title + "\"")) << name;
    }
    EXPECT_EQ(rootName(), "twoViewController");
    EXPECT_FALSE(findShown("PNAlertView"));
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(s.albumPictures(), 0u);

    // Its OK, where it is drawn: the alert goes and the pair's picture is in the album.
    s.run(tapAlertButton("OK"));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
    EXPECT_EQ(s.albumPictures(), 1u);

    // Two quick taps where Save is drawn: the second lands on the alert the first brought up.
    s.log.clear();
    const std::string save = tapWhereDrawn("save");
    s.run(save + "; " + save);
    EXPECT_EQ(count(s.alertLines(), "show "), 1u);
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    s.run(tapAlertButton("OK"));
    EXPECT_EQ(s.albumPictures(), 2u);
}

TEST(ModalAlerts, TwoQuickTapsOnTheSingleSaveShowOneAlertAndWriteOnePicture) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    const std::string save = tapWhereDrawn("save");
    s.log.clear();
    s.run(save + "; " + save);
    EXPECT_EQ(count(s.alertLines(), "show "), 1u);
    EXPECT_EQ(s.albumPictures(), 1u);
    EXPECT_EQ(count(s.log.messages("file"), "usefile.txt"), 1u);
    s.run(tapAlertButton("OK"));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
    EXPECT_EQ(s.albumPictures(), 1u);
}

TEST(ModalAlerts, ACancelledPostsAlertCannotPileUpBeneathAPersonWhoGoesOn) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    for (const char* service : {"Facebook", "Twitter"}) {
        SCOPED_TRACE(service);
        s.log.clear();
        s.run(std::string("tap share; advance 0.4; tap ") + service + "; advance 0.6");
        ASSERT_THAT(rootName(), HasSubstr("SocialComposeViewController"));
        // The sheet's dimmed screen above the editor takes the tap; the editor's Share beneath it cannot be reached.
        const std::string share = tapWhereDrawn("share");
        s.run(share);
        EXPECT_FALSE(findShown("PNAlertView"));
        s.run("tap Cancel; advance 0.5");
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
        EXPECT_EQ(platform::AlertView::topAlert()->message(), std::string(service) + " Message Cancelled");
        // Going on: Share again, by name and where it is drawn, and Back, reach nothing while the alert is up.
        EXPECT_FALSE(s.attempt("tap share").ok());
        s.run(share);
        EXPECT_FALSE(s.attempt("tap back").ok());
        EXPECT_EQ(count(s.alertLines(), "show "), 1u);
        EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
        EXPECT_FALSE(findShown("PNAlertView"));
        EXPECT_EQ(rootName(), "ViewController");
        s.run(tapAlertButton("Done"));
        EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
    }
}

// The share panel drops in over everything: opened while the keyboard is up for the bubble's text, it ends the editing
// first, so that none of its targets lies beneath the keyboard, out of a finger's reach.
TEST(ModalAlerts, TheSharePanelOpenedOverTheKeyboardHasEveryTargetWithinReach) {
    ProgramSession s;
    ASSERT_NO_FATAL_FAILURE(openTheSingleEditor(s));
    Hand hand([&s](const std::string& commands) { return s.attempt(commands); },
              [](const std::string& what) { ADD_FAILURE() << what; });
    hand.selectTab(15);  // the bubbles
    hand.tapItem(1);     // the text bubble: the bar and the keyboard come up
    hand.advance(0.3);
    ASSERT_TRUE(platform::Keyboard::isVisible());
    s.run("tap share; advance 0.4");
    EXPECT_FALSE(platform::Keyboard::isVisible());
    s.run("advance 0.3");  // the keyboard is down
    int targets = 0;
    for (const auto& t : tappables()) {
        if (t.view->className() != "ShareBtn") continue;
        ++targets;
        EXPECT_FALSE(t.coveredBy) << t.what << " at " << describe(t.centre) << " lies beneath " << *t.coveredBy;
    }
    EXPECT_EQ(targets, 12);
}

// The selected tab of the catalogue strip on top.
int selectedTab() {
    const auto strip = visibleTabs();
    for (std::size_t i = 0; i < strip.size(); ++i) {
        if (strip[i].view->describeExtra() == "selected") return int(i);
    }
    return -1;
}

// With the bubble's keyboard up, the save alert holds the screen: the keys reach nothing beneath it (type and return
// are refused with the alert's name, the text stays), and every gesture at a place is the alert's, even one that
// leaves the screen, and the script goes on.
TEST(ModalAlerts, TheSaveAlertKeepsTheKeysFromTheBubblesTextAndTakesEveryGesture) {
    ProgramSession s;
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    s.run("tap pair; advance 0.8; tap two_mf; advance 0.2; tap guide");
    Hand hand([&s](const std::string& commands) { return s.attempt(commands); },
              [](const std::string& what) { ADD_FAILURE() << what; });
    hand.selectTab(15);  // the bubbles
    hand.tapItem(1);     // the text bubble: the bar and the keyboard come up
    hand.advance(0.3);
    s.run("type Hi; tap save");
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    auto* field = platform::TextField::editingField();
    ASSERT_TRUE(field);
    for (const char* key : {"type abc", "return", "keyboard hide"}) {
        platform::Status refused = s.attempt(key);
        ASSERT_FALSE(refused.ok()) << key;
        EXPECT_THAT(refused.error().message, HasSubstr("the alert \"Saved\"")) << key;
    }
    EXPECT_EQ(platform::TextField::editingField(), field);
    EXPECT_EQ(field->text(), "Hi");
    EXPECT_TRUE(platform::Keyboard::isVisible());

    const std::string held = "nothing beneath took it: the alert \"Saved\" holds the screen";
    s.log.clear();
    s.run("swipe left");
    EXPECT_THAT(s.lastHostLine(), HasSubstr(held));
    s.run("drag 250 200 320 568");
    EXPECT_THAT(s.lastHostLine(), HasSubstr(held));
    s.run("drag 160 300 160 700");
    EXPECT_THAT(s.lastHostLine(), HasSubstr("the finger reached the screen's edge at (160, 568) and lifted there"));
    EXPECT_EQ(selectedTab(), 15);
    EXPECT_EQ(rootName(), "twoViewController");
    EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);

    // Once the alert has gone the keys reach the field again.
    s.run(tapAlertButton("OK"));
    s.run("type abc");
    EXPECT_EQ(field->text(), "Hiabc");
}

// A swipe that names a grid beneath the share panel is refused with the panel's name, and the tab stays.
TEST(ModalAlerts, ANamedSwipeBeneathTheSharePanelIsRefusedAndTheTabStays) {
    ProgramSession s;
    ASSERT_TRUE(s.started());
    s.run(kThroughTheGuide);
    s.run("tap pair; advance 0.8; tap two_mf; advance 0.2; tap guide; tap share; advance 0.4");
    ASSERT_TRUE(findShown("PNAlertView"));
    ASSERT_EQ(selectedTab(), 0);
    platform::Status refused = s.attempt("swipe left grid0");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error().message, HasSubstr("swipe: CollectionView #grid0 lies beneath the share panel"));
    s.run("advance 0.4");
    EXPECT_EQ(selectedTab(), 0);
    EXPECT_TRUE(findShown("PNAlertView"));
}

}  // namespace
