#pragma once
// TAL4JCReachability: the reporter's view of the network, a thin class over platform::NetworkReachability with its
// own rule (a connection that is required and transient does not count; the mobile network counts only while
// reachableOnWWAN is YES), its own flag text and its own notifier ("kReachabilityChangedNotification" on the main
// queue, after the reachable or unreachable block).

#include "platform/runloop/dispatch.h"
#include "platform/system/reachability.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct sockaddr_in;

inline constexpr const char* kTAL4JCReachabilityChangedNotification = "kReachabilityChangedNotification";

class TAL4JCReachability : public std::enable_shared_from_this<TAL4JCReachability> {
public:
    using Block = std::function<void(TAL4JCReachability&)>;

    static std::shared_ptr<TAL4JCReachability> reachabilityWithHostname(std::string_view hostName);
    static std::shared_ptr<TAL4JCReachability> reachabilityWithAddress(const sockaddr_in& address);
    static std::shared_ptr<TAL4JCReachability> reachabilityForInternetConnection();
    static std::shared_ptr<TAL4JCReachability> reachabilityForLocalWiFi();

    explicit TAL4JCReachability(std::shared_ptr<platform::NetworkReachability> reachabilityRef);
    ~TAL4JCReachability();

    bool reachableOnWWAN() const { return reachableOnWWAN_; }
    void setReachableOnWWAN(bool value) { reachableOnWWAN_ = value; }
    const Block& reachableBlock() const { return reachableBlock_; }
    void setReachableBlock(Block block) { reachableBlock_ = std::move(block); }
    const Block& unreachableBlock() const { return unreachableBlock_; }
    void setUnreachableBlock(Block block) { unreachableBlock_ = std::move(block); }

    bool startNotifier();
    void stopNotifier();

    bool isReachable() const;
    bool isReachableViaWWAN() const;
    bool isReachableViaWiFi() const;
    bool isConnectionRequired() const;
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;
    // 0 not reachable, 1 reachable otherwise (mobile network), 2 reachable via Wi-Fi.
    int currentReachabilityStatus() const;
    platform::ReachabilityFlags reachabilityFlags() const;
    std::string currentReachabilityString() const;
    std::string currentReachabilityFlags() const;

    // The rule applied to a set of flags.
    bool isReachableWithFlags(platform::ReachabilityFlags flags) const;
    // Called with each change of flags while the notifier runs.
    void reachabilityChanged(platform::ReachabilityFlags flags);

private:
    std::shared_ptr<platform::NetworkReachability> reachabilityRef_;
    platform::DispatchQueuePtr reachabilitySerialQueue_;
    bool reachableOnWWAN_ = true;
    Block reachableBlock_;
    Block unreachableBlock_;
    std::shared_ptr<TAL4JCReachability> reachabilityObject_;  // the object itself while the notifier runs
};
