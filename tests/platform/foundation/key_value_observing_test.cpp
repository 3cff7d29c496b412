// Key-value observing: announcements by key, before and after a change, in registration order; observers added or
// removed while one is told; a copy of an object starts without observers.

#include "platform/foundation/key_value_observing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

class Counter : public KeyValueObservable {
public:
    int value = 0;
    void set(int v) {
        willChangeValueForKey("value");
        value = v;
        didChangeValueForKey("value");
    }
};

TEST(KeyValueObservable, AnnouncesBeforeAndAfterToTheKeysObserversInOrder) {
    Counter counter;
    std::vector<std::string> heard;
    auto record = [&](std::string who) {
        return [&, who](std::string_view key, KeyValueChange change) {
            heard.push_back(who + " " + std::string(key) + (change == KeyValueChange::Prior ? " before " : " after ") +
                            std::to_string(counter.value));
        };
    };
    const auto first = counter.addObserver("value", record("first"));
    counter.addObserver("other", record("other"));
    counter.addObserver("value", record("second"));
    counter.set(5);
    EXPECT_EQ(heard, (std::vector<std::string>{"first value before 0", "second value before 0", "first value after 5",
                                               "second value after 5"}));
    EXPECT_EQ(counter.observerCount("value"), 2u);
    counter.removeObserver(first);
    counter.removeObserver(9999);  // unknown: ignored
    heard.clear();
    counter.set(6);
    EXPECT_EQ(heard, (std::vector<std::string>{"second value before 5", "second value after 6"}));

    // A copy has no observers of its own.
    Counter copy = counter;
    EXPECT_EQ(copy.observerCount("value"), 0u);
    heard.clear();
    copy.set(7);
    EXPECT_TRUE(heard.empty());
}

TEST(KeyValueObservable, ObserversAddedOrRemovedWhileOneIsTold) {
    Counter counter;
    std::vector<std::string> heard;
    ObserverToken second = 0;
    counter.addObserver("value", [&](std::string_view, KeyValueChange change) {
        if (change != KeyValueChange::Prior) return;
        heard.push_back("first");
        counter.removeObserver(second);  // not called from now on
        counter.addObserver("value", [&](std::string_view, KeyValueChange) { heard.push_back("late"); });
    });
    second = counter.addObserver("value", [&](std::string_view, KeyValueChange) { heard.push_back("second"); });
    counter.set(1);
    // The one removed is not called from then on; the one added first hears the next announcement (the "after").
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "late"}));
}

}  // namespace
}  // namespace platform
