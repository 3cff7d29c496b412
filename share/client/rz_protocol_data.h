#pragma once
// The device values the share-service client sends with every request and writes into its log lines, each as text.
// They come from the simulated device (platform/ui/device.h: the profile's machine identifier and system version, the
// simulated network interfaces), never from the Linux machine, so they are the same on every run.
//
//   deviceMacString     hardware address of "en0" as "%02X:%02X:%02X:%02X:%02X:%02X", or nothing (console line
//                       "Error: if_nametoindex error" when there is no "en0", "Error: sysctl, take 2" when it has no
//                       hardware address)
//   slotUDIDString      RZSlotUDID::value()
//   accessString        "WiFi" (simulator models, or an IPv4 "en0"), "CellNetwork" (another non-loopback IPv4
//                       interface), "" (none)
//   deviceModelString   the machine identifier ("iPhone5,2")
//   osString            "iOS";  osVersionString the system version
//   timeMSString        clock time "HH:mm:ss.SSS", timeString "HH:mm:ss", dateString "yyyy-MM-dd" (local time zone)
//   deviceIDVendorString ""  (the simulated system offers no vendor identifier)
//   UUIDString          a new random UUID; UUIDMD5String its upper-case MD5
//   orientationString   "0" for portrait and upside down, "1" otherwise;  isPad  the pad idiom
//   latString, lngString, cpuString  ""

#include <optional>
#include <string>
#include <string_view>

class RZProtocolData {
public:
    static std::optional<std::string> deviceMacString();
    static std::string slotUDIDString();
    static std::string accessString();
    static std::string deviceModelString();
    static std::string osString() { return "iOS"; }
    static std::string osVersionString();
    static std::string timeMSString();
    static std::string timeString();
    static std::string dateString();
    static std::string deviceIDVendorString() { return {}; }
    static std::string UUIDString();
    static std::string UUIDMD5String();
    static std::string md5Value(std::string_view text);
    static std::string orientationString();
    static bool isPad();
    static std::string latString() { return {}; }
    static std::string lngString() { return {}; }
    static std::string cpuString() { return {}; }
};
