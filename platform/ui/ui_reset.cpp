/*
 * Takes focus away from the current first responder, then resets the keyboard, the alerts and the
 * shared application in that order.
 */
#include "platform/ui/ui_reset.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"

namespace platform {

void resetUserInterface() {
    if (auto* responder = Responder::firstResponder()) responder->resignFirstResponder();
    Keyboard::reset();
    AlertView::reset();
    Application::shared().reset();
}

}  // namespace platform
