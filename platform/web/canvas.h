#pragma once
// The 2D drawing surface of a page: `canvas` elements with getContext('2d'), and the frame in which a page draws.
//
// What pages get (added to the page environment of page.h):
// - document.createElement('canvas'): an element with `width` and `height` (pixels, default 300 × 150; setting
//   either clears it) and getContext('2d'), a context with the common subset of the browser's: save/restore,
//   translate/scale/rotate, beginPath/moveTo/lineTo/bezierCurveTo/quadraticCurveTo/arc/ellipse/rect/closePath,
//   fill/stroke/clip, fillRect/strokeRect/clearRect, fillText/measureText, drawImage(image, dx, dy[, dw, dh]) and
//   drawImage(image, sx, sy, sw, sh, dx, dy, dw, dh), and the properties fillStyle, strokeStyle (colours in the
//   usual CSS forms: "#rgb", "#rrggbb", "rgb()", "rgba()" and a few names), lineWidth, globalAlpha, font ("bold 12px
//   sans-serif": size and weight count), textAlign (left, center, right, start, end) and textBaseline (alphabetic,
//   top, middle, bottom).
// - new Image() and document.createElement('img'): an image whose `src` names a file (relative to the page's URL);
//   it is read when first drawn. drawImage also takes another canvas.
// - window.requestAnimationFrame(callback) / cancelAnimationFrame(id), window.innerWidth, innerHeight and
//   devicePixelRatio (the web view's size and the screen's scale).
//
// Drawing happens when the picture is needed, never on its own: drawFrame runs the callbacks the page asked for (each
// once) and then lays the canvases that are attached to the document over the view, each in its box: at its style.left
// and style.top (px, default 0) on the page, less the page's scroll position (window.scrollX/scrollY), or in the
// viewport when its style.position is 'fixed', sized by its style.width/height (px, default its pixel size). So a page
// that changes many times between two pictures draws once. Later canvases lie over earlier ones, and a point of the
// page belongs to the topmost canvas whose box holds it (the element a finger's events go to, page.h). A callback that
// throws is logged ("script error: ...") and the canvases keep the last picture of a frame that finished without error;
// the page's drawError says so until a later frame's callbacks all return. A page without canvases draws nothing.
//
// Limits: at most kMaxCanvases canvases per page and kMaxCanvasPixels pixels in all of them together; beyond,
// getContext and the size setters throw a RangeError (a canvas that never had a context holds no pixels).

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/web/script_engine.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class BitmapContext;

inline constexpr std::size_t kMaxCanvases = 32;
inline constexpr std::int64_t kMaxCanvasPixels = 4096LL * 4096;

// Reads a CSS colour text ("#rgb", "#rrggbb", "#rrggbbaa", "rgb(r, g, b)", "rgba(r, g, b, a)", "transparent" and the
// basic colour names). std::nullopt for anything else.
std::optional<Color> parseCssColor(std::string_view text);

class PageCanvases {
public:
    // `resolve` turns an image src as the page wrote it into a file path (nullopt: cannot be read).
    using Resolver = std::function<std::optional<std::filesystem::path>(const std::string& src)>;

    PageCanvases(ScriptEngine& engine, Resolver resolve);
    ~PageCanvases();
    PageCanvases(const PageCanvases&) = delete;
    PageCanvases& operator=(const PageCanvases&) = delete;

    // Defines the native side and runs the script side (under the budget of the platform's own scripts,
    // ScriptEngine::environmentTimeLimit()); call after the page environment is installed. Not ok (logged) when the
    // script side could not be set up.
    ScriptResult install();

    // The size the page sees as innerWidth/innerHeight and the scale it sees as devicePixelRatio.
    void setViewport(Size size, double scale);

    // Runs the frame callbacks the page asked for, then draws the attached canvases into `context`, whose origin is
    // the top left of the view. Answers whether anything was drawn.
    bool drawFrame(BitmapContext& context);
    // Runs the frame callbacks and makes a picture of the viewport (transparent where nothing is drawn); nullptr when
    // the page shows no canvas.
    ImagePtr renderFrame(double scale);
    // Runs the frame callbacks the page asked for, as the next picture would (the canvases keep what they draw), and
    // answers whether a shown canvas holds a picture (one with a 2D context does, blank until drawn on).
    bool settleFrame();
    // Why the page's drawing failed: the first error thrown by its last frame that ran callbacks, or what stopped a
    // frame from running at all (its time budget spent, the engine stopped). Nothing once a frame's callbacks all
    // returned, and before any frame ran; a frame with no callbacks due changes nothing.
    const std::optional<std::string>& drawError() const { return drawError_; }

    // The page's size as its layout gives it: the boxes of the shown canvases that are not fixed, and px width and
    // height on document.body's style (0 along an axis where nothing gives one).
    Size contentSize();

    // The number of canvases the page has made.
    std::size_t count() const { return canvases_.size(); }

private:
    struct Canvas;
    struct Placement {
        int id = 0;
        Rect frame;
    };

    std::vector<Placement> runFrame();
    Canvas& canvasFor(int id);
    ImagePtr imageFor(const std::string& src);

    ScriptEngine& engine_;
    Resolver resolve_;
    Size viewport_{320, 480};
    double scale_ = 1;
    int nextId_ = 1;
    std::map<int, std::unique_ptr<Canvas>> canvases_;
    std::map<std::string, ImagePtr> images_;
    std::optional<std::string> drawError_;
};

}  // namespace platform
