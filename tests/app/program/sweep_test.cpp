// One sweep over every screen of the application, as a person's hand goes over it (sweep.h): each screen is reached by
// taps, drags, swipes and keys only, and on each, every control, grid cell, view with a tap recogniser and place of a
// page that takes a tap (the pair's persons, the history's tiles), drawn on top where it stands, is tapped at the
// middle of where it is drawn (`tap-at`) and must take that touch itself -- not a view beneath it, above it or beside
// it. Under every cover, a tap and a drag on each thing it hides and the keys reach nothing beneath it; content a
// finger throws stops under the next touch, which reaches nothing in it. The sweep cannot pass having checked nothing:
//   - a thing may lie beneath something drawn over it only when that is a cover the application puts there (the
//     keyboard, an alert, a compose sheet, the open-in menu, a presented picker, the share panel, a first-run cover);
//     anything else over it is a fault;
//   - each screen says what it shows once it is up, and counts only when it came up so; each names the things a
//     finger must reach there, and each must have been tapped;
//   - every cover a person's hand can raise is raised (the alerts of saving, sharing and typing among them, over the
//     bubble's text being edited wherever the cover allows it), and the sweep ends with the list of kinds of cover,
//     each with taps, drags either way, gestures by name and keys beneath it (keys over a field being edited where
//     the cover can stand over one), and with the content thrown on each screen;
//   - the history holds thirty records as the editors save them, each with an id of its own: a tile tapped must open
//     its own record's editor.
// It runs on a phone of each height and system the application lays out for: the whole application on the taller
// one with iOS 7, the main screens and covers on the others (480 points with iOS 7 and 6, 568 points with iOS 6). The application runs as the program runs it (HostSession with the program's own options), so
// these are the same gestures a control script makes.

#include "platform/core/format.h"
#include "tests/app/program/hand.h"
#include "tests/app/program/program_session.h"
#include "tests/app/program/screen_reading.h"
#include "tests/app/program/sweep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace programtest;
using platform::Point;

namespace fs = std::filesystem;

// ---- the screens ----

// The catalogue tab of each category: categories 0-6, then 15, then 7-14, then 16.
constexpr int kTabOfCategory[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 7, 16};
constexpr int kCatalogueTabs = 17;
constexpr int kHairColourCategory = 1, kSkinColourCategory = 3, kBubbleCategory = 14;
constexpr int kLastHairColourRow = 25, kLastSkinColourRow = 21, kTextBubbleRow = 1;

void openSingleEditor(Sweep& s) {
    s.tap("man");
    s.advance(0.2);
}
void openPairEditor(Sweep& s) {
    s.tap("pair");
    s.advance(0.8);
    s.tap("two_mf");
    s.advance(0.2);
}
// The thing on top of the screen named so (Sweep's names: an id, a text, "person B").
std::optional<Tappable> onTop(const std::string& place) {
    for (const auto& t : tappables()) {
        if (!t.coveredBy && (t.place == place || t.view->accessibilityIdentifier() == place)) return t;
    }
    return std::nullopt;
}
// The woman of the man-and-woman pair, selected by a tap on her in the page.
void selectPersonB(Sweep& s) {
    auto person = onTop("person B");
    if (!person) return s.fault("the pair page shows no person B to tap");
    s.tapAt(person->centre);
    s.advance(0.2);
}

// The keys typed one at a time past what the field or the bubble takes.
const std::string kTooLong(31, 'x');

// The bubble's text bar and its keyboard, by the text bubble of the bubbles' tab.
void keyboardUp(Sweep& s) {
    s.selectTab(kTabOfCategory[kBubbleCategory]);
    s.tapItem(kTextBubbleRow);
    s.advance(0.3);
}

// A person can make the editor's folder refuse every file (a link where it is): the save and the share then fail,
// each with its alert.
fs::path gHome;
void documentsRefuse(bool refuse) {
    const fs::path documents = gHome / "Documents", kept = gHome / "Documents.kept";
    std::error_code ec;
    if (refuse && !fs::is_symlink(documents)) {
        fs::rename(documents, kept, ec);
        fs::create_directory_symlink(kept, documents, ec);
    } else if (!refuse && fs::is_symlink(documents)) {
        fs::remove(documents, ec);
        fs::rename(kept, documents, ec);
    }
}

// How much of an editor a sweep goes over: its catalogue's first tab and the text bubble's keyboard; all tabs and the
// colour pickers; that and its save alert and share panel; all that and the sheets, menus and alerts of the share
// targets and the alerts of a failed save and share.
enum class EditorPart { Main, Catalogue, Panel, Sheets };

// What a finger must reach on a screen (Sweep::tappableName).
using Names = std::vector<std::string>;
// A catalogue tab: the nine cells of its grid in sight, the editor's bar and the tab strip.
Names catalogueTab(int tab) {
    int category = 0;
    while (kTabOfCategory[category] != tab) ++category;
    Names names = {"back", "save", "share", "TabView"};
    for (int item = 0; item < 9; ++item) names.push_back(platform::format("grid%d item %d", category, item));
    return names;
}
const Names kSharePanel = {"SMS",       "Plaza",  "JY friends", "Natter", "Moments", "Facebook", "Twitter",
                           "Instagram", "Tumblr", "WhatsApp",   "Line",   "More",    "Close"};

// The screens of an editor that `open` opens from the home screen (`before` then runs on it before each screen).
void addEditorScreens(std::vector<Sweep::Screen>& screens, const std::string& editor, const std::string& controller,
                      const std::function<void(Sweep&)>& open, EditorPart part,
                      const std::function<void(Sweep&)>& before = {}, const std::string& person = {}) {
    const std::size_t first = screens.size();
    auto with = [before](std::function<void(Sweep&)> then) {
        return [before, then](Sweep& s) {
            if (before) before(s);
            then(s);
        };
    };
    auto add = [&](const std::string& name, std::function<void(Sweep&)> bringUp, Names expect, std::string shows,
                   std::function<void(Sweep&)> leave = {}) {
        screens.push_back({editor + ", " + name, open, with(std::move(bringUp)), false, {}, {}, std::move(expect),
                           std::move(shows), std::move(leave)});
    };
    const int tabs = part == EditorPart::Main ? 1 : kCatalogueTabs;
    for (int tab = 0; tab < tabs; ++tab)
        add("tab " + std::to_string(tab), [tab](Sweep& s) { s.selectTab(tab); }, catalogueTab(tab),
            "tab " + std::to_string(tab));
    // The bubble's text bar over the keyboard, and the page, whose tap ends the editing.
    add("keyboard up", keyboardUp, {"back", "save", "share", "WebView", "Done"}, "keyboard");
    // The bubble's text past its width: its Done answers with an alert that closes by itself after a second.
    add("the text too wide",
        [](Sweep& s) {
            keyboardUp(s);
            s.run("type " + kTooLong);
            s.tap("Done");
        },
        {"Ok"}, "alert \"The text is too long\"");
    if (part != EditorPart::Main) {
        for (const auto& colour : {std::pair{kHairColourCategory, kLastHairColourRow},
                                   std::pair{kSkinColourCategory, kLastSkinColourRow}}) {
            const int category = colour.first, row = colour.second;
            add("colour picker " + std::to_string(category),
                [category, row](Sweep& s) {
                    s.selectTab(kTabOfCategory[category]);
                    s.tapItem(row);
                    s.advance(0.5);
                },
                {"HsbColorSquarePicker", "HsbColorBarPicker", "HsbSourceColorView", "Done"},
                "HsbColorPickerNavigationController");
        }
    }
    if (part == EditorPart::Panel || part == EditorPart::Sheets || part == EditorPart::Main) {
        add("save alert", [](Sweep& s) { s.tap("save"); }, {"OK"}, "alert \"Saved\"");
        add("share panel",
            [](Sweep& s) {
                s.tap("share");
                s.advance(0.4);
            },
            kSharePanel, "share panel");
        // Opened while the keyboard is up for the bubble's text: the same panel, with nothing beneath the keyboard.
        add("share panel over the keyboard",
            [](Sweep& s) {
                keyboardUp(s);
                s.tap("share");
                s.advance(0.4);
            },
            kSharePanel, "share panel");
        // Saved while the bubble's text is being typed: the alert holds the field and its keys.
        add("save alert over the keyboard",
            [](Sweep& s) {
                keyboardUp(s);
                s.run("type Hi");
                s.tap("save");
            },
            {"OK"}, "alert \"Saved\"");
    }
    if (part == EditorPart::Sheets) {
        // Each target is shared to while the bubble's text is being typed: what it puts over the editor stands over
        // the field being edited.
        auto shareTo = [](const std::string& target, const std::function<void(Sweep&)>& then = {}) {
            return [target, then](Sweep& s) {
                keyboardUp(s);
                s.tap("share");
                s.advance(0.4);
                s.tap(target);
                s.advance(0.6);
                if (then) then(s);
            };
        };
        // (More offers the PNG file, which none of the apps installed here opens: it shows nothing over the editor.)
        const std::tuple<const char*, Names, const char*> targets[] = {
            {"Facebook", {"Cancel", "Post"}, "SocialComposeViewController"},
            {"Twitter", {"Cancel", "Post"}, "SocialComposeViewController"},
            {"SMS", {"Cancel", "Send"}, "MessageComposeViewController"},
            {"Instagram", {"com.burbn.instagram", "Cancel"}, "[OpenInMenu]"},
            {"Tumblr", {"com.tumblr.tumblr", "Cancel"}, "[OpenInMenu]"},
            {"WhatsApp", {"net.whatsapp.WhatsApp", "Cancel"}, "[OpenInMenu]"},
            // Without the JY app, both JY targets answer with an error.
            {"JY friends", {"取消"}, "alert \"Error\""},
            {"Plaza", {"取消"}, "alert \"Error\""},
            // Line is not installed: its hand-off fails with an alert.
            {"Line", {"OK"}, "alert \"Share failed\""},
        };
        for (const auto& [target, expect, shows] : targets)
            add(std::string("share to ") + target, shareTo(target), expect, shows);
        add("Facebook cancelled alert", shareTo("Facebook", [](Sweep& s) {
                s.tap("Cancel");
                s.advance(0.5);
            }), {"Done"}, "alert \"Message\"");
        add("Twitter posted alert", shareTo("Twitter", [](Sweep& s) {
                s.tap("Post");
                s.advance(0.5);
            }), {"Done"}, "alert \"Message\"");
        // A failed save and a failed share, each answered with its alert.
        add("save refused",
            [](Sweep& s) {
                keyboardUp(s);
                documentsRefuse(true);
                s.tap("save");
            },
            {"OK"}, "alert \"Not saved\"", [](Sweep&) { documentsRefuse(false); });
        // Without a picture file the panel still opens; a target that reads the file answers with the alert.
        add("nothing to share",
            [shareTo](Sweep& s) {
                documentsRefuse(true);
                shareTo("JY friends")(s);
            },
            {"OK"}, "alert \"Nothing to share\"", [](Sweep&) { documentsRefuse(false); });
    }
    for (std::size_t i = first; i < screens.size(); ++i) {
        screens[i].place = editor.substr(0, editor.find(','));
        screens[i].person = person;
        // Every screen of the editor is its controller's, whatever it shows over it.
        screens[i].shows = controller + " & " + screens[i].shows;
    }
}

// The single editor's second text field waits beneath its page, which takes no touches until the bubble's text bar
// is up: a tap there reaches the field, which takes 30 characters and answers the 31st with an alert that closes by
// itself. The alert stands over the field being edited.
void addTypingLimitScreen(std::vector<Sweep::Screen>& screens) {
    auto typeTooLong = [](Sweep& s) {
        for (const auto& t : tappables()) {
            if (t.view->className() == "TextField" && t.coveredBy && t.coveredBy->rfind("WebView", 0) == 0) {
                s.tapAt(t.centre);
                s.advance(0.3);
                s.run("type " + std::string(30, 'x'));
                // The 31st key brings the alert up; as the command's last key it was delivered, and the script
                // goes on.
                s.run("type x");
                return;
            }
        }
        s.fault("no text field lies beneath the page");
    };
    // (Each time an editor of its own: once its text bar has shown, its page takes the touches.)
    auto freshEditor = [typeTooLong](Sweep& s) {
        s.toHome();
        openSingleEditor(s);
        typeTooLong(s);
    };
    screens.push_back({"single editor, the text too long", {}, freshEditor, false, "single editor, new", {}, {"Ok"},
                       "ViewController & alert \"The text is too long\""});
}

// Thirty records as the editors save them (a new avatar's parts), each with an id of its own (1 to 30): single men
// and women and the three kinds of pair in turn, from the first tile. The history lists the last record first; what each tile opens,
// by its position.
std::vector<Sweep::Tile> plantSavedHistory(const fs::path& home) {
    constexpr int kRecords = 30;
    std::vector<std::string> records;
    std::vector<Sweep::Tile> tiles(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const int id = i + 1, kind = (kRecords - 1 - i) % 5;  // the first row: a man, a woman, a pair
        if (kind < 2) {
            const auto parts = avatar_record::defaultSingleParts(kind == 0 ? 1 : 0);
            records.push_back(avatar_record::singleRecord(id, kind == 0 ? 1 : 0, parts));
        } else {
            const int pairKind = kind - 2;
            const auto a = avatar_record::defaultPairParts(pairKind, pairKind == 1 ? 0 : 1);
            const auto b = avatar_record::defaultPairParts(pairKind, pairKind == 0 ? 1 : 0);
            records.push_back(avatar_record::pairRecord(
                id, avatar_record::pairType(pairKind),
                avatar_record::pairPerson('A', a, avatar_record::BubbleKey::BdBubble),
                avatar_record::pairPerson('B', b, avatar_record::BubbleKey::BdBubble)));
        }
        tiles[std::size_t(kRecords - 1 - i)] = {id, kind < 2 ? "ViewController" : "twoViewController"};
    }
    std::filesystem::create_directories(home / "Documents");
    testsupport::writeHistoryRecords(home, records);
    return tiles;
}

// Every screen, on the taller phone; on the shorter one, the first launch, home, the history and each editor's main
// screens and covers.
std::vector<Sweep::Screen> allScreens(bool whole) {
    std::vector<Sweep::Screen> screens;
    auto once = [&](const std::string& name, std::function<void(Sweep&)> bringUp, Names expect, std::string shows) {
        screens.push_back({name, {}, std::move(bringUp), true, {}, {}, std::move(expect), std::move(shows)});
    };
    // The first launch: the guide's three pages, by swipes (each waits for its page to come to rest).
    once("guide, page 1", [](Sweep& s) { s.advance(0.4); }, {}, "ViewController2");
    once("guide, page 2", [](Sweep& s) { s.run("swipe left; advance 0.3"); }, {}, "ViewController2");
    once("guide, page 3", [](Sweep& s) { s.run("swipe left; advance 0.3"); }, {"Start"}, "ViewController2");
    // The editors' first-run covers show once, at their first opening.
    once("single editor, first-run tips",
         [](Sweep& s) {
             s.advance(1.6);
             openSingleEditor(s);
         },
         {"tips"}, "ViewController");
    once("pair editor, first-run guide",
         [](Sweep& s) {
             s.toHome();
             openPairEditor(s);
         },
         {"guide"}, "twoViewController");
    // The home screen's buttons open the others behind a push (the history page also loads its records).
    auto pushedBy = [&](const std::string& name, const std::string& button, double seconds, Names expect,
                        std::string shows) {
        auto push = [button, seconds](Sweep& s) {
            s.tap(button);
            s.advance(seconds);
        };
        screens.push_back({name, push, {}, false, {}, {}, std::move(expect), std::move(shows)});
    };
    screens.push_back({"home", {}, {}, false, {}, {}, {"help", "team", "man", "woman", "history", "pair"},
                       "ViewController2"});
    if (whole) {
        pushedBy("help", "help", 0.8, {"back"}, "techviewViewController");
        pushedBy("team", "team", 0.8, {"back"}, "teamviewViewController");
        pushedBy("pair-kind chooser", "pair", 0.8, {"two_mm", "two_mf", "two_ff", "back"}, "twotypeViewController");
    }
    // The history at 30 records: its tiles in view are tapped (each opens its own avatar), and thrown, stopped by a
    // tap.
    pushedBy("history, 30 records", "history", 0.9, {"back", "tile 0", "tile 1", "tile 2"}, "picViewController");
    // (Every tile in view on the taller phone; on the others the first row, each tile opening an editor.)
    if (!whole) screens.back().tiles = 3;
    addEditorScreens(screens, "single editor", "ViewController", openSingleEditor,
                     whole ? EditorPart::Sheets : EditorPart::Main);
    addTypingLimitScreen(screens);
    // The pair's sheets, menus and alerts are its own.
    addEditorScreens(screens, "pair editor", "twoViewController", openPairEditor,
                     whole ? EditorPart::Sheets : EditorPart::Main);
    // The woman's catalogue is one of its own; her save and share are the pair's.
    if (whole)
        addEditorScreens(screens, "pair editor, woman", "twoViewController", openPairEditor, EditorPart::Catalogue,
                         selectPersonB, "B");
    return screens;
}

// The kinds of cover the sweep must meet, each with taps, drags and keys beneath it, and those whose keys it must try
// while a field edits beneath them: every cover that can stand over a field being edited, the alerts of saving and
// typing. (Not the keyboard itself; a first-run cover comes before any field; the colour picker is raised from the
// catalogue the keyboard hides; the share panel ends the edit as it opens, and all a share raises comes after it.)
struct Kinds {
    std::set<std::string> all;
    std::set<std::string> overAField;
};
Kinds coverKinds(bool whole) {
    const std::string single = " on ViewController", pair = " on twoViewController";
    Kinds kinds;
    kinds.all = {
        "the first-run cover on ViewController2",  // the launch guide over the home screen
        "the first-run cover" + single,
        "the first-run cover" + pair,
        "the keyboard" + single,
        "the keyboard" + pair,
        "the alert \"Saved\"" + single,
        "the alert \"Saved\"" + pair,
        "the alert \"The text is too long\"" + single,
        "the alert \"The text is too long\"" + pair,
        "the share panel" + single,
        "the share panel" + pair,
    };
    if (whole) {
        for (const std::string& on : {single, pair}) {
            for (const std::string& kind :
                 {std::string("the HsbColorPickerNavigationController presented"),
                  std::string("the compose sheet \"Facebook\""), std::string("the compose sheet \"Twitter\""),
                  std::string("the compose sheet \"New Message\""),
                  std::string("the open-in menu for \"instagram.igo\""),
                  std::string("the open-in menu for \"tumblr.tumblrphoto\""),
                  std::string("the open-in menu for \"whatsAppTmp.wai\""), std::string("the alert \"Message\""),
                  std::string("the alert \"Error\""), std::string("the alert \"Not saved\""),
                  std::string("the alert \"Nothing to share\""), std::string("the alert \"Share failed\"")})
                kinds.all.insert(kind + on);
        }
    }
    for (const std::string& on : {single, pair}) {
        for (const char* alert : {"Saved", "The text is too long", "Not saved"}) {
            if (whole || std::string(alert) != "Not saved")
                kinds.overAField.insert("the alert \"" + std::string(alert) + "\"" + on);
        }
    }
    return kinds;
}

// Sweeps the screens on the phone, and holds the sweep to its counts.
void sweepTheApplication(const std::string& device, bool whole) {
    const auto started = std::chrono::steady_clock::now();
    // (Line is not installed: its share fails.)
    std::vector<Sweep::Tile> tiles;
    ProgramSession session({"--device", device, "--apps", "natter,instagram,tumblr,whatsapp"},
                           [&tiles](const fs::path& home) { tiles = plantSavedHistory(home); });
    ASSERT_TRUE(session.started());
    gHome = session.home.path();
    Sweep sweep(session);
    sweep.setTiles(tiles);
    const auto screens = allScreens(whole);
    for (const auto& screen : screens) sweep.sweep(screen);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << platform::format("sweep on %s: tapped %d things on %d screens where they are drawn, tried %d beneath "
                                  "covers and %d while content glided, in %.1f s\n",
                                  device.c_str(), sweep.taps(), sweep.screensUp(), sweep.beneathTries(), sweep.glides(),
                                  seconds);
    for (const auto& line : sweep.report()) std::cout << line << "\n";
    for (const auto& fault : sweep.faults()) ADD_FAILURE() << fault;
    EXPECT_EQ(sweep.screensUp(), int(screens.size()));
    // Every cover the application puts over a thing a finger could take, on the screen it covers, with the taps, the
    // drags either way, the commands that name what it hides and the keys beneath it (each more than none); the
    // pair's persons among the things tried beneath.
    const Kinds kinds = coverKinds(whole);
    std::set<std::string> met;
    int pagePlaces = 0, swipes = 0;
    for (const auto& [kind, tried] : sweep.beneathByKind()) {
        std::cout << platform::format("  beneath %-60s on %d screens: %3d taps %3d drags %3d sideways %3d by name "
                                      "%3d swiped by name %d swipes, %d keys (%d over a field), %d on a page\n",
                                      kind.c_str(), tried.screens, tried.taps, tried.drags, tried.sideways,
                                      tried.byName, tried.swipesByName, tried.swipes, tried.keys,
                                      tried.keysOverAField, tried.pagePlaces);
        met.insert(kind);
        pagePlaces += tried.pagePlaces;
        swipes += tried.swipes;
        EXPECT_GT(tried.taps, 0) << "nothing beneath " << kind << " was tapped";
        EXPECT_GT(tried.drags, 0) << "nothing beneath " << kind << " was dragged";
        EXPECT_GT(tried.sideways, 0) << "nothing beneath " << kind << " was dragged sideways";
        // (Beneath the keyboard lie grid cells, which have no names.)
        if (kind.rfind("the keyboard", 0) != 0) {
            EXPECT_GT(tried.byName, 0) << "nothing beneath " << kind << " was tapped by its name";
            EXPECT_GT(tried.swipesByName, 0) << "nothing beneath " << kind << " was swiped by its name";
        }
        if (kind.rfind("the keyboard", 0) != 0) {
            EXPECT_GT(tried.keys, 0) << "no key was pressed beneath " << kind;
        }
        if (kinds.overAField.count(kind)) {
            EXPECT_GT(tried.keysOverAField, 0) << "no field edited beneath " << kind;
        }
    }
    EXPECT_EQ(met, kinds.all);
    EXPECT_GT(pagePlaces, 0) << "no person of the pair was tried beneath a cover";
    EXPECT_GT(swipes, 0) << "no swipe without a name went over a cover";
    // Each tile tapped opened its own avatar (the three of the first row at least).
    EXPECT_GE(sweep.tilesOpened(), 3);
    // Content thrown and stopped by a touch: the grids and pages of both editors, and the history's list.
    std::set<std::string> glided;
    for (const auto& [content, tries] : sweep.glidesByContent()) {
        std::cout << platform::format("  while it glided: %-60s %d\n", content.c_str(), tries);
        if (tries > 0) glided.insert(content);
    }
    for (const char* content : {"ViewController CollectionView down", "ViewController ScrollView across",
                                "twoViewController CollectionView down", "twoViewController ScrollView across",
                                "picViewController ScrollView down"})
        EXPECT_TRUE(glided.count(content)) << "nothing was touched while " << content << " glided";
}

TEST(AvatarSweep, EveryThingTakesAFingerWhereItIsDrawnAndNothingBeneathACover) {
    sweepTheApplication("iphone5-ios7", true);
}

// The other heights and systems the application lays out for: 480 points on iOS 7 and 6, 568 points on iOS 6.
TEST(AvatarSweep, OnTheOtherPhonesTheMainScreensAndCoversToo) {
    for (const char* device : {"iphone4-ios7", "iphone4-ios6", "iphone5-ios6"}) {
        SCOPED_TRACE(device);
        sweepTheApplication(device, false);
    }
}

}  // namespace
