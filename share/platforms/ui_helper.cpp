/*
 * Styles navigation bars, title views and bar buttons for the configured theme, with pictures
 * loaded from the main bundle. The styling functions are static and read the theme on each call,
 * so a theme change shows only on what is styled afterwards. The shared helper holds just two
 * flags: customNavBar() goes through setTranslucent(), which records the bar's translucency before
 * making it opaque, and setNavigationBarTranslucent() later uses that record to restore the bar.
 */
#include "share/platforms/ui_helper.h"

#include "platform/foundation/bundle.h"
#include "platform/graphics/font.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "share/platforms/share_config.h"

#include <mutex>

namespace {

constexpr const char* kButtons = "RAVazivuSDKResourcesNew.bundle/Buttons/";
constexpr const char* kOtherTheme = "RAVazivuSDKResourcesNew.bundle/OtherTheme/";
constexpr int kWhiteTheme = 1;
const platform::Rect kNavButtonFrame{0, 0, 50, 30};

platform::Color titleColor() { return platform::Color::rgba(70.0 / 255, 79.0 / 255, 97.0 / 255); }

bool whiteTheme() { return RAVazivuConfigInternal::shareInstance().socialTheme() == kWhiteTheme; }

}  // namespace

platform::ImagePtr RAVazivuUIHelper::resourceImage(const std::string& path) {
    if (path.empty()) return nullptr;
    // An empty path or a failed load both end as nullptr, so callers pass the result on or test
    // it, as the back button does.
    auto image = platform::imageNamed(platform::Bundle::main().path(), path, platform::Screen::main().scale());
    return image ? *image : nullptr;
}

RAVazivuUIHelper& RAVazivuUIHelper::shareInstance() {
    static std::once_flag once;
    static RAVazivuUIHelper* helper = nullptr;
    std::call_once(once, [] { helper = new RAVazivuUIHelper; });
    return *helper;
}

void RAVazivuUIHelper::reset() {
    isSetTranslucent_ = false;
    isTranslucent_ = false;
}

void RAVazivuUIHelper::setTranslucent(platform::NavigationBar& bar) {
    auto& shared = shareInstance();
    // isSetTranslucent_ set to true freezes the record. The reading must come before the bar is
    // made opaque; with the flag down, a second call on the same bar reads false and replaces a
    // recorded true.
    if (!shared.isSetTranslucent_) shared.isTranslucent_ = bar.isTranslucent();
    bar.setTranslucent(false);
}

void RAVazivuUIHelper::setNavigationBarTranslucent(platform::NavigationBar& bar) {
    // A bar recorded as opaque is left alone, including the background picture that customNavBar()
    // gave it.
    if (!shareInstance().isTranslucent_) return;
    bar.setTranslucent(true);
    bar.setBackgroundImage(nullptr);
}

void RAVazivuUIHelper::customNavBar(platform::NavigationBar& bar) {
    setTranslucent(bar);
    if (whiteTheme()) {
        // Only the white theme changes the title attributes; under other themes the bar keeps
        // those it has.
        bar.setTitleTextAttributes({titleColor(), platform::Font::systemFont(18), platform::Size{0, 0}});
        bar.setBackgroundImage(resourceImage(std::string(kButtons) + "ZAZ_nav_bar_bg_white"));
    } else {
        bar.setBackgroundImage(resourceImage(std::string(kButtons) + "ZAZ_nav_bar_bg"));
    }
}

void RAVazivuUIHelper::customNavigationItem(platform::NavigationItem& item) { setTitleLabel(item, titleColor()); }

void RAVazivuUIHelper::setTitleLabel(platform::NavigationItem& item, const platform::Color& color) {
    const platform::Font font = platform::Font::systemFont(18);
    // The huge bounds keep a long title on one line without a width limit. Title and size are read
    // once, so a later change of item.title needs another call.
    platform::Size size = platform::measureText(item.title, font, {1e6, 1e6});
    auto label = platform::Label::make({0, 0, size.width, size.height});
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(platform::Color::clear());
    label->setText(item.title);
    item.titleView = label;
}

void RAVazivuUIHelper::customNavBackButton(platform::Button& button, const std::string& title) {
    button.setFrame(kNavButtonFrame);
    if (whiteTheme()) {
        button.setImage(resourceImage(std::string(kButtons) + "ZAZ_nav_button_back"));
        // The white theme shows the arrow picture alone, so `title` is not used there.
        return;
    }
    button.setTitleFont(platform::Font::boldSystemFont(13));
    button.setTitle(title, platform::ControlStateNormal);
    button.setTitle(title, platform::ControlStateHighlighted);
    button.setTitleEdgeInsets(platform::EdgeInsets{0, 6, 0, 0});
    // The rounded ends keep their shape however wide the button is drawn.
    auto stretchable = [](const platform::ImagePtr& image) {
        // A picture that failed to load stays null and is passed on, without a call through the
        // null pointer.
        return image ? image->stretchableImage(kBackButtonLeftCap, kBackButtonTopCap) : image;
    };
    button.setBackgroundImage(stretchable(resourceImage(std::string(kOtherTheme) + "ZAZ_nav_back_button_normal")),
                              platform::ControlStateNormal);
    button.setBackgroundImage(stretchable(resourceImage(std::string(kOtherTheme) + "ZAZ_nav_back_button_tap")),
                              platform::ControlStateHighlighted);
}

// The title is ignored in every theme; outside the white theme only the frame is set, and the
// caller gives the button the rest of its look.
void RAVazivuUIHelper::customNavButton(platform::Button& button, const std::optional<std::string>&) {
    button.setFrame(kNavButtonFrame);
    if (whiteTheme()) button.setImage(resourceImage(std::string(kButtons) + "ZAZ_nav_button_close"));
}

namespace {

// The send and refresh buttons: the theme's picture, or the close button's look in other themes.
void themedPictureButton(platform::Button& button, const char* picture) {
    if (!whiteTheme()) {
        // The close button's function ignores its title, so nullopt loses nothing; `picture` is
        // not loaded on this path.
        RAVazivuUIHelper::customNavButton(button, std::nullopt);
        return;
    }
    button.setFrame(kNavButtonFrame);
    button.setImage(RAVazivuUIHelper::resourceImage(std::string(kButtons) + picture));
}

}  // namespace

void RAVazivuUIHelper::customNavPostButton(platform::Button& button) {
    themedPictureButton(button, "ZAZ_nav_button_send");
}

void RAVazivuUIHelper::customNavRefreshButton(platform::Button& button) {
    themedPictureButton(button, "ZAZ_nav_button_refresh");
}
