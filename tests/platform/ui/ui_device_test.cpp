/*
 * Selects simulated device profiles by name and checks that the screen, device and application
 * objects all answer from the selected one. A table of cases drives the main test, so a profile is
 * described once and checked in every respect. The other tests cover failed selection, reading a
 * number out of a version text, orientation notices and the replaceable network interface table.
 * Selection is global state: a test must select its profile before it reads any size or version.
 */
#include "ui_core_fixture.h"

#include "platform/foundation/notification_center.h"

using namespace platform;
using namespace uitest;

namespace {

class DeviceTest : public UiCoreTest {};

// Expected answers for one profile. Pixels are written out separately from points and scale so
// that the test can check them against each other. The last two fields default to a phone, so just
// the tablet case has to name them.
struct ProfileCase {
    const char* name;
    Size points;
    double scale;
    Size pixels;
    const char* version;
    float versionFloat;
    bool tall;   // the 568-point height test
    bool ios7;   // the version test
    const char* model = "iPhone";
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
};

// `DeviceTest` is a plain fixture, so the parameter interface is mixed in here to give
// `GetParam()` to the one test that needs it.
class ProfileTest : public DeviceTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileTest, ProfileAnswersSizesModesAndVersionsConsistently) {
    const auto& p = GetParam();
    ASSERT_TRUE(Device::select(p.name).ok());
    EXPECT_EQ(Device::profile().name, p.name);
    EXPECT_EQ(Screen::main().bounds(), Rect({0, 0}, p.points));
    EXPECT_EQ(Screen::main().scale(), p.scale);
    EXPECT_TRUE(Screen::main().hasCurrentMode());
    EXPECT_EQ(Screen::main().currentModeSize(), p.pixels);
    // For example, 375 x 667 points at scale 2 must give 750 x 1334 pixels.
    EXPECT_EQ(Screen::main().currentModeSize(),
              (Size{p.points.width * p.scale, p.points.height * p.scale}));
    EXPECT_EQ(Device::current().systemVersion(), p.version);
    EXPECT_EQ(Device::current().systemVersionFloat(), p.versionFloat);
    EXPECT_EQ(Screen::main().bounds().height() == 568, p.tall);
    EXPECT_EQ(Device::current().systemVersionFloat() >= 7.0f, p.ios7);
    // The status bar takes the top 20 points in every profile, so a 480-point screen leaves 460.
    EXPECT_EQ(Screen::main().applicationFrame(), Rect(0, 20, p.points.width, p.points.height - 20));
    EXPECT_EQ(Application::shared().statusBarFrame(), Rect(0, 0, p.points.width, 20));
    EXPECT_EQ(Device::current().model(), p.model);
    EXPECT_EQ(Device::current().userInterfaceIdiom(), p.idiom);
}

INSTANTIATE_TEST_SUITE_P(
    All, ProfileTest,
    ::testing::Values(ProfileCase{"iphone3-ios6", {320, 480}, 1, {320, 480}, "6.1", 6.1f, false, false},
                      ProfileCase{"iphone4-ios6", {320, 480}, 2, {640, 960}, "6.1", 6.1f, false, false},
                      ProfileCase{"iphone4-ios7", {320, 480}, 2, {640, 960}, "7.0", 7.0f, false, true},
                      ProfileCase{"iphone5-ios6", {320, 568}, 2, {640, 1136}, "6.1", 6.1f, true, false},
                      ProfileCase{"iphone5-ios7", {320, 568}, 2, {640, 1136}, "7.0", 7.0f, true, true},
                      ProfileCase{"iphone6-ios8", {375, 667}, 2, {750, 1334}, "8.0", 8.0f, false, true},
                      ProfileCase{"ipad2-ios7", {768, 1024}, 1, {768, 1024}, "7.0", 7.0f, false, true, "iPad",
                                  UserInterfaceIdiom::Pad}));

TEST_F(DeviceTest, UnknownProfileIsAnErrorAndChangesNothing) {
    ASSERT_TRUE(Device::select("iphone4-ios6").ok());
    // "ipad" is the beginning of a real profile name and still fails, so names must match in full.
    // The earlier selection has to survive the failure.
    auto status = Device::select("ipad");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, "Device");
    EXPECT_NE(status.error().message.find("ipad"), std::string::npos);
    EXPECT_EQ(Device::profile().name, "iphone4-ios6");
    // Must match the number of cases listed above; a new profile needs a new case there as well.
    EXPECT_EQ(Device::profiles().size(), 7u);
}

// Reads the longest number at the start of the text, after spaces and an optional sign. "7.0.4"
// stops at the second dot and gives 7.0, "1e" has no exponent digits and gives 1, and text without
// a leading number gives 0.
TEST_F(DeviceTest, FloatReadingOfVersionTexts) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"6.1", 6.1f}, {"7.0", 7.0f}, {"7.0.4", 7.0f}, {"6.1.3", 6.1f}, {" 8", 8.0f}, {"-2.5x", -2.5f},
                 {"", 0.0f},     {"abc", 0.0f}, {".5", 0.5f},    {"1e1", 10.0f}, {"1e", 1.0f}, {"+3.", 3.0f}};
    for (auto& c : cases) EXPECT_EQ(floatValueOf(c.text), c.value) << c.text;
}

TEST_F(DeviceTest, OrientationChangeIsAnnounced) {
    int heard = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(nullptr, kDeviceOrientationDidChangeNotification,
                                                                 nullptr, [&](const Notification&) { ++heard; });
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    // Setting the same orientation again posts nothing, hence one notice for two calls.
    Device::current().setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(Device::select("iphone5-ios7").ok());
    EXPECT_EQ(Device::current().orientation(), DeviceOrientation::Portrait);
    // The handler refers to the local `heard`, so it must be removed before the test returns.
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(DeviceTest, MachineIdentifierAndSimulatedInterfaces) {
    EXPECT_TRUE(Device::select("iphone5-ios7").ok());
    EXPECT_EQ(Device::current().machine(), "iPhone5,2");
    for (auto& p : Device::profiles()) EXPECT_FALSE(p.machine.empty()) << p.name;

    auto table = Device::networkInterfaces();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].name, "en0");
    EXPECT_EQ(table[1].ipv4, "192.168.1.20");
    EXPECT_TRUE(table[0].loopback);
    // Replaces the whole table instead of adding to it: two entries become one. The reset is
    // needed because the table is shared by the process.
    Device::setNetworkInterfaces({NetworkInterface{"pdp_ip0", "10.0.0.2", false, std::nullopt}});
    EXPECT_EQ(Device::networkInterfaces().size(), 1u);
    Device::resetNetworkInterfaces();
    EXPECT_EQ(Device::networkInterfaces(), Device::defaultNetworkInterfaces());
}

}  // namespace
