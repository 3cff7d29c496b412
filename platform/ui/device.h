#pragma once
// The device the program runs on: its screen (size in points, scale, pixel mode) and its system version.
//
// A device profile is chosen once when the program starts (Device::select("iphone5-ios7")); tests choose one per
// test. Until a profile is chosen, "iphone5-ios7" is in force. The three tests the screens use to pick nibs and frames
// answer consistently from the profile:
//   - screen height:   Screen::main().bounds().height() == 568
//   - pixel mode:      Screen::main().hasCurrentMode() && Screen::main().currentModeSize() == Size{640, 1136}
//   - system version:  Device::current().systemVersionFloat() >= 7.0f
//
// Profiles:
//   name            points     scale  pixel mode   system  machine ("hw.machine")
//   iphone3-ios6    320 x 480  1      320 x 480    "6.1"   "iPhone2,1"
//   iphone4-ios6    320 x 480  2      640 x 960    "6.1"   "iPhone3,1"
//   iphone4-ios7    320 x 480  2      640 x 960    "7.0"   "iPhone3,1"
//   iphone5-ios6    320 x 568  2      640 x 1136   "6.1"   "iPhone5,2"
//   iphone5-ios7    320 x 568  2      640 x 1136   "7.0"   "iPhone5,2"
//   iphone6-ios8    375 x 667  2      750 x 1334   "8.0"   "iPhone7,2"
//   ipad2-ios7      768 x 1024 1      768 x 1024   "7.0"   "iPad2,1"    model "iPad", interface idiom pad (1)
//
// The iPad profile is for the libraries' tests and checks: an application built for the iPhone still reports the
// phone idiom on an iPad, so a program made only of iPhone screens refuses it (HostOptions::checkDevice).
//
// The device's network interfaces are simulated too (Device::networkInterfaces): what libraries read as the
// interface list and the WiFi hardware address comes from that table, never from the Linux machine, so results are
// the same everywhere and no real address leaves the machine. The default table is the loopback interface "lo0"
// (127.0.0.1) and "en0" (IPv4 192.168.1.20, hardware address 02:00:5E:10:00:01).

#include "platform/core/result.h"
#include "platform/graphics/geometry.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DeviceProfile {
    std::string name;
    Size screenSize;      // points, portrait
    double scale = 1;     // pixels per point
    Size pixelSize;       // the screen's current mode, pixels
    std::string systemVersion;
    std::string model = "iPhone";
    std::string systemName = "iPhone OS";
    std::string deviceName = "iPhone";
    std::string machine;  // the machine identifier the system information value "hw.machine" gives
    int idiom = 0;        // the user-interface idiom: 0 phone, 1 pad
};

// One simulated network interface.
struct NetworkInterface {
    std::string name;                    // "en0", "pdp_ip0", "lo0", ...
    std::optional<std::string> ipv4;     // dotted IPv4 address, when the interface has one
    bool loopback = false;
    // The link-level (hardware) address, when the interface has one.
    std::optional<std::array<std::uint8_t, 6>> hardwareAddress;
    bool operator==(const NetworkInterface&) const = default;
};

// Posted (with the device as object) when Device::setOrientation changes the orientation.
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6
};

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

class Device {
public:
    // Every known profile, in the table's order.
    static const std::vector<DeviceProfile>& profiles();
    // The profile with that name, or nullptr.
    static const DeviceProfile* findProfile(std::string_view name);
    // Makes the named profile current (and resets the orientation to portrait). An unknown name is an error
    // (domain "Device", code 1) and leaves the current profile as it was.
    static Status select(std::string_view name);
    static const DeviceProfile& profile();

    static Device& current();

    const std::string& systemVersion() const;
    // The version text read as a number the way the platform's float reading of a string does: leading white space,
    // an optional sign, digits with at most one decimal point (so "6.1.3" reads as 6.1), an optional exponent; 0 when
    // the text does not start with a number.
    float systemVersionFloat() const;
    const std::string& model() const;
    const std::string& systemName() const;
    const std::string& name() const;
    // The profile's idiom.
    UserInterfaceIdiom userInterfaceIdiom() const;
    // The profile's machine identifier ("iPhone5,2").
    const std::string& machine() const;

    // The simulated interface table (see the top of this file). Safe to use from any thread; tests replace the table
    // and restore the default with resetNetworkInterfaces().
    static std::vector<NetworkInterface> networkInterfaces();
    static void setNetworkInterfaces(std::vector<NetworkInterface> interfaces);
    static void resetNetworkInterfaces();
    static std::vector<NetworkInterface> defaultNetworkInterfaces();

    DeviceOrientation orientation() const { return orientation_; }
    void setOrientation(DeviceOrientation orientation);

private:
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

// The float reading of a text described at systemVersionFloat (also useful to callers).
float floatValueOf(std::string_view text);

class Screen {
public:
    static Screen& main();

    // (0, 0, width, height) in points.
    Rect bounds() const;
    double scale() const;
    // The screen can tell its current mode (always true on the phones we model).
    bool hasCurrentMode() const { return true; }
    // Pixel size of the current mode.
    Size currentModeSize() const;
    // The bounds minus the status bar when it is shown (20 points at the top).
    Rect applicationFrame() const;
};

}  // namespace platform
