#pragma once
// KSOSDKReachability: the JY-connect client's network watch, thin over platform::NetworkReachability, with its own
// status rule (0 not reachable, 1 over WWAN, 2 over WiFi). Changes post KSOSDKReachabilityChangedNotification (the
// object is the watcher) on the run loop that started the notifier.

#include "platform/system/reachability.h"

#include <memory>
#include <optional>
#include <string>

inline constexpr const char* kKSOSDKReachabilityChangedNotification = "KSOSDKReachabilityChangedNotification";
// The keys of the internet and the local WiFi watches. While a watch's key is the local WiFi one, its status follows
// the local WiFi rule (2 only for a direct route), whatever the watch was made for.
inline constexpr const char* kKSOSDKInternetConnectionKey = "KSOSDKInternetConnection";
inline constexpr const char* kKSOSDKLocalWiFiConnectionKey = "KSOSDKLocalWiFiConnection";

class KSOSDKReachability : public std::enable_shared_from_this<KSOSDKReachability> {
public:
    static std::shared_ptr<KSOSDKReachability> reachabilityWithHostName(const std::string& hostName);
    static std::shared_ptr<KSOSDKReachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<KSOSDKReachability> reachabilityForInternetConnection();
    static std::shared_ptr<KSOSDKReachability> reachabilityForLocalWiFi();
    // "%d.%d.%d.%d" of an IPv4 address in network byte order.
    static std::string makeAddressKey(std::uint32_t networkOrderAddress);

    KSOSDKReachability(std::shared_ptr<platform::NetworkReachability> handle, std::string key);
    ~KSOSDKReachability();

    bool startNotifier();
    void stopNotifier();
    unsigned networkStatusForFlags(platform::ReachabilityFlags flags) const;
    unsigned currentReachabilityStatus() const;
    bool isReachable() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == 1; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == 2; }
    platform::ReachabilityFlags reachabilityFlags() const;
    const std::string& key() const { return key_; }
    void setKey(std::string key) { key_ = std::move(key); }
    bool isEqual(const KSOSDKReachability& other) const { return key_ == other.key_; }

private:
    std::shared_ptr<platform::NetworkReachability> handle_;
    std::string key_;
};
