#pragma once
// RGProgressHUD: the application's second HUD. A rounded dark box with a spinner, a progress ring or a picture above a
// status text, over an optional mask that dims the screen or only blocks touches. The box keeps clear of the on-screen
// keyboard and turns with the interface orientation; the success and error forms dismiss themselves after a reading
// time that grows with the text; every appearance and disappearance is posted as a notification.
//
// One shared instance (sharedView) does all the work; the class operations (static members) work on it. Nothing in the
// application calls this HUD; it is a complete component all the same.
//
// Timing follows the platform clock: the appear and disappear animations take 0.15 s (their end values are in place at
// once, their completions run from the main run loop), the fade-out timer is a one-shot main run-loop timer.
//
// Two things differ from a naive reading of the behaviour and are deliberate:
//   - the reading time is min(0.3 + 0.06 * length, 5.0) s; the 5-second cap starts at 79 characters (78 give 4.98 s);
//   - a dismissal (timed or not) never hides a HUD that was shown again after the dismissal began: a show during the
//     disappear animation brings the HUD back (with its appear notifications) and the dismissal's clean-up is skipped.
//
// Main thread only.

#include "platform/foundation/notification_center.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Notification names and the user-info key of the status text.
inline constexpr const char* kRGProgressHUDWillAppearNotification = "RGProgressHUDWillAppearNotification";
inline constexpr const char* kRGProgressHUDDidAppearNotification = "RGProgressHUDDidAppearNotification";
inline constexpr const char* kRGProgressHUDWillDisappearNotification = "RGProgressHUDWillDisappearNotification";
inline constexpr const char* kRGProgressHUDDidDisappearNotification = "RGProgressHUDDidDisappearNotification";
inline constexpr const char* kRGProgressHUDDidReceiveTouchEventNotification =
    "RGProgressHUDDidReceiveTouchEventNotification";
inline constexpr const char* kRGProgressHUDStatusUserInfoKey = "RGProgressHUDStatusUserInfoKey";

// The mask under the box.
enum RGProgressHUDMaskType : unsigned {
    RGProgressHUDMaskTypeNone = 1,      // touches reach the views below; nothing drawn
    RGProgressHUDMaskTypeClear = 2,     // touches are caught; nothing drawn
    RGProgressHUDMaskTypeBlack = 3,     // touches are caught; black at alpha 0.5 over the screen
    RGProgressHUDMaskTypeGradient = 4,  // touches are caught; a radial gradient to black at alpha 0.75 at the rim
};

// A horizontal and vertical offset added to the box's computed centre.
struct RGOffset {
    double horizontal = 0;
    double vertical = 0;
    bool operator==(const RGOffset&) const = default;
};

// A layer that strokes (and fills) a polyline path, the part of it between 0 and strokeEnd of its length. The ring and
// its track are two of these.
class RGShapeLayer : public platform::Layer {
public:
    std::string className() const override { return "ShapeLayer"; }

    std::vector<platform::Point> path;  // in the layer's bounds coordinates
    platform::Color fillColor = platform::Color::black();
    platform::Color strokeColor = platform::Color::black();
    double lineWidth = 1;
    std::string lineJoin = "miter";  // kept for callers; the drawing joins segments as the context does
    double strokeStart = 0;
    double strokeEnd = 1;

    void drawInContext(platform::BitmapContext& context) override;
};

// The look properties that the class's appearance proxy may supply (see the getters of RGProgressHUD).
struct RGProgressHUDAppearance {
    std::optional<platform::Color> hudBackgroundColor;
    std::optional<platform::Color> hudForegroundColor;
    std::optional<platform::Color> hudStatusShadowColor;
    std::optional<platform::Color> hudRingBackgroundColor;
    std::optional<platform::Color> hudRingForegroundColor;
    std::optional<platform::Font> hudFont;
    platform::ImagePtr hudSuccessImage;
    platform::ImagePtr hudErrorImage;
};

class RGProgressHUD : public platform::View {
public:
    explicit RGProgressHUD(const platform::Rect& frame);
    ~RGProgressHUD() override;

    std::string className() const override { return "RGProgressHUD"; }

    // ---- class operations (all on the shared instance) ----
    // The shared instance, made on first use with the main screen's bounds.
    static std::shared_ptr<RGProgressHUD> sharedView();
    // The class's appearance proxy: look values every instance falls back to.
    static RGProgressHUDAppearance& appearance();

    static void show();
    static void showWithStatus(const std::string& status);
    static void showWithMaskType(RGProgressHUDMaskType maskType);
    static void showWithStatus(const std::string& status, RGProgressHUDMaskType maskType);
    static void showProgress(double progress);
    static void showProgress(double progress, const std::string& status);
    static void showProgress(double progress, const std::string& status, RGProgressHUDMaskType maskType);
    static void showSuccessWithStatus(const std::string& status);
    static void showErrorWithStatus(const std::string& status);
    // Shows the picture with the status for displayDurationForString(status) seconds.
    static void showImage(platform::ImagePtr image, const std::string& status);
    // Replaces the status text and lays the box out again.
    static void setStatus(const std::string& status);
    // Closes one activity; dismisses when none is left open. Does nothing when no activity is open.
    static void popActivity();
    // Dismisses when isVisible(), else does nothing.
    static void dismiss();
    // Applies from the next positioning.
    static void setOffsetFromCenter(RGOffset offset);
    static void resetOffsetFromCenter();
    // True when the shared instance's alpha is exactly 1.
    static bool isVisible();

    // Lets go of the shared instance (its box and overlay leave the screen, its timer and observers stop); the next
    // sharedView() makes a new one. Programs never call it; tests do between runs.
    static void discardSharedView();

    // ---- instance operations ----
    // The work of showProgress(progress, status, maskType).
    void presentProgress(double progress, const std::string& status, RGProgressHUDMaskType maskType);
    // Shows the picture and the status and dismisses after `duration` seconds.
    void showImage(platform::ImagePtr image, const std::string& status, double duration);
    // Always animates out and posts the will-disappear notification (the class operation dismiss() tests first).
    void dismissHUD();
    // The work of setStatus(status).
    void updateStatus(const std::string& status);
    // Lays out the box, label, picture, spinner and ring for the current status and progress.
    void updatePosition();
    // Places the box by the orientation and the keyboard; with a keyboard or orientation notification, animated over
    // the notification's animation duration.
    void positionHUD(const platform::Notification* notification);
    // Turns the box by `angle` (radians) and puts its centre at `point` plus the offset from centre.
    void moveToPoint(platform::Point point, double angle);
    // Invalidates the pending timer and keeps `timer` (which may be null).
    void setFadeOutTimer(platform::TimerPtr timer);
    // Starts observing the orientation and keyboard notifications (positionHUD).
    void registerNotifications();
    // The status text under kRGProgressHUDStatusUserInfoKey; empty when there is no text.
    platform::Dictionary notificationUserInfo() const;
    void cancelRingLayerAnimation();
    // The reading time of the text: 0.3 s + 0.06 s per character (UTF-16 units), at most 5.0 s.
    static double displayDurationForString(const std::string& text);
    // True for the masks none and clear (only the box fades).
    bool isClear() const;

    // Ring geometry.
    static platform::Point pointOnCircleWithCenter(platform::Point center, double radius, double angleInDegrees);
    static std::vector<platform::Point> createCirclePathWithCenter(platform::Point center, double radius,
                                                                   int sampleCount);
    static std::shared_ptr<RGShapeLayer> createRingLayerWithCenter(platform::Point center, double radius,
                                                                   double lineWidth, const platform::Color& color);

    // ---- subviews and layers (made on first access) ----
    std::shared_ptr<platform::Control> overlayView();
    std::shared_ptr<platform::View> hudView();
    std::shared_ptr<platform::Label> stringLabel();
    std::shared_ptr<platform::ImageView> imageView();
    std::shared_ptr<platform::ActivityIndicatorView> spinnerView();
    std::shared_ptr<RGShapeLayer> ringLayer();
    std::shared_ptr<RGShapeLayer> backgroundRingLayer();
    // The subviews and layers as they are now, without making them (null when not made or dropped).
    const std::shared_ptr<platform::Control>& currentOverlayView() const { return overlayView_; }
    const std::shared_ptr<platform::View>& currentHudView() const { return hudView_; }
    const std::shared_ptr<RGShapeLayer>& currentRingLayer() const { return ringLayer_; }
    const std::shared_ptr<RGShapeLayer>& currentBackgroundRingLayer() const { return backgroundRingLayer_; }

    // ---- properties ----
    RGProgressHUDMaskType maskType() const { return maskType_; }
    void setMaskType(RGProgressHUDMaskType maskType) { maskType_ = maskType; }
    const platform::TimerPtr& fadeOutTimer() const { return fadeOutTimer_; }
    // The height of the keyboard on screen now (0 when none).
    double visibleKeyboardHeight() const;
    double progress() const { return progress_; }
    void setProgress(double progress) { progress_ = progress; }
    unsigned activityCount() const { return activityCount_; }
    void setActivityCount(unsigned count) { activityCount_ = count; }
    RGOffset offsetFromCenter() const { return offsetFromCenter_; }

    // Look: the value set here, else the appearance proxy's (then kept), else the default (not kept).
    platform::Color hudBackgroundColor();
    void setHudBackgroundColor(const platform::Color& color) { hudBackgroundColor_ = color; }
    platform::Color hudForegroundColor();
    void setHudForegroundColor(const platform::Color& color) { hudForegroundColor_ = color; }
    platform::Color hudStatusShadowColor();
    void setHudStatusShadowColor(const platform::Color& color) { hudStatusShadowColor_ = color; }
    platform::Color hudRingBackgroundColor();
    void setHudRingBackgroundColor(const platform::Color& color) { hudRingBackgroundColor_ = color; }
    platform::Color hudRingForegroundColor();
    void setHudRingForegroundColor(const platform::Color& color) { hudRingForegroundColor_ = color; }
    platform::Font hudFont();
    void setHudFont(const platform::Font& font) { hudFont_ = font; }
    platform::ImagePtr hudSuccessImage();
    void setHudSuccessImage(platform::ImagePtr image) { hudSuccessImage_ = std::move(image); }
    platform::ImagePtr hudErrorImage();
    void setHudErrorImage(platform::ImagePtr image) { hudErrorImage_ = std::move(image); }

    // The view a screen reader treats as the HUD (the box for the mask none, the instance otherwise) and its label.
    const platform::View* accessibilityElement() const { return accessibilityElement_; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }

    // Draws the black or gradient mask.
    void draw(platform::BitmapContext& context) override;

private:
    void overlayViewDidReceiveTouchEvent(platform::Control& sender);
    void setAccessibility(const std::string& status);
    static void postAccessibilityScreenChanged();
    static void postAccessibilityAnnouncement(const std::string& text);

    std::shared_ptr<platform::Control> overlayView_;
    std::shared_ptr<platform::View> hudView_;
    RGProgressHUDMaskType maskType_ = RGProgressHUDMaskTypeNone;
    platform::TimerPtr fadeOutTimer_;
    std::shared_ptr<platform::Label> stringLabel_;
    std::shared_ptr<platform::ImageView> imageView_;
    std::shared_ptr<platform::ActivityIndicatorView> spinnerView_;
    std::optional<platform::Color> hudBackgroundColor_, hudForegroundColor_, hudStatusShadowColor_,
        hudRingBackgroundColor_, hudRingForegroundColor_;
    std::optional<platform::Font> hudFont_;
    platform::ImagePtr hudSuccessImage_, hudErrorImage_;
    double progress_ = -1;
    unsigned activityCount_ = 0;
    std::shared_ptr<RGShapeLayer> backgroundRingLayer_, ringLayer_;
    RGOffset offsetFromCenter_;

    const platform::View* accessibilityElement_ = nullptr;
    std::string accessibilityLabel_;
    // Counts shows; a dismissal skips its clean-up when a show came after it began.
    std::uint64_t showSerial_ = 0;
};
