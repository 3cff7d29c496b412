#pragma once
// The share screens' modal progress box (`RAVazivuBXProgressHUD`): a view stretched over its parent (blocking the
// touches below) that draws a dark rounded box in its centre holding a spinner, a bold text line and an optional
// details text. It fades (or zooms and fades) in and out, can defer its showing (grace time) and its hiding (least
// show time) by run-loop timers, and can run a task on a thread of its own while it is shown.
//
// The timers hold the HUD weakly and are invalidated when it goes, so a timer never outlives its HUD.

#include "platform/graphics/font.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "platform/runloop/run_loop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class RAVazivuBXProgressHUD;

class RAVazivuBXProgressHUDDelegate {
public:
    virtual ~RAVazivuBXProgressHUDDelegate() = default;
    virtual bool respondsToHudWasHidden() const { return false; }
    virtual void hudWasHidden(RAVazivuBXProgressHUD&) {}
};

class RAVazivuBXProgressHUD : public platform::View {
public:
    static constexpr double kPadding = 4;
    static constexpr double kAnimationDuration = 0.3;
    // Flexible left, right, top and bottom margins: the HUD keeps its place when its parent changes size.
    static constexpr std::uint32_t kAutoresizingMask =
        platform::AutoresizingFlexibleLeftMargin | platform::AutoresizingFlexibleRightMargin |
        platform::AutoresizingFlexibleTopMargin | platform::AutoresizingFlexibleBottomMargin;  // 45

    // A HUD with the view's bounds as frame (the zero frame without a view); the caller adds it to the view.
    static std::shared_ptr<RAVazivuBXProgressHUD> initWithView(const std::shared_ptr<platform::View>& view);
    // The same with a window's bounds.
    static std::shared_ptr<RAVazivuBXProgressHUD> initWithWindow(const std::shared_ptr<platform::Window>& window);
    explicit RAVazivuBXProgressHUD(const platform::Rect& frame);
    ~RAVazivuBXProgressHUD() override;
    std::string className() const override { return "RAVazivuBXProgressHUD"; }

    // Marks the view for display and shows it (after the grace time, when one is set).
    void show(bool animated);
    void hide(bool animated);
    // Runs `task` on a thread of its own while the HUD is shown; when it returns, cleanUp runs on main and hides.
    void showWhileExecuting(std::function<void()> task, bool animated);
    // Mode 0 with an indicator that is not a spinner: the indicator leaves the view and a started white large spinner
    // takes its place. Every other case changes nothing. Construction runs it once; a later change of the mode takes
    // effect only when it runs again.
    void updateIndicators();

    void layoutSubviews() override;
    void draw(platform::BitmapContext& context) override;

    // ---- properties (plain accessors, unless said otherwise) ----
    // The main line: setting it puts the text on the label and marks the view for layout and display.
    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    // Stored only; the layout pass puts it on the details label.
    const std::optional<std::string>& detailsLabelText() const { return detailsLabelText_; }
    void setDetailsLabelText(std::optional<std::string> text) { detailsLabelText_ = std::move(text); }
    bool isSquare() const { return square_; }
    void setSquare(bool square) { square_ = square; }
    platform::Size minSize() const { return minSize_; }
    void setMinSize(platform::Size size) { minSize_ = size; }
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double seconds) { minShowTime_ = seconds; }
    double graceTime() const { return graceTime_; }
    void setGraceTime(double seconds) { graceTime_ = seconds; }
    // 0 fade only; 1 zoom in from 1.5 times, out to 0.5 times; 2 zoom in from 0.5 times, out to 1.5 times.
    int animationType() const { return animationType_; }
    void setAnimationType(int type) { animationType_ = type; }
    bool removeFromSuperViewOnHide() const { return removeFromSuperViewOnHide_; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeFromSuperViewOnHide_ = remove; }
    // Not held: told when a hide completes.
    std::shared_ptr<RAVazivuBXProgressHUDDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<RAVazivuBXProgressHUDDelegate> delegate) { delegate_ = std::move(delegate); }
    double xOffset() const { return xOffset_; }
    void setXOffset(double offset) { xOffset_ = offset; }
    double yOffset() const { return yOffset_; }
    void setYOffset(double offset) { yOffset_ = offset; }
    double margin() const { return margin_; }
    void setMargin(double margin) { margin_ = margin; }
    // The spinner, or nothing. Setting it only holds the view: it is neither added to nor taken from the HUD.
    const std::shared_ptr<platform::View>& indicator() const { return indicator_; }
    void setIndicator(std::shared_ptr<platform::View> indicator) { indicator_ = std::move(indicator); }
    // 0 spinner; any other value leaves the indicator as it is (see updateIndicators).
    int mode() const { return mode_; }
    void setMode(int mode) { mode_ = mode; }
    // Kept for callers; the drawing reads none of these.
    float opacity() const { return opacity_; }
    void setOpacity(float opacity) { opacity_ = opacity; }
    const std::optional<platform::Color>& color() const { return color_; }
    void setColor(std::optional<platform::Color> color) { color_ = std::move(color); }
    float progress() const { return progress_; }
    void setProgress(float progress) { progress_ = progress; }
    const std::shared_ptr<platform::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<platform::View> view) { customView_ = std::move(view); }
    // The fonts the labels were made with; setting one later leaves the labels as they are.
    const platform::Font& labelFont() const { return labelFont_; }
    void setLabelFont(platform::Font font) { labelFont_ = std::move(font); }
    const platform::Font& detailsLabelFont() const { return detailsLabelFont_; }
    void setDetailsLabelFont(platform::Font font) { detailsLabelFont_ = std::move(font); }

    // The box's size, set by each layout pass.
    platform::Size size() const { return size_; }
    void setSize(platform::Size size) { size_ = size; }
    // Set while a background task runs (showWhileExecuting until cleanUp).
    bool taskInProgress() const { return taskInProgress_; }
    void setTaskInProgress(bool inProgress) { taskInProgress_ = inProgress; }
    // The clock time the current showing began; none while hidden. The least show time counts from it.
    const std::optional<double>& showStarted() const { return showStarted_; }
    void setShowStarted(std::optional<double> started) { showStarted_ = started; }
    // The pending deferred show and hide (none until show or hide defers). A timer held here is invalidated when the
    // HUD goes.
    const platform::TimerPtr& graceTimer() const { return graceTimer_; }
    void setGraceTimer(platform::TimerPtr timer) { graceTimer_ = std::move(timer); }
    const platform::TimerPtr& minShowTimer() const { return minShowTimer_; }
    void setMinShowTimer(platform::TimerPtr timer) { minShowTimer_ = std::move(timer); }

    bool isFinished() const { return isFinished_; }

private:
    void showUsingAnimation(bool animated);
    void hideUsingAnimation(bool animated);
    void done();
    void cleanUp();

    bool useAnimation_ = false;
    std::shared_ptr<platform::Label> label_;
    std::shared_ptr<platform::Label> detailsLabel_;
    bool isFinished_ = false;
    bool square_ = false;
    bool taskInProgress_ = false;
    bool removeFromSuperViewOnHide_ = false;
    int animationType_ = 0;
    std::weak_ptr<RAVazivuBXProgressHUDDelegate> delegate_;
    float opacity_ = 0.8f;
    std::optional<platform::Color> color_;
    platform::Font labelFont_ = platform::Font::boldSystemFont(16);
    platform::Font detailsLabelFont_ = platform::Font::boldSystemFont(12);
    std::shared_ptr<platform::View> indicator_;
    double xOffset_ = 0, yOffset_ = 0, margin_ = 20;
    double graceTime_ = 0, minShowTime_ = 0;
    platform::TimerPtr graceTimer_, minShowTimer_;
    std::shared_ptr<platform::View> customView_;
    std::optional<double> showStarted_;
    int mode_ = 0;
    std::optional<std::string> labelText_;
    std::optional<std::string> detailsLabelText_;
    float progress_ = 0;
    platform::Size minSize_{0, 0};
    platform::Size size_{0, 0};
};
