#pragma once
// The toast of the share screens: a short text over the application's window (`RAVazivuToaster`), with the shared
// settings the share configuration adjusts (`RAVazivuToasterSettings`).
//
// A toast is a dark rounded box (a button holding a label, the text in the 16-point system font within 280 × 60)
// over the application's first window, placed by gravity 45 points from the top or bottom edge, in the centre, or
// at a set point, and turned with the status-bar orientation. It fades in, hides after its duration (or a touch)
// and then leaves the window. A new toast replaces the box of the last one (window tag 6984678).
//
// A toast may show a picture: the settings hold pictures by toast type (written "%i"), placed above the text (image
// location 0) or left of it (1), 8 points in from the box's edge; the box grows around picture and text. Nothing in
// the application gives a toast a picture.

#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"

#include <map>

#include <memory>
#include <string>

namespace platform {
class View;
}

inline constexpr int kRAVazivuToastGravityTop = 1000001;
inline constexpr int kRAVazivuToastGravityBottom = 1000002;
inline constexpr int kRAVazivuToastGravityCenter = 1000003;
inline constexpr int kRAVazivuToastTag = 6984678;
inline constexpr int kRAVazivuToastTypeDefault = -99996;
inline constexpr double kRAVazivuToastEdgeDistance = 45;
inline constexpr double kRAVazivuToastFadeDuration = 0.2;

struct RAVazivuToasterSettings {
    int duration = 1000;  // milliseconds
    int gravity = kRAVazivuToastGravityCenter;
    platform::Point postition;
    bool isHidden = false;
    int imageLocation = 0;  // 0 the picture above the text, 1 left of it
    // Pictures by toast type written "%i" (nothing fills it in the application).
    std::map<std::string, platform::ImagePtr> images;

    // The shared settings: gravity centre, 1000 ms, shown.
    static RAVazivuToasterSettings& getSharedSettings();
    // A copy: gravity, duration, position and isHidden (neither the pictures nor their location).
    RAVazivuToasterSettings copy() const;
};

class RAVazivuToaster : public std::enable_shared_from_this<RAVazivuToaster> {
public:
    explicit RAVazivuToaster(std::string text) : text_(std::move(text)) {}
    static std::shared_ptr<RAVazivuToaster> makeText(std::string text) {
        return std::make_shared<RAVazivuToaster>(std::move(text));
    }

    const std::string& text() const { return text_; }
    // The toast's own settings, copied from the shared ones on first use.
    RAVazivuToasterSettings& theSettings();
    RAVazivuToaster& setDuration(int milliseconds);
    RAVazivuToaster& setGravity(int gravity);
    RAVazivuToaster& setGravity(int gravity, int offsetLeft, int offsetTop);
    RAVazivuToaster& setPostion(platform::Point position);

    // The box's centre in a window of that size for the status-bar orientation (1 portrait, 2 upside down, 3 and
    // 4 landscape), and its rotation.
    static platform::Point centerFor(int gravity, platform::Size window, int orientation, platform::Point position,
                                     int offsetLeft, int offsetTop);
    static double rotationFor(int orientation);

    // The box around a picture and a text, at the origin: picture above the text (location 0) (max(picture width,
    // text width) + 16, picture height + text height + 24); left of it (1) (picture width + text width + 24,
    // max(picture height, text height) + 16); any other location the zero rectangle.
    static platform::Rect toastFrameForImageSize(platform::Size image, int location, platform::Size text);
    // The picture's place in the box: centred 8 points below the top (location 0) or 8 points in from the left and
    // centred from top to bottom (1), at the picture's size; the zero rectangle when the toast's own settings hold
    // no picture for the type (or the toast has none of its own yet) or for any other location.
    platform::Rect frameForImage(int type, platform::Rect box) const;

    // Shows the toast (logged as "toast" with its text) unless its settings say hidden.
    void show();
    // Shows the toast of that type whatever the settings say, with the type's picture when the settings in use (the
    // toast's own, else the shared ones) hold one.
    void show(int type);
    // Fades the box out; then it leaves the window.
    void hideToast();
    // Takes the toast's view off its window.
    void removeToast();
    const std::shared_ptr<platform::View>& view() const { return view_; }

private:
    std::string text_;
    std::unique_ptr<RAVazivuToasterSettings> settings_;
    std::shared_ptr<platform::View> view_;
    int offsetLeft_ = 0;
    int offsetTop_ = 0;
};
