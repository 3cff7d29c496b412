/*
 * Keeps a wheel's size, colour and visibility in step with its style and its animating state.
 * Starting and stopping change only that state and the hidden flag, while draw() works from the
 * style, the colour and the bounds.
 */
#include "platform/ui/activity_indicator.h"

#include "platform/graphics/context.h"

#include <cmath>
#include <numbers>

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(Rect(Point{}, sizeForStyle(style))), style_(style) {
    setUserInteractionEnabled(false);
    // Matches the member defaults: stopped, with hidesWhenStopped_ set.
    setHidden(true);
}

Size ActivityIndicatorView::sizeForStyle(ActivityIndicatorViewStyle style) {
    double side = style == ActivityIndicatorViewStyle::WhiteLarge ? kLargeSize : kSmallSize;
    return {side, side};
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    // Read before the bounds change and put back last, so the resized view keeps its place.
    Point c = center();
    Rect b = bounds();
    b.size = sizeForStyle(style);
    setBounds(b);
    setCenter(c);
}

Color ActivityIndicatorView::color() const {
    // A colour set explicitly outlasts style changes; clearing it brings back the style's own.
    if (color_) return *color_;
    return style_ == ActivityIndicatorViewStyle::Gray ? Color::white(0.5) : Color::whiteColor();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A running wheel stays visible; a stopped one hides or reappears at once.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const { return sizeForStyle(style_); }

void ActivityIndicatorView::draw(BitmapContext& context) {
    // Twelve spokes, fading round the wheel.
    const Size size = sizeForStyle(style_);
    const Point c = bounds().center();
    const double outer = size.width / 2;
    // For a 20-point wheel, outer is 10 and spokes run from 4.5 to 9.5.
    const double inner = outer * 0.45;
    const Color base = color();
    context.saveState();
    context.setLineWidth(size.width / 12);
    for (int i = 0; i < 12; ++i) {
        double angle = i * std::numbers::pi / 6;
        double dx = std::cos(angle), dy = std::sin(angle);
        // Alpha falls from 1 at spoke 0 to 0.3125 at spoke 11, scaled by the colour's own alpha.
        context.setStrokeColor(base.withAlpha(base.alpha * (0.25 + 0.75 * (12 - i) / 12.0)));
        context.beginPath();
        context.moveTo(Point{c.x + dx * inner, c.y + dy * inner});
        context.lineTo(Point{c.x + dx * outer * 0.95, c.y + dy * outer * 0.95});
        context.strokePath();
    }
    context.restoreState();
}

}  // namespace platform
