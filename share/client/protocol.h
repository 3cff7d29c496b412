#pragma once
// The share service's common parameters: the process-wide protocol settings (`ZAZProtocol`) and one set of common
// parameters made fresh for every request (`ZAZBaseEntity`), in two forms: the query form (a text of key=value pairs
// in a fixed order, values unescaped) for GET addresses, and the body form (a dictionary) for POST bodies.

#include "platform/core/value.h"

#include <functional>
#include <optional>
#include <string>

// What the common parameters say about the device.
struct ZAZDeviceData {
    std::string mac;       // hardware address of the WiFi interface ("" when it cannot be read)
    std::string slotudid;  // the device identity
    std::string access;    // "WiFi", "CellNetwork" or ""
    std::string model;     // machine model name
    std::string os = "iOS";
};
// The device data of this device (read afresh for every request).
ZAZDeviceData currentDeviceData();
// Replaces where the device data comes from (tests); an empty function restores the device's own.
void setDeviceDataProvider(std::function<ZAZDeviceData()> provider);

// The live values the common parameters are filled from, read once per request.
struct ZAZCommonValues {
    std::string appkey;
    std::string entityKey = "-1";
    std::optional<std::string> uid;
};

class ZAZBaseEntity {
public:
    // Reads the device data and the clock once.
    ZAZBaseEntity();
    ZAZBaseEntity(const ZAZDeviceData& device, long long milliseconds);

    std::string type = "0";
    std::string entityKey = "-1";
    std::optional<std::string> uid;
    std::string appkey;
    std::optional<std::string> cuid;
    std::optional<std::string> wid;
    std::string sdkVersion = "4.1";
    // The seven device pairs as "mac=..&slotudid=..&pcv=..&en=..&de=..&os=..&dt=..".
    std::string baseString;
    // The same seven pairs plus "sdkv".
    platform::Dictionary baseDic;

    // The query form: the seven pairs, tp, ak, ek, uid when known, cuid when set, sdkv.
    std::string toString() const;
    // The body form: mac, slotudid, sdkv, pcv, en, de, os, dt, tp, ak, ek, uid when known, wid when set.
    platform::Dictionary toDictionary() const;
};

class ZAZProtocol {
public:
    static ZAZProtocol& sharedInstance();

    std::string protocolVersionStr = "2.0";
    std::string sdkVersionStr = "4.1";
    std::string typeString = "0";
    std::optional<std::string> wid;   // one-shot, cleared by the body form
    std::optional<std::string> cuid;  // one-shot, cleared by the query form

    // The service's base address: the endpoint "share" (the bundle's "SocialSDK-config.plist" "baseURL", or
    // `avatar --endpoint share=URL`), "http://share.invalid/" when neither is set.
    const std::string& baseURL() const { return baseURL_; }

    // "1" until the user manager holds a user id, then "0" for good.
    std::string firstUse();
    std::string getFirstUseFromUserDefault() { return firstUse(); }

    // A fresh entity filled from the live stores (application key, entity key, user id).
    ZAZBaseEntity setBaseEntity(const ZAZCommonValues& values);
    // The two forms for the current state.
    std::string baseString(const ZAZCommonValues& values);
    platform::Dictionary baseDictionary(const ZAZCommonValues& values);

    // Back to the state at creation, reading the base address again (tests).
    void reset();

private:
    ZAZProtocol();
    std::string firstUse_ = "1";
    std::string baseURL_;
};

// The service's endpoint (platform/foundation/endpoints.h: its bundle setting and built-in address).
inline constexpr const char* kShareEndpointName = "share";
