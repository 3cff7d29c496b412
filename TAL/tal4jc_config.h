/*
 * Keeps the reporter's limits, switches and identity texts in one object built on first use. The
 * inline accessors touch one atomic each, while the text accessors lock and copy. The settings are
 * independent of one another, so code that reads several may see them from different moments.
 * Setters store what they are given without a range check and notify nobody; a new value counts
 * from the next read.
 */
#pragma once
// TAL4JCConfig: the analytics reporter's settings, one process-wide instance. The main thread writes them and the
// reporter's three queues read them, so every field is safe to share: the scalars are atomics and the three texts
// (channel, appkey, jy) sit behind a lock.

#include "platform/core/value.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class TAL4JCConfig {
public:
    static TAL4JCConfig& getInstance();

    std::uint32_t maxSendRetryCount() const { return maxSendRetryCount_; }
    void setMaxSendRetryCount(std::uint32_t v) { maxSendRetryCount_ = v; }
    bool smartReporting() const { return smartReporting_; }
    void setSmartReporting(bool v) { smartReporting_ = v; }
    std::uint32_t minBatchReportCount() const { return minBatchReportCount_; }
    void setMinBatchReportCount(std::uint32_t v) { minBatchReportCount_ = v; }
    bool autoExceptionCaught() const { return autoExceptionCaught_; }
    void setAutoExceptionCaught(bool v) { autoExceptionCaught_ = v; }
    std::uint32_t maxLoadEventCount() const { return maxLoadEventCount_; }
    void setMaxLoadEventCount(std::uint32_t v) { maxLoadEventCount_ = v; }
    std::uint32_t sendPeriodMinutes() const { return sendPeriodMinutes_; }
    void setSendPeriodMinutes(std::uint32_t v) { sendPeriodMinutes_ = v; }
    std::uint32_t maxStoreEventCount() const { return maxStoreEventCount_; }
    void setMaxStoreEventCount(std::uint32_t v) { maxStoreEventCount_ = v; }
    std::uint32_t maxParallelTimingEvents() const { return maxParallelTimingEvents_; }
    void setMaxParallelTimingEvents(std::uint32_t v) { maxParallelTimingEvents_ = v; }
    std::int32_t reportStrategy() const { return reportStrategy_; }
    // Besides the app's own code, a type 1 online configuration calls this through its "rs" entry,
    // so the strategy chosen at start may be replaced while the reporter runs.
    void setReportStrategy(std::int32_t v) { reportStrategy_ = v; }
    std::uint32_t sessionTimeoutSecs() const { return sessionTimeoutSecs_; }
    void setSessionTimeoutSecs(std::uint32_t v) { sessionTimeoutSecs_ = v; }
    bool debugEnable() const { return debugEnable_; }
    void setDebugEnable(bool v) { debugEnable_ = v; }
    bool statEnable() const { return statEnable_; }
    // Also called with false by an online configuration whose "__HIBERNATE__" version is at or
    // above the reporter's own.
    void setStatEnable(bool v) { statEnable_ = v; }

    std::string channel() const;
    void setChannel(std::string channel);
    // Absent until set; events encoded meanwhile leave out "ky".
    std::optional<std::string> appkey() const;
    void setAppkey(std::optional<std::string> appkey);
    // Absent until an account is set; the account addition is then written without "jy".
    std::optional<std::string> jy() const;
    void setJy(std::optional<std::string> jy);

    // The online app configuration's value for the key, or the default when it holds none.
    platform::Value getCustomProperty(std::string_view key, platform::Value defaultValue) const;

    // Back to the defaults (tests).
    void resetForTesting();

private:
    // Private, so that getInstance stays the way to obtain the settings and no second set can
    // arise.
    TAL4JCConfig() = default;

    std::atomic<std::uint32_t> maxSendRetryCount_{3};
    std::atomic<bool> smartReporting_{true};
    std::atomic<std::uint32_t> minBatchReportCount_{30};
    std::atomic<bool> autoExceptionCaught_{true};
    std::atomic<std::uint32_t> maxLoadEventCount_{30};
    // 1440 minutes is 24 hours; strategy 5 measures its period with it.
    std::atomic<std::uint32_t> sendPeriodMinutes_{1440};
    std::atomic<std::uint32_t> maxStoreEventCount_{1024};
    std::atomic<std::uint32_t> maxParallelTimingEvents_{1024};
    std::atomic<std::int32_t> reportStrategy_{3};
    std::atomic<std::uint32_t> sessionTimeoutSecs_{30};
    std::atomic<bool> debugEnable_{false};
    std::atomic<bool> statEnable_{true};

    // Mutable because the const getters have to lock it too.
    mutable std::mutex mutex_;
    // Unlike the two optional texts below, the channel starts with a value, so session starts can
    // write "ch" without a check.
    std::string channel_ = "appstore";
    std::optional<std::string> appkey_;
    std::optional<std::string> jy_;
};
