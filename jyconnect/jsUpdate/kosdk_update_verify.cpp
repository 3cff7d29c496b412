#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "jyconnect/jsUpdate/js_update_version_controller.h"
#include "jyconnect/jsUpdate/json_value.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"

#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"

#include <filesystem>

const char* const kKestrelVerifyKeyText =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDy5XDnnr+AFb4Rl0ESXWToAk7r/O0HquAzRn+kwAo/vLmJTS/iZdgEUzoDJlbTm9XJNTyg"
    "yfmLUyBWCBV4C4CVYEcTVa0Fl/GHLeZAQ9FjHVi35pk02YneuKFLZluRIGtWui1Bno/SsP8gy1yv7wklsYAhMXnzYCL0zIhOnZ4qjQIDAQAB";

namespace {

// The bytes of a regular file of at most `maxLength` bytes, read without following a link and without waiting (a
// pipe planted under the name is refused at once); the reason otherwise.
platform::Result<platform::Bytes> readRegularFile(const std::string& path, std::uint64_t maxLength) {
    return platform::readFile(path, maxLength, platform::LinkAtName::Refuse);
}

bool fail(const std::string& folder, const std::string& why) {
    platform::logEvent("jsupdate", "package " + folder + " failed verification: " + why);
    return false;
}

}  // namespace

bool KOSDKUpdateVerify::verifyFile(const std::optional<std::string>& path, const std::optional<std::string>& expected) {
    if (!path || !expected) return false;
    const auto bytes = readRegularFile(*path, platform::kMaxPackageFileLength);
    return bytes && platform::sha1Hex(bytes->view()) == *expected;
}

bool KOSDKUpdateVerify::isNativeResourceFileValid(const std::string& folder) {
    if (!platform::isDirectory(folder)) return fail(folder, "no folder");
    const std::filesystem::path dir(folder);
    // A file that cannot be read (missing, a link, a pipe or anything else that is not a regular file) fails the
    // package, with its reason.
    auto unreadable = [&](const platform::Error& error) { return fail(folder, "unreadable file: " + error.message); };
    const auto manifest = readRegularFile((dir / "verify.json").string(), platform::kMaxPackageManifestLength);
    if (!manifest) return unreadable(manifest.error());
    const auto signature = readRegularFile((dir / "verify.signature").string(), platform::kMaxPackageManifestLength);
    if (!signature) return unreadable(signature.error());
    if (!KOSDKRSACryptor::verify(*manifest, std::string(kKestrelVerifyKeyText), *signature))
        return fail(folder, "the manifest's signature does not match");
    // Removed the way every file of the home is: never through a link at the package's folder or above it.
    if (platform::fileExists(dir / ".DS_STORE")) {
        if (auto removed = platform::removeFile(dir / ".DS_STORE"); !removed)
            platform::logEvent("jsupdate", "package " + folder + ": " + removed.error().message);
    }
    const auto parsed = jsupdate::parseJson(manifest->view());
    const platform::Dictionary* entries = parsed ? parsed->dictionaryIf() : nullptr;
    if (!entries || entries->empty()) return fail(folder, "the manifest lists no files");
    for (const auto& [key, value] : *entries) {
        const std::string name = JsUpdateVersionController::formatFileNameInJson(key);
        if (!JsUpdateVersionController::isPlainFileName(name)) return fail(folder, "the manifest names a path: " + key);
        const std::string* expected = value.stringIf();
        const auto bytes = readRegularFile((dir / name).string(), platform::kMaxPackageFileLength);
        if (!bytes) return unreadable(bytes.error());
        if (!expected || platform::sha1Hex(bytes->view()) != *expected) return fail(folder, "wrong digest of " + name);
    }
    return true;
}
