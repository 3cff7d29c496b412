/*
 * Slides the application's other windows off the screen and later brings back the ones it moved.
 * moveOthersOut splits them into those left alone, in the caller's list, and those to move, in
 * movedOut_. moveBack reads movedOut_ and empties it, so it has to come second.
 */
#include "jyconnect/screens/window_slide.h"

#include "jyconnect/Common/ks_api_tool.h"

#include "platform/ui/application.h"
#include "platform/ui/device.h"

#include <algorithm>
#include <string>

namespace {

// No corner of the frame lies on the screen (a point on the right or bottom edge is outside).
bool whollyOffScreen(const platform::Rect& frame, const platform::Rect& screen) {
    // A full-screen frame at the origin counts as on screen through its top-left corner alone; the
    // other three lie on excluded edges.
    return !screen.contains({frame.minX(), frame.minY()}) && !screen.contains({frame.maxX(), frame.minY()}) &&
           !screen.contains({frame.minX(), frame.maxY()}) && !screen.contains({frame.maxX(), frame.maxY()});
}

bool contains(const std::vector<std::shared_ptr<platform::Window>>& list, const std::shared_ptr<platform::Window>& w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

}  // namespace

void SdkWindowSlide::moveOthersOut(std::vector<std::shared_ptr<platform::Window>>& windowsArray, bool animated) {
    const auto screen = platform::Screen::main().bounds();
    const auto windows = platform::Application::shared().windows();
    for (const auto& window : windows) {
        if (!window || contains(windowsArray, window) || !KsApiTool::isSlidableWindow(*window)) continue;
        // Already hidden windows join the caller's list, so they are not recorded and moveBack
        // won't pull them into view.
        if (whollyOffScreen(window->frame(), screen)) windowsArray.push_back(window);
    }
    // The system's own windows (an alert on screen) stay where they are.
    for (const auto& window : windows) {
        if (window && !contains(windowsArray, window) && KsApiTool::isSlidableWindow(*window)) {
            movedOut_.push_back(window);
        }
    }
    KsApiTool::MoveAllWindowOutOfScreen(windowsArray, animated);
}

void SdkWindowSlide::moveBack(bool animated) {
    std::vector<std::shared_ptr<platform::Window>> stay;
    for (const auto& window : platform::Application::shared().windows()) {
        // A window destroyed since the slide locks to null and matches no live one.
        const bool moved = std::any_of(movedOut_.begin(), movedOut_.end(),
                                       [&](const std::weak_ptr<platform::Window>& w) { return w.lock() == window; });
        // Windows opened since the slide land here too.
        if (!moved) stay.push_back(window);
    }
    KsApiTool::MoveAllWindowIntoScreen(stay, animated);
    movedOut_.clear();
}
