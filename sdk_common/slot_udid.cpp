/*
 * Settles on one 40-character identity for the device from a record in the application's user
 * defaults and the copies left in numbered shared pasteboards. valueWithError() does the work: it
 * answers from the object's cache if it can, otherwise reads the local record, counts the votes in
 * the slots, picks an identity, fills a free slot when this application needs one and saves the
 * record. The local identity outranks the votes, and a fresh one is generated only when neither
 * gives an answer. processLock() is held throughout, while a separate mutex guards the replaceable
 * sources.
 */
#include "sdk_common/slot_udid.h"

#include "platform/core/format.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plist/keyed_archive.h"
#include "platform/runloop/clock.h"
#include "platform/system/pasteboard.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sdk {

using platform::Dictionary;
using platform::Value;

namespace {

std::mutex gSourcesMutex;
SlotUDIDSources gSources;

std::string newUuid() {
    std::function<std::string()> source;
    {
        // The source is copied under the lock and called after it is released: gSourcesMutex is
        // not recursive, so a source that itself called setSlotUDIDSources() would otherwise
        // deadlock.
        std::lock_guard lock(gSourcesMutex);
        source = gSources.uuid;
    }
    return source ? source() : platform::uuidString();
}

std::uint32_t newRandom() {
    std::function<std::uint32_t()> source;
    {
        std::lock_guard lock(gSourcesMutex);
        source = gSources.random32;
    }
    if (source) return source();
    platform::Bytes bytes = platform::randomBytes(4);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

std::string stringIn(const Dictionary& record, const char* key) { return record.get(key).toString(); }

}  // namespace

void setSlotUDIDSources(SlotUDIDSources sources) {
    std::lock_guard lock(gSourcesMutex);
    gSources = std::move(sources);
}

void resetSlotUDIDSources() { setSlotUDIDSources({}); }

std::string slotUDIDSlotName(int slot) { return platform::format("%s%d", kSlotUDIDSlotPrefix, slot); }

// The modulo changes a single input: 4294967295 becomes 0 and prints as "00000000", while 255
// stays 255 and prints as "000000ff". Zero padding keeps the total at 32 + 8 = 40 characters.
std::string slotUDIDFromParts(const std::string& uuidText, std::uint32_t random) {
    return platform::md5Hex(uuidText, platform::HexCase::Lower) +
           platform::format("%08lx", static_cast<unsigned long>(random % 4294967295u));
}

std::string SlotUDID::generateFreshSlotUDID() { return slotUDIDFromParts(newUuid(), newRandom()); }

// Recursive because setOptOut() calls value() while it already holds the lock; a plain mutex would
// deadlock there.
std::recursive_mutex& SlotUDID::processLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Other applications write these pasteboards too, so missing data, an undecodable archive and a
// non-dictionary all come back as an empty record, which the slot scan treats as free.
Dictionary SlotUDID::getDictFromPasteboard(const platform::Pasteboard& pasteboard) {
    auto data = pasteboard.dataForPasteboardType(kSlotUDIDPasteboardType);
    if (!data) return {};
    auto record = platform::unarchiveValue(data->view());
    if (!record || !record->isDictionary()) return {};
    return *record->dictionaryIf();
}

platform::Status SlotUDID::setDictForPasteboard(const Dictionary& record, platform::Pasteboard& pasteboard) {
    auto archived = platform::archive(Value(record));
    if (!archived) return archived.error();
    return pasteboard.setData(*archived, kSlotUDIDPasteboardType);
}

std::string SlotUDID::value() { return valueWithError(nullptr); }

void SlotUDID::clearCache() {
    std::lock_guard lock(processLock());
    cache_.reset();
}

std::string SlotUDID::valueWithError(platform::Error* error) {
    std::lock_guard lock(processLock());
    auto report = [error](std::int64_t code, std::string text) {
        if (error) *error = platform::Error{kSlotUDIDErrorDomain, code, std::move(text)};
    };
    // A cached answer reports code 0 whatever code the computing call gave, so an opt-out or a
    // discrepancy is reported only by a call that computes.
    if (cache_) {
        report(0, "SlotUDID in cache from first call");
        return *cache_;
    }

    auto defaults = platform::UserDefaults::standard();
    // A record the process could not read (out of descriptors, say) decides nothing: the identity is answered from
    // the slots without taking one or storing anything, and asked again at the next call.
    const bool recordRead = defaults->readState().ok();
    std::string appUID = defaults->stringForKey(kSlotUDIDAppUIDKey).value_or("");
    if (appUID.empty()) appUID = newUuid();

    // The local record. A value that is not a dictionary counts as no record and is replaced below.
    std::optional<Dictionary> record = defaults->dictionaryForKey(kSlotUDIDDefaultsKey);
    std::string localIdentity, ownSlot;
    std::optional<platform::Date> optOutDate;
    if (record) {
        localIdentity = stringIn(*record, kSlotUDIDDefaultsKey);
        ownSlot = stringIn(*record, kSlotUDIDSlotKey);
        if (auto* date = record->get(kSlotUDIDOptOutKey).dateIf()) optOutDate = *date;
    }
    bool optedOut = optOutDate.has_value();

    // The slots: the lowest free one, the votes for each identity (in the order first met), this app's own slot.
    int availableSlot = -1;
    std::vector<std::pair<std::string, int>> votes;
    std::vector<std::string> names;
    for (int n = 0; n < kSlotUDIDSlotCount; ++n) names.push_back(slotUDIDSlotName(n));
    const std::vector<bool> present = platform::Pasteboard::exist(names);  // most slots do not exist
    for (int n = 0; n < kSlotUDIDSlotCount; ++n) {
        const std::string& name = names[static_cast<std::size_t>(n)];
        auto pasteboard = present[static_cast<std::size_t>(n)] ? platform::Pasteboard::withName(name, false) : nullptr;
        const Dictionary slotRecord = pasteboard ? getDictFromPasteboard(*pasteboard) : Dictionary{};
        const Value& identity = slotRecord.get(kSlotUDIDDefaultsKey);
        if (!identity.isString()) {
            if (availableSlot < 0) availableSlot = n;
        } else {
            auto it = std::find_if(votes.begin(), votes.end(), [&](auto& v) { return v.first == *identity.stringIf(); });
            if (it == votes.end()) {
                votes.emplace_back(*identity.stringIf(), 1);
            } else {
                ++it->second;
            }
        }
        if (stringIn(slotRecord, kSlotUDIDAppUIDKey) == appUID) {
            ownSlot = name;
            if (optedOut) {
                const platform::Date* date = slotRecord.get(kSlotUDIDOptOutKey).dateIf();
                optedOut = date != nullptr;
                if (date) optOutDate = *date;
            }
        }
    }
    std::string mostReliable;
    int best = 0;
    for (auto& [identity, count] : votes) {
        // Strictly greater, so on a tie the identity first met in slot order wins: A in slots 0
        // and 3 with B in 1 and 2 gives A, while a third B gives B.
        if (count > best) {
            best = count;
            mostReliable = identity;
        }
    }

    bool save = false;
    bool compromised = false;
    std::string result;
    // The stored identity is kept even when the slots outvote it; they can only mark it
    // compromised. With A stored locally and votes of 3 for B and 1 for A, the result is A with
    // code 2.
    if (!localIdentity.empty()) {
        result = localIdentity;
        compromised = !mostReliable.empty() && mostReliable != localIdentity;
    } else {
        result = mostReliable.empty() ? generateFreshSlotUDID() : mostReliable;
        if (!record) {
            record = Dictionary{{kSlotUDIDDefaultsKey, Value(result)},
                                {kSlotUDIDAppUIDKey, Value(appUID)},
                                {kSlotUDIDCreatedKey, Value(platform::Date{platform::Clock::current()})}};
        } else {
            // A record without an identity (damaged) takes the one settled on, so the next launch agrees.
            record->set(kSlotUDIDDefaultsKey, Value(result));
        }
        save = true;
    }

    // A slot is written when this application has none, or when its own slot is the lowest free
    // one and so no longer holds an identity. If its slot is 3, still filled, and 5 is the lowest
    // free, nothing is written. The record has a value by now: it was either read or built above.
    if (recordRead && availableSlot >= 0 && (ownSlot.empty() || ownSlot == slotUDIDSlotName(availableSlot))) {
        const std::string name = slotUDIDSlotName(availableSlot);
        if (auto pasteboard = platform::Pasteboard::withName(name, true)) {
            (void)pasteboard->setPersistent(true);
            // The slot name goes into the record before archiving, so the slot's copy and the
            // local one both carry it.
            record->set(kSlotUDIDSlotKey, Value(name));
            (void)setDictForPasteboard(*record, *pasteboard);
            save = true;
        }
    }
    if (save && recordRead) (void)defaults->setDictionary(kSlotUDIDDefaultsKey, *record);

    // optedOut is true only while optOutDate holds a value, so the dereference below is valid.
    // Only the answer is masked; the record and slot above were handled with the real identity.
    if (optedOut) {
        result = std::string(40, '0');
        report(1, platform::format("Application with unique id %s is opted-out from SlotUDID as of %s", appUID.c_str(),
                                   platform::describe(Value(*optOutDate)).c_str()));
    } else if (compromised) {
        report(2, "Found a discrepancy between stored SlotUDID (reliable) and redundant copies; one of the apps on the "
                  "device is most likely corrupting the SlotUDID protocol");
    } else {
        report(0, "SlotUDID succesfully retrieved");
    }
    if (recordRead) cache_ = result;
    return result;
}

// value() runs first so that, on a first launch, a record with its identity exists before the date
// is added to it. The cached answer is dropped last, which makes the next call compute again.
void SlotUDID::setOptOut(bool optOut) {
    std::lock_guard lock(processLock());
    (void)value();
    auto defaults = platform::UserDefaults::standard();
    Dictionary record = defaults->dictionaryForKey(kSlotUDIDDefaultsKey).value_or(Dictionary{});
    if (optOut) {
        record.set(kSlotUDIDOptOutKey, Value(platform::Date{platform::Clock::current()}));
    } else {
        record.remove(kSlotUDIDOptOutKey);
    }
    (void)defaults->setDictionary(kSlotUDIDDefaultsKey, record);
    cache_.reset();
}

}  // namespace sdk
