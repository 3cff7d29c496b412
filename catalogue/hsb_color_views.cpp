/*
 * Draws the colour picker's views and turns touches into hue, saturation and brightness. In both
 * pickers a touch is measured between the margins, clamped to 0..1 and passed to setValue, which
 * stores it, sends value-changed and asks for layout; layoutSubviews then recolours and moves the
 * indicator. The pickers' setters return early on an equal value, so a handler that writes the
 * same value back starts no second round.
 */
#include "catalogue/hsb_color_views.h"

#include "catalogue/hsb_color.h"
#include "platform/core/format.h"
#include "platform/graphics/context.h"

#include <cmath>
#include <numbers>

namespace catalogue {

using platform::Point;
using platform::Rect;

platform::Color colorFromHsb(float hue, float saturation, float brightness, double alpha) {
    float rgb[3];
    HueSatBrightToRGB(hue * 360.0f, rgb[0], rgb[1], rgb[2]);
    // Each channel is mixed with white by the saturation and dimmed by the brightness. With
    // saturation 0.25 and brightness 0.8 a channel of 0 becomes 0.6 and a channel of 1 becomes
    // 0.8; with saturation 0 all three equal the brightness.
    for (float& c : rgb) c = brightness * (1.0f - saturation) + brightness * saturation * c;
    return platform::Color::rgba(rgb[0], rgb[1], rgb[2], alpha);
}

// ---- indicator ----

HsbColorIndicatorView::HsbColorIndicatorView(const Rect& frame) : View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void HsbColorIndicatorView::setColor(const platform::Color& color) {
    if (color == color_) return;
    color_ = color;
    ++redrawRequests_;
}

void HsbColorIndicatorView::draw(platform::BitmapContext& context) {
    const Rect b = bounds();
    const Point centre{b.midX(), b.midY()};
    // The radius comes from the horizontal middle alone, so the circle fits a square view, such as
    // the 24 by 24 one the pickers make, where it is 12.
    const double radius = b.midX();
    auto circle = [&](double r) {
        context.beginPath();
        context.addArc(centre, r, 0, 2 * std::numbers::pi, true);
        context.closePath();
    };
    context.saveState();
    circle(radius - 1);
    context.setFillColor(color_);
    context.fillPath();
    circle(radius - 1);
    context.setStrokeColor(platform::Color::rgba(0, 0, 0, 0.5));
    context.setLineWidth(2);
    context.strokePath();
    // The 2-point lines straddle their circles: at radius 12 the black ring covers 10 to 12 and
    // this white one 9 to 11, so it must be drawn later to lie over the black, which stays visible
    // from 11 to 12.
    circle(radius - 2);
    context.setStrokeColor(platform::Color::whiteColor());
    context.setLineWidth(2);
    context.strokePath();
    context.restoreState();
}

// ---- bar and square views ----

void HsbColorBarView::draw(platform::BitmapContext& context) {
    float hsb[3] = {0, 1, 1};
    if (auto image = MakeHueBarImage(0, hsb)) context.drawImage(*image, bounds());
}

void HsbColorSquareView::setHue(float hue) {
    // The hue starts at 0, so without the image test a first setHue(0) would leave the square with
    // no picture.
    if (hue == hue_ && image()) return;
    hue_ = hue;
    updateContent();
}

void HsbColorSquareView::updateContent() { setImage(MakeSatBrightSquareImage(hue_ * 360.0f)); }

// ---- bar picker ----

void HsbColorBarPicker::setValue(float value) {
    if (value == value_) return;
    value_ = value;
    sendActions(platform::ControlEventValueChanged);
    setNeedsLayout();
}

bool HsbColorBarPicker::beginTrackingWithTouch(Point location) {
    trackIndicatorWithTouch(location);
    return true;
}

bool HsbColorBarPicker::continueTrackingWithTouch(Point location) {
    trackIndicatorWithTouch(location);
    return true;
}

void HsbColorBarPicker::trackIndicatorWithTouch(Point location) {
    const double span = bounds().width() - 2 * kHsbPickerMargin;
    // At a width of 240 the span is 200: x = 120 gives 0.5, and x = 10 gives -0.05, which is
    // pinned to 0.
    setValue(ClampToRange(0, float((location.x - kHsbPickerMargin) / span), 1));
}

void HsbColorBarPicker::layoutSubviews() {
    if (!indicator_) {
        indicator_ = std::make_shared<HsbColorIndicatorView>(Rect(0, 0, 24, 24));
        addSubview(indicator_);
    }
    indicator_->setColor(colorFromHsb(value_, 1, 1, 1));
    const Rect b = bounds();
    // The inverse of trackIndicatorWithTouch: at a width of 240 the value 0.5 goes back to x =
    // 120.
    indicator_->setCenter({value_ * (b.width() - 2 * kHsbPickerMargin) + kHsbPickerMargin, b.midY()});
}

std::uint64_t HsbColorBarPicker::accessibilityTraits() const { return kAccessibilityTraitAdjustable; }

void HsbColorBarPicker::accessibilityIncrement() {
    float next = value_ + 0.05f;
    // Wraps by a full turn and keeps the remainder: 0.98 goes to 0.03. Exactly 1 is left as it is.
    if (next > 1) next -= 1;
    setValue(next);
}

void HsbColorBarPicker::accessibilityDecrement() {
    float next = value_ - 0.05f;
    if (next < 0) next += 1;
    setValue(next);
}

std::string HsbColorBarPicker::accessibilityValue() const {
    return platform::format("%d degrees hue", int(value_ * 360.0f));
}

// ---- square picker ----

void HsbColorSquarePicker::setHue(float hue) {
    if (hue == hue_) return;
    hue_ = hue;
    // The hue is not part of this control's value, so no value-changed is sent. Before the first
    // layout there is no indicator to colour; layoutSubviews does it then.
    setIndicatorColor();
}

void HsbColorSquarePicker::setValue(Point value) {
    if (value.x == value_.x && value.y == value_.y) return;
    value_ = value;
    sendActions(platform::ControlEventValueChanged);
    setNeedsLayout();
}

void HsbColorSquarePicker::setIndicatorColor() {
    if (!indicator_) return;
    indicator_->setColor(colorFromHsb(hue_, float(value_.x), float(value_.y), 1));
}

std::string HsbColorSquarePicker::spokenValue() const {
    return platform::format("%d%% saturation, %d%% brightness", int(value_.x * 100), int(value_.y * 100));
}

bool HsbColorSquarePicker::beginTrackingWithTouch(Point location) {
    trackIndicatorWithTouch(location);
    return true;
}

bool HsbColorSquarePicker::continueTrackingWithTouch(Point location) {
    trackIndicatorWithTouch(location);
    return true;
}

void HsbColorSquarePicker::trackIndicatorWithTouch(Point location) {
    const Rect b = bounds();
    const float x = ClampToRange(0, float((location.x - kHsbPickerMargin) / (b.width() - 2 * kHsbPickerMargin)), 1);
    // Locations grow downwards but brightness upwards, hence the 1 minus: at a height of 240, y =
    // 70 gives 1 - 0.25 = 0.75.
    const float y =
        1 - ClampToRange(0, float((location.y - kHsbPickerMargin) / (b.height() - 2 * kHsbPickerMargin)), 1);
    setValue({x, y});
}

void HsbColorSquarePicker::layoutSubviews() {
    if (!indicator_) {
        indicator_ = std::make_shared<HsbColorIndicatorView>(Rect(0, 0, 24, 24));
        addSubview(indicator_);
    }
    setIndicatorColor();
    const Rect b = bounds();
    indicator_->setCenter({value_.x * (b.width() - 2 * kHsbPickerMargin) + kHsbPickerMargin,
                           (b.height() - kHsbPickerMargin) - value_.y * (b.height() - 2 * kHsbPickerMargin)});
}

// ---- source swatch ----

void HsbSourceColorView::setTrackingInside(bool inside) {
    if (inside == trackingInside_) return;
    trackingInside_ = inside;
    ++redrawRequests_;
}

bool HsbSourceColorView::beginTrackingWithTouch(Point) {
    if (!isEnabled()) return false;
    setTrackingInside(true);
    return true;
}

bool HsbSourceColorView::continueTrackingWithTouch(Point location) {
    // Tracking goes on outside the bounds, so the frame comes back when the finger returns.
    setTrackingInside(bounds().contains(location));
    return true;
}

void HsbSourceColorView::endTrackingWithTouch(Point) { setTrackingInside(false); }

void HsbSourceColorView::cancelTrackingWithEvent() { setTrackingInside(false); }

void HsbSourceColorView::draw(platform::BitmapContext& context) {
    if (!isEnabled() || !trackingInside_) return;
    const Rect b = bounds();
    context.saveState();
    context.setStrokeColor(platform::Color::whiteColor());
    context.setLineWidth(2);
    context.strokeRect(b.insetBy(1, 1));
    context.setStrokeColor(platform::Color::black());
    context.setLineWidth(1);
    context.strokeRect(b.insetBy(2, 2));
    context.restoreState();
}

}  // namespace catalogue
