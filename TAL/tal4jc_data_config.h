#pragma once
// TAL4JCDataConfigHolder: the online configurations the collector sends back in its replies. Type 1 (the SDK's)
// may change the report strategy ("rs") and switch statistics off ("__HIBERNATE__" compared as a version number
// with the reporter's own); type 2 (the app's) is a free dictionary of properties. A configuration replaces the held
// one only with a higher version, and is then stored in the event store's config table.
//
// The holder is read by the main thread and written on the reporter's queues, so its fields sit behind a lock.

#include "TAL/kxjl_collections.h"
#include "TAL/tal4jc_store.h"

#include "platform/core/value.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

class TAL4JCDataConfigHolder {
public:
    // Creates the one holder (once), loads the stored configurations into it, then calls the completion.
    static std::shared_ptr<TAL4JCDataConfigHolder> initSingleton(const std::function<void()>& completion);
    // The holder, or null before initSingleton.
    static std::shared_ptr<TAL4JCDataConfigHolder> getInstance();
    static void resetForTesting();

    void initWithBlock(const std::function<void()>& completion);
    // Applies a configuration whose content parses to a dictionary; anything else is not kept.
    void setConfig(const TAL4JCDataConfig& config);
    // Takes "cfg" {"1": ..., "2": ...} from an upload reply.
    void updateOnlineConfig(const KXJLObjectPtr& reply);
    void updateConfig(const KXJLObjectPtr& configuration, std::uint32_t type);
    std::optional<TAL4JCDataConfig> getConfig(std::uint32_t type) const;
    // Writes "cfg": {"1": {"v": version} or {}, "2": likewise}.
    void encode(platform::Dictionary& out) const;
    std::optional<platform::Value> getAppProperty(std::string_view key) const;

private:
    mutable std::mutex mutex_;
    std::optional<TAL4JCDataConfig> sdkCfg_;
    std::optional<TAL4JCDataConfig> appCfg_;
    std::shared_ptr<KXJLDictionary> appProperties_;
};

// Reads {"c": object, "v": number, "m": string} into a configuration (content = the compact text of "c"); nothing
// when a member is missing or of another kind.
std::optional<TAL4JCDataConfig> tal4jcDecodeDataConfig(const KXJLObjectPtr& configuration);
// Writes the configuration without its content: "v" = its version.
void tal4jcEncodeWithNoContent(const TAL4JCDataConfig& config, platform::Dictionary& out);
// Compares version texts with runs of digits compared as numbers ("0.6" > "0.5.5"): -1, 0 or 1.
int tal4jcCompareVersions(std::string_view a, std::string_view b);
