#pragma once
// Key-value observing: an object announces the changes of its observable properties, by key, to the observers
// registered for that key. Each change is announced twice: once before it (KeyValueChange::Prior, the old value still
// in place) and once after it (KeyValueChange::After, the new value readable from the object).
//
// Delivery is synchronous, on the thread that makes the change, in the order the observers were added. An observer
// may add and remove observers (itself included) while it is told: one removed is not called from then on, one added
// first hears the next announcement. The observers belong to the object: a copy of it starts without any. Like the
// properties it announces, an observable object is used by one thread at a time (no lock).

#include "platform/foundation/notification_center.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class KeyValueChange { Prior, After };

class KeyValueObservable {
public:
    using Observer = std::function<void(std::string_view key, KeyValueChange change)>;

    KeyValueObservable() = default;
    KeyValueObservable(const KeyValueObservable&) {}
    KeyValueObservable& operator=(const KeyValueObservable&) { return *this; }

    // Tells `observer` of every change of the property `key`. The token removes it again.
    ObserverToken addObserver(std::string key, Observer observer);
    // Removes one registration; unknown tokens are ignored.
    void removeObserver(ObserverToken token);
    // The number of registrations for the key.
    std::size_t observerCount(std::string_view key) const;

protected:
    ~KeyValueObservable() = default;

    // Announce a change of the property `key`: the first before the property changes, the second after.
    void willChangeValueForKey(std::string_view key) { announce(key, KeyValueChange::Prior); }
    void didChangeValueForKey(std::string_view key) { announce(key, KeyValueChange::After); }

private:
    struct Registration {
        ObserverToken token;
        std::string key;
        Observer observer;
    };
    void announce(std::string_view key, KeyValueChange change);

    std::vector<Registration> registrations_;
    ObserverToken nextToken_ = 1;
};

}  // namespace platform
