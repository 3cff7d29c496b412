#pragma once
// The fixture of the control tests: a fresh virtual clock, a fresh application on the iphone5-ios7 profile, empty nib
// and storyboard registries, no keyboard, no alerts, no first responder, and a log capture.

#include "platform/core/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include "tests/support/ui_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace controlstest {

class ControlsTest : public testsupport::UiTest {
protected:
    // A solid image of `width` x `height` pixels.
    static platform::ImagePtr solidImage(int width, int height, platform::Rgba colour, double scale = 1) {
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < width * height; ++i) {
            pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
        }
        return platform::Image::fromRgba(width, height, std::move(pixels), scale).value();
    }

};

// Records the names of notifications (with their user info) posted while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(std::vector<std::string> names) {
        for (auto& name : names) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const platform::Notification& n) { posted.push_back(n); });
        }
    }
    ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& n : posted) out.push_back(n.name);
        return out;
    }

    std::vector<platform::Notification> posted;
};

}  // namespace controlstest
