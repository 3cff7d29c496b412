#pragma once
// The toast of the share screens: a short text over the application's window (`RAVazivuToaster`), with the shared
// settings the share configuration adjusts (`RAVazivuToasterSettings`).
//
// What is here is what the share client uses: making a toast with a text, its own settings copied from the shared
// ones, show (nothing while hidden) and removeToast. The toast's box is a label added to the key window; its layout
// by gravity, images and the fade come with the share screens.

#include "platform/graphics/geometry.h"

#include <memory>
#include <string>

namespace platform {
class View;
}

inline constexpr int kRAVazivuToastGravityTop = 1000001;
inline constexpr int kRAVazivuToastGravityBottom = 1000002;
inline constexpr int kRAVazivuToastGravityCenter = 1000003;

struct RAVazivuToasterSettings {
    int duration = 1000;  // milliseconds
    int gravity = kRAVazivuToastGravityCenter;
    platform::Point postition;
    bool isHidden = false;
    int imageLocation = 0;

    // The shared settings: gravity centre, 1000 ms, shown.
    static RAVazivuToasterSettings& getSharedSettings();
    // A copy: gravity, duration, position and isHidden.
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

    // Shows the toast (logged as "toast" with its text) unless its settings say hidden.
    void show();
    // Takes the toast's view off its window.
    void removeToast();
    const std::shared_ptr<platform::View>& view() const { return view_; }

private:
    std::string text_;
    std::unique_ptr<RAVazivuToasterSettings> settings_;
    std::shared_ptr<platform::View> view_;
};
