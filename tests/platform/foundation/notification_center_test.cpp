/*
 * Checks how a notification center selects, orders and delivers to handlers, and what happens when
 * registrations change during a delivery or from several threads. Most tests register handlers
 * that append a line to a shared list, post by name and optional sender, then compare the whole
 * list, so a missing, extra or misplaced call fails. Posting runs the handlers before it returns,
 * which lets the list be read straight afterwards. The list has no lock, so the tests that start
 * threads record their results in other variables.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// GoogleTest builds a new fixture for each test, so registrations and recorded calls never carry
// over from one to the next.
class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> calls;

    NotificationHandler record(std::string label) {
        // The label is captured by value because the handler runs after record() has returned; the
        // list is reached through the fixture, which outlives the center's use of it.
        return [this, label](const Notification& n) { calls.push_back(label + ":" + n.name); };
    }
};

TEST_F(NotificationCenterTest, DeliversNameObjectAndUserInfoInRegistrationOrder) {
    int sender = 0;
    Notification received;
    center.addObserver(nullptr, "Changed", nullptr, [&](const Notification& n) {
        // Copied so that the fields can be checked once post() has returned.
        received = n;
        calls.push_back("first");
    });
    center.addObserver(nullptr, "Changed", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.post("Changed", &sender, Dictionary{{"status", 2}, {"text", "ok"}});

    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(received.name, "Changed");
    EXPECT_EQ(received.object, &sender);
    EXPECT_EQ(received.userInfo, (Dictionary{{"status", 2}, {"text", "ok"}}));
}

TEST_F(NotificationCenterTest, NameAndObjectFilters) {
    // Only the addresses matter: senders are compared by identity, and the values are never read.
    int a = 0, b = 0;
    center.addObserver(nullptr, "N", nullptr, record("any-sender"));
    center.addObserver(nullptr, "N", &a, record("from-a"));
    center.addObserver(nullptr, "", nullptr, record("every-name"));
    center.addObserver(nullptr, "", &b, record("every-name-from-b"));

    // Expected calls are listed in registration order. A post without a sender reaches only the
    // observers that named none, so "from-a" hears "N" from &a but not from nullptr or &b.
    struct Case {
        const char* name;
        const void* object;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"N", nullptr, {"any-sender:N", "every-name:N"}},
        {"N", &a, {"any-sender:N", "from-a:N", "every-name:N"}},
        {"N", &b, {"any-sender:N", "every-name:N", "every-name-from-b:N"}},
        {"Other", &a, {"every-name:Other"}},
        {"Other", &b, {"every-name:Other", "every-name-from-b:Other"}},
    };
    for (const auto& c : cases) {
        // The four observers stay registered through the loop, so only the list is reset between
        // cases.
        calls.clear();
        center.post(c.name, c.object);
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST_F(NotificationCenterTest, RemovalByTokenObserverNameAndObject) {
    int owner = 0, other = 0, sender = 0;
    ObserverToken token = center.addObserver(nullptr, "A", nullptr, record("token"));
    center.addObserver(&owner, "A", nullptr, record("owner-a"));
    center.addObserver(&owner, "B", nullptr, record("owner-b"));
    center.addObserver(&owner, "B", &sender, record("owner-b-sender"));
    center.addObserver(&other, "A", nullptr, record("other-a"));
    EXPECT_EQ(center.observerCount(), 5u);

    center.removeObserver(token);
    center.removeObserver(token);          // twice is harmless
    center.removeObserver(ObserverToken{}); // so is the null token
    // Naming the sender narrows the removal to the registration made with it. "owner-b" was
    // registered for any sender and stays, which is why it still hears "B" below.
    center.removeObserver(&owner, "B", &sender);
    center.post("A", &sender);
    center.post("B", &sender);
    EXPECT_EQ(calls, (std::vector<std::string>{"owner-a:A", "other-a:A", "owner-b:B"}));

    calls.clear();
    // Without a sender this drops the owner's "A" registration but neither its "B" one nor
    // "other-a", which belongs to a different observer.
    center.removeObserver(&owner, "A");
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"other-a:A", "owner-b:B"}));

    calls.clear();
    center.removeObserver(&owner);
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"other-a:A"}));

    center.removeAllObservers();
    EXPECT_EQ(center.observerCount(), 0u);
    calls.clear();
    center.post("A");
    EXPECT_TRUE(calls.empty());
}

TEST_F(NotificationCenterTest, ObserversRemovingThemselvesAndOthersDuringDelivery) {
    int second = 0;
    // Declared before the handler, which captures it by reference: the token is known only once
    // addObserver returns, and it must be assigned before the first post.
    ObserverToken self = 0;
    self = center.addObserver(nullptr, "N", nullptr, [&](const Notification&) {
        calls.push_back("first removes itself and the second");
        center.removeObserver(self);
        // The second observer was registered when this post began, yet it must not be called once
        // removed.
        center.removeObserver(&second);
    });
    center.addObserver(&second, "N", nullptr, record("second"));
    center.addObserver(nullptr, "N", nullptr, [&](const Notification&) {
        calls.push_back("third adds a fourth");
        // An observer added during a delivery waits for the next post. The second post therefore
        // reaches one "fourth" while adding another, which is not heard in that round.
        center.addObserver(nullptr, "N", nullptr, record("fourth"));
    });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first removes itself and the second", "third adds a fourth"}));

    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"third adds a fourth", "fourth:N"}));
}

TEST_F(NotificationCenterTest, RemoveAllDuringDeliveryStopsTheRest) {
    center.addObserver(nullptr, "N", nullptr, [&](const Notification&) {
        calls.push_back("first");
        // This also removes the handler that is currently running.
        center.removeAllObservers();
    });
    center.addObserver(nullptr, "N", nullptr, record("second"));
    center.post("N");
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST_F(NotificationCenterTest, PostingFromInsideADelivery) {
    center.addObserver(nullptr, "Outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        // The nested post finishes before the outer handler continues, so "inner:Inner" lands
        // between the two outer entries.
        center.post("Inner");
        calls.push_back("outer done");
    });
    center.addObserver(nullptr, "Inner", nullptr, record("inner"));
    center.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner:Inner", "outer done"}));
}

TEST_F(NotificationCenterTest, DeliveryIsOnThePostingThread) {
    std::thread::id deliveredOn;
    center.addObserver(nullptr, "N", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("N");
    });
    // Joining makes both ids, written on the other thread, visible here before they are compared.
    t.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST_F(NotificationCenterTest, ConcurrentRegistrationRemovalAndPosting) {
    // Atomic because handlers run on whichever thread posts, so several may increment it at once.
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Its address identifies this thread's registrations, so the removal below leaves
            // those of the other running threads alone.
            int owner = t;
            for (int i = 0; i < 500; ++i) {
                center.addObserver(&owner, "N", nullptr, [&](const Notification&) { ++delivered; });
                center.post("N");
                center.removeObserver(&owner);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(center.observerCount(), 0u);
    // 4 threads times 500 posts gives the minimum of 2000; a post may also reach observers other
    // threads have registered at that moment, so the exact total varies.
    EXPECT_GE(delivered.load(), 2000);  // each post reaches at least its own thread's observer
}

TEST_F(NotificationCenterTest, DefaultCenterIsOneObject) {
    // Compares addresses, so two equal but separate centers would fail.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace platform
