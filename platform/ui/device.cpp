/*
 * Answers questions about the simulated device and its screen from one current profile, chosen
 * from a fixed table. Device and Screen copy nothing from the profile: their getters read it on
 * each call, so a select shows up in both at once. Orientation is held by the single Device
 * object, and the network interface table is separate state behind its own mutex.
 */
#include "platform/ui/device.h"

#include "platform/foundation/notification_center.h"
#include "platform/ui/application.h"

#include <cctype>
#include <cmath>
#include <mutex>

namespace platform {

namespace {

std::vector<DeviceProfile> makeProfiles() {
    // Fills only what differs between phones; model, system name, device name and idiom keep the
    // defaults of DeviceProfile. In each row the pixel size equals points times scale, for example
    // 320 x 568 at 2 gives 640 x 1136.
    auto profile = [](std::string name, Size points, double scale, Size pixels, std::string version,
                      std::string machine) {
        DeviceProfile p;
        p.machine = std::move(machine);
        p.name = std::move(name);
        p.screenSize = points;
        p.scale = scale;
        p.pixelSize = pixels;
        p.systemVersion = std::move(version);
        return p;
    };
    // Built apart from the list because it must replace the phone defaults for model, device name
    // and idiom.
    DeviceProfile ipad = profile("ipad2-ios7", {768, 1024}, 1, {768, 1024}, "7.0", "iPad2,1");
    ipad.model = "iPad";
    ipad.deviceName = "iPad";
    ipad.idiom = static_cast<int>(UserInterfaceIdiom::Pad);
    return {
        profile("iphone3-ios6", {320, 480}, 1, {320, 480}, "6.1", "iPhone2,1"),
        profile("iphone4-ios6", {320, 480}, 2, {640, 960}, "6.1", "iPhone3,1"),
        profile("iphone4-ios7", {320, 480}, 2, {640, 960}, "7.0", "iPhone3,1"),
        profile("iphone5-ios6", {320, 568}, 2, {640, 1136}, "6.1", "iPhone5,2"),
        profile("iphone5-ios7", {320, 568}, 2, {640, 1136}, "7.0", "iPhone5,2"),
        profile("iphone6-ios8", {375, 667}, 2, {750, 1334}, "8.0", "iPhone7,2"),
        ipad,
    };
}

// Must match a name in makeProfiles, since profile() dereferences the lookup's result.
const std::string kDefaultProfile = "iphone5-ios7";
// Points into the table held by profiles(). Null until select succeeds or profile() is first
// called.
const DeviceProfile* gProfile = nullptr;

std::mutex gInterfacesMutex;
// An empty vector set here is a real answer, meaning no interfaces, and differs from nothing.
std::optional<std::vector<NetworkInterface>> gInterfaces;  // nothing: the default table

}  // namespace

const std::vector<DeviceProfile>& Device::profiles() {
    // Built once on the first call and const afterwards, so pointers to its elements, such as
    // gProfile, stay valid.
    static const std::vector<DeviceProfile> all = makeProfiles();
    return all;
}

const DeviceProfile* Device::findProfile(std::string_view name) {
    for (auto& p : profiles()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

Status Device::select(std::string_view name) {
    const DeviceProfile* p = findProfile(name);
    if (!p) {
        std::string known;
        for (auto& each : profiles()) known += (known.empty() ? "" : ", ") + each.name;
        return Error{"Device", 1, "unknown device profile \"" + std::string(name) + "\" (known: " + known + ")"};
    }
    gProfile = p;
    // Writes the field directly instead of calling setOrientation, so choosing a profile posts no
    // orientation notification.
    current().orientation_ = DeviceOrientation::Portrait;
    return {};
}

const DeviceProfile& Device::profile() {
    if (!gProfile) gProfile = findProfile(kDefaultProfile);
    return *gProfile;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const {
    // Any idiom value other than Pad's reads as Phone.
    return profile().idiom == static_cast<int>(UserInterfaceIdiom::Pad) ? UserInterfaceIdiom::Pad
                                                                        : UserInterfaceIdiom::Phone;
}

Device& Device::current() {
    static Device device;
    return device;
}

const std::string& Device::systemVersion() const { return profile().systemVersion; }
float Device::systemVersionFloat() const { return floatValueOf(profile().systemVersion); }
const std::string& Device::model() const { return profile().model; }
const std::string& Device::systemName() const { return profile().systemName; }
const std::string& Device::name() const { return profile().deviceName; }
const std::string& Device::machine() const { return profile().machine; }

std::vector<NetworkInterface> Device::defaultNetworkInterfaces() {
    return {
        NetworkInterface{"lo0", "127.0.0.1", true, std::nullopt},
        NetworkInterface{"en0", "192.168.1.20", false, std::array<std::uint8_t, 6>{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}},
    };
}

std::vector<NetworkInterface> Device::networkInterfaces() {
    std::lock_guard lock(gInterfacesMutex);
    // Returns a copy made under the lock, so the caller can walk it while another thread replaces
    // the table.
    return gInterfaces ? *gInterfaces : defaultNetworkInterfaces();
}

void Device::setNetworkInterfaces(std::vector<NetworkInterface> interfaces) {
    std::lock_guard lock(gInterfacesMutex);
    gInterfaces = std::move(interfaces);
}

void Device::resetNetworkInterfaces() {
    std::lock_guard lock(gInterfacesMutex);
    gInterfaces.reset();
}

void Device::setOrientation(DeviceOrientation orientation) {
    if (orientation_ == orientation) return;
    // Stored before posting, so an observer that asks for orientation() gets the new one.
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

// Reads as far as the text makes sense and ignores the rest. For "6.1.3" the integer loop gives 6,
// the fraction loop adds 1 * 0.1, and the second point ends the reading at 6.1.
float floatValueOf(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0;
    bool digits = false;
    // The cast is needed because the character tests are undefined for negative char values.
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i++] - '0');
        digits = true;
    }
    if (i < n && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value += (text[i++] - '0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    // Reached with no digits by "", "-" or "."; a digit on either side of the point is enough, so
    // ".5" and "5." both count.
    if (!digits) return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is read ahead with its own index and applies only if a digit follows, so
        // "7e" and "7e+" stay 7.
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) expNegative = text[j++] == '-';
        if (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
            int exponent = 0;
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
                // The cap keeps a long exponent from overflowing int: "9999" goes 9, 99, 400, 400.
                exponent = std::min(exponent * 10 + (text[j++] - '0'), 400);
            }
            value *= std::pow(10.0, expNegative ? -exponent : exponent);
        }
    }
    return static_cast<float>(negative ? -value : value);
}

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

Rect Screen::bounds() const {
    // Takes the profile's portrait size whatever the device's orientation is.
    const auto& p = Device::profile();
    return {0, 0, p.screenSize.width, p.screenSize.height};
}

double Screen::scale() const { return Device::profile().scale; }

Size Screen::currentModeSize() const { return Device::profile().pixelSize; }

Rect Screen::applicationFrame() const {
    Rect b = bounds();
    if (Application::shared().isStatusBarHidden()) return b;
    // The bar's height moves the top down and shortens the frame by the same amount: 320 x 568
    // with a 20 point bar gives (0, 20, 320, 548).
    double bar = Application::kStatusBarHeight;
    return {0, bar, b.width(), b.height() - bar};
}

}  // namespace platform
