/*
 * Wraps a platform reachability handle, turns its flags into a small status number and posts a
 * notification when they change. The factories pair a handle with a key, and that key also selects
 * the rule networkStatusForFlags applies. Status queries read the handle's flags afresh on each
 * call, so they work without the notifier. startNotifier needs a current run loop, and the
 * destructor undoes it through stopNotifier.
 */
#include "jyconnect/Common/ksosdk_reachability.h"

#include "platform/core/format.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

#include <arpa/inet.h>

using platform::ReachabilityFlags;

std::shared_ptr<KSOSDKReachability> KSOSDKReachability::reachabilityWithHostName(const std::string& hostName) {
    auto handle = platform::NetworkReachability::withHostName(hostName);
    if (!handle) return nullptr;
    return std::make_shared<KSOSDKReachability>(std::move(handle), hostName);
}

std::string KSOSDKReachability::makeAddressKey(std::uint32_t a) {
    // The address is already in network order, so its bytes in memory are the dotted parts from
    // left to right on any host.
    const auto* b = reinterpret_cast<const unsigned char*>(&a);
    return platform::format("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

std::shared_ptr<KSOSDKReachability> KSOSDKReachability::reachabilityWithAddress(const sockaddr_in& address) {
    auto handle = platform::NetworkReachability::withAddress(address);
    if (!handle) return nullptr;
    return std::make_shared<KSOSDKReachability>(std::move(handle), makeAddressKey(address.sin_addr.s_addr));
}

std::shared_ptr<KSOSDKReachability> KSOSDKReachability::reachabilityForInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto r = reachabilityWithAddress(zero);
    if (r) r->setKey(kKSOSDKInternetConnectionKey);
    return r;
}

std::shared_ptr<KSOSDKReachability> KSOSDKReachability::reachabilityForLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
    auto r = reachabilityWithAddress(linkLocal);
    if (r) r->setKey(kKSOSDKLocalWiFiConnectionKey);
    return r;
}

KSOSDKReachability::KSOSDKReachability(std::shared_ptr<platform::NetworkReachability> handle, std::string key)
    : handle_(std::move(handle)), key_(std::move(key)) {}

KSOSDKReachability::~KSOSDKReachability() { stopNotifier(); }

bool KSOSDKReachability::startNotifier() {
    if (!handle_) return false;
    // The callback is stored in the handle this object owns, so a strong pointer here would be a
    // cycle and the destructor would never run.
    std::weak_ptr<KSOSDKReachability> weak = weak_from_this();
    handle_->setCallback([weak](platform::NetworkReachability&, ReachabilityFlags) {
        if (auto self = weak.lock()) {
            // The locked pointer keeps the watcher alive for the whole post, which passes only a
            // raw pointer.
            platform::NotificationCenter::defaultCenter().post(kKSOSDKReachabilityChangedNotification, self.get());
        }
    });
    auto* runLoop = platform::RunLoop::current();
    return runLoop && handle_->scheduleWithRunLoop(*runLoop);
}

void KSOSDKReachability::stopNotifier() {
    if (!handle_) return;
    handle_->unschedule();
    handle_->setCallback({});
}

unsigned KSOSDKReachability::networkStatusForFlags(ReachabilityFlags flags) const {
    using namespace platform;
    if (!(flags & ReachabilityReachable)) return 0;
    if (key_ == kKSOSDKLocalWiFiConnectionKey) return (flags & ReachabilityIsDirect) ? 2 : 0;
    if (flags & ReachabilityIsWWAN) return 1;
    // Local-address and direct bits do not affect the general rule. WWAN has already returned
    // above, so it cannot be in the remainder.
    const ReachabilityFlags rest = flags & ~(ReachabilityReachable | ReachabilityIsLocalAddress | ReachabilityIsDirect);
    // This exact match must precede the transient test: reachable + transient + connection
    // required gives 0, but with connection-on-traffic added the remainder differs and the next
    // line gives 2.
    if (rest == (ReachabilityTransientConnection | ReachabilityConnectionRequired)) return 0;
    if (flags & ReachabilityTransientConnection) return 2;
    if (rest == 0) return 2;
    // Other leftover bits count only together with connection required: reachable + intervention
    // required gives 0, and adding connection required gives 2.
    return (flags & ReachabilityConnectionRequired) ? 2 : 0;
}

unsigned KSOSDKReachability::currentReachabilityStatus() const {
    // A null handle and a flags query without a result both read as status 0.
    const auto flags = handle_ ? handle_->flags() : std::nullopt;
    return flags ? networkStatusForFlags(*flags) : 0;
}

bool KSOSDKReachability::isReachable() const { return currentReachabilityStatus() != 0; }

platform::ReachabilityFlags KSOSDKReachability::reachabilityFlags() const {
    const auto flags = handle_ ? handle_->flags() : std::nullopt;
    return flags.value_or(0);
}

bool KSOSDKReachability::isConnectionRequired() const {
    return (reachabilityFlags() & platform::ReachabilityConnectionRequired) != 0;
}

bool KSOSDKReachability::isConnectionOnDemand() const {
    const auto f = reachabilityFlags();
    // On-traffic or on-demand alone is not enough: on-demand without connection required gives
    // false.
    return (f & platform::ReachabilityConnectionRequired) &&
           (f & (platform::ReachabilityConnectionOnTraffic | platform::ReachabilityConnectionOnDemand));
}

bool KSOSDKReachability::isInterventionRequired() const {
    const auto f = reachabilityFlags();
    return (f & platform::ReachabilityConnectionRequired) && (f & platform::ReachabilityInterventionRequired);
}
