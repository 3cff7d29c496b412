// The help and team-information screens: reached from the home screen, their texts, fonts and positions per screen
// profile (as `dump screen` shows them), and their back action.

#include "app/techview_view_controller.h"
#include "app/teamview_view_controller.h"

#include "app/app_resources.h"
#include "app_fixture.h"
#include "platform/ui/render.h"
#include "platform/ui/touch.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const char* const kProfiles[] = {"iphone5-ios7", "iphone5-ios6", "iphone4-ios7", "iphone4-ios6", "iphone3-ios6"};

// Goes by the profile's name: "iphone4-ios7" gives true, "iphone4-ios6" false.
bool isIos7Profile(const std::string& profile) { return profile.find("ios7") != std::string::npos; }

// "12.5" for 12.5 and "12" for 12, as dumps write numbers.
std::string number(double v) {
    // std::to_string writes six decimals, so 12.5 starts as "12.500000" and loses its trailing
    // zeros. For 320 they stop at the point, "320.", which then goes too; the zero of 320 itself
    // is protected by that point.
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
}
std::string frameText(const Rect& r) {
    return "(" + number(r.x()) + ", " + number(r.y()) + ", " + number(r.width()) + ", " + number(r.height()) + ")";
}

// Registers the two screens on top of the application's own, so that the home screen's buttons can
// open them. After the base TearDown the application's screens are registered again for later
// tests in the same process.
class HelpTeamTest : public apptest::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        registerApplicationScreens();
        techviewViewController::registerScreen();
        teamviewViewController::registerScreen();
        registeredHere.push_back("techviewViewController");
        registeredHere.push_back("teamviewViewController");
    }
    void TearDown() override {
        AppTest::TearDown();
        registerApplicationScreens();
    }

    // A home screen in a window, then the screen its nib button `id` opens.
    std::shared_ptr<ViewController> openFromHome(const std::string& id) {
        window = makeWindow();
        window->setRootViewController(std::make_shared<ViewController2>());
        runTurn();
        auto button = findViewNamed(*window, id);
        EXPECT_NE(button, nullptr) << id;
        // EXPECT_NE lets the function go on after a failure, and an ASSERT can't be used in a
        // function that returns a value, so null is handled here before the button is
        // dereferenced.
        if (!button) return nullptr;
        // Cleared once the home screen is up, so the callers' counts of transition messages cover
        // just the tap and what follows it.
        log.clear();
        tap(*button);
        runTurn();
        return window->rootViewController();
    }

    // Presses back and checks that a new home screen is the root, that one push from the left was
    // logged, and that the old screen was freed. The caller must drop its own pointer to the
    // screen first, or the last check fails.
    void expectBackToNewHome() {
        // Gives the opening transition time to run before the back button is pressed.
        clock->advance(0.7);
        log.clear();
        // A weak pointer watches the old screen without keeping it alive.
        std::weak_ptr<ViewController> previous = window->rootViewController();
        auto result = tap(*findViewNamed(*window, "back"));
        ASSERT_NE(result.control, nullptr);
        // Lets go of the control held by the tap result, so that the test itself does not keep
        // part of the old screen alive.
        result = {};
        ASSERT_NE(std::dynamic_pointer_cast<ViewController2>(window->rootViewController()), nullptr);
        EXPECT_EQ(log.messages("transition"),
                  (std::vector<std::string>{"push fromLeft 0.7s fill=removed removedOnCompletion=yes timing=none "
                                            "key=animation layer=View of ViewController2"}));
        runTurn();
        EXPECT_TRUE(previous.expired());
    }

    // Set by openFromHome() and used again by expectBackToNewHome(), which therefore has to come
    // after it.
    std::shared_ptr<Window> window;
};

TEST_F(HelpTeamTest, HomeOpensHelpWithItsTextsAndBackReturns) {
    auto screen = std::dynamic_pointer_cast<techviewViewController>(openFromHome("help"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->nibName(), "techviewViewController_ios7");  // the home screen's "techViewController" is ignored
    EXPECT_EQ(log.messages("transition").size(), 2u);
    EXPECT_TRUE(logged("screen", "root techviewViewController nib=techviewViewController_ios7"));
    const char* keys[] = {"help_title", "help_question", "help_cannotSavePic", "help_setting", "help_secret",
                          "help_pic",   "help_logo",     "help_turnOn",        "help_anyQuestion", "help_email"};
    // Labels are numbered from 1, so label i belongs to keys[i - 1]; 0 and 11 lie outside the
    // range and give null.
    for (int i = 1; i <= 10; ++i) {
        ASSERT_NE(screen->lab(i), nullptr) << i;
        EXPECT_EQ(screen->lab(i)->text(), app_resources::localizedString(keys[i - 1])) << i;
        // The check above would also pass if the lookup handed back the bare key on both sides, so
        // this one makes sure a real text was found.
        EXPECT_NE(screen->lab(i)->text(), keys[i - 1]) << "the bundle has the text";
    }
    EXPECT_EQ(screen->lab(1)->text(), "Help");
    EXPECT_EQ(screen->lab(0), nullptr);
    EXPECT_EQ(screen->lab(11), nullptr);
    // The test's own reference has to go before the helper checks that the screen was freed.
    screen.reset();
    expectBackToNewHome();
}

TEST_F(HelpTeamTest, HomeOpensTeamAndBackReturns) {
    auto screen = std::dynamic_pointer_cast<teamviewViewController>(openFromHome("team"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->nibName(), "teamviewViewController_ios7");
    EXPECT_EQ(log.messages("transition").size(), 2u);
    EXPECT_EQ(screen->labels().size(), 10u);
    EXPECT_EQ(screen->view()->subviews().back(), screen->backButton());  // the back button comes last
    screen.reset();
    expectBackToNewHome();
}

TEST_F(HelpTeamTest, HelpDumpPerProfile) {
    for (const char* profile : kProfiles) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(Device::select(profile).ok());
        const bool ios7 = isIos7Profile(profile);
        auto w = makeWindow();
        auto screen = std::make_shared<techviewViewController>("techViewController");
        EXPECT_EQ(screen->nibName(), ios7 ? "techviewViewController_ios7" : "techviewViewController");
        w->setRootViewController(screen);
        const std::string dump = dumpViewTree(*w);
        // The older layout sits 20 points higher: the title is at y 70 on ios7 and at 50
        // otherwise.
        const double shift = ios7 ? 0 : 20;
        EXPECT_NE(dump.find("Label #lab1 " + frameText({0, 70 - shift, 320, 30}) + " \"Help\""), std::string::npos)
            << dump;
        for (int i = 2; i <= 10; ++i) {
            // Rows are 36 apart and 34 high, which leaves a gap of 2. On ios7 label 2 is at y 110
            // and label 10 at 110 + 36 x 8 = 398.
            Rect frame{20, 110 - shift + 36.0 * (i - 2), 280, 34};
            EXPECT_EQ(screen->lab(i)->frame(), frame);
            EXPECT_NE(dump.find("Label #lab" + std::to_string(i) + " " + frameText(frame)), std::string::npos)
                << i << "\n" << dump;
        }
        // The second back-button layout: y 22 from iOS 7, else 3.
        EXPECT_NE(dump.find("Back_Btn #back " + frameText({0, ios7 ? 22.0 : 3.0, 70, 40}) + " \"Back\""),
                  std::string::npos)
            << dump;
        // Ends this profile's window before the next pass selects another device.
        Application::shared().reset();
        runTurn();
    }
}

// Compares each label with a table of expected values and then looks for the same label in the
// dump, so the objects and their printed form are both covered.
TEST_F(HelpTeamTest, TeamLayoutAndDumpPerProfile) {
    for (const char* profile : kProfiles) {
        SCOPED_TRACE(profile);
        ASSERT_TRUE(Device::select(profile).ok());
        const bool ios7 = isIos7Profile(profile);
        auto w = makeWindow();
        auto screen = std::make_shared<teamviewViewController>("teamviewViewController");
        EXPECT_EQ(screen->nibName(), ios7 ? "teamviewViewController_ios7" : "teamviewViewController");
        w->setRootViewController(screen);
        const auto& labels = screen->labels();
        // Stops here on a wrong count, because the labels are indexed below without a bounds
        // check.
        ASSERT_EQ(labels.size(), 10u);
        const std::string dump = dumpViewTree(*w);

        // One entry per label, in the order of labels(): the title, seven lines of text and two
        // closing texts, 1 + 7 + 2 = 10.
        struct Expected {
            std::string key;
            Rect frame;
            Font font;
            TextAlignment alignment;
            int lines;
            double lineSpacing;
        };
        std::vector<Expected> expected;
        // The title keeps the default font, so the expected one is taken from a fresh Label.
        expected.push_back({"team_introduce", {0, ios7 ? 22.0 : 2.0, 320, 40}, Label().font(), TextAlignment::Center,
                            1, 0});
        for (int i = 0; i < 7; ++i) {
            // Lines are 23 apart. The seventh, i = 6, is at 96 + 138 = 234 on ios7 and at 76 + 138
            // = 214 otherwise. The first line is larger, 17 against 14.
            expected.push_back({"team_infomation" + std::to_string(i + 1),
                                {40, (ios7 ? 96.0 : 76.0) + 23 * i, 300, 20},
                                Font::named("Heiti KS", i == 0 ? 17 : 14),
                                TextAlignment::Left,
                                1,
                                0});
        }
        // Continues the spacing of the lines above: 234 + 23 = 257. As in UIKit, a line count of 0
        // sets no limit, so this text may wrap within its 120 points.
        expected.push_back({"team_infomation8", {40, ios7 ? 257.0 : 237.0, 120, 30}, Font::named("Heiti KS", 17),
                            TextAlignment::Left, 0, 4});
        expected.push_back({"team_infomation9", {40, ios7 ? 284.0 : 264.0, 120, 30}, Font::named("Heiti KS", 10),
                            TextAlignment::Left, 0, 4});
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& e = expected[i];
            const auto& label = labels[i];
            SCOPED_TRACE(e.key);
            EXPECT_EQ(label->text(), app_resources::localizedString(e.key));
            EXPECT_EQ(label->frame(), e.frame);
            EXPECT_EQ(label->font(), e.font);
            EXPECT_EQ(label->textAlignment(), e.alignment);
            EXPECT_EQ(label->numberOfLines(), e.lines);
            EXPECT_EQ(label->lineSpacing(), e.lineSpacing);
            EXPECT_EQ(label->textColor(), Color::black());
            EXPECT_EQ(label->backgroundColor(), Color::clear());
            // A label's name in the dump is its text key, so the line ties key, frame and shown
            // text together.
            const std::string line = "Label #" + e.key + " " + frameText(e.frame) + " \"" + label->text() + "\"";
            EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
        }
        if (ios7) {
            // A fixed number beside the formula above, so that a slip in the formula would be
            // noticed.
            EXPECT_EQ(labels[7]->frame().y(), 234);  // the seventh line
        }
        EXPECT_NE(dump.find("Back_Btn #back " + frameText({0, ios7 ? 22.0 : 3.0, 70, 40})), std::string::npos);
        Application::shared().reset();
        runTurn();
    }
}

// Both views are loaded, but only help's is in a window. The warning must leave that one with its
// labels still reachable and drop the view of team, which is not on screen.
TEST_F(HelpTeamTest, MemoryWarningDropsTheViewOnlyOffScreen) {
    auto help = std::make_shared<techviewViewController>();
    auto team = std::make_shared<teamviewViewController>();
    auto w = makeWindow();
    w->setRootViewController(help);
    (void)team->view();
    help->didReceiveMemoryWarning();
    team->didReceiveMemoryWarning();
    EXPECT_TRUE(help->isViewLoaded());
    EXPECT_FALSE(team->isViewLoaded());
    EXPECT_NE(help->lab(3), nullptr);
}

}  // namespace
