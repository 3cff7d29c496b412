#pragma once
// The script-package update of one JY-connect session: installs the package shipped in the resource bundle, checks
// the update server on a timer, downloads an offered package, unpacks it into a staging folder of its own, verifies
// it and swaps it in.
//
// Folders (under the home's Library/caches): "finaljs" is the installed package; each unpacking gets a fresh
// staging folder "staging-XXXXXX" (its "js" is `jsTmpFolderPath` while the run lasts), removed on every failure and
// when the run ends; one left by a killed run is removed when the next manager is made or the application launches;
// at most one exists at a time. An archive is checked in memory before anything of it is written (unzip()), and only
// the files its signed manifest lists are written. Only a verified "js" is moved in, and it replaces "finaljs" in one
// atomic exchange, so a failure at any point leaves the installed package and its record as they were. Archives are
// removed once unpacked.
//
// Every manager of the process shares the installed folder and the record: the swap and the record change happen
// under installLock(), which the script runtime also holds while it verifies and reads the installed files.
// Downloads and unpacking stay outside the lock.

#include "jyconnect/jsUpdate/js_update_timer.h"
#include "jyconnect/jsUpdate/js_update_version_controller.h"

#include "platform/core/value.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class JsUpdateManager : public std::enable_shared_from_this<JsUpdateManager> {
public:
    // The endpoint of the update server (avatar --endpoint jsUpdate=URL overrides it).
    static constexpr const char* kEndpointName = "jsUpdate";
    static constexpr const char* kBundleName = "KestrelOpenApi_IOS_Bundle.bundle";
    static constexpr double kCheckTimeout = 180;  // seconds
    static constexpr const char* kStagingPrefix = "staging-";

    // init: the folder paths and the version controller over the installed folder. The home folder must be set.
    // Removes staging folders left by runs that never ended.
    static std::shared_ptr<JsUpdateManager> create();
    ~JsUpdateManager();

    // One update run for a business code: check, download, unpack, verify and install. Does nothing while a run of
    // this manager is in progress.
    void update(const std::string& business);
    // Asks the update server; true when it offers a package (its URL and version are kept).
    bool checkUpdate(const std::string& business);
    // Downloads the offered package (http or https only, at most a package's size limit) to the temporary folder
    // under the URL's plain file name; a package that unzip() would refuse is not written.
    bool loadZip();
    // Installs the package shipped in the resource bundle ("js.zip"), without stamping the update time. Waits for
    // an update run of this manager to end first.
    bool loadBundleJsZip();
    // The first item of the application bundle (depth first, names in order) whose name matches the pattern ("*"
    // and "?" are wildcards), else the resource bundle's own path.
    static std::optional<std::string> searchForPathWithPattern(const std::string& pattern);
    // Checks the archive at zipLocalPath in memory (only config.json and plain files in js; the manifest's
    // signature; every listed file present, within the size limits of size_limits.h and with its digest), removes
    // it, and only then writes config.json, the manifest, its signature and the listed files into a fresh staging
    // folder; configDic is the archive's config.json. Entries the manifest does not list are never written. False,
    // with nothing written, when there is no archive or a check fails.
    bool unzip();
    // Verifies the staging "js" and swaps it in as "finaljs"; records the version and frequency of the staging
    // "config.json" (`updateTime` also stamps the time).
    bool validate(bool updateTime);
    // "frequency" of configDic in whole minutes (0 when missing or not above 0).
    std::int64_t getFrequency() const;
    // "version" of configDic.
    platform::Value getVersion() const;
    void clearJsTmpStorage();
    void clearJsFinalStorage();
    // Removes the folder (never through a link at a folder of its path); false, logged, when it cannot.
    static bool deleteFolder(const std::string& path);
    // Moves `folder` into the work folder as `newName`, exchanging it atomically with what is there (which then
    // sits at `folder`); true when the installed folder now holds it.
    bool renameFolder(const std::string& folder, const std::string& newName);
    // KOSDKUpdateVerify::isNativeResourceFileValid: why the folder fails its check, when it does.
    platform::Status verifyFolder(const std::string& folder) const;
    // Stops any timer and makes a new one (minutes); not started.
    void setTimer(std::uint64_t interval, std::uint64_t delay);
    // Starts the timer with runs of update() for the business code. The timer holds the manager weakly: it stops
    // when the manager goes away.
    void startTimer(const std::string& business);
    void stopTimer();
    static std::optional<platform::Value> JSONValue(const std::optional<std::string>& text);
    static bool cryptoVerifyFolder(const std::optional<std::string>& folder);

    // The process-wide lock around installing and reading the installed package.
    static std::recursive_mutex& installLock();
    // The process-wide lock held from unpacking to the removal of the staging folder by update runs and installs of
    // the shipped package, so that at most one staging folder exists at a time.
    static std::mutex& stagingLock();
    // Removes every staging folder in the work folder.
    static void removeStagingLeftovers(const std::string& libCachesFolderPath);
    // Removes the staging folders that runs which never ended (the program was killed) left in the home's work
    // folder, under stagingLock(). create() calls it, and so does the application's launch, so that a launch that
    // opens no session leaves none behind either.
    static void removeLeftoversOfUnfinishedRuns();

    bool isWorking() const { return isWorking_.load(); }
    void setIsWorking(bool working) { isWorking_.store(working); }
    const std::string& zipRequestPath() const { return zipRequestPath_; }
    void setZipRequestPath(std::string path) { zipRequestPath_ = std::move(path); }
    const std::string& jsFinalFolderPath() const { return jsFinalFolderPath_; }
    JsUpdateVersionController& versionController() { return *versionController_; }
    const std::string& libCachesFolderPath() const { return libCachesFolderPath_; }
    const std::string& jsTmpFolderPath() const { return jsTmpFolderPath_; }
    const std::string& zipLocalPath() const { return zipLocalPath_; }
    void setZipLocalPath(std::string path) { zipLocalPath_ = std::move(path); }
    const std::string& zipVersion() const { return zipVersion_; }
    void setZipVersion(std::string version) { zipVersion_ = std::move(version); }
    const platform::Dictionary& configDic() const { return configDic_; }
    JsUpdateTimer* updateTimer() { return updateTimer_.get(); }

private:
    JsUpdateManager();
    void removeStaging();

    std::unique_ptr<JsUpdateTimer> updateTimer_;
    platform::Dictionary configDic_;
    std::atomic<bool> isWorking_{false};
    std::string zipRequestPath_;
    std::string jsFinalFolderPath_;
    std::unique_ptr<JsUpdateVersionController> versionController_;
    std::string libCachesFolderPath_;
    std::string jsTmpFolderPath_;
    std::string zipLocalPath_;
    std::string zipVersion_;
    std::string stagingFolderPath_;  // the unpacking's own folder, while a run lasts
    // An update run and an install of the shipped package share the fields above: one at a time.
    std::mutex runMutex_;
};
