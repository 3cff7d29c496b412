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
    var hidden = helpers.hidden, report = helpers.report;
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
    keep('frame', function () {
        var due = frames, failed = false;
        frames = [];
        for (var i = 0; i < due.length; i++) {
            try {
                if (typeof due[i].callback === 'function') due[i].callback.call(global, 0);
            } catch (e) {
                failed = true;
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
        return (failed ? 'failed;' : 'ok;') + list.join(',');
    });

    // ---- The 2D context ----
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
        // The path: its numbers (operation codes and their numbers) in a typed array, __n of them in use, handed to
        // the native side where they lie; beginPath keeps the array for the next path. __last is where the last
        // operation that moved the current point begins (-1: none), which gives the current point when it is asked
        // for (currentPoint).
        hidden(this, '__path', new Float64Array(256));
        hidden(this, '__n', 0);
        hidden(this, '__last', -1);
    });
    // The path array with room for `count` more numbers.
    function room(ctx, count) {
        var path = ctx.__path, n = ctx.__n;
        if (n + count <= path.length) return path;
        var bigger = new Float64Array(Math.max(path.length * 2, n + count));
        bigger.set(path.subarray(0, n));
        ctx.__path = bigger;
        return bigger;
    }
    // The current point: where the last operation that moved it ended ([0, 0] before any).
    function currentPoint(ctx) {
        var p = ctx.__path, at = ctx.__last;
        if (at < 0) return [0, 0];
        switch (p[at]) {
        case 2: return [p[at + 5], p[at + 6]];
        case 3: return [p[at + 1] + p[at + 3] * Math.cos(p[at + 5]), p[at + 2] + p[at + 3] * Math.sin(p[at + 5])];
        case 6:  // the last point of the outline that is a number
            var x = p[at + 1], y = p[at + 2], rx = p[at + 3], ry = p[at + 4], rotation = p[at + 5], start = p[at + 6],
                sweep = p[at + 7], steps = p[at + 8], cos = Math.cos(rotation), sin = Math.sin(rotation);
            for (var i = steps; i >= 0; i--) {
                var a = start + sweep * i / steps;
                var px0 = rx * Math.cos(a), py0 = ry * Math.sin(a);
                var px = x + px0 * cos - py0 * sin, py = y + px0 * sin + py0 * cos;
                if (num(px) && num(py)) return [px, py];
            }
            return [0, 0];
        default: return [p[at + 1], p[at + 2]];  // moveTo, lineTo, rect
        }
    }
    // The style setters and the operations that are called most check their values in line (x - x is 0 for a finite
    // number alone) and call the native side without a call of their own in between.
    function style(name, set) {
        Object.defineProperty(P, name, { get: function () { return this.__state[name]; }, set: set, enumerable: true });
    }
    style('fillStyle', function (v) {
        if (typeof v !== 'string') v = String(v);
        if (native.fillStyle(this.__id, v)) this.__state.fillStyle = v;
    });
    style('strokeStyle', function (v) {
        if (typeof v !== 'string') v = String(v);
        if (native.strokeStyle(this.__id, v)) this.__state.strokeStyle = v;
    });
    style('lineWidth', function (v) {
        if (typeof v !== 'number') v = Number(v);
        if (!(v > 0) || v - v !== 0) return;
        native.lineWidth(this.__id, v);
        this.__state.lineWidth = v;
    });
    style('globalAlpha', function (v) {
        if (typeof v !== 'number') v = Number(v);
        if (!(v >= 0 && v <= 1)) return;
        native.globalAlpha(this.__id, v);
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
        native.save(this.__id);
    };
    P.restore = function () {
        if (!this.__stack.length) return;
        this.__state = this.__stack.pop();
        native.restore(this.__id);
    };
    P.translate = function (x, y) { if (num(x) && num(y)) native.translate(this.__id, x, y); };
    P.scale = function (x, y) { if (num(x) && num(y)) native.scale(this.__id, x, y); };
    P.rotate = function (a) { if (num(a)) native.rotate(this.__id, a); };

    P.beginPath = function () { this.__n = 0; };
    P.moveTo = function (x, y) {
        if (typeof x !== 'number' || typeof y !== 'number' || x - x !== 0 || y - y !== 0) return;
        var n = this.__n, p = n + 3 <= this.__path.length ? this.__path : room(this, 3);
        p[n] = 0; p[n + 1] = x; p[n + 2] = y;
        this.__n = n + 3; this.__last = n;
    };
    P.lineTo = function (x, y) {
        if (typeof x !== 'number' || typeof y !== 'number' || x - x !== 0 || y - y !== 0) return;
        var n = this.__n, p = n + 3 <= this.__path.length ? this.__path : room(this, 3);
        p[n] = n ? 1 : 0; p[n + 1] = x; p[n + 2] = y;
        this.__n = n + 3; this.__last = n;
    };
    P.bezierCurveTo = function (ax, ay, bx, by, x, y) {
        if (typeof ax !== 'number' || typeof ay !== 'number' || typeof bx !== 'number' || typeof by !== 'number' ||
            typeof x !== 'number' || typeof y !== 'number' || ax - ax !== 0 || ay - ay !== 0 || bx - bx !== 0 ||
            by - by !== 0 || x - x !== 0 || y - y !== 0) return;
        if (!this.__n) this.moveTo(ax, ay);
        var n = this.__n, p = n + 7 <= this.__path.length ? this.__path : room(this, 7);
        p[n] = 2; p[n + 1] = ax; p[n + 2] = ay; p[n + 3] = bx; p[n + 4] = by; p[n + 5] = x; p[n + 6] = y;
        this.__n = n + 7; this.__last = n;
    };
    P.quadraticCurveTo = function (cx, cy, x, y) {
        if (typeof cx !== 'number' || typeof cy !== 'number' || typeof x !== 'number' || typeof y !== 'number' ||
            cx - cx !== 0 || cy - cy !== 0 || x - x !== 0 || y - y !== 0) return;
        if (!this.__n) this.moveTo(cx, cy);
        var from = currentPoint(this), x0 = from[0], y0 = from[1];
        this.bezierCurveTo(x0 + 2 / 3 * (cx - x0), y0 + 2 / 3 * (cy - y0), x + 2 / 3 * (cx - x), y + 2 / 3 * (cy - y), x, y);
    };
    P.arc = function (x, y, r, start, end, anticlockwise) {
        if (typeof x !== 'number' || typeof y !== 'number' || typeof r !== 'number' || typeof start !== 'number' ||
            typeof end !== 'number' || x - x !== 0 || y - y !== 0 || r - r !== 0 || start - start !== 0 ||
            end - end !== 0 || r < 0) return;
        var n = this.__n, p = n + 7 <= this.__path.length ? this.__path : room(this, 7);
        p[n] = 3; p[n + 1] = x; p[n + 2] = y; p[n + 3] = r; p[n + 4] = start; p[n + 5] = end;
        p[n + 6] = anticlockwise ? 1 : 0;
        this.__n = n + 7; this.__last = n;
    };
    P.ellipse = function (x, y, rx, ry, rotation, start, end, anticlockwise) {
        if (!(num(x) && num(y) && num(rx) && num(ry) && num(rotation) && num(start) && num(end)) || rx < 0 || ry < 0)
            return;
        var sweep = end - start, full = 2 * Math.PI;
        if (!anticlockwise && sweep < 0) sweep = sweep % full + full;
        if (anticlockwise && sweep > 0) sweep = sweep % full - full;
        if (Math.abs(end - start) >= full) sweep = anticlockwise ? -full : full;
        var steps = Math.max(8, Math.ceil(Math.abs(sweep) / full * 48));
        // The outline is steps + 1 points, point i at the angle start + sweep * i / steps, each added as lineTo adds
        // it. The native side works them out (operation 6) with this same arithmetic, as currentPoint does.
        var n = this.__n, p = room(this, 9);
        p[n] = 6; p[n + 1] = x; p[n + 2] = y; p[n + 3] = rx; p[n + 4] = ry; p[n + 5] = rotation; p[n + 6] = start;
        p[n + 7] = sweep; p[n + 8] = steps;
        this.__n = n + 9; this.__last = n;
    };
    P.rect = function (x, y, w, h) {
        if (!(num(x) && num(y) && num(w) && num(h))) return;
        var n = this.__n, p = room(this, 5);
        p[n] = 5; p[n + 1] = x; p[n + 2] = y; p[n + 3] = w; p[n + 4] = h;
        this.__n = n + 5; this.__last = n;
    };
    P.closePath = function () {
        var n = this.__n;
        if (n) { room(this, 1)[n] = 4; this.__n = n + 1; }
    };
    // A path goes to the native side with the operation that uses it, as the typed array it lies in and the count of
    // its numbers: no argument list to build, no text to write and read back.
    P.fill = function (rule) { native.fill(this.__id, rule === 'evenodd' ? 1 : 0, this.__path, this.__n); };
    P.stroke = function () { native.stroke(this.__id, 0, this.__path, this.__n); };
    P.clip = function () { native.clip(this.__id, 0, this.__path, this.__n); };
    P.fillRect = function (x, y, w, h) {
        if (typeof x === 'number' && typeof y === 'number' && typeof w === 'number' && typeof h === 'number' &&
            x - x === 0 && y - y === 0 && w - w === 0 && h - h === 0) native.fillRect(this.__id, x, y, w, h);
    };
    P.strokeRect = function (x, y, w, h) {
        if (num(x) && num(y) && num(w) && num(h)) native.strokeRect(this.__id, x, y, w, h);
    };
    P.clearRect = function (x, y, w, h) {
        if (num(x) && num(y) && num(w) && num(h)) native.clearRect(this.__id, x, y, w, h);
    };
    P.fillText = function (text, x, y) {
        if (!(num(x) && num(y))) return;
        var s = this.__state;
        native.fillText(this.__id, String(text), x, y, s.font, s.textAlign, s.textBaseline);
    };
    P.measureText = function (text) { return { width: native.measureText(this.__id, String(text), this.__state.font) }; };
    P.drawImage = function (image) {
        var source;
        if (image && image.__canvasId !== undefined) source = 'canvas:' + image.__canvasId;
        else if (image && image.__image) source = String(image.src);
        else throw new TypeError('drawImage: the first argument is not an image or a canvas');
        var args = [this.__id, source];
        for (var i = 1; i < arguments.length; i++) args.push(Number(arguments[i]));
        if (args.length !== 4 && args.length !== 6 && args.length !== 10)
            throw new TypeError('drawImage: takes 3, 5 or 9 arguments');
        native.drawImage.apply(null, args);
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

// The numbers of a path the script side hands over: the first `count` (argument countAt) numbers of the typed array
// at `at`, as they lie in its bytes (a path of anything else, or a count beyond the array, is cut to what is there).
std::vector<double> pathNumbers(std::span<const ScriptValue> args, std::size_t at, std::size_t countAt) {
    if (at >= args.size() || !args[at].isBuffer()) return {};
    const std::span<const std::uint8_t> bytes = args[at].bytes();
    const double given = argNumber(args, countAt);
    const std::size_t count = std::min<std::size_t>(bytes.size() / sizeof(double),
                                                    given > 0 ? static_cast<std::size_t>(std::min(given, 1e15)) : 0);
    std::vector<double> numbers(count);
    if (count) std::memcpy(numbers.data(), bytes.data(), count * sizeof(double));
    return numbers;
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

// The numbers each path operation takes after its code: moveTo, lineTo, bezierCurveTo, arc, closePath, rect and the
// ellipse outline (6).
constexpr std::array<std::size_t, 7> kOperationNumbers = {2, 2, 6, 6, 0, 4, 8};
constexpr int kEllipseOutline = 6;
constexpr double kMaxEllipseSteps = 48;

// The path with every ellipse outline (operation 6: x, y, rx, ry, rotation, start, sweep, steps) written out as the
// moveTo and lineTo operations of its points, exactly as the script side's lineTo would have added them: point i at
// the angle start + sweep * i / steps, a point that is not a finite number left out, the first point of an empty path
// a moveTo. Anything it cannot read is left as it stands, for addPath to refuse.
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
        const double x = ops[i + 1], y = ops[i + 2], rx = ops[i + 3], ry = ops[i + 4], rotation = ops[i + 5],
                     start = ops[i + 6], sweep = ops[i + 7], steps = ops[i + 8];
        if (!(steps >= 1 && steps <= kMaxEllipseSteps) || steps != std::floor(steps)) break;
        const double cosR = std::cos(rotation), sinR = std::sin(rotation);
        for (double k = 0; k <= steps; ++k) {
            const double a = start + sweep * k / steps;
            const double px0 = rx * std::cos(a), py0 = ry * std::sin(a);
            const double px = x + px0 * cosR - py0 * sinR, py = y + px0 * sinR + py0 * cosR;
            if (!std::isfinite(px) || !std::isfinite(py)) continue;
            out.push_back(out.empty() ? 0 : 1);
            out.push_back(px);
            out.push_back(py);
        }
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
            case 0: context.moveTo({n[0], n[1]}); break;
            case 1: context.lineTo({n[0], n[1]}); break;
            case 2: context.curveTo({n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]}); break;
            case 3: {
                double start = n[3], end = n[4];
                bool anticlockwise = n[5] != 0;
                constexpr double kTurn = 2 * std::numbers::pi;
                // A sweep of a whole turn or more draws the whole circle, as browsers do.
                if (!anticlockwise && end - start >= kTurn) end = start + kTurn;
                if (anticlockwise && start - end >= kTurn) end = start - kTurn;
                context.addArc({n[0], n[1]}, n[2], start, end, !anticlockwise);
                break;
            }
            case 4: context.closePath(); break;
            case 5: context.addRect({{n[0], n[1]}, {n[2], n[3]}}); break;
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

void PageCanvases::install() {
    using Args = std::span<const ScriptValue>;
    auto define = [this](const char* operation, ScriptEngine::NativeFunction function) {
        engine_.defineFunction(std::string(kNativePrefix) + operation, std::move(function));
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
    define("measureText", [this](Args args) {
        (void)canvasFor(int(argNumber(args, 0)));
        return ScriptValue(measureText(argText(args, 1), fontFrom(argText(args, 2))).width);
    });

    // The operations on one canvas's context: (id, ...). A canvas without pixels takes its styles and draws nothing.
    using Operation = std::function<ScriptValue(Canvas&, BitmapContext&, Args)>;
    auto onCanvas = [this, define](const char* operation, Operation body, ScriptValue withoutPixels = {}) {
        define(operation, [this, body = std::move(body), withoutPixels](Args args) {
            Canvas& canvas = canvasFor(int(argNumber(args, 0)));
            if (!canvas.context) return withoutPixels;
            return body(canvas, *canvas.context, args.subspan(1));
        });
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
    onCanvas("translate", transform(true));
    onCanvas("scale", transform(false));
    onCanvas("rotate", [](Canvas&, BitmapContext& c, Args args) { c.rotate(argNumber(args, 0)); return ScriptValue(); });
    // (rule, the path's typed array, the count of its numbers)
    onCanvas("fill", [](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        addPath(c, pathNumbers(args, 1, 2));
        c.fillPath();
        return ScriptValue();
    });
    onCanvas("stroke", [](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        addPath(c, pathNumbers(args, 1, 2));
        c.strokePath();
        return ScriptValue();
    });
    onCanvas("clip", [](Canvas&, BitmapContext& c, Args args) {
        addPath(c, pathNumbers(args, 1, 2));
        c.clipToPath();
        return ScriptValue();
    });
    auto rectangle = [](Args args) { return Rect{{argNumber(args, 0), argNumber(args, 1)}, {argNumber(args, 2), argNumber(args, 3)}}; };
    onCanvas("clearRect", [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        const Rect rect = rectangle(args);
        canvas.willChange(c.covers(rect));
        c.clearRect(rect);
        return ScriptValue();
    });
    onCanvas("fillRect", [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        c.fillRect(rectangle(args));
        return ScriptValue();
    });
    onCanvas("strokeRect", [rectangle](Canvas& canvas, BitmapContext& c, Args args) {
        canvas.willChange();
        c.strokeRect(rectangle(args));
        return ScriptValue();
    });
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
    ScriptResult installed = engine_.run(kCanvasEnvironment, "canvas");
    if (!installed.ok) logEvent("console", "script error: the canvas environment failed: " + installed.error);
}

std::vector<PageCanvases::Placement> PageCanvases::runFrame() {
    std::vector<Placement> placements;
    if (engine_.stopped()) return placements;
    ScriptResult result = engine_.callKept("frame");
    if (!result.ok) {
        logEvent("console", "script error: " + result.error);
        return placements;
    }
    bool failed = result.text.starts_with("failed;");
    for (auto& [id, canvas] : canvases_) {
        if (!canvas->dirty) continue;
        // A frame that failed leaves the last good picture on show.
        if (failed) canvas->dirty = false;
        else canvas->finishFrame();
    }
    std::size_t semicolon = result.text.find(';');
    std::vector<double> values =
        numberList(semicolon == std::string::npos ? std::string() : result.text.substr(semicolon + 1));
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
