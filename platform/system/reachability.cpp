/*
 * Simulates network reachability from flags set by the program, without probing a network. Handles
 * name a target and look its flags up in one shared table, where a target without its own entry
 * follows the internet target. Scheduling a handle adds it to a shared list. Each change to the
 * table compares every listed handle's flags with those it last saw and queues a callback and a
 * notification on its run loop or dispatch queue. One mutex guards the table, the list and the
 * handles' changing fields, and it is released before anything is delivered.
 */
#include "platform/system/reachability.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <vector>

namespace platform {
namespace {

// The device's conditions and the handles that listen to them.
struct Conditions {
    // Also guards callback_, runLoop_, queue_, generation_ and lastFlags_ of every handle. It is
    // not recursive, so code holding it must not call deliver, scheduled or flagsFor.
    std::mutex mutex;
    // Keys are lowercase. An entry holding no value means the flags are unreadable, which differs
    // from having no entry, where the target follows the internet.
    std::map<std::string, std::optional<ReachabilityFlags>> flags;  // targets with flags of their own
    // Weak, so being scheduled does not keep a handle alive; expired entries are dropped whenever
    // the list is next changed or walked by apply.
    std::vector<std::weak_ptr<NetworkReachability>> scheduled;
};

// Allocated once and never freed, so handles and queued tasks can still lock the mutex while the
// process is exiting.
Conditions& conditions() {
    static auto* state = new Conditions;
    return *state;
}

constexpr ReachabilityFlags kDefaultInternetFlags = ReachabilityReachable;

// The caller holds the mutex. The target's own entry wins, then the internet's entry, then the
// default. The recursion goes one level at most, since the internet target returns before reaching
// it.
std::optional<ReachabilityFlags> flagsLocked(Conditions& c, const std::string& target) {
    if (auto it = c.flags.find(target); it != c.flags.end()) return it->second;
    if (target == kInternetReachabilityTarget) return kDefaultInternetFlags;
    return flagsLocked(c, kInternetReachabilityTarget);
}

// s_addr is in network byte order, so its bytes in memory are already in written order on any
// processor.
std::string addressText(const in_addr& address) {
    const auto* octets = reinterpret_cast<const unsigned char*>(&address.s_addr);
    return format("%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
}

bool isNumericAddress(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, name.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

std::string describeFlags(std::optional<ReachabilityFlags> flags) {
    if (!flags) return "unreadable";
    return format("0x%x", *flags);
}

}  // namespace

// A required connection outweighs the reachable flag: Reachable with ConnectionRequired is
// NotReachable, while Reachable with IsWWAN is ReachableViaWWAN.
NetworkStatus networkStatusForFlags(ReachabilityFlags flags) {
    if (!(flags & ReachabilityReachable) || (flags & ReachabilityConnectionRequired)) return NetworkStatus::NotReachable;
    return (flags & ReachabilityIsWWAN) ? NetworkStatus::ReachableViaWWAN : NetworkStatus::ReachableViaWiFi;
}

// ---- handles ----

NetworkReachability::NetworkReachability(std::string target, bool isHostName, bool reportsChanges)
    : target_(std::move(target)), isHostName_(isHostName), reportsChanges_(reportsChanges) {}

std::shared_ptr<NetworkReachability> NetworkReachability::withHostName(std::string_view hostName) {
    if (hostName.empty() || hostName.size() > 253) return nullptr;
    for (char c : hostName) {
        // Unsigned, because a signed char of 0x80 or above would be negative and be refused as a
        // control character.
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == '/') return nullptr;
    }
    // Lowercase to match the table's keys, since flagsLocked compares exactly.
    std::string name = asciiLowercase(hostName);
    // A host name that is really a numeric address needs no lookup, so its handle can be scheduled
    // and read but delivers no changes.
    bool numeric = isNumericAddress(name);
    return std::make_shared<NetworkReachability>(std::move(name), true, !numeric);
}

// Only the IPv4 address becomes the target; the port is ignored.
std::shared_ptr<NetworkReachability> NetworkReachability::withAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET) return nullptr;
    return std::make_shared<NetworkReachability>(addressText(address.sin_addr), false, true);
}

std::shared_ptr<NetworkReachability> NetworkReachability::forInternetConnection() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    return withAddress(zero);
}

std::shared_ptr<NetworkReachability> NetworkReachability::forLocalWiFi() {
    sockaddr_in linkLocal{};
    linkLocal.sin_family = AF_INET;
    linkLocal.sin_addr.s_addr = htonl(0xA9FE0000);  // 169.254.0.0
    return withAddress(linkLocal);
}

std::optional<ReachabilityFlags> NetworkReachability::flags() const { return NetworkConditions::flagsFor(target_); }

NetworkStatus NetworkReachability::currentStatus() const {
    std::optional<ReachabilityFlags> now = flags();
    return now ? networkStatusForFlags(*now) : NetworkStatus::NotReachable;
}

// Tasks read the callback when they run, so a delivery already queued uses the new one.
void NetworkReachability::setCallback(Callback callback) {
    std::lock_guard lock(conditions().mutex);
    callback_ = std::move(callback);
}

// A handle has one destination at a time, so choosing a run loop drops the queue and the reverse.
// The loop is held by plain pointer and must outlive the schedule. The lock ends before
// scheduled(), which takes it again.
bool NetworkReachability::scheduleWithRunLoop(RunLoop& runLoop) {
    {
        std::lock_guard lock(conditions().mutex);
        runLoop_ = &runLoop;
        queue_.reset();
    }
    scheduled();
    return true;
}

bool NetworkReachability::scheduleOnQueue(DispatchQueuePtr queue) {
    if (!queue) return false;
    {
        std::lock_guard lock(conditions().mutex);
        runLoop_ = nullptr;
        queue_ = std::move(queue);
    }
    scheduled();
    return true;
}

// Joins the listeners with the flags of now; a host name reports them once, as its lookup finishes.
void NetworkReachability::scheduled() {
    Conditions& c = conditions();
    std::optional<ReachabilityFlags> now;
    {
        std::lock_guard lock(c.mutex);
        // Deliveries queued under an earlier schedule carry the old number and are dropped when
        // they run.
        ++generation_;
        // Removing this handle first keeps it listed once, however often it is rescheduled.
        std::erase_if(c.scheduled, [this](const std::weak_ptr<NetworkReachability>& weak) {
            auto handle = weak.lock();
            return !handle || handle.get() == this;
        });
        c.scheduled.push_back(weak_from_this());
        now = flagsLocked(c, target_);
        // The baseline for apply: only flags that differ from these count as a change.
        lastFlags_ = now;
    }
    if (isHostName_ && reportsChanges_ && now) deliver(*now);
}

void NetworkReachability::unschedule() {
    Conditions& c = conditions();
    std::lock_guard lock(c.mutex);
    // Cancels deliveries that are queued but have not yet passed their generation check; one
    // already past it still completes.
    ++generation_;
    runLoop_ = nullptr;
    queue_.reset();
    std::erase_if(c.scheduled, [this](const std::weak_ptr<NetworkReachability>& weak) {
        auto handle = weak.lock();
        return !handle || handle.get() == this;
    });
}

bool NetworkReachability::isScheduled() const {
    std::lock_guard lock(conditions().mutex);
    return runLoop_ || queue_;
}

void NetworkReachability::deliver(ReachabilityFlags flags) {
    RunLoop* loop;
    DispatchQueuePtr queue;
    std::uint64_t generation;
    {
        std::lock_guard lock(conditions().mutex);
        loop = runLoop_;
        queue = queue_;
        generation = generation_;
    }
    // Weak, so a queued delivery does not keep the handle alive; if the handle is gone by then,
    // nothing is reported.
    std::weak_ptr<NetworkReachability> weak = weak_from_this();
    auto task = [weak, generation, flags] {
        std::shared_ptr<NetworkReachability> self = weak.lock();
        if (!self) return;
        Callback callback;
        {
            std::lock_guard lock(conditions().mutex);
            if (self->generation_ != generation) return;
            callback = self->callback_;
        }
        // Runs without the mutex, so the callback may itself reschedule, unschedule or read flags.
        // The notification follows even when no callback is set.
        if (callback) callback(*self, flags);
        NotificationCenter::defaultCenter().post(
            kNetworkReachabilityChangedNotification, self.get(),
            Dictionary{{kNetworkReachabilityTargetKey, Value(self->target_)},
                       {kNetworkReachabilityFlagsKey, Value(flags)}});
    };
    // With neither destination, as after an unschedule between the change and this call, the
    // delivery is dropped.
    if (queue) queue->async(std::move(task));
    else if (loop) loop->post(std::move(task));
}

// ---- conditions ----

void NetworkConditions::setFlags(const std::string& target, std::optional<ReachabilityFlags> flags) {
    apply(target, flags);
}

void NetworkConditions::clearFlags(const std::string& target) { apply(target, std::nullopt); }

// The outer optional tells setting from clearing: empty removes the entry, while one holding an
// empty inner value stores unreadable flags.
void NetworkConditions::apply(const std::string& target, std::optional<std::optional<ReachabilityFlags>> flags) {
    Conditions& c = conditions();
    std::string key = asciiLowercase(target);
    std::vector<std::pair<std::shared_ptr<NetworkReachability>, ReachabilityFlags>> changed;
    {
        std::lock_guard lock(c.mutex);
        if (flags) c.flags[key] = *flags;
        else c.flags.erase(key);
        std::erase_if(c.scheduled, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : c.scheduled) {
            std::shared_ptr<NetworkReachability> handle = weak.lock();
            if (!handle) continue;
            // Every handle is looked up again, not just those of this target, because changing the
            // internet's flags also changes targets that follow it.
            std::optional<ReachabilityFlags> now = flagsLocked(c, handle->target_);
            if (now == handle->lastFlags_) continue;
            // Recorded even when nothing is delivered. Going from reachable to unreadable is
            // silent, but the return to reachable then differs from the baseline and is reported.
            handle->lastFlags_ = now;
            if (now && handle->reportsChanges_) changed.emplace_back(handle, *now);
        }
    }
    logEvent("network", flags ? format("reachability of %s: %s", key.c_str(), describeFlags(*flags).c_str())
                              : format("reachability of %s follows the internet", key.c_str()));
    // Delivery waits until the mutex is free, as deliver locks it; the shared pointers keep the
    // handles alive until then.
    for (auto& [handle, now] : changed) handle->deliver(now);
}

std::optional<ReachabilityFlags> NetworkConditions::flagsFor(const std::string& target) {
    Conditions& c = conditions();
    std::lock_guard lock(c.mutex);
    return flagsLocked(c, asciiLowercase(target));
}

// Handles stay scheduled with their last seen flags and are told nothing now; the next apply
// compares against those.
void NetworkConditions::resetForTesting() {
    Conditions& c = conditions();
    std::lock_guard lock(c.mutex);
    c.flags.clear();
}

}  // namespace platform
