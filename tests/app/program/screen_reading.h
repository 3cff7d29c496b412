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

// Every visible view of every visible window, in drawing order.
inline std::vector<DrawnView> drawingOrder() {
    std::vector<DrawnView> out;
    const Rect screen = platform::Screen::main().bounds();
    for (auto& window : visibleWindows()) detail::collectDrawn(window, screen, window->windowLevel(), out);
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

// Something a finger can tap: a control, the cell of a grid (its grid's recogniser selects it), or a view with a tap
// recogniser of its own.
struct Tappable {
    enum class Kind { Control, Cell, Recognizer };
    Kind kind = Kind::Control;
    std::shared_ptr<View> view;
    std::shared_ptr<platform::CollectionView> grid;  // Cell
    platform::IndexPath item;                        // Cell
    Rect shown;                                      // where it is drawn on the screen
    Point centre;                                    // the middle of that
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

// The tappable things on the screen, in drawing order, each with what covers its centre (if anything).
inline std::vector<Tappable> tappables() {
    const auto drawn = drawingOrder();
    std::vector<Tappable> out;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const DrawnView& d = drawn[i];
        Tappable t;
        t.view = d.view;
        t.shown = d.shown;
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
        for (std::size_t j = i + 1; j < drawn.size(); ++j) {
            const DrawnView& above = drawn[j];
            if (above.view->isDescendantOf(d.view.get()) || !above.shown.contains(t.centre)) continue;
            if (drawsItself(*above.view)) {
                t.coveredBy = describe(*above.view);
                t.coverView = above.view;
            }
        }
        if (platform::Keyboard::liesAbove(d.level) && platform::Keyboard::takesTouchAt(t.centre)) {
            bool aboveKeyboard = false;
            for (std::size_t j = i + 1; j < drawn.size(); ++j) {
                if (!platform::Keyboard::liesAbove(drawn[j].level) && drawsItself(*drawn[j].view) &&
                    drawn[j].shown.contains(t.centre))
                    aboveKeyboard = true;
            }
            if (!aboveKeyboard) {
                t.coveredBy = "the keyboard";
                t.coverView = nullptr;
            }
        }
        out.push_back(std::move(t));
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
