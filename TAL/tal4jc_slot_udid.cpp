/*
 * Forwards each call to one sdk::SlotUDID, built on first use and kept for the process, so all
 * callers share its cache.
 */
#include "TAL/tal4jc_slot_udid.h"

sdk::SlotUDID& TAL4JCSlotUDID::shared() {
    static sdk::SlotUDID slotUdid;
    return slotUdid;
}

std::string TAL4JCSlotUDID::value() { return shared().value(); }
std::string TAL4JCSlotUDID::valueWithError(platform::Error* error) { return shared().valueWithError(error); }
void TAL4JCSlotUDID::setOptOut(bool optOut) { shared().setOptOut(optOut); }
void TAL4JCSlotUDID::clearCacheForTesting() { shared().clearCache(); }
