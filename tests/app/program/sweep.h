#pragma once
// The hand that sweeps the application's screens (sweep_test.cpp). It brings each screen up by gestures only, taps
// every thing drawn on top where it is drawn (it must take the touch itself), and
//   - beneath every cover the application puts over a thing a finger could take (an alert, a sheet, a menu, the share
//     panel, the colour picker, a first-run guide, the keyboard), on every screen where the cover stands, tries it with
//     a tap, a drag up or down and a drag sideways that start on it, and by its name (`tap NAME`, `swipe left NAME`,
//     which must be refused naming the cover), and swipes without a name where the screen's middle lies in the cover:
//     none may reach it, nor any control, recogniser, page or scroll view beneath the cover;
//   - under every such cover, presses the keys (`type`, `return`, `keyboard show|hide`, and a key of the keyboard
//     where it is drawn): none may reach a field beneath the cover, nor bring the keyboard up or down, and while a
//     field edits beneath the cover each must be refused naming the cover;
//   - on content a finger throws (a grid, the catalogue's pages, the history's list), touches what lies in it while it
//     glides: the touch stops the content where it is and reaches nothing in it.
// The things tried include the places of the pages that take a tap (the pair's persons, the history's tiles). It keeps
// the faults it finds and counts what it checked, each count one the test can hold it to: a screen counts only once it
// came up showing what it should, and each kind of cover counts its taps, drags and keys beneath it.

#include "platform/core/format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/system/compose.h"
#include "platform/ui/animation.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen_hold.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"
#include "tests/app/program/hand.h"
#include "tests/app/program/program_session.h"
#include "tests/app/program/screen_reading.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace programtest {

class Sweep : public Hand {
public:
    // A screen of the sweep: how it is reached from the home screen by gestures, in two parts: `enter` opens the screen
    // controller (the window's root), `bringUp` brings up, on that root, what the screen shows (a tab, a panel, an
    // alert, the keyboard). A screen that shows once only (a first-run cover) cannot be brought back.
    // Screens with the same `place` share their screen controller: the sweep goes from one to the next without
    // leaving it. `person` tells the pair editor's two catalogues apart (the same views in the same places).
    // `expect` names what the screen must put within a finger's reach (tappableName): each must be tapped there, or
    // have been on an earlier screen of the same kind. `shows` is what state() must hold once the screen is up (its
    // controller's class, "alert \"Saved\"", "share panel", "keyboard", "tab 3"; pieces joined by " & " must all be
    // there): a screen that did not come up so is a fault and is not counted. `leave` undoes what `bringUp` arranged outside the application (a planted file).
    struct Screen {
        std::string name;
        std::function<void(Sweep&)> enter;
        std::function<void(Sweep&)> bringUp;
        bool once = false;
        std::string place{};
        std::string person{};
        std::vector<std::string> expect{};
        std::string shows{};
        std::function<void(Sweep&)> leave{};
        // The history's tiles tapped: those of the first `tiles` positions (each opens an editor, which costs), all
        // when 0.
        int tiles = 0;
    };

    // What was tried beneath one kind of cover: taps, drags (up or down, and sideways), `tap NAME` and
    // `swipe left NAME` on the things it hides (of them on the places of a page), swipes without a name, the keys
    // pressed, the keys pressed while a field edited beneath it, and the screens it was tried on.
    struct Beneath {
        int taps = 0, drags = 0, sideways = 0, byName = 0, swipesByName = 0, swipes = 0, pagePlaces = 0, keys = 0,
            keysOverAField = 0, screens = 0;
    };
    // The gestures tried on each thing beneath a cover, in this order over all of them (the cover may go with one,
    // and is brought up again for the next).
    enum class Gesture { Tap, Drag, Sideways, TapName, SwipeName };

    // What each tile of the history opens, by its position in the list: the record's id and the editor's class.
    struct Tile {
        int id = 0;
        std::string editor;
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
            tapKey(platform::KeyboardKey::Kind::Return);
            advance(0.3);
            return true;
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

    // A tap where the keyboard draws the first key of the kind (for a letter, "q").
    void tapKey(platform::KeyboardKey::Kind kind) {
        const Rect keyboard = platform::Keyboard::drawnFrame();
        for (const auto& key : platform::Keyboard::layout(keyboard.width())) {
            if (key.kind != kind) continue;
            return tapAt({keyboard.x() + key.frame.midX(), keyboard.y() + key.frame.midY()});
        }
    }

    // ---- the sweep ----

    void sweep(const Screen& screen) {
        const auto started = std::chrono::steady_clock::now();
        screen_ = screen.name;
        s_.log.clear();
        bringUp(screen, false);
        const std::string expected = state();
        if (!showing(screen.shows)) {
            fault("the screen did not come up: it should show \"" + screen.shows + "\" and shows " + expected);
            if (screen.leave) screen.leave(*this);
            return;
        }
        // The same control in the same place of the same kind of screen is tapped once in the whole sweep.
        const std::string context = kindOfScreen() + screen.person;
        auto root = currentRoot();
        const auto atEntry = tappables();
        int tapped = 0, glided = 0;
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
        // Whatever covers a thing on purpose: a tap on it, a drag from it either way, and its name reach nothing
        // beneath the cover, and the keys reach no field beneath it, before the taps take the cover away. Each kind of
        // cover is tried with each gesture on every screen where it stands: over every thing it hides that it was not
        // tried over on an earlier screen, and over the first it hides here when there is none.
        int beneath = 0;
        std::set<std::string> keysTried;
        std::set<std::string> kindsHere, triedHere;
        for (const Gesture gesture :
             {Gesture::Tap, Gesture::Drag, Gesture::Sideways, Gesture::TapName, Gesture::SwipeName}) {
            for (const auto& [key, kind] : coveredAtEntry) {
                const std::string here = kind + " " + std::to_string(int(gesture));
                const std::string done = here + " " + key;
                if (doneBeneath_.count(done) && triedHere.count(here)) continue;
                if (!stillUp(screen, expected, root)) break;
                auto now = tappables();
                auto same =
                    std::find_if(now.begin(), now.end(), [&, &key = key](const Tappable& n) { return n.key == key; });
                if (same == now.end() || !same->coveredBy) continue;
                const Cover cover = coverOf(*same);
                if (cover.kind != kind) continue;
                // Where one of the cover's own controls lies, the touch is that control's (swept above).
                if (std::any_of(now.begin(), now.end(), [&](const Tappable& n) {
                        return !n.coveredBy && cover.owns(*n.view) && n.shown.contains(same->centre);
                    }))
                    continue;
                // (The keyboard's own keys are what it is for.)
                if (!keysTried.count(kind) && !same->coverView) keysTried.insert(kind);
                if (!keysTried.count(kind)) {
                    keysTried.insert(kind);
                    checkKeys(cover, now, same->coverView);
                    if (!stillUp(screen, expected, root)) break;
                    now = tappables();
                    same = std::find_if(now.begin(), now.end(),
                                        [&, &key = key](const Tappable& n) { return n.key == key; });
                    if (same == now.end() || !same->coveredBy) continue;
                }
                if (!checkCovered(*same, now, cover, gesture)) continue;  // (no name to name it by)
                doneBeneath_.insert(done);
                triedHere.insert(here);
                ++beneath;
                Beneath& counts = beneath_[cover.kind];
                if (kindsHere.insert(cover.kind).second) ++counts.screens;
                switch (gesture) {
                    case Gesture::Tap: ++counts.taps; break;
                    case Gesture::Drag: ++counts.drags; break;
                    case Gesture::Sideways: ++counts.sideways; break;
                    case Gesture::TapName: ++counts.byName; break;
                    case Gesture::SwipeName: ++counts.swipesByName; break;
                }
                if (same->kind == Tappable::Kind::Page && gesture == Gesture::Tap) ++counts.pagePlaces;
                s_.log.clear();
            }
        }
        // Every cover over something here was tried here.
        for (const auto& [key, kind] : coveredAtEntry) {
            if (kindsHere.insert(kind).second) fault("nothing beneath " + kind + " was tried on this screen");
        }
        // A swipe without a name goes down in the screen's middle: where a cover lies there, it reaches nothing
        // beneath it (a first-run cover, shown once, is swiped only up and down: its own pages turn sideways).
        for (const auto& kind : kindsHere) {
            for (const char* way : {"left", "up"}) {
                if (screen.once && std::string(way) == "left") continue;
                if (!stillUp(screen, expected, root)) break;
                if (checkSwipeInTheMiddle(kind, way)) ++beneath_[kind].swipes;
                s_.log.clear();
            }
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
                    if (screen.tiles > 0 && t.place.rfind("tile ", 0) == 0 &&
                        std::atoi(t.place.c_str() + 5) >= screen.tiles) {
                        done_.insert(context + t.key);
                        continue;
                    }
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
        // Content a finger throws: a touch while it glides stops it and reaches nothing in it.
        if (!screen.once && stillUp(screen, expected, root)) glided = checkGlides();
        if (verbose_) {
            for (const auto& key : inSight) {
                if (!done_.count(context + key)) std::cout << "      not shown when brought up again: " << key << "\n";
            }
        }
        for (const auto& name : screen.expect) {
            if (!reached.count(name)) fault("nothing named \"" + name + "\" was within a finger's reach to be tapped");
        }
        if (screen.leave) screen.leave(*this);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        report_.push_back(platform::format("  %-44s %3d tapped, %3d beneath a cover, %d glides, %d openings (%.1f s)",
                                           screen.name.c_str(), tapped, beneath, glided, entries_, seconds));
        entries_ = 0;
        ++screensUp_;
        taps_ += tapped;
        beneathTries_ += beneath;
        glides_ += glided;
    }

    // What the history's tiles open, by position (none: a tile need only be heard by its page).
    void setTiles(std::vector<Tile> tiles) { tiles_ = std::move(tiles); }
    // The tiles that opened their own avatars.
    int tilesOpened() const { return tilesOpened_; }
    const std::vector<std::string>& faults() const { return faults_; }
    const std::vector<std::string>& report() const { return report_; }
    // The screens that came up showing what they should.
    int screensUp() const { return screensUp_; }
    int taps() const { return taps_; }
    int beneathTries() const { return beneathTries_; }
    int glides() const { return glides_; }
    // Every kind of cover met over a thing a finger could take, with what was tried beneath it.
    std::map<std::string, Beneath> beneathByKind() const {
        std::map<std::string, Beneath> counts;
        for (const auto& kind : coverKinds_) counts[kind] = beneath_.count(kind) ? beneath_.at(kind) : Beneath{};
        return counts;
    }
    // The content thrown and touched while it glided, by the screen controller and what it is ("ViewController
    // CollectionView"), with the things in it that the touch did not reach.
    const std::map<std::string, int>& glidesByContent() const { return glidesByContent_; }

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

    // Whether the state holds each piece of `shows` (pieces joined by " & "), which must say something.
    static bool showing(const std::string& shows) {
        if (shows.empty()) return false;
        const std::string now = state();
        for (std::size_t start = 0;;) {
            const std::size_t end = shows.find(" & ", start);
            if (now.find(shows.substr(start, end - start)) == std::string::npos) return false;
            if (end == std::string::npos) return true;
            start = end + 3;
        }
    }

    // Whether the screen is up as it came up, bringing it up again when it is not (false when it cannot be).
    bool stillUp(const Screen& screen, const std::string& expected, std::shared_ptr<platform::ViewController>& root) {
        if (state() == expected && currentRoot() == root) return true;
        if (screen.once) return false;
        bringUp(screen, currentRoot() != root);
        root = currentRoot();
        return state() == expected;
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
        for (const auto& alert : platform::AlertView::visibleAlerts())
            text += "alert \"" + (alert->title().empty() ? alert->message() : alert->title()) + "\" ";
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
    // "gridN item K" for a grid's cell, the place for a page's ("person B"), else its class.
    static std::string tappableName(const Tappable& t) {
        if (t.kind == Tappable::Kind::Cell)
            return t.grid->accessibilityIdentifier() + " item " + std::to_string(t.item.item);
        if (t.kind == Tappable::Kind::Page) return t.place;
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

    // ---- the probes: every tappable thing on the screen records whether a touch came to it ----

    struct Probes {
        std::vector<std::string> controls;     // keys of the controls that got touch-up-inside
        std::vector<std::string> downs;        // keys of the controls that got touch-down (a finger they track)
        std::vector<std::string> recognizers;  // keys of the views (or grids) whose tap recogniser ran
    };
    static inline const int kProbeTag = 0;

    void install(const std::vector<Tappable>& all, const std::shared_ptr<Probes>& probes) {
        installed_.clear();
        std::set<const View*> holders;
        for (const auto& t : all) {
            std::weak_ptr<Probes> weak = probes;
            const std::string key = probeKey(t);
            if (auto* control = dynamic_cast<platform::Control*>(t.view.get())) {
                control->addTarget(&kProbeTag, "sweepProbe", platform::ControlEventTouchUpInside,
                                   [weak, key](platform::Control&) {
                                       if (auto p = weak.lock()) p->controls.push_back(key);
                                   });
                control->addTarget(&kProbeTag, "sweepProbeDown", platform::ControlEventTouchDown,
                                   [weak, key](platform::Control&) {
                                       if (auto p = weak.lock()) p->downs.push_back(key);
                                   });
                installed_.push_back(t.view);
            }
            const std::shared_ptr<View> holder = t.kind == Tappable::Kind::Cell ? t.grid : t.view;
            if (t.kind == Tappable::Kind::Control || t.kind == Tappable::Kind::Page || holders.count(holder.get()))
                continue;
            holders.insert(holder.get());
            for (const auto& recognizer : holder->gestureRecognizers()) {
                recognizer->addTarget(&kProbeTag, "sweepProbe", [weak, key](platform::GestureRecognizer&) {
                    if (auto p = weak.lock()) p->recognizers.push_back(key);
                });
            }
            installed_.push_back(holder);
        }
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
    // The key a probe records for the thing: a cell's grid (whose recogniser selects it), else the thing's own.
    static std::string probeKey(const Tappable& t) { return t.kind == Tappable::Kind::Cell ? gridKey(t) : t.key; }

    // The touch events each page on the screen has heard (its capture listener counts them from the first time it is
    // asked), by web view.
    static std::map<const View*, long> pageEvents() {
        static const char* kCount =
            "(function () { if (!window.sweepProbe) { window.sweepProbe = 0; var count = function () { "
            "window.sweepProbe++; }; var kinds = ['touchstart', 'touchmove', 'touchend', 'mousedown', 'mouseup', "
            "'click']; for (var i = 0; i < kinds.length; i++) document.addEventListener(kinds[i], count, true); } "
            "return String(window.sweepProbe); })()";
        std::map<const View*, long> events;
        for (const auto& d : drawingOrder()) {
            if (auto* web = dynamic_cast<platform::WebView*>(d.view.get()))
                events[web] = std::atol(web->stringByEvaluatingJavaScriptFromString(kCount).c_str());
        }
        return events;
    }

    // The content offsets of the scroll views on the screen that are at rest.
    static std::map<const View*, Point> restingOffsets() {
        std::map<const View*, Point> offsets;
        for (const auto& d : drawingOrder()) {
            auto* scroll = dynamic_cast<platform::ScrollView*>(d.view.get());
            if (scroll && !scroll->isDecelerating() && !scroll->isDragging()) offsets[scroll] = scroll->contentOffset();
        }
        return offsets;
    }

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
        const auto pagesBefore = t.kind == Tappable::Kind::Page ? pageEvents() : std::map<const View*, long>{};
        const std::size_t opened = count(s_.log.messages("navigation"), "iosapp:readapp:");
        const auto rootBefore = currentRoot();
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
            case Tappable::Kind::Page: {
                // The page heard the finger, and did what the place is for: the person selected, the avatar chosen.
                auto* web = dynamic_cast<platform::WebView*>(t.view.get());
                const auto pagesAfter = pageEvents();
                const bool tile = t.place.rfind("tile ", 0) == 0 && !tiles_.empty();
                // (A tile that opened its avatar took the page away with it: the page asked for the record.)
                const bool heard = (pagesAfter.count(web) &&
                                    pagesAfter.at(web) > (pagesBefore.count(web) ? pagesBefore.at(web) : 0)) ||
                                   (tile && currentRoot().get() != rootBefore.get() &&
                                    count(s_.log.messages("navigation"), "iosapp:readapp:") > opened);
                bool did = false;
                if (t.place.rfind("person ", 0) == 0 && web)
                    did = web->stringByEvaluatingJavaScriptFromString("getSelectedPerson()") ==
                          (t.place == "person A" ? "left" : "right");
                else
                    did = count(s_.log.messages("navigation"), "iosapp:readapp:") > opened;
                if (!heard || !did || !probes->controls.empty()) {
                    wrong = "the page did not take it";
                } else if (tile) {
                    // The tile opens its own avatar: the page asks for its record's id, the screen keeps that id
                    // and opens the record's editor.
                    const std::size_t position = std::size_t(std::atoi(t.place.c_str() + 5));
                    if (position >= tiles_.size()) {
                        wrong = "there is no such tile in the history";
                        break;
                    }
                    const Tile& tile = tiles_[position];
                    const std::string id = std::to_string(tile.id);
                    const auto root = currentRoot();
                    const std::string kept =
                        platform::UserDefaults::standard()->stringForKey("pic_ind_s").value_or("(nothing)");
                    if (count(s_.log.messages("navigation"), "iosapp:readapp:" + id) == 0)
                        wrong = "the page did not ask for record " + id;
                    else if (kept != "{'id':" + id && kept.rfind("{'id':" + id + ",", 0) != 0)
                        wrong = "the screen kept " + kept.substr(0, 16) + ", not record " + id;
                    else if (!root || root->className() != tile.editor)
                        wrong = "record " + id + " opened " + (root ? root->className() : std::string("nothing")) +
                                ", not " + tile.editor;
                    else
                        ++tilesOpened_;
                }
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
        for (const auto& d : drawingOrder()) {
            if (auto* scroll = dynamic_cast<platform::ScrollView*>(d.view.get()); scroll && scroll->isDecelerating())
                rest = std::max(rest, platform::ScrollView::kAnimationDuration);
        }
        if (rest > 0) advance(rest);
    }

    // How a person names the cover in a refusal: the name of the cover the view lies in ("the alert "Saved"", "the
    // share panel", "the guide"), "the keyboard" for the keyboard.
    static std::string coverName(const std::shared_ptr<View>& coverView) {
        if (!coverView) return "the keyboard";
        if (auto cover = platform::enclosingCover(coverView.get())) return platform::nameOfCover(*cover);
        return describe(*coverView);
    }

    // The name a command can reach the thing by alone (its accessibility id, else its text), quoted for the script;
    // empty when it has none, or when another view on the screen answers to it too.
    static std::string nameToReach(const Tappable& t) {
        if (t.kind != Tappable::Kind::Control && t.kind != Tappable::Kind::Recognizer) return {};
        std::string name = t.view->accessibilityIdentifier();
        if (name.empty()) name = t.view->visibleText();
        if (name.empty() || name.find('\'') != std::string::npos || name.find('\n') != std::string::npos) return {};
        std::size_t named = 0;
        for (const auto& window : visibleWindows()) named += platform::findViewsNamed(*window, name).size();
        if (named != 1) return {};
        return "'" + name + "'";
    }

    // The probes' findings after a gesture beneath the cover: what beneath it took the gesture, else "".
    // What a gesture beneath a cover is judged against, looked at before it (the gesture may close the cover): the
    // state to come back to, the cover's own things, the pages' touch events and the scroll views' resting offsets.
    struct BeforeGesture {
        std::string state;
        std::set<std::string> own;
        std::map<const View*, long> pages;
        std::map<const View*, Point> offsets;
    };
    BeforeGesture lookBefore(const Cover& cover, const std::vector<Tappable>& all) {
        BeforeGesture before{state(), {}, {}, {}};
        for (const auto& other : all) {
            if (cover.owns(*other.view)) before.own.insert(probeKey(other));
        }
        before.pages = pageEvents();
        before.offsets = restingOffsets();
        return before;
    }

    std::string reachedBeneath(const Probes& probes, const Cover& cover, const BeforeGesture& before) {
        for (const auto* list : {&probes.controls, &probes.downs, &probes.recognizers}) {
            for (const auto& took : *list) {
                if (!before.own.count(took)) return took;
            }
        }
        for (const auto& [web, events] : pageEvents()) {
            if (!cover.owns(*web) && before.pages.count(web) && events != before.pages.at(web))
                return "its page heard the finger";
        }
        for (const auto& d : drawingOrder()) {
            auto* scroll = dynamic_cast<platform::ScrollView*>(d.view.get());
            if (!scroll || cover.owns(*scroll) || !before.offsets.count(scroll)) continue;
            if (scroll->contentOffset() != before.offsets.at(scroll) || scroll->isDecelerating())
                return "it moved " + describe(*scroll);
        }
        return {};
    }

    // Tries a thing beneath a cover where it is drawn: a tap, a quick drag up (down near the top) or sideways (the way
    // that turns the catalogue's page) that starts on it, or a command that names it (`tap NAME`, `swipe left NAME`),
    // which must be refused naming the cover. Nothing but the cover's own may take it, and no page or scroll view
    // beneath the cover may hear of it (a grid beneath would scroll, a control track the finger, a page hear its touch
    // events). Answers false when the gesture does not apply (a thing without a name of its own).
    bool checkCovered(const Tappable& t, const std::vector<Tappable>& all, const Cover& cover, Gesture gesture) {
        const bool named = gesture == Gesture::TapName || gesture == Gesture::SwipeName;
        const std::string name = named ? nameToReach(t) : std::string();
        if (named && name.empty()) return false;
        const BeforeGesture before = lookBefore(cover, all);
        auto probes = std::make_shared<Probes>();
        install(all, probes);
        std::string gestureName, back;
        std::optional<platform::Status> refused;
        // The cover's own pages (a first-run guide's), which a sideways drag may turn: turned back after it.
        std::map<const View*, Point> ownPages;
        for (const auto& [scroll, offset] : before.offsets) {
            if (cover.owns(*scroll)) ownPages[scroll] = offset;
        }
        switch (gesture) {
            case Gesture::Tap:
                gestureName = "a tap";
                tapAt(t.centre);
                break;
            case Gesture::Drag: {
                gestureName = "a drag";
                const Point to{t.centre.x, t.centre.y > 200 ? t.centre.y - 120 : t.centre.y + 120};
                run(platform::format("drag %g %g %g %g 0.1", t.centre.x, t.centre.y, to.x, to.y));
                break;
            }
            case Gesture::Sideways: {
                gestureName = "a sideways drag";
                const Point to{t.centre.x > 160 ? t.centre.x - 120 : t.centre.x + 120, t.centre.y};
                run(platform::format("drag %g %g %g %g 0.1", t.centre.x, t.centre.y, to.x, to.y));
                back = platform::format("drag %g %g %g %g 0.1", to.x, to.y, t.centre.x, t.centre.y);
                break;
            }
            case Gesture::TapName:
                gestureName = "tap " + name;
                refused = attemptCommand(gestureName);
                break;
            case Gesture::SwipeName:
                gestureName = "swipe left " + name;
                refused = attemptCommand(gestureName);
                break;
        }
        const std::string said = outcome();
        uninstall();
        const std::string what = t.what + " beneath " + cover.kind + " took " + gestureName + " at " +
                                 describe(t.centre) + " (" + probeKey(t) + "); " + said;
        if (refused) {
            const std::string by = coverName(t.coverView);
            if (refused->ok())
                fault(gestureName + ": " + t.what + " beneath " + cover.kind + " was not refused; " + said);
            else if (refused->error().message.find(by) == std::string::npos)
                fault(gestureName + ": the refusal does not name " + by + ": " + refused->error().message);
        }
        if (const std::string took = reachedBeneath(*probes, cover, before); !took.empty())
            fault(what + "; " + took);
        settle(before.state);
        if (!back.empty()) {
            const auto offsetsAfter = restingOffsets();
            for (const auto& [scroll, offset] : ownPages) {
                if (offsetsAfter.count(scroll) && offsetsAfter.at(scroll) != offset) {
                    run(back);
                    advance(0.4);
                    break;
                }
            }
        }
        return true;
    }

    // A swipe without a name (`swipe left`, `swipe up`) goes down in the screen's middle. Where the cover of the kind
    // lies there, it reaches nothing beneath the cover; answers whether it was tried.
    bool checkSwipeInTheMiddle(const std::string& kind, const char* way) {
        const Rect screen = platform::Screen::main().bounds();
        const Point middle = centreOf(screen);
        const auto all = tappables();
        // The cover is the one drawn on top in the middle.
        Cover cover;
        const auto drawn = drawingOrder();
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            if (!it->shown.contains(middle) || !drawsItself(*it->view)) continue;
            Tappable probe;
            probe.view = it->view;
            probe.coveredBy = describe(*it->view);
            probe.coverView = it->view;
            cover = coverOf(probe);
            break;
        }
        if (cover.kind != kind) return false;
        const BeforeGesture before = lookBefore(cover, all);
        auto probes = std::make_shared<Probes>();
        install(all, probes);
        run(std::string("swipe ") + way);
        const std::string said = outcome();
        uninstall();
        if (const std::string took = reachedBeneath(*probes, cover, before); !took.empty())
            fault(std::string("swipe ") + way + " in the middle of " + kind + " reached beneath it: " + took + "; " +
                  said);
        settle(before.state);
        return true;
    }

    // The keys under a cover: `type`, `return` and `keyboard show|hide` must be refused unless the field being edited
    // is the cover's own -- while a field edits beneath the cover, refused naming it --, a key of the keyboard where it
    // is drawn reaches nothing, and no field's text, the field being edited or the keyboard changes. Only what was
    // pressed is counted.
    void checkKeys(const Cover& cover, const std::vector<Tappable>& all, const std::shared_ptr<View>& coverView) {
        auto* editing = platform::TextField::editingField();
        const bool own = editing && cover.owns(*editing);
        if (own) return;
        std::map<const View*, std::string> texts;
        for (const auto& d : drawingOrder()) {
            if (auto* field = dynamic_cast<platform::TextField*>(d.view.get())) texts[field] = field->text();
        }
        const bool keyboardUp = platform::Keyboard::isVisible();
        const std::string by = coverName(coverView);
        Beneath& counts = beneath_[cover.kind];
        const auto probes = std::make_shared<Probes>();
        install(all, probes);
        for (const char* command : {"type sweep", "return", "keyboard show", "keyboard hide"}) {
            const platform::Status refused = s_.attempt(command);
            ++counts.keys;
            if (editing) ++counts.keysOverAField;
            if (refused.ok())
                fault(std::string(command) + " beneath " + cover.kind + " was not refused: " + outcome());
            else if (editing && refused.error().message.find(by) == std::string::npos)
                fault(std::string(command) + " beneath " + cover.kind + ": the refusal does not name " + by + ": " +
                      refused.error().message);
        }
        if (keyboardUp) {
            tapKey(platform::KeyboardKey::Kind::Letter);
            ++counts.keys;
            if (editing) ++counts.keysOverAField;
        }
        uninstall();
        if (platform::TextField::editingField() != editing)
            fault("the keys beneath " + cover.kind + " changed the field being edited");
        if (platform::Keyboard::isVisible() != keyboardUp)
            fault("the keys beneath " + cover.kind + " moved the keyboard " + (keyboardUp ? "down" : "up"));
        for (const auto& [view, text] : texts) {
            auto* field = dynamic_cast<const platform::TextField*>(view);
            if (field && !cover.owns(*field) && field->text() != text)
                fault("a key beneath " + cover.kind + " reached " + describe(*field) + ": it holds \"" + field->text() +
                      "\"; " + outcome());
        }
        if (!probes->controls.empty() || !probes->recognizers.empty())
            fault("a key beneath " + cover.kind + " reached " + (probes->controls.empty() ? probes->recognizers.front()
                                                                                           : probes->controls.front()));
        s_.log.clear();
    }

    // Content a finger throws on the screen (a grid, the catalogue's pages, a page that scrolls), each kind once in the
    // sweep: a quick flick throws it, and a tap at once on a thing in it stops it where it is and reaches nothing; left
    // alone after that, it stays (a paging view goes to its nearest page). Answers how many were tried.
    int checkGlides() {
        int tried = 0;
        const auto root = currentRoot();
        const std::string controller = root ? root->className() : std::string("nothing");
        std::set<std::string> seen;
        for (int round = 0; round < 8; ++round) {
            // The next kind of content not tried yet, big enough for a finger, on top where its middle is.
            std::shared_ptr<platform::ScrollView> scroll;
            Rect shown;
            std::string content;
            const auto before = tappables();
            for (const auto& d : drawingOrder()) {
                auto candidate = std::dynamic_pointer_cast<platform::ScrollView>(d.view);
                if (!candidate || !candidate->isScrollEnabled() || d.shown.width() < 100 || d.shown.height() < 100)
                    continue;
                const bool across = candidate->canScrollHorizontally(), down = candidate->canScrollVertically();
                if (!across && !down) continue;
                const std::string kind = controller + " " + candidate->className() + (across ? " across" : " down");
                const Point middle = centreOf(d.shown);
                if (glidesByContent_.count(kind) || seen.count(kind) || !hitTestCanReach(*candidate, middle) ||
                    std::any_of(before.begin(), before.end(),
                                [&](const Tappable& t) { return t.coveredBy && t.shown.contains(middle); }))
                    continue;
                scroll = candidate;
                shown = d.shown;
                content = kind;
                break;
            }
            if (!scroll) break;
            seen.insert(content);
            const Point start = centreOf(shown);
            const Point to = scroll->canScrollHorizontally() ? Point{start.x - 90, start.y} : Point{start.x, start.y - 90};
            run(platform::format("drag %g %g %g %g 0", start.x, start.y, to.x, to.y));
            if (!scroll->isDecelerating()) {
                fault("a flick on " + content + " did not throw it; " + outcome());
                continue;
            }
            // A thing in it on top: a control, a cell, a place of its page.
            const auto now = tappables();
            const Tappable* inside = nullptr;
            for (const auto& t : now) {
                const bool in = t.kind == Tappable::Kind::Page ? scroll->isDescendantOf(t.view.get())
                                                               : t.view.get() != scroll.get() &&
                                                                     t.view->isDescendantOf(scroll.get());
                if (!t.coveredBy && in && shown.contains(t.centre)) inside = &t;
            }
            if (!inside) {
                advance(0.4);
                continue;
            }
            const auto pagesBefore = pageEvents();
            const std::size_t opened = count(s_.log.messages("navigation"), "iosapp:readapp:");
            auto probes = std::make_shared<Probes>();
            install(now, probes);
            const Point caught = scroll->contentOffset();
            tapAt(inside->centre);
            const std::string said = outcome();
            uninstall();
            const Point held = scroll->contentOffset();
            const bool stopped = !scroll->isDecelerating() || scroll->isPagingEnabled();
            advance(0.4);
            const std::string what = "a tap on " + inside->what + " while " + content + " glided";
            if (!probes->controls.empty() || !probes->downs.empty() || !probes->recognizers.empty())
                fault(what + " reached it; " + said);
            else if (pageEvents() != pagesBefore || count(s_.log.messages("navigation"), "iosapp:readapp:") != opened)
                fault(what + " reached its page; " + said);
            else if (held != caught || !stopped)
                fault(what + " did not stop it where it was; " + said);
            else if (!scroll->isPagingEnabled() && scroll->contentOffset() != caught)
                fault(what + ": it did not rest where the tap stopped it; " + said);
            ++glidesByContent_[content];
            ++tried;
        }
        return tried;
    }

    ProgramSession& s_;
    // The screen is read once per command (the sweep reads it many times between two).
    ScreenReadings readings_;
    std::string screen_;
    std::set<std::string> done_;
    std::set<std::string> doneBeneath_;
    std::set<std::string> coverKinds_;
    std::map<std::string, Beneath> beneath_;
    std::map<std::string, int> glidesByContent_;
    std::vector<std::string> faults_;
    std::vector<Tile> tiles_;
    int tilesOpened_ = 0;
    std::vector<std::string> report_;
    std::vector<std::weak_ptr<View>> installed_;
    std::string place_;
    std::weak_ptr<platform::ViewController> placeRoot_;
    // AVATAR_SWEEP_LIST=1 lists every tap.
    const bool verbose_ = std::getenv("AVATAR_SWEEP_LIST") != nullptr;
    int screensUp_ = 0;
    int entries_ = 0;
    int taps_ = 0;
    int beneathTries_ = 0;
    int glides_ = 0;
};

}  // namespace programtest
