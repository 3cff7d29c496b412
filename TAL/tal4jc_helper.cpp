#include "TAL/tal4jc_helper.h"

#include "TAL/tal4jc_constants.h"
#include "TAL/tal4jc_store.h"

#include "platform/core/format.h"
#include "platform/core/planted_state.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/ui/device.h"

#include <cstdlib>
#include <ctime>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<TAL4JCHelper> g_instance;
std::mutex g_rootMutex;
std::optional<std::filesystem::path> g_deviceRoot;

std::filesystem::path deviceRoot() {
    std::lock_guard lock(g_rootMutex);
    return g_deviceRoot.value_or("/");
}

// The vendor identifier: one UUID per application install (home folder), kept in Library/.
std::string vendorIdentifier() {
    const std::filesystem::path file = platform::Home::library() / "identifierForVendor";
    const auto judged = platform::fileStamp(file);
    auto bytes = platform::readFile(file, platform::kMaxSmallTextFileLength);
    platform::Error why;
    if (bytes) {
        std::string text = platform::trimWhitespace(bytes->str());
        if (text.size() == 36) return text;
        why = platform::contentsError("not an identifier");
    } else {
        why = bytes.error();
    }
    std::string made = platform::uuidString();
    // No file (found missing by the read), or one that cannot be used and is now kept aside: a new identifier takes its
    // place. One the read could not reach or read (the process's own trouble, the device, a folder on the way) stays
    // as it is, and this process makes do with a new one.
    if (platform::isMissingFile(why) || platform::keepAside(file, "analytics", "the vendor identifier", why, judged))
        platform::writeFileAtomically(file, made);
    return made;
}

std::tm localTime(std::uint32_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

}  // namespace

std::string tal4jcTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? std::string(tz + 1) : std::string(tz);
    if (auto bytes = platform::readFile("/etc/timezone", platform::kMaxSmallTextFileLength); bytes.ok()) {
        std::string text = platform::trimWhitespace(bytes->str());
        if (!text.empty()) return text;
    }
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    if (const auto at = target.find("zoneinfo/"); !ec && at != std::string::npos) return target.substr(at + 9);
    return "UTC";
}

std::uint32_t tal4jcNextLocalMidnight(std::uint32_t now) {
    const std::tm tm = localTime(now);
    return now - static_cast<std::uint32_t>(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) + 86400u;
}

bool tal4jcIsDifferentLocalDay(std::uint32_t a, std::uint32_t b) {
    const std::tm x = localTime(a);
    const std::tm y = localTime(b);
    return x.tm_year != y.tm_year || x.tm_yday != y.tm_yday;
}

std::shared_ptr<TAL4JCHelper> TAL4JCHelper::getInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_shared<TAL4JCHelper>();
    return g_instance;
}

void TAL4JCHelper::resetForTesting() {
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

void TAL4JCHelper::setDeviceRootForTesting(std::optional<std::filesystem::path> root) {
    platform::forgetAfterEveryTest([] { setDeviceRootForTesting(std::nullopt); });
    std::lock_guard lock(g_rootMutex);
    g_deviceRoot = std::move(root);
}

TAL4JCHelper::TAL4JCHelper() {
    const platform::Device& device = platform::Device::current();
    env_.platform = device.systemName();
    if (platform::floatValueOf(device.systemVersion()) >= 6.0f) env_.ifv = vendorIdentifier();
    env_.devicename = tal4jcMachineIdentifier();
    env_.modulename = device.model();
    env_.os_version = device.systemVersion();
    const std::filesystem::path root = deviceRoot();
    env_.jailbroken = platform::fileExists(root / "Applications/Cydia.app") ||
                      platform::fileExists(root / "private/var/lib/apt");
    env_.timezone = tal4jcTimeZoneName();
    const platform::Screen& screen = platform::Screen::main();
    env_.resolution = platform::format("%.fx%.f", screen.bounds().width() * screen.scale(),
                                       screen.bounds().height() * screen.scale());
    env_.deviceid = tal4jcDeviceIdentifier();
    // The application's own "AppleLanguages" when it sets one, else the platform's preferred languages.
    if (auto languages = platform::UserDefaults::standard()->arrayForKey("AppleLanguages");
        languages && !languages->empty() && (*languages)[0].isString()) {
        env_.language = (*languages)[0].toString();
    } else if (const auto preferred = platform::preferredLanguages(); !preferred.empty()) {
        env_.language = preferred.front();
    }
    const platform::Bundle& bundle = platform::Bundle::main();
    env_.app_version = !bundle.shortVersion().empty() ? bundle.shortVersion()
                       : !bundle.version().empty()    ? bundle.version()
                                                      : "unknown";
    env_.sdk_version = kTAL4JCSdkVersion;
}

std::optional<TAL4JCUser> TAL4JCHelper::getUser() {
    bool loaded = false;
    {
        std::lock_guard lock(userMutex_);
        loaded = user_.has_value();
    }
    // Loading waits on the store's queue, so it runs without the lock: the store's queue may itself be waiting for
    // the lock while it turns a session start into text.
    std::optional<TAL4JCUser> fromStore;
    if (!loaded) fromStore = TAL4JCStore::getInstance()->loadUser();
    std::lock_guard lock(userMutex_);
    if (!user_) user_ = std::move(fromStore);
    if (!user_) return std::nullopt;
    TAL4JCUser& user = *user_;
    const std::uint32_t now = tal4jcNow();
    std::int32_t t = user.userType;
    // A new calendar date (not just a new day of the year) marks the user.
    if (user.tagTime < now && tal4jcIsDifferentLocalDay(user.tagTime, now)) {
        user.userType |= 2;
        t = 1;
    }
    if (user.appVer != env_.app_version) {
        user.userType = t | 2;
        user.appVer = env_.app_version;
    }
    if (user.userType != t) {
        user.tagTime = now;
        TAL4JCStore::getInstance()->storeUser(user);
    }
    return user;
}
