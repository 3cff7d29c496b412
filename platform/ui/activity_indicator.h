#pragma once
// Activity indicators: the spinning wheel shown while something runs.
//
// The style fixes the size: the large white spinner is 37 x 37 points, the white and grey ones 20 x 20. A new indicator
// has its style's size at the origin; setting the style gives the bounds that size (keeping the centre). The frame may
// be set to anything, the wheel is drawn at its style's size in the middle of the bounds. An indicator that is not
// animating hides itself when hidesWhenStopped is set (the default), and a new one starts stopped (so hidden).

#include "platform/ui/view.h"

#include <memory>
#include <optional>

namespace platform {

// The platform's numbers.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    using Ptr = std::shared_ptr<ActivityIndicatorView>;
    static constexpr double kLargeSize = 37;
    static constexpr double kSmallSize = 20;

    static Ptr make(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White) {
        return std::make_shared<ActivityIndicatorView>(style);
    }
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    std::string className() const override { return "ActivityIndicatorView"; }
    // "animating" or "stopped".
    std::string describeExtra() const override { return animating_ ? "animating" : "stopped"; }

    static Size sizeForStyle(ActivityIndicatorViewStyle style);
    ActivityIndicatorViewStyle style() const { return style_; }
    void setStyle(ActivityIndicatorViewStyle style);
    // The wheel's colour; by default white for the white styles and grey for the grey one.
    Color color() const;
    void setColor(std::optional<Color> color) { color_ = color; }

    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    Size sizeThatFits(Size size) const override;
    void draw(BitmapContext& context) override;

private:
    ActivityIndicatorViewStyle style_;
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace platform
