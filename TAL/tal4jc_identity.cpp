#include "TAL/tal4jc_helper.h"

#include "TAL/tal4jc_dispatcher.h"

#include "platform/ui/device.h"

// Placeholders until the device profile's machine identifier and the shared SlotUDID are available.
std::string tal4jcMachineIdentifier() { return platform::Device::profile().deviceName; }
std::string tal4jcDeviceIdentifier() { return std::string(40, '0'); }

std::string TAL4JCHelper::getMacAddress() { return "if_nametoindex failure"; }
bool TAL4JCHelper::isWiFiAvailable() { return false; }

// Placeholder until the platform's synchronous URL loading is available: every upload fails, the events stay stored.
bool TAL4JCDispatcher::nsRequest(const platform::Bytes&, std::optional<platform::Bytes>*) { return false; }
