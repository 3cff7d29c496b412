#pragma once
// A bitmap drawing context: draws paths, images and text into an RGBA bitmap and gives the result as an Image.
//
// Coordinates are in points with the origin at the top left and y growing downwards, as views see them. The
// context's bitmap has size × scale pixels (rounded up); drawing is anti-aliased.
//
// State (saved and restored together): the transform (CTM), the clip, fill colour (default opaque black), stroke
// colour (default opaque black), line width (default 1; 0 strokes the thinnest line the bitmap can show, one pixel
// wide whatever the transform, as the phone's drawing does) and alpha (default 1, multiplies everything drawn).
// Values that are not numbers (NaN, infinite) are ignored: such a point, radius, width or alpha changes nothing.
//
// The path: moveTo/lineTo/curveTo/addArc/... build the current path; fillPath, strokePath and clipToPath use it and
// then clear it. Angles are in radians measured from the +x axis towards +y; since y grows downwards, `clockwise`
// means clockwise as seen on the screen (increasing angles).
//
// A context is used by one thread at a time; separate contexts may draw on separate threads. Drawing text makes the
// process hand cairo's and fontconfig's font caches back at exit, so no context may be kept in static storage.

#include "platform/core/result.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace platform {

struct GradientStop {
    double location = 0;  // 0...1 along the gradient
    Color color;
};

class BitmapContext {
public:
    // A context of `size` points at `scale` pixels per point (the platform uses 1, 2 or 3). Not opaque: starts fully
    // transparent. Opaque: starts opaque black and its image has no alpha. Errors (kImageErrorDomain): InvalidArgument
    // for an empty size or a scale that is not positive, TooLarge for more pixels than an image may have.
    static Result<BitmapContext> create(Size size, double scale = 1, bool opaque = false);
    // The same context, drawing into the pixel memory of `previous` (cleared) when that is a picture a context took
    // (takeImage or makeImage) of the same pixel size that nothing else holds any more, else into new memory: a
    // picture made again and again at one size, the last one let go each time, reuses one bitmap.
    static Result<BitmapContext> createReusing(ImagePtr previous, Size size, double scale = 1, bool opaque = false);

    BitmapContext(BitmapContext&&) noexcept;
    BitmapContext& operator=(BitmapContext&&) noexcept;
    ~BitmapContext();

    Size size() const;
    double scale() const;
    bool isOpaque() const;
    int pixelWidth() const;
    int pixelHeight() const;

    // ---- State ----
    void saveState();
    void restoreState();  // does nothing without a matching saveState
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    void setLineWidth(double width);
    void setAlpha(double alpha);
    Color fillColor() const;
    Color strokeColor() const;
    double lineWidth() const;
    double alpha() const;

    // ---- Transform (each applies before the current transform, as the platform's calls do) ----
    // A transform that is not finite or leaves a CTM that cannot be inverted (a scale by 0) makes every drawing call
    // do nothing until the state is restored to before it.
    void translate(double dx, double dy);
    void rotate(double radians);
    void scaleBy(double sx, double sy);
    void concat(const AffineTransform& transform);
    AffineTransform ctm() const;  // user space to points (not pixels)

    // ---- Clip ----
    void clipToRect(const Rect& rect);  // a rectangle that is not finite leaves the clip alone
    void clipToPath();  // intersects the clip with the current path, then clears the path

    // ---- Path ----
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point control1, Point control2, Point end);
    void closePath();
    // Arc of a circle; starts with a line from the current point when there is one.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    void addRoundedRect(const Rect& rect, double cornerRadius);
    void fillPath();
    void strokePath();

    // ---- Shapes (leave the current path alone) ----
    void fillRect(const Rect& rect);
    void strokeRect(const Rect& rect);
    void clearRect(const Rect& rect);  // makes the pixels transparent (black on an opaque context)
    void fillEllipseInRect(const Rect& rect);
    void strokeEllipseInRect(const Rect& rect);
    // Fills the clip area with a gradient along the line from start to end (colours pad beyond both ends).
    void drawLinearGradient(Point start, Point end, const std::vector<GradientStop>& stops);

    // ---- Images ----
    // Draws the image, turned by its orientation, stretched to fill the rectangle. Null draws nothing.
    void drawImage(const Image& image, const Rect& rect);
    void drawImage(const ImagePtr& image, const Rect& rect) {
        if (image) drawImage(*image, rect);
    }
    // Draws another context's picture so far, stretched to fill the rectangle, as drawImage draws its makeImage(),
    // straight from its pixels (no copy of them is made).
    void drawContext(const BitmapContext& source, const Rect& rect);

    // ---- Text (in the fill colour) ----
    // One line with its top-left corner at the point; returns the measured size (measureText).
    Size drawText(std::string_view utf8, Point topLeft, const Font& font);
    // Laid out by layoutText within the rectangle (its width and height bound the lines), each line placed by the
    // alignment; returns the laid-out size. Glyph shapes come from the one font the project installs, squeezed or
    // stretched to the measured width of each line, so the positions are the same everywhere.
    Size drawText(std::string_view utf8, const Rect& rect, const Font& font,
                  TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                  double lineSpacing = 0, int numberOfLines = 0);

    // ---- Result ----
    // The picture so far, at the context's scale, orientation Up, its pixels in the form the context draws them
    // (PixelForm::Premultiplied, or PremultipliedOpaque for an opaque context): a copy of them, with no conversion.
    // Drawing can go on afterwards.
    ImagePtr makeImage() const;
    // The same picture, made from the context's own pixel memory instead of a copy of it: the context is used up
    // (for a picture drawn once and kept, such as a screenshot, so that it is not held twice).
    ImagePtr takeImage() &&;
    // A context of the same size, scale and opacity holding a copy of the picture so far (its drawing state starts
    // afresh). Errors as create's.
    Result<BitmapContext> copy() const;

    // ---- Double buffering ----
    // Exchanges the pictures of two contexts of the same pixel size, scale and opacity, each keeping its own drawing
    // state (transform, colours, line width, alpha, current path): a context can go on drawing on a spare bitmap
    // while the other keeps its last picture, without a copy of either. Only when neither has a saved state or a
    // clip, which cairo cannot carry from one bitmap to another; answers whether it exchanged them.
    bool exchangePixels(BitmapContext& other);
    // Whether the rectangle (user space) covers every pixel of the bitmap under the current transform, with no clip
    // in the way: clearRect(rect) would then leave nothing of the picture so far.
    bool covers(const Rect& rect) const;

private:
    struct Impl;
    explicit BitmapContext(std::unique_ptr<Impl> impl);
    // create's context over `memory` when it is of the size (cleared), else over new memory.
    static Result<BitmapContext> create(Size size, double scale, bool opaque, PixelMemory memory);
    // A context over `pixels` (width × height pixels in cairo's 32-bit form, rows 4 × width bytes apart).
    static Result<BitmapContext> over(Size size, double scale, bool opaque, int width, int height,
                                      PixelMemory pixels);
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
