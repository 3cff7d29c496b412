/*
 * Keeps the focus of the whole process in one raw pointer: taking it first makes the present
 * holder resign, and a holder that is destroyed clears it.
 */
#include "platform/ui/responder.h"

namespace platform {

namespace {
Responder* gFirstResponder = nullptr;
}

Responder::~Responder() {
    if (gFirstResponder == this) gFirstResponder = nullptr;
}

bool Responder::becomeFirstResponder() {
    if (gFirstResponder == this) return true;
    if (!canBecomeFirstResponder()) return false;
    if (gFirstResponder && !gFirstResponder->resignFirstResponder()) return false;
    gFirstResponder = this;
    didBecomeFirstResponder();
    return true;
}

bool Responder::resignFirstResponder() {
    if (gFirstResponder != this) return true;
    if (!canResignFirstResponder()) return false;
    // Cleared before the hook runs, so the hook already finds no first responder.
    gFirstResponder = nullptr;
    didResignFirstResponder();
    return true;
}

bool Responder::isFirstResponder() const { return gFirstResponder == this; }

Responder* Responder::firstResponder() { return gFirstResponder; }

}  // namespace platform
