// The host's commands that act on the screen, run in this process: taps by name and by place, drags, swipes, typing
// and the keyboard, and what covers the screen -- another view or window, the keyboard, an alert or another cover that
// holds the screen -- with what each command reaches beneath it.

#include "host_fixture.h"

#include "platform/core/format.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>

using namespace platform;
using namespace hosttest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// ---- taps ----

TEST_F(HostTest, TapFindsViewsByIdOrTextAndGoesThroughHitTesting) {
    int taps = 0, recognised = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = buttonScreen(&taps);
            auto picture = View::make({0, 300, 100, 100});
            picture->setAccessibilityIdentifier("picture");
            picture->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++recognised; }));
            root->addSubview(picture);
            return root;
        });
    };
    EXPECT_EQ(run("tap go; tap Go; tap-at 61 201; tap picture; tap Hello; tap-at 300 500"), kHostExitSuccess)
        << hostLog();
    EXPECT_EQ(taps, 3);
    EXPECT_EQ(recognised, 1);
    EXPECT_TRUE(hostSaid("-> touch-up-inside sent to Button #go \"Go\""));
    EXPECT_TRUE(hostSaid("-> hit View #picture; 1 tap recogniser ran"));
    // The label takes no touches: the tap reaches the view it lies on, where nothing responds.
    EXPECT_TRUE(hostSaid("-> hit View; nothing responded"));
}

TEST_F(HostTest, TapRefusesACoveredViewAndAPointOffTheScreen) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = buttonScreen(&taps);
            auto cover = View::make({0, 190, 320, 60});
            cover->setAccessibilityIdentifier("cover");
            root->addSubview(cover);
            auto gone = View::make({400, 0, 50, 50});
            gone->setAccessibilityIdentifier("gone");
            root->addSubview(gone);
            return root;
        });
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap go"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: tap: Button #go \"Go\" is covered by View #cover at (160, 220)")) << hostLog();
    EXPECT_EQ(run("tap gone"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("tap: View #gone has its centre (425, 25) off the screen")) << hostLog();
    EXPECT_EQ(run("tap-at 320 10"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("tap-at: (320, 10) is off the screen")) << hostLog();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taps, 0);
}

TEST_F(HostTest, AWindowAboveCoversTheViewsBelowIt) {
    int taps = 0;
    std::shared_ptr<Window> top;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return buttonScreen(&taps); });
        top = Window::make({0, 180, 320, 100});
        top->setWindowLevel(kWindowLevelAlert);
        top->setHidden(false);
        auto label = Label::make({0, 0, 320, 100});
        label->setText("Banner");
        top->addSubview(label);
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap go"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("tap: Button #go \"Go\" is covered by Window at (160, 220)")) << hostLog();
    EXPECT_EQ(taps, 0);
    top.reset();
}

// ---- swipes ----

class RecordingScrollDelegate : public ScrollViewDelegate {
public:
    std::vector<std::string> events;
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("begin drag"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        events.push_back(decelerate ? "end drag, decelerate" : "end drag");
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override {
        events.push_back(format("stop at %g", s.contentOffset().x));
    }
};

// Three pages ("page-1" ...) side by side in a paging scroll view "pages" with the frame, its delegate recording.
std::shared_ptr<ScrollView> threePages(const Rect& frame, const std::shared_ptr<RecordingScrollDelegate>& recorder) {
    auto pages = ScrollView::make(frame);
    pages->setAccessibilityIdentifier("pages");
    pages->setPagingEnabled(true);
    pages->setContentSize({frame.width() * 3, frame.height()});
    pages->setDelegate(recorder);
    for (int i = 0; i < 3; ++i) {
        auto page = View::make({frame.width() * i, 0, frame.width(), frame.height()});
        page->setAccessibilityIdentifier(format("page-%d", i + 1));
        pages->addSubview(page);
    }
    return pages;
}

// Three pages side by side in a paging scroll view "pages" over the screen's centre (under a hidden scroll view),
// a vertical list "list" below it, a scroll view "locked" whose scrolling is off, one "flat" without a size and a
// label outside them.
struct SwipeScreen {
    std::shared_ptr<ScrollView> pages, list;
    std::shared_ptr<RecordingScrollDelegate> pagesDelegate = std::make_shared<RecordingScrollDelegate>();

    std::shared_ptr<View> build() {
        auto root = View::make(Screen::main().bounds());
        auto label = Label::make({20, 10, 280, 30});
        label->setText("Hello");
        root->addSubview(label);
        pages = threePages({0, 50, 320, 350}, pagesDelegate);
        root->addSubview(pages);
        auto hidden = ScrollView::make({0, 200, 320, 200});
        hidden->setContentSize({960, 200});
        hidden->setHidden(true);
        root->addSubview(hidden);
        list = ScrollView::make({0, 420, 320, 120});
        list->setAccessibilityIdentifier("list");
        list->setContentSize({320, 1000});
        root->addSubview(list);
        auto locked = ScrollView::make({0, 545, 320, 20});
        locked->setAccessibilityIdentifier("locked");
        locked->setContentSize({960, 20});
        locked->setScrollEnabled(false);
        root->addSubview(locked);
        auto flat = ScrollView::make({0, 0, 0, 0});
        flat->setAccessibilityIdentifier("flat");
        root->addSubview(flat);
        return root;
    }
};

// Each swipe turns one page: the content glides on to it over 0.3 s, and a swipe that comes while it glides stops it
// under the finger and turns one page further than the page it was going to.
TEST_F(HostTest, SwipeTurnsThePagesOfTheScrollViewUnderTheCentreOrTheNamedOne) {
    SwipeScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    EXPECT_EQ(run("swipe left; swipe left; swipe left; advance 0.3\n"
                  "swipe right page-3; swipe right pages; swipe up list; swipe down 'list'; swipe left locked; "
                  "advance 0.3"),
              kHostExitSuccess)
        << hostLog();
    EXPECT_EQ(screen.pages->contentOffset(), (Point{0, 0}));
    EXPECT_EQ(screen.list->contentOffset(), (Point{0, 0}));
    EXPECT_THAT(screen.pagesDelegate->events,
                ElementsAre("begin drag", "end drag, decelerate",  // to page 2
                            "begin drag", "end drag, decelerate",  // caught on the way, to page 3
                            // past the last page: the content springs back, and rests after 0.3 s
                            "begin drag", "end drag, decelerate", "stop at 640",
                            "begin drag", "end drag, decelerate",                 // back to page 2
                            "begin drag", "end drag, decelerate", "stop at 0"));  // caught, to page 1
    std::vector<std::string> outcomes;
    for (auto& line : hostLines()) {
        if (line.rfind("-> swiped", 0) == 0) outcomes.push_back(line);
    }
    EXPECT_THAT(
        outcomes,
        ElementsAre(
            // a third of the width dragged at 1000 points a second, and the glide on to the next page
            "-> swiped left ScrollView #pages; the content moves from (0, 0) to (106.667, 0) and glides on to (320, 0)",
            "-> swiped left the gliding ScrollView #pages; the content moves from (106.667, 0) to (213.333, 0) and "
            "glides on to (640, 0)",
            "-> swiped left the gliding ScrollView #pages; the content moves from (213.333, 0) to (320, 0) and glides "
            "on to (640, 0)",
            "-> swiped right ScrollView #pages; the content moves from (640, 0) to (533.333, 0) and glides on to (320, "
            "0)",
            "-> swiped right the gliding ScrollView #pages; the content moves from (533.333, 0) to (426.667, 0) and "
            "glides on to (0, 0)",
            // a third of the height dragged, then a quarter second's travel at 1000 points a second
            "-> swiped up ScrollView #list; the content moves from (0, 0) to (0, 40) and glides on to (0, 290)",
            "-> swiped down the gliding ScrollView #list; the content moves from (0, 40) to (0, 0)",
            "-> swiped left ScrollView #locked; scrolling is off, the content stays at (0, 0)"));
}

TEST_F(HostTest, SwipeWithoutAScrollViewFails) {
    SwipeScreen screen;
    int taps = 0;
    struct Case {
        bool withScrollViews;
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {true, "swipe left nowhere", "swipe: no visible view has the accessibility id or text \"nowhere\""},
        {true, "swipe up Hello", "swipe: Label \"Hello\" is not in a scroll view"},
        {true, "swipe up flat", "swipe: ScrollView #flat has no size"},
        {false, "swipe left go", "swipe: Button #go \"Go\" is not in a scroll view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        log.clear();
        delegate->onLaunch = [&](TestDelegate& d) {
            if (c.withScrollViews) d.showScreen([&](TestScreen&) { return screen.build(); });
            else d.showScreen([&](TestScreen&) { return buttonScreen(&taps); });
        };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run(c.script + "; dump screen"), kHostExitFailed);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(hostSaid("error: line 1: " + c.error)) << hostLog();
        EXPECT_THAT(err, HasSubstr("host-test: line 1: " + c.error));
        EXPECT_TRUE(log.messages("dump").empty());  // the rest of the script did not run
    }
    EXPECT_EQ(taps, 0);
}

// ---- typing and the keyboard ----

class DigitRefusingDelegate : public TextFieldDelegate {
public:
    int returns = 0;
    std::optional<bool> textFieldShouldChangeCharacters(TextField&, TextRange, const std::string& text) override {
        return !(text.size() == 1 && std::isdigit(static_cast<unsigned char>(text[0])));
    }
    std::optional<bool> textFieldShouldReturn(TextField& field) override {
        ++returns;
        field.resignFirstResponder();
        return true;
    }
};

TEST_F(HostTest, TypeGoesThroughTheFieldsDelegateCharacterByCharacter) {
    auto fieldDelegate = std::make_shared<DigitRefusingDelegate>();
    std::shared_ptr<TextField> field;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = View::make(Screen::main().bounds());
            field = TextField::make({20, 100, 280, 30});
            field->setAccessibilityIdentifier("name");
            field->setDelegate(fieldDelegate);
            root->addSubview(field);
            return root;
        });
    };
    EXPECT_EQ(run("tap name; type a1b2c; advance 0.25; dump screen; return; advance 0.25; dump screen"),
              kHostExitSuccess)
        << hostLog();
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(fieldDelegate->returns, 1);
    EXPECT_TRUE(hostSaid("-> 3 characters accepted by TextField #name \"abc\"; the text is now \"abc\""));
    EXPECT_TRUE(hostSaid("-> return accepted by TextField #name \"abc\"; editing ended"));
    auto dump = log.messages("dump");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Keyboard (0, 352, 320, 216)"), 1);
}

// A screen with a field near the top and, filling the lower half, a button the keyboard comes to cover.
std::shared_ptr<View> fieldOverButtonScreen(std::shared_ptr<TextField>& field,
                                           const std::shared_ptr<TextFieldDelegate>& fieldDelegate, int* taps) {
    auto root = View::make(Screen::main().bounds());
    field = TextField::make({20, 100, 280, 30});
    field->setAccessibilityIdentifier("name");
    field->setDelegate(fieldDelegate);
    root->addSubview(field);
    auto below = Button::make(ButtonType::Custom, {0, 300, 320, 268});
    below->setTitle("Below");
    below->addAction(ControlEventTouchUpInside, [taps](Control&) { ++*taps; });
    root->addSubview(below);
    return root;
}

TEST_F(HostTest, TapsOnTheKeyboardPressItsKeysAndNeverReachTheViewsBeneath) {
    auto fieldDelegate = std::make_shared<DigitRefusingDelegate>();
    std::shared_ptr<TextField> field;
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return fieldOverButtonScreen(field, fieldDelegate, &taps); });
    };
    // Keys in screen points: shift (21, 491), h (192, 437), i (240, 383), delete (299, 491), return (280, 545); a
    // point between shift and z lies on no key.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap-at 160 400; tap name; tap-at 160 500; advance 0.25\n"
                  "tap-at 21 491; tap-at 192 437; tap-at 240 383; tap-at 240 383; tap-at 299 491; tap-at 45 491\n"
                  "drag 100 383 240 383; dump screen\n"
                  "tap Below"),
              kHostExitFailed)
        << hostLog();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(field->text(), "Hii");
    EXPECT_EQ(taps, 1);  // only the tap before the keyboard showed
    EXPECT_TRUE(hostSaid("-> touch-up-inside sent to Button \"Below\""));
    EXPECT_TRUE(hostSaid("-> the keyboard took the tap; no key is there"));  // rising, not there yet
    EXPECT_TRUE(hostSaid("-> key \"shift\": the next letter is a capital"));
    EXPECT_TRUE(hostSaid("-> key \"H\" typed into TextField #name \"H\"; the text is now \"H\""));
    EXPECT_TRUE(hostSaid("-> key \"delete\" deleted a character of TextField #name \"Hi\"; the text is now \"Hi\""));
    EXPECT_TRUE(hostSaid("-> key \"i\" typed into TextField #name \"Hii\"; the text is now \"Hii\""));  // the drag
    EXPECT_THAT(log.messages("dump"), ::testing::Contains("Keyboard (0, 352, 320, 216)"));
    EXPECT_THAT(log.messages("dump"), ::testing::Contains("  Key \"h\" (179, 66, 26, 38)"));
    EXPECT_TRUE(hostSaid("error: line 4: tap: Button \"Below\" is covered by the keyboard at (160, 434)")) << hostLog();

    // Return ends the edit; once the keyboard is down, taps reach the button again.
    taps = 0;
    EXPECT_EQ(run("tap name; advance 0.25; tap-at 280 545; advance 0.25; tap-at 160 400"), kHostExitSuccess)
        << hostLog();
    EXPECT_TRUE(hostSaid("-> key \"return\": return accepted by TextField #name; editing ended")) << hostLog();
    EXPECT_EQ(taps, 1);
}

TEST_F(HostTest, ADragIsSaidAsATapWhileItStaysWithinATap) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return buttonScreen(&taps); }); };
    EXPECT_EQ(run("drag 160 220 164 223; drag 160 220 160 400"), kHostExitSuccess) << hostLog();
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(hostSaid("-> touch-up-inside sent to Button #go \"Go\"")) << hostLog();
    EXPECT_TRUE(hostSaid("-> dragged Button #go \"Go\"; Button #go \"Go\" tracked it, touch-up-outside")) << hostLog();
}

TEST_F(HostTest, TypeAndReturnNeedAFieldBeingEdited) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("type hello"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: type: no text field is being edited (tap one first)"));
    EXPECT_EQ(run("return"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: return: no text field is being edited (tap one first)"));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(HostTest, KeyboardShowAndHidePostTheNotifications) {
    auto fieldDelegate = std::make_shared<DigitRefusingDelegate>();
    std::shared_ptr<TextField> field;
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return fieldOverButtonScreen(field, fieldDelegate, &taps); });
    };
    std::vector<std::string> posted;
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                             kKeyboardWillHideNotification, kKeyboardDidHideNotification}) {
        NotificationCenter::defaultCenter().addObserver(&posted, name, nullptr,
                                                        [&posted](const Notification& n) { posted.push_back(n.name); });
    }
    EXPECT_EQ(run("tap name; keyboard show; advance 0.25; keyboard hide; advance 0.25"), kHostExitSuccess);
    NotificationCenter::defaultCenter().removeObserver(&posted);
    EXPECT_TRUE(hostSaid("-> the keyboard is already shown"));
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(posted, (std::vector<std::string>{kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                                 kKeyboardWillHideNotification, kKeyboardDidHideNotification}));
}

// ---- alerts ----

TEST_F(HostTest, AlertButtonClicksTheTopAlertAndTellsItsDelegate) {
    auto first = std::make_shared<RecordingAlertDelegate>();
    auto second = std::make_shared<RecordingAlertDelegate>();
    delegate->onLaunch = [&](TestDelegate&) {
        AlertView::make("First", "Below", first, "Cancel", {"OK"})->show();
        AlertView::make("Saved", "The picture is in the album.", second, "OK", {"Share", "Again"})->show();
    };
    EXPECT_EQ(run("dump screen; alert-button 0; alert-button 1"), kHostExitSuccess) << hostLog();
    EXPECT_THAT(second->clicked, ElementsAre(0));
    EXPECT_THAT(first->clicked, ElementsAre(1));
    EXPECT_THAT(log.messages("alert"),
                ::testing::IsSupersetOf({"show \"Saved\" \"The picture is in the album.\" buttons: \"OK\", \"Share\", "
                                         "\"Again\"",
                                         "click 0 \"OK\" on \"Saved\"", "click 1 \"OK\" on \"First\""}));
    // Each alert lies in a window of its own, with its buttons.
    auto dump = log.messages("dump");
    EXPECT_THAT(dump, ::testing::Contains("AlertWindow (0, 0, 320, 568)"));
    EXPECT_THAT(dump, ::testing::Contains(HasSubstr("  AlertView (0, 0, 320, 568) \"Saved\"")));
    EXPECT_THAT(dump, ::testing::Contains(HasSubstr("Button (0, ")));
}

// On the phone an alert holds the screen: nothing beneath it takes a touch, its buttons take a finger where they are
// drawn, a second alert goes on top of the first, which comes back when the second goes.
TEST_F(HostTest, AnAlertHoldsTheScreenUntilOneOfItsButtonsIsTapped) {
    int taps = 0;
    auto first = std::make_shared<RecordingAlertDelegate>();
    auto second = std::make_shared<RecordingAlertDelegate>();
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return buttonScreen(&taps); });
        AlertView::make("First", "Below", first, "Cancel", {"Again"})->show();
        AlertView::make("Second", "", second, "OK")->show();
    };
    // "Go" is drawn at (160, 220), beneath the dimmed screen; the second alert's box hides the first one's.
    EXPECT_EQ(run("tap-at 160 220; dump screen"), kHostExitSuccess) << hostLog();
    EXPECT_TRUE(hostSaid("-> hit AlertView \"Second\"; nothing responded: the alert \"Second\" holds the screen until "
                         "one of its buttons is pressed"))
        << hostLog();
    // The screen shows the second alert only.
    auto dump = log.messages("dump");
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "AlertWindow (0, 0, 320, 568)"), 1);
    EXPECT_THAT(dump, ::testing::Contains(HasSubstr("AlertView (0, 0, 320, 568) \"Second\"")));
    EXPECT_THAT(dump, ::testing::Not(::testing::Contains(HasSubstr("\"First\""))));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("tap go"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: tap: Button #go \"Go\" lies beneath the alert \"Second\", which holds the "
                         "screen until one of its buttons is pressed"))
        << hostLog();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(first->clicked.empty());
    EXPECT_TRUE(second->clicked.empty());

    // Its button where it is drawn (one row of one button at the foot of its box), then the first alert's, which came
    // back (two buttons side by side: "Again" on the right), then the screen takes the finger again.
    ASSERT_TRUE(Device::select("iphone5-ios7").ok());
    const Rect firstBox = AlertView::make("First", "Below", nullptr, "Cancel", {"Again"})->boxFrame();
    const Rect secondBox = AlertView::make("Second", "", nullptr, "OK")->boxFrame();
    EXPECT_EQ(run(format("tap-at 160 %g; tap-at 230 %g; tap go", secondBox.maxY() - 22, firstBox.maxY() - 22)),
              kHostExitSuccess)
        << hostLog();
    EXPECT_EQ(second->clicked, std::vector<int>{0});
    EXPECT_EQ(first->clicked, std::vector<int>{1});
    EXPECT_TRUE(hostSaid("-> touch-up-inside sent to Button \"OK\"")) << hostLog();
    EXPECT_TRUE(hostSaid("-> touch-up-inside sent to Button \"Again\"")) << hostLog();
    EXPECT_EQ(taps, 1);
}

TEST_F(HostTest, ASwipeBeneathAnAlertIsRefused) {
    SwipeScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return screen.build(); });
        AlertView::make("Wait", "", nullptr, "OK")->show();
    };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("swipe left pages"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("swipe: ScrollView #pages lies beneath the alert \"Wait\", which holds the screen until one of "
                         "its buttons is pressed"))
        << hostLog();
    EXPECT_EQ(screen.pages->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(screen.pagesDelegate->events.empty());
}

TEST_F(HostTest, AnAlertLiesAboveTheKeyboard) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) { return buttonScreen(&taps); });
        Keyboard::show();
        AlertView::make("Over the keys", "", nullptr, "OK")->show();
    };
    // (30, 400) lies on the risen keyboard's keys, beneath the dimmed screen.
    EXPECT_EQ(run("advance 0.3; tap-at 30 400"), kHostExitSuccess) << hostLog();
    EXPECT_TRUE(hostSaid("-> hit AlertView \"Over the keys\"; nothing responded")) << hostLog();
    EXPECT_FALSE(hostSaid("-> key "));
}

TEST_F(HostTest, AlertButtonWithoutAnAlertOrButtonFails) {
    auto recorder = std::make_shared<RecordingAlertDelegate>();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("alert-button 0"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: alert-button: no alert is shown"));
    delegate->onLaunch = [&](TestDelegate&) { AlertView::make("Only", "", recorder, "OK")->show(); };
    EXPECT_EQ(run("alert-button 1"), kHostExitFailed);
    EXPECT_TRUE(hostSaid("error: line 1: alert-button: the alert \"Only\" has no button 1 (it has 1)")) << hostLog();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(recorder->clicked.empty());
}

// ---- what covers the screen ----

// A view that holds the screen as a compose sheet does: over the whole screen, in the window it covers.
class TestSheetView : public View {
public:
    using View::View;
    ScreenHold screenHold() const override { return {"the test sheet", "until it is done"}; }
};

// A field being edited (its keyboard up), a button beside it and a paging scroll view, all above the keyboard.
struct CoveredScreen {
    std::shared_ptr<TextField> field;
    std::shared_ptr<ScrollView> pages;
    std::shared_ptr<RecordingScrollDelegate> pagesDelegate = std::make_shared<RecordingScrollDelegate>();
    int taps = 0;

    std::shared_ptr<View> build() {
        auto root = View::make(Screen::main().bounds());
        field = TextField::make({20, 10, 200, 30});
        field->setAccessibilityIdentifier("name");
        root->addSubview(field);
        auto go = Button::make(ButtonType::Custom, {230, 10, 80, 30});
        go->setTitle("Go");
        go->setAccessibilityIdentifier("go");
        go->addAction(ControlEventTouchUpInside, [this](Control&) { ++taps; });
        root->addSubview(go);
        pages = threePages({0, 50, 320, 300}, pagesDelegate);
        root->addSubview(pages);
        return root;
    }
};

// Beneath an alert, or a cover in the window itself, nothing takes a touch or a key: commands that name their view,
// and the keys, are refused with the cover's name; a gesture at a place is logged as the cover taking it, and the
// script goes on.
TEST_F(HostTest, BeneathACoverThatHoldsTheScreenNothingTakesATouchOrAKey) {
    struct Cover {
        const char* name;
        std::function<void(TestDelegate&)> show;
        std::string coverClass;
        std::string cover, until;
        std::string onTheKeys;  // the line of a tap where the keyboard is drawn
    };
    const std::string alertUntil = "until one of its buttons is pressed";
    const std::string fieldBeneathSheet =
        "TextField #name \"abc\" lies beneath the test sheet, which holds the screen until it is done";
    const Cover covers[] = {
        {"an alert", [](TestDelegate&) { AlertView::make("Saved", "", nullptr, "OK")->show(); }, "AlertView \"Saved\"",
         "the alert \"Saved\"", alertUntil,
         "-> hit AlertView \"Saved\"; nothing responded: the alert \"Saved\" holds the screen " + alertUntil},
        {"a cover in the window",
         [](TestDelegate& d) {
             d.window->rootViewController()->view()->addSubview(std::make_shared<TestSheetView>(Screen::main().bounds()));
         },
         "View", "the test sheet", "until it is done",
         // The keyboard lies above the window, but its keys do not reach the field beneath the cover.
         "-> the keyboard took the touch, but no key reaches the field: " + fieldBeneathSheet},
    };
    struct Case {
        std::string command;
        bool refused;
        std::string line;  // {what} stands for "<cover>, which holds the screen <until>", {holds} for
                           // "<cover> holds the screen <until>", {class} for the cover's view
    };
    const Case cases[] = {
        {"type def", true, "type: TextField #name \"abc\" lies beneath {what}"},
        {"return", true, "return: TextField #name \"abc\" lies beneath {what}"},
        {"keyboard hide", true, "keyboard: TextField #name \"abc\" lies beneath {what}"},
        {"tap go", true, "tap: Button #go \"Go\" lies beneath {what}"},
        {"swipe left pages", true, "swipe: ScrollView #pages lies beneath {what}"},
        {"tap-at 270 25", false, "-> hit {class}; nothing responded: {holds}"},
        {"swipe left", false, "; nothing beneath took it: {holds}"},  // on the alert's box, or the cover
        {"drag 160 100 60 100", false, "-> dragged {class}; nothing beneath took it: {holds}"},
        {"tap-at 30 400", false, "{keys}"},
    };
    for (const Cover& cover : covers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(cover.name) + ": " + c.command);
            CoveredScreen screen;
            delegate->onLaunch = [&](TestDelegate& d) {
                d.showScreen([&](TestScreen&) { return screen.build(); });
                RunLoop::main().addTimer(1, [&cover, &d](Timer&) { cover.show(d); });
            };
            std::string line = c.line;
            auto put = [&](const std::string& key, const std::string& value) {
                if (auto at = line.find(key); at != std::string::npos) line.replace(at, key.size(), value);
            };
            put("{what}", cover.cover + ", which holds the screen " + cover.until);
            put("{holds}", cover.cover + " holds the screen " + cover.until);
            put("{class}", cover.coverClass);
            put("{keys}", cover.onTheKeys);
            log.clear();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(run("tap name; type abc; advance 1\n" + c.command + "\ndump defaults"),
                      c.refused ? kHostExitFailed : kHostExitSuccess);
            ::testing::internal::GetCapturedStderr();
            EXPECT_TRUE(hostSaid(c.refused ? "error: line 2: " + line : line)) << line << "\n" << hostLog();
            EXPECT_EQ(log.messages("dump").empty(), c.refused);  // a refusal ends the script; a gesture does not
            EXPECT_EQ(screen.field->text(), "abc");
            EXPECT_EQ(screen.taps, 0);
            EXPECT_TRUE(screen.pagesDelegate->events.empty());
        }
    }
}

// A command that names its view is refused when something else takes a touch at its centre, with that cover's name:
// a view of the same window (the first-run covers are such) or another window.
TEST_F(HostTest, ANamedSwipeOfACoveredViewIsRefusedWithTheCoversName) {
    for (bool otherWindow : {false, true}) {
        SCOPED_TRACE(otherWindow ? "a window above" : "a view of the window");
        SwipeScreen screen;
        std::shared_ptr<Window> top;
        delegate->onLaunch = [&](TestDelegate& d) {
            d.showScreen([&](TestScreen&) {
                auto root = screen.build();
                if (!otherWindow) {
                    auto cover = View::make({0, 180, 320, 100});
                    cover->setAccessibilityIdentifier("cover");
                    root->addSubview(cover);
                }
                return root;
            });
            if (otherWindow) {
                top = Window::make({0, 180, 320, 100});
                top->setWindowLevel(kWindowLevelStatusBar);
                top->setHidden(false);
            }
        };
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run("swipe left pages"), kHostExitFailed);
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(hostSaid(std::string("error: line 1: swipe: ScrollView #pages is covered by ") +
                             (otherWindow ? "Window" : "View #cover") + " at (160, 225)"))
            << hostLog();
        EXPECT_EQ(screen.pages->contentOffset(), (Point{0, 0}));
        EXPECT_TRUE(screen.pagesDelegate->events.empty());
        top.reset();
    }
}

// ---- a finger that moves ----

// A finger that leaves the screen lifts at its edge, where its line leaves, as soon as it gets there, and the script
// goes on; a finger cannot go down off the screen.
TEST_F(HostTest, AFingerThatLeavesTheScreenLiftsAtItsEdge) {
    SwipeScreen screen;
    delegate->onLaunch = [&](TestDelegate& d) { d.showScreen([&](TestScreen&) { return screen.build(); }); };
    const auto logFile = work / "events.log";
    // Down at (160, 480) on the list, towards (160, 680): 88 of its 200 points lie on the screen, so the finger lifts
    // at the bottom edge after 0.132 s of its 0.3 s.
    EXPECT_EQ(run("drag 250 200 320 568; drag 160 480 160 680; dump defaults", {"--log", logFile.string()}),
              kHostExitSuccess)
        << hostLog();
    // Both pulled past their first page's edge: the content springs back.
    EXPECT_TRUE(hostSaid("-> dragged View #page-1; it dragged ScrollView #pages: the content moves from (0, 0) to (-70, "
                         "0) and glides on to (0, 0)"))
        << hostLog();
    EXPECT_TRUE(hostSaid("-> dragged ScrollView #list; it dragged ScrollView #list: the content moves from (0, 0) to "
                         "(0, -88) and glides on to (0, 0); the finger reached the screen's edge at (160, 568) and "
                         "lifted there"))
        << hostLog();
    EXPECT_THAT(testsupport::readFile(logFile), HasSubstr("[   0.432] host: dump defaults"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run("drag 330 10 100 10"), kHostExitFailed);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(hostSaid("error: line 1: drag: (330, 10) is off the screen, where no finger can go down")) << hostLog();
}

// A swipe is a quick drag through the touch dispatch: its steps take time on the clock, and a control under the
// finger that lies in no scroll view tracks it as it tracks a drag.
TEST_F(HostTest, ASwipeIsAQuickDragThroughTheTouchDispatch) {
    int taps = 0;
    delegate->onLaunch = [&](TestDelegate& d) {
        d.showScreen([&](TestScreen&) {
            auto root = View::make(Screen::main().bounds());
            auto big = Button::make(ButtonType::Custom, {0, 200, 320, 168});
            big->setTitle("Big");
            big->addAction(ControlEventTouchUpInside, [&taps](Control&) { ++taps; });
            root->addSubview(big);
            return root;
        });
        RunLoop::main().addTimer(0.05, [](Timer&) { consoleLog("tick"); });
    };
    const auto logFile = work / "events.log";
    EXPECT_EQ(run("swipe left; swipe up; dump defaults", {"--log", logFile.string()}), kHostExitSuccess)
        << hostLog();
    // The finger travels a third of the screen's width, from its centre, at 1000 points a second.
    EXPECT_TRUE(hostSaid("-> swiped left Button \"Big\"; Button \"Big\" tracked it, touch-up-inside")) << hostLog();
    // A third of the screen's height up from its centre leaves the button.
    EXPECT_TRUE(hostSaid("-> swiped up Button \"Big\"; Button \"Big\" tracked it, touch-up-outside")) << hostLog();
    EXPECT_EQ(taps, 1);
    const std::string text = testsupport::readFile(logFile);
    EXPECT_THAT(text, HasSubstr("[   0.050] console: tick"));
    EXPECT_THAT(text, HasSubstr("[   0.107] host: swipe up"));
}

}  // namespace
