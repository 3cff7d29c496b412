#pragma once
// The analytics events and the records that feed them: the device environment `TAL4JCEnv` and the app user record
// `TAL4JCUser`.
//
// An event's text is its dictionary written compactly by the KXJL writer. The dictionary is a platform::Dictionary
// filled in the order of the reporter's key table (ts, si, mc, ui, ifa, ifv, et, ky, then the event's own keys), so
// every event text is the same byte for byte on every run.

#include "platform/core/value.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// Whole seconds since 1970 on the platform clock (the virtual clock in tests).
std::uint32_t tal4jcNow();

struct TAL4JCEnv {
    std::string sdk_version;
    std::string app_version;
    std::string timezone;
    std::optional<std::string> mccmnc;  // no carrier on our devices
    std::string resolution;
    bool jailbroken = false;
    std::optional<std::string> ifv;
    std::string deviceid;
    std::optional<std::string> language;
    std::optional<std::string> ifa;  // never set
    std::string os_version;
    std::string modulename;
    std::string platform;
    std::string devicename;
};

struct TAL4JCUser {
    std::string appVer;
    std::int32_t userType = 0;  // the value 2 marks a new day or a new application version
    std::string uid;
    std::uint32_t tagTime = 0;
};

class TAL4JCEvent {
public:
    TAL4JCEvent();
    virtual ~TAL4JCEvent() = default;

    std::uint32_t sid() const { return sid_; }
    void setSid(std::uint32_t sid) { sid_ = sid; }
    std::uint32_t ts() const { return ts_; }
    void setTs(std::uint32_t ts) { ts_ = ts; }

    virtual int getType() const { return 0; }
    // Adds the event's own keys.
    virtual void encode(platform::Dictionary&) const {}

    // The event's JSON text.
    std::string toJsonString() const;
    // The event's dictionary (common keys, then encode()).
    platform::Dictionary toDictionary() const;

private:
    std::atomic<std::uint32_t> sid_{0};
    std::atomic<std::uint32_t> ts_{0};
};

// A session start: the environment, the user type, the jailbreak mark and the online configuration versions.
class TAL4JCSessionEnv : public TAL4JCEvent {
public:
    int getType() const override { return 2; }
    void encode(platform::Dictionary& out) const override;
};

class TAL4JCCustomEvent : public TAL4JCEvent {
public:
    int getType() const override { return 1000; }
    void encode(platform::Dictionary& out) const override;

    std::atomic<std::uint32_t> duration{0};
    std::string eventID;
    std::optional<platform::Dictionary> kvs;
    std::optional<platform::Array> args;
};

// The account report: the configuration's "jy".
class TAL4JCAdditionEvent : public TAL4JCEvent {
public:
    int getType() const override { return 1001; }
    void encode(platform::Dictionary& out) const override;
};
