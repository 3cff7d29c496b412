#include "platform/web/canvas.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/graphics/context.h"
#include "platform/web/script_engine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Coordinates and radii beyond this many points draw nothing, and transforms that would reach beyond it are ignored:
// a page cannot make cairo cut an enormous arc into billions of pieces.
constexpr double kMaxCoordinate = 1e6;

// The script side: canvas and image elements, the 2D context, and the frame callbacks. It runs after the page
// environment (page.cpp), whose helpers it takes, and takes the native side's functions (one for each operation,
// defined as globals named kNativePrefix + the operation) into `native`, out of the page's reach. The context keeps
// its path and its text settings itself and hands the native side whole paths, so a path survives fill() for a
// stroke().
constexpr const char* kNativePrefix = "__canvas_op_";
constexpr const char* kCanvasEnvironment = R"JS(
(function (global) {
    var native = {}, keep = global.__canvas_keep, helpers = global.__page_helpers, prefix = '__canvas_op_';
    for (var name in global) {
        if (name.indexOf(prefix) !== 0) continue;
        native[name.substring(prefix.length)] = global[name];
        delete global[name];
    }
    delete global.__canvas_keep;
    delete global.__page_helpers;
    var hidden = helpers.hidden, report = helpers.report, describe = helpers.describe;
    // A finite number (checked argument by argument: a function that reads `arguments` costs an object each call).
    function num(v) { return typeof v === 'number' && isFinite(v); }

    // ---- Frames ----
    var frames = [], nextFrame = 1;
    global.requestAnimationFrame = function (callback) {
        var id = nextFrame++;
        frames.push({ id: id, callback: callback });
        return id;
    };
    global.cancelAnimationFrame = function (id) {
        for (var i = 0; i < frames.length; i++) if (frames[i].id === id) { frames.splice(i, 1); return; }
    };
    var viewportNames = ['innerWidth', 'innerHeight', 'devicePixelRatio'];
    for (var v = 0; v < viewportNames.length; v++) {
        (function (index) {
            Object.defineProperty(global, viewportNames[index], {
                get: function () { return native.viewport(index); }, enumerable: true, configurable: true });
        })(v);
    }

    var canvases = [];
    function px(value, fallback) {
        var m = /^\s*(-?[0-9]*\.?[0-9]+)(px)?\s*$/.exec(String(value));
        return m ? Number(m[1]) : fallback;
    }
    function shown(node) {
        for (; node; node = node.parentNode) {
            var style = node.style || {};
            if (style.display === 'none' || style.visibility === 'hidden') return false;
            if (node === document.documentElement) return true;
        }
        return false;
    }
    // A canvas's box: on the page, or in the viewport when its style.position is 'fixed'.
    function box(canvas) {
        var style = canvas.style || {};
        return { fixed: style.position === 'fixed', x: px(style.left, 0), y: px(style.top, 0),
                 width: px(style.width, canvas.width), height: px(style.height, canvas.height) };
    }
    // The topmost shown canvas (the last drawn) whose box holds the point, else null.
    helpers.elementAt = function (pageX, pageY, clientX, clientY) {
        for (var c = canvases.length - 1; c >= 0; c--) {
            if (!shown(canvases[c])) continue;
            var b = box(canvases[c]), x = b.fixed ? clientX : pageX, y = b.fixed ? clientY : pageY;
            if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return canvases[c];
        }
        return null;
    };
    // The page's size as its layout gives it: the boxes of the shown canvases that scroll with the page, and px width
    // and height on the body's style.
    keep('layout', function () {
        var bodyStyle = (document.body && document.body.style) || {};
        var width = Math.max(0, px(bodyStyle.width, 0)), height = Math.max(0, px(bodyStyle.height, 0));
        for (var c = 0; c < canvases.length; c++) {
            if (!shown(canvases[c])) continue;
            var b = box(canvases[c]);
            if (b.fixed) continue;
            width = Math.max(width, b.x + b.width);
            height = Math.max(height, b.y + b.height);
        }
        return width + ',' + height;
    });
    // Answers "idle;", "ok;" or "failed;" (no callbacks were due, all returned, one threw), the shown canvases'
    // placements, and after a failure ";" and the first error.
    keep('frame', function () {
        var due = frames, error = null;
        frames = [];
        for (var i = 0; i < due.length; i++) {
            try {
                if (typeof due[i].callback === 'function') due[i].callback.call(global, 0);
            } catch (e) {
                if (error === null) error = describe(e);
                report(e);
            }
        }
        var list = [], scrollX = global.pageXOffset || 0, scrollY = global.pageYOffset || 0;
        for (var c = 0; c < canvases.length; c++) {
            var canvas = canvases[c];
            if (!shown(canvas)) continue;
            var b = box(canvas);
            list.push(canvas.__canvasId, b.fixed ? b.x : b.x - scrollX, b.fixed ? b.y : b.y - scrollY, b.width, b.height);
        }
        var status = error !== null ? 'failed;' : due.length > 0 ? 'ok;' : 'idle;';
        return status + list.join(',') + (error !== null ? ';' + error : '');
    });

    // ---- The 2D context ----
    // The path and its operations, the transforms and the rectangles are the native side's own methods (they find
    // their canvas by the context's __id, check their numbers and keep the path); the styles and the state stack are
    // kept here as well, for their getters and for save() and restore().
    function defaults() {
        return { fillStyle: '#000000', strokeStyle: '#000000', lineWidth: 1, globalAlpha: 1,
                 font: '10px sans-serif', textAlign: 'start', textBaseline: 'alphabetic' };
    }
    function Context2D(canvas, id) {
        hidden(this, 'canvas', canvas);
        hidden(this, '__id', id);
        this.__reset();
    }
    var P = Context2D.prototype;
    hidden(P, '__reset', function () {
        hidden(this, '__state', defaults());
        hidden(this, '__stack', []);
    });
    ['beginPath', 'moveTo', 'lineTo', 'bezierCurveTo', 'quadraticCurveTo', 'arc', 'ellipse', 'rect', 'closePath',
     'fill', 'stroke', 'clip', 'fillRect', 'strokeRect', 'clearRect', 'translate', 'scale', 'rotate'].forEach(
        function (name) { P[name] = native[name]; });
    ['fillStyle', 'strokeStyle', 'lineWidth', 'globalAlpha', 'save', 'restore', 'fillText', 'measureText',
     'drawImage'].forEach(function (name) { hidden(P, '__' + name, native[name]); });

    function style(name, set) {
        Object.defineProperty(P, name, { get: function () { return this.__state[name]; }, set: set, enumerable: true });
    }
    style('fillStyle', function (v) {
        if (typeof v !== 'string') v = String(v);
        if (this.__fillStyle(v)) this.__state.fillStyle = v;
    });
    style('strokeStyle', function (v) {
        if (typeof v !== 'string') v = String(v);
        if (this.__strokeStyle(v)) this.__state.strokeStyle = v;
    });
    style('lineWidth', function (v) {
        if (typeof v !== 'number') v = Number(v);
        if (!(v > 0) || v - v !== 0) return;
        this.__lineWidth(v);
        this.__state.lineWidth = v;
    });
    style('globalAlpha', function (v) {
        if (typeof v !== 'number') v = Number(v);
        if (!(v >= 0 && v <= 1)) return;
        this.__globalAlpha(v);
        this.__state.globalAlpha = v;
    });
    style('font', function (v) { this.__state.font = String(v); });
    style('textAlign', function (v) {
        v = String(v);
        if (['left', 'right', 'center', 'start', 'end'].indexOf(v) >= 0) this.__state.textAlign = v;
    });
    style('textBaseline', function (v) {
        v = String(v);
        if (['alphabetic', 'top', 'hanging', 'middle', 'ideographic', 'bottom'].indexOf(v) >= 0) this.__state.textBaseline = v;
    });

    P.save = function () {
        var copy = {};
        for (var k in this.__state) copy[k] = this.__state[k];
        this.__stack.push(copy);
        this.__save();
    };
    P.restore = function () {
        if (!this.__stack.length) return;
        this.__state = this.__stack.pop();
        this.__restore();
    };
    P.fillText = function (text, x, y) {
        if (!(num(x) && num(y))) return;
        var s = this.__state;
        this.__fillText(String(text), x, y, s.font, s.textAlign, s.textBaseline);
    };
    P.measureText = function (text) { return { width: this.__measureText(String(text), this.__state.font) }; };
    P.drawImage = function (image) {
        var source;
        if (image && image.__canvasId !== undefined) source = 'canvas:' + image.__canvasId;
        else if (image && image.__image) source = String(image.src);
        else throw new TypeError('drawImage: the first argument is not an image or a canvas');
        var args = [source];
        for (var i = 1; i < arguments.length; i++) args.push(Number(arguments[i]));
        if (args.length !== 3 && args.length !== 5 && args.length !== 9)
            throw new TypeError('drawImage: takes 3, 5 or 9 arguments');
        this.__drawImage.apply(this, args);
    };

    // ---- Elements ----
    function makeCanvas(element) {
        var width = 300, height = 150, id = 0, context = null;
        function resize(w, h) {
            w = Math.max(0, Math.floor(Number(w)) || 0);
            h = Math.max(0, Math.floor(Number(h)) || 0);
            if (id) native.size(id, w, h);
            if (w !== width || h !== height) helpers.layoutChanged();
            width = w;
            height = h;
            if (context) context.__reset();
        }
        Object.defineProperty(element, 'width', {
            get: function () { return width; }, set: function (v) { resize(v, height); }, enumerable: true });
        Object.defineProperty(element, 'height', {
            get: function () { return height; }, set: function (v) { resize(width, v); }, enumerable: true });
        Object.defineProperty(element, '__canvasId', { get: function () { return id; }, enumerable: false });
        hidden(element, 'getContext', function (type) {
            if (String(type) !== '2d') return null;
            if (!context) {
                id = native.create(width, height);
                context = new Context2D(element, id);
                canvases.push(element);
                helpers.layoutChanged();
            }
            return context;
        });
    }
    function makeImage(element) {
        hidden(element, '__image', true);
        var src = '';
        Object.defineProperty(element, 'src', {
            get: function () { return src; },
            set: function (v) {
                src = String(v);
                element.complete = true;
                setTimeout(function () { if (typeof element.onload === 'function') element.onload({ type: 'load' }); }, 0);
            },
            enumerable: true });
        element.complete = false;
    }
    var create = document.createElement;
    document.createElement = function (tag) {
        var element = create.call(document, tag);
        var name = String(tag).toLowerCase();
        if (name === 'canvas') makeCanvas(element);
        else if (name === 'img') makeImage(element);
        return element;
    };
    global.Image = function () { return document.createElement('img'); };
})(this);
)JS";

double argNumber(std::span<const ScriptValue> args, std::size_t index, double fallback = 0) {
    if (index >= args.size() || !args[index].isNumber()) return fallback;
    return args[index].number();
}

std::string argText(std::span<const ScriptValue> args, std::size_t index) {
    return index < args.size() ? args[index].text() : std::string();
}

// The truth of an argument as a script's `if` sees it (a missing one is false).
bool truthy(std::span<const ScriptValue> args, std::size_t index) {
    if (index >= args.size()) return false;
    const ScriptValue& v = args[index];
    switch (v.kind()) {
        case ScriptValue::Kind::Boolean: return v.boolean();
        case ScriptValue::Kind::Number: return v.number() != 0 && !std::isnan(v.number());
        case ScriptValue::Kind::String: return !v.text().empty();
        case ScriptValue::Kind::Object: return true;
        default: return false;
    }
}

std::vector<double> numberList(const std::string& text) {
    std::vector<double> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) break;
        out.push_back(v);
        p = end;
        if (*p == ',') ++p;
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "bold 12px sans-serif": the size in px (points here) and the weight.
Font fontFrom(const std::string& text) {
    std::string css = lower(text);
    double size = 10;
    std::size_t at = css.find("px");
    if (at != std::string::npos) {
        std::size_t start = at;
        while (start > 0 && (std::isdigit(static_cast<unsigned char>(css[start - 1])) || css[start - 1] == '.')) --start;
        if (start < at) size = std::strtod(css.substr(start, at - start).c_str(), nullptr);
    }
    if (!(size > 0) || size > 1000) size = 10;
    bool bold = css.find("bold") != std::string::npos || css.find("700") != std::string::npos ||
                css.find("800") != std::string::npos || css.find("900") != std::string::npos;
    return bold ? Font::boldSystemFont(size) : Font::systemFont(size);
}

// A path is a list of numbers: each operation's code, then its numbers (kOperationNumbers: moveTo, lineTo,
// bezierCurveTo, arc, closePath, rect and the ellipse outline).
constexpr int kMoveTo = 0, kLineTo = 1, kCurveTo = 2, kArc = 3, kClosePath = 4, kRect = 5, kEllipseOutline = 6;
constexpr std::array<std::size_t, 7> kOperationNumbers = {2, 2, 6, 6, 0, 4, 8};
constexpr std::size_t kMostPathNumbers = 8;
constexpr double kMaxEllipseSteps = 48;
// A path longer than this many numbers (8 MiB of them) is a script error: a page cannot make the process hold an
// endless one.
constexpr std::size_t kMaxPathNumbers = std::size_t(1) << 20;

// Calls `point(x, y)` for each point of an ellipse outline (x, y, rx, ry, rotation, start, sweep, steps) that is a
// pair of finite numbers: point i at the angle start + sweep * i / steps, for i from 0 to steps.
template <typename Point>
void forEachOutlinePoint(const double* n, Point point) {
    const double x = n[0], y = n[1], rx = n[2], ry = n[3], rotation = n[4], start = n[5], sweep = n[6], steps = n[7];
    const double cosR = std::cos(rotation), sinR = std::sin(rotation);
    for (double k = 0; k <= steps; ++k) {
        const double a = start + sweep * k / steps;
        const double px0 = rx * std::cos(a), py0 = ry * std::sin(a);
        const double px = x + px0 * cosR - py0 * sinR, py = y + px0 * sinR + py0 * cosR;
        if (std::isfinite(px) && std::isfinite(py)) point(px, py);
    }
}

// The path with every ellipse outline (x, y, rx, ry, rotation, start, sweep, steps) written out as the moveTo and
// lineTo operations of its points, exactly as lineTo adds them: point i at the angle start + sweep * i / steps, a
// point that is not a finite number left out, the first point of an empty path a moveTo. Anything it cannot read is
// left as it stands, for addPath to refuse.
std::vector<double> withOutlines(const std::vector<double>& ops) {
    std::vector<double> out;
    out.reserve(ops.size());
    std::size_t i = 0;
    while (i < ops.size()) {
        const double code = ops[i];
        if (!(code >= 0 && code < double(kOperationNumbers.size())) || code != std::floor(code)) break;
        const std::size_t numbers = kOperationNumbers[static_cast<std::size_t>(code)];
        if (i + 1 + numbers > ops.size()) break;
        if (static_cast<int>(code) != kEllipseOutline) {
            out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(i),
                       ops.begin() + static_cast<std::ptrdiff_t>(i + 1 + numbers));
            i += 1 + numbers;
            continue;
        }
        const double steps = ops[i + 8];
        if (!(steps >= 1 && steps <= kMaxEllipseSteps) || steps != std::floor(steps)) break;
        forEachOutlinePoint(ops.data() + i + 1, [&](double px, double py) {
            out.push_back(out.empty() ? kMoveTo : kLineTo);
            out.push_back(px);
            out.push_back(py);
        });
        i += 1 + numbers;
    }
    out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(i), ops.end());
    return out;
}

void addPath(BitmapContext& context, const std::vector<double>& given) {
    const std::vector<double> ops = withOutlines(given);
    context.beginPath();
    for (double v : ops)
        if (!(std::fabs(v) <= kMaxCoordinate)) return;
    std::size_t i = 0;
    while (i < ops.size()) {
        const double code = ops[i++];
        if (!(code >= 0 && code < double(kOperationNumbers.size())) || code != std::floor(code)) return;
        const int op = static_cast<int>(code);
        if (i + kOperationNumbers[static_cast<std::size_t>(op)] > ops.size()) return;  // its numbers are not all there
        const double* n = ops.data() + i;
        switch (op) {
            case kMoveTo: context.moveTo({n[0], n[1]}); break;
            case kLineTo: context.lineTo({n[0], n[1]}); break;
            case kCurveTo: context.curveTo({n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]}); break;
            case kArc: {
                double start = n[3], end = n[4];
                bool anticlockwise = n[5] != 0;
                constexpr double kTurn = 2 * std::numbers::pi;
                // A sweep of a whole turn or more draws the whole circle, as browsers do.
                if (!anticlockwise && end - start >= kTurn) end = start + kTurn;
                if (anticlockwise && start - end >= kTurn) end = start - kTurn;
                context.addArc({n[0], n[1]}, n[2], start, end, !anticlockwise);
                break;
            }
            case kClosePath: context.closePath(); break;
            case kRect: context.addRect({{n[0], n[1]}, {n[2], n[3]}}); break;
            default: return;  // an ellipse outline that withOutlines could not read
        }
        i += kOperationNumbers[static_cast<std::size_t>(op)];
    }
}

}  // namespace

std::optional<Color> parseCssColor(std::string_view input) {
    std::string text = lower(input);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
    if (text.empty()) return std::nullopt;
    if (text[0] == '#') {
        std::string hex = text.substr(1);
        for (char c : hex)
            if (hexDigitValue(c) < 0) return std::nullopt;
        auto pair = [&](std::size_t at) { return (hexDigitValue(hex[at]) * 16 + hexDigitValue(hex[at + 1])) / 255.0; };
        auto single = [&](std::size_t at) { return hexDigitValue(hex[at]) * 17 / 255.0; };
        if (hex.size() == 3) return Color::rgba(single(0), single(1), single(2));
        if (hex.size() == 4) return Color::rgba(single(0), single(1), single(2), single(3));
        if (hex.size() == 6) return Color::rgba(pair(0), pair(2), pair(4));
        if (hex.size() == 8) return Color::rgba(pair(0), pair(2), pair(4), pair(6));
        return std::nullopt;
    }
    if (text.starts_with("rgb")) {
        std::size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
        std::string inside = text.substr(open + 1, close - open - 1);
        std::vector<double> values;
        const char* p = inside.c_str();
        while (*p) {
            while (*p == ' ' || *p == ',' || *p == '/') ++p;
            if (!*p) break;
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end == p) return std::nullopt;
            p = end;
            if (*p == '%') {
                v = v / 100 * (values.size() < 3 ? 255 : 1);
                ++p;
            }
            values.push_back(v);
        }
        if (values.size() != 3 && values.size() != 4) return std::nullopt;
        auto channel = [](double v) { return std::clamp(v, 0.0, 255.0) / 255.0; };
        double alpha = values.size() == 4 ? std::clamp(values[3], 0.0, 1.0) : 1.0;
        return Color::rgba(channel(values[0]), channel(values[1]), channel(values[2]), alpha);
    }
    static const std::pair<const char*, Color> kNames[] = {
        {"transparent", Color::clear()},        {"black", Color::black()},
        {"white", Color::whiteColor()},         {"red", Color::rgba(1, 0, 0)},
        {"green", Color::rgba(0, 128 / 255.0, 0)}, {"blue", Color::rgba(0, 0, 1)},
        {"yellow", Color::rgba(1, 1, 0)},       {"orange", Color::rgba(1, 165 / 255.0, 0)},
        {"gray", Color::white(128 / 255.0)},    {"grey", Color::white(128 / 255.0)},
        {"pink", Color::rgba(1, 192 / 255.0, 203 / 255.0)}, {"purple", Color::rgba(128 / 255.0, 0, 128 / 255.0)},
        {"brown", Color::rgba(165 / 255.0, 42 / 255.0, 42 / 255.0)},
    };
    for (auto& [name, color] : kNames)
        if (text == name) return color;
    return std::nullopt;
}

struct PageCanvases::Canvas {
    int width = 0, height = 0;
    std::optional<BitmapContext> context;  // none for an empty canvas
    // The picture of the last frame that finished: the context itself while nothing has changed it since (a picture
    // drawn once is never copied), else `kept`. When the first change after that frame clears the whole canvas (as a
    // page that draws each frame afresh begins), the context goes on on the spare bitmap, the two exchanged rather
    // than copied, and `kept` holds the frame's bitmap; any other first change keeps a copy taken before it.
    bool showsContext = false;
    std::optional<BitmapContext> kept;
    // A bitmap of the canvas's size for that exchange: the one that showed the frame before the last, once free.
    std::optional<BitmapContext> spare;
    bool dirty = false;                    // drawn on since the last frame that finished
    // The context's path (the operations' numbers, as addPath reads them) and its current point.
    std::vector<double> path;
    double x = 0, y = 0;

    void addToPath(int code, std::span<const double> numbers, double toX, double toY) {
        path.push_back(code);
        path.insert(path.end(), numbers.begin(), numbers.end());
        x = toX;
        y = toY;
    }
    // (control 1, control 2, end); a path that is empty starts at the first control point.
    void curveTo(const double* n) {
        if (path.empty()) addToPath(kMoveTo, {n, 2}, n[0], n[1]);
        addToPath(kCurveTo, {n, 6}, n[4], n[5]);
    }

    const BitmapContext* shown() const { return showsContext ? &*context : kept ? &*kept : nullptr; }

    // Called before every change of the context's pixels (not of its state alone): keeps the last frame's picture
    // when the context is showing it. `clearsAll`: the change leaves nothing of the picture (a clearRect that covers
    // the canvas).
    void willChange(bool clearsAll = false) {
        dirty = true;
        if (!showsContext) return;
        showsContext = false;
        if (clearsAll) {
            if (!spare) {
                auto made = BitmapContext::create(context->size(), context->scale(), context->isOpaque());
                if (made) spare.emplace(std::move(*made));
            }
            if (spare && context->exchangePixels(*spare)) {
                kept = std::move(spare);
                spare.reset();
                return;
            }
        }
        auto copy = context->copy();
        if (copy) kept.emplace(std::move(*copy));
        else kept.reset();
    }

    // After a frame: the context's picture is on show (none for an empty canvas), and the bitmap that showed the
    // frame before is the spare.
    void finishFrame() {
        showsContext = context.has_value();
        if (kept && context && kept->pixelWidth() == context->pixelWidth() &&
            kept->pixelHeight() == context->pixelHeight())
            spare = std::move(kept);
        kept.reset();
        dirty = false;
    }

    void resize(int w, int h) {
        // The old context goes on showing the last frame's picture when it is showing it.
        if (showsContext) kept = std::move(context);
        showsContext = false;
        spare.reset();
        path.clear();  // a new size starts the context afresh
        x = y = 0;
        width = w;
        height = h;
        context.reset();
        if (w > 0 && h > 0) {
            auto made = BitmapContext::create({double(w), double(h)}, 1, false);
            if (made) context.emplace(std::move(*made));
        }
        dirty = true;
    }
};

PageCanvases::PageCanvases(ScriptEngine& engine, Resolver resolve) : engine_(engine), resolve_(std::move(resolve)) {}
PageCanvases::~PageCanvases() = default;

void PageCanvases::setViewport(Size size, double scale) {
    viewport_ = size;
    scale_ = scale > 0 ? scale : 1;
}

PageCanvases::Canvas& PageCanvases::canvasFor(int id) {
    auto found = canvases_.find(id);
    if (found == canvases_.end()) throw ScriptError{"Error", "canvas: no such canvas"};
    return *found->second;
}

ImagePtr PageCanvases::imageFor(const std::string& src) {
    if (src.starts_with("canvas:")) {
        int id = std::atoi(src.c_str() + 7);
        Canvas& canvas = canvasFor(id);
        return canvas.context ? canvas.context->makeImage() : nullptr;
    }
    auto cached = images_.find(src);
    if (cached != images_.end()) return cached->second;
    ImagePtr image;
    if (auto path = resolve_(src)) {
        auto read = Image::fromFile(*path);
        if (read) image = *read;
        else logEvent("console", "Failed to load resource: " + src + " (" + read.error().message + ")");
    } else {
        logEvent("console", "Failed to load resource: " + src + " (unsupported URL)");
    }
    images_[src] = image;
    return image;
}

ScriptResult PageCanvases::install() {
    using Args = std::span<const ScriptValue>;
    auto define = [this](const char* operation, ScriptEngine::NativeFunction function) {
        engine_.defineFunction(std::string(kNativePrefix) + operation, std::move(function));
    };
    // A method of the context (the canvas's id first, from the context's __id).
    auto method = [this](const char* operation, ScriptEngine::NativeFunction function) {
        engine_.defineMethod(std::string(kNativePrefix) + operation, "__id", std::move(function));
    };
    // The operations on the page as a whole.
    define("viewport", [this](Args args) {
        int which = static_cast<int>(argNumber(args, 0));
        return ScriptValue(which == 0 ? viewport_.width : which == 1 ? viewport_.height : scale_);
    });
    // create(w, h) makes a canvas and answers its id; size(id, w, h) gives one a new size.
    auto sized = [this](Args args, bool create) -> ScriptValue {
        const int resized = create ? 0 : int(argNumber(args, 0));
        double w = argNumber(args, create ? 0 : 1), h = argNumber(args, create ? 1 : 2);
        double others = 0;  // the pixels of the page's other canvases
        for (auto& [id, canvas] : canvases_)
            if (create || id != resized) others += double(canvas->width) * canvas->height;
        if (w * h + others > double(kMaxCanvasPixels))
            throw ScriptError{"RangeError", "canvas: the page's canvases are too large"};
        if (create) {
            if (canvases_.size() >= kMaxCanvases) throw ScriptError{"RangeError", "canvas: too many canvases"};
            auto canvas = std::make_unique<Canvas>();
            canvas->resize(int(w), int(h));
            int id = nextId_++;
            canvases_[id] = std::move(canvas);
            return ScriptValue(id);
        }
        canvasFor(resized).resize(int(w), int(h));
        return {};
    };
    define("create", [sized](Args args) { return sized(args, true); });
    define("size", [sized](Args args) { return sized(args, false); });
    method("measureText", [this](Args args) {
        (void)canvasFor(int(argNumber(args, 0)));
        return ScriptValue(measureText(argText(args, 1), fontFrom(argText(args, 2))).width);
    });

    // The path: kept here, whether the canvas has pixels or not, for the fill, stroke or clip that uses it.
    // (x, y, ...): an operation whose numbers are not all finite numbers does nothing.
    using PathOperation = void (*)(Canvas&, const double*, Args);
    auto onPath = [this, method](const char* operation, std::size_t count, PathOperation body) {
        method(operation, [this, count, body](Args args) {
            Canvas& canvas = canvasFor(int(argNumber(args, 0)));
            double numbers[kMostPathNumbers];
            for (std::size_t i = 0; i < count; ++i) {
                if (i + 1 >= args.size() || !args[i + 1].isNumber() || !std::isfinite(args[i + 1].number()))
                    return ScriptValue();
                numbers[i] = args[i + 1].number();
            }
            body(canvas, numbers, args.subspan(1));
            if (canvas.path.size() > kMaxPathNumbers)
                throw ScriptError{"RangeError", "canvas: the path is too long"};
            return ScriptValue();
        });
    };
    onPath("beginPath", 0, [](Canvas& canvas, const double*, Args) { canvas.path.clear(); });
    onPath("moveTo", 2, [](Canvas& canvas, const double* n, Args) { canvas.addToPath(kMoveTo, {n, 2}, n[0], n[1]); });
    onPath("lineTo", 2, [](Canvas& canvas, const double* n, Args) {
        canvas.addToPath(canvas.path.empty() ? kMoveTo : kLineTo, {n, 2}, n[0], n[1]);
    });
    onPath("bezierCurveTo", 6, [](Canvas& canvas, const double* n, Args) { canvas.curveTo(n); });
    // The cubic curve of the same shape from the current point.
    onPath("quadraticCurveTo", 4, [](Canvas& canvas, const double* n, Args) {
        const double cx = n[0], cy = n[1], x = n[2], y = n[3];
        if (canvas.path.empty()) canvas.addToPath(kMoveTo, {n, 2}, cx, cy);
        const double x0 = canvas.x, y0 = canvas.y;
        const double cubic[] = {x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x),
                                y + 2.0 / 3 * (cy - y), x, y};
        canvas.curveTo(cubic);
    });
    // (x, y, r, start, end[, anticlockwise])
    onPath("arc", 5, [](Canvas& canvas, const double* n, Args args) {
        if (n[2] < 0) return;
        const double numbers[] = {n[0], n[1], n[2], n[3], n[4], truthy(args, 5) ? 1.0 : 0.0};
        canvas.addToPath(kArc, numbers, n[0] + n[2] * std::cos(n[4]), n[1] + n[2] * std::sin(n[4]));
    });
    // (x, y, rx, ry, rotation, start, end[, anticlockwise]): the outline of its points (kEllipseOutline).
    onPath("ellipse", 7, [](Canvas& canvas, const double* n, Args args) {
        if (n[2] < 0 || n[3] < 0) return;
        const bool anticlockwise = truthy(args, 7);
        const double start = n[5], end = n[6], full = 2 * std::numbers::pi;
        double sweep = end - start;
        if (!anticlockwise && sweep < 0) sweep = std::fmod(sweep, full) + full;
        if (anticlockwise && sweep > 0) sweep = std::fmod(sweep, full) - full;
        if (std::fabs(end - start) >= full) sweep = anticlockwise ? -full : full;
        const double steps = std::max(8.0, std::ceil(std::fabs(sweep) / full * kMaxEllipseSteps));
        const double numbers[] = {n[0], n[1], n[2], n[3], n[4], start, sweep, steps};
        // The current point: the last point of the outline that is a number.
        double x = canvas.x, y = canvas.y;
        forEachOutlinePoint(numbers, [&](double px, double py) { x = px, y = py; });
        canvas.addToPath(kEllipseOutline, numbers, x, y);
    });
    onPath("rect", 4, [](Canvas& canvas, const double* n, Args) { canvas.addToPath(kRect, {n, 4}, n[0], n[1]); });
    onPath("closePath", 0, [](Canvas& canvas, const double*, Args) {
        if (!canvas.path.empty()) canvas.addToPath(kClosePath, {}, canvas.x, canvas.y);
    });

    // The operations on one canvas's context. A canvas without pixels takes its styles and draws nothing.
    using Operation = std::function<ScriptValue(Canvas&, BitmapContext&, Args)>;
    auto onCanvas = [this, method](const char* operation, Operation body, ScriptValue withoutPixels = {}) {
        method(operation, [this, body = std::move(body), withoutPixels](Args args) {
            Canvas& canvas = canvasFor(int(argNumber(args, 0)));
            if (!canvas.context) return withoutPixels;
            return body(canvas, *canvas.context, args.subspan(1));
        });
    };
    // The same for an operation that takes `count` finite numbers first (else it does nothing).
    auto withNumbers = [](std::size_t count, Operation body) {
        return [count, body = std::move(body)](Canvas& canvas, BitmapContext& c, Args args) {
            for (std::size_t i = 0; i < count; ++i)
                if (i >= args.size() || !args[i].isNumber() || !std::isfinite(args[i].number())) return ScriptValue();
            return body(canvas, c, args);
        };
    };
    auto style = [](bool fill) {
        return [fill](Canvas&, BitmapContext& c, Args args) {
            auto color = parseCssColor(argText(args, 0));
            if (!color) return ScriptValue(false);
            if (fill) c.setFillColor(*color);
            else c.setStrokeColor(*color);
            return ScriptValue(true);
        };
    };
    onCanvas("fillStyle", style(true), ScriptValue(true));
    onCanvas("strokeStyle", style(false), ScriptValue(true));
    // Changes of the drawing state alone leave the picture as it is.
    onCanvas("lineWidth", [](Canvas&, BitmapContext& c, Args args) { c.setLineWidth(argNumber(args, 0)); return ScriptValue(); });
    onCanvas("globalAlpha", [](Canvas&, BitmapContext& c, Args args) { c.setAlpha(argNumber(args, 0)); return ScriptValue(); });
    onCanvas("save", [](Canvas&, BitmapContext& c, Args) { c.saveState(); return ScriptValue(); });
    onCanvas("restore", [](Canvas&, BitmapContext& c, Args) { c.restoreState(); return ScriptValue(); });
    // A transform that would put user space beyond the coordinate limit is ignored, like huge coordinates.
    auto transform = [](bool move) {
        return [move](Canvas&, BitmapContext& c, Args args) {
            const double x = argNumber(args, 0), y = argNumber(args, 1);
            AffineTransform step = move ? AffineTransform::translation(x, y) : AffineTransform::scale(x, y);
            AffineTransform after = step.concat(c.ctm());
            bool within = true;
            for (double v : {after.a, after.b, after.c, after.d, after.tx, after.ty})
                within = within && std::fabs(v) <= kMaxCoordinate;
            if (within) c.concat(step);
            return ScriptValue();
        };
    };
    onCanvas("translate", withNumbers(2, transform(true)));
    onCanvas("scale", withNumbers(2, transform(false)));
    onCanvas("rotate", withNumbers(1, [](Canvas&, BitmapContext& c, Args args) {
        c.rotate(argNumber(args, 0));
        return ScriptValue();
    }));
    // The path is drawn as it is and kept (a stroke may follow a fill). fill() takes a fill rule it does not use.
    onCanvas("fill", [](Canvas& canvas, BitmapContext& c, Args) {
        canvas.willChange();
        addPath(c, canvas.path);
        c.fillPath();
        return ScriptValue();
    });
    onCanvas("stroke", [](Canvas& canvas, BitmapContext& c, Args) {
        canvas.willChange();
        addPath(c, canvas.path);
        c.strokePath();
        return ScriptValue();
    });
    onCanvas("clip", [](Canvas& canvas, BitmapContext& c, Args) {
        addPath(c, canvas.path);
        c.clipToPath();
        return ScriptValue();
    });
    auto rectangle = [](Args args) { return Rect{{argNumber(args, 0), argNumber(args, 1)}, {argNumber(args, 2), argNumber(args, 3)}}; };
    onCanvas("clearRect", withNumbers(4, [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        const Rect rect = rectangle(args);
        canvas.willChange(c.covers(rect));
        c.clearRect(rect);
        return ScriptValue();
    }));
    onCanvas("fillRect", withNumbers(4, [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        c.fillRect(rectangle(args));
        return ScriptValue();
    }));
    onCanvas("strokeRect", withNumbers(4, [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        c.strokeRect(rectangle(args));
        return ScriptValue();
    }));
    // (text, x, y, font, textAlign, textBaseline)
    onCanvas("fillText", [](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        std::string text = argText(args, 0);
        Font font = fontFrom(argText(args, 3));
        std::string align = argText(args, 4), baseline = argText(args, 5);
        double x = argNumber(args, 1), y = argNumber(args, 2);
        double width = measureText(text, font).width;
        if (align == "center") x -= width / 2;
        else if (align == "right" || align == "end") x -= width;
        double top = y - font.ascender();
        if (baseline == "top" || baseline == "hanging") top = y;
        else if (baseline == "middle") top = y - (font.ascender() + font.descender()) / 2;
        else if (baseline == "bottom" || baseline == "ideographic") top = y - font.ascender() - font.descender();
        c.drawText(text, Point{x, top}, font);
        return ScriptValue();
    });
    // (source, dx, dy), (source, dx, dy, dw, dh) or (source, sx, sy, sw, sh, dx, dy, dw, dh)
    onCanvas("drawImage", [this](Canvas& canvas, BitmapContext& c, Args args) {
        ImagePtr image = imageFor(argText(args, 0));
        if (!image) return ScriptValue();
        canvas.willChange();
        auto n = [&](std::size_t i) { return argNumber(args, i); };
        Size size = image->size();
        if (args.size() == 3) {
            c.drawImage(*image, {{n(1), n(2)}, size});
        } else if (args.size() == 5) {
            c.drawImage(*image, {{n(1), n(2)}, {n(3), n(4)}});
        } else if (args.size() == 9) {
            double s = image->scale();
            auto part = image->upright()->cropped({{n(1) * s, n(2) * s}, {n(3) * s, n(4) * s}});
            if (part) c.drawImage(**part, {{n(5), n(6)}, {n(7), n(8)}});
        }
        return ScriptValue();
    });
    engine_.defineKeeper("__canvas_keep");
    ScriptResult installed = engine_.run(kCanvasEnvironment, "canvas", ScriptEngine::environmentTimeLimit());
    if (!installed.ok) logEvent("console", "script error: the canvas environment failed: " + installed.error);
    return installed;
}

std::vector<PageCanvases::Placement> PageCanvases::runFrame() {
    std::vector<Placement> placements;
    if (engine_.stopped()) {
        drawError_ = "the page's script engine has stopped";
        return placements;
    }
    ScriptResult result = engine_.callKept("frame");
    if (!result.ok) {
        logEvent("console", "script error: " + result.error);
        drawError_ = result.error;
        return placements;
    }
    const bool failed = result.text.starts_with("failed;");
    // The placements lie between the first ";" and the second, which only a failure's error follows.
    std::size_t semicolon = result.text.find(';');
    std::size_t errorAt = semicolon == std::string::npos ? std::string::npos : result.text.find(';', semicolon + 1);
    if (failed) {
        drawError_ = errorAt == std::string::npos ? std::string("a frame callback failed") : result.text.substr(errorAt + 1);
    } else if (result.text.starts_with("ok;")) {
        drawError_.reset();
    }
    for (auto& [id, canvas] : canvases_) {
        if (!canvas->dirty) continue;
        // A frame that failed leaves the last good picture on show.
        if (failed) canvas->dirty = false;
        else canvas->finishFrame();
    }
    std::vector<double> values = numberList(
        semicolon == std::string::npos ? std::string() : result.text.substr(semicolon + 1, errorAt - semicolon - 1));
    for (std::size_t i = 0; i + 5 <= values.size(); i += 5) {
        placements.push_back({int(values[i]), {{values[i + 1], values[i + 2]}, {values[i + 3], values[i + 4]}}});
    }
    return placements;
}

bool PageCanvases::drawFrame(BitmapContext& context) {
    bool drew = false;
    for (const Placement& placement : runFrame()) {
        auto found = canvases_.find(placement.id);
        const BitmapContext* shown = found == canvases_.end() ? nullptr : found->second->shown();
        if (!shown) continue;
        context.drawContext(*shown, placement.frame);
        drew = true;
    }
    return drew;
}

bool PageCanvases::settleFrame() {
    bool shows = false;
    for (const Placement& placement : runFrame()) {
        auto found = canvases_.find(placement.id);
        if (found != canvases_.end() && found->second->shown() && !placement.frame.isEmpty()) shows = true;
    }
    return shows;
}

Size PageCanvases::contentSize() {
    if (engine_.stopped()) return {};
    ScriptResult result = engine_.callKept("layout");
    if (!result.ok) {
        logEvent("console", "script error: " + result.error);
        return {};
    }
    std::vector<double> values = numberList(result.text);
    if (values.size() != 2) return {};
    // Any size a page may reasonably give (a long list scrolls far), never an infinite or negative one.
    static constexpr double kMaxContentSize = 1e9;
    auto within = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, kMaxContentSize) : 0.0; };
    return {within(values[0]), within(values[1])};
}

ImagePtr PageCanvases::renderFrame(double scale) {
    auto context = BitmapContext::create(viewport_, scale, false);
    if (!context) return nullptr;
    if (!drawFrame(*context)) return nullptr;
    return std::move(context.value()).takeImage();
}

}  // namespace platform
