/*
 * Builds the dictionary and the JSON text an event is uploaded as. toDictionary writes the common
 * fields, then encode adds those of the particular kind. The time is fixed when the event is
 * created, whereas environment, application key and account are read when it is encoded, so a
 * later change to them still shows in an event not yet written.
 */
#include "TAL/tal4jc_event.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_data_config.h"
#include "TAL/tal4jc_helper.h"
#include "TAL/tal4jc_reachability.h"
#include "TAL/kxjl_serializer.h"

#include "platform/core/value.h"
#include "platform/runloop/clock.h"

std::uint32_t tal4jcNow() {
    // The offset moves the platform clock to Unix time. Going through a signed 64-bit integer
    // drops the fraction, so 1700000000.9 becomes 1700000000.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(platform::Clock::current() + platform::Date::kUnixOffset));
}

TAL4JCEvent::TAL4JCEvent() : ts_(tal4jcNow()) {}

platform::Dictionary TAL4JCEvent::toDictionary() const {
    const TAL4JCEnv& env = TAL4JCHelper::getInstance()->getEnv();
    platform::Dictionary out;
    out.set("ts", ts());
    out.set("si", sid());
    out.set("mc", TAL4JCHelper::getMacAddress());
    out.set("ui", env.deviceid);
    if (env.ifa) out.set("ifa", *env.ifa);
    if (env.ifv) out.set("ifv", *env.ifv);
    out.set("et", getType());
    if (auto appkey = TAL4JCConfig::getInstance().appkey()) out.set("ky", *appkey);
    encode(out);
    return out;
}

// An empty text stands for failure; sendEvent tests for it.
std::string TAL4JCEvent::toJsonString() const { return JSONString(platform::Value(toDictionary())).value_or(""); }

void TAL4JCSessionEnv::encode(platform::Dictionary& out) const {
    auto helper = TAL4JCHelper::getInstance();
    const TAL4JCEnv& env = helper->getEnv();
    platform::Dictionary ev;
    ev.set("tz", env.timezone);
    ev.set("ov", env.os_version);
    ev.set("av", env.app_version);
    ev.set("os", 2);
    // Has to stay equal to kTAL4JCSdkVersion, which "__HIBERNATE__" is compared with.
    ev.set("sv", "0.5.5");
    if (env.language) ev.set("lg", *env.language);
    ev.set("sr", env.resolution);
    if (env.mccmnc) ev.set("op", *env.mccmnc);
    ev.set("md", env.devicename);
    ev.set("mf", env.modulename);
    ev.set("ch", TAL4JCConfig::getInstance().channel());
    // With neither Wi-Fi nor a cellular connection "cn" is left out.
    if (auto reachability = TAL4JCReachability::reachabilityForInternetConnection()) {
        if (reachability->isReachableViaWiFi()) {
            ev.set("cn", "WIFI");
        } else if (reachability->isReachableViaWWAN()) {
            ev.set("cn", "CellNetwork");
        }
    }
    out.set("ev", std::move(ev));
    const auto user = helper->getUser();
    // 0 is sent when no user is known.
    out.set("ut", user ? user->userType : 0);
    if (env.jailbroken) out.set("jb", 1);
    // Reports the held versions; a configuration in the reply is taken only if its version is
    // higher.
    if (auto holder = TAL4JCDataConfigHolder::getInstance()) holder->encode(out);
}

void TAL4JCCustomEvent::encode(platform::Dictionary& out) const {
    out.set("ei", eventID);
    if (args) out.set("ar", *args);
    if (kvs) out.set("kv", *kvs);
    // A zero duration is left out, so a missing "du" means none was measured or it came to 0.
    if (duration != 0) out.set("du", duration.load());
}

void TAL4JCAdditionEvent::encode(platform::Dictionary& out) const {
    if (auto jy = TAL4JCConfig::getInstance().jy()) out.set("jy", *jy);
}
