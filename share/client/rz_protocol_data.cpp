/*
 * Builds each text value afresh on every call from the platform's device, interface list and
 * clock; nothing is kept here. The three time strings share localNow, but each reads the clock
 * itself, so a date and a time fetched by two calls can straddle midnight. md5Value goes through
 * RZUtils, whose log lines in turn take their time from timeMSString.
 */
#include "share/client/rz_protocol_data.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/runloop/clock.h"
#include "platform/ui/device.h"
#include "share/client/rz_slot_udid.h"
#include "share/client/rz_utils.h"

#include <cmath>
#include <ctime>

namespace {

// The clock time in the local time zone, and its milliseconds.
std::tm localNow(int* milliseconds) {
    // Shifts a clock counted from 2001-01-01 UTC to the 1970 epoch that localtime_r expects.
    const double unix = platform::Clock::current() + 978307200.0;
    const double whole = std::floor(unix);
    // Cut, not rounded: a fraction of 0.9996 gives 999, so the milliseconds never need a carry
    // into the seconds.
    if (milliseconds) *milliseconds = static_cast<int>(std::floor((unix - whole) * 1000));
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm tm{};
    // Fills the caller's own tm, so threads logging at once share no buffer.
    localtime_r(&seconds, &tm);
    return tm;
}

}  // namespace

std::optional<std::string> RZProtocolData::deviceMacString() {
    for (const auto& interface : platform::Device::networkInterfaces()) {
        if (interface.name != "en0") continue;
        if (!interface.hardwareAddress) {
            platform::consoleLog("Error: sysctl, take 2");
            return std::nullopt;
        }
        const auto& a = *interface.hardwareAddress;
        return platform::format("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    platform::consoleLog("Error: if_nametoindex error\n");
    return std::nullopt;
}

std::string RZProtocolData::slotUDIDString() { return RZSlotUDID::value(); }

std::string RZProtocolData::accessString() {
    const auto& device = platform::Device::current();
    // Tested before the interfaces, so these models report WiFi even with no network.
    if (device.model() == "iPhone Simulator" || device.machine() == "x86_64" || device.machine() == "i386") {
        return "WiFi";
    }
    bool any = false;
    for (const auto& interface : platform::Device::networkInterfaces()) {
        // An "en0" without IPv4 is skipped too; another addressed interface then yields
        // "CellNetwork".
        if (!interface.ipv4 || interface.loopback) continue;
        if (interface.name == "en0") return "WiFi";
        // Only noted, since "en0" may still follow in the list and takes precedence.
        any = true;
    }
    return any ? "CellNetwork" : "";
}

std::string RZProtocolData::deviceModelString() { return platform::Device::current().machine(); }
std::string RZProtocolData::osVersionString() { return platform::Device::current().systemVersion(); }

std::string RZProtocolData::timeMSString() {
    int ms = 0;
    const std::tm tm = localNow(&ms);
    return platform::format("%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

std::string RZProtocolData::timeString() {
    const std::tm tm = localNow(nullptr);
    return platform::format("%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string RZProtocolData::dateString() {
    const std::tm tm = localNow(nullptr);
    // tm_year counts from 1900 and tm_mon from 0: 114 and 2 print as 2014-03.
    return platform::format("%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string RZProtocolData::UUIDString() { return platform::uuidString(); }
// Hashes a UUID made for this call, so it never matches an earlier UUIDString().
std::string RZProtocolData::UUIDMD5String() { return md5Value(UUIDString()); }
std::string RZProtocolData::md5Value(std::string_view text) { return RZUtils::md5Value(text); }

std::string RZProtocolData::orientationString() {
    const auto orientation = platform::Device::current().orientation();
    return orientation == platform::DeviceOrientation::Portrait ||
                   orientation == platform::DeviceOrientation::PortraitUpsideDown
               ? "0"
               : "1";
}

bool RZProtocolData::isPad() {
    return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad;
}
