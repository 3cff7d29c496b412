#pragma once
// The bar helpers of the share screens (`RAVazivuUIHelper`): style the navigation bars, title views and bar buttons
// by the configured theme (1: the white look with the bundle's button pictures; any other: the bar picture and
// titled buttons), and record and restore a bar's translucency around a share screen.
//
// Pictures come from "RAVazivuSDKResourcesNew.bundle" in the main bundle (tools/bundle_art draws them). The platform
// navigation bar offers a background picture and title attributes, so the older fallbacks (a picture view tagged
// 100100/100101 inside the bar) are never needed. Main thread only.

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {
class Button;
class NavigationBar;
class NavigationItem;
}  // namespace platform

// The caps of the other themes' back-button pictures (left, top; points).
inline constexpr double kBackButtonLeftCap = 16;
inline constexpr double kBackButtonTopCap = 10;

class RAVazivuUIHelper {
public:
    // The one shared helper, made on first use under a lock.
    static RAVazivuUIHelper& shareInstance();

    bool isSetTranslucent() const { return isSetTranslucent_; }
    void setIsSetTranslucent(bool value) { isSetTranslucent_ = value; }
    bool isTranslucent() const { return isTranslucent_; }
    void setIsTranslucent(bool value) { isTranslucent_ = value; }

    // Records the bar's translucency (unless recording is switched off) and makes the bar opaque.
    static void setTranslucent(platform::NavigationBar& bar);
    // Makes the bar translucent again, without background picture, when the recorded state says so.
    static void setNavigationBarTranslucent(platform::NavigationBar& bar);
    // The bar's background and title look for the theme.
    static void customNavBar(platform::NavigationBar& bar);
    // A title view: the item's title in the 18-point system font, colour (70, 79, 97).
    static void customNavigationItem(platform::NavigationItem& item);
    // The item's title view: a label of its title in the 18-point system font and `color`, on a clear ground, sized
    // to the text (what customNavigationItem and the configuration's bar blocks put there).
    static void setTitleLabel(platform::NavigationItem& item, const platform::Color& color);
    static void customNavBackButton(platform::Button& button, const std::string& title);
    static void customNavButton(platform::Button& button, const std::optional<std::string>& title);
    static void customNavPostButton(platform::Button& button);
    static void customNavRefreshButton(platform::Button& button);

    // A picture of the main bundle by its path and name ("RAVazivuSDKResourcesNew.bundle/..."), or nullptr.
    static platform::ImagePtr resourceImage(const std::string& path);

    // Back to the state at creation (tests).
    void reset();

private:
    RAVazivuUIHelper() = default;
    bool isSetTranslucent_ = false;
    bool isTranslucent_ = false;
};
