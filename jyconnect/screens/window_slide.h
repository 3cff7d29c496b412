#pragma once
// The slide of the application's windows while an SDK window is shown: every window on screen slides off to the
// right (KsApiTool), and exactly the windows that slid off come back when the SDK window closes; windows opened
// meanwhile, or already off screen, stay where they are, and so do the system's own windows (an alert or the open-in
// menu on screen, KsApiTool::isSlidableWindow; the keyboard is no window and never moves).

#include "platform/ui/window.h"

#include <memory>
#include <vector>

class SdkWindowSlide {
public:
    // Adds to `windowsArray` (which holds the SDK window) every counted window lying wholly off the screen, records
    // every other window and slides those off.
    void moveOthersOut(std::vector<std::shared_ptr<platform::Window>>& windowsArray, bool animated);
    // Slides back exactly the recorded windows that still exist and forgets them.
    void moveBack(bool animated);
    bool empty() const { return movedOut_.empty(); }

private:
    std::vector<std::weak_ptr<platform::Window>> movedOut_;
};
