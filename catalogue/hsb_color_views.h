#pragma once
// The views of the colour picker: the hue bar and the saturation-brightness square with a touch control over each,
// the round indicator both controls move, and the tappable source-colour swatch.
//
// Touch tracking: the controls take a finger's path through the platform's tracking operations
// (beginTrackingWithTouch / continueTrackingWithTouch / endTrackingWithTouch / cancelTrackingWithEvent), with the
// touch location in the control's own coordinates, from taps and drags alike (platform/ui/touch.h). Each control maps its 20-point side margins to the ends of
// its range, so a finger beyond an edge pins the value there.
//
// "Requesting a redraw" is counted (redrawRequests) because every render of this platform draws afresh.

#include "platform/graphics/geometry.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

#include <cstdint>
#include <memory>
#include <string>

namespace catalogue {

// The margin on each side of a picker control that maps to the ends of its range.
inline constexpr double kHsbPickerMargin = 20;
// Accessibility trait of a control a person adjusts by swiping up and down.
inline constexpr std::uint64_t kAccessibilityTraitAdjustable = 1u << 12;

// The colour of hue, saturation and brightness (each 0..1) with the alpha.
platform::Color colorFromHsb(float hue, float saturation, float brightness, double alpha = 1);

// The round marker of the bar and the square: a filled circle with a black and a white ring. Not opaque; takes no
// touches.
class HsbColorIndicatorView : public platform::View {
public:
    explicit HsbColorIndicatorView(const platform::Rect& frame = {});
    std::string className() const override { return "HsbColorIndicatorView"; }

    platform::Color color() const { return color_; }
    // Stores the colour; requests a redraw only when it differs.
    void setColor(const platform::Color& color);
    int redrawRequests() const { return redrawRequests_; }

    void draw(platform::BitmapContext& context) override;

private:
    platform::Color color_ = platform::Color::black();
    int redrawRequests_ = 0;
};

// The hue bar: draws the hue bar image stretched over its bounds.
class HsbColorBarView : public platform::View {
public:
    using platform::View::View;
    std::string className() const override { return "HsbColorBarView"; }
    void draw(platform::BitmapContext& context) override;
};

// The saturation-brightness square of one hue.
class HsbColorSquareView : public platform::ImageView {
public:
    using platform::ImageView::ImageView;
    std::string className() const override { return "HsbColorSquareView"; }

    float hue() const { return hue_; }
    // Rebuilds the image unless the hue is unchanged and there is an image already.
    void setHue(float hue);
    // Sets the image to the square of the current hue (none when it cannot be built).
    void updateContent();

private:
    float hue_ = 0;
};

// The control over the hue bar: its value is the hue (0..1).
class HsbColorBarPicker : public platform::Control {
public:
    using platform::Control::Control;
    std::string className() const override { return "HsbColorBarPicker"; }

    float value() const { return value_; }
    // A different value is stored, sent as value-changed and lays the indicator out again; an equal one does nothing.
    void setValue(float value);

    bool beginTrackingWithTouch(platform::Point location) override;
    bool continueTrackingWithTouch(platform::Point location) override;
    void trackIndicatorWithTouch(platform::Point location);

    // The indicator (made on the first layout; nullptr before).
    const std::shared_ptr<HsbColorIndicatorView>& indicator() const { return indicator_; }
    void layoutSubviews() override;

    // Accessibility: adjustable; increment and decrement step by 0.05 and wrap around the hue circle.
    std::uint64_t accessibilityTraits() const;
    void accessibilityIncrement();
    void accessibilityDecrement();
    // "<degrees> degrees hue".
    std::string accessibilityValue() const;

private:
    float value_ = 0;
    std::shared_ptr<HsbColorIndicatorView> indicator_;
};

// The control over the square: its value is (saturation, brightness), each 0..1, brightness growing upwards.
class HsbColorSquarePicker : public platform::Control {
public:
    using platform::Control::Control;
    std::string className() const override { return "HsbColorSquarePicker"; }

    float hue() const { return hue_; }
    void setHue(float hue);
    platform::Point value() const { return value_; }
    // A different point is stored, sent as value-changed and lays the indicator out again.
    void setValue(platform::Point value);
    // Colours the indicator (when it exists) with the hue and the value.
    void setIndicatorColor();
    // "<s>% saturation, <b>% brightness": the value's whole percentages, truncated (nothing asks for it).
    std::string spokenValue() const;

    bool beginTrackingWithTouch(platform::Point location) override;
    bool continueTrackingWithTouch(platform::Point location) override;
    void trackIndicatorWithTouch(platform::Point location);

    const std::shared_ptr<HsbColorIndicatorView>& indicator() const { return indicator_; }
    void layoutSubviews() override;

private:
    float hue_ = 0;
    platform::Point value_;
    std::shared_ptr<HsbColorIndicatorView> indicator_;
};

// The swatch of the colour the picker started from. While a finger is on it and inside, it shows a white and a
// black frame.
class HsbSourceColorView : public platform::Control {
public:
    using platform::Control::Control;
    std::string className() const override { return "HsbSourceColorView"; }

    bool trackingInside() const { return trackingInside_; }
    void setTrackingInside(bool inside);
    int redrawRequests() const { return redrawRequests_; }

    // A disabled swatch refuses the touch (false).
    bool beginTrackingWithTouch(platform::Point location) override;
    bool continueTrackingWithTouch(platform::Point location) override;
    void endTrackingWithTouch(platform::Point location) override;
    void cancelTrackingWithEvent() override;

    void draw(platform::BitmapContext& context) override;

private:
    bool trackingInside_ = false;
    int redrawRequests_ = 0;
};

}  // namespace catalogue
