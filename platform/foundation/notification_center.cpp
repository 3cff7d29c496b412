/*
 * Keeps a list of registrations and hands each posted notification to those whose name and sender
 * filters accept it. One mutex guards the list and the token counter, but handlers run outside it.
 * A delivery works from its own snapshot of shared pointers, so removal has to do two things: take
 * the registration off the list for later posts, and clear its flag for snapshots already taken.
 */
#include "platform/foundation/notification_center.h"

#include <atomic>

namespace platform {

struct NotificationCenter::Registration {
    ObserverToken token = 0;
    const void* observer = nullptr;
    std::string name;
    const void* object = nullptr;
    NotificationHandler handler;
    // Cleared on removal, so that a delivery already under way skips the registration from then on.
    std::atomic<bool> active{true};
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // lives for the whole process
    return *center;
}

ObserverToken NotificationCenter::addObserver(const void* observer, std::string name, const void* object,
                                              NotificationHandler handler) {
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->name = std::move(name);
    registration->object = object;
    registration->handler = std::move(handler);
    std::lock_guard lock(mutex_);
    // Drawn under the same lock as the append, so tokens rise in list order even when threads
    // register at once.
    registration->token = nextToken_++;
    registrations_.push_back(registration);
    return registration->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (r->token != token) return false;
        r->active = false;
        return true;
    });
}

// The filters compare with what was registered, not with what it would match: removing with name
// "a" leaves the owner's registration for the empty name, which still receives "a".
void NotificationCenter::removeObserver(const void* observer, std::string_view name, const void* object) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const std::shared_ptr<Registration>& r) {
        if (r->observer != observer) return false;
        if (!name.empty() && r->name != name) return false;
        if (object && r->object != object) return false;
        r->active = false;
        return true;
    });
}

void NotificationCenter::removeAllObservers() {
    std::lock_guard lock(mutex_);
    // Flags go first: clearing the list alone would not stop a delivery that holds its own
    // references.
    for (auto& r : registrations_) r->active = false;
    registrations_.clear();
}

void NotificationCenter::post(const Notification& notification) {
    // Take the matching registrations under the lock and call them without it, so that handlers may register,
    // remove and post themselves.
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) {
            if (!r->name.empty() && r->name != notification.name) continue;
            if (r->object && r->object != notification.object) continue;
            matching.push_back(r);
        }
    }
    // The snapshot's reference keeps a handler alive while it runs, even if it removes itself. The
    // flag is read just before each call, so an earlier handler can still cancel a later one.
    for (const auto& r : matching)
        if (r->active) r->handler(notification);
}

void NotificationCenter::post(std::string name, const void* object, Dictionary userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

std::size_t NotificationCenter::observerCount() const {
    std::lock_guard lock(mutex_);
    return registrations_.size();
}

}  // namespace platform
