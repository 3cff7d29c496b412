// The bundle's certificate in the package check: a read of it that failed for the process's own trouble keeps its own
// error, in the folder check and in an update run, and says nothing about the package; only a signature checked and
// found wrong is the package's fault. The packages are the shipped one, unpacked or packed again with another
// configured version (the signature does not cover config.json).

#include "jyconnect/jsUpdate/cz_zip_archive.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "platform/core/log.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

fs::path certificate() { return *kestrelResourceBundlePath() / "public_key.der"; }

// The shipped package unpacked below `dir` (config.json and js/).
fs::path unpackShipped(const fs::path& dir) {
    EXPECT_TRUE(CZZipArchive::unzipFileAtPath((*kestrelResourceBundlePath() / "js.zip").string(), dir.string()));
    return dir / "js";
}

// Whether a line of the log holds `part`.
bool logged(const platform::LogCapture& log, const std::string& part) {
    const auto lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const platform::LogCapture::Line& line) {
        return (line.category + ": " + line.message).find(part) != std::string::npos;
    });
}

}  // namespace

// The process's own trouble at the certificate's open fails the check with the read's own error, logged as a check
// that could not be made; the package is not at fault, and the next check passes. A signature that does not match is
// the package's fault, as before.
TEST(BundleCertificate, ACheckThatCouldNotReadTheCertificateSaysWhyAndBlamesNoPackage) {
    TempDir dir;
    const fs::path js = unpackShipped(dir.path());
    for (const int code : {EMFILE, ENFILE, ENOMEM}) {
        SCOPED_TRACE(code);
        platform::plantFileFault(certificate(), platform::FileFaultAt::Open, code);
        platform::LogCapture log;
        const platform::Status checked = KOSDKUpdateVerify::isNativeResourceFileValid(js.string());
        ASSERT_FALSE(checked.ok());
        EXPECT_FALSE(KOSDKUpdateVerify::isPackageFault(checked.error()));
        EXPECT_EQ(checked.error().domain, platform::kFileErrorDomain);
        EXPECT_EQ(checked.error().code, code);
        const std::string reason = certificate().string() + ": " + std::strerror(code);
        EXPECT_TRUE(logged(log, "jsupdate: package " + js.string() + " could not be checked: cannot read " + reason));
        EXPECT_FALSE(logged(log, "does not match"));
        EXPECT_TRUE(KOSDKUpdateVerify::isNativeResourceFileValid(js.string()).ok());
    }
    std::string signature = readFile(js / "verify.signature");
    signature[20] = static_cast<char>(signature[20] ^ 0x01);
    writeFile(js / "verify.signature", signature);
    const platform::Status wrong = KOSDKUpdateVerify::isNativeResourceFileValid(js.string());
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(KOSDKUpdateVerify::isPackageFault(wrong.error()));
    EXPECT_EQ(wrong.error().message, "the manifest's signature does not match");
}

// An update run whose check of the downloaded package could not read the certificate refuses the package with that
// reason and leaves the installed one and its record as they were; the next run installs it. The home, the endpoint
// and the clock it sets are forgotten after it by the test programs' main, whether it passed or failed.
TEST(BundleCertificate, AnUpdateThatCouldNotReadTheCertificateSaysWhyAndTheNextRunInstalls) {
    TempDir home, scratch;
    auto clock = platform::VirtualClock::installNew(1000);
    ASSERT_TRUE(platform::Home::set(home.path()).ok());
    platform::UserDefaults::resetStandard();
    // The shipped package as version 9.
    const fs::path stage = scratch / "stage";
    unpackShipped(stage);
    writeFile(stage / "config.json", R"({"version": 9, "frequency": 20})");
    ASSERT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((scratch / "p.zip").string(), stage.string()));
    const std::string archive = readFile(scratch / "p.zip");
    testsupport::LoopbackServer server;
    server.server().Get("/pub/check_bizup", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"type\": 1, \"url\": \"" + server.baseURL() + "/pkg/p.zip\", \"version\": 9}",
                             "text/plain");
    });
    server.server().Get("/pkg/p.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(archive, "application/zip");
    });
    server.start();
    platform::setEndpointOverride("jsUpdate", server.baseURL() + "/");
    {
        auto manager = JsUpdateManager::create();
        ASSERT_TRUE(manager->loadBundleJsZip());
        const auto defaults = platform::UserDefaults::standard();
        const fs::path installed = manager->jsFinalFolderPath();
        const auto stamp = platform::fileStamp(installed);

        platform::plantFileFault(certificate(), platform::FileFaultAt::Open, EMFILE);
        platform::LogCapture log;
        manager->update("107");
        EXPECT_TRUE(logged(log, "jsupdate: the downloaded package was refused: cannot read " + certificate().string() +
                                    ": Too many open files"));
        EXPECT_FALSE(logged(log, "does not match"));
        EXPECT_EQ(defaults->stringForKey("latest_js_version"), "1");
        EXPECT_EQ(platform::fileStamp(installed), stamp);

        manager->update("107");
        EXPECT_EQ(defaults->stringForKey("latest_js_version"), "9");
        EXPECT_TRUE(manager->verifyFolder(installed).ok());
    }
}
