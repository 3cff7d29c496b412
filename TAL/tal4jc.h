#pragma once
// TAL4JC: the analytics reporter's public face. Its class operations start the reporter, record custom and timed
// events and the account, and control the session; they run on the caller's thread (the main thread). Events are
// routed on the reporter's serial queue "JCKestrelAnalysis" by the report strategy:
//   1 send at once (the waiting events follow a successful upload; a failed one stores the event)
//   2 store, and send a batch of minBatchReportCount once that many wait
//   3 store (waiting events leave when the reporter starts)
//   4 send at once on Wi-Fi, otherwise store
//   5 store, and send everything once sendPeriodMinutes have passed since the last such send
//   6 store; any other strategy drops the event.
// Without a network every event is stored; with smartReporting an event that finds Wi-Fi is sent at once.
//
// A session lasts until local midnight, or until a resume after sessionTimeoutSecs of idleness, or until
// stopSession() followed by a resume; each new session posts a session start and the account addition.
// While statEnable is NO nothing is recorded and queued events are dropped.

#include "platform/core/value.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/dispatch.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TAL4JCEvent;

class TAL4JC {
public:
    static void startWithAppkey(const std::optional<std::string>& appkey);
    static void trackCustomEvent(const std::optional<std::string>& eventId, std::optional<platform::Array> args);
    static void trackCustomKeyValueEvent(const std::optional<std::string>& eventId,
                                         std::optional<platform::Dictionary> props);
    static void trackCustomEventBegin(const std::optional<std::string>& eventId, const platform::Array& args);
    static void trackCustomKeyValueEventBegin(const std::optional<std::string>& eventId,
                                              const platform::Dictionary& props);
    static void trackCustomEventEnd(const std::optional<std::string>& eventId, const platform::Array& args);
    static void trackCustomKeyValueEventEnd(const std::optional<std::string>& eventId,
                                            const platform::Dictionary& props);
    static void reportJY(const std::optional<std::string>& jy);
    static void startNewSession();
    static void stopSession();
    // The JY-connect settings (period 1440 minutes, strategy 5, channel "JYConnect"), then startWithAppkey with the
    // key made of kTAL4JCAppKeyPrefix and the app id.
    static void start4JYConnect(const std::string& jyAppId);
    // The reporter, created on first use.
    static std::shared_ptr<TAL4JC> getInstance();

    // Waits for the reporter's queued work, then forgets the reporter, its singletons, the session state and the
    // settings (tests).
    static void resetForTesting();
    // The session state, for tests and the tool.
    static std::uint32_t currentSessionId();
    static std::uint32_t nextLocalMidnight();

    TAL4JC();
    ~TAL4JC();

    const platform::DispatchQueuePtr& getTaskQueue() const { return taskQueue_; }
    std::string currentPage() const;
    void setCurrentPage(std::string page);

    void onWillApplicationResignActive();
    void onWillApplicationEnterBackground();
    void onDidApplicationBecomeActive();
    void onWillApplicationEnterForeground();
    void onWillApplicationWillTerminate();

    // Posts an event to the reporter's queue, where it is routed.
    static void postEvent(std::shared_ptr<TAL4JCEvent> event);

private:
    void routeEvent(const std::shared_ptr<TAL4JCEvent>& event);

    platform::DispatchQueuePtr taskQueue_;
    mutable std::mutex pageMutex_;
    std::string currentPage_;
    std::vector<platform::ObserverToken> observers_;
};
