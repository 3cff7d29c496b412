// The pair-kind chooser: reached from the home screen, its three pair-kind actions (the editor's properties and the
// shared selection state, in order, before the editor loads), its back action and its nib per profile.

#include "app/twotype_view_controller.h"

#include "app/app_resources.h"
#include "app/general_data.h"
#include "app_fixture.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The values of GeneralData's pair-mode fields at one moment.
struct PairMode {
    // The order of the fields matters, since the tests fill them by position: {2, 1, 0} means
    // two_type_ind 2, two_ind 1 and two_op_ind 0.
    int two_type_ind, two_ind, two_op_ind;
    bool operator==(const PairMode&) const = default;
};
// Returns a copy, so a recorded moment stays as it was when GeneralData changes later.
PairMode currentPairMode() {
    auto& data = GeneralData::sharedInstance();
    return {data.two_type_ind(), data.two_ind(), data.two_op_ind()};
}
void setPairMode(const PairMode& mode) {
    auto& data = GeneralData::sharedInstance();
    data.setTwo_type_ind(mode.two_type_ind);
    data.setTwo_ind(mode.two_ind);
    data.setTwo_op_ind(mode.two_op_ind);
}

// Stands in for the two-person editor: records the properties it was given, in order, and what GeneralData held
// when each arrived and when its view loaded.
class PairEditorStandIn : public ViewController {
public:
    std::string className() const override { return "twoViewController"; }
    void loadView() override { setView(View::make(Screen::main().bounds())); }
    void viewDidLoad() override { modeAtLoad = currentPairMode(); }

    // Both lists grow together: modeAtProperty[i] is what GeneralData held when properties[i]
    // arrived.
    void setProperty(const std::string& name, int value) {
        properties.emplace_back(name, value);
        modeAtProperty.push_back(currentPairMode());
    }

    std::string nibGiven;
    ScreenProperties properties;
    std::vector<PairMode> modeAtProperty;
    // Empty until the view has loaded, which tells "not loaded" apart from a mode of zeros.
    std::optional<PairMode> modeAtLoad;
};

// The pair actions write only 0, 1 or 2 into these fields, so a 7 that is still there proves the
// field was not written.
constexpr PairMode kSentinel{7, 7, 7};

class ChooserTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerApplicationScreens();
        twotypeViewController::registerScreen();
        registeredHere.push_back("twotypeViewController");
        // Saved before a test can change it, and put back first thing in TearDown.
        previousMode = currentPairMode();
    }
    void TearDown() override {
        setPairMode(previousMode);  // GeneralData is process-wide
        AppTest::TearDown();
        registerApplicationScreens();  // puts back a real editor a test replaced or removed
    }

    // A home screen in a window, then the chooser opened by its pair action.
    std::shared_ptr<twotypeViewController> openFromHome() {
        // Each call builds a new window and home screen, so a test may call this once per case.
        window = makeWindow();
        window->setRootViewController(std::make_shared<ViewController2>());
        runTurn();
        auto pair = findViewNamed(*window, "pair");
        // A fatal gtest assertion needs a function that returns void, so this one records the
        // failure and returns null; callers assert on the result.
        EXPECT_NE(pair, nullptr);
        if (!pair) return nullptr;
        clock->advance(1.2);  // the home screen's buttons have slid in
        tap(*pair);
        runTurn();
        // Null when the tap left some other kind of screen as the root.
        return std::dynamic_pointer_cast<twotypeViewController>(window->rootViewController());
    }

    void registerEditorStandIn() {
        // The factory captures the fixture and writes to lastEditor, so it must not be used after
        // the test; TearDown registers the application's screens again.
        registerScreen("twoViewController", [this](const std::string& nibName, const ScreenProperties& properties) {
            auto editor = std::make_shared<PairEditorStandIn>();
            editor->nibGiven = nibName;
            // The properties are handed over one by one in the order received, before the editor
            // is returned and can become the root.
            for (const auto& [name, value] : properties) editor->setProperty(name, value);
            lastEditor = editor;
            return editor;
        });
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<PairEditorStandIn> lastEditor;
    PairMode previousMode{};
};

TEST_F(ChooserTest, HomePushesTheChooserInFromTheRight) {
    auto chooser = openFromHome();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->two_ind(), 1);
    EXPECT_EQ(chooser->two_type_ind(), 0);
    EXPECT_EQ(chooser->nibName(), "twotypeViewController_ios7");
    ASSERT_NE(chooser->myTitle(), nullptr);
    // Compared with the looked-up string and then with the literal, so a lookup that gave back
    // something else for both sides would still be caught.
    EXPECT_EQ(chooser->myTitle()->text(), app_resources::localizedString("main_2Pmode"));
    EXPECT_EQ(chooser->myTitle()->text(), "Two people");
    // Two pushes are logged, one on the layer of the outgoing home view and one on that of the
    // incoming chooser view.
    EXPECT_EQ(log.messages("transition"),
              (std::vector<std::string>{
                  "push fromRight 0.7s fill=forwards removedOnCompletion=yes timing=none key=animation layer=View of "
                  "ViewController2",
                  "push fromRight 0.7s fill=forwards removedOnCompletion=yes timing=none key=animation layer=View of "
                  "twotypeViewController"}));
    // The back button: third layout of the shared back button, added after the nib's views.
    auto back = chooser->backButton();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->className(), "Back_Btn");
    EXPECT_EQ(back->frame(), (Rect{0, 22, 70, 40}));
    EXPECT_EQ(back->currentTitle(), "Back");
    EXPECT_EQ(chooser->view()->subviews().back(), back);
}

TEST_F(ChooserTest, PairActionsConfigureTheEditorThenTheSharedStateBeforeItLoads) {
    registerEditorStandIn();
    struct Case {
        const char* button;
        int kind;
        int sex;
    };
    // The kinds do not follow the order of the rows: two_mf is 2 and two_ff is 1. The sex is 0
    // only for two_ff.
    const Case cases[] = {{"two_mm", 0, 1}, {"two_mf", 2, 1}, {"two_ff", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto chooser = openFromHome();
        ASSERT_NE(chooser, nullptr);
        // Set after the chooser has opened, so that whatever opening it wrote is covered; the log
        // is cleared for the same reason, as opening logs two pushes.
        setPairMode(kSentinel);
        log.clear();
        lastEditor.reset();

        auto result = tap(*findViewNamed(*window, c.button));
        ASSERT_NE(result.control, nullptr);
        ASSERT_NE(lastEditor, nullptr);
        EXPECT_EQ(window->rootViewController(), lastEditor);
        EXPECT_EQ(lastEditor->nibGiven, "twoViewController");
        // The editor's own properties, in order, all set while GeneralData still held the old mode ...
        EXPECT_EQ(lastEditor->properties,
                  (ScreenProperties{{"sex_ind", c.sex}, {"two_ind", 1}, {"two_type_ind", c.kind}, {"two_op_ind", 0}}));
        for (const auto& mode : lastEditor->modeAtProperty) EXPECT_EQ(mode, kSentinel);
        // ... then GeneralData, before the editor's view loaded.
        ASSERT_TRUE(lastEditor->modeAtLoad.has_value());
        // For two_mf the mode at load is {2, 1, 0}. An action that wrote GeneralData only after
        // showing the editor would leave the 7s here.
        EXPECT_EQ(*lastEditor->modeAtLoad, (PairMode{c.kind, 1, 0}));
        EXPECT_EQ(currentPairMode(), (PairMode{c.kind, 1, 0}));
        // No transition.
        EXPECT_TRUE(log.messages("transition").empty());
        EXPECT_TRUE(lastEditor->view()->layer().animationKeys().empty());
        runTurn();
        // Lets go of this round's window and application state before the next round builds its
        // own.
        window.reset();
        Application::shared().reset();
        runTurn();
    }
}

TEST_F(ChooserTest, WithoutTheEditorTheActionChangesNothing) {
    auto chooser = openFromHome();
    ASSERT_NE(chooser, nullptr);
    ScreenRegistry::remove("twoViewController");  // the editor arrives in a later build
    setPairMode(kSentinel);
    tap(*findViewNamed(*window, "two_mf"));
    EXPECT_TRUE(logged("screen", "screen not available yet: twoViewController"));
    EXPECT_EQ(window->rootViewController(), chooser);
    // The action must find out that the editor is missing before it writes the shared state;
    // otherwise the 7s would be gone while the chooser is still showing.
    EXPECT_EQ(currentPairMode(), kSentinel);
}

TEST_F(ChooserTest, BackPushesANewHomeScreenInFromTheLeft) {
    auto chooser = openFromHome();
    ASSERT_NE(chooser, nullptr);
    std::weak_ptr<ViewController> weakChooser = chooser;
    // The test's own reference has to go, or the check for expiry at the end could not succeed.
    chooser.reset();
    // As long as the push that brought the chooser in, so that transition is over before the way
    // back starts.
    clock->advance(0.7);
    log.clear();
    auto result = tap(*findViewNamed(*window, "back"));
    ASSERT_NE(result.control, nullptr);
    // Drops the tap's result, which refers to the chooser's button, so that it cannot hold on to
    // anything of the old screen.
    result = {};
    auto home = std::dynamic_pointer_cast<ViewController2>(window->rootViewController());
    ASSERT_NE(home, nullptr);
    // Unlike the way in, only the new home view gets a push, and its fill is removed instead of
    // forwards.
    EXPECT_EQ(log.messages("transition"),
              (std::vector<std::string>{"push fromLeft 0.7s fill=removed removedOnCompletion=yes timing=none "
                                        "key=animation layer=View of ViewController2"}));
    EXPECT_TRUE(logged("screen", "root ViewController2 nib=ViewController2_i5"));
    runTurn();
    EXPECT_TRUE(weakChooser.expired());
}

TEST_F(ChooserTest, NibAndBackButtonPerProfile) {
    struct Case {
        const char* profile;
        const char* nib;
        double backY;
    };
    // The nib and the button's position vary separately: both iphone5 profiles share a nib, yet
    // the button is at 22 on iOS 7 and at 23 on iOS 6.
    const Case cases[] = {
        {"iphone5-ios7", "twotypeViewController_ios7", 22},
        {"iphone5-ios6", "twotypeViewController_ios7", 23},
        {"iphone4-ios7", "twotypeViewController_i4_ios7", 22},
        {"iphone4-ios6", "twotypeViewController", 3},
        {"iphone3-ios6", "twotypeViewController", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // The profile must be selected before the chooser is made, because the nib is chosen from
        // it.
        ASSERT_TRUE(Device::select(c.profile).ok());
        EXPECT_EQ(twotypeViewController::chooseNibName(), c.nib);
        // The name passed in does not settle the nib: the plain name becomes
        // twotypeViewController_ios7 on iphone5-ios7.
        auto chooser = std::make_shared<twotypeViewController>("twotypeViewController");
        EXPECT_EQ(chooser->nibName(), c.nib);
        auto w = makeWindow();
        w->setRootViewController(chooser);
        EXPECT_EQ(chooser->backButton()->frame(), (Rect{0, c.backY, 70, 40}));
        for (const char* id : {"two_mm", "two_mf", "two_ff"}) EXPECT_NE(findViewNamed(*w, id), nullptr) << id;
        const std::string dump = dumpViewTree(*w);
        // The cast to int matters, since to_string of a double would give 22.000000 where the dump
        // has 22.
        EXPECT_NE(dump.find("Back_Btn #back (0, " + std::to_string(static_cast<int>(c.backY)) + ", 70, 40)"),
                  std::string::npos)
            << dump;
        Application::shared().reset();
        runTurn();
    }
}

TEST_F(ChooserTest, FactoryTakesItsTwoPropertiesAndReportsOthers) {
    // A property the chooser does not know is logged and skipped; the screen is still made and
    // keeps the other two values.
    auto screen = ScreenRegistry::make("twotypeViewController", "twotypeViewController",
                                       {{"two_ind", 1}, {"two_type_ind", 2}, {"sex_ind", 1}});
    auto chooser = std::dynamic_pointer_cast<twotypeViewController>(screen);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->two_ind(), 1);
    EXPECT_EQ(chooser->two_type_ind(), 2);
    EXPECT_TRUE(logged("screen", "twotypeViewController has no property sex_ind"));
    // Making the screen must not load its view, so the properties are in place before any view
    // code runs.
    EXPECT_FALSE(chooser->isViewLoaded());
}

}  // namespace
