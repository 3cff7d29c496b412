/*
 * Plain value types with small inline helpers, compared field by field with exact double equality.
 * A rectangle keeps its origin and size as given, negative sizes included; the edge methods sort
 * the two sides, and the hit and overlap tests build on those edges. Transforms are combined
 * through concat, and the helpers that add one step to a transform go through it too. No
 * constructor or factory clamps its input, so ranges are up to the caller.
 */
#pragma once
// Points, sizes, rectangles, edge insets, affine transforms and colours, in points (double precision).

#include <algorithm>
#include <cmath>

namespace platform {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // The two sides are sorted, so a negative width still gives minX <= maxX: x = 10 with width -4
    // spans 6 to 10. width() itself keeps the sign.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // The minimum edges belong to the rectangle and the maximum edges do not, so a point on the
    // border shared by two adjacent rectangles is in just one of them.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // The size is not held at zero: a width of 10 inset by 6 becomes -2, which isEmpty reports as
    // empty. Negative insets grow the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Rectangles that merely touch do not overlap. The result is then the zero rectangle at
        // (0, 0), so its origin says nothing about where they met.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }
    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

inline Rect insetRect(const Rect& r, const EdgeInsets& e) {
    return {r.origin.x + e.left, r.origin.y + e.top, r.size.width - e.left - e.right,
            r.size.height - e.top - e.bottom};
}

// The 2D affine transform [a b 0; c d 0; tx ty 1] as the platform writes it: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // With the formula above, a quarter turn takes (1, 0) to (0, 1), up to rounding.
    static AffineTransform rotation(double radians) {
        double c = std::cos(radians), s = std::sin(radians);
        return {c, s, -s, c, 0, 0};
    }
    // this followed by other
    AffineTransform concat(const AffineTransform& o) const {
        return {a * o.a + b * o.c,           a * o.b + b * o.d,           c * o.a + d * o.c,
                c * o.b + d * o.d,           tx * o.a + ty * o.c + o.tx,  tx * o.b + ty * o.d + o.ty};
    }
    // The new step acts before the existing transform: scale(2, 2).translated(10, 0) moves the
    // origin to x = 20, because the 10 is scaled as well.
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double radians) const { return rotation(radians).concat(*this); }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The comparison is exact, so a transform that returns to the start through rounded steps,
    // such as a full turn, may not count as identity.
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

// An RGBA colour with components in 0...1. Every colour is RGBA: a grey made from white and alpha expands to
// r = g = b = white.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    // The system's tint: system buttons' titles, bar buttons, sheet rows.
    static Color systemBlue() { return {0, 122 / 255.0, 1, 1}; }
    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Color&) const = default;
};

}  // namespace platform
