#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "jyconnect/jsUpdate/js_update_version_controller.h"
#include "jyconnect/jsUpdate/json_value.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"

#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/files.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

const char* const kKestrelVerifyKeyText =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDy5XDnnr+AFb4Rl0ESXWToAk7r/O0HquAzRn+kwAo/vLmJTS/iZdgEUzoDJlbTm9XJNTyg"
    "yfmLUyBWCBV4C4CVYEcTVa0Fl/GHLeZAQ9FjHVi35pk02YneuKFLZluRIGtWui1Bno/SsP8gy1yv7wklsYAhMXnzYCL0zIhOnZ4qjQIDAQAB";

namespace {

// The bytes of a regular file, read without following a link; nothing otherwise.
std::optional<platform::Bytes> readRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<platform::Bytes> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string bytes;
        char buffer[16384];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        if (n == 0) out = platform::Bytes(std::move(bytes));
    }
    ::close(fd);
    return out;
}

bool fail(const std::string& folder, const std::string& why) {
    platform::logEvent("jsupdate", "package " + folder + " failed verification: " + why);
    return false;
}

}  // namespace

bool KOSDKUpdateVerify::verifyFile(const std::optional<std::string>& path, const std::optional<std::string>& expected) {
    if (!path || !expected) return false;
    const auto bytes = readRegularFile(*path);
    return bytes && platform::sha1Hex(bytes->view()) == *expected;
}

bool KOSDKUpdateVerify::isNativeResourceFileValid(const std::string& folder) {
    if (!platform::isDirectory(folder)) return fail(folder, "no folder");
    const std::filesystem::path dir(folder);
    const auto manifest = readRegularFile((dir / "verify.json").string());
    const auto signature = readRegularFile((dir / "verify.signature").string());
    if (!KOSDKRSACryptor::verify(manifest, std::string(kKestrelVerifyKeyText), signature))
        return fail(folder, "the manifest's signature does not match");
    std::error_code ec;
    std::filesystem::remove(dir / ".DS_STORE", ec);
    const auto parsed = jsupdate::parseJson(manifest->view());
    const platform::Dictionary* entries = parsed ? parsed->dictionaryIf() : nullptr;
    if (!entries || entries->empty()) return fail(folder, "the manifest lists no files");
    for (const auto& [key, value] : *entries) {
        const std::string name = JsUpdateVersionController::formatFileNameInJson(key);
        if (!JsUpdateVersionController::isPlainFileName(name)) return fail(folder, "the manifest names a path: " + key);
        const std::string* expected = value.stringIf();
        if (!verifyFile((dir / name).string(), expected ? std::optional<std::string>(*expected) : std::nullopt))
            return fail(folder, "wrong digest of " + name);
    }
    return true;
}
