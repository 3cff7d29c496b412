#pragma once
// Notifications: named broadcasts with a sender and a dictionary of details, delivered to whoever observes them.
//
// Delivery is synchronous: post() calls every matching observer, in the order they were added, on the posting
// thread, before it returns. Observers may add and remove observers (themselves included) from inside a delivery:
// an observer removed during a delivery is not called from then on, and one added during a delivery first hears
// the next post. Registration and removal are thread-safe.

#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    // The sender, compared by identity only (nullptr: no sender).
    const void* object = nullptr;
    Dictionary userInfo;
};

using NotificationHandler = std::function<void(const Notification&)>;

// Identifies one registration; 0 is never a valid token.
using ObserverToken = std::uint64_t;

class NotificationCenter {
public:
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& defaultCenter();

    // Calls `handler` for every notification named `name` (every notification when `name` is empty) posted by
    // `object` (by any sender when `object` is nullptr). `observer` is an opaque owner pointer: removeObserver(owner)
    // removes everything registered with it; it may be nullptr when only the token is used.
    ObserverToken addObserver(const void* observer, std::string name, const void* object, NotificationHandler handler);

    // Removes one registration; unknown tokens are ignored.
    void removeObserver(ObserverToken token);
    // Removes the owner's registrations: all of them, or those for `name` when given, and of those only the ones
    // registered for `object` when given.
    void removeObserver(const void* observer, std::string_view name = {}, const void* object = nullptr);
    // Removes every registration.
    void removeAllObservers();

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, Dictionary userInfo = {});

    // Number of registrations (tests use it).
    std::size_t observerCount() const;

private:
    struct Registration;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Registration>> registrations_;
    ObserverToken nextToken_ = 1;
};

}  // namespace platform
