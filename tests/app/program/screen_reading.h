#pragma once
// Reading the screen as a person sees it, for the tests that drive the application by gestures: where each view is
// drawn on the screen, what is drawn on top at a point, and the things a finger can tap there (controls, the cells of
// grids, views with a tap recogniser).

#include "platform/graphics/geometry.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/control.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace programtest {

using platform::Point;
using platform::Rect;
using platform::View;

// The visible windows, lowest first (the order they are drawn in).
inline std::vector<std::shared_ptr<platform::Window>> visibleWindows() {
    std::vector<std::shared_ptr<platform::Window>> out;
    for (auto& window : platform::Application::shared().windows()) {
        if (window->isVisible()) out.push_back(window);
    }
    return out;
}

// The view's bounds on the screen (its window's place added).
inline Rect onScreen(const View& view) {
    if (auto* window = dynamic_cast<const platform::Window*>(&view)) return window->frame();
    Rect rect = view.convertRectTo(view.bounds(), nullptr);
    if (platform::Window* window = view.window()) {
        rect.origin = {rect.x() + window->frame().x(), rect.y() + window->frame().y()};
    }
    return rect;
}

inline Point centreOf(const Rect& rect) { return {rect.midX(), rect.midY()}; }

inline std::string describe(const View& view) {
    std::string text = view.className();
    if (!view.accessibilityIdentifier().empty()) text += " #" + view.accessibilityIdentifier();
    if (std::string visible = view.visibleText(); !visible.empty()) text += " \"" + visible + "\"";
    return text;
}

inline std::string describe(Point p) {
    char text[64];
    std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
    return text;
}

// Whether the view puts anything on the screen itself (not counting its subviews): a background, a picture, a
// border, text, a control's look, a page, layers of its own.
inline bool drawsItself(const View& view) {
    if (view.backgroundColor().alpha > 0.01) return true;
    if (view.layer().contents() || view.layer().borderWidth > 0) return true;
    if (!view.visibleText().empty()) return true;
    if (dynamic_cast<const platform::Control*>(&view) || dynamic_cast<const platform::WebView*>(&view)) return true;
    if (auto* image = dynamic_cast<const platform::ImageView*>(&view)) return image->image() != nullptr;
    return view.layer().sublayers().size() > view.subviews().size();
}

// A view as it is drawn: where it shows on the screen (its bounds cut by the ancestors that clip their subviews and by
// the screen) and its window's level.
struct DrawnView {
    std::shared_ptr<View> view;
    Rect shown;
    double level = 0;
};

namespace detail {
inline void collectDrawn(const std::shared_ptr<View>& view, Rect clip, double level, std::vector<DrawnView>& out) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    const Rect shown = onScreen(*view).intersection(clip);
    out.push_back({view, shown, level});
    const Rect childClip = view->clipsToBounds() ? shown : clip;
    for (const auto& sub : view->subviews()) collectDrawn(sub, childClip, level, out);
}
}  // namespace detail

// A reading of the screen kept until the next command: between two commands of the host nothing on the screen moves,
// so a test that reads it many times in between (the sweep) may keep one reading. Off unless a ScreenReadings is
// alive; ProgramSession says when a command has run (screenChanged).
namespace detail {
struct Readings {
    int holders = 0;
    std::uint64_t generation = 0;
    std::optional<std::uint64_t> drawnAt, tappablesAt;
    std::vector<DrawnView> drawn;
    std::function<void()> dropTappables;  // (set by tappables(), which keeps its own)
};
inline Readings& readings() {
    static Readings kept;
    return kept;
}
}  // namespace detail
inline void screenChanged() { ++detail::readings().generation; }
class ScreenReadings {
public:
    ScreenReadings() { ++detail::readings().holders; }
    ~ScreenReadings() {
        auto& kept = detail::readings();
        if (--kept.holders == 0) {
            kept.drawnAt.reset();
            kept.tappablesAt.reset();
            kept.drawn.clear();
            if (kept.dropTappables) kept.dropTappables();
        }
    }
    ScreenReadings(const ScreenReadings&) = delete;
    ScreenReadings& operator=(const ScreenReadings&) = delete;
};

// Every visible view of every visible window, in drawing order.
inline std::vector<DrawnView> drawingOrder() {
    auto& kept = detail::readings();
    if (kept.holders > 0 && kept.drawnAt == kept.generation) return kept.drawn;
    std::vector<DrawnView> out;
    const Rect screen = platform::Screen::main().bounds();
    for (auto& window : visibleWindows()) detail::collectDrawn(window, screen, window->windowLevel(), out);
    if (kept.holders > 0) {
        kept.drawn = out;
        kept.drawnAt = kept.generation;
    }
    return out;
}

// Whether a finger's hit-test can reach the view at the point at all: it and every view it lies in take touches and
// hold the point within their bounds (drawing does not clip subviews unless asked; touches always are).
inline bool hitTestCanReach(const View& view, Point point) {
    for (const View* v = &view; v; v = v->superview()) {
        if (!v->isUserInteractionEnabled() || !onScreen(*v).contains(point)) return false;
    }
    return true;
}

// Something a finger can tap: a control, the cell of a grid (its grid's recogniser selects it), a view with a tap
// recogniser of its own, or a place on a page that takes a tap (a person of the pair page, a tile of the history).
struct Tappable {
    enum class Kind { Control, Cell, Recognizer, Page };
    Kind kind = Kind::Control;
    std::shared_ptr<View> view;
    std::shared_ptr<platform::CollectionView> grid;  // Cell
    platform::IndexPath item;                        // Cell
    Rect shown;                                      // where it is drawn on the screen (Page: its web view)
    Point centre;                                    // the middle of that (Page: the place on the screen)
    std::string place;                               // Page: "person A", "tile 4" (by its position in the list)
    bool reachable = true;                           // hitTestCanReach at the centre
    std::string key;     // the same for the same control whenever the screen is built again
    std::string what;    // for messages
    // What lies drawn on top of its centre (another view, or the keyboard), when something does; the view (nullptr for
    // the keyboard).
    std::optional<std::string> coveredBy;
    std::shared_ptr<View> coverView;
};

namespace detail {
// A key that names the view by its place: the class, id and position among its siblings of every view from its window
// down; a cell by its grid and index path (cells are reused as a grid scrolls).
// (Siblings count by class, from the top: a panel still falling out beneath a new one leaves the new one's key as it
// was.)
inline std::string placeKey(const View& view) {
    std::string key;
    for (const View* v = &view; v; v = v->superview()) {
        std::size_t index = 0;
        if (const View* parent = v->superview()) {
            const auto& siblings = parent->subviews();
            for (auto it = siblings.rbegin(); it != siblings.rend() && it->get() != v; ++it) {
                if ((*it)->className() == v->className()) ++index;
            }
        }
        key = v->className() + (v->accessibilityIdentifier().empty() ? "" : "#" + v->accessibilityIdentifier()) +
              "[" + std::to_string(index) + "]" + (key.empty() ? "" : "/" + key);
    }
    return key;
}

inline std::shared_ptr<platform::CollectionView> enclosingGrid(const View& view) {
    for (View* v = view.superview(); v; v = v->superview()) {
        if (auto* grid = dynamic_cast<platform::CollectionView*>(v))
            return std::static_pointer_cast<platform::CollectionView>(grid->shared_from_this());
    }
    return nullptr;
}
}  // namespace detail

// The places of a page that take a tap, in the web view's coordinates: the two persons of the pair page (where the
// page finds each), and the tiles of the history page wholly in view (named by their position in the list).
inline std::vector<std::pair<std::string, Point>> pagePlaces(platform::WebView& web) {
    // The page is asked once for each size and scroll position of a web view (the sweep reads the screen often).
    struct Asked {
        std::weak_ptr<View> web;
        std::string signature;
        std::vector<std::pair<std::string, Point>> places;
    };
    static std::vector<Asked> asked;
    std::erase_if(asked, [](const Asked& a) { return a.web.expired(); });
    char signature[96];
    std::snprintf(signature, sizeof signature, "%g %g %g", web.bounds().width(), web.bounds().height(),
                  web.scrollView() ? web.scrollView()->contentOffset().y : 0.0);
    for (const auto& a : asked) {
        if (a.web.lock().get() == &web && a.signature == signature) return a.places;
    }
    std::vector<std::pair<std::string, Point>> places;
    const Rect bounds = web.bounds();
    const std::string page = web.stringByEvaluatingJavaScriptFromString(
        "typeof chooseHistory === 'function' ? 'history' : typeof getSelectedPerson === 'function' ? 'pair' : ''");
    if (page == "pair") {
        for (int person = 0; person < 2; ++person) {
            const double x = bounds.width() * (1 + 2 * person) / 4;
            for (double share : {0.5, 0.4, 0.6, 0.3, 0.7}) {
                const double y = bounds.height() * share;
                char call[160];
                std::snprintf(call, sizeof call, "String(AvatarDraw.personAt(2, window.innerWidth, "
                              "window.innerHeight, %g, %g))", x, y);
                if (web.stringByEvaluatingJavaScriptFromString(call) == std::to_string(person)) {
                    places.push_back({person == 0 ? "person A" : "person B", {x, y}});
                    break;
                }
            }
        }
    } else if (page == "history") {
        const int count = std::atoi(web.stringByEvaluatingJavaScriptFromString("String(records.length)").c_str());
        const double side = bounds.width() / 3, top = web.scrollView() ? web.scrollView()->contentOffset().y : 0;
        for (int position = 0; position < count && side > 0; ++position) {
            const double y = (position / 3) * side - top;
            if (y < 0) continue;
            if (y + side > bounds.height()) break;
            places.push_back({"tile " + std::to_string(position), {(position % 3) * side + side / 2, y + side / 2}});
        }
    }
    asked.push_back({web.weak_from_this(), signature, places});
    return places;
}

namespace detail {
// What is drawn over `point` above the view drawn at `index` (another view not inside it, or the keyboard above its
// window): its description and view (nullptr for the keyboard), or nothing.
inline std::optional<std::pair<std::string, std::shared_ptr<View>>> drawnOver(const std::vector<DrawnView>& drawn,
                                                                              std::size_t index, Point point) {
    std::optional<std::pair<std::string, std::shared_ptr<View>>> over;
    for (std::size_t j = index + 1; j < drawn.size(); ++j) {
        const DrawnView& above = drawn[j];
        if (above.view->isDescendantOf(drawn[index].view.get()) || !above.shown.contains(point)) continue;
        if (drawsItself(*above.view)) over = std::pair{describe(*above.view), above.view};
    }
    if (platform::Keyboard::liesAbove(drawn[index].level) && platform::Keyboard::takesTouchAt(point)) {
        bool aboveKeyboard = false;
        for (std::size_t j = index + 1; j < drawn.size(); ++j) {
            if (!platform::Keyboard::liesAbove(drawn[j].level) && drawsItself(*drawn[j].view) &&
                drawn[j].shown.contains(point))
                aboveKeyboard = true;
        }
        if (!aboveKeyboard) over = std::pair{std::string("the keyboard"), std::shared_ptr<View>()};
    }
    return over;
}
}  // namespace detail

// The tappable things on the screen, in drawing order, each with what covers its centre (if anything).
inline std::vector<Tappable> tappables() {
    auto& kept = detail::readings();
    static std::vector<Tappable> keptTappables;
    if (kept.holders > 0 && kept.tappablesAt == kept.generation) return keptTappables;
    const auto drawn = drawingOrder();
    std::vector<Tappable> out;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const DrawnView& d = drawn[i];
        Tappable t;
        t.view = d.view;
        t.shown = d.shown;
        if (auto* web = dynamic_cast<platform::WebView*>(d.view.get()); web && web->isUserInteractionEnabled()) {
            // The page's own places, beside what the web view itself may take.
            const Rect frame = onScreen(*web);
            for (const auto& [name, at] : pagePlaces(*web)) {
                Tappable place = t;
                place.kind = Tappable::Kind::Page;
                place.place = name;
                place.centre = {frame.x() + at.x, frame.y() + at.y};
                if (!d.shown.contains(place.centre)) continue;
                place.reachable = hitTestCanReach(*web, place.centre);
                place.key = detail::placeKey(*web) + "/" + name;
                place.what = describe(*web) + " " + name;
                if (auto over = detail::drawnOver(drawn, i, place.centre)) {
                    place.coveredBy = over->first;
                    place.coverView = over->second;
                }
                out.push_back(std::move(place));
            }
        }
        if (auto* control = dynamic_cast<platform::Control*>(d.view.get())) {
            if (!control->isEnabled()) continue;
            t.kind = Tappable::Kind::Control;
        } else if (auto* cell = dynamic_cast<platform::CollectionViewCell*>(d.view.get())) {
            t.grid = detail::enclosingGrid(*cell);
            if (!t.grid) continue;
            auto item = t.grid->indexPathForCell(*cell);
            if (!item) continue;
            t.kind = Tappable::Kind::Cell;
            t.item = *item;
        } else if (!dynamic_cast<platform::CollectionView*>(d.view.get()) &&
                   std::any_of(d.view->gestureRecognizers().begin(), d.view->gestureRecognizers().end(),
                               [](const auto& r) { return r->isEnabled(); })) {
            t.kind = Tappable::Kind::Recognizer;
        } else {
            continue;
        }
        if (t.shown.isEmpty()) continue;
        t.centre = centreOf(t.shown);
        t.reachable = hitTestCanReach(*t.view, t.centre);
        if (t.kind == Tappable::Kind::Cell) {
            t.key = detail::placeKey(*t.grid) + "/item " + std::to_string(t.item.section) + "." +
                    std::to_string(t.item.item);
            t.what = describe(*t.grid) + " item " + std::to_string(t.item.item);
        } else {
            t.key = detail::placeKey(*d.view);
            t.what = describe(*d.view);
        }
        // What is drawn over its centre: a later view that is not inside it, or the keyboard above its window.
        if (auto over = detail::drawnOver(drawn, i, t.centre)) {
            t.coveredBy = over->first;
            t.coverView = over->second;
        }
        out.push_back(std::move(t));
    }
    if (kept.holders > 0) {
        keptTappables = out;
        kept.tappablesAt = kept.generation;
        kept.dropTappables = [] { keptTappables.clear(); };
    }
    return out;
}

// The first visible view (depth first over the visible windows, from the top window down) whose class is `className`
// and, when given, whose visible text is `text`.
inline std::shared_ptr<View> findShown(const std::string& className, const std::string& text = {}) {
    const auto drawn = drawingOrder();
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->view->className() == className && (text.empty() || it->view->visibleText() == text)) return it->view;
    }
    return nullptr;
}

}  // namespace programtest
