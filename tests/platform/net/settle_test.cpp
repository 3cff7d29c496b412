// The settle step: background dispatch blocks are counted from queued to finished, and runMainLoopUntilSettled
// follows work that posts work (background -> main -> background -> main) to its end; the virtual clock's advance
// settles after each timer it fires. Settled scheduling runs held background blocks there one at a time.

#include "platform/net/url_connection.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/loopback_server.h"
#include "tests/support/settle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::DispatchQueue;

class SettleTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(100);
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    }
    void TearDown() override { clock->setSettleStep({}); }
    std::shared_ptr<platform::VirtualClock> clock;
};

TEST_F(SettleTest, BackgroundBlocksAreCountedUntilTheyHaveRun) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    auto serial = DispatchQueue::createSerial("settle.serial");
    DispatchQueue::global()->async([&started, released] {
        started.set_value();
        released.wait();
    });
    serial->async([released] { released.wait(); });
    serial->async([] {});
    started.get_future().wait();
    // One running on the global queue, one running and one waiting on the serial queue.
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 3u);
    EXPECT_FALSE(platform::runMainLoopUntilSettled(0.05));  // the bound holds while they wait
    release.set_value();
    EXPECT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);
}

TEST_F(SettleTest, WorkThatPostsWorkIsFollowedToItsEnd) {
    // Each kind of hand-off, repeated: the settle returns only once the last main-queue block has run.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> steps;  // touched on the main thread only
        auto serial = DispatchQueue::createSerial("settle.chain");
        DispatchQueue::global()->async([&steps, serial] {
            DispatchQueue::main()->async([&steps, serial] {
                steps.push_back("main 1");
                serial->async([&steps] {
                    DispatchQueue::global()->async([&steps] {
                        DispatchQueue::main()->async([&steps] { steps.push_back("main 2"); });
                    });
                });
            });
        });
        serial.reset();  // the queue's last block still runs
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
        EXPECT_EQ(steps, (std::vector<std::string>{"main 1", "main 2"}));
        EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);
    }
}

TEST_F(SettleTest, OnlyTheMainThreadSettles) {
    auto answer = std::async(std::launch::async, [] {
        try {
            platform::runMainLoopUntilSettled(1);
            return std::string("returned");
        } catch (const std::logic_error&) {
            return std::string("refused");
        }
    });
    EXPECT_EQ(answer.get(), "refused");
}

TEST_F(SettleTest, AdvanceSettlesAfterEachTimer) {
    // Each timer hands work to the background, which reports back on main; with the settle step installed, each
    // report has landed before the next timer fires, at that timer's own time.
    std::vector<double> reports;
    int settles = 0;
    clock->setSettleStep([&settles] {
        ++settles;
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    });
    for (double delay : {1.0, 2.0, 3.0}) {
        platform::RunLoop::main().addTimer(delay, [this, &reports](platform::Timer&) {
            const double firedAt = clock->now();
            DispatchQueue::global()->async([&reports, firedAt] {
                DispatchQueue::main()->async([&reports, firedAt] { reports.push_back(firedAt); });
            });
        });
    }
    DispatchQueue::main()->after(1.5, [&reports, this] {
        // Runs between the first and second timer: the first report is in.
        reports.push_back(reports.size() == 1 ? clock->now() : -1);
    });
    clock->advance(5);
    EXPECT_EQ(reports, (std::vector<double>{101, 101.5, 102, 103}));
    EXPECT_EQ(settles, 6);  // before, after each of the four firings, at the end
}

// Settled scheduling, as scripted runs use it: background blocks wait for the settle step and run there one at a
// time, in an order that does not depend on the threads' timing.
TEST_F(SettleTest, SettledSchedulingRunsHeldBlocksOneAtATimeAtTheSettleStep) {
    platform::SettledScheduling on;
    std::mutex mutex;
    std::vector<std::string> ran;
    std::atomic<int> running{0}, mostAtOnce{0};
    auto record = [&](std::string name) {
        return [&, name] {
            const int now = ++running;
            mostAtOnce = std::max(mostAtOnce.load(), now);
            {
                std::lock_guard lock(mutex);
                ran.push_back(name);
            }
            --running;
        };
    };
    auto serial = DispatchQueue::createSerial("held");
    auto global = DispatchQueue::global();
    global->async(record("main: global"));
    serial->async(record("main: serial 1"));
    serial->async([&, record] {
        record("main: serial 2")();
        serial->async(record("serial 2: serial 3"));  // queued by a held block: held in its turn
    });
    std::thread([&] { global->async(record("other thread: global")); }).join();
    global->after(0, record("main: after 0"));  // due now: delivered by the settle step, not the timer thread
    EXPECT_EQ(DispatchQueue::heldBlocks(), 4u);
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 4u);

    ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"other thread: global", "main: global", "main: serial 1", "main: serial 2",
                                             "serial 2: serial 3", "main: after 0"}));
    EXPECT_EQ(mostAtOnce.load(), 1);
    EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);

    // A sync onto a serial queue still runs after the blocks queued on it before, held or not.
    ran.clear();
    serial->async(record("held"));
    serial->sync(record("sync"));
    EXPECT_EQ(ran, (std::vector<std::string>{"held", "sync"}));

    // Turning settled scheduling off lets go of what it holds.
    serial->async(record("released"));
    DispatchQueue::setSettledScheduling(false);
    serial->sync([] {});
    EXPECT_EQ(ran.back(), "released");
    EXPECT_EQ(DispatchQueue::heldBlocks(), 0u);
}

// Under settled scheduling the main loop hears finished loads in the order they were started, whichever answered first.
TEST_F(SettleTest, SettledSchedulingDeliversLoadsInTheOrderStarted) {
    platform::SettledScheduling on;
    struct Delegate : platform::URLConnectionDelegate {
        Delegate(std::vector<std::string>& heard, std::string name) : heard(heard), name(std::move(name)) {}
        void didReceiveResponse(platform::URLConnection&, const platform::URLResponse&) override {
            heard.push_back(name + " response");
        }
        void didFinishLoading(platform::URLConnection&) override { heard.push_back(name + " finish"); }
        void didFailWithError(platform::URLConnection&, const platform::URLLoadError&) override {
            heard.push_back(name + " fail");
        }
        std::vector<std::string>& heard;
        std::string name;
    };
    std::promise<void> secondAnswered;
    std::shared_future<void> answered = secondAnswered.get_future().share();
    testsupport::LoopbackServer server;
    server.server().Get("/first", [answered](const httplib::Request&, httplib::Response& res) {
        answered.wait();  // the second load is answered before this one
        res.set_content("1", "text/plain");
    });
    server.server().Get("/second", [&secondAnswered](const httplib::Request&, httplib::Response& res) {
        res.set_content("2", "text/plain");
        secondAnswered.set_value();
    });
    server.start();
    std::vector<std::string> heard;  // main thread only
    auto first = platform::URLConnection::make(platform::URLRequest(server.baseURL() + "/first"),
                                               std::make_shared<Delegate>(heard, "first"));
    auto second = platform::URLConnection::make(platform::URLRequest(server.baseURL() + "/second"),
                                                std::make_shared<Delegate>(heard, "second"));
    first->start();
    second->start();
    ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(heard, (std::vector<std::string>{"first response", "first finish", "second response", "second finish"}));
}

// While a load stalls (a server that never answers), the held blocks and the dispatch timers due now wait for it a
// while, but not past the settle's bound: whatever the bound (none at all, as the host's settles have once it has given
// up on such a server, or a short one), they run before the settle returns, so what a script sees follows the clock,
// not how many commands it took.
TEST_F(SettleTest, ReadyWorkRunsInEverySettleWhileALoadStalls) {
    platform::SettledScheduling on;
    struct Delegate : platform::URLConnectionDelegate {
        void didFailWithError(platform::URLConnection&, const platform::URLLoadError&) override { failed = true; }
        bool failed = false;
    };
    testsupport::SilentListener silent;
    auto delegate = std::make_shared<Delegate>();
    auto stalled = platform::URLConnection::make(platform::URLRequest(silent.url()), delegate);
    stalled->start();
    for (const double bound : {0.0, 0.2}) {
        SCOPED_TRACE(bound);
        std::vector<std::string> ran;  // main thread, or a held block while the main thread waits for it
        auto global = DispatchQueue::global();
        global->async([&ran] {
            ran.push_back("held block");
            DispatchQueue::main()->async([&ran] { ran.push_back("what it posted"); });
        });
        global->after(0, [&ran] { ran.push_back("due now"); });
        EXPECT_FALSE(platform::runMainLoopUntilSettled(bound));  // the load is still under way
        EXPECT_EQ(ran, (std::vector<std::string>{"held block", "what it posted", "due now"}));
        EXPECT_EQ(DispatchQueue::backgroundBlocksInFlight(), 0u);
    }
    EXPECT_FALSE(delegate->failed);
    stalled->cancel();
    EXPECT_TRUE(platform::runMainLoopUntilSettled(10));
}

// Under settled scheduling a reply never goes before the work that was ready when it came: held blocks first, then the
// dispatch timers due now, then the reply. A server that answers at once (its reply is held before the settle begins)
// and one that answers only once that work has run give the same order.
TEST_F(SettleTest, WhatIsReadyGoesBeforeAReplyWhateverTheServersSpeed) {
    platform::SettledScheduling on;
    struct Delegate : platform::URLConnectionDelegate {
        explicit Delegate(std::vector<std::string>& heard) : heard(heard) {}
        void didReceiveResponse(platform::URLConnection&, const platform::URLResponse&) override {
            heard.push_back("response");
        }
        void didFinishLoading(platform::URLConnection&) override { heard.push_back("finish"); }
        void didFailWithError(platform::URLConnection&, const platform::URLLoadError&) override { heard.push_back("fail"); }
        std::vector<std::string>& heard;
    };
    std::promise<void> workRan;
    std::shared_future<void> ran = workRan.get_future().share();
    testsupport::LoopbackServer server;
    server.server().Get("/at-once", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.server().Get("/after-the-work", [ran](const httplib::Request&, httplib::Response& res) {
        ran.wait();
        res.set_content("", "text/plain");
    });
    server.start();
    for (const char* path : {"/at-once", "/after-the-work"}) {
        SCOPED_TRACE(path);
        std::vector<std::string> heard;  // main thread, or a held block while the main thread waits for it
        platform::URLConnection::make(platform::URLRequest(server.baseURL() + path), std::make_shared<Delegate>(heard))
            ->start();
        if (std::string(path) == "/at-once") {
            // The response and the end of the load are in, and held, before anything else runs.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (DispatchQueue::heldReplies() < 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
            ASSERT_EQ(DispatchQueue::heldReplies(), 2u);
        }
        DispatchQueue::global()->async([&heard, &workRan, path] {
            heard.push_back("held block");
            if (std::string(path) == "/after-the-work") workRan.set_value();
        });
        DispatchQueue::global()->after(0, [&heard] { heard.push_back("due now"); });
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
        EXPECT_EQ(heard, (std::vector<std::string>{"held block", "due now", "response", "finish"}));
    }
}

// A held block that waits in a synchronous send holds the other held blocks until its reply has come, however late it
// comes (here more than a second): what the block does with its reply always goes before them.
TEST_F(SettleTest, ABlockWaitingInASynchronousSendHoldsTheRestUntilItsReplyComes) {
    platform::SettledScheduling on;
    testsupport::LoopbackServer server;
    server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a server that takes its time
        res.set_content("late", "text/plain");
    });
    server.start();
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        ran.push_back(what);
    };
    auto serial = DispatchQueue::createSerial("settle.send");
    serial->async([&] {
        record("sending");
        const platform::URLLoadResult result = platform::sendSynchronousRequest(platform::URLRequest(server.baseURL() + "/slow"));
        record(result.ok() ? "answered " + result.data.str() : "failed");
    });
    DispatchQueue::global()->async([&] { record("another block"); });
    ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    EXPECT_EQ(ran, (std::vector<std::string>{"sending", "answered late", "another block"}));
}

// A load's events arrive when the threads' timing lets them. A main thread held up right after starting a load (busy,
// or descheduled on a loaded machine) finds the load's redirect already waiting when it next looks; the main loop's
// own work still goes first: what the busy task posts, then a timer due at the present instant (a transition of no
// duration). Only then is the redirect followed and the rest of the load heard.
TEST_F(SettleTest, ALoadsEventsThatArriveEarlyWaitForTheMainLoopsOwnReadyWork) {
    testsupport::LoopbackServer server;
    server.server().Get("/start", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/page"); });
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content("page", "text/plain"); });
    server.start();
    struct Delegate : platform::URLConnectionDelegate {
        explicit Delegate(std::vector<std::string>& heard) : heard(heard) {}
        bool respondsToWillSendRequest() const override { return true; }
        std::optional<platform::URLRequest> willSendRequest(platform::URLConnection&, const platform::URLRequest& next,
                                                            const platform::URLResponse&) override {
            heard.push_back("redirect");
            return next;
        }
        void didReceiveResponse(platform::URLConnection&, const platform::URLResponse&) override {
            heard.push_back("response");
        }
        void didFinishLoading(platform::URLConnection&) override { heard.push_back("finish"); }
        void didFailWithError(platform::URLConnection&, const platform::URLLoadError&) override { heard.push_back("fail"); }
        std::vector<std::string>& heard;
    };
    std::vector<std::string> heard;  // main thread only
    platform::RunLoop& main = platform::RunLoop::main();
    main.addTimer(0, [&heard](platform::Timer&) { heard.push_back("timer due now"); });
    main.post([&] {
        platform::URLConnection::make(platform::URLRequest(server.baseURL() + "/start"), std::make_shared<Delegate>(heard))
            ->start();
        ASSERT_TRUE(testsupport::holdMainThreadUntilATaskArrives());  // the redirect is waiting on the main loop
        main.post([&heard] { heard.push_back("posted by the busy task"); });
    });
    ASSERT_TRUE(platform::runMainLoopUntilNetworkIdle(10));
    EXPECT_EQ(heard, (std::vector<std::string>{"posted by the busy task", "timer due now", "redirect", "response", "finish"}));
}

// The settle's bound counts from its last progress (here, a reply): a chain of requests, each answered well within
// the bound, settles however long the chain takes in all; a server that keeps answering just in time holds the settle
// only up to its cap (and the settle says that the cap ended it); one that does not answer ends it once the bound has
// gone by without progress, long before the cap. The server's answers are the only waiting that is measured: each
// comes 0.05 s after its request, far from every bound.
TEST_F(SettleTest, TheBoundCountsFromTheLastReplyUpToACapInAll) {
    platform::SettledScheduling on;
    testsupport::LoopbackServer server;
    server.server().Get("/step", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a server that takes its time
        res.set_content("", "text/plain");
    });
    server.start();
    testsupport::SilentListener silent;
    // Requests one after another: each finished load starts the next, until `left` is 0.
    struct Chain : std::enable_shared_from_this<Chain> {
        struct Step : platform::URLConnectionDelegate {
            explicit Step(std::shared_ptr<Chain> chain) : chain(std::move(chain)) {}
            void didFinishLoading(platform::URLConnection&) override {
                ++chain->answered;
                if (--chain->left > 0) chain->next();
            }
            void didFailWithError(platform::URLConnection&, const platform::URLLoadError&) override { ++chain->failed; }
            std::shared_ptr<Chain> chain;
        };
        void next() {
            current = platform::URLConnection::make(platform::URLRequest(url), std::make_shared<Step>(shared_from_this()));
            current->start();
        }
        std::string url;
        int left = 0, answered = 0, failed = 0;  // main thread only
        std::shared_ptr<platform::URLConnection> current;
    };
    const struct {
        const char* name;
        std::string url;
        int requests;
        double bound, cap;
        bool settles, capped;
        double atLeast, below;  // the settle's real time
    } cases[] = {
        // 20 replies 0.05 s apart: at least 1 s in all, twice the bound.
        {"a chain of replies, each within the bound", server.baseURL() + "/step", 20, 0.5, 30, true, false, 1.0, 30},
        {"replies without end, each within the bound", server.baseURL() + "/step", 1 << 30, 1.0, 2.0, false, true, 2.0, 10},
        {"no reply", silent.url(), 1, 0.3, 30, false, false, 0.3, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chain = std::make_shared<Chain>();
        chain->url = c.url;
        chain->left = c.requests;
        chain->next();
        const auto started = std::chrono::steady_clock::now();
        bool capped = false;
        EXPECT_EQ(platform::runMainLoopUntilSettled(c.bound, c.cap, &capped), c.settles);
        EXPECT_EQ(capped, c.capped);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GE(seconds, c.atLeast);
        EXPECT_LT(seconds, c.below);
        if (c.settles) EXPECT_EQ(chain->answered, c.requests);
        EXPECT_EQ(chain->failed, 0);
        chain->left = 0;
        chain->current->cancel();
        ASSERT_TRUE(platform::runMainLoopUntilSettled(10));
    }
}

}  // namespace
