/*
 * Slides a paged picture guide over the main window and records its completion when the last
 * page's button is pressed. Showing goes from `show` through `sharedGuide`, which builds the pages
 * once, to `showGuide` and, when the animation ends, `guideShown`; hiding runs through `hideGuide`
 * and `guideHidden` in the same way. `animating_` and the view's superview together decide whether
 * a request to show or hide is carried out or ignored. Page pictures are attached as pages scroll
 * into sight and dropped after the guide has slid away, so `pagesLoaded_` must stay in step with
 * the image views.
 */
#include "app/guide_pages_view_controller.h"

#include "app/guide.h"

#include "app/screen_kind.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/context.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"

#include <mutex>

using namespace platform;

namespace {

constexpr double kSlideDuration = 0.4;

// Guards only the slot below; loading the view and changing the view tree happen outside it.
std::mutex& guideLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<GuidePagesViewController>& guideSlot() {
    static std::shared_ptr<GuidePagesViewController> guide;
    return guide;
}

// Shared by the whole process rather than kept per guide, which lets the static `pageNames` return
// it. Each view load overwrites it.
std::vector<std::string>& pageNameList() {
    static std::vector<std::string> names;
    return names;
}


// The page image at its full-screen pixel size, or nullptr when the bundle has no such picture. Its pixels are made
// when the page is first drawn: a picture that is already that size, at scale 1 and opaque, is what stretching it
// would make, so its own pixels are used.
ImagePtr pageImage(const std::string& name, bool tall) {
    auto path = Bundle::main().pathForResource(name, "png");
    if (!path) return nullptr;
    auto image = Image::fromPngFileDecodedOnUse(*path);
    if (!image.ok()) return nullptr;
    // At scale 1 points equal pixels, so these are the pixel sizes of the finished page.
    const Size size = tall ? Size{640, 1136} : Size{640, 960};
    ImagePtr picture = image.value();
    // The closure holds `picture` by value, which keeps the source image alive until the page's
    // pixels are made.
    auto page = Image::madeOnFirstUse(
        static_cast<int>(size.width), static_cast<int>(size.height), 1, "the guide page " + name,
        [picture, size]() -> Result<PixelMemory> {
            // A 640 x 1136 opaque picture at scale 1 on a tall screen takes this shortcut; one of
            // the same size with transparency is still redrawn.
            if (picture->size() == size && picture->scale() == 1 && picture->isOpaque()) return picture->rgba();
            ImagePtr stretched = transformImageToSize(*picture, size);
            if (!stretched) return Error{"Guide", 1, "the page picture cannot be drawn at the screen's size"};
            return stretched->rgba();
        });
    return page.ok() ? page.value() : nullptr;
}

ImagePtr bundlePng(const std::string& name) {
    auto path = Bundle::main().pathForResource(name, "png");
    if (!path) return nullptr;
    auto image = Image::fromPngFileDecodedOnUse(*path);
    return image.ok() ? image.value() : nullptr;
}

}  // namespace

// Width and height are scaled independently, so the proportions change when the source has another
// aspect ratio. The result is null when the bitmap context cannot be created.
ImagePtr transformImageToSize(const Image& image, Size size) {
    auto context = BitmapContext::create(size, 1, false);
    if (!context.ok()) return nullptr;
    context.value().drawImage(image, {0, 0, size.width, size.height});
    return context.value().makeImage();
}

// ---------------------------------------------------------------------------------------------------------------------
// The single guide

std::shared_ptr<GuidePagesViewController> GuidePagesViewController::sharedGuide() {
    std::shared_ptr<GuidePagesViewController> guide;
    // Remembers that this call made the guide, so that the view is loaded once and after the lock
    // is released. The mutex is not recursive: building the pages under it would deadlock if
    // anything there asked for the shared guide.
    bool made = false;
    {
        std::lock_guard<std::mutex> lock(guideLock());
        if (!guideSlot()) {
            // The guide has to be owned by a `shared_ptr`, since `viewDidLoad` and the animations
            // call `shared_from_this`.
            guideSlot() = std::make_shared<GuidePagesViewController>();
            made = true;
        }
        guide = guideSlot();
    }
    // Setting the background loads the view, which builds the pages.
    if (made) guide->view()->setBackgroundColor(Color::whiteColor());
    return guide;
}

void GuidePagesViewController::show() {
    auto guide = sharedGuide();
    // Done before `showGuide` makes its checks, so calling `show` while the guide is already up
    // still returns it to the first page.
    if (guide->pageScroll_) guide->pageScroll_->setContentOffset({0, 0});
    guide->showGuide();
}

// With no guide yet, this makes one; `hideGuide` then finds its view without a superview and does
// nothing.
void GuidePagesViewController::hide() { sharedGuide()->hideGuide(); }

void presentGuidePages() { GuidePagesViewController::show(); }

void GuidePagesViewController::discardSharedGuide() {
    std::shared_ptr<GuidePagesViewController> guide;
    {
        std::lock_guard<std::mutex> lock(guideLock());
        // Taking the pointer out under the lock leaves the slot empty at once, while the view is
        // removed and the guide released after the lock is gone.
        guide = std::move(guideSlot());
        guideSlot().reset();
    }
    // The loaded check comes first because `view()` would otherwise build the pages only to remove
    // them.
    if (guide && guide->isViewLoaded()) guide->view()->removeFromSuperview();
}

const std::vector<std::string>& GuidePagesViewController::pageNames() { return pageNameList(); }

// ---------------------------------------------------------------------------------------------------------------------
// Frames and window

Rect GuidePagesViewController::onscreenFrame() const { return Screen::main().applicationFrame(); }

// One origin coordinate is replaced, not added to: in portrait a frame of {0, 0, 320, 568} becomes
// {0, 568, 320, 568}, just below its on-screen place. The size stays the same, so the slide is a
// pure move.
Rect GuidePagesViewController::offscreenFrame() const {
    Rect frame = onscreenFrame();
    switch (Application::shared().statusBarOrientation()) {
        case InterfaceOrientation::Portrait:
            frame.origin.y = frame.height();
            break;
        case InterfaceOrientation::PortraitUpsideDown:
            frame.origin.y = -frame.height();
            break;
        case InterfaceOrientation::LandscapeLeft:
            frame.origin.x = -frame.width();
            break;
        case InterfaceOrientation::LandscapeRight:
            frame.origin.x = frame.width();
            break;
    }
    return frame;
}

std::shared_ptr<Window> GuidePagesViewController::mainWindow() const {
    auto& app = Application::shared();
    if (auto delegate = app.delegate()) {
        // What the delegate answers is returned as it is; the key window is used only when there
        // is no delegate or it gives no answer.
        if (auto window = delegate->window()) return *window;
    }
    return app.keyWindow();
}

// ---------------------------------------------------------------------------------------------------------------------
// Pages

void GuidePagesViewController::viewDidLoad() {
    ViewController::viewDidLoad();

    const bool tall = isTallScreen();
    auto& names = pageNameList();
    // Screen height is tested before the system version, so a tall screen gets the 640x1136 set on
    // every version; only the shorter screen has a separate iOS 7 set.
    if (tall) {
        names = {"640x1136_pag1", "640x1136_pag2", "640x1136_pag3"};
    } else if (isIos7OrLater()) {
        names = {"640x960_ios7_pag1", "640x960_ios7_pag2", "640x960_ios7_pag3"};
    } else {
        names = {"640x960_pag1", "640x960_pag2", "640x960_pag3"};
    }
    const double pageHeight = tall ? 568 : 480;

    auto root = view();
    root->setCoverName("the guide");  // what lies beneath it is named by it (platform/ui/screen_hold.h)
    pageScroll_ = ScrollView::make({0, 0, 320, pageHeight});
    pageScroll_->setPagingEnabled(true);
    // Three pages give a content width of 960 points, which paging divides into stops at 0, 320
    // and 640.
    pageScroll_->setContentSize({320.0 * static_cast<double>(names.size()), pageHeight});
    root->addSubview(pageScroll_);

    const double width = root->frame().width();
    const double height = root->frame().height();
    // The view can be loaded again after a memory warning, and the old image views must not stay
    // in front of the new ones in this list.
    pages_.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto page = ImageView::make({static_cast<double>(i) * width, 0, width, height});
        page->setAccessibilityIdentifier(names[i]);
        page->setContentMode(ContentMode::ScaleToFill);
        pageScroll_->addSubview(page);
        pages_.push_back(page);

        if (i + 1 == names.size()) {
            const double centreY = tall ? 496 : (isIos7OrLater() ? 432 : 422);
            auto button = Button::make(ButtonType::Custom, {0, 0, 170, 45});
            button->setCenter({root->center().x, centreY});
            button->setTitle(Bundle::main().localizedString("ActionSure", ""), ControlStateNormal);
            ImagePtr background = bundlePng("teach_button");
            button->setBackgroundImage(background, ControlStateNormal);
            button->setBackgroundImage(background, ControlStateHighlighted);
            // The guide owns the button, so a strong pointer in the button's action would form a
            // cycle and keep both alive for good.
            std::weak_ptr<GuidePagesViewController> weak =
                std::static_pointer_cast<GuidePagesViewController>(shared_from_this());
            button->addTarget(this, "pressEnterButton:", ControlEventTouchUpInside, [weak](Control& sender) {
                if (auto guide = weak.lock()) guide->pressEnterButton(sender);
            });
            button->setUserInteractionEnabled(true);
            // The button sits inside the image view, and UIKit image views ignore touches by
            // default; without this the button would not receive its taps.
            page->setUserInteractionEnabled(true);
            page->addSubview(button);
            enterButton_ = button;
        }
    }
    // Each page's picture is decoded when the page first comes into sight (the first one now).
    pagesLoaded_.assign(names.size(), false);
    // The member keeps the delegate alive, as the scroll view holds it only weakly. It is attached
    // after `pages_` and `pagesLoaded_` are filled, so a scroll callback finds both with the same
    // length.
    pageWatch_ = std::make_shared<PageWatch>(*this);
    pageScroll_->setDelegate(pageWatch_);
    loadVisiblePages();
}

// Called on every scroll movement as well as at load and show, so it must be cheap to repeat:
// pages already marked are skipped.
void GuidePagesViewController::loadVisiblePages() {
    if (!pageScroll_) return;
    const Rect visible = pageScroll_->bounds();
    const bool tall = isTallScreen();
    const auto& names = pageNameList();
    for (std::size_t i = 0; i < pages_.size() && i < names.size(); ++i) {
        // At offset 100 the visible span is 100 to 420, so pages 0 and 1 both get their pictures,
        // while page 2 at 640 waits.
        if (pagesLoaded_[i] || !pages_[i]->frame().intersects(visible)) continue;
        // Marked even if no picture is found, so a missing file is not looked up again on each
        // scroll step; `guideHidden` clears the mark.
        pagesLoaded_[i] = true;
        pages_[i]->setImage(pageImage(names[i], tall));
    }
}

void GuidePagesViewController::didReceiveMemoryWarning() {
    ViewController::didReceiveMemoryWarning();
    // Only a view outside any window is dropped. The next call to `view()` loads a new one and
    // runs `viewDidLoad` again, which replaces the pages, the button and the delegate.
    if (isViewLoaded() && view()->window() == nullptr) setView(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------------
// Showing and hiding

void GuidePagesViewController::showGuide() {
    auto guideView = view();
    // A view that has a superview is already up, and one in motion must finish first; a request in
    // either state is dropped, not queued.
    if (animating_ || guideView->superview() != nullptr) return;
    // Needed on later shows: `guideHidden` took the pictures away, and if the offset is already 0
    // no scroll need occur to bring them back.
    loadVisiblePages();
    guideView->setFrame(offscreenFrame());
    if (auto window = mainWindow()) window->addSubview(guideView);

    // Set before the animation starts, so that a completion that runs immediately is not
    // overwritten and the guide left locked.
    animating_ = true;
    const Rect target = onscreenFrame();
    // The completion must not extend the guide's life: if `discardSharedGuide` has released it
    // meanwhile, the callback does nothing.
    std::weak_ptr<GuidePagesViewController> weak =
        std::static_pointer_cast<GuidePagesViewController>(shared_from_this());
    View::animate(
        kSlideDuration, [guideView, target] { guideView->setFrame(target); },
        [weak](bool) {
            if (auto guide = weak.lock()) guide->guideShown();
        });
}

void GuidePagesViewController::guideShown() { animating_ = false; }

void GuidePagesViewController::hideGuide() {
    auto guideView = view();
    if (animating_ || guideView->superview() == nullptr) return;

    animating_ = true;
    // Worked out when hiding starts, so the guide leaves by the edge that fits the present
    // orientation, even if it entered by another.
    const Rect target = offscreenFrame();
    std::weak_ptr<GuidePagesViewController> weak =
        std::static_pointer_cast<GuidePagesViewController>(shared_from_this());
    View::animate(
        kSlideDuration, [guideView, target] { guideView->setFrame(target); },
        [weak](bool) {
            if (auto guide = weak.lock()) guide->guideHidden();
        });
}

void GuidePagesViewController::guideHidden() {
    animating_ = false;
    // Removal clears the superview, which is what allows the next `showGuide` to proceed.
    if (isViewLoaded()) view()->removeFromSuperview();
    // Out of sight, the pages let go of their pictures (a full screen each); a later show decodes them again.
    for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->setImage(nullptr);
    // Must accompany the clearing of the images: with the marks left true, `loadVisiblePages`
    // would skip these pages and they would stay blank.
    pagesLoaded_.assign(pagesLoaded_.size(), false);
}

void GuidePagesViewController::pressEnterButton(Control& sender) {
    (void)sender;
    // This only starts the slide. The defaults below are written straight away, without waiting
    // for the animation to end.
    hideGuide();

    auto defaults = UserDefaults::standard();
    (void)defaults->setBool(kGuideFirstLaunchKey, false);
    // The bundle's short version (null when the bundle has none, which removes the key, as storing nothing does).
    const Value& shortVersion = Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
    const Value stored = defaults->object(kGuideVersionsKey);
    // Writes only on a difference: a stored "1.0" against a bundle "1.1" is replaced, equal
    // strings are left alone, and a missing or non-string entry is always overwritten.
    if (!stored.isString() || stored != shortVersion) (void)defaults->setObject(kGuideVersionsKey, shortVersion);
    (void)defaults->synchronize();
}

void GuidePagesViewController::pressCheckButton(Control& sender) { sender.setSelected(!sender.isSelected()); }
