/*
 * Assembles the parameters that accompany requests to the share service. A new entity takes the
 * device data and the time when it is constructed, setBaseEntity() adds the caller's live values
 * and the protocol's settings, and the entity then writes itself as a query text or a dictionary.
 * The mutex covers just the replaceable source of device data; the fields of the shared protocol
 * object have no lock of their own.
 */
#include "share/client/protocol.h"

#include "platform/core/format.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "share/client/client_log.h"
#include "platform/runloop/clock.h"
#include "share/client/rz_protocol_data.h"
#include "share/client/user_manager.h"

#include <cmath>
#include <mutex>

namespace {

// A static inside a function is built on first use, so the mutex and the provider below also work
// when called from another file's static initialisation.
std::mutex& providerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<ZAZDeviceData()>& provider() {
    static std::function<ZAZDeviceData()> function;
    return function;
}

long long nowMilliseconds() {
    double unix = platform::Date{platform::Clock::current()}.unix();
    // The fraction of a millisecond is dropped, not rounded: 12.3456 seconds gives 12345.
    return static_cast<long long>(std::floor(unix * 1000.0));
}

// The device's own data.
ZAZDeviceData deviceDataOfThisDevice() {
    ZAZDeviceData data;
    data.mac = RZProtocolData::deviceMacString().value_or("");
    data.slotudid = RZProtocolData::slotUDIDString();
    data.access = RZProtocolData::accessString();
    data.model = RZProtocolData::deviceModelString();
    data.os = RZProtocolData::osString();
    return data;
}

}  // namespace

ZAZDeviceData currentDeviceData() {
    std::function<ZAZDeviceData()> source;
    {
        // The function is copied under the lock and called after it is released, so a provider may
        // itself call setDeviceDataProvider() without deadlocking.
        std::lock_guard lock(providerMutex());
        source = provider();
    }
    if (source) return source();
    return deviceDataOfThisDevice();
}

void setDeviceDataProvider(std::function<ZAZDeviceData()> function) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(function);
}

ZAZBaseEntity::ZAZBaseEntity() : ZAZBaseEntity(currentDeviceData(), nowMilliseconds()) {}

ZAZBaseEntity::ZAZBaseEntity(const ZAZDeviceData& device, long long milliseconds) {
    std::string dt = platform::format("%lld", milliseconds);
    baseString = "mac=" + device.mac + "&slotudid=" + device.slotudid + "&pcv=2.0&en=" + device.access +
                 "&de=" + device.model + "&os=" + device.os + "&dt=" + dt;
    baseDic = platform::Dictionary{{"mac", device.mac}, {"slotudid", device.slotudid}, {"pcv", "2.0"},
                                   {"en", device.access}, {"de", device.model},        {"os", device.os},
                                   {"dt", dt},            {"sdkv", "4.1"}};
}

std::string ZAZBaseEntity::toString() const {
    std::string out = baseString + "&tp=" + type + "&ak=" + appkey + "&ek=" + entityKey;
    if (uid) out += "&uid=" + *uid;
    if (cuid) out += "&cuid=" + *cuid;
    out += "&sdkv=" + sdkVersion;
    return out;
}

platform::Dictionary ZAZBaseEntity::toDictionary() const {
    platform::Dictionary out;
    for (const char* key : {"mac", "slotudid"}) out.set(key, baseDic.get(key));
    // The version comes from the member, not from the "sdkv" pair in baseDic, so the value that
    // setBaseEntity() copied from the protocol is the one sent.
    out.set("sdkv", sdkVersion);
    for (const char* key : {"pcv", "en", "de", "os", "dt"}) out.set(key, baseDic.get(key));
    out.set("tp", type);
    out.set("ak", appkey);
    out.set("ek", entityKey);
    if (uid) out.set("uid", *uid);
    if (wid) out.set("wid", *wid);
    return out;
}

ZAZProtocol::ZAZProtocol() { reset(); }

ZAZProtocol& ZAZProtocol::sharedInstance() {
    // The object is allocated once and not deleted, so it stays usable by code that runs while the
    // process is shutting down.
    static ZAZProtocol* protocol = new ZAZProtocol;
    return *protocol;
}

// The constructor calls this too, so a new protocol and a reset one start from the same values.
// The device data provider is separate and is left as it is.
void ZAZProtocol::reset() {
    protocolVersionStr = "2.0";
    sdkVersionStr = "4.1";
    typeString = "0";
    wid.reset();
    cuid.reset();
    firstUse_ = "1";
    baseURL_ = platform::endpointAddress(kShareEndpointName);
    // With an override in force the configuration file does not decide the address, so the check
    // below is skipped.
    if (platform::endpointOverride(kShareEndpointName)) return;
    // A configuration file without "baseURL" is a developer's mistake worth a console line.
    const platform::EndpointSpec& endpoint = *platform::findEndpoint(kShareEndpointName);
    const std::string configFile(endpoint.configFile);
    if (auto path = platform::Bundle::main().pathForResource(configFile)) {
        auto bytes = platform::readFile(*path, platform::kMaxPropertyListFileLength);
        // A file that cannot be read becomes an error result and ends the check silently; the
        // message is for a file that parses but holds no text under the key.
        auto plist = bytes ? platform::readPropertyList(bytes->view()) : platform::Result<platform::Value>(platform::Error{});
        if (plist && !(*plist)[endpoint.key].stringIf()) {
            clientConsole("RAVazivu----" + configFile + " has no " + std::string(endpoint.key) +
                          "; the service address is " + std::string(endpoint.builtIn));
        }
    }
}

std::string ZAZProtocol::firstUse() {
    // The "0" is stored, so it remains even if the user id later disappears; reset() is what
    // brings "1" back.
    if (ZAZUserManager::shareInstance().uid()) firstUse_ = "0";
    return firstUse_;
}

ZAZBaseEntity ZAZProtocol::setBaseEntity(const ZAZCommonValues& values) {
    ZAZBaseEntity entity;
    entity.type = typeString;
    entity.entityKey = values.entityKey;
    entity.uid = values.uid;
    entity.appkey = values.appkey;
    entity.sdkVersion = sdkVersionStr;
    return entity;
}

std::string ZAZProtocol::baseString(const ZAZCommonValues& values) {
    ZAZBaseEntity entity = setBaseEntity(values);
    entity.cuid = cuid;
    // The value is copied into the entity before it is cleared, so one query carries it and the
    // next does not unless it is set again. A pending wid is untouched here and waits for
    // baseDictionary().
    cuid.reset();
    return entity.toString();
}

platform::Dictionary ZAZProtocol::baseDictionary(const ZAZCommonValues& values) {
    ZAZBaseEntity entity = setBaseEntity(values);
    entity.wid = wid;
    wid.reset();
    return entity.toDictionary();
}
