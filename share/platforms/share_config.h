#pragma once
// The share configuration: `RAVazivuConfigInternal` stores the settings of the platform side of the share client
// with their defaults (which platforms the share screens offer and in which order, theme and styling blocks,
// orientations, iPad size, accounts to follow, switches); `RAVazivuConfig` is the application's door to them: most of
// its setters also count an operation in the share client's counters, and it registers extra platform descriptors.
//
// A load-time initialiser (RAVazivuConfigModuleInit, run by the program before the application launches) queues the
// loading of the share screens' optional system frameworks on the background global queue. Here the platform is the
// system, with nothing to load: RAVazivuLoadSystemFrameworks is a no-op that writes one "share" log line.

#include "platform/core/value.h"
#include "platform/graphics/geometry.h"
#include "share/platforms/sns_platform.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform {
class BitmapContext;
class Button;
class ImageView;
class Label;
class NavigationBar;
class NavigationItem;
class TableViewCell;
}  // namespace platform

// (navigation bar, close button, back button, post button, fourth button, navigation item); nullptr for what a screen
// does not have.
using RAVazivuNavigationBarConfig =
    std::function<void(platform::NavigationBar*, platform::Button*, platform::Button*, platform::Button*,
                       platform::Button*, platform::NavigationItem*)>;
// (drawing context, image view, label)
using RAVazivuGridViewConfig = std::function<void(platform::BitmapContext*, platform::ImageView*, platform::Label*)>;
// (table cell, row)
using RAVazivuTableViewCellConfig = std::function<void(platform::TableViewCell*, int)>;

inline constexpr int kRAVazivuInterfaceOrientationsPad = 30;
inline constexpr int kRAVazivuInterfaceOrientationsPhone = 2;

class RAVazivuConfigInternal {
public:
    static RAVazivuConfigInternal& shareInstance();

    platform::Color defaultColor = platform::Color::whiteColor();
    std::optional<platform::Dictionary> followSnsUids;
    bool shouldCommentWithLocation = true;
    bool shouldCommentWithShare = true;
    bool shouldShareSynchronous = false;
    int socialInterfaceOrientations = kRAVazivuInterfaceOrientationsPhone;
    bool supportSinaSSO = false;
    bool supportKestrelSSO = false;
    bool supportPlazaSSO = false;
    bool sharePlazaWithJYSDK = true;
    int jyType = 0;

    // The frame of the share screens on the iPad; none (the null rectangle) until set.
    const std::optional<platform::Rect>& boundsForiPad() const { return boundsForiPad_; }
    void setBoundsForiPad(std::optional<platform::Rect> bounds) { boundsForiPad_ = bounds; }
    // Sets boundsForiPad to the size at the origin.
    void setBoundsSizeForiPad(platform::Size size) { boundsForiPad_ = platform::Rect(0, 0, size.width, size.height); }

    int socialTheme() const { return socialTheme_; }
    // Stores the theme and applies it: non-zero installs the white navigation-bar and table-cell blocks, 0 the black
    // navigation-bar and grid blocks; a block not named for the theme keeps its value.
    void setSocialTheme(int theme);
    const RAVazivuGridViewConfig& gridViewConfig() const { return gridViewConfig_; }
    void setGridViewConfig(RAVazivuGridViewConfig block) { gridViewConfig_ = std::move(block); }
    const RAVazivuNavigationBarConfig& navigationbarConfig() const { return navigationbarConfig_; }
    void setNavigationbarConfig(RAVazivuNavigationBarConfig block) { navigationbarConfig_ = std::move(block); }
    const RAVazivuTableViewCellConfig& tableViewCellConfig() const { return tableViewCellConfig_; }
    void setTableViewCellConfig(RAVazivuTableViewCellConfig block) { tableViewCellConfig_ = std::move(block); }

    // The configured platform list: keys, or nested lists of keys.
    const platform::Array& snsPlatformNames() const { return snsPlatformNames_; }
    void setSnsPlatformNames(platform::Array names) { snsPlatformNames_ = std::move(names); }
    static platform::Array defaultSnsPlatformNames();

    // YES when bit `orientation` of the mask is set (orientations of 32 and more give NO).
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;

    // Back to the defaults (tests).
    void reset();

    // The built-in styling blocks.
    static RAVazivuNavigationBarConfig whiteNavigationBarBlock();
    static RAVazivuNavigationBarConfig blackNavigationBarBlock();
    static RAVazivuTableViewCellConfig whiteTableViewCellBlock();
    static RAVazivuGridViewConfig blackGridViewBlock();

private:
    RAVazivuConfigInternal();
    std::optional<platform::Rect> boundsForiPad_;
    int socialTheme_ = 1;
    RAVazivuGridViewConfig gridViewConfig_;
    RAVazivuNavigationBarConfig navigationbarConfig_;
    RAVazivuTableViewCellConfig tableViewCellConfig_;
    platform::Array snsPlatformNames_;
};

class RAVazivuConfig {
public:
    // The one instance; making it sets the shared toast position to the top of the screen (1000001).
    static RAVazivuConfig& shareInstance();

    static void setTheme(int theme);
    static void setSupportKestrelSSO(bool support);                       // counts "42"
    static void setSnsPlatformNames(platform::Array names);                // counts "29"
    static void setSupportedInterfaceOrientations(unsigned mask);          // counts "30"
    static void setFollowWeiboUids(platform::Dictionary uids);             // counts "31"
    static void setBoundsSizeForiPad(platform::Size size);                // counts "34"
    static void setShouldShareSynchronous(bool value);                     // counts "35"
    static void setShouldCommentWithShare(bool value);                     // counts "36"
    // Registers descriptors: each new key is entered (an untyped one gets the next free type from 33 on); a key
    // already registered is skipped. Counts "32".
    static void addSocialSnsPlatform(const std::vector<RAVazivuSnsPlatformPtr>& platforms);
    static void setDefaultColor(platform::Color color);                    // counts "33"
    static void setShouldCommentWithLocation(bool value);                  // counts "37"
    static void setShareGridViewTheme(RAVazivuGridViewConfig block);
    static void setNavigationBarConfig(RAVazivuNavigationBarConfig block);
    static void setTableViewCellConfig(RAVazivuTableViewCellConfig block);
    static void setFinishToastIsHidden(bool hidden, int position);

private:
    RAVazivuConfig();
};

// The text of the one log line of RAVazivuLoadSystemFrameworks.
inline constexpr const char* kRAVazivuSystemFrameworksLine =
    "optional system frameworks (QuartzCore, CoreLocation, MessageUI, Social): part of the platform, nothing to load";
// The share configuration's load-time initialiser: queues RAVazivuLoadSystemFrameworks on the global queue.
void RAVazivuConfigModuleInit();
// Loads the optional system frameworks: the platform's no-op, one log line.
void RAVazivuLoadSystemFrameworks();
