#pragma once
// TAL4JCSlotUDID: the analytics reporter's device identifier, a thin class over the one SlotUDID implementation
// (sdk_common/slot_udid.h) with the reporter's own process cache. The share client's class works on the same
// user-defaults record and slots under the same lock, so both give the same identifier in one process. The slot
// helpers (reading and writing a slot's record, a fresh identifier) are sdk::SlotUDID's own class operations.

#include "sdk_common/slot_udid.h"

#include <string>

class TAL4JCSlotUDID {
public:
    static std::string value();
    static std::string valueWithError(platform::Error* error);
    static void setOptOut(bool optOut);

    // Forgets the process cache (tests simulate a new process with it).
    static void clearCacheForTesting();

private:
    static sdk::SlotUDID& shared();
};
