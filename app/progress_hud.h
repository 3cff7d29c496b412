#pragma once
// The status HUD: a small rounded translucent box in the middle of the screen with a spinner or a picture above an
// optional multi-line status text. It zooms in when shown and out when hidden; its success and error forms hide
// themselves after a reading time of 0.5 s plus 0.04 s per character of the text.
//
// One instance serves the process (shared()). The instance is a view that is never placed on screen: its alpha is
// the HUD's shown flag (0 hidden, 1 shown from the start of the show animation to the end of the hide animation).
// The box and its spinner, picture and label exist only while the HUD is up, in the window fixed at creation.
//
// Views are touched on the main thread only. The wait of a timed hide runs on a serial queue of its own
// (timedHideQueue()), so the main thread stays free; the hide that follows is handed back to the main queue.

#include "platform/graphics/image.h"
#include "platform/runloop/dispatch.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <memory>
#include <optional>
#include <string>

class ProgressHUD : public platform::View {
public:
    // Pictures of the success and error forms (bundle resources).
    static constexpr const char* kSuccessImage = "ProgressHUD.bundle/success-black.png";
    static constexpr const char* kErrorImage = "ProgressHUD.bundle/error-black.png";

    // The one instance, made on first use.
    static std::shared_ptr<ProgressHUD> shared();
    // Hides the HUD (nothing happens when it is hidden).
    static void dismiss();
    // The spinner with the status (none: the spinner alone), until dismissed.
    static void show(const std::optional<std::string>& status);
    // The success or error picture with the status, hiding itself after the reading time.
    static void showSuccess(const std::optional<std::string>& status);
    static void showError(const std::optional<std::string>& status);

    // Forgets the shared instance (its box is taken down at once); the next shared() makes a new one. Programs never
    // call it; tests and the host do between runs.
    static void discardShared();
    // The queue on which timed hides wait (tests flush it with a sync after moving the clock).
    static const std::shared_ptr<platform::DispatchQueue>& timedHideQueue();

    // The instance: the main screen's bounds as frame, the application delegate's window (the key window when the
    // delegate has none), alpha 0. Use shared().
    ProgressHUD();
    ~ProgressHUD() override;

    std::string className() const override { return "ProgressHUD"; }

    // Puts up the HUD: the status (label hidden when none), the picture (hidden when none), the spinner running or
    // stopped, then orientation, size and the show animation; `hide` starts a timed hide.
    void hudMake(const std::optional<std::string>& status, platform::ImagePtr image, bool spin, bool hide);
    // Makes whichever of the box, spinner, picture and label is missing and places what is not placed.
    void hudCreate();
    // Stops observing the orientation and takes down and drops the label, picture, spinner and box.
    void hudDestroy();
    // The device orientation changed.
    void rotate();
    // The box turns with the status bar's orientation.
    void hudOrient();
    // Sizes the box to the status text and centres it on the screen.
    void hudSize();
    // Hidden to shown, with the zoom-in (only when hidden).
    void hudShow();
    // The zoom-out, then hidden with the box taken down (only when shown).
    void hudHide();
    // Waits the reading time of the label's text on timedHideQueue(), then hides on the main queue.
    void timedHide();

    // ---- properties ----
    const std::shared_ptr<platform::Window>& window() const { return window_; }
    void setWindow(std::shared_ptr<platform::Window> window) { window_ = std::move(window); }
    const std::shared_ptr<platform::Toolbar>& hud() const { return hud_; }
    void setHud(std::shared_ptr<platform::Toolbar> hud) { hud_ = std::move(hud); }
    const std::shared_ptr<platform::ActivityIndicatorView>& spinner() const { return spinner_; }
    void setSpinner(std::shared_ptr<platform::ActivityIndicatorView> spinner) { spinner_ = std::move(spinner); }
    const std::shared_ptr<platform::ImageView>& image() const { return image_; }
    void setImage(std::shared_ptr<platform::ImageView> image) { image_ = std::move(image); }
    const std::shared_ptr<platform::Label>& label() const { return label_; }
    void setLabel(std::shared_ptr<platform::Label> label) { label_ = std::move(label); }

    // The wait of a timed hide for a status text: 0.5 s plus 0.04 s per character (UTF-16 code unit).
    static double readingTime(const std::string& status);

private:
    static void make(const std::optional<std::string>& status, const char* imageName, bool spin, bool hide);

    std::shared_ptr<platform::Window> window_;
    std::shared_ptr<platform::Toolbar> hud_;
    std::shared_ptr<platform::ActivityIndicatorView> spinner_;
    std::shared_ptr<platform::ImageView> image_;
    std::shared_ptr<platform::Label> label_;
};
