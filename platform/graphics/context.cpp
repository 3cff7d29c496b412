#include "platform/graphics/context.h"

#include "platform/graphics/image_codec.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

Error contextError(std::string message) {
    return Error{kImageErrorDomain, static_cast<std::int64_t>(ImageError::InvalidArgument), std::move(message)};
}

bool finite(double v) { return std::isfinite(v); }
bool finite(Point p) { return finite(p.x) && finite(p.y); }
bool finite(const Rect& r) { return finite(r.origin) && finite(r.size.width) && finite(r.size.height); }

// The rectangle with non-negative width and height.
Rect standardized(const Rect& r) { return Rect{r.minX(), r.minY(), r.maxX() - r.minX(), r.maxY() - r.minY()}; }

double clamp01(double v) { return finite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// A cairo surface holding the image's pixels, premultiplied, in cairo's native-endian ARGB words: a picture taken
// from a context is read where it lies (cairo only reads a source, and the surface goes before the image can), any
// other is converted into a surface of its own. Null when cairo cannot make one (the picture is then not drawn).
cairo_surface_t* surfaceFromImage(const Image& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    if (image.pixelForm() != PixelForm::Rgba) {
        const cairo_format_t format =
            image.pixelForm() == PixelForm::PremultipliedOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
        auto* data = const_cast<unsigned char*>(image.drawnPixels().data());
        cairo_surface_t* surface = cairo_image_surface_create_for_data(data, format, w, h, w * 4);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return surface;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::uint8_t* src = image.rgba().data();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < w; ++x, src += 4) {
            const std::uint32_t a = src[3];
            const std::uint32_t r = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255,
                                b = (src[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Maps stored pixel coordinates to the coordinates of the picture as seen (see ImageOrientation).
cairo_matrix_t orientationMatrix(ImageOrientation o, double w, double h) {
    cairo_matrix_t m;
    switch (o) {
        case ImageOrientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
        case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
        case ImageOrientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
        case ImageOrientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
        // cairo_matrix_init(xx, yx, xy, yy, x0, y0): x' = xx x + xy y + x0, y' = yx x + yy y + y0
        case ImageOrientation::Left: cairo_matrix_init(&m, 0, -1, 1, 0, 0, w); break;
        case ImageOrientation::Right: cairo_matrix_init(&m, 0, 1, -1, 0, h, 0); break;
        case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
        case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, h, w); break;
    }
    return m;
}

// Every text is drawn with the one font family the project installs (scripts/install-deps: fonts-wqy-microhei, which
// has Latin and Chinese glyphs), so pictures of text are the same on every machine; monospaced names take its
// monospaced form. Bold is made from the regular glyphs.
const char* cairoFamily(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
        return "WenQuanYi Micro Hei Mono";
    return "WenQuanYi Micro Hei";
}

// cairo and fontconfig keep the fonts they looked up for the life of the process. They are handed back at exit, so
// a leak checker sees only what the program itself leaked. (No BitmapContext may outlive main for this.)
void releaseFontCachesAtExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

// Line breaks become spaces, as single-line measuring counts them.
std::string singleLine(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\n' || c == '\r') {
            out += ' ';
        } else if (utf8.compare(i, 3, "\u2028") == 0 || utf8.compare(i, 3, "\u2029") == 0) {
            out += ' ';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

struct BitmapContext::Impl {
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1;
        // Set when a transform made the CTM non-invertible: nothing can be drawn until the state is restored.
        bool degenerate = false;
        bool clipped = false;  // a clip was set (and not restored away)
    };

    PixelMemory pixels;  // the surface's memory, cairo's 32-bit pixels, rows `4 × width` bytes apart
    // Memory that still holds what it held (new memory, or reused): the picture is clear (black when opaque) all the
    // same, and the memory is cleared before the first drawing that needs it (settle), unless a whole picture laid
    // onto it makes that unnecessary (drawContext) or the drawing clears it all (clearRect).
    bool uncleared = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Size size;
    double scale = 1;
    bool opaque = false;
    State state;
    std::vector<State> saved;

    ~Impl() {
        if (cr) cairo_destroy(cr);
        if (surface) cairo_surface_destroy(surface);
    }

    bool canDraw() const { return !state.degenerate && cairo_status(cr) == CAIRO_STATUS_SUCCESS; }

    // The pixels made what the picture is, before anything reads them or draws on them.
    void settle() {
        if (!uncleared) return;
        std::memset(pixels.data(), 0, pixels.size());
        cairo_surface_mark_dirty(surface);
        uncleared = false;
    }
    // canDraw, for an operation that is about to change pixels.
    bool canPaint() {
        if (!canDraw()) return false;
        settle();
        return true;
    }

    // Whether the user-space rectangle covers every pixel of the bitmap (an unturned transform only).
    bool coversBitmap(const Rect& rect) const {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xy != 0 || m.yx != 0 || !finite(rect)) return false;
        const Rect r = standardized(rect);
        double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
        cairo_matrix_transform_point(&m, &x0, &y0);
        cairo_matrix_transform_point(&m, &x1, &y1);
        return std::min(x0, x1) <= 0 && std::min(y0, y1) <= 0 &&
               std::max(x0, x1) >= cairo_image_surface_get_width(surface) &&
               std::max(y0, y1) >= cairo_image_surface_get_height(surface);
    }
    // Whether the clip leaves any pixel out: none was set, or it is one rectangle that covers the bitmap (a view's
    // bounds clipped to as it is drawn).
    bool clipLeavesOut() const {
        if (!state.clipped) return false;
        cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
        const bool whole = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles == 1 &&
                           coversBitmap({list->rectangles[0].x, list->rectangles[0].y, list->rectangles[0].width,
                                         list->rectangles[0].height});
        cairo_rectangle_list_destroy(list);
        return !whole;
    }

    // Whether filling `path` (user space) in `c` sets every pixel to the colour whatever the pixel held: an opaque
    // colour over a rectangle that covers the bitmap, nothing left out by a clip. A bitmap not drawn on yet needs no
    // clearing before such a fill (a screen's or a view's background laid over the whole picture).
    bool fillsEveryPixel(const Color& c, const cairo_path_t* path) const {
        if (clamp01(c.alpha) * state.alpha < 1 || path->status != CAIRO_STATUS_SUCCESS || clipLeavesOut())
            return false;
        // A rectangle as cairo keeps it: a move, three lines, a close (and the move back to its start that follows).
        double xs[4], ys[4];
        int corners = 0;
        bool closed = false;
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_type_t type = path->data[i].header.type;
            if (closed) {
                if (type == CAIRO_PATH_MOVE_TO && i + path->data[i].header.length == path->num_data) continue;
                return false;
            }
            if (type == CAIRO_PATH_CLOSE_PATH) {
                closed = true;
                continue;
            }
            if (corners == 4 || type != (corners == 0 ? CAIRO_PATH_MOVE_TO : CAIRO_PATH_LINE_TO)) return false;
            xs[corners] = path->data[i + 1].point.x;
            ys[corners] = path->data[i + 1].point.y;
            ++corners;
        }
        if (!closed || corners != 4) return false;
        // Each side along an axis, across and down in turn.
        bool lastAcross = false;
        for (int k = 0; k < 4; ++k) {
            const int next = (k + 1) % 4;
            const bool across = ys[k] == ys[next] && xs[k] != xs[next];
            const bool down = xs[k] == xs[next] && ys[k] != ys[next];
            if (!across && !down) return false;
            if (k > 0 && across == lastAcross) return false;
            lastAcross = across;
        }
        const double x0 = std::min(xs[0], xs[2]), y0 = std::min(ys[0], ys[2]);
        return coversBitmap({x0, y0, std::max(xs[0], xs[2]) - x0, std::max(ys[0], ys[2]) - y0});
    }

    void setSource(const Color& c) {
        cairo_set_source_rgba(cr, clamp01(c.red), clamp01(c.green), clamp01(c.blue),
                              clamp01(c.alpha) * state.alpha);
    }

    // Applies `t` before the current transform, unless that leaves a transform that cannot be inverted.
    void transform(const cairo_matrix_t& t) {
        if (state.degenerate) return;
        cairo_matrix_t current, result;
        cairo_get_matrix(cr, &current);
        cairo_matrix_multiply(&result, &t, &current);
        const double det = result.xx * result.yy - result.yx * result.xy;
        if (!finite(det) || det == 0 || !finite(result.x0) || !finite(result.y0)) {
            state.degenerate = true;
            return;
        }
        cairo_set_matrix(cr, &result);
    }

    // Strokes the current path in the stroke colour. A line width of 0 is the thinnest line the bitmap can show, as
    // on the phone: a pen one pixel wide, whatever the transform.
    void stroke() {
        setSource(state.stroke);
        if (cairo_get_line_width(cr) > 0) {
            cairo_stroke(cr);
            return;
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);  // the path is kept in pixels already
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    // Runs `draw` on a path of its own and puts the caller's current path back afterwards.
    template <typename F>
    void withOwnPath(F draw) {
        cairo_path_t* keep = cairo_copy_path(cr);
        cairo_new_path(cr);
        draw();
        cairo_new_path(cr);
        if (keep->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, keep);
        cairo_path_destroy(keep);
    }

    void ellipse(const Rect& r) {
        const Rect s = standardized(r);
        // (Far too small to cover anything, and a scale cairo could not invert.)
        if (!finite(s) || s.size.width < 1e-9 || s.size.height < 1e-9) return;
        cairo_save(cr);
        cairo_translate(cr, s.midX(), s.midY());
        cairo_scale(cr, s.size.width / 2, s.size.height / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_close_path(cr);
        cairo_restore(cr);
    }

    void rect(const Rect& r) {
        if (finite(r)) cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    }

    // The factors (x, y) that stretch w × h stored pixels, turned by `orientation`, to fill `rect`; none when the
    // picture would be too small to cover anything.
    static std::optional<std::pair<double, double>> stretch(double w, double h, ImageOrientation orientation,
                                                            const Rect& rect) {
        const bool swap = orientation == ImageOrientation::Left || orientation == ImageOrientation::Right ||
                          orientation == ImageOrientation::LeftMirrored ||
                          orientation == ImageOrientation::RightMirrored;
        const double sx = rect.width() / (swap ? h : w), sy = rect.height() / (swap ? w : h);
        if (std::fabs(sx) < 1e-9 || std::fabs(sy) < 1e-9) return std::nullopt;
        return std::pair{sx, sy};
    }

    // Paints `source` (w × h stored pixels, premultiplied) turned by `orientation` into `rect`, scaled by `factors`
    // (stretch()).
    void paintStretched(cairo_surface_t* source, double w, double h, ImageOrientation orientation, const Rect& rect,
                        std::pair<double, double> factors) {
        withOwnPath([&] {
            cairo_save(cr);
            cairo_translate(cr, rect.x(), rect.y());
            cairo_scale(cr, factors.first, factors.second);
            const cairo_matrix_t orient = orientationMatrix(orientation, w, h);
            cairo_transform(cr, &orient);
            cairo_set_source_surface(cr, source, 0, 0);
            // Edge pixels repeat outwards rather than fading into transparency when the picture is scaled.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, state.alpha);
            cairo_restore(cr);
        });
    }

    void drawLine(const TextLine& line, double x, double baseline, const Font& font) {
        if (line.text.empty() || line.width <= 0) return;
        releaseFontCachesAtExit();
        cairo_save(cr);
        cairo_select_font_face(cr, cairoFamily(font.name), CAIRO_FONT_SLANT_NORMAL,
                               font.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, font.pointSize);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.text.c_str(), &extents);
        cairo_translate(cr, x, baseline);
        // The machine's glyphs are fitted to the measured width, so text lands where layout put it.
        if (extents.x_advance > 0) cairo_scale(cr, line.width / extents.x_advance, 1);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, line.text.c_str());
        cairo_new_path(cr);
        cairo_restore(cr);
    }
};

Result<BitmapContext> BitmapContext::create(Size size, double scale, bool opaque) {
    return create(size, scale, opaque, {});
}

Result<BitmapContext> BitmapContext::createReusing(ImagePtr previous, Size size, double scale, bool opaque) {
    return create(size, scale, opaque, Image::reclaimDrawnPixels(std::move(previous)));
}

Result<BitmapContext> BitmapContext::create(Size size, double scale, bool opaque, PixelMemory memory) {
    if (!finite(size.width) || !finite(size.height) || size.width <= 0 || size.height <= 0) {
        return contextError("bitmap context size is empty");
    }
    if (!finite(scale) || scale <= 0) return contextError("bitmap context scale must be positive");
    const double pw = std::ceil(size.width * scale - 1e-6), ph = std::ceil(size.height * scale - 1e-6);
    if (pw < 1 || ph < 1) return contextError("bitmap context has no pixels");
    if (pw > kMaxImageSide || ph > kMaxImageSide || pw * ph > static_cast<double>(kMaxImagePixels)) {
        return Error{kImageErrorDomain, static_cast<std::int64_t>(ImageError::TooLarge),
                     "bitmap context of " + std::to_string(static_cast<long long>(pw)) + " x " +
                         std::to_string(static_cast<long long>(ph)) + " pixels is too large"};
    }
    const int width = static_cast<int>(pw), height = static_cast<int>(ph);
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Pixel memory of our own, so that takeImage() can hand it on (memory handed in serves when it is of the size),
    // cleared when it first has to be (Impl::uncleared).
    if (memory.size() != bytes) memory = PixelMemory(bytes);
    Result<BitmapContext> made = over(size, scale, opaque, width, height, std::move(memory));
    if (made) made->impl_->uncleared = true;
    return made;
}

Result<BitmapContext> BitmapContext::over(Size size, double scale, bool opaque, int width, int height,
                                          PixelMemory pixels) {
    auto impl = std::make_unique<Impl>();
    impl->size = size;
    impl->scale = scale;
    impl->opaque = opaque;
    impl->pixels = std::move(pixels);
    const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    impl->surface = cairo_image_surface_create_for_data(impl->pixels.data(), format, width, height, width * 4);
    if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) {
        return contextError(std::string("cannot make the bitmap: ") +
                            cairo_status_to_string(cairo_surface_status(impl->surface)));
    }
    impl->cr = cairo_create(impl->surface);
    cairo_scale(impl->cr, scale, scale);
    cairo_set_line_width(impl->cr, 1);
    cairo_set_fill_rule(impl->cr, CAIRO_FILL_RULE_WINDING);
    return BitmapContext(std::move(impl));
}

BitmapContext::BitmapContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BitmapContext::BitmapContext(BitmapContext&&) noexcept = default;
BitmapContext& BitmapContext::operator=(BitmapContext&&) noexcept = default;
BitmapContext::~BitmapContext() = default;

Size BitmapContext::size() const { return impl_->size; }
double BitmapContext::scale() const { return impl_->scale; }
bool BitmapContext::isOpaque() const { return impl_->opaque; }
int BitmapContext::pixelWidth() const { return cairo_image_surface_get_width(impl_->surface); }
int BitmapContext::pixelHeight() const { return cairo_image_surface_get_height(impl_->surface); }

void BitmapContext::saveState() {
    impl_->saved.push_back(impl_->state);
    cairo_save(impl_->cr);
}

void BitmapContext::restoreState() {
    if (impl_->saved.empty()) return;
    impl_->state = impl_->saved.back();
    impl_->saved.pop_back();
    cairo_restore(impl_->cr);
}

void BitmapContext::setFillColor(const Color& color) { impl_->state.fill = color; }
void BitmapContext::setStrokeColor(const Color& color) { impl_->state.stroke = color; }
void BitmapContext::setLineWidth(double width) {
    if (finite(width) && width >= 0) cairo_set_line_width(impl_->cr, width);
}
void BitmapContext::setAlpha(double alpha) {
    if (finite(alpha)) impl_->state.alpha = std::clamp(alpha, 0.0, 1.0);
}
Color BitmapContext::fillColor() const { return impl_->state.fill; }
Color BitmapContext::strokeColor() const { return impl_->state.stroke; }
double BitmapContext::lineWidth() const { return cairo_get_line_width(impl_->cr); }
double BitmapContext::alpha() const { return impl_->state.alpha; }

void BitmapContext::translate(double dx, double dy) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, dx, dy);
    impl_->transform(m);
}

void BitmapContext::rotate(double radians) {
    if (!finite(radians)) {
        impl_->state.degenerate = true;
        return;
    }
    cairo_matrix_t m;
    cairo_matrix_init_rotate(&m, radians);
    impl_->transform(m);
}

void BitmapContext::scaleBy(double sx, double sy) {
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    impl_->transform(m);
}

void BitmapContext::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    impl_->transform(m);
}

AffineTransform BitmapContext::ctm() const {
    cairo_matrix_t m;
    cairo_get_matrix(impl_->cr, &m);
    const double s = impl_->scale;
    return AffineTransform{m.xx / s, m.yx / s, m.xy / s, m.yy / s, m.x0 / s, m.y0 / s};
}

void BitmapContext::clipToRect(const Rect& rect) {
    if (!impl_->canDraw() || !finite(rect)) return;
    impl_->state.clipped = true;
    impl_->withOwnPath([&] {
        impl_->rect(standardized(rect));
        cairo_clip(impl_->cr);
    });
}

void BitmapContext::clipToPath() {
    if (!impl_->canDraw()) {
        cairo_new_path(impl_->cr);
        return;
    }
    impl_->state.clipped = true;
    cairo_clip(impl_->cr);
}

void BitmapContext::beginPath() { cairo_new_path(impl_->cr); }

void BitmapContext::moveTo(Point p) {
    if (impl_->canDraw() && finite(p)) cairo_move_to(impl_->cr, p.x, p.y);
}

void BitmapContext::lineTo(Point p) {
    if (impl_->canDraw() && finite(p)) cairo_line_to(impl_->cr, p.x, p.y);
}

void BitmapContext::curveTo(Point c1, Point c2, Point end) {
    if (impl_->canDraw() && finite(c1) && finite(c2) && finite(end)) {
        cairo_curve_to(impl_->cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    }
}

void BitmapContext::closePath() {
    if (impl_->canDraw()) cairo_close_path(impl_->cr);
}

void BitmapContext::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    if (!impl_->canDraw() || !finite(center) || !finite(radius) || radius < 0 || !finite(startAngle) ||
        !finite(endAngle)) {
        return;
    }
    if (clockwise) {
        cairo_arc(impl_->cr, center.x, center.y, radius, startAngle, endAngle);
    } else {
        cairo_arc_negative(impl_->cr, center.x, center.y, radius, startAngle, endAngle);
    }
}

void BitmapContext::addRect(const Rect& rect) {
    if (impl_->canDraw()) impl_->rect(rect);
}

void BitmapContext::addEllipseInRect(const Rect& rect) {
    if (impl_->canDraw()) impl_->ellipse(rect);
}

void BitmapContext::addRoundedRect(const Rect& rect, double cornerRadius) {
    if (!impl_->canDraw()) return;
    const Rect r = standardized(rect);
    if (!finite(r) || !finite(cornerRadius)) return;
    const double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        impl_->rect(r);
        return;
    }
    cairo_t* cr = impl_->cr;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.minY() + radius, radius, -kPi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, kPi / 2);
    cairo_arc(cr, r.minX() + radius, r.maxY() - radius, radius, kPi / 2, kPi);
    cairo_arc(cr, r.minX() + radius, r.minY() + radius, radius, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void BitmapContext::fillPath() {
    if (!impl_->canDraw()) {
        cairo_new_path(impl_->cr);
        return;
    }
    if (impl_->uncleared) {
        cairo_path_t* path = cairo_copy_path(impl_->cr);
        if (impl_->fillsEveryPixel(impl_->state.fill, path)) impl_->uncleared = false;
        cairo_path_destroy(path);
    }
    impl_->settle();
    impl_->setSource(impl_->state.fill);
    cairo_fill(impl_->cr);
}

void BitmapContext::strokePath() {
    if (!impl_->canPaint()) {
        cairo_new_path(impl_->cr);
        return;
    }
    impl_->stroke();
}

void BitmapContext::fillRect(const Rect& rect) {
    if (!impl_->canPaint()) return;
    impl_->withOwnPath([&] {
        impl_->rect(rect);
        impl_->setSource(impl_->state.fill);
        cairo_fill(impl_->cr);
    });
}

void BitmapContext::strokeRect(const Rect& rect) {
    if (!impl_->canPaint()) return;
    impl_->withOwnPath([&] {
        impl_->rect(rect);
        impl_->stroke();
    });
}

void BitmapContext::clearRect(const Rect& rect) {
    if (!impl_->canDraw()) return;
    // Memory not cleared yet, all of it to be cleared: clearing it is the whole of the work.
    const bool all = impl_->uncleared && covers(rect);
    impl_->settle();
    if (all) return;
    impl_->withOwnPath([&] {
        cairo_save(impl_->cr);
        cairo_set_operator(impl_->cr, CAIRO_OPERATOR_CLEAR);
        impl_->rect(rect);
        cairo_fill(impl_->cr);
        cairo_restore(impl_->cr);
    });
}

void BitmapContext::fillEllipseInRect(const Rect& rect) {
    if (!impl_->canPaint()) return;
    impl_->withOwnPath([&] {
        impl_->ellipse(rect);
        impl_->setSource(impl_->state.fill);
        cairo_fill(impl_->cr);
    });
}

void BitmapContext::strokeEllipseInRect(const Rect& rect) {
    if (!impl_->canPaint()) return;
    impl_->withOwnPath([&] {
        impl_->ellipse(rect);
        impl_->stroke();
    });
}

void BitmapContext::drawLinearGradient(Point start, Point end, const std::vector<GradientStop>& stops) {
    if (!impl_->canDraw() || stops.empty() || !finite(start) || !finite(end)) return;
    impl_->settle();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const GradientStop& stop : stops) {
        const Color& c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, clamp01(stop.location), clamp01(c.red), clamp01(c.green),
                                          clamp01(c.blue), clamp01(c.alpha) * impl_->state.alpha);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(impl_->cr);
    cairo_set_source(impl_->cr, pattern);
    cairo_paint(impl_->cr);
    cairo_restore(impl_->cr);
    cairo_pattern_destroy(pattern);
}

namespace {

// Splits a length into three parts: two caps and the middle. When the caps do not fit, they shrink in proportion
// and the middle is empty.
std::array<double, 4> sliceEdges(double origin, double length, double firstCap, double lastCap) {
    double first = firstCap, last = lastCap;
    if (first + last > length && first + last > 0) {
        const double factor = length / (first + last);
        first *= factor;
        last *= factor;
    }
    return {origin, origin + first, origin + length - last, origin + length};
}

}  // namespace

void BitmapContext::drawImage(const Image& image, const Rect& rect) {
    if (!impl_->canDraw() || !finite(rect) || rect.width() == 0 || rect.height() == 0) return;
    impl_->settle();
    if (image.hasCapInsets() && image.orientation() == ImageOrientation::Up && rect.width() > 0 &&
        rect.height() > 0) {
        // Nine-slice: the corners keep their size, the edges stretch along their side, the middle both ways.
        const EdgeInsets& caps = image.capInsets();
        const double k = image.scale();
        const double w = image.pixelWidth(), h = image.pixelHeight();
        // Source slices lie on whole pixels, so that each one samples only its own pixels.
        auto srcX = sliceEdges(0, w, caps.left * k, caps.right * k);
        auto srcY = sliceEdges(0, h, caps.top * k, caps.bottom * k);
        for (double& edge : srcX) edge = std::round(edge);
        for (double& edge : srcY) edge = std::round(edge);
        const auto dstX = sliceEdges(rect.x(), rect.width(), caps.left, caps.right);
        const auto dstY = sliceEdges(rect.y(), rect.height(), caps.top, caps.bottom);
        cairo_surface_t* surface = surfaceFromImage(image);
        if (!surface) return;
        cairo_t* cr = impl_->cr;
        impl_->withOwnPath([&] {
            for (int row = 0; row < 3; ++row) {
                for (int column = 0; column < 3; ++column) {
                    const double sw = srcX[column + 1] - srcX[column], sh = srcY[row + 1] - srcY[row];
                    const double dw = dstX[column + 1] - dstX[column], dh = dstY[row + 1] - dstY[row];
                    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
                    // The slice as a surface of its own, its edge pixels repeated outwards: scaling never blends
                    // in the pixels of the neighbouring slice (a stretched middle stays the middle's colour).
                    cairo_surface_t* slice =
                        cairo_surface_create_for_rectangle(surface, srcX[column], srcY[row], sw, sh);
                    cairo_save(cr);
                    cairo_rectangle(cr, dstX[column], dstY[row], dw, dh);
                    cairo_clip(cr);
                    cairo_translate(cr, dstX[column], dstY[row]);
                    cairo_scale(cr, dw / sw, dh / sh);
                    cairo_set_source_surface(cr, slice, 0, 0);
                    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
                    cairo_paint_with_alpha(cr, impl_->state.alpha);
                    cairo_restore(cr);
                    cairo_surface_destroy(slice);
                }
            }
        });
        cairo_surface_destroy(surface);
        return;
    }
    const double w = image.pixelWidth(), h = image.pixelHeight();
    const auto factors = Impl::stretch(w, h, image.orientation(), rect);
    if (!factors) return;
    cairo_surface_t* surface = surfaceFromImage(image);
    if (!surface) return;
    impl_->paintStretched(surface, w, h, image.orientation(), rect, *factors);
    cairo_surface_destroy(surface);
}

void BitmapContext::drawContext(const BitmapContext& source, const Rect& rect) {
    if (&source == this) {  // a picture of itself: cairo cannot read and write the same pixels at once
        drawImage(*makeImage(), rect);
        return;
    }
    if (!impl_->canDraw() || !finite(rect) || rect.width() == 0 || rect.height() == 0) return;
    source.impl_->settle();
    cairo_surface_t* surface = source.impl_->surface;
    const double w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const auto factors = Impl::stretch(w, h, ImageOrientation::Up, rect);
    if (!factors) return;
    cairo_surface_flush(surface);
    // Onto a bitmap not drawn on yet (clear), a picture of its size laid pixel on pixel over the whole of it, with
    // nothing to blend (full alpha, no clip that leaves a pixel out), is the source's pixels as they are: copied.
    Impl& target = *impl_;
    if (target.uncleared && target.opaque == source.impl_->opaque && w == pixelWidth() && h == pixelHeight() &&
        target.state.alpha == 1 && !target.clipLeavesOut()) {
        cairo_matrix_t m;
        cairo_get_matrix(target.cr, &m);
        double x0 = rect.minX(), y0 = rect.minY(), x1 = rect.maxX(), y1 = rect.maxY();
        cairo_matrix_transform_point(&m, &x0, &y0);
        cairo_matrix_transform_point(&m, &x1, &y1);
        if (m.xy == 0 && m.yx == 0 && x0 == 0 && y0 == 0 && x1 == w && y1 == h) {
            cairo_save(target.cr);
            cairo_identity_matrix(target.cr);
            cairo_set_operator(target.cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(target.cr, surface, 0, 0);
            cairo_paint(target.cr);
            cairo_restore(target.cr);
            target.uncleared = false;
            return;
        }
    }
    target.settle();
    target.paintStretched(surface, w, h, ImageOrientation::Up, rect, *factors);
}

Size BitmapContext::drawText(std::string_view utf8, Point topLeft, const Font& font) {
    const Size size = measureText(utf8, font);
    if (!impl_->canDraw() || !finite(topLeft) || utf8.empty()) return size;
    impl_->settle();
    TextLayout layout = layoutText(singleLine(utf8), font);
    impl_->withOwnPath([&] {
        impl_->setSource(impl_->state.fill);
        for (const TextLine& line : layout.lines) impl_->drawLine(line, topLeft.x, topLeft.y + font.ascender(), font);
    });
    return size;
}

Size BitmapContext::drawText(std::string_view utf8, const Rect& rect, const Font& font, TextAlignment alignment,
                             LineBreakMode mode, double lineSpacing, int numberOfLines) {
    TextLayoutOptions options;
    options.maxWidth = rect.width();
    options.maxHeight = rect.height();
    options.lineSpacing = lineSpacing;
    options.numberOfLines = numberOfLines;
    options.lineBreakMode = mode;
    const TextLayout layout = layoutText(utf8, font, options);
    if (!impl_->canDraw() || !finite(rect.origin)) return layout.size;
    impl_->settle();
    impl_->withOwnPath([&] {
        impl_->setSource(impl_->state.fill);
        double top = rect.y();
        for (const TextLine& line : layout.lines) {
            double x = rect.x();
            if (finite(rect.width()) && rect.width() > 0) {
                if (alignment == TextAlignment::Center) x += (rect.width() - line.width) / 2;
                if (alignment == TextAlignment::Right) x += rect.width() - line.width;
            }
            impl_->drawLine(line, x, top + font.ascender(), font);
            top += font.lineHeight() + lineSpacing;
        }
    });
    return layout.size;
}

bool BitmapContext::covers(const Rect& rect) const {
    return impl_->canDraw() && !impl_->clipLeavesOut() && impl_->coversBitmap(rect);
}

bool BitmapContext::exchangePixels(BitmapContext& other) {
    Impl& a = *impl_;
    Impl& b = *other.impl_;
    if (&a == &b || a.opaque != b.opaque || pixelWidth() != other.pixelWidth() ||
        pixelHeight() != other.pixelHeight() || a.scale != b.scale)
        return false;
    if (!a.saved.empty() || !b.saved.empty() || a.state.clipped || b.state.clipped) return false;
    // What cairo holds of each context's state beside its bitmap, to be carried over to the other cairo context.
    struct CairoState {
        cairo_matrix_t matrix;
        double lineWidth;
        cairo_path_t* path;
    };
    auto take = [](cairo_t* cr) {
        CairoState state{};
        cairo_get_matrix(cr, &state.matrix);
        state.lineWidth = cairo_get_line_width(cr);
        state.path = cairo_copy_path(cr);
        return state;
    };
    auto give = [](cairo_t* cr, const CairoState& state) {
        cairo_set_matrix(cr, &state.matrix);
        cairo_set_line_width(cr, state.lineWidth);
        cairo_new_path(cr);
        if (state.path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, state.path);
        cairo_path_destroy(state.path);
    };
    cairo_surface_flush(a.surface);
    cairo_surface_flush(b.surface);
    const CairoState stateA = take(a.cr), stateB = take(b.cr);
    std::swap(a.pixels, b.pixels);
    std::swap(a.uncleared, b.uncleared);
    std::swap(a.surface, b.surface);
    std::swap(a.cr, b.cr);
    give(a.cr, stateA);
    give(b.cr, stateB);
    return true;
}

ImagePtr BitmapContext::makeImage() const {
    impl_->settle();
    cairo_surface_t* surface = impl_->surface;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // The size was checked when the context was made, so this cannot fail.
    return Image::fromPremultiplied(w, h, impl_->pixels, impl_->opaque, impl_->scale).value();
}

Result<BitmapContext> BitmapContext::copy() const {
    impl_->settle();
    cairo_surface_t* surface = impl_->surface;
    cairo_surface_flush(surface);
    return over(impl_->size, impl_->scale, impl_->opaque, cairo_image_surface_get_width(surface),
                cairo_image_surface_get_height(surface), impl_->pixels);
}

ImagePtr BitmapContext::takeImage() && {
    impl_->settle();
    cairo_surface_t* surface = impl_->surface;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    std::unique_ptr<Impl> impl = std::move(impl_);
    cairo_destroy(impl->cr);  // cairo lets go of the pixel memory before it is handed on
    impl->cr = nullptr;
    cairo_surface_destroy(impl->surface);
    impl->surface = nullptr;
    return Image::fromPremultiplied(w, h, std::move(impl->pixels), impl->opaque, impl->scale).value();
}

}  // namespace platform
