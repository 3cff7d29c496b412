#include "platform/foundation/key_value_observing.h"

#include <algorithm>

namespace platform {

ObserverToken KeyValueObservable::addObserver(std::string key, Observer observer) {
    const ObserverToken token = nextToken_++;
    registrations_.push_back(Registration{token, std::move(key), std::move(observer)});
    return token;
}

void KeyValueObservable::removeObserver(ObserverToken token) {
    std::erase_if(registrations_, [token](const Registration& r) { return r.token == token; });
}

std::size_t KeyValueObservable::observerCount(std::string_view key) const {
    return static_cast<std::size_t>(
        std::count_if(registrations_.begin(), registrations_.end(), [key](const Registration& r) { return r.key == key; }));
}

void KeyValueObservable::announce(std::string_view key, KeyValueChange change) {
    if (registrations_.empty()) return;
    // The tokens of the observers registered now: an observer added meanwhile waits for the next change, one removed
    // meanwhile is skipped.
    std::vector<ObserverToken> told;
    for (const auto& r : registrations_) {
        if (r.key == key) told.push_back(r.token);
    }
    for (const ObserverToken token : told) {
        auto found = std::find_if(registrations_.begin(), registrations_.end(),
                                  [token](const Registration& r) { return r.token == token; });
        if (found == registrations_.end()) continue;
        Observer observer = found->observer;  // the registration may go while it runs
        observer(key, change);
    }
}

}  // namespace platform
