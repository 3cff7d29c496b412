/*
 * Keeps the record of the installed script package in the user defaults and derives from it, and
 * from the folder's verify.json, what a caller has to know. getJsInfo() asks the record first and
 * reads the manifest only when a package is recorded, so a folder without a record counts as
 * nothing installed. The object holds no copy of the recorded values: each getter asks the
 * defaults again. Both methods that change the record finish with synchronize().
 */
#include "jyconnect/jsUpdate/js_update_version_controller.h"

#include "jyconnect/jsUpdate/json_value.h"

#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"
#include "platform/runloop/clock.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

JsUpdateVersionController::JsUpdateVersionController(std::string localFolderPath)
    : userDefaults_(platform::UserDefaults::standard()), localJsFolderPath_(std::move(localFolderPath)) {}

bool JsUpdateVersionController::isUpdated() const { return userDefaults_->boolForKey(kIsUpdatedKey); }

platform::Value JsUpdateVersionController::latestVersion() const { return userDefaults_->object(kLatestVersionKey); }

std::shared_ptr<JsUpdateVersionInfo> JsUpdateVersionController::getJsInfo(platform::Error* why) const {
    if (!isUpdated()) return nullptr;
    std::vector<std::string> paths = getFinalJsPaths(why);
    if (paths.empty()) return nullptr;
    return std::make_shared<JsUpdateVersionInfo>(true, std::move(paths), localJsFolderPath_);
}

void JsUpdateVersionController::setVersionInfo(const std::string& version, std::int64_t frequency, bool updateTime) {
    (void)userDefaults_->setString(kLatestVersionKey, version);
    (void)userDefaults_->setBool(kIsUpdatedKey, true);
    (void)userDefaults_->setInteger(kFrequencyKey, frequency);
    // Without the stamp the earlier time stays, so installing the shipped package does not put off
    // the next check of the server.
    if (updateTime) (void)userDefaults_->setDate(kLastUpdateTimeKey, platform::Date{platform::Clock::current()});
    (void)userDefaults_->synchronize();
}

void JsUpdateVersionController::clearVersionInfo() {
    (void)userDefaults_->removeObject(kIsUpdatedKey);
    (void)userDefaults_->removeObject(kLatestVersionKey);
    (void)userDefaults_->removeObject(kFrequencyKey);
    (void)userDefaults_->synchronize();
}

std::int64_t JsUpdateVersionController::getFrequency() const { return userDefaults_->integerForKey(kFrequencyKey); }

std::optional<platform::Date> JsUpdateVersionController::getLastUpdateTime() const {
    return userDefaults_->dateForKey(kLastUpdateTimeKey);
}

std::int64_t JsUpdateVersionController::getFinalFrequency() const {
    const std::int64_t frequency = getFrequency();
    // A negative stored value falls back as well: -5 gives 30, and so does 0.
    return frequency > 0 ? frequency : kDefaultFrequency;
}

std::uint64_t JsUpdateVersionController::getTimerDelay() const {
    const auto last = getLastUpdateTime();
    if (!last) return 0;
    // A frequency below 0 comes from an unsigned config.json: it counts as 0.
    const double frequency = static_cast<double>(std::max<std::int64_t>(getFrequency(), 0));
    // Seconds become minutes here, the unit of the frequency.
    const double elapsed = (platform::Clock::current() - last->sinceReference) / 60.0;
    if (!(elapsed <= frequency)) return 0;  // also for a time that is not a number
    // With a frequency of 30 and an update 12.5 minutes ago, 17.5 is cut to 17. An update time 10
    // minutes ahead makes elapsed -10 and the difference 40, which the clamp brings back to 30.
    return static_cast<std::uint64_t>(std::clamp(std::trunc(frequency - elapsed), 0.0, frequency));
}

std::vector<std::string> JsUpdateVersionController::getFinalJsPaths(platform::Error* why) const {
    std::vector<std::string> paths;
    const std::filesystem::path folder(localJsFolderPath_);
    const auto manifest = platform::readFile(folder / "verify.json", platform::kMaxPackageManifestLength);
    if (!manifest) {
        if (why) *why = manifest.error();
        return paths;
    }
    const auto parsed = jsupdate::parseJson(manifest->view());
    // The pointer leads into `parsed`, which therefore has to outlive the loop below. A manifest
    // that is an empty object passes this check and gives an empty list with `why` left untouched.
    const platform::Dictionary* entries = parsed ? parsed->dictionaryIf() : nullptr;
    if (!entries) {
        if (why) *why = platform::contentsError("the manifest " + (folder / "verify.json").string() + " is no JSON object");
        return paths;
    }
    for (const auto& [key, value] : *entries) {
        const std::string name = formatFileNameInJson(key);
        // The test runs on the converted name, the one joined to the folder: "../x_js" becomes
        // "../x.js" and is left out without an error.
        if (!isPlainFileName(name)) continue;
        const std::string path = (folder / name).string();
        if (name == "init.js")
            paths.insert(paths.begin(), path);
        else
            paths.push_back(path);
    }
    return paths;
}

std::optional<platform::Value> JsUpdateVersionController::JSONValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = jsupdate::parseJson(*text);
    // A document: an object or an array, never a bare number, text or literal.
    if (!value || (!value->isDictionary() && !value->isArray())) return std::nullopt;
    return value;
}

std::string JsUpdateVersionController::formatFileNameInJson(const std::string& key) {
    std::string name = key;
    const std::size_t at = name.rfind('_');
    // Only the last "_" is replaced, so a key can hold others; a key without one is returned
    // unchanged.
    if (at != std::string::npos) name[at] = '.';
    return name;
}

bool JsUpdateVersionController::isPlainFileName(const std::string& name) {
    // A std::string can carry a NUL, where a system call taking a C string would end the path, so
    // the name checked and the name opened would differ.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

std::optional<std::string> JsUpdateVersionController::getVersion() {
    return platform::UserDefaults::standard()->stringForKey(kLatestVersionKey);
}
