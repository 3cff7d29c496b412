#pragma once
// Network reachability: whether a host or an address can be reached with the device's network, and how.
//
// A NetworkReachability handle watches one target: a host name, an IPv4 address, the internet in general (the zero
// address, "0.0.0.0") or the local WiFi network (the link-local network, "169.254.0.0"). flags() reads the target's
// current flags. A handle with a callback that is scheduled (on a run loop or a dispatch queue) hears of changes:
// its callback runs there with the new flags, and then the notification kNetworkReachabilityChangedNotification is
// posted through NotificationCenter::defaultCenter() with the handle as object and the user info {"target": the
// target text, "flags": the flags as a number}.
//
// As the platform does: a handle made for a host name reports the name's flags once soon after it is scheduled (the
// name has been looked up), and then every change; a handle made for an address reports changes only; a host name
// that is a numeric address (IPv4 or IPv6 text) never reports anything.
//
// The flags themselves are the device's network conditions, set by the host or a test (NetworkConditions). A target
// without flags of its own has the internet's; the internet starts reachable over WiFi (flag Reachable alone).

#include "platform/runloop/dispatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sockaddr_in;

namespace platform {

class RunLoop;

using ReachabilityFlags = std::uint32_t;
enum ReachabilityFlag : ReachabilityFlags {
    ReachabilityTransientConnection = 1u << 0,
    ReachabilityReachable = 1u << 1,
    ReachabilityConnectionRequired = 1u << 2,
    ReachabilityConnectionOnTraffic = 1u << 3,
    ReachabilityInterventionRequired = 1u << 4,
    ReachabilityConnectionOnDemand = 1u << 5,
    ReachabilityIsLocalAddress = 1u << 16,
    ReachabilityIsDirect = 1u << 17,
    ReachabilityIsWWAN = 1u << 18,
};

enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Reachable without a connection to make first: over WWAN when IsWWAN is set, else over WiFi; otherwise not
// reachable.
NetworkStatus networkStatusForFlags(ReachabilityFlags flags);

inline constexpr const char* kNetworkReachabilityChangedNotification = "NetworkReachabilityChangedNotification";
inline constexpr const char* kNetworkReachabilityTargetKey = "target";
inline constexpr const char* kNetworkReachabilityFlagsKey = "flags";

inline constexpr const char* kInternetReachabilityTarget = "0.0.0.0";
inline constexpr const char* kLocalWiFiReachabilityTarget = "169.254.0.0";

class NetworkReachability : public std::enable_shared_from_this<NetworkReachability> {
public:
    using Callback = std::function<void(NetworkReachability& reachability, ReachabilityFlags flags)>;

    // A handle for the host name; nullptr when the name is refused (empty, longer than 253 characters, or holding
    // white space, control characters or "/"). Names are compared without regard to letter case.
    static std::shared_ptr<NetworkReachability> withHostName(std::string_view hostName);
    // A handle for an IPv4 socket address; nullptr for another address family.
    static std::shared_ptr<NetworkReachability> withAddress(const sockaddr_in& address);
    static std::shared_ptr<NetworkReachability> forInternetConnection();
    static std::shared_ptr<NetworkReachability> forLocalWiFi();

    // The target: the host name (lower-cased) or the address as "a.b.c.d".
    const std::string& target() const { return target_; }
    bool isHostName() const { return isHostName_; }

    // The target's flags now; nothing when they cannot be read.
    std::optional<ReachabilityFlags> flags() const;
    // networkStatusForFlags of the flags; NotReachable when they cannot be read.
    NetworkStatus currentStatus() const;

    // Sets (or, with an empty callback, clears) the change callback.
    void setCallback(Callback callback);
    // Delivers changes on the run loop (or queue) from now on, replacing an earlier schedule. Refused (false) for a
    // null queue.
    bool scheduleWithRunLoop(RunLoop& runLoop);
    bool scheduleOnQueue(DispatchQueuePtr queue);
    // Stops the deliveries; those already on their way are dropped.
    void unschedule();
    bool isScheduled() const;

    // Use the factories; public only for std::make_shared.
    NetworkReachability(std::string target, bool isHostName, bool reportsChanges);

private:
    friend class NetworkConditions;
    void scheduled();
    void deliver(ReachabilityFlags flags);

    std::string target_;
    bool isHostName_;
    bool reportsChanges_;
    // Guarded by the conditions' lock:
    Callback callback_;
    RunLoop* runLoop_ = nullptr;
    DispatchQueuePtr queue_;
    std::uint64_t generation_ = 0;  // deliveries made under an older schedule are dropped
    std::optional<ReachabilityFlags> lastFlags_;
};

// The device's network conditions (host and tests).
class NetworkConditions {
public:
    // Sets the target's flags (nothing: they cannot be read). Every scheduled handle whose flags change hears of it.
    static void setFlags(const std::string& target, std::optional<ReachabilityFlags> flags);
    // The target follows the internet's flags again.
    static void clearFlags(const std::string& target);
    // The flags in force for the target.
    static std::optional<ReachabilityFlags> flagsFor(const std::string& target);
    // Back to the start: the internet reachable over WiFi, no target with flags of its own. Scheduled handles are
    // not told.
    static void resetForTesting();

private:
    static void apply(const std::string& target, std::optional<std::optional<ReachabilityFlags>> flags);
};

}  // namespace platform
