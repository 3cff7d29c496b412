#include "jyconnect/jsUpdate/js_update_manager.h"

#include "jyconnect/jsUpdate/cz_zip_archive.h"
#include "jyconnect/jsUpdate/json_value.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "platform/core/format.h"
#include "platform/crypto/crypto.h"
#include "platform/net/size_limits.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/net/url_connection.h"
#include "platform/web/script_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void note(const std::string& text) { platform::logEvent("jsupdate", text); }

// A LIKE match where "*" stands for any run of characters and "?" for one.
bool likeMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<fs::path> searchDepthFirst(const fs::path& folder, const fs::path& relative, std::string_view pattern) {
    auto names = platform::listDirectory(folder / relative);
    if (!names) return std::nullopt;
    for (const std::string& name : *names) {
        const fs::path item = relative / name;
        if (likeMatch(pattern, name)) return item;
        if (platform::isDirectory(folder / item)) {
            if (auto found = searchDepthFirst(folder, item, pattern)) return found;
        }
    }
    return std::nullopt;
}

// A JSON number as an integer text (rounded to the nearest, as a plain number formatter writes it).
std::optional<std::string> integerText(const platform::Value& value) {
    if (!value.isNumber()) return std::nullopt;
    if (const auto* i = value.intIf()) return std::to_string(*i);
    if (const auto* u = value.uintIf()) return std::to_string(*u);
    const double d = value.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return platform::format("%.0f", std::nearbyint(d));
}

// A package's version as the platform reads an integer out of a configuration entry: a number's integer part, a
// text's leading integer, and 0 for anything else (no entry at all included).
std::string integerValueText(const platform::Value& value) {
    if (const auto* text = value.stringIf()) return std::to_string(platform::intValue(*text));
    if (!value.isNumber()) return "0";
    if (const auto* i = value.intIf()) return std::to_string(*i);
    if (const auto* u = value.uintIf()) return std::to_string(*u);
    const double d = value.toDouble();
    return std::isfinite(d) ? platform::format("%.0f", std::trunc(d)) : "0";
}

// A package archive checked in memory: the files to write below the staging folder (config.json when the archive has
// one, the manifest, its signature and every file the manifest lists) and the parsed config.json.
struct CheckedPackage {
    std::vector<std::pair<std::string, platform::Bytes>> files;
    platform::Dictionary config;
};

// Checks a package archive before anything of it is written: it holds only "config.json", the folder "js" and plain
// files in it; the manifest's signature matches; every file the manifest lists is there, within the size limits
// (each file, all of them, and the compression ratio) and has its digest. Entries the manifest does not list are
// never unpacked. `why` tells what failed.
std::optional<CheckedPackage> checkedPackage(platform::Bytes archive, std::string& why) {
    using namespace platform;
    std::string refused;
    auto reader = CZZipReader::open(std::move(archive), kMaxPackageEntryCount, &refused);
    if (!reader) {
        why = refused;
        return std::nullopt;
    }
    for (const CZZipReader::Entry& entry : reader->entries()) {
        const bool inJs = entry.name.starts_with("js/") &&
                          JsUpdateVersionController::isPlainFileName(entry.name.substr(3)) && !entry.isDirectory;
        if (entry.isLink || !(entry.name == "config.json" || entry.name == "js/" || inJs)) {
            why = "the archive holds more than config.json and js: \"" + escapeScriptString(entry.name, '"') + "\"";
            return std::nullopt;
        }
    }
    CheckedPackage package;
    // Each entry is taken at most once, so the list never grows past this and the pointers `take` answers hold.
    package.files.reserve(reader->entries().size());
    std::uint64_t total = 0;
    std::set<std::string> taken;
    const auto take = [&](const std::string& path, std::uint64_t limit) -> const Bytes* {
        auto bytes = reader->read(path, limit, kMaxPackageCompressionRatio);
        if (!bytes || total + bytes->size() > static_cast<std::uint64_t>(kMaxPackageTotalLength)) return nullptr;
        total += bytes->size();
        taken.insert(path);
        package.files.emplace_back(path, std::move(*bytes));
        return &package.files.back().second;
    };
    const Bytes* manifest = take("js/verify.json", kMaxPackageManifestLength);
    const Bytes* signature = manifest ? take("js/verify.signature", kMaxPackageManifestLength) : nullptr;
    // A check that could not be made (the bundle's certificate unread or unusable) refuses the package with its reason.
    const auto matches = manifest && signature ? KOSDKRSACryptor::checkSignature(*manifest, *signature)
                                               : Result<bool>(false);
    if (!matches || !*matches) {
        why = matches ? "the manifest's signature does not match" : matches.error().message;
        return std::nullopt;
    }
    const auto parsed = jsupdate::parseJson(manifest->view());
    const Dictionary* listed = parsed ? parsed->dictionaryIf() : nullptr;
    if (!listed || listed->empty()) {
        why = "the manifest lists no files";
        return std::nullopt;
    }
    for (const auto& [key, value] : *listed) {
        const std::string name = JsUpdateVersionController::formatFileNameInJson(key);
        const std::string* expected = value.stringIf();
        if (!JsUpdateVersionController::isPlainFileName(name) || !expected) {
            why = "the manifest names a path or no digest: " + key;
            return std::nullopt;
        }
        const std::string path = "js/" + name;
        if (taken.contains(path)) {
            why = "the manifest lists " + name + " twice or lists itself";
            return std::nullopt;
        }
        const Bytes* bytes = take(path, kMaxPackageFileLength);
        if (!bytes) {
            why = "missing, damaged or too large: " + name;
            return std::nullopt;
        }
        if (sha1Hex(bytes->view()) != *expected) {
            why = "wrong digest of " + name;
            return std::nullopt;
        }
    }
    const bool hasConfig = std::any_of(reader->entries().begin(), reader->entries().end(),
                                       [](const CZZipReader::Entry& e) { return e.name == "config.json"; });
    if (hasConfig) {
        const Bytes* config = take("config.json", kMaxPackageManifestLength);
        if (!config) {
            why = "config.json is damaged or too large";
            return std::nullopt;
        }
        auto value = jsupdate::parseJson(config->view());
        if (value && value->isDictionary()) package.config = *value->dictionaryIf();
    }
    return package;
}

// A package holds "config.json" and the folder "js", nothing else: an archive that also carries other entries (one
// aimed at the installed folder, say) is not a package we made.
// Why the staging folder does not hold only a package (empty when it does): a listing that failed is said as such,
// never as more in the archive.
std::string whyNotOnlyAPackage(const std::string& folder) {
    const auto names = platform::listDirectory(folder);
    if (!names) return "the staging folder cannot be listed: " + names.error().message;
    const bool only = std::all_of(names->begin(), names->end(),
                                  [](const std::string& name) { return name == "config.json" || name == "js"; });
    return only ? std::string() : "the package archive holds more than config.json and js";
}

bool isSuccess(const platform::URLLoadResult& result) {
    return result.ok() && result.response && result.response->statusCode >= 200 && result.response->statusCode < 300;
}

// Why a load did not succeed: the platform's error and its text, or the server's status.
std::string failureReason(const platform::URLLoadResult& result) {
    if (result.error) {
        return result.error->error.domain + " " + std::to_string(result.error->error.code) + ": " +
               result.error->error.message;
    }
    if (!result.response) return "no response";
    return "status " + std::to_string(result.response->statusCode);
}

// The home's folder the packages are unpacked and installed in.
std::string workFolderPath() { return (platform::Home::library() / "caches").string(); }

}  // namespace

std::shared_ptr<JsUpdateManager> JsUpdateManager::create() {
    auto manager = std::shared_ptr<JsUpdateManager>(new JsUpdateManager());
    removeLeftoversOfUnfinishedRuns();
    return manager;
}

void JsUpdateManager::removeLeftoversOfUnfinishedRuns() {
    // No run of this process is unpacking while the lock is held, so every staging folder there is a leftover.
    std::lock_guard staging(stagingLock());
    removeStagingLeftovers(workFolderPath());
}

std::mutex& JsUpdateManager::stagingLock() {
    static std::mutex* lock = new std::mutex();  // lives until the process ends
    return *lock;
}

JsUpdateManager::JsUpdateManager() {
    libCachesFolderPath_ = workFolderPath();
    jsFinalFolderPath_ = (fs::path(libCachesFolderPath_) / "finaljs").string();
    versionController_ = std::make_unique<JsUpdateVersionController>(jsFinalFolderPath_);
}

JsUpdateManager::~JsUpdateManager() {
    stopTimer();
    removeStaging();
}

std::recursive_mutex& JsUpdateManager::installLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex();  // lives until the process ends
    return *lock;
}

// ---- The update run ----

void JsUpdateManager::update(const std::string& business) {
    if (isWorking_.exchange(true)) return;
    std::lock_guard run(runMutex_);
    // Each step ends the run when it fails: a failed check or download never unpacks anything.
    if (checkUpdate(business) && loadZip()) {
        std::lock_guard staging(stagingLock());
        if (unzip()) validate(true);
        removeStaging();
    }
    removeStaging();
    isWorking_.store(false);
}

bool JsUpdateManager::checkUpdate(const std::string& business) {
    const platform::Value installed = versionController_->latestVersion();
    std::string version = installed.isString() ? *installed.stringIf() : integerText(installed).value_or("");
    if (version.empty()) version = "1";
    std::string base = platform::endpointAddress(kEndpointName);
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string safe = std::string(platform::kAsciiLettersAndDigits) + "._-";
    const std::string url = base + "/pub/check_bizup?uin=0&qver=2.2&pf=2&hver=" +
                            platform::percentEscape(version, safe) + "&biz=" + platform::percentEscape(business, safe);
    const platform::URLLoadResult result = platform::sendSynchronousRequest(
        platform::URLRequest(url, platform::URLRequestCachePolicy::UseProtocolCachePolicy, kCheckTimeout));
    if (!isSuccess(result)) {
        note("update check failed: " + url + " (" + failureReason(result) + ")");
        return false;
    }
    const auto reply = jsupdate::parseJson(platform::trimWhitespace(result.data.view()));
    if (!reply || !reply->isDictionary()) {
        note("update check: the reply is not a JSON object");
        return false;
    }
    if (integerText((*reply)["type"]) != std::optional<std::string>("1")) return false;
    const std::string* packageURL = (*reply)["url"].stringIf();
    const auto offered = integerText((*reply)["version"]);
    if (!packageURL) return false;
    zipRequestPath_ = *packageURL;
    zipVersion_ = offered.value_or("");
    note("update offered: version " + zipVersion_ + " at " + zipRequestPath_);
    return true;
}

bool JsUpdateManager::loadZip() {
    const std::string& url = zipRequestPath_;
    if (!platform::hasPrefixIgnoringCase(url, "http://") && !platform::hasPrefixIgnoringCase(url, "https://")) {
        note("package URL refused (only http and https): " + url);
        return false;
    }
    // The file name: the last component of the URL's path, which must be a plain name.
    std::string path = url.substr(0, url.find_first_of("?#"));
    const std::size_t schemeEnd = path.find("://") + 3;
    const std::size_t pathStart = path.find('/', schemeEnd);
    std::string name = pathStart == std::string::npos ? "" : path.substr(path.rfind('/') + 1);
    if (!JsUpdateVersionController::isPlainFileName(name)) {
        note("package URL names no plain file: " + url);
        return false;
    }
    platform::URLRequest request(url);
    request.maxBodyLength = platform::kMaxPackageBodyLength;
    const platform::URLLoadResult result = platform::sendSynchronousRequest(request);
    if (!isSuccess(result) || result.data.empty()) {
        note("package download failed: " + url + " (" + (isSuccess(result) ? "no data" : failureReason(result)) + ")");
        return false;
    }
    // A package that would not pass unpacking is not even kept as an archive.
    std::string why;
    if (!checkedPackage(result.data, why)) {
        note("the downloaded package was refused: " + why);
        return false;
    }
    const fs::path local = platform::Home::temporary() / name;
    if (!platform::writeFileAtomically(local, result.data)) return false;
    zipLocalPath_ = local.string();
    return true;
}

bool JsUpdateManager::loadBundleJsZip() {
    std::lock_guard run(runMutex_);
    try {
        const fs::path local = platform::Home::temporary() / "bundlejs.zip";
        const auto bundlePath = searchForPathWithPattern(kBundleName);
        const auto bundle = bundlePath ? platform::Bundle::atPath(*bundlePath) : nullptr;
        const auto shipped = bundle ? bundle->pathForResource("js", "zip") : std::nullopt;
        if (!shipped) {
            note("no shipped script package");
            return false;
        }
        // Always a fresh copy: an older "bundlejs.zip" left behind must not stand in for the shipped archive.
        const auto bytes = platform::readFile(*shipped, platform::kMaxPackageBodyLength);
        if (!bytes || !platform::writeFileAtomically(local, *bytes)) return false;
        zipLocalPath_ = local.string();
        std::lock_guard staging(stagingLock());
        const bool installed = unzip() && validate(false);
        removeStaging();
        return installed;
    } catch (const std::exception& e) {
        note(std::string("installing the shipped package failed: ") + e.what());
        removeStaging();
        return false;
    }
}

std::optional<std::string> JsUpdateManager::searchForPathWithPattern(const std::string& pattern) {
    const fs::path root = platform::Bundle::main().path();
    try {
        if (auto found = searchDepthFirst(root, fs::path(), pattern)) return (root / *found).string();
    } catch (const std::exception&) {
    }
    const auto fallback = kestrelResourceBundlePath();
    if (!fallback) return std::nullopt;
    return fallback->string();
}

bool JsUpdateManager::unzip() {
    if (zipLocalPath_.empty()) return false;
    removeStaging();
    configDic_ = platform::Dictionary();
    const fs::path archivePath = zipLocalPath_;
    zipLocalPath_.clear();
    auto archive = platform::readFile(archivePath, platform::kMaxPackageBodyLength);
    if (platform::fileExists(archivePath)) (void)platform::removeFile(archivePath);  // the archive has served
    std::string why = archive ? std::string() : "the archive cannot be read: " + archive.error().message;
    auto package = archive ? checkedPackage(std::move(*archive), why) : std::nullopt;
    if (!package) {
        note("the package archive was refused: " + why);
        return false;
    }
    // Only now, with everything checked, is anything written: the listed files into a fresh staging folder.
    if (!platform::createDirectories(libCachesFolderPath_)) return false;
    auto staging = platform::createUniqueFolder(libCachesFolderPath_, kStagingPrefix);
    if (!staging) {
        note("no staging folder: " + staging.error().message);
        return false;
    }
    stagingFolderPath_ = staging->string();
    jsTmpFolderPath_ = (fs::path(stagingFolderPath_) / "js").string();
    if (!platform::createDirectories(jsTmpFolderPath_)) {
        removeStaging();
        return false;
    }
    for (const auto& [path, bytes] : package->files) {
        if (!platform::writeFileAtomically(fs::path(stagingFolderPath_) / path, bytes)) {
            note("the package could not be written: " + path);
            removeStaging();
            return false;
        }
    }
    configDic_ = std::move(package->config);
    return true;
}

void JsUpdateManager::removeStagingLeftovers(const std::string& libCachesFolderPath) {
    const auto names = platform::listDirectory(libCachesFolderPath);
    if (!names) return;
    for (const std::string& name : *names) {
        if (!name.starts_with(kStagingPrefix)) continue;
        if (deleteFolder((fs::path(libCachesFolderPath) / name).string()))
            note("removed the staging folder " + name + " of a run that never ended");
    }
}

bool JsUpdateManager::validate(bool updateTime) {
    const std::string notOnly = stagingFolderPath_.empty() ? "no staging folder" : whyNotOnlyAPackage(stagingFolderPath_);
    const bool onlyPackage = notOnly.empty();
    if (!onlyPackage && !stagingFolderPath_.empty()) note(notOnly);
    if (!onlyPackage || jsTmpFolderPath_.empty() || !verifyFolder(jsTmpFolderPath_)) {
        removeStaging();
        return false;
    }
    // The version and frequency come from the package's config.json as unzip() read and checked it in the archive
    // (the very bytes it wrote into the staging folder): never read again, so that a read that fails now (out of
    // descriptors, say) cannot record the package as version 0 with no frequency.
    const std::string version = integerValueText(configDic_.get("version"));
    {
        std::lock_guard lock(installLock());
        if (!renameFolder(jsTmpFolderPath_, "finaljs")) {
            removeStaging();
            return false;
        }
        versionController_->setVersionInfo(version, getFrequency(), updateTime);
    }
    note("installed script package version " + version);
    removeStaging();  // now holding the package that was replaced
    return true;
}

std::int64_t JsUpdateManager::getFrequency() const {
    const platform::Value& frequency = configDic_.get("frequency");
    if (!frequency.isNumber()) return 0;
    return std::max<std::int64_t>(frequency.toInt64(), 0);
}

platform::Value JsUpdateManager::getVersion() const { return configDic_.get("version"); }

void JsUpdateManager::clearJsTmpStorage() { removeStaging(); }

void JsUpdateManager::clearJsFinalStorage() {
    std::lock_guard lock(installLock());
    deleteFolder(jsFinalFolderPath_);
}

bool JsUpdateManager::deleteFolder(const std::string& path) {
    // Removed the way every file of the home is: never through a link at one of its folders.
    if (!platform::fileExists(path)) return false;
    auto removed = platform::removeItem(path);
    if (!removed) note("could not remove " + path + ": " + removed.error().message);
    return removed.ok();
}

bool JsUpdateManager::renameFolder(const std::string& folder, const std::string& newName) {
    std::lock_guard lock(installLock());
    const std::string target = (fs::path(libCachesFolderPath_) / newName).string();
    // Renamed the way every file of the home is, through folders opened without following a link. A link at the
    // installed package's own name is replaced, not followed (what it points to stays as it is): said, since the
    // package no longer comes from there.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        note("the installed package " + target + " is a link to " + fs::read_symlink(target, ec).string() +
             "; the link is replaced by the package, and what it points to is left alone");
    }
    auto swapped = platform::exchangeItems(folder, target);
    if (swapped) return true;
    platform::Status moved = swapped;
    if (swapped.error().code == ENOENT && platform::fileExists(folder)) {
        moved = platform::moveItem(folder, target);  // nothing installed yet
    } else if (swapped.error().code == EINVAL) {
        // A file system without the exchange: move the installed folder aside (next to `folder`, so it goes with
        // it), move the new one in, and put the old one back when that fails.
        const std::string aside = (fs::path(folder).parent_path() / (newName + ".replaced")).string();
        moved = platform::moveItem(target, aside);
        if (moved) {
            moved = platform::moveItem(folder, target);
            if (!moved) (void)platform::moveItem(aside, target);
        }
    }
    if (moved) return true;
    note("could not move the package into place: " + moved.error().message);
    return false;
}

platform::Status JsUpdateManager::verifyFolder(const std::string& folder) const {
    return KOSDKUpdateVerify::isNativeResourceFileValid(folder);
}

void JsUpdateManager::removeStaging() {
    if (!stagingFolderPath_.empty()) deleteFolder(stagingFolderPath_);
    stagingFolderPath_.clear();
    jsTmpFolderPath_.clear();
}

// ---- The timer ----

void JsUpdateManager::setTimer(std::uint64_t interval, std::uint64_t delay) {
    stopTimer();
    updateTimer_ = std::make_unique<JsUpdateTimer>(interval, delay);
}

void JsUpdateManager::startTimer(const std::string& business) {
    if (!updateTimer_) return;
    std::weak_ptr<JsUpdateManager> weak = weak_from_this();
    updateTimer_->start([weak, business] {
        if (auto self = weak.lock()) self->update(business);
    });
}

void JsUpdateManager::stopTimer() {
    if (updateTimer_) updateTimer_->stop();
}

std::optional<platform::Value> JsUpdateManager::JSONValue(const std::optional<std::string>& text) {
    return JsUpdateVersionController::JSONValue(text);
}

bool JsUpdateManager::cryptoVerifyFolder(const std::optional<std::string>& folder) {
    return folder && KOSDKUpdateVerify::isNativeResourceFileValid(*folder).ok();
}
