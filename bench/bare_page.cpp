/*
 * Runs a page's canvas scripts in a bare duktape heap and draws their calls directly with cairo,
 * then compares the picture with other pixels. The constructor installs the C drawing functions,
 * evaluates a small script environment on top of them and then the page's own scripts; draw runs
 * the waiting frame callbacks and copies the canvas to the view surface, which compare reads. The
 * drawing functions share one canvas through a file-wide pointer, so one BarePage can exist at a
 * time. Failures are not returned to the caller: they print a message and abort the process.
 */
#include "bench/bare_page.h"

#include "platform/foundation/bundle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

namespace bench {

// Does not return, and callers rely on that: they go on without a check of their own after the
// failing condition.
void bareFail(const std::string& why) {
    std::fprintf(stderr, "bare page: %s\n", why.c_str());
    std::abort();
}

std::string readResource(const std::string& name) {
    // Names are resolved against the main bundle's directory, and the binary mode keeps the bytes
    // as they are on disk.
    const auto path = platform::Bundle::main().path() / name;
    std::ifstream in(path, std::ios::binary);
    if (!in) bareFail("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page's scripts in order: its linked scripts, then its inline ones.
std::vector<std::string> pageScripts(const std::string& page) {
    std::vector<std::string> scripts;
    const std::string src = "<script src=\"";
    // Walks the opening tags in the order they stand in the page, so scripts later run in page
    // order. A closing tag has a slash after its bracket and does not match.
    for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
        // Only a tag written exactly this way, with src first and in double quotes, counts as
        // linked; any other spelling is taken as inline. The prefix is 13 characters long, so for
        // a src of "a.js" the name starts 13 past the tag and ends before the next quote.
        if (page.compare(at, src.size(), src) == 0) {
            const std::size_t start = at + src.size();
            scripts.push_back(readResource(page.substr(start, page.find('"', start) - start)));
        } else {
            const std::size_t start = page.find('>', at) + 1;
            scripts.push_back(page.substr(start, page.find("</script>", start) - start));
        }
    }
    return scripts;
}

namespace {

// One page, one canvas: the C functions below reach them through `bare`.
struct BareColor {
    // Channels run from 0 to 1, and the default is opaque black, the canvas's initial colour.
    double r = 0, g = 0, b = 0, a = 1;
};

// What the context's style holds beside cairo's own state, saved and restored with it.
struct BareStyle {
    // Cairo has a single source colour where the canvas has separate fill and stroke colours, so
    // both are kept here and handed over just before painting.
    BareColor fill, stroke;
    double alpha = 1;
};

// Owns the surface and its context. The saved stack has one entry for each cairo_save still open,
// so the two must be pushed and popped together.
struct BareCanvas {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    BareStyle style;
    std::vector<BareStyle> saved;
    double x = 0, y = 0;  // the current point, in user space, as the script gave it

    // Setting a size starts over, as on a real canvas: pixels, transform, style and saved states
    // are all lost. A zero or negative side leaves no surface at all, which draw() treats as a
    // failure.
    void make(int width, int height) {
        destroy();
        style = {};
        saved.clear();
        if (width <= 0 || height <= 0) return;
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cr = cairo_create(surface);
        cairo_set_line_width(cr, 1);  // the canvas's default (cairo's is 2)
        x = y = 0;
    }
    // Clears the pointers as well, so a second call, such as the one from the destructor, does
    // nothing.
    void destroy() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
    }
    ~BareCanvas() { destroy(); }
};

// Set by BarePage's constructor and reset by its destructor; null means that no page exists.
BareCanvas* bare = nullptr;

// "#rgb", "#rrggbb", "rgb(r, g, b)" and "rgba(r, g, b, a)": the colours the avatar script writes.
bool parseColor(const char* text, BareColor& out) {
    unsigned r = 0, g = 0, b = 0;
    double dr = 0, dg = 0, db = 0, a = 1;
    char end = 0;
    const std::size_t length = std::strlen(text);
    // The final %c catches a character left over after the digits, which would raise the count to
    // 4 and reject the text. For example, "#ff8000" gives 255, 128, 0 and so about 1, 0.502, 0.
    if (length == 7 && std::sscanf(text, "#%2x%2x%2x%c", &r, &g, &b, &end) == 3) {
        out = {r / 255.0, g / 255.0, b / 255.0, 1};
        return true;
    }
    if (length == 4 && std::sscanf(text, "#%1x%1x%1x%c", &r, &g, &b, &end) == 3) {
        // Multiplying by 17 doubles a hex digit: f becomes 255 and 8 becomes 136, so "#f80" equals
        // "#ff8800".
        out = {r * 17 / 255.0, g * 17 / 255.0, b * 17 / 255.0, 1};
        return true;
    }
    auto channel = [](double v) { return std::fmin(std::fmax(v, 0.0), 255.0) / 255.0; };
    // Text starting with "rgb(" stops matching the first pattern before any number is read, so
    // alpha keeps its 1 for the second. Out-of-range channels are clamped: "rgb(300, -5, 128)"
    // gives 1, 0 and about 0.502.
    if (std::sscanf(text, " rgba ( %lf , %lf , %lf , %lf ) %c", &dr, &dg, &db, &a, &end) == 4 ||
        std::sscanf(text, " rgb ( %lf , %lf , %lf ) %c", &dr, &dg, &db, &end) == 3) {
        out = {channel(dr), channel(dg), channel(db), std::fmin(std::fmax(a, 0.0), 1.0)};
        return true;
    }
    // The output is untouched here, so a style setter given an unknown colour keeps the previous
    // one, as the canvas does.
    return false;
}

// duk_get_number yields NaN for a value that is not a number, so this one test also turns away
// missing arguments and strings. Callers then skip the call, which matters because a non-finite
// transform would put the cairo context into an error state that it never leaves.
bool finite(duk_context* ctx, duk_idx_t count) {
    for (duk_idx_t i = 0; i < count; ++i)
        if (!std::isfinite(duk_get_number(ctx, i))) return false;
    return true;
}

// Global alpha is applied at paint time, not when the colour is set: a colour alpha of 0.5 under a
// global alpha of 0.5 paints at 0.25.
void source(const BareColor& c) { cairo_set_source_rgba(bare->cr, c.r, c.g, c.b, c.a * bare->style.alpha); }

// Runs `draw` on a path of its own and puts the page's path back.
template <typename Draw>
void withOwnPath(Draw draw) {
    // The canvas's rectangle calls leave the current path alone, but cairo has just one path, so
    // it is copied out and appended again. The copy is in user space, so the drawing passed in
    // must leave the transform as it found it.
    cairo_path_t* path = cairo_copy_path(bare->cr);
    cairo_new_path(bare->cr);
    draw();
    cairo_new_path(bare->cr);
    cairo_append_path(bare->cr, path);
    cairo_path_destroy(path);
}

duk_ret_t bareSize(duk_context* ctx) {
    bare->make(duk_get_int(ctx, 0), duk_get_int(ctx, 1));
    return 0;
}
duk_ret_t bareSave(duk_context*) {
    bare->saved.push_back(bare->style);
    cairo_save(bare->cr);
    return 0;
}
duk_ret_t bareRestore(duk_context*) {
    // A restore without a save is ignored, as on the canvas; passed on, it would put the cairo
    // context into a lasting error state.
    if (bare->saved.empty()) return 0;
    bare->style = bare->saved.back();
    bare->saved.pop_back();
    cairo_restore(bare->cr);
    return 0;
}
duk_ret_t bareTranslate(duk_context* ctx) {
    if (finite(ctx, 2)) cairo_translate(bare->cr, duk_get_number(ctx, 0), duk_get_number(ctx, 1));
    return 0;
}
duk_ret_t bareScale(duk_context* ctx) {
    if (finite(ctx, 2)) cairo_scale(bare->cr, duk_get_number(ctx, 0), duk_get_number(ctx, 1));
    return 0;
}
duk_ret_t bareRotate(duk_context* ctx) {
    if (finite(ctx, 1)) cairo_rotate(bare->cr, duk_get_number(ctx, 0));
    return 0;
}
duk_ret_t bareBeginPath(duk_context*) {
    cairo_new_path(bare->cr);
    return 0;
}
duk_ret_t bareMoveTo(duk_context* ctx) {
    if (!finite(ctx, 2)) return 0;
    bare->x = duk_get_number(ctx, 0);
    bare->y = duk_get_number(ctx, 1);
    cairo_move_to(bare->cr, bare->x, bare->y);
    return 0;
}
duk_ret_t bareLineTo(duk_context* ctx) {
    if (!finite(ctx, 2)) return 0;
    bare->x = duk_get_number(ctx, 0);
    bare->y = duk_get_number(ctx, 1);
    cairo_line_to(bare->cr, bare->x, bare->y);  // a move when the path is empty
    return 0;
}
// With no current point the curve starts at its first control point. The end is recorded in
// bare->x and bare->y because a following quadratic curve computes from it.
void curve(double ax, double ay, double bx, double by, double x, double y) {
    if (!cairo_has_current_point(bare->cr)) cairo_move_to(bare->cr, ax, ay);
    cairo_curve_to(bare->cr, ax, ay, bx, by, x, y);
    bare->x = x;
    bare->y = y;
}
duk_ret_t bareBezierCurveTo(duk_context* ctx) {
    if (!finite(ctx, 6)) return 0;
    curve(duk_get_number(ctx, 0), duk_get_number(ctx, 1), duk_get_number(ctx, 2), duk_get_number(ctx, 3),
          duk_get_number(ctx, 4), duk_get_number(ctx, 5));
    return 0;
}
duk_ret_t bareQuadraticCurveTo(duk_context* ctx) {
    if (!finite(ctx, 4)) return 0;
    const double cx = duk_get_number(ctx, 0), cy = duk_get_number(ctx, 1), x = duk_get_number(ctx, 2),
                 y = duk_get_number(ctx, 3);
    // On an empty path the control point becomes the start.
    if (!cairo_has_current_point(bare->cr)) {
        cairo_move_to(bare->cr, cx, cy);
        bare->x = cx;
        bare->y = cy;
    }
    const double x0 = bare->x, y0 = bare->y;
    // Cairo has only cubic curves, so both control points are placed two thirds of the way from an
    // end towards the quadratic's control point. From (0, 0) through (30, 60) to (90, 0) they are
    // (20, 40) and (50, 40), which gives the identical curve.
    curve(x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), x + 2.0 / 3 * (cx - x), y + 2.0 / 3 * (cy - y), x, y);
    return 0;
}
duk_ret_t bareArc(duk_context* ctx) {
    if (!finite(ctx, 5)) return 0;
    const double x = duk_get_number(ctx, 0), y = duk_get_number(ctx, 1), r = duk_get_number(ctx, 2);
    double start = duk_get_number(ctx, 3), end = duk_get_number(ctx, 4);
    const bool anticlockwise = duk_to_boolean(ctx, 5);
    if (r < 0) return 0;
    const double turn = 2 * std::numbers::pi;  // a sweep of a whole turn or more is the whole circle
    // Cairo would go round more than once for a longer sweep. Clockwise from 0 to 7 is cut to end
    // at about 6.283, and anticlockwise from 7 to 0 ends at about 0.717.
    if (!anticlockwise && end - start >= turn) end = start + turn;
    if (anticlockwise && start - end >= turn) end = start - turn;
    if (anticlockwise) cairo_arc_negative(bare->cr, x, y, r, start, end);
    else cairo_arc(bare->cr, x, y, r, start, end);
    bare->x = x + r * std::cos(duk_get_number(ctx, 4));
    bare->y = y + r * std::sin(duk_get_number(ctx, 4));
    return 0;
}
// An ellipse as the outline of its points, 48 to a whole turn (at least 8), each added as lineTo adds it.
duk_ret_t bareEllipse(duk_context* ctx) {
    if (!finite(ctx, 7)) return 0;
    const double x = duk_get_number(ctx, 0), y = duk_get_number(ctx, 1), rx = duk_get_number(ctx, 2),
                 ry = duk_get_number(ctx, 3), rotation = duk_get_number(ctx, 4), start = duk_get_number(ctx, 5),
                 end = duk_get_number(ctx, 6);
    const bool anticlockwise = duk_to_boolean(ctx, 7);
    if (rx < 0 || ry < 0) return 0;
    const double full = 2 * std::numbers::pi;
    double sweep = end - start;
    // Brings a sweep of the wrong sign into the asked direction: clockwise from 0 to -1.571
    // becomes -1.571 + 6.283, about 4.712, the long way round.
    if (!anticlockwise && sweep < 0) sweep = std::fmod(sweep, full) + full;
    if (anticlockwise && sweep > 0) sweep = std::fmod(sweep, full) - full;
    if (std::fabs(end - start) >= full) sweep = anticlockwise ? -full : full;
    // Half a turn takes 24 steps; an eighth would take 6 and is raised to 8. The count is a whole
    // number, so the loop includes its last value and ends exactly on the end angle, adding one
    // point more than there are steps.
    const double steps = std::fmax(8, std::ceil(std::fabs(sweep) / full * 48));
    const double cosR = std::cos(rotation), sinR = std::sin(rotation);
    for (double i = 0; i <= steps; ++i) {
        const double a = start + sweep * i / steps;
        const double px0 = rx * std::cos(a), py0 = ry * std::sin(a);
        // The offset from the centre is turned by the rotation first and then moved to the centre.
        bare->x = x + px0 * cosR - py0 * sinR;
        bare->y = y + px0 * sinR + py0 * cosR;
        cairo_line_to(bare->cr, bare->x, bare->y);
    }
    return 0;
}
duk_ret_t bareRect(duk_context* ctx) {
    if (!finite(ctx, 4)) return 0;
    bare->x = duk_get_number(ctx, 0);
    bare->y = duk_get_number(ctx, 1);
    cairo_rectangle(bare->cr, bare->x, bare->y, duk_get_number(ctx, 2), duk_get_number(ctx, 3));
    return 0;
}
duk_ret_t bareClosePath(duk_context*) {
    if (cairo_has_current_point(bare->cr)) cairo_close_path(bare->cr);
    return 0;
}
duk_ret_t bareFill(duk_context*) {
    source(bare->style.fill);
    cairo_fill_preserve(bare->cr);  // the page's path stays for a stroke
    return 0;
}
duk_ret_t bareStroke(duk_context*) {
    source(bare->style.stroke);
    cairo_stroke_preserve(bare->cr);
    return 0;
}
duk_ret_t bareClip(duk_context*) {
    // The path survives the clip, as the canvas requires. Cairo intersects the new clip with the
    // earlier one, and only a restore widens it again.
    cairo_clip_preserve(bare->cr);
    return 0;
}
duk_ret_t bareFillRect(duk_context* ctx) {
    if (!finite(ctx, 4)) return 0;
    withOwnPath([&] {
        cairo_rectangle(bare->cr, duk_get_number(ctx, 0), duk_get_number(ctx, 1), duk_get_number(ctx, 2),
                        duk_get_number(ctx, 3));
        source(bare->style.fill);
        cairo_fill(bare->cr);
    });
    return 0;
}
duk_ret_t bareStrokeRect(duk_context* ctx) {
    if (!finite(ctx, 4)) return 0;
    withOwnPath([&] {
        cairo_rectangle(bare->cr, duk_get_number(ctx, 0), duk_get_number(ctx, 1), duk_get_number(ctx, 2),
                        duk_get_number(ctx, 3));
        source(bare->style.stroke);
        cairo_stroke(bare->cr);
    });
    return 0;
}
duk_ret_t bareClearRect(duk_context* ctx) {
    if (!finite(ctx, 4)) return 0;
    withOwnPath([&] {
        // The save and restore confine the clearing operator to this rectangle; left set, it would
        // make all later drawing erase.
        cairo_save(bare->cr);
        cairo_set_operator(bare->cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(bare->cr, duk_get_number(ctx, 0), duk_get_number(ctx, 1), duk_get_number(ctx, 2),
                        duk_get_number(ctx, 3));
        cairo_fill(bare->cr);
        cairo_restore(bare->cr);
    });
    return 0;
}
// Throws into the script, and unless the script catches it, evaluate or draw then ends the
// process, so a page that needs text cannot pass as drawn.
duk_ret_t bareNoText(duk_context* ctx) { return duk_error(ctx, DUK_ERR_ERROR, "the bare page draws no text"); }
duk_ret_t bareFillStyle(duk_context* ctx) {
    parseColor(duk_to_string(ctx, 0), bare->style.fill);
    return 0;
}
duk_ret_t bareStrokeStyle(duk_context* ctx) {
    parseColor(duk_to_string(ctx, 0), bare->style.stroke);
    return 0;
}
duk_ret_t bareLineWidth(duk_context* ctx) {
    const double width = duk_to_number(ctx, 0);
    // Zero, negative and non-finite widths leave the old one in place. The width lives in cairo's
    // own state, so cairo_save covers it and BareStyle need not.
    if (width > 0 && std::isfinite(width)) cairo_set_line_width(bare->cr, width);
    return 0;
}
duk_ret_t bareGlobalAlpha(duk_context* ctx) {
    const double alpha = duk_to_number(ctx, 0);
    // NaN fails both comparisons and so changes nothing.
    if (alpha >= 0 && alpha <= 1) bare->style.alpha = alpha;
    return 0;
}
duk_ret_t bareIgnore(duk_context*) { return 0; }  // font, textAlign, textBaseline: no text is drawn

// The page's environment: a window with the web view's viewport, a frame request kept for the next picture, a
// document that makes the one canvas, and its context, whose methods and style setters are the functions above.
constexpr const char* kBareEnvironment = R"JS(
var window = this, innerWidth = __viewport[0], innerHeight = __viewport[1], devicePixelRatio = __viewport[2];
var console = { log: function () {}, error: function () {} };
var __frames = [];
function requestAnimationFrame(callback) { __frames.push(callback); return __frames.length; }
function __runFrames() { var due = __frames; __frames = []; for (var i = 0; i < due.length; i++) due[i](0); }
var document = {
    body: { appendChild: function () {} },
    createElement: function (tag) {
        if (tag !== 'canvas') throw new Error('the bare page makes canvases only');
        var width = 300, height = 150, context = null;
        var canvas = { style: {}, getContext: function () { return context || (context = __context()); } };
        Object.defineProperty(canvas, 'width', {
            get: function () { return width; }, set: function (v) { width = v; __native.size(width, height); } });
        Object.defineProperty(canvas, 'height', {
            get: function () { return height; }, set: function (v) { height = v; __native.size(width, height); } });
        __native.size(width, height);
        return canvas;
    }
};
function __context() {
    var n = __native, ctx = {};
    ['save', 'restore', 'translate', 'scale', 'rotate', 'beginPath', 'moveTo', 'lineTo', 'bezierCurveTo',
     'quadraticCurveTo', 'arc', 'ellipse', 'rect', 'closePath', 'fill', 'stroke', 'clip', 'fillRect', 'strokeRect',
     'clearRect', 'fillText', 'measureText'].forEach(function (name) { ctx[name] = n[name]; });
    ['fillStyle', 'strokeStyle', 'lineWidth', 'globalAlpha', 'font', 'textAlign', 'textBaseline'].forEach(
        function (name) { Object.defineProperty(ctx, name, { set: n[name] }); });
    return ctx;
}
)JS";

}  // namespace

BarePage::BarePage(double width, double height, double scale, const std::vector<std::string>& scripts) {
    // The canvas is static and outlives each page; the destructor empties it and resets the
    // pointer, after which another page may be made.
    static BareCanvas canvas;
    if (bare) bareFail("one bare page at a time");
    bare = &canvas;
    // The build's duktape asks its heap's user data whether a script is past its time budget; a heap made without
    // user data has none.
    ctx_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!ctx_) bareFail("no duktape heap");
    duk_context* ctx = ctx_;
    duk_push_global_object(ctx);
    duk_push_array(ctx);
    const double viewportNumbers[] = {width, height, scale};
    for (duk_uarridx_t i = 0; i < 3; ++i) {
        duk_push_number(ctx, viewportNumbers[i]);
        duk_put_prop_index(ctx, -2, i);
    }
    duk_put_prop_string(ctx, -2, "__viewport");
    // The number beside each function is its argument count: duktape drops extra arguments and
    // fills missing ones with undefined. An arc without its sixth argument therefore reads false
    // and runs clockwise. The null entry ends the list.
    static const duk_function_list_entry natives[] = {
        {"size", bareSize, 2},           {"save", bareSave, 0},
        {"restore", bareRestore, 0},     {"translate", bareTranslate, 2},
        {"scale", bareScale, 2},         {"rotate", bareRotate, 1},
        {"beginPath", bareBeginPath, 0}, {"moveTo", bareMoveTo, 2},
        {"lineTo", bareLineTo, 2},       {"bezierCurveTo", bareBezierCurveTo, 6},
        {"quadraticCurveTo", bareQuadraticCurveTo, 4},
        {"arc", bareArc, 6},             {"ellipse", bareEllipse, 8},
        {"rect", bareRect, 4},           {"closePath", bareClosePath, 0},
        {"fill", bareFill, 1},           {"stroke", bareStroke, 0},
        {"clip", bareClip, 0},           {"fillRect", bareFillRect, 4},
        {"strokeRect", bareStrokeRect, 4}, {"clearRect", bareClearRect, 4},
        {"fillText", bareNoText, DUK_VARARGS}, {"measureText", bareNoText, DUK_VARARGS},
        {"fillStyle", bareFillStyle, 1}, {"strokeStyle", bareStrokeStyle, 1},
        {"lineWidth", bareLineWidth, 1}, {"globalAlpha", bareGlobalAlpha, 1},
        {"font", bareIgnore, 1},         {"textAlign", bareIgnore, 1},
        {"textBaseline", bareIgnore, 1}, {nullptr, nullptr, 0},
    };
    duk_push_object(ctx);
    duk_put_function_list(ctx, -1, natives);
    duk_put_prop_string(ctx, -2, "__native");
    duk_pop(ctx);
    // The environment reads __viewport as it is evaluated and the page's scripts use what it
    // defines, so globals, environment and scripts must come in this order.
    evaluate(kBareEnvironment);
    for (const auto& script : scripts) evaluate(script);

    // The small subtraction keeps rounding noise from adding a pixel: 100 * 1.1 comes out slightly
    // above 110 and would otherwise give 111, while a true 100.5 still rounds up to 101.
    const int pixelWidth = static_cast<int>(std::ceil(width * scale - 1e-6));
    const int pixelHeight = static_cast<int>(std::ceil(height * scale - 1e-6));
    view_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
    viewCr_ = cairo_create(view_);
    // Each frame replaces the view's pixels, alpha included, instead of blending over the last
    // one; any part the canvas does not cover becomes transparent.
    cairo_set_operator(viewCr_, CAIRO_OPERATOR_SOURCE);
}

BarePage::~BarePage() {
    // The heap goes first, so no script function is left that could reach the canvas emptied
    // below.
    duk_destroy_heap(ctx_);
    cairo_destroy(viewCr_);
    cairo_surface_destroy(view_);
    bare->destroy();
    bare = nullptr;
}

// The call leaves either the result or the error on duktape's stack, and a normal return pops it.
// Null and undefined give an empty string; a failure is reported with the first 80 characters of
// the script.
std::string BarePage::evaluate(const std::string& script) {
    std::string text;
    if (duk_peval_lstring(ctx_, script.data(), script.size()) == 0) {
        if (!duk_is_null_or_undefined(ctx_, -1)) text = duk_safe_to_string(ctx_, -1);
    } else {
        bareFail(std::string("the bare page refused a script: ") + duk_safe_to_string(ctx_, -1) + " in " +
                 script.substr(0, 80));
    }
    duk_pop(ctx_);
    return text;
}

void BarePage::draw() {
    // __runFrames takes the queue away before calling anything, so a callback that requests
    // another frame is kept for the next draw() and cannot loop within this one.
    duk_get_global_string(ctx_, "__runFrames");
    if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) bareFail(std::string("a frame failed: ") + duk_safe_to_string(ctx_, -1));
    duk_pop(ctx_);
    if (!bare->surface) bareFail("the bare page made no canvas");
    cairo_surface_flush(bare->surface);
    cairo_set_source_surface(viewCr_, bare->surface, 0, 0);
    cairo_paint(viewCr_);
    // compare reads the surface's memory directly, which cairo permits only after a flush.
    cairo_surface_flush(view_);
}

int BarePage::pixelWidth() const { return cairo_image_surface_get_width(view_); }
int BarePage::pixelHeight() const { return cairo_image_surface_get_height(view_); }

// The caller's pixels must match the view's size and cairo's byte layout, four bytes each with
// premultiplied colour and no padding between rows; only the view's own rows are stepped by
// stride. A pixel's distance is its largest channel difference: 10, 20, 30, 255 against 10, 23,
// 29, 255 is 3 apart and counts once as differing.
BarePage::Comparison BarePage::compare(const std::uint8_t* pixels) const {
    Comparison result;
    const int width = pixelWidth(), height = pixelHeight();
    const unsigned char* data = cairo_image_surface_get_data(view_);
    const int stride = cairo_image_surface_get_stride(view_);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* a = data + static_cast<std::size_t>(y) * stride + 4 * x;
            const std::uint8_t* b = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            int apart = 0;
            for (int c = 0; c < 4; ++c) apart = std::max(apart, std::abs(int(a[c]) - int(b[c])));
            result.differing += apart != 0;
            result.painted += a[3] != 0;
            result.worst = std::max(result.worst, apart);
        }
    }
    return result;
}

}  // namespace bench
