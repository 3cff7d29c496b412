#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "jyconnect/jsUpdate/js_update_version_controller.h"
#include "jyconnect/jsUpdate/json_value.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"

#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/files.h"
#include "platform/net/size_limits.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

const char* const kKestrelVerifyKeyText =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDy5XDnnr+AFb4Rl0ESXWToAk7r/O0HquAzRn+kwAo/vLmJTS/iZdgEUzoDJlbTm9XJNTyg"
    "yfmLUyBWCBV4C4CVYEcTVa0Fl/GHLeZAQ9FjHVi35pk02YneuKFLZluRIGtWui1Bno/SsP8gy1yv7wklsYAhMXnzYCL0zIhOnZ4qjQIDAQAB";

namespace {

// The bytes of a regular file of at most `maxLength` bytes, read without following a link and without waiting (a
// pipe planted under the name is refused at once); the reason otherwise.
platform::Result<platform::Bytes> readRegularFile(const std::string& path, std::uint64_t maxLength) {
    return platform::readFile(path, maxLength, platform::LinkAtName::Refuse);
}

// Logs why the check did not pass: the package's own fault fails its verification; a read the process could not make
// (the read's error) or a bundle certificate that cannot be used says nothing about the package, and is logged as a
// check that could not be made.
platform::Error fail(const std::string& folder, platform::Error why) {
    platform::logEvent("jsupdate", "package " + folder +
                                       (KOSDKUpdateVerify::isPackageFault(why) ? " failed verification: "
                                                                                : " could not be checked: ") +
                                       why.message);
    return why;
}

}  // namespace

bool KOSDKUpdateVerify::verifyFile(const std::optional<std::string>& path, const std::optional<std::string>& expected) {
    if (!path || !expected) return false;
    const auto bytes = readRegularFile(*path, platform::kMaxPackageFileLength);
    return bytes && platform::sha1Hex(bytes->view()) == *expected;
}

bool KOSDKUpdateVerify::isPackageFault(const platform::Error& why) {
    return why.domain == platform::contentsError({}).domain;
}

bool KOSDKUpdateVerify::isCertificateUnusable(const platform::Error& why) {
    return why.domain == KOSDKRSACryptor::kCertificateErrorDomain;
}

platform::Error KOSDKUpdateVerify::judgeRead(const platform::Error& readError) {
    // A file of the package missing from its folder (the reader reached the folder and found nothing at the name) is
    // the package's fault too; a folder on the way that failed is not.
    if (platform::isMissingFile(readError) || platform::isUnusableFile(readError))
        return platform::contentsError("unreadable file: " + readError.message);
    return readError;
}

platform::Status KOSDKUpdateVerify::isNativeResourceFileValid(const std::string& folder) {
    // Looked at the way its files are read: a folder on the way that fails says nothing about the package.
    const auto mode = platform::itemModeAt(folder);
    if (!mode) return fail(folder, mode.error());
    if (!S_ISDIR(*mode)) return fail(folder, platform::contentsError("not a folder"));
    const std::filesystem::path dir(folder);
    // A file that cannot be read (missing, a link, a pipe or anything else that is not a regular file) fails the
    // package, with its reason; a read the process could not make (out of descriptors, say) fails the check with the
    // read's error, which says nothing about the package.
    auto unreadable = [&](const platform::Error& error) {
        return fail(folder, judgeRead(error));
    };
    const auto manifest = readRegularFile((dir / "verify.json").string(), platform::kMaxPackageManifestLength);
    if (!manifest) return unreadable(manifest.error());
    const auto signature = readRegularFile((dir / "verify.signature").string(), platform::kMaxPackageManifestLength);
    if (!signature) return unreadable(signature.error());
    // Only a signature checked and found wrong is the package's fault; a check that could not be made keeps its reason.
    const auto matches = KOSDKRSACryptor::checkSignature(*manifest, *signature);
    if (!matches) return fail(folder, matches.error());
    if (!*matches) return fail(folder, platform::contentsError("the manifest's signature does not match"));
    const auto parsed = jsupdate::parseJson(manifest->view());
    const platform::Dictionary* entries = parsed ? parsed->dictionaryIf() : nullptr;
    if (!entries || entries->empty()) return fail(folder, platform::contentsError("the manifest lists no files"));
    for (const auto& [key, value] : *entries) {
        const std::string name = JsUpdateVersionController::formatFileNameInJson(key);
        if (!JsUpdateVersionController::isPlainFileName(name))
            return fail(folder, platform::contentsError("the manifest names a path: " + key));
        const std::string* expected = value.stringIf();
        const auto bytes = readRegularFile((dir / name).string(), platform::kMaxPackageFileLength);
        if (!bytes) return unreadable(bytes.error());
        if (!expected || platform::sha1Hex(bytes->view()) != *expected)
            return fail(folder, platform::contentsError("wrong digest of " + name));
    }
    // Removed once the package has passed, the way every file of the home is: never through a link at the package's
    // folder or above it. (Before, it would change the folder that a failed check keeps aside as it was judged.)
    if (platform::fileExists(dir / ".DS_STORE")) {
        if (auto removed = platform::removeFile(dir / ".DS_STORE"); !removed)
            platform::logEvent("jsupdate", "package " + folder + ": " + removed.error().message);
    }
    return {};
}
