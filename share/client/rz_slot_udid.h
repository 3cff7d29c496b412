#pragma once
// The share-service client's SlotUDID: a thin class over the shared implementation (sdk_common/slot_udid.h), with
// its own process cache. The analytics reporter's class works on the same record and slots under the same lock, so
// both agree on one identity. Errors have the domain "org.SlotUDID" (codes and texts in slot_udid.h).

#include "sdk_common/slot_udid.h"

#include <string>

class RZSlotUDID {
public:
    static std::string value();
    static std::string valueWithError(platform::Error* error);
    static void setOptOut(bool optOut);

    static platform::Dictionary getDictFromPasteboard(const platform::Pasteboard& pasteboard) {
        return sdk::SlotUDID::getDictFromPasteboard(pasteboard);
    }
    static platform::Status setDictForPasteboard(const platform::Dictionary& record, platform::Pasteboard& pasteboard) {
        return sdk::SlotUDID::setDictForPasteboard(record, pasteboard);
    }
    static std::string generateFreshSlotUDID() { return sdk::SlotUDID::generateFreshSlotUDID(); }

    // Forgets the process cache (tests simulate a new process with it).
    static void clearCacheForTesting();

private:
    static sdk::SlotUDID& shared();
};
