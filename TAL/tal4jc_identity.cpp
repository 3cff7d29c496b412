// The device's identity and network interface, as the reporter reads them from the platform.

#include "TAL/tal4jc_helper.h"
#include "TAL/tal4jc_slot_udid.h"

#include "platform/core/format.h"
#include "platform/ui/device.h"

#include <algorithm>

namespace {
constexpr const char* kWiFiInterface = "en0";

std::optional<platform::NetworkInterface> wifiInterface() {
    const auto interfaces = platform::Device::networkInterfaces();
    auto it = std::find_if(interfaces.begin(), interfaces.end(),
                           [](const platform::NetworkInterface& i) { return i.name == kWiFiInterface; });
    if (it == interfaces.end()) return std::nullopt;
    return *it;
}
}  // namespace

std::string tal4jcMachineIdentifier() { return platform::Device::current().machine(); }
std::string tal4jcDeviceIdentifier() { return TAL4JCSlotUDID::value(); }

std::string TAL4JCHelper::getMacAddress() {
    const auto interface = wifiInterface();
    if (!interface) return "if_nametoindex failure";
    // An interface without a link-level address has nothing for the interface list query to return.
    if (!interface->hardwareAddress) return "sysctl msgBuffer failure";
    const auto& a = *interface->hardwareAddress;
    return platform::format("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
}

bool TAL4JCHelper::isWiFiAvailable() {
    const auto interface = wifiInterface();
    return interface && interface->ipv4 && !interface->loopback;
}
