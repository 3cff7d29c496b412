#pragma once
// GuidePagesViewController: the first-launch guide. Three full-screen picture pages that the user swipes through; the
// last page carries the button that dismisses the guide for good. The launch shows it over the home screen on the
// first run and after every change of the bundle's short version string; it is not a screen of the screen switch: its
// view slides into the main window over everything (0.4 s) and slides away again, and the home screen stays the
// window's root throughout.
//
// There is one guide per process (sharedGuide). Its pages are built once, when it is made; later shows only reset the
// scroll position. A page's picture is decoded when the page first comes into sight, and let go when the guide has slid
// away. The user-defaults keys "firstLaunch" and "versions" record that the guide was completed.
//
// Main thread only.

#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <memory>
#include <string>
#include <vector>

// The user-defaults keys the guide writes.
inline constexpr const char* kGuideFirstLaunchKey = "firstLaunch";
inline constexpr const char* kGuideVersionsKey = "versions";

// A new image of `size` points at scale 1, not opaque, with `image` stretched over it.
platform::ImagePtr transformImageToSize(const platform::Image& image, platform::Size size);

class GuidePagesViewController : public platform::ViewController {
public:
    // Use sharedGuide(); public only for std::make_shared.
    GuidePagesViewController() = default;

    std::string className() const override { return "GuidePagesViewController"; }

    // The single guide, made on first use (its view and pages are built then, with a white background).
    static std::shared_ptr<GuidePagesViewController> sharedGuide();
    // Scrolls back to the first page and slides the guide in (what the launch calls).
    static void show();
    // Slides the guide out.
    static void hide();
    // Lets go of the single guide (its view leaves the window); the next sharedGuide() makes a new one, with the pages
    // of the device profile then in force. Programs never call it; tests and the host do between runs.
    static void discardSharedGuide();

    // The three page image names chosen for the current screen at the last view load.
    static const std::vector<std::string>& pageNames();

    // The main screen's application frame.
    platform::Rect onscreenFrame() const;
    // The on-screen frame moved out of sight by the status-bar orientation.
    platform::Rect offscreenFrame() const;
    // The application delegate's window when the delegate answers for one, else the key window.
    std::shared_ptr<platform::Window> mainWindow() const;

    void showGuide();
    void guideShown();
    void hideGuide();
    void guideHidden();

    // The last page's button: hides the guide and records in the user defaults that it was completed.
    void pressEnterButton(platform::Control& sender);
    // Toggles the sender's selected state (nothing wires it).
    void pressCheckButton(platform::Control& sender);

    void viewDidLoad() override;
    void didReceiveMemoryWarning() override;

    // An appear or disappear animation is running.
    bool isAnimating() const { return animating_; }
    const std::shared_ptr<platform::ScrollView>& pageScroll() const { return pageScroll_; }
    // The last page's button (null until the pages are built).
    const std::shared_ptr<platform::Button>& enterButton() const { return enterButton_; }

    // Gives the pages in sight their pictures (each page's picture is decoded once, when it first comes into sight).
    void loadVisiblePages();

private:
    // Hears the page scroll view move, to load the pages that come into sight.
    class PageWatch : public platform::ScrollViewDelegate {
    public:
        explicit PageWatch(GuidePagesViewController& guide) : guide_(guide) {}
        void scrollViewDidScroll(platform::ScrollView&) override { guide_.loadVisiblePages(); }

    private:
        GuidePagesViewController& guide_;
    };

    bool animating_ = false;
    std::shared_ptr<platform::ScrollView> pageScroll_;
    std::shared_ptr<platform::Button> enterButton_;
    std::vector<std::shared_ptr<platform::ImageView>> pages_;
    std::vector<bool> pagesLoaded_;
    std::shared_ptr<PageWatch> pageWatch_;  // the page scroll view's delegate (it holds it weakly)
};
