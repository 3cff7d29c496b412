#pragma once
// The SlotUDID device identity, shared by every client library that needs one: a 40-character lower-case
// hexadecimal identity that the applications of one device agree on through 100 shared, persistent named pasteboards
// (the slots), with a local copy in the application's user defaults and an opt-out.
//
// The share-service client (`RZSlotUDID`) and the analytics reporter (`TAL4JCSlotUDID`) are thin classes over one
// SlotUDID object each: each object keeps its own process cache (the value its first call produced), while the
// computation, the record format and the slots are the same. One process-wide lock covers every computation and
// opt-out of every SlotUDID object, so two libraries asking at once on first launch (the share client on the main
// thread, the analytics reporter on its own) make one identity and agree on it.
//
// Record (user defaults "SlotUDID", and each slot as a keyed archive of the dictionary under the pasteboard type
// "org.SlotUDID"):
//   "SlotUDID"           string, the identity (40 lower-case hex digits)
//   "SlotUDID_appUID"    string, the UUID text of the application that wrote the record
//   "SlotUDID_createdTS" date, when the record was made
//   "SlotUDID_slot"      string, the name of the slot this application writes ("org.SlotUDID.slot.N")
//   "SlotUDID_optOutTS"  date, present only while opted out
// The top-level user-defaults key "SlotUDID_appUID" is read as the application identifier but never written.
//
// A user-defaults "SlotUDID" value that is not a dictionary is replaced by a new record (it would otherwise block
// every update).
//
// Errors (valueWithError) have the domain "org.SlotUDID"; the message is the description text:
//   0  "SlotUDID in cache from first call" or "SlotUDID succesfully retrieved"
//   1  "Application with unique id <appUID> is opted-out from SlotUDID as of <date>" (the value is 40 zeros)
//   2  "Found a discrepancy between stored SlotUDID (reliable) and redundant copies; one of the apps on the device is
//      most likely corrupting the SlotUDID protocol" (the value is the local one)
// Codes 1 and 2 still come with a value; the value is never empty.
//
// Sources: the UUID text and the random 32-bit number of a fresh identity come from replaceable sources (tests make
// identities deterministic with setSlotUDIDSources).

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
class Pasteboard;
}

namespace sdk {

inline constexpr const char* kSlotUDIDErrorDomain = "org.SlotUDID";
inline constexpr const char* kSlotUDIDDefaultsKey = "SlotUDID";
inline constexpr const char* kSlotUDIDAppUIDKey = "SlotUDID_appUID";
inline constexpr const char* kSlotUDIDCreatedKey = "SlotUDID_createdTS";
inline constexpr const char* kSlotUDIDSlotKey = "SlotUDID_slot";
inline constexpr const char* kSlotUDIDOptOutKey = "SlotUDID_optOutTS";
inline constexpr const char* kSlotUDIDPasteboardType = "org.SlotUDID";
inline constexpr const char* kSlotUDIDSlotPrefix = "org.SlotUDID.slot.";
inline constexpr int kSlotUDIDSlotCount = 100;

struct SlotUDIDSources {
    std::function<std::string()> uuid;         // a new UUID's canonical text (36 characters)
    std::function<std::uint32_t()> random32;   // a random 32-bit number
};
// Replaces the sources for the whole process; a missing function falls back to the platform's (platform::uuidString,
// platform::randomBytes). resetSlotUDIDSources() goes back to the platform's.
void setSlotUDIDSources(SlotUDIDSources sources);
void resetSlotUDIDSources();

// The slot pasteboard's name: "org.SlotUDID.slot." followed by the number.
std::string slotUDIDSlotName(int slot);

// MD5 of the UUID text as 32 lower-case hex digits, then the random number modulo 4294967295 as 8 lower-case hex
// digits (40 characters).
std::string slotUDIDFromParts(const std::string& uuidText, std::uint32_t random);

class SlotUDID {
public:
    SlotUDID() = default;
    SlotUDID(const SlotUDID&) = delete;
    SlotUDID& operator=(const SlotUDID&) = delete;

    // The identity; never empty.
    std::string value();
    // The identity, and when `error` is given the code and text described above.
    std::string valueWithError(platform::Error* error);
    // Records (true) or withdraws (false) the opt-out in the local record and clears this object's process cache.
    // The slots are not rewritten.
    void setOptOut(bool optOut);

    // Forgets this object's process cache (tests simulate a new process with it).
    void clearCache();

    // The record archived in the pasteboard under "org.SlotUDID"; empty when there is none or it is not an archived
    // dictionary.
    static platform::Dictionary getDictFromPasteboard(const platform::Pasteboard& pasteboard);
    // Archives the record into the pasteboard under "org.SlotUDID".
    static platform::Status setDictForPasteboard(const platform::Dictionary& record, platform::Pasteboard& pasteboard);
    // A fresh identity from the sources.
    static std::string generateFreshSlotUDID();

    // The lock every SlotUDID object holds while it computes or changes the opt-out.
    static std::recursive_mutex& processLock();

private:
    std::optional<std::string> cache_;  // guarded by processLock()
};

}  // namespace sdk
