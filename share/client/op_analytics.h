#pragma once
// Operation counters: one count per operation key, kept in the user defaults ("RAVazivuOpDictioanry", spelled so,
// and "RAVazivuOpCount"); every sixth counted operation sends all counts to the service (action 18) and starts again
// from zero. A report that got no HTTP reply at all (no connection, host not found, a time-out or a cancel before any
// status) puts its counts back for the next one; any reply consumes them, so no count is reported twice. Counts stop
// at their type's limit instead of overflowing. Main thread only.
//
// A counter key is the operation code, preceded by the source code and "+" when the operation was started from
// another one, followed by "-" and the platform's share type when it concerns a platform: "16", "3+14-19".

#include "platform/core/value.h"
#include "share/client/response_entity.h"

#include <optional>
#include <string>

class RAVazivuOpAnalytics {
public:
    static RAVazivuOpAnalytics& shareInstance();

    static void postSocialAnalytics(const std::string& code);
    static void postSocialAnalytics(const std::string& code, const std::optional<std::string>& source);
    static void postSocialAnalytics(const std::string& code, const std::optional<std::string>& source,
                                    const std::optional<std::string>& snsName);
    // Counts `key` (already carrying its source) for the platform when given.
    static void postSocialAnalyticsKey(const std::string& key, const std::optional<std::string>& snsName);

    const platform::Dictionary& opDictionary() const { return opDictionary_; }
    int count() const { return count_; }

    // Reads the counts from the user defaults again (tests: a restart).
    void reload();

    // Whether a report's result says it never reached the service: a failure with no HTTP reply.
    static bool reportNeverReachedTheService(const RAVazivuResponseEntity& response);

private:
    RAVazivuOpAnalytics() { reload(); }
    void countKey(const std::string& key, const std::optional<std::string>& snsName);
    // Adds the counts of a report that failed to the ones held, and stores them.
    void putBack(const platform::Dictionary& counts);
    void save();

    platform::Dictionary opDictionary_;
    int count_ = 0;
};
