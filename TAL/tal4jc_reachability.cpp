/*
 * Answers whether and how the network can be reached, and reports changes to a listener. The
 * factories wrap a platform reference, and the queries read its flags afresh on each call. After
 * startNotifier, flag changes arrive on a private serial queue, are judged by the same rule as
 * isReachable, and go out as a block call, then a notification. A running notifier keeps its
 * object alive until stopNotifier is called.
 */
#include "TAL/tal4jc_reachability.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"

using platform::ReachabilityFlags;

namespace {
std::shared_ptr<TAL4JCReachability> wrap(std::shared_ptr<platform::NetworkReachability> ref) {
    // A null reference gives a null result, so callers must test for it; the query methods use the
    // reference without a check.
    if (!ref) return nullptr;
    return std::make_shared<TAL4JCReachability>(std::move(ref));
}
bool has(ReachabilityFlags flags, ReachabilityFlags flag) { return (flags & flag) != 0; }
}  // namespace

std::shared_ptr<TAL4JCReachability> TAL4JCReachability::reachabilityWithHostname(std::string_view hostName) {
    return wrap(platform::NetworkReachability::withHostName(hostName));
}
std::shared_ptr<TAL4JCReachability> TAL4JCReachability::reachabilityWithAddress(const sockaddr_in& address) {
    return wrap(platform::NetworkReachability::withAddress(address));
}
std::shared_ptr<TAL4JCReachability> TAL4JCReachability::reachabilityForInternetConnection() {
    return wrap(platform::NetworkReachability::forInternetConnection());
}
std::shared_ptr<TAL4JCReachability> TAL4JCReachability::reachabilityForLocalWiFi() {
    return wrap(platform::NetworkReachability::forLocalWiFi());
}

TAL4JCReachability::TAL4JCReachability(std::shared_ptr<platform::NetworkReachability> reachabilityRef)
    : reachabilityRef_(std::move(reachabilityRef)) {}

TAL4JCReachability::~TAL4JCReachability() {
    if (reachabilityRef_) {
        // The platform reference is shared and may outlive this object, so its callback and
        // schedule are withdrawn here.
        reachabilityRef_->setCallback(nullptr);
        reachabilityRef_->unschedule();
    }
}

bool TAL4JCReachability::startNotifier() {
    // The object owns itself from here on, so it survives the caller dropping its last pointer. A
    // shared_ptr must already hold it, or shared_from_this throws std::bad_weak_ptr.
    reachabilityObject_ = shared_from_this();
    reachabilitySerialQueue_ = platform::DispatchQueue::createSerial("com.quellmarrow.reachability");
    std::weak_ptr<TAL4JCReachability> weak = weak_from_this();
    reachabilityRef_->setCallback([weak](platform::NetworkReachability&, ReachabilityFlags flags) {
        if (auto self = weak.lock()) self->reachabilityChanged(flags);
    });
    if (!reachabilityRef_->scheduleOnQueue(reachabilitySerialQueue_)) {
        // Undoes the steps above; a reachabilityObject_ left set would keep the object alive with
        // no notifier running.
        reachabilityRef_->setCallback(nullptr);
        reachabilitySerialQueue_.reset();
        reachabilityObject_.reset();
        return false;
    }
    return true;
}

void TAL4JCReachability::stopNotifier() {
    reachabilityRef_->setCallback(nullptr);
    reachabilityRef_->unschedule();
    reachabilitySerialQueue_.reset();
    // This comes last because it may release the final reference and destroy the object; no member
    // may be touched after it.
    reachabilityObject_.reset();
}

bool TAL4JCReachability::isReachableWithFlags(ReachabilityFlags flags) const {
    if (!has(flags, platform::ReachabilityReachable)) return false;
    // Reachable with a connection required still passes; only adding the transient flag to those
    // two fails.
    if (has(flags, platform::ReachabilityConnectionRequired) && has(flags, platform::ReachabilityTransientConnection))
        return false;
    if (has(flags, platform::ReachabilityIsWWAN) && !reachableOnWWAN_) return false;
    return true;
}

void TAL4JCReachability::reachabilityChanged(ReachabilityFlags flags) {
    if (isReachableWithFlags(flags)) {
        if (reachableBlock_) reachableBlock_(*this);
    } else if (unreachableBlock_) {
        unreachableBlock_(*this);
    }
    // Only a weak pointer waits on the main queue: if the object is gone by then, nothing is
    // posted.
    std::weak_ptr<TAL4JCReachability> weak = weak_from_this();
    platform::DispatchQueue::main()->async([weak] {
        if (auto self = weak.lock()) {
            platform::NotificationCenter::defaultCenter().post(kTAL4JCReachabilityChangedNotification, self.get());
        }
    });
}

bool TAL4JCReachability::isReachable() const {
    const auto flags = reachabilityRef_->flags();
    return flags && isReachableWithFlags(*flags);
}

// Tests the bits alone, without the rule: on a mobile network with reachableOnWWAN_ false, this is
// true while isReachable is false.
bool TAL4JCReachability::isReachableViaWWAN() const {
    const ReachabilityFlags flags = reachabilityFlags();
    return has(flags, platform::ReachabilityReachable) && has(flags, platform::ReachabilityIsWWAN);
}

bool TAL4JCReachability::isReachableViaWiFi() const {
    const ReachabilityFlags flags = reachabilityFlags();
    return has(flags, platform::ReachabilityReachable) && !has(flags, platform::ReachabilityIsWWAN);
}

bool TAL4JCReachability::isConnectionRequired() const {
    return has(reachabilityFlags(), platform::ReachabilityConnectionRequired);
}

bool TAL4JCReachability::isConnectionOnDemand() const {
    const ReachabilityFlags flags = reachabilityFlags();
    return has(flags, platform::ReachabilityConnectionRequired) &&
           (has(flags, platform::ReachabilityConnectionOnTraffic) || has(flags, platform::ReachabilityConnectionOnDemand));
}

bool TAL4JCReachability::isInterventionRequired() const {
    const ReachabilityFlags flags = reachabilityFlags();
    return has(flags, platform::ReachabilityConnectionRequired) && has(flags, platform::ReachabilityInterventionRequired);
}

int TAL4JCReachability::currentReachabilityStatus() const {
    // The full rule goes first, so a mobile network with reachableOnWWAN_ false gives 0, not 1.
    if (!isReachable()) return 0;
    return isReachableViaWiFi() ? 2 : 1;
}

// Flags that cannot be read become 0, which makes every query built on them false, Wi-Fi included,
// as it also needs the reachable bit.
ReachabilityFlags TAL4JCReachability::reachabilityFlags() const { return reachabilityRef_->flags().value_or(0); }

std::string TAL4JCReachability::currentReachabilityString() const {
    const int status = currentReachabilityStatus();
    const char* key = status == 1 ? "Cellular" : status == 2 ? "WiFi" : "No Connection";
    return platform::Bundle::main().localizedString(key, "");
}

std::string TAL4JCReachability::currentReachabilityFlags() const {
    const ReachabilityFlags f = reachabilityFlags();
    // Each flag has a fixed place among ten characters, with '-' when clear: reachable alone gives
    // "-R -------". Case matters: 'c' is connection required, 'C' is connection on traffic.
    auto c = [&](ReachabilityFlags flag, char letter) { return has(f, flag) ? letter : '-'; };
    std::string out;
    out += c(platform::ReachabilityIsWWAN, 'W');
    out += c(platform::ReachabilityReachable, 'R');
    out += ' ';
    out += c(platform::ReachabilityConnectionRequired, 'c');
    out += c(platform::ReachabilityTransientConnection, 't');
    out += c(platform::ReachabilityInterventionRequired, 'i');
    out += c(platform::ReachabilityConnectionOnTraffic, 'C');
    out += c(platform::ReachabilityConnectionOnDemand, 'D');
    out += c(platform::ReachabilityIsLocalAddress, 'l');
    out += c(platform::ReachabilityIsDirect, 'd');
    return out;
}
