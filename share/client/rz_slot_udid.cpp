/*
 * Forwards every call to one sdk::SlotUDID, built on first use and kept for the process, so all
 * callers share its cache.
 */
#include "share/client/rz_slot_udid.h"

sdk::SlotUDID& RZSlotUDID::shared() {
    static sdk::SlotUDID slotUdid;
    return slotUdid;
}

std::string RZSlotUDID::value() { return shared().value(); }
std::string RZSlotUDID::valueWithError(platform::Error* error) { return shared().valueWithError(error); }
void RZSlotUDID::setOptOut(bool optOut) { shared().setOptOut(optOut); }
void RZSlotUDID::clearCacheForTesting() { shared().clearCache(); }
