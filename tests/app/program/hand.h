#pragma once
// A person's hand over the running application, for the tests that drive it by gestures: taps, drags, swipes and the
// time a person waits, each a command of the control script, and the few compound moves the tests share (a catalogue
// tab selected by taps on the strip, a grid's cell brought into sight by a drag and tapped). Where the screen does not
// allow a move, the hand says so through its complaint and goes on.

#include "platform/core/format.h"
#include "platform/core/result.h"
#include "platform/ui/collection_view.h"
#include "tests/app/program/screen_reading.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace programtest {

// The tabs of the catalogue strip drawn on top, in order.
inline std::vector<DrawnView> visibleTabs() {
    std::vector<DrawnView> tabs;
    const View* strip = nullptr;
    const auto drawn = drawingOrder();
    for (auto it = drawn.rbegin(); it != drawn.rend() && !strip; ++it) {
        if (it->view->className() == "TabView") strip = it->view->superview();
    }
    if (!strip) return tabs;
    for (const auto& d : drawn) {
        if (d.view->superview() == strip && d.view->className() == "TabView") tabs.push_back(d);
    }
    return tabs;
}

// The topmost view of the class; with `onScreen`, only one that shows on the screen (not one falling out of it).
inline std::shared_ptr<View> topmost(const std::string& className, bool onScreen = false) {
    const auto drawn = drawingOrder();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->view->className() == className && !(onScreen && it->shown.isEmpty())) return it->view;
    }
    return nullptr;
}
inline std::shared_ptr<View> topmostNamed(const std::string& id) {
    const auto drawn = drawingOrder();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->view->accessibilityIdentifier() == id) return it->view;
    }
    return nullptr;
}
inline std::shared_ptr<View> findIn(const View& root, const std::string& className, const std::string& text = {}) {
    for (const auto& sub : root.subviews()) {
        if (sub->isHidden()) continue;
        if (sub->className() == className && (text.empty() || sub->visibleText() == text)) return sub;
        if (auto found = findIn(*sub, className, text)) return found;
    }
    return nullptr;
}

class Hand {
public:
    using Runner = std::function<platform::Status(const std::string& commands)>;
    using Complaint = std::function<void(const std::string& what)>;
    Hand(Runner run, Complaint complain) : run_(std::move(run)), complain_(std::move(complain)) {}
    virtual ~Hand() = default;

    void run(const std::string& commands) {
        platform::Status done = run_(commands);
        if (!done) fault("the gesture \"" + commands + "\" failed: " + done.error().message);
    }
    // Runs commands and answers how they went (a refusal is an answer, not a fault).
    platform::Status attemptCommand(const std::string& commands) { return run_(commands); }
    void tapAt(Point p) { run(platform::format("tap-at %g %g", p.x, p.y)); }
    void tap(const std::string& name) { run("tap " + name); }
    void advance(double seconds) { run(platform::format("advance %g", seconds)); }
    // A tap in the middle of where the view is drawn.
    void tapShown(const View& view) {
        for (const auto& d : drawingOrder()) {
            if (d.view.get() == &view) return tapAt(centreOf(d.shown));
        }
        fault("cannot tap " + describe(view) + ": it is not on the screen");
    }

    // The catalogue tab `tab` selected by taps on the strip (a tab out of sight is brought in by tapping the last one
    // in sight on its side, which scrolls the strip).
    void selectTab(int tab) {
        for (int step = 0; step < 20; ++step) {
            auto strip = visibleTabs();
            if (strip.empty()) return fault("no catalogue tab strip is on the screen");
            int selected = -1;
            for (std::size_t i = 0; i < strip.size(); ++i) {
                if (strip[i].view->describeExtra() == "selected") selected = int(i);
            }
            if (selected == tab) return;
            if (tab < 0 || tab >= int(strip.size())) return fault("there is no tab " + std::to_string(tab));
            auto whole = [](const DrawnView& d) { return d.shown.width() >= d.view->bounds().width() - 0.5; };
            if (whole(strip[std::size_t(tab)])) {
                tapAt(centreOf(strip[std::size_t(tab)].shown));
            } else {
                // The last wholly shown tab on the way.
                int best = -1;
                for (int i = 0; i < int(strip.size()); ++i) {
                    if (!whole(strip[std::size_t(i)])) continue;
                    if ((tab > selected && i > selected && i < tab) || (tab < selected && i < selected && i > tab)) {
                        if (best < 0 || std::abs(tab - i) < std::abs(tab - best)) best = i;
                    }
                }
                if (best < 0) return fault("tab " + std::to_string(tab) + " cannot be brought into sight");
                tapAt(centreOf(strip[std::size_t(best)].shown));
            }
            advance(0.4);
        }
        fault("tab " + std::to_string(tab) + " was not selected after 20 taps");
    }

    // The cell `item` of the grid on screen, scrolled into sight by a finger dragged up or down over the grid, then
    // tapped.
    void tapItem(int item) {
        for (int step = 0; step < 40; ++step) {
            auto grid = std::dynamic_pointer_cast<platform::CollectionView>(topmost("CollectionView"));
            if (!grid) return fault("no grid is on the screen");
            const Rect gridShown = onScreen(*grid);
            auto frame = grid->frameForItemAtIndexPath(platform::IndexPath::forItem(item));
            if (!frame) return fault("the grid has no item " + std::to_string(item));
            Rect cell = grid->convertRectTo(*frame, nullptr);
            if (cell.y() >= gridShown.y() && cell.maxY() <= gridShown.maxY() + 0.5) {
                tapAt(centreOf(cell));
                return advance(0.4);
            }
            const Rect area = gridShown.intersection(platform::Screen::main().bounds());
            const double top = area.y() + 10, bottom = area.maxY() - 10;
            const bool down = cell.y() < gridShown.y();  // the content moves down: the finger goes down
            run(platform::format("drag %g %g %g %g", area.midX(), down ? top : bottom, area.midX(),
                                 down ? bottom : top));
            advance(0.6);
        }
        fault("item " + std::to_string(item) + " did not come into sight");
    }

    virtual void fault(const std::string& what) { complain_(what); }

private:
    Runner run_;
    Complaint complain_;
};

}  // namespace programtest
