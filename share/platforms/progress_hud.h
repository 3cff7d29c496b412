#pragma once
// The share screens' modal progress box (`RAVazivuBXProgressHUD`): a view stretched over its parent (blocking the
// touches below) that draws a dark rounded box in its centre holding a spinner, a bold text line and an optional
// details text. It fades (or zooms and fades) in and out, can defer its showing (grace time) and its hiding (least
// show time) by run-loop timers, and can run a task on a thread of its own while it is shown.
//
// The timers hold the HUD weakly and are invalidated when it goes, so a timer never outlives its HUD.

#include "platform/ui/activity_indicator.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "platform/runloop/run_loop.h"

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

    // A HUD with the view's bounds as frame (the zero frame without a view); the caller adds it to the view.
    static std::shared_ptr<RAVazivuBXProgressHUD> initWithView(const std::shared_ptr<platform::View>& view);
    explicit RAVazivuBXProgressHUD(const platform::Rect& frame);
    ~RAVazivuBXProgressHUD() override;
    std::string className() const override { return "RAVazivuBXProgressHUD"; }

    void show(bool animated);
    void hide(bool animated);
    // Runs `task` on a thread of its own while the HUD is shown; when it returns, cleanUp runs on main and hides.
    void showWhileExecuting(std::function<void()> task, bool animated);

    void layoutSubviews() override;
    void draw(platform::BitmapContext& context) override;

    const std::optional<std::string>& labelText() const { return labelText_; }
    void setLabelText(std::optional<std::string> text);
    void setDetailsLabelText(std::optional<std::string> text) { detailsLabelText_ = std::move(text); }
    bool isSquare() const { return square_; }
    void setSquare(bool square) { square_ = square; }
    void setMinSize(platform::Size size) { minSize_ = size; }
    void setMinShowTime(double seconds) { minShowTime_ = seconds; }
    void setGraceTime(double seconds) { graceTime_ = seconds; }
    void setAnimationType(int type) { animationType_ = type; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeFromSuperViewOnHide_ = remove; }
    void setDelegate(std::weak_ptr<RAVazivuBXProgressHUDDelegate> delegate) { delegate_ = std::move(delegate); }
    double margin() const { return margin_; }
    // The box's size from the last layout pass.
    platform::Size size() const { return size_; }
    bool isFinished() const { return isFinished_; }
    bool taskInProgress() const { return taskInProgress_; }
    const std::shared_ptr<platform::View>& indicator() const { return indicator_; }
    const std::optional<double>& showStarted() const { return showStarted_; }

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
    std::shared_ptr<platform::View> indicator_;
    double xOffset_ = 0, yOffset_ = 0, margin_ = 20;
    double graceTime_ = 0, minShowTime_ = 0;
    platform::TimerPtr graceTimer_, minShowTimer_;
    std::optional<double> showStarted_;
    std::optional<std::string> labelText_;
    std::optional<std::string> detailsLabelText_;
    platform::Size minSize_{0, 0};
    platform::Size size_{0, 0};
};
