// The single-person editor's screen and its page: the four layout columns, the page-load sequence with its exact
// calls for a new man, a new woman and a record opened from the history, and the loading cover.

#include "app/app_resources.h"
#include "app/avatar_record.h"
#include "editor/avatar_page.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/new_avatar.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_faults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace editortest;
using platform::Rect;
namespace page = editor::avatar_page;

TEST_F(EditorTest, NewManSendsTheEighteenCallsInOrder) {
    open(1);
    EXPECT_EQ(scripts(), newAvatarCalls(true));
    EXPECT_EQ(scripts().size(), 18u);
    // The page now holds the new man.
    EXPECT_EQ(ask("getHairA()"), "1");
    EXPECT_EQ(ask("getBackgroundA()"), "29");
}

TEST_F(EditorTest, NewWomanSendsHerHairAndTheTwoBlanksAfterEye) {
    open(0);
    const auto calls = scripts();
    ASSERT_EQ(calls.size(), 18u);
    EXPECT_EQ(calls, newAvatarCalls(false));
    EXPECT_NE(calls[0].find("'eye':  {"), std::string::npos) << calls[0];
    EXPECT_EQ(calls[1], "hairChange(10001)");
}

TEST_F(EditorTest, NewAvatarSetsTheDefaultRowsOfItsPerson) {
    open(0);
    auto& data = GeneralData::sharedInstance();
    const int rows[16] = {31, 0, 0, 5, 0, 33, 23, 0, 0, 72, 0, 0, 46, 0, 0, 0};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(data.flag(PersonSlot::g, k), 1) << k;
        EXPECT_EQ(data.row(PersonSlot::g, k), rows[k]) << k;
    }
    EXPECT_EQ(data.flag(PersonSlot::c, 0), 0);  // the man is left alone
    EXPECT_EQ(data.sex_ind(), 0);
    EXPECT_EQ(data.last_cloth2(), 72);
    EXPECT_EQ(data.last_background2(), 46);
}

// Every finished load runs the whole sequence: outside edit mode a second load sets the defaults again over the picks
// made since, sends the new avatar's calls again, and leaves the shortcut category (16) as it is.
TEST_F(EditorTest, ASecondLoadOutsideEditModeSetsTheDefaultsAgain) {
    open(1);
    auto& data = GeneralData::sharedInstance();
    std::vector<int> defaults;
    for (int k = 0; k < 16; ++k) defaults.push_back(data.row(PersonSlot::c, k));
    const std::string eyebrow = ask("getEyebrowA()");
    pick(4, defaults[4] + 2);  // another eyebrow
    data.setFlag(PersonSlot::c, 7, 0);
    data.setFlag(PersonSlot::c, 16, 1);
    data.setRow(PersonSlot::c, 16, 2);
    ASSERT_NE(ask("getEyebrowA()"), eyebrow);
    clearScripts();

    editor->didFinishLoad(*editor->webview());  // as the web view reports a load that finished again
    EXPECT_EQ(scripts(), newAvatarCalls(true));
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(data.flag(PersonSlot::c, k), 1) << k;
        EXPECT_EQ(data.row(PersonSlot::c, k), defaults[k]) << k;
    }
    EXPECT_EQ(data.flag(PersonSlot::c, 16), 1);
    EXPECT_EQ(data.row(PersonSlot::c, 16), 2);
    EXPECT_EQ(ask("getEyebrowA()"), eyebrow);
}

TEST_F(EditorTest, EditModeSendsTheStoredRecordAndReplaysThePicks) {
    const std::string record = history_file::read()->at(0);
    (void)platform::UserDefaults::standard()->setString(history_file::kPicIndSKey, record + "'quote\"");
    auto& data = GeneralData::sharedInstance();
    data.setEdit_ind(1);
    data.setFlag(PersonSlot::c, 4, 1);
    data.setRow(PersonSlot::c, 4, 3);
    data.setFlag(PersonSlot::c, 1, 1);
    data.setRow(PersonSlot::c, 1, 25);  // the colour picker's row: the replay sends the swatch text, no picker
    open(1, 1);
    const auto calls = scripts();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], page::initHeadEdit(record + "'quote\""));
    EXPECT_EQ(calls[1], "hairColorChange('#select_color');");
    EXPECT_EQ(calls[2], "eyebrowChange(4)");
    EXPECT_EQ(editor->presentedViewController(), nullptr);
}

TEST_F(EditorTest, LoadingCoverIsBuiltOnceAndRemovedByThePageLoad) {
    window = makeWindow();
    editor = std::make_shared<editor::ViewController>("ViewController");
    editor->setSex_ind(1);
    window->setRootViewController(editor);  // first show: the layout pass builds the cover
    ASSERT_NE(editor->colorView(), nullptr);
    auto cover = editor->colorView();
    editor->viewWillLayoutSubviews();
    EXPECT_EQ(editor->colorView(), cover);
    runTurn();  // the page loads
    EXPECT_EQ(editor->colorView(), nullptr);
    EXPECT_EQ(cover->superview(), nullptr);
    editor->viewWillLayoutSubviews();
    EXPECT_EQ(editor->colorView(), nullptr);
    expectCoverShownForItsTransition(*cover, *editor->view());
}

// A page that fails to load for the process's passing trouble (out of descriptors) is tried again a second later, with
// the cover still up; one that fails every try is given up: the log and an alert say why, and the cover goes (none
// comes back at a later layout), so that Back answers. A page that loads at a later try starts as usual.
TEST_F(EditorTest, APageThatFailsToLoadIsTriedAgainThenSaidAndTheCoverGoes) {
    const auto page = platform::Bundle::main().pathForResource(page::kResourceName, "html");
    ASSERT_TRUE(page);
    for (const int failures : {1, editor::kPageLoadTries}) {
        SCOPED_TRACE(failures);
        log.clear();
        platform::plantFileFault(*page, platform::FileFaultAt::Open, EMFILE, failures);
        open(0);
        auto cover = editor->colorView();
        ASSERT_NE(cover, nullptr);
        // The page loads at the try after the last failure, or is given up at the last try.
        const int tries = std::min(failures + 1, editor::kPageLoadTries);
        for (int made = 1; made < tries; ++made) {
            EXPECT_NE(cover->superview(), nullptr);  // still loading
            EXPECT_TRUE(scripts().empty());
            clock->advance(editor::kPageLoadRetrySeconds);
            runTurn();
        }
        platform::clearFileFaults();
        EXPECT_EQ(editor->pageLoad().tries(), tries);
        const auto lines = log.messages("editor");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "the page headEdit.html did not load (The file cannot be read: cannot read " +
                                page->string() + ": Too many open files); trying again in 1 s (try 2 of 3)");
        EXPECT_EQ(editor->colorView(), nullptr);
        EXPECT_EQ(cover->superview(), nullptr);
        if (failures == 1) {
            EXPECT_EQ(scripts(), newAvatarCalls(false));
            EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
            continue;
        }
        editor->viewWillLayoutSubviews();
        EXPECT_EQ(editor->colorView(), nullptr);  // none comes back
        expectCoverGoneAtOnce(*editor->view());
        EXPECT_EQ(lines.back(), "the page headEdit.html could not be loaded (tries: 3): The file cannot be read: "
                                "cannot read " + page->string() + ": Too many open files; the loading cover goes");
        EXPECT_TRUE(scripts().empty());
        auto alert = platform::AlertView::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Page not shown");
        // The page as a person knows it; the file, its path and the error stay in the log.
        EXPECT_EQ(alert->message(), "The avatar's page could not be loaded. Go back and open it again.");
        alert->dismissWithClickedButtonIndex(0, false);
        // Back answers: the home screen takes the window.
        EXPECT_NE(platform::tap(*editor->backButton()).control, nullptr);
        runTurn();
        EXPECT_NE(std::dynamic_pointer_cast<ViewController2>(window->rootViewController()), nullptr);
    }
}

// A page whose own script cannot be read while it loads (its drawing script, out of descriptors) loaded but is not
// whole: it is tried again like a page that did not load, and given up the same way, with the reason in the log and
// the cover gone at once (nothing reads "Loading..." under the alert); Save is refused. Read at a later try, the page
// starts as usual.
TEST_F(EditorTest, APageWhoseScriptFailedWhileItLoadedIsTriedAgainThenSaid) {
    const auto page = platform::Bundle::main().pathForResource(page::kResourceName, "html");
    const auto script = platform::Bundle::main().pathForResource("avatar_draw", "js");
    ASSERT_TRUE(page && script);
    for (const int failures : {1, editor::kPageLoadTries}) {
        SCOPED_TRACE(failures);
        log.clear();
        platform::plantFileFault(*script, platform::FileFaultAt::Open, EMFILE, failures);
        open(1);
        auto cover = editor->colorView();
        ASSERT_NE(cover, nullptr);
        const int tries = std::min(failures + 1, editor::kPageLoadTries);
        for (int made = 1; made < tries; ++made) {
            EXPECT_NE(cover->superview(), nullptr);  // still loading
            clock->advance(editor::kPageLoadRetrySeconds);
            runTurn();
        }
        platform::clearFileFaults();
        EXPECT_EQ(editor->pageLoad().tries(), tries);
        const auto lines = log.messages("editor");
        ASSERT_FALSE(lines.empty());
        const std::string reason = "it is not shown: its script failed while it loaded: its script avatar_draw.js "
                                   "could not be read: cannot read " + script->string() +
                                   ": Too many open files";
        EXPECT_EQ(lines[0], "the page headEdit.html did not load (" + reason + "); trying again in 1 s (try 2 of 3)");
        EXPECT_EQ(cover->superview(), nullptr);
        if (failures == 1) {
            EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
            EXPECT_EQ(ask("getHairA()"), "1");
            expectCoverShownForItsTransition(*cover, *editor->view());
            continue;
        }
        EXPECT_EQ(lines.back(), "the page headEdit.html could not be loaded (tries: 3): " + reason +
                                    "; the loading cover goes");
        expectCoverGoneAtOnce(*editor->view());
        auto alert = platform::AlertView::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Page not shown");
        EXPECT_EQ(alert->message(),
                  "The avatar's page could not be loaded. Go back and open it again. One of its scripts failed.");
        alert->dismissWithClickedButtonIndex(0, false);
        editor->saveScreen();
        runTurn();
        alert = platform::AlertView::topAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Not saved");
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

// A loading cover whose picture cannot be read is not shown at all (a bare text over the page would still take every
// touch): the page loads in view, and the log says why.
TEST_F(EditorTest, ALoadingCoverWithoutItsPictureIsNotShown) {
    const auto picture = platform::Bundle::main().pathForResource("loading_iphone5_ios7_b", "png");
    ASSERT_TRUE(picture);
    platform::plantFileFault(*picture, platform::FileFaultAt::Open, EMFILE);
    window = makeWindow();
    editor = std::make_shared<editor::ViewController>("ViewController");
    editor->setSex_ind(1);
    window->setRootViewController(editor);
    platform::clearFileFaults();
    EXPECT_EQ(editor->colorView(), nullptr);
    const auto lines = log.messages("editor");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("no loading cover: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("Too many open files"), std::string::npos) << lines[0];
    runTurn();
    EXPECT_EQ(scripts(), newAvatarCalls(true));
}

// The transition the cover goes behind holds the cover, and with it its picture, while it runs (1.5 s), and lets both
// go when it ends: nothing of the cover outlives its transition.
TEST_F(EditorTest, TheCoversTransitionLetsItsPictureGoWhenItEnds) {
    window = makeWindow();
    editor = std::make_shared<editor::ViewController>("ViewController");
    editor->setSex_ind(1);
    window->setRootViewController(editor);
    std::weak_ptr<platform::View> cover = editor->colorView();
    ASSERT_FALSE(cover.expired());
    std::weak_ptr<const platform::Image> picture = cover.lock()->layer().contents();
    ASSERT_FALSE(picture.expired());
    runTurn();  // the page loads and the cover goes behind its transition
    EXPECT_EQ(editor->colorView(), nullptr);
    clock->advance(1.4);
    runTurn();
    EXPECT_FALSE(picture.expired()) << "the screen still shows the cover";
    clock->advance(0.2);
    runTurn();
    EXPECT_TRUE(cover.expired());
    EXPECT_TRUE(picture.expired());
}

// The four layout columns.
struct LayoutCase {
    const char* device;
    double buttonTop;
    Rect webView;
    Rect viewB;
    Rect hostView;
    bool systemButton;
};

class EditorLayoutTest : public EditorTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    std::string deviceName() const override { return GetParam().device; }
};

TEST_P(EditorLayoutTest, FramesFollowTheColumn) {
    const LayoutCase& c = GetParam();
    open(1);
    EXPECT_EQ(editor->webview()->frame(), c.webView);
    EXPECT_EQ(editor->viewB()->frame(), c.viewB);
    ASSERT_NE(editor->cont0(), nullptr);
    EXPECT_EQ(editor->cont0()->view()->frame(), c.hostView);
    EXPECT_EQ(editor->saveButton()->frame(), Rect(125, c.buttonTop, 70, 40));
    EXPECT_EQ(editor->shareButton()->frame(), Rect(253, c.buttonTop, 70, 40));
    EXPECT_EQ(editor->mytextui()->frame(), Rect(0, 295, 320, 36));
    EXPECT_EQ(editor->textb()->frame(), Rect(190, 60, 90, 90));
    EXPECT_EQ(editor->button1()->buttonType(),
              c.systemButton ? platform::ButtonType::System : platform::ButtonType::Custom);
    EXPECT_EQ(editor->mytextui()->alpha(), 0);
    EXPECT_EQ(editor->screenheigth(), int(c.webView.height()));
    EXPECT_FALSE(editor->webview()->isUserInteractionEnabled());
    ASSERT_NE(editor->webview()->scrollView(), nullptr);
    EXPECT_FALSE(editor->webview()->scrollView()->bounces()) << "the page does not bounce";
    EXPECT_EQ(editor->kestrelOAuth()->appId(), "101947263");
    EXPECT_EQ(editor->permissions().size(), 22u);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, EditorLayoutTest,
    ::testing::Values(
        LayoutCase{"iphone5-ios7", 17, Rect(0, 55, 320, 284), Rect(0, 339, 320, 330), Rect(0, 0, 320, 229), true},
        LayoutCase{"iphone5-ios6", 0, Rect(0, 35, 320, 284), Rect(0, 319, 320, 330), Rect(0, 0, 320, 229), true},
        LayoutCase{"iphone4-ios7", 17, Rect(0, 55, 320, 240), Rect(0, 295, 320, 330), Rect(0, 0, 320, 210), true},
        LayoutCase{"iphone3-ios6", 3, Rect(0, 45, 320, 240), Rect(0, 285, 320, 330), Rect(0, 0, 320, 220), false},
        // A 667-point screen takes the column of the other screens.
        LayoutCase{"iphone6-ios8", 17, Rect(0, 55, 320, 240), Rect(0, 295, 320, 330), Rect(0, 0, 320, 210), true}),
    [](const auto& info) {
        std::string name = info.param.device;
        for (auto& ch : name) if (ch == '-') ch = '_';
        return name;
    });

TEST_F(EditorTest, TipsShowUntilTheirButtonIsTapped) {
    (void)platform::UserDefaults::standard()->setBool("everLaunched2", false);
    open(1);
    ASSERT_NE(editor->viewA(), nullptr);
    EXPECT_NE(editor->viewA()->superview(), nullptr);
    EXPECT_TRUE(platform::UserDefaults::standard()->boolForKey("firstLaunch2"));
    // The button first, then the "Browse" and "ChangeOver" labels above it.
    const auto& parts = editor->viewA()->subviews();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->className(), "Button");
    auto browse = std::dynamic_pointer_cast<platform::Label>(parts[1]);
    auto changeOver = std::dynamic_pointer_cast<platform::Label>(parts[2]);
    ASSERT_TRUE(browse && changeOver);
    EXPECT_EQ(browse->text(), app_resources::localizedString("Browse"));
    EXPECT_EQ(changeOver->text(), app_resources::localizedString("ChangeOver"));
    // The button still takes the tap (the labels do not lie over it).
    ASSERT_TRUE(platform::findViewNamed(*editor->viewA(), "tips"));
    EXPECT_TRUE(platform::tap(*platform::findViewNamed(*editor->viewA(), "tips")).delivered());
    EXPECT_EQ(editor->viewA()->superview(), nullptr);
    EXPECT_FALSE(platform::UserDefaults::standard()->boolForKey("firstLaunch2"));
    // A later editor shows no tips.
    open(1);
    EXPECT_EQ(editor->viewA(), nullptr);
}

// Tips are decided only from user defaults that have been read: with the preferences unreadable for the process's
// own trouble (out of descriptors), an editor that had never been used shows none and marks nothing, and says why.
TEST_F(EditorTest, TipsAreNotDecidedFromUserDefaultsThatCouldNotBeRead) {
    (void)platform::UserDefaults::standard()->setBool("everLaunched2", false);
    platform::UserDefaults::resetStandard();
    const auto prefs = platform::UserDefaults::standardPath();
    platform::plantFileFault(prefs, platform::FileFaultAt::Open, EMFILE, 1000);
    open(1);
    platform::clearFileFaults();
    EXPECT_EQ(editor->viewA(), nullptr);
    const auto lines = log.messages("editor");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "no guide: the user defaults could not be read (cannot read the user defaults: cannot read " +
                            prefs.string() + ": Too many open files)"),
              lines.end());
    EXPECT_FALSE(platform::UserDefaults::standard()->boolForKey("everLaunched2"));  // read now: as it was
    // Once they can be read, the next editor decides: it shows the tips.
    open(1);
    EXPECT_NE(editor->viewA(), nullptr);
}

TEST_F(EditorTest, HomeScreenManButtonOpensTheEditorWithoutTransition) {
    window = makeWindow();
    auto home = std::make_shared<ViewController2>("ViewController2");
    window->setRootViewController(home);
    runTurn();
    log.clear();
    home->editMessage();
    runTurn();
    auto root = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
    ASSERT_NE(root, nullptr);
    editor = root;
    EXPECT_EQ(root->sex_ind(), 1);
    EXPECT_EQ(root->view()->layer().animationForKey("animation"), nullptr);
    EXPECT_EQ(scripts(), newAvatarCalls(true));
}

// The home screen's buttons, tapped as a person taps them: the real editor replaces the home screen at once and the
// page gets the new person's calls, nothing else.
TEST_F(EditorTest, TappingTheHomeScreensPersonButtonsOpensTheEditor) {
    struct Case {
        const char* button;
        int sex;
    };
    for (const Case& c : {Case{"man", 1}, Case{"woman", 0}}) {
        SCOPED_TRACE(c.button);
        window = makeWindow();
        auto home = std::make_shared<ViewController2>("ViewController2");
        window->setRootViewController(home);
        runTurn();
        log.clear();
        auto button = platform::findViewNamed(*window, c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_NE(platform::tap(*button).control, nullptr);
        runTurn();
        auto root = std::dynamic_pointer_cast<editor::ViewController>(window->rootViewController());
        ASSERT_NE(root, nullptr);
        editor = root;
        EXPECT_EQ(root->sex_ind(), c.sex);
        // No screen transition: the one transition is the page load's "moveIn" that uncovers the page.
        EXPECT_EQ(root->view()->layer().animationForKey("animation"), nullptr);
        for (const auto& line : log.messages("transition")) EXPECT_NE(line.find("moveIn"), std::string::npos) << line;
        const auto calls = scripts();
        EXPECT_EQ(calls, newAvatarCalls(c.sex == 1));
        ASSERT_EQ(calls.size(), 18u);
        if (c.sex == 0) {
            EXPECT_EQ(calls[1], "hairChange(10001)");
            EXPECT_NE(calls[0].find("'eye':  {"), std::string::npos) << calls[0];
        }
        editor.reset();
        window.reset();
        runTurn();
    }
}
