// The installed script package while the single editor opens, as a control script meets it: the package the update
// server offered (version 9, downloaded and installed at the first editor's session) stays where it is when the
// bundle's certificate, which checks its signature, cannot be opened for want of descriptors, once or three times in
// a row. Nothing is set aside, the shipped package is not installed over it, the log says why, and once the
// certificate can be read again the downloaded package runs.

#include "jyconnect/jsUpdate/cz_zip_archive.h"
#include "jyconnect/jsUpdate/js_update_version_controller.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/program/program_session.h"
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace programtest;

// An update server offering the shipped package as version 9 (the signature does not cover config.json).
class PackageServer {
public:
    explicit PackageServer(const fs::path& scratch) {
        const fs::path stage = scratch / "stage";
        EXPECT_TRUE(CZZipArchive::unzipFileAtPath((*kestrelResourceBundlePath() / "js.zip").string(), stage.string()));
        testsupport::writeFile(stage / "config.json", R"({"version": 9, "frequency": 30})");
        EXPECT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((scratch / "p9.zip").string(),
                                                                             stage.string()));
        archive_ = testsupport::readFile(scratch / "p9.zip");
        server_.server().Get("/pub/check_bizup", [this](const httplib::Request& request, httplib::Response& response) {
            // Version 9 is offered to whoever has an older one.
            const bool has9 = request.get_param_value("hver") == "9";
            response.set_content(has9 ? std::string(R"({"type": 2})")
                                      : "{\"type\": 1, \"url\": \"" + server_.baseURL() + "/p9.zip\", \"version\": 9}",
                                 "text/plain");
        });
        server_.server().Get("/p9.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(archive_, "application/zip");
        });
        server_.start();
    }
    std::string endpoint() const { return "jsUpdate=" + server_.baseURL() + "/"; }

private:
    std::string archive_;
    testsupport::LoopbackServer server_;
};

TEST(ScriptPackageProgram, AFailedOpenOfTheBundleCertificateLeavesTheDownloadedPackageWhereItWas) {
    testsupport::TempDir scratch;
    PackageServer server(scratch.path());
    ProgramSession s({"--endpoint", server.endpoint()});
    openTheSingleEditor(s);
    s.run("advance 1");
    const fs::path package = s.home / "Library" / "caches" / "finaljs";
    const auto version = [] { return platform::UserDefaults::standard()->stringForKey("latest_js_version"); };
    ASSERT_EQ(version(), "9") << "the offered package was not installed";
    const fs::path certificate = *kestrelResourceBundlePath() / "public_key.der";
    for (const int failedOpens : {1, 3}) {
        SCOPED_TRACE(std::to_string(failedOpens) + " failed opens");
        s.run("tap back; advance 1");
        const auto stamp = platform::fileStamp(package);
        s.log.clear();
        platform::plantFileFault(certificate, platform::FileFaultAt::Open, EMFILE, failedOpens);
        s.run("tap man; advance 0.2");
        platform::clearFileFaults();
        EXPECT_EQ(platform::fileStamp(package), stamp);
        EXPECT_EQ(version(), "9");
        EXPECT_FALSE(fs::exists(package.string() + ".unreadable-1"));
        const auto said = s.log.lines();
        std::string all;
        for (const auto& line : said) all += line.category + ": " + line.message + "\n";
        EXPECT_NE(all.find("could not be checked: cannot read " + certificate.string() + ": Too many open files"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("jyconnect: script package: the installed package cannot be read now (cannot read " +
                           certificate.string() + ": Too many open files)"),
                  std::string::npos)
            << all;
        for (const char* unsaid : {"moved aside", "failed verification", "does not match", "installing the shipped"})
            EXPECT_EQ(all.find(unsaid), std::string::npos) << unsaid << "\n" << all;
    }
    // With the certificate read again, the downloaded package is checked and runs.
    s.run("tap back; advance 1");
    s.log.clear();
    s.run("tap man; advance 0.2");
    const auto lines = s.log.messages("jyconnect");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "script package: verified " + package.string()), lines.end());
    EXPECT_EQ(version(), "9");
}

}  // namespace
