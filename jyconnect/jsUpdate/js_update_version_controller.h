#pragma once
// The record of the installed script package in the user defaults ("latest_js_version", "is_js_updated",
// "update_frequency", "last_update_time"), the list of its script files with "init.js" first, and the minutes until
// the next update check.

#include "platform/core/value.h"
#include "platform/foundation/user_defaults.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What is installed: the folder and its script files in evaluation order.
class JsUpdateVersionInfo {
public:
    JsUpdateVersionInfo(bool isUpdated, std::vector<std::string> files, std::string folder)  // initWithData:files:folder:
        : folder_(std::move(folder)), isUpdated_(isUpdated), files_(std::move(files)) {}
    const std::string& folder() const { return folder_; }
    bool isUpdated() const { return isUpdated_; }
    const std::vector<std::string>& files() const { return files_; }

private:
    std::string folder_;
    bool isUpdated_;
    std::vector<std::string> files_;
};

class JsUpdateVersionController {
public:
    static constexpr const char* kLatestVersionKey = "latest_js_version";
    static constexpr const char* kIsUpdatedKey = "is_js_updated";
    static constexpr const char* kFrequencyKey = "update_frequency";
    static constexpr const char* kLastUpdateTimeKey = "last_update_time";
    static constexpr std::int64_t kDefaultFrequency = 30;  // minutes

    explicit JsUpdateVersionController(std::string localFolderPath);  // initWithLocalFolderPath:

    const std::string& localJsFolderPath() const { return localJsFolderPath_; }

    bool isUpdated() const;
    platform::Value latestVersion() const;
    // The installed package, or nothing when no package is recorded or its manifest lists no file (`why`, when
    // given, then receives what kept the manifest from being read, as getFinalJsPaths gives it).
    std::shared_ptr<JsUpdateVersionInfo> getJsInfo(platform::Error* why = nullptr) const;
    // Whether the record could be read: the user defaults' readState(). While it cannot, nothing is decided from it
    // (an installed package is not taken for none).
    platform::Status recordState() const { return userDefaults_->readState(); }
    // Records an installed package; `updateTime` also stamps "last_update_time" with the clock's now.
    void setVersionInfo(const std::string& version, std::int64_t frequency, bool updateTime);
    // Forgets the installed package (the time of the last update stays).
    void clearVersionInfo();
    std::int64_t getFrequency() const;
    std::optional<platform::Date> getLastUpdateTime() const;
    // "update_frequency", or 30 minutes when that is 0.
    std::int64_t getFinalFrequency() const;
    // Whole minutes until the next check is due, within [0, frequency]: 0 without a last update or once the
    // frequency has passed; a last update in the future waits at most the frequency.
    std::uint64_t getTimerDelay() const;
    // The installed folder's script files in the manifest's key order, "init.js" first. Empty when the manifest is
    // missing or unreadable (`why`, when given, then receives what kept it from being read: the read's error, or a
    // contentsError for a manifest that is no JSON object); names that are not plain file names are left out.
    std::vector<std::string> getFinalJsPaths(platform::Error* why = nullptr) const;
    // The object or array a JSON text holds; nothing for no text, text that is not JSON, or a bare value.
    static std::optional<platform::Value> JSONValue(const std::optional<std::string>& text);
    // A manifest key -> a file name: its last "_" becomes "." ("init_js" -> "init.js", "a_b_js" -> "a_b.js").
    static std::string formatFileNameInJson(const std::string& key);
    // A name that stays in its folder: not empty, ".", ".." and without "/", "\" or NUL.
    static bool isPlainFileName(const std::string& name);
    // The installed version text.
    static std::optional<std::string> getVersion();

private:
    std::shared_ptr<platform::UserDefaults> userDefaults_;
    std::string localJsFolderPath_;
};
