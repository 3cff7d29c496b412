/*
 * Turns tracking calls and application notifications into events and decides whether each is sent
 * at once, stored for later or dropped. A public call checks that statistics are enabled, updates
 * the shared session state on the caller's thread, stamps the event with the session id and posts
 * it to one serial queue. There `routeEvent` chooses by reachability and report strategy between
 * the dispatcher and the store. Session and timer data sit behind one lock and the singleton
 * behind another. The first touch opens a session, so a custom event queues behind the session
 * event that its own touch creates.
 */
#include "TAL/tal4jc.h"

#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_constants.h"
#include "TAL/tal4jc_data_config.h"
#include "TAL/tal4jc_dispatcher.h"
#include "TAL/tal4jc_event.h"
#include "TAL/tal4jc_helper.h"
#include "TAL/tal4jc_reachability.h"
#include "TAL/tal4jc_store.h"

#include "platform/core/format.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"

#include <map>
#include <mutex>
#include <random>

namespace {

constexpr const char* kDataSentKey = "TAL4JC_SDK_DATA_SENT_TS";

// Not recursive, and held while the constructor runs, so nothing the constructor calls directly
// may call `getInstance()`. `newSession` posts events while holding the session lock, which fixes
// the order as session lock first, then this one; the constructor must therefore not touch the
// session either.
std::mutex g_instanceMutex;
std::shared_ptr<TAL4JC> g_instance;

// The session and timer state. The entry points run on the main thread; the lock keeps the state sound should a
// caller use another thread.
struct SessionState {
    // Recursive because `touchSession` holds it while calling `newSession`, which locks it again
    // and calls `sendAdditionEvent`, which locks it a third time.
    std::recursive_mutex mutex;
    std::uint32_t sessionId = 0;
    std::uint32_t lastTouch = 0;
    // Starting at 0 makes the midnight test in `touchSession` true on the very first touch, which
    // opens the first session.
    std::uint32_t nextMidnight = 0;
    bool additionSent = false;
    // Maps a timer key to its start time; it has no map until the first timer starts.
    std::optional<std::map<std::string, std::uint32_t>> timers;
};

SessionState& session() {
    static SessionState state;
    return state;
}

void sendAdditionEvent(bool force) {
    TAL4JCConfig& config = TAL4JCConfig::getInstance();
    if (!config.statEnable()) return;
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    if (!force && s.additionSent) return;
    if (config.jy()) {
        auto event = std::make_shared<TAL4JCAdditionEvent>();
        event->setSid(s.sessionId);
        TAL4JC::postEvent(event);
    }
    // Set even when `jy()` is empty, so later unforced calls return early. A value that arrives
    // afterwards goes out through a forced call, from `reportJY` or a new session.
    s.additionSent = true;
}

void newSession(std::uint32_t now) {
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    // The reporter's own generator, seeded with the time (not the C library's shared one).
    std::mt19937 generator(static_cast<std::uint32_t>(static_cast<std::int32_t>(now)));
    s.nextMidnight = tal4jcNextLocalMidnight(now);
    // Dropping one bit keeps the id within 31 bits: 0xFFFFFFFF becomes 0x7FFFFFFF. The id must be
    // set before the events below are built, since both read it.
    s.sessionId = generator() >> 1;
    auto start = std::make_shared<TAL4JCSessionEnv>();
    start->setSid(s.sessionId);
    TAL4JC::postEvent(start);
    sendAdditionEvent(true);
}

std::uint32_t touchSession(bool resume) {
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    const std::uint32_t now = tal4jcNow();
    // Only a resuming touch checks the idle time. With a timeout of 30 and a last touch at 1000,
    // resuming at 1029 keeps the session and at 1030 starts another. This must run before
    // `lastTouch` is overwritten below.
    if (resume && now - s.lastTouch >= TAL4JCConfig::getInstance().sessionTimeoutSecs()) newSession(now);
    if (now >= s.nextMidnight) newSession(now);
    // Touches made on leaving the foreground also land here, so idle time is measured from that
    // moment. When two resume notifications arrive together, the first refreshes this value and
    // the second finds almost no idle time.
    s.lastTouch = now;
    if (s.sessionId == 0) newSession(now);
    return s.sessionId;
}

// The key has to come out the same at begin and end, so both calls need the same id and equal
// arguments in the same order. The bracket separates the two overloads: "load" without arguments
// gives "load[" and without properties "load{".
std::string timerKey(const std::string& eventId, const platform::Array& args) {
    std::string key = eventId + "[";
    for (const auto& arg : args) key += platform::describe(arg);
    return key;
}

std::string timerKey(const std::string& eventId, const platform::Dictionary& props) {
    std::string key = eventId + "{";
    for (const auto& [name, value] : props) {
        key += name;
        key += platform::describe(value);
    }
    return key;
}

// Callers fill either `args` or `kvs` and pass nothing for the other. Untimed events have duration
// 0, which a timed one cannot have because `endTimer` returns at least 1.
void postCustomEvent(const std::string& eventId, std::optional<platform::Array> args,
                     std::optional<platform::Dictionary> kvs, std::uint32_t duration) {
    auto event = std::make_shared<TAL4JCCustomEvent>();
    event->eventID = eventId;
    event->args = std::move(args);
    event->kvs = std::move(kvs);
    event->duration = duration;
    event->setSid(touchSession(false));
    TAL4JC::postEvent(event);
}

void startTimer(const std::string& key) {
    sendAdditionEvent(false);
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    if (!s.timers) s.timers.emplace();
    // A repeated begin keeps the original start time.
    if (s.timers->count(key)) return;
    // At the limit the new timer is ignored, so its matching end finds no entry and posts no
    // event.
    if (s.timers->size() >= TAL4JCConfig::getInstance().maxParallelTimingEvents()) return;
    (*s.timers)[key] = tal4jcNow();
}

// The timer's duration (1 when it ended in the second it started), removing it; nothing without a start.
std::optional<std::uint32_t> endTimer(const std::string& key) {
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    if (!s.timers) return std::nullopt;
    auto it = s.timers->find(key);
    if (it == s.timers->end()) return std::nullopt;
    const std::uint32_t elapsed = tal4jcNow() - it->second;
    // The start time is read before this because erasing invalidates `it`. A second end for the
    // same key then finds nothing.
    s.timers->erase(it);
    return elapsed == 0 ? 1u : elapsed;
}

bool statEnabled() { return TAL4JCConfig::getInstance().statEnable(); }

}  // namespace

std::shared_ptr<TAL4JC> TAL4JC::getInstance() {
    std::lock_guard lock(g_instanceMutex);
    if (!g_instance) g_instance = std::make_shared<TAL4JC>();
    return g_instance;
}

TAL4JC::TAL4JC() : taskQueue_(platform::DispatchQueue::createSerial("JCKestrelAnalysis")) {
    TAL4JCStore::getInstance();
    TAL4JCHelper::getInstance();
    // Queued during construction, so on the serial queue this runs ahead of any event posted
    // through the finished instance.
    tal4jcAsync(taskQueue_, [] {
        TAL4JCDataConfigHolder::initSingleton([] {
            // Strategy 3 merely stores events in `routeEvent`; this start-up callback is where its
            // backlog is sent.
            if (TAL4JCConfig::getInstance().reportStrategy() == 3) TAL4JCStore::getInstance()->sendCachedEvents(-1);
        });
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers capture a raw `this`, so their tokens are kept for the destructor to
    // unregister.
    auto observe = [&](const char* name, void (TAL4JC::*handler)()) {
        observers_.push_back(center.addObserver(this, name, nullptr, [this, handler](const platform::Notification&) {
            (this->*handler)();
        }));
    };
    observe(platform::kApplicationWillResignActiveNotification, &TAL4JC::onWillApplicationResignActive);
    observe(platform::kApplicationDidEnterBackgroundNotification, &TAL4JC::onWillApplicationEnterBackground);
    observe(platform::kApplicationDidBecomeActiveNotification, &TAL4JC::onDidApplicationBecomeActive);
    observe(platform::kApplicationWillEnterForegroundNotification, &TAL4JC::onWillApplicationEnterForeground);
    observe(platform::kApplicationWillTerminateNotification, &TAL4JC::onWillApplicationWillTerminate);
}

TAL4JC::~TAL4JC() {
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

std::string TAL4JC::currentPage() const {
    std::lock_guard lock(pageMutex_);
    return currentPage_;
}

void TAL4JC::setCurrentPage(std::string page) {
    std::lock_guard lock(pageMutex_);
    currentPage_ = std::move(page);
}

void TAL4JC::onWillApplicationResignActive() {
    if (statEnabled()) touchSession(false);
}
void TAL4JC::onWillApplicationEnterBackground() {
    if (statEnabled()) touchSession(false);
}
void TAL4JC::onDidApplicationBecomeActive() {
    if (statEnabled()) touchSession(true);
}
void TAL4JC::onWillApplicationEnterForeground() {
    if (statEnabled()) touchSession(true);
}
void TAL4JC::onWillApplicationWillTerminate() { TAL4JCStore::getInstance()->close(); }

// Creates the reporter on demand. The queued task holds a shared pointer to it, so the reporter
// outlives the task even if the singleton is reset meanwhile.
void TAL4JC::postEvent(std::shared_ptr<TAL4JCEvent> event) {
    auto reporter = getInstance();
    tal4jcAsync(reporter->taskQueue_, [reporter, event = std::move(event)] { reporter->routeEvent(event); });
}

void TAL4JC::routeEvent(const std::shared_ptr<TAL4JCEvent>& event) {
    TAL4JCConfig& config = TAL4JCConfig::getInstance();
    // Checked again because the setting may have changed while the event waited in the queue.
    if (!config.statEnable()) return;
    std::int32_t strategy = config.reportStrategy();
    auto store = TAL4JCStore::getInstance();
    auto reachability = TAL4JCReachability::reachabilityForInternetConnection();
    // Being offline takes precedence over the strategy: even an event whose strategy would be
    // dropped below is stored.
    if (!reachability || !reachability->isReachable()) {
        store->storeEvent(event, nullptr);
        return;
    }
    const bool wifi = reachability->isReachableViaWiFi();
    // Smart reporting on WiFi replaces whatever strategy is configured with immediate sending.
    if (config.smartReporting() && wifi) strategy = 1;
    auto sendNow = [&] {
        // The callback holds its own pointer to the event so that a failed send can still store
        // it. A successful send is used as the cue to flush the backlog.
        TAL4JCDispatcher::getInstance()->sendEvent(*event, [event](bool ok) {
            auto store = TAL4JCStore::getInstance();
            if (ok) {
                store->sendCachedEvents(-1);
            } else {
                store->storeEvent(event, nullptr);
            }
        });
    };
    switch (strategy) {
    case 1: sendNow(); break;
    case 2:
        store->storeEvent(event, [] {
            auto store = TAL4JCStore::getInstance();
            const std::uint32_t batch = TAL4JCConfig::getInstance().minBatchReportCount();
            // With a batch size of 30, a count of 29 sends nothing and a count of 30 requests 30
            // events.
            if (store->storedEventCount() >= batch) store->sendCachedEvents(static_cast<int>(batch));
        });
        break;
    case 4:
        if (wifi) {
            sendNow();
        } else {
            store->storeEvent(event, nullptr);
        }
        break;
    case 5: {
        store->storeEvent(event, nullptr);
        auto defaults = platform::UserDefaults::standard();
        const std::uint32_t now = tal4jcNow();
        const auto sent = static_cast<std::uint32_t>(defaults->integerForKey(kDataSentKey));
        // No recorded time means the period starts now, without sending. With 1440 minutes, the
        // next send is due once 1440 * 60 = 86400 seconds have passed. The time lives in user
        // defaults, so the period carries across launches.
        if (sent == 0) {
            defaults->setInteger(kDataSentKey, now);
            defaults->synchronize();
        } else if (now - sent >= config.sendPeriodMinutes() * 60u) {
            store->sendCachedEvents(-1);
            defaults->setInteger(kDataSentKey, now);
            defaults->synchronize();
        }
        break;
    }
    case 3:
    case 6: store->storeEvent(event, nullptr); break;
    default: break;  // unknown strategies drop the event
    }
}

void TAL4JC::startWithAppkey(const std::optional<std::string>& appkey) {
    if (!statEnabled() || !appkey || appkey->empty()) return;
    // Set before `getInstance()` so the key is already configured when construction queues its
    // first work.
    TAL4JCConfig::getInstance().setAppkey(*appkey);
    getInstance();
    touchSession(false);
}

void TAL4JC::trackCustomEvent(const std::optional<std::string>& eventId, std::optional<platform::Array> args) {
    if (!statEnabled() || !eventId) return;
    sendAdditionEvent(false);
    postCustomEvent(*eventId, std::move(args), std::nullopt, 0);
}

void TAL4JC::trackCustomKeyValueEvent(const std::optional<std::string>& eventId,
                                      std::optional<platform::Dictionary> props) {
    if (!statEnabled() || !eventId || eventId->empty()) return;
    sendAdditionEvent(false);
    postCustomEvent(*eventId, std::nullopt, std::move(props), 0);
}

void TAL4JC::trackCustomEventBegin(const std::optional<std::string>& eventId, const platform::Array& args) {
    if (!statEnabled() || !eventId || eventId->empty()) return;
    startTimer(timerKey(*eventId, args));
}

void TAL4JC::trackCustomKeyValueEventBegin(const std::optional<std::string>& eventId,
                                           const platform::Dictionary& props) {
    if (!statEnabled() || !eventId || eventId->empty()) return;
    startTimer(timerKey(*eventId, props));
}

void TAL4JC::trackCustomEventEnd(const std::optional<std::string>& eventId, const platform::Array& args) {
    if (!statEnabled() || !eventId || eventId->empty()) return;
    // Rebuilds the key from the same id and arguments; without a running timer nothing is posted.
    if (auto duration = endTimer(timerKey(*eventId, args))) postCustomEvent(*eventId, args, std::nullopt, *duration);
}

void TAL4JC::trackCustomKeyValueEventEnd(const std::optional<std::string>& eventId,
                                         const platform::Dictionary& props) {
    if (!statEnabled() || !eventId || eventId->empty()) return;
    if (auto duration = endTimer(timerKey(*eventId, props))) postCustomEvent(*eventId, std::nullopt, props, *duration);
}

void TAL4JC::reportJY(const std::optional<std::string>& jy) {
    if (!statEnabled()) return;
    // The value must be stored before the forced addition event reads it, and the touch in between
    // ensures that event has a current session to name.
    TAL4JCConfig::getInstance().setJy(jy);
    touchSession(false);
    sendAdditionEvent(true);
}

void TAL4JC::startNewSession() {
    // Acts as a resume, so a session that has neither timed out nor passed midnight is kept.
    // Calling `stopSession` first makes the idle time count from 0.
    if (statEnabled()) touchSession(true);
}

void TAL4JC::stopSession() {
    SessionState& s = session();
    std::lock_guard lock(s.mutex);
    // Posts nothing and keeps the session id. It affects the next resuming touch; an ordinary
    // event in between sets `lastTouch` again and cancels the effect.
    s.lastTouch = 0;
}

void TAL4JC::start4JYConnect(const std::string& jyAppId) {
    TAL4JCConfig& config = TAL4JCConfig::getInstance();
    // These settings come before the start call because that call queues the session event, which
    // is then routed under strategy 5.
    config.setSendPeriodMinutes(1440);
    config.setReportStrategy(5);
    config.setChannel("JYConnect");
    startWithAppkey(std::string(kTAL4JCAppKeyPrefix) + jyAppId);
}

std::uint32_t TAL4JC::currentSessionId() {
    std::lock_guard lock(session().mutex);
    return session().sessionId;
}

std::uint32_t TAL4JC::nextLocalMidnight() {
    std::lock_guard lock(session().mutex);
    return session().nextMidnight;
}

void TAL4JC::resetForTesting() {
    // Queued tasks use the singletons reset below, so they must finish first. The instance and
    // session locks are then taken in separate scopes, never together.
    tal4jcWaitUntilIdle();
    {
        std::lock_guard lock(g_instanceMutex);
        g_instance.reset();
    }
    {
        SessionState& s = session();
        std::lock_guard lock(s.mutex);
        s.sessionId = 0;
        s.lastTouch = 0;
        s.nextMidnight = 0;
        s.additionSent = false;
        s.timers.reset();
    }
    TAL4JCDataConfigHolder::resetForTesting();
    TAL4JCDispatcher::resetForTesting();
    TAL4JCHelper::resetForTesting();
    TAL4JCStore::resetForTesting();
    TAL4JCConfig::getInstance().resetForTesting();
}
