// One sweep over every screen of the application, as a person's hand goes over it: each screen is reached by taps,
// drags and swipes only, and on each, every control, grid cell and view with a tap recogniser that is drawn on top
// where it stands is tapped at the middle of where it is drawn (`tap-at`) and must take that touch itself -- not a
// view beneath it, above it or beside it. The sweep cannot pass having checked nothing:
//   - a control may lie beneath something drawn over it only when that is a cover the application puts there (the
//     keyboard, an alert, a compose sheet, the open-in menu, a presented picker, the share panel, a first-run cover);
//     anything else over a control is a fault;
//   - each screen names the controls a finger must reach there, and each must have been tapped;
//   - beneath every kind of cover, on each screen it covers, a tap on each control it hides must reach nothing beneath
//     it, and the sweep ends with the list of those kinds, each with more than no such taps.
// The application runs as the program runs it (HostSession with the program's own options), so these are the same
// taps a control script makes.

#include "app/avatar_record.h"
#include "platform/core/format.h"
#include "platform/runloop/clock.h"
#include "platform/system/compose.h"
#include "platform/ui/animation.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen_hold.h"
#include "platform/ui/view_controller.h"
#include "tests/app/program/hand.h"
#include "tests/app/program/program_session.h"
#include "tests/app/program/screen_reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace programtest;
using platform::Point;

// The hand that sweeps: it brings each screen up, taps what lies on top of it, brings the screen back whenever a tap
// took it away, and keeps the faults it finds and a line per screen for the report.
class Sweep : public Hand {
public:
    // A screen of the sweep: how it is reached from the home screen by gestures, in two parts: `enter` opens the screen
    // controller (the window's root), `bringUp` brings up, on that root, what the screen shows (a tab, a panel, an
    // alert, the keyboard). A screen that shows once only (a first-run cover) cannot be brought back.
    // Screens with the same `place` share their screen controller: the sweep goes from one to the next without
    // leaving it. `person` tells the pair editor's two catalogues apart (the same views in the same places).
    // `expect` names what the screen must put within a finger's reach (tappableName): each must be tapped there, or
    // have been on an earlier screen of the same kind.
    struct Screen {
        std::string name;
        std::function<void(Sweep&)> enter;
        std::function<void(Sweep&)> bringUp;
        bool once = false;
        std::string place{};
        std::string person{};
        std::vector<std::string> expect{};
    };

    explicit Sweep(ProgramSession& session)
        : Hand([&session](const std::string& commands) { return session.attempt(commands); },
               [this](const std::string& what) { faults_.push_back(screen_ + ": " + what); }),
          s_(session) {}

    // The screen's way back: everything brought up over the screen controller closed, one tap at a time (an alert by
    // its first button, a menu or a sheet by Cancel, the colour picker by Done, the share panel by Close, the keyboard
    // by its return key).
    bool closeTopmost() {
        if (auto alert = platform::AlertView::topAlert()) {
            if (auto button = findIn(*alert, "Button")) {
                tapShown(*button);
                advance(0.3);
                return true;
            }
            fault("the alert \"" + alert->title() + "\" has no button to close it");
            return false;
        }
        if (auto menu = topmost("OpenInMenu")) return closeWith(*menu, "Cancel");
        if (auto sheet = platform::ComposeSheet::topUnfinishedSheet(); sheet && sheet->isViewLoaded())
            return closeWith(*sheet->view(), "Cancel");
        if (auto root = currentRoot(); root && root->presentedViewController())
            return closeWith(*root->presentedViewController()->view(), "Done");
        if (auto panel = topmost("PNAlertView", true)) return closeWith(*panel, "Close");
        // The editors' first-run covers go with their button.
        for (const char* cover : {"tips", "guide"}) {
            if (auto button = topmostNamed(cover)) {
                tapShown(*button);
                return true;
            }
        }
        if (platform::Keyboard::isVisible()) {
            const Rect keyboard = platform::Keyboard::shownFrame();
            for (const auto& key : platform::Keyboard::layout(keyboard.width())) {
                if (key.kind != platform::KeyboardKey::Kind::Return) continue;
                tapAt({keyboard.x() + key.frame.midX(), keyboard.y() + key.frame.midY()});
                advance(0.3);
                return true;
            }
        }
        return false;
    }

    void toHome() {
        for (int step = 0; step < 12 && closeTopmost(); ++step) {
        }
        for (int step = 0; step < 6; ++step) {
            auto root = currentRoot();
            if (root && root->className() == "ViewController2") return advance(1.3);
            auto back = topmostNamed("back");
            if (!back) return fault("no way back to the home screen from " + (root ? root->className() : "nothing"));
            tapShown(*back);
            advance(2);
        }
        fault("the home screen did not come back");
    }

    // ---- the sweep ----

    void sweep(const Screen& screen) {
        const auto started = std::chrono::steady_clock::now();
        screen_ = screen.name;
        s_.log.clear();
        bringUp(screen, false);
        const std::string expected = state();
        // The same control in the same place of the same kind of screen is tapped once in the whole sweep.
        const std::string context = kindOfScreen() + screen.person;
        auto root = currentRoot();
        const auto atEntry = tappables();
        int tapped = 0;
        std::set<std::string> inSight;
        std::set<std::string> reached;  // the names of what was tapped here, or on an earlier screen of the kind
        std::map<std::string, std::string> coveredAtEntry;  // key -> the kind of cover over it
        for (const auto& t : atEntry) {
            if (!t.coveredBy) {
                inSight.insert(t.key);
                if (done_.count(context + t.key)) reached.insert(tappableName(t));
                continue;
            }
            // What is put over the screen (an alert, a sheet, a menu, the share panel) is all within reach.
            if (t.coveredBy == "the keyboard" && overTheScreen(*t.view))
                fault(t.what + " at " + describe(t.centre) + " lies beneath the keyboard, out of reach");
            // Nothing but what the application puts over a control on purpose may hide it.
            const Cover cover = coverOf(t);
            if (cover.kind.empty())
                fault(t.what + " at " + describe(t.centre) + " lies beneath " + *t.coveredBy +
                      ", which is not a known cover");
            else if (cover.checkedBeneath)
                coverKinds_.insert(coveredAtEntry[t.key] = cover.kind);
        }
        // Whatever covers a control on purpose: a tap on the control beneath reaches nothing beneath. Each cover is
        // checked over each control once, whatever screen it came up on, before the taps take it away.
        int beneath = 0;
        for (const auto& [key, kind] : coveredAtEntry) {
            if (doneBeneath_.count(kind + key)) continue;
            if (state() != expected || currentRoot() != root) {
                if (screen.once) break;
                bringUp(screen, currentRoot() != root);
                root = currentRoot();
            }
            auto now = tappables();
            auto same = std::find_if(now.begin(), now.end(), [&, &key = key](const Tappable& n) { return n.key == key; });
            if (same == now.end() || !same->coveredBy) continue;
            const Cover cover = coverOf(*same);
            if (cover.kind != kind) continue;
            // Where one of the cover's own controls lies, the tap is that control's (swept above).
            if (std::any_of(now.begin(), now.end(), [&](const Tappable& n) {
                    return !n.coveredBy && cover.owns(*n.view) && n.shown.contains(same->centre);
                }))
                continue;
            doneBeneath_.insert(kind + key);
            checkCovered(*same, now, cover);
            ++beneath;
            ++beneathByKind_[cover.kind];
            s_.log.clear();
        }
        int broughtBack = 0;
        for (;;) {
            if (state() != expected || currentRoot() != root) {
                if (screen.once) break;
                bringUp(screen, currentRoot() != root);
                if (state() != expected) {
                    fault("the screen could not be brought back (it shows " + state() + ")");
                    break;
                }
                root = currentRoot();
            }
            const auto now = tappables();
            const Tappable* next = nullptr;
            for (const auto& t : now) {
                if (!t.coveredBy && inSight.count(t.key) && !done_.count(context + t.key)) {
                    next = &t;
                    break;
                }
            }
            if (!next) {
                // Something the screen showed when it came up has gone (a panel falling out, the text bar hidden): the
                // screen is brought up again where it is, then once more from the home screen. What it no longer
                // shows even then (a recogniser an earlier pick had left on the page) is not part of the screen.
                const bool left = std::any_of(inSight.begin(), inSight.end(),
                                              [&](const std::string& key) { return !done_.count(context + key); });
                if (!left || screen.once || broughtBack > 1) break;
                bringUp(screen, broughtBack++ > 0 || currentRoot() != root);
                root = currentRoot();
                continue;
            }
            broughtBack = 0;
            done_.insert(context + next->key);
            reached.insert(tappableName(*next));
            if (verbose_)
                std::cout << "    " << screen.name << ": " << next->what << " at " << describe(next->centre) << "\n";
            checkTap(*next, now);
            ++tapped;
            s_.log.clear();
        }
        if (verbose_) {
            for (const auto& key : inSight) {
                if (!done_.count(context + key)) std::cout << "      not shown when brought up again: " << key << "\n";
            }
        }
        for (const auto& name : screen.expect) {
            if (!reached.count(name)) fault("nothing named \"" + name + "\" was within a finger's reach to be tapped");
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report_.push_back(platform::format("  %-44s %3d tapped, %3d beneath a cover, %d openings (%.1f s)",
                                           screen.name.c_str(), tapped, beneath, entries_, seconds));
        entries_ = 0;
        ++screens_;
        taps_ += tapped;
        beneathTaps_ += beneath;
    }

    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<std::string>& report() const { return report_; }
    int screens() const { return screens_; }
    int taps() const { return taps_; }
    int beneathTaps() const { return beneathTaps_; }
    // Every kind of cover met over a control, with the taps on the controls beneath it.
    std::map<std::string, int> beneathByKind() const {
        std::map<std::string, int> counts;
        for (const auto& kind : coverKinds_) counts[kind] = beneathByKind_.count(kind) ? beneathByKind_.at(kind) : 0;
        return counts;
    }

    static std::shared_ptr<platform::ViewController> currentRoot() {
        auto window = platform::Application::shared().keyWindow();
        return window ? window->rootViewController() : nullptr;
    }


private:
    void bringUp(const Screen& screen, bool fromHome) {
        const std::string& place = screen.place.empty() ? screen.name : screen.place;
        const bool elsewhere = place_ != place || currentRoot() != placeRoot_.lock();
        if (!screen.once && (fromHome || elsewhere)) {
            ++entries_;
            toHome();
            if (screen.enter) screen.enter(*this);
            place_ = place;
            placeRoot_ = currentRoot();
        } else {
            for (int step = 0; step < 12 && closeTopmost(); ++step) {
            }
        }
        if (screen.bringUp) screen.bringUp(*this);
    }

    // What the screen shows, in words: the screen controller and what it presents, the other windows, the alerts, the
    // share panel, the keyboard and the selected catalogue tab.
    static std::string state() {
        std::string text;
        auto root = currentRoot();
        for (auto c = root; c; c = c->presentedViewController()) text += c->className() + " ";
        for (const auto& window : visibleWindows()) {
            if (window != platform::Application::shared().keyWindow()) text += "[" + window->className() + "] ";
        }
        for (const auto& alert : platform::AlertView::visibleAlerts()) text += "alert \"" + alert->title() + "\" ";
        if (topmost("PNAlertView", true)) text += "share panel ";
        if (platform::Keyboard::isVisible()) text += "keyboard ";
        auto strip = visibleTabs();
        for (std::size_t i = 0; i < strip.size(); ++i) {
            if (strip[i].view->describeExtra() == "selected") text += "tab " + std::to_string(i);
        }
        return text;
    }

    // The screen controller and what it presents, the other windows, the alerts (with their messages) and the keyboard:
    // a tab or the share panel do not make another kind of screen.
    static std::string kindOfScreen() {
        std::string text;
        for (auto c = currentRoot(); c; c = c->presentedViewController()) text += c->className() + ">";
        for (const auto& window : visibleWindows()) {
            if (window != platform::Application::shared().keyWindow()) text += "[" + window->className() + "]";
        }
        for (const auto& alert : platform::AlertView::visibleAlerts())
            text += "alert \"" + alert->title() + "\" \"" + alert->message() + "\"";
        if (auto hold = platform::topScreenHold()) text += " held by " + hold->screenHold().name;
        if (platform::Keyboard::isVisible()) text += " keyboard";
        return text + "|";
    }

    // How a finger names a tappable thing in a screen's `expect`: its accessibility id, else its visible text, else
    // "gridN item K" for a grid's cell, else its class.
    static std::string tappableName(const Tappable& t) {
        if (t.kind == Tappable::Kind::Cell)
            return t.grid->accessibilityIdentifier() + " item " + std::to_string(t.item.item);
        if (!t.view->accessibilityIdentifier().empty()) return t.view->accessibilityIdentifier();
        if (!t.view->visibleText().empty()) return t.view->visibleText();
        return t.view->className();
    }

    // What the application puts over a control on purpose, and the views that are the cover's own.
    struct Cover {
        std::string kind;  // empty: nothing known covers the control
        std::function<bool(const View&)> owns = [](const View&) { return false; };
        bool checkedBeneath = true;  // a tap on the control must reach nothing beneath the cover
    };

    // The view of the first-run cover on screen (the launch guide's pages, the editors' tips and guide): the view its
    // button lies in that lies straight in the window or in the screen controller's view.
    static std::shared_ptr<View> firstRunCover() {
        std::shared_ptr<View> button = topmostNamed("tips");
        if (!button) button = topmostNamed("guide");
        if (!button) button = findShown("Button", "Start");
        for (View* v = button.get(); v && v->superview(); v = v->superview()) {
            const View* up = v->superview();
            if (dynamic_cast<const platform::Window*>(up) || up->viewController()) return v->shared_from_this();
        }
        return nullptr;
    }

    // What covers the control's centre, when it is one the application means to put there: the keyboard; a cover that
    // holds the screen (an alert, a compose sheet, the open-in menu); a screen presented over the editor (the colour
    // picker); the share panel and its dimmed backdrop; a first-run cover; and, by the editors' layout, their page
    // over their second text field, which waits beneath it.
    static Cover coverOf(const Tappable& t) {
        auto root = currentRoot();
        const std::string on = " on " + (root ? root->className() : std::string("nothing"));
        auto inside = [](std::shared_ptr<View> container) {
            return [container](const View& view) { return view.isDescendantOf(container.get()); };
        };
        if (!t.coveredBy) return {};
        if (!t.coverView) return {"the keyboard" + on};
        const View& over = *t.coverView;
        if (auto hold = platform::enclosingScreenHold(&over)) return {hold->screenHold().name + on, inside(hold)};
        for (auto c = root ? root->presentedViewController() : nullptr; c; c = c->presentedViewController()) {
            if (c->isViewLoaded() && over.isDescendantOf(c->view().get()))
                return {"the " + c->className() + " presented" + on, inside(c->view())};
        }
        // The share panel: the panel, and its backdrop drawn right beneath it.
        auto sharePanel = [](const View& view) {
            for (const View* v = &view; v; v = v->superview()) {
                if (v->className() == "PNAlertView") return true;
            }
            const View* parent = view.superview();
            if (!parent) return false;
            const auto& siblings = parent->subviews();
            for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
                if (siblings[i].get() == &view) return siblings[i + 1]->className() == "PNAlertView";
            }
            return false;
        };
        if (sharePanel(over)) return {"the share panel" + on, sharePanel};
        if (auto cover = firstRunCover(); cover && over.isDescendantOf(cover.get()))
            return {"the first-run cover" + on, inside(cover)};
        if (t.view->className() == "TextField" && over.className() == "WebView" &&
            t.view->superview() == over.superview())
            return {"the page over the second text field" + on, [](const View&) { return false; }, false};
        return {};
    }
    // Whether the view belongs to something put over the screen: a cover that holds it, a presented screen or the
    // share panel.
    static bool overTheScreen(const View& view) {
        if (platform::enclosingScreenHold(&view)) return true;
        for (const View* v = &view; v; v = v->superview()) {
            if (v->className() == "PNAlertView") return true;
        }
        for (auto c = currentRoot() ? currentRoot()->presentedViewController() : nullptr; c;
             c = c->presentedViewController()) {
            if (c->isViewLoaded() && view.isDescendantOf(c->view().get())) return true;
        }
        return false;
    }

    bool closeWith(const View& container, const std::string& title) {
        std::shared_ptr<View> button;
        for (const char* kind : {"Button", "BarButton"}) {
            if (!button) button = findIn(container, kind, title);
        }
        if (!button) {
            for (const auto& d : drawingOrder()) {
                if (d.view->isDescendantOf(&container) && d.view->visibleText() == title &&
                    dynamic_cast<platform::Control*>(d.view.get()))
                    button = d.view;
            }
        }
        if (!button) {
            fault("nothing titled \"" + title + "\" closes " + describe(container));
            return false;
        }
        tapShown(*button);
        advance(0.5);
        return true;
    }

    // ---- the probes: every tappable thing on the screen records whether the touch came to it ----

    struct Probes {
        std::vector<std::string> controls;     // keys of the controls that got touch-up-inside
        std::vector<std::string> recognizers;  // keys of the views (or grids) whose tap recogniser ran
    };
    static inline const int kProbeTag = 0;

    void install(const std::vector<Tappable>& all, const std::shared_ptr<Probes>& probes) {
        installed_.clear();
        for (const auto& t : all) {
            std::weak_ptr<Probes> weak = probes;
            const std::string key = t.kind == Tappable::Kind::Cell ? gridKey(t) : t.key;
            if (auto* control = dynamic_cast<platform::Control*>(t.view.get())) {
                control->addTarget(&kProbeTag, "sweepProbe", platform::ControlEventTouchUpInside,
                                   [weak, key](platform::Control&) {
                                       if (auto p = weak.lock()) p->controls.push_back(key);
                                   });
                installed_.push_back(t.view);
            }
            const std::shared_ptr<View> holder = t.kind == Tappable::Kind::Cell ? t.grid : t.view;
            if (t.kind == Tappable::Kind::Control || seenHolders_.count(holder.get())) continue;
            seenHolders_.insert(holder.get());
            for (const auto& recognizer : holder->gestureRecognizers()) {
                recognizer->addTarget(&kProbeTag, "sweepProbe", [weak, key](platform::GestureRecognizer&) {
                    if (auto p = weak.lock()) p->recognizers.push_back(key);
                });
            }
            installed_.push_back(holder);
        }
        seenHolders_.clear();
    }
    void uninstall() {
        for (const auto& weak : installed_) {
            auto view = weak.lock();
            if (!view) continue;
            if (auto* control = dynamic_cast<platform::Control*>(view.get())) control->removeTarget(&kProbeTag);
            for (const auto& recognizer : view->gestureRecognizers()) recognizer->removeTarget(&kProbeTag);
        }
        installed_.clear();
    }
    static std::string gridKey(const Tappable& t) { return t.key.substr(0, t.key.rfind("/item ")); }

    std::string outcome() const {
        for (auto lines = s_.hostLines(); !lines.empty(); lines.pop_back()) {
            if (lines.back().rfind("-> ", 0) == 0 || lines.back().rfind("error", 0) == 0) return lines.back();
        }
        return "(the host said nothing)";
    }

    // Taps the middle of where `t` is drawn: it must take the touch itself.
    void checkTap(const Tappable& t, const std::vector<Tappable>& all) {
        auto probes = std::make_shared<Probes>();
        install(all, probes);
        const auto grid = t.grid;
        const std::string before = state();
        tapAt(t.centre);
        const std::string said = outcome();
        uninstall();
        std::string wrong;
        switch (t.kind) {
            case Tappable::Kind::Control:
                if (probes->controls != std::vector<std::string>{t.key}) wrong = "the control did not take it";
                break;
            case Tappable::Kind::Recognizer:
                if (std::find(probes->recognizers.begin(), probes->recognizers.end(), t.key) ==
                        probes->recognizers.end() ||
                    !probes->controls.empty())
                    wrong = "its tap recogniser did not run";
                break;
            case Tappable::Kind::Cell: {
                const auto selected = grid->indexPathsForSelectedItems();
                if (std::find(probes->recognizers.begin(), probes->recognizers.end(), gridKey(t)) ==
                        probes->recognizers.end() ||
                    !probes->controls.empty() || std::find(selected.begin(), selected.end(), t.item) == selected.end())
                    wrong = "its grid did not select it";
                break;
            }
        }
        if (!wrong.empty()) {
            fault(t.what + " drawn at " + describe(t.centre) + (t.reachable ? "" : " (outside what a touch reaches)") +
                  ": " + wrong + "; " + said);
        }
        settle(before);
    }

    // What a tap set moving (a page turn, a panel coming or going, a sheet, another screen) comes to rest before the
    // next tap, as a person waits for it.
    void settle(const std::string& before) {
        double rest = state() != before ? 0.4 : 0;
        const double now = platform::Clock::current();
        for (const auto& animation : platform::ViewAnimation::inFlight())
            rest = std::max(rest, std::min(2.0, animation.endTime() - now));
        if (rest > 0) advance(rest);
    }

    // Taps the middle of where a control beneath a cover is drawn: nothing but the cover's own may take it.
    void checkCovered(const Tappable& t, const std::vector<Tappable>& all, const Cover& cover) {
        const std::string before = state();
        std::set<std::string> own;  // before the tap, which may close the cover
        for (const auto& other : all) {
            if (cover.owns(*other.view)) own.insert(other.kind == Tappable::Kind::Cell ? gridKey(other) : other.key);
        }
        auto probes = std::make_shared<Probes>();
        install(all, probes);
        tapAt(t.centre);
        const std::string said = outcome();
        uninstall();
        const std::string key = t.kind == Tappable::Kind::Cell ? gridKey(t) : t.key;
        for (const auto* list : {&probes->controls, &probes->recognizers}) {
            for (const auto& took : *list) {
                if (!own.count(took)) {
                    fault(t.what + " beneath " + cover.kind + " took a tap at " + describe(t.centre) + " (" + key +
                          "); " + said);
                    return;
                }
            }
        }
        settle(before);
    }

    ProgramSession& s_;
    std::string screen_;
    std::set<std::string> done_;
    std::set<std::string> doneBeneath_;
    std::set<std::string> coverKinds_;
    std::map<std::string, int> beneathByKind_;
    std::vector<std::string> faults_;
    std::vector<std::string> report_;
    std::vector<std::weak_ptr<View>> installed_;
    std::set<const View*> seenHolders_;
    std::string place_;
    std::weak_ptr<platform::ViewController> placeRoot_;
    // AVATAR_SWEEP_LIST=1 lists every tap.
    const bool verbose_ = std::getenv("AVATAR_SWEEP_LIST") != nullptr;
    int screens_ = 0;
    int entries_ = 0;
    int taps_ = 0;
    int beneathTaps_ = 0;
};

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
// The woman of the man-and-woman pair, selected by a tap on her in the page.
void selectPersonB(Sweep& s) {
    s.tapAt({240, 260});
    s.advance(0.2);
}

// How much of an editor a sweep goes over: its catalogue (each tab, the keyboard up, the colour pickers); that and its
// save alert and share panel; all that and the sheets, menus and alerts of the share targets.
enum class EditorPart { Catalogue, Panel, Sheets };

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
void addEditorScreens(std::vector<Sweep::Screen>& screens, const std::string& editor,
                      const std::function<void(Sweep&)>& open, EditorPart part,
                      const std::function<void(Sweep&)>& before = {}, const std::string& person = {}) {
    const std::size_t first = screens.size();
    auto with = [before](std::function<void(Sweep&)> then) {
        return [before, then](Sweep& s) {
            if (before) before(s);
            then(s);
        };
    };
    auto add = [&](const std::string& name, std::function<void(Sweep&)> bringUp, Names expect) {
        screens.push_back({editor + ", " + name, open, with(std::move(bringUp)), false, {}, {}, std::move(expect)});
    };
    auto keyboardUp = [](Sweep& s) {
        s.selectTab(kTabOfCategory[kBubbleCategory]);
        s.tapItem(kTextBubbleRow);
        s.advance(0.3);
    };
    for (int tab = 0; tab < kCatalogueTabs; ++tab)
        add("tab " + std::to_string(tab), [tab](Sweep& s) { s.selectTab(tab); }, catalogueTab(tab));
    // The bubble's text bar over the keyboard, and the page, whose tap ends the editing.
    add("keyboard up", keyboardUp, {"back", "save", "share", "WebView", "Done"});
    for (const auto& colour : {std::pair{kHairColourCategory, kLastHairColourRow},
                               std::pair{kSkinColourCategory, kLastSkinColourRow}}) {
        const int category = colour.first, row = colour.second;
        add("colour picker " + std::to_string(category),
            [category, row](Sweep& s) {
                s.selectTab(kTabOfCategory[category]);
                s.tapItem(row);
                s.advance(0.5);
            },
            {"HsbColorSquarePicker", "HsbColorBarPicker", "HsbSourceColorView", "Done"});
    }
    if (part != EditorPart::Catalogue) {
        add("save alert", [](Sweep& s) { s.tap("save"); }, {"OK"});
        add("share panel",
            [](Sweep& s) {
                s.tap("share");
                s.advance(0.4);
            },
            kSharePanel);
        // Opened while the keyboard is up for the bubble's text: the same panel, with nothing beneath the keyboard.
        add("share panel over the keyboard",
            [keyboardUp](Sweep& s) {
                keyboardUp(s);
                s.tap("share");
                s.advance(0.4);
            },
            kSharePanel);
    }
    if (part == EditorPart::Sheets) {
        auto shareTo = [](const std::string& target, const std::function<void(Sweep&)>& then = {}) {
            return [target, then](Sweep& s) {
                s.tap("share");
                s.advance(0.4);
                s.tap(target);
                s.advance(0.6);
                if (then) then(s);
            };
        };
        // (More offers the PNG file, which none of the apps installed here opens, and Line takes the picture over the
        // pasteboard: neither shows anything over the editor.)
        const std::pair<const char*, Names> targets[] = {
            {"Facebook", {"Cancel", "Post"}},
            {"Twitter", {"Cancel", "Post"}},
            {"SMS", {"Cancel", "Send"}},
            {"Instagram", {"com.burbn.instagram", "Cancel"}},
            {"Tumblr", {"com.tumblr.tumblr", "Cancel"}},
            {"WhatsApp", {"net.whatsapp.WhatsApp", "Cancel"}},
        };
        for (const auto& [target, expect] : targets) add(std::string("share to ") + target, shareTo(target), expect);
        add("Facebook cancelled alert", shareTo("Facebook", [](Sweep& s) {
                s.tap("Cancel");
                s.advance(0.5);
            }), {"Done"});
        add("Twitter posted alert", shareTo("Twitter", [](Sweep& s) {
                s.tap("Post");
                s.advance(0.5);
            }), {"Done"});
    }
    for (std::size_t i = first; i < screens.size(); ++i) {
        screens[i].place = editor.substr(0, editor.find(','));
        screens[i].person = person;
    }
}

std::vector<Sweep::Screen> allScreens() {
    std::vector<Sweep::Screen> screens;
    auto once = [&](const std::string& name, std::function<void(Sweep&)> bringUp, Names expect) {
        screens.push_back({name, {}, std::move(bringUp), true, {}, {}, std::move(expect)});
    };
    // The first launch: the guide's three pages, by swipes.
    once("guide, page 1", [](Sweep& s) { s.advance(0.4); }, {});
    once("guide, page 2", [](Sweep& s) { s.run("swipe left"); }, {});
    once("guide, page 3", [](Sweep& s) { s.run("swipe left"); }, {"Start"});
    // The editors' first-run covers show once, at their first opening.
    once("single editor, first-run tips",
         [](Sweep& s) {
             s.advance(1.6);
             openSingleEditor(s);
         },
         {"tips"});
    once("pair editor, first-run guide",
         [](Sweep& s) {
             s.toHome();
             openPairEditor(s);
         },
         {"guide"});
    // The home screen's buttons open the others behind a push (the history page also loads its records).
    auto pushedBy = [&](const std::string& name, const std::string& button, double seconds, Names expect) {
        auto push = [button, seconds](Sweep& s) {
            s.tap(button);
            s.advance(seconds);
        };
        screens.push_back({name, push, {}, false, {}, {}, std::move(expect)});
    };
    screens.push_back({"home", {}, {}, false, {}, {}, {"help", "team", "man", "woman", "history", "pair"}});
    pushedBy("help", "help", 0.8, {"back"});
    pushedBy("team", "team", 0.8, {"back"});
    pushedBy("pair-kind chooser", "pair", 0.8, {"two_mm", "two_mf", "two_ff", "back"});
    pushedBy("history, 30 records", "history", 0.9, {"back"});
    addEditorScreens(screens, "single editor", openSingleEditor, EditorPart::Sheets);
    // The sheets, menus and alerts of the share targets are the platform's, the same over both editors.
    addEditorScreens(screens, "pair editor", openPairEditor, EditorPart::Panel);
    // The woman's catalogue is one of its own; her save and share are the pair's.
    addEditorScreens(screens, "pair editor, woman", openPairEditor, EditorPart::Catalogue, selectPersonB, "B");
    return screens;
}

TEST(AvatarSweep, EveryControlTakesAFingerWhereItIsDrawn) {
    const auto started = std::chrono::steady_clock::now();
    ProgramSession session({"--apps", "natter,instagram,tumblr,whatsapp,line"}, plantHistory);
    ASSERT_TRUE(session.started());
    Sweep sweep(session);
    for (const auto& screen : allScreens()) sweep.sweep(screen);

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << platform::format("sweep: tapped %d controls on %d screens where they are drawn, and %d beneath covers, "
                                  "in %.1f s\n",
                                  sweep.taps(), sweep.screens(), sweep.beneathTaps(), seconds);
    for (const auto& line : sweep.report()) std::cout << line << "\n";
    for (const auto& fault : sweep.faults()) ADD_FAILURE() << fault;
    EXPECT_EQ(sweep.screens(), int(allScreens().size()));
    // Every cover the application puts over a control, on the screen it covers, with the taps on the controls beneath
    // it (each must be more than none).
    const std::string single = " on ViewController", pair = " on twoViewController";
    const std::set<std::string> kinds = {
        "the first-run cover on ViewController2",  // the launch guide over the home screen
        "the first-run cover" + single,
        "the first-run cover" + pair,
        "the keyboard" + single,
        "the keyboard" + pair,
        "the HsbColorPickerNavigationController presented" + single,
        "the HsbColorPickerNavigationController presented" + pair,
        "the alert \"Saved\"" + single,
        "the alert \"Saved\"" + pair,
        "the share panel" + single,
        "the share panel" + pair,
        "the compose sheet \"Facebook\"" + single,
        "the compose sheet \"Twitter\"" + single,
        "the compose sheet \"New Message\"" + single,
        "the open-in menu for \"instagram.igo\"" + single,
        "the open-in menu for \"tumblr.tumblrphoto\"" + single,
        "the open-in menu for \"whatsAppTmp.wai\"" + single,
        "the alert \"Message\"" + single,  // a post cancelled or sent
    };
    std::set<std::string> met;
    for (const auto& [kind, taps] : sweep.beneathByKind()) {
        std::cout << platform::format("  beneath %-64s %3d taps\n", kind.c_str(), taps);
        met.insert(kind);
        EXPECT_GT(taps, 0) << "nothing beneath " << kind << " was tapped";
    }
    EXPECT_EQ(met, kinds);
}

}  // namespace
