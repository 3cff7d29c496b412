// The script package: the signed package the build puts in the bundle, folder verification, the RSA helpers, the
// installed-package record and its timer values, installing the shipped package, and update runs against a loopback
// update server. Packages made here are signed with the build's test key (in the build tree, never in the bundle).

#include "jyconnect/jsUpdate/cz_zip_archive.h"
#include "jyconnect/jsUpdate/js_update_manager.h"
#include "jyconnect/jsUpdate/kosdk_rsa_cryptor.h"
#include "jyconnect/jsUpdate/kosdk_update_verify.h"

#include "platform/core/log.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/keychain.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/size_limits.h"
#include "platform/runloop/clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const fs::path kWork = AVATAR_SCRIPT_PACKAGE_WORK;  // the build's key, certificate and staged package

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()); }

fs::path shippedBundle() { return *kestrelResourceBundlePath(); }

// A package to pack: config.json, the scripts in js/, and the manifest (made from the scripts unless given).
struct Package {
    std::string config = R"({"version": 2, "frequency": 20})";
    std::vector<std::pair<std::string, std::string>> scripts = {{"init.js", "var a = 1;"}, {"b_c.js", "var b = 2;"}};
    std::optional<std::string> manifest;
    bool badSignature = false;
    std::vector<std::pair<std::string, std::string>> extra;  // more files, by path in the archive
};

std::string manifestOf(const Package& p, platform::HexCase letterCase = platform::HexCase::Lower) {
    std::string json;
    for (const auto& [name, content] : p.scripts) {
        std::string key = name;
        key[key.rfind('.')] = '_';
        json += (json.empty() ? "{\"" : ",\"") + key + "\":\"" + platform::sha1Hex(content, letterCase) + "\"";
    }
    return json + "}";
}

// Writes the package as a folder tree below `root` (config.json and js/), signed.
void stagePackage(const Package& p, const fs::path& root) {
    writeFile(root / "config.json", p.config);
    for (const auto& [name, content] : p.scripts) writeFile(root / "js" / name, content);
    writeFile(root / "js/verify.json", p.manifest.value_or(manifestOf(p)));
    ASSERT_EQ(run("openssl dgst -sha1 -sign " + (kWork / "private_key.pem").string() + " -out " +
                  (root / "js/verify.signature").string() + " " + (root / "js/verify.json").string()),
              0);
    if (p.badSignature) {
        std::string signature = readFile(root / "js/verify.signature");
        signature[10] ^= 0x01;
        writeFile(root / "js/verify.signature", signature);
    }
    for (const auto& [path, content] : p.extra) writeFile(root / path, content);
}

// The package as a zip archive.
std::string zipPackage(const Package& p, const fs::path& dir, const std::string& name) {
    const fs::path stage = dir / (name + ".stage");
    stagePackage(p, stage);
    const fs::path archive = dir / name;
    EXPECT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory(archive.string(), stage.string()));
    fs::remove_all(stage);
    return readFile(archive);
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out[fs::relative(entry.path(), root).string()] = entry.is_regular_file() ? readFile(entry.path()) : "<dir>";
    return out;
}

class JsUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = platform::VirtualClock::installNew(1000);
        ASSERT_TRUE(platform::Home::set(home_.path()).ok());
        platform::UserDefaults::resetStandard();
        platform::clearEndpointOverrides();
    }
    void TearDown() override {
        platform::clearEndpointOverrides();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        platform::Clock::install(nullptr);
    }

    std::shared_ptr<platform::UserDefaults> defaults() { return platform::UserDefaults::standard(); }
    // Leftovers in the work and temporary folders besides the installed package.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        for (const fs::path& dir : {platform::Home::library() / "caches", platform::Home::temporary()}) {
            if (!fs::exists(dir)) continue;
            for (const auto& e : fs::directory_iterator(dir))
                if (e.path().filename() != "finaljs") out.push_back(e.path().filename().string());
        }
        return out;
    }

    TempDir home_;
    TempDir scratch_;
    std::shared_ptr<platform::VirtualClock> clock_;
};

}  // namespace

// ---- The package the build makes ----

TEST(ShippedPackage, OpensslAndTheProjectAgreeOnItsSignature) {
    const fs::path bundle = shippedBundle();
    ASSERT_TRUE(fs::exists(bundle / "js.zip"));
    ASSERT_TRUE(fs::exists(bundle / "public_key.der"));
    EXPECT_FALSE(fs::exists(bundle / "private_key.pem"));

    TempDir dir;
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((bundle / "js.zip").string(), (dir / "pkg").string()));
    const fs::path js = dir / "pkg/js";
    ASSERT_EQ(run("openssl x509 -inform DER -in " + (bundle / "public_key.der").string() + " -pubkey -noout -out " +
                  (dir / "pub.pem").string()),
              0);
    const std::string verifyCommand = "openssl dgst -sha1 -verify " + (dir / "pub.pem").string() + " -signature " +
                                      (js / "verify.signature").string() + " ";
    EXPECT_EQ(run(verifyCommand + (js / "verify.json").string()), 0);
    const auto manifest = platform::Bytes(readFile(js / "verify.json"));
    const auto signature = platform::Bytes(readFile(js / "verify.signature"));
    EXPECT_TRUE(KOSDKRSACryptor::verify(manifest, std::string("key"), signature));
    EXPECT_TRUE(KOSDKUpdateVerify::isNativeResourceFileValid(js.string()));

    // One flipped byte fails both.
    std::string flipped = manifest.str();
    flipped[3] ^= 0x01;
    writeFile(dir / "flipped.json", flipped);
    EXPECT_NE(run(verifyCommand + (dir / "flipped.json").string()), 0);
    EXPECT_FALSE(KOSDKRSACryptor::verify(platform::Bytes(flipped), std::string("key"), signature));
    // A missing argument never verifies.
    EXPECT_FALSE(KOSDKRSACryptor::verify(std::nullopt, std::string("key"), signature));
    EXPECT_FALSE(KOSDKRSACryptor::verify(manifest, std::nullopt, signature));
    EXPECT_FALSE(KOSDKRSACryptor::verify(manifest, std::string("key"), std::nullopt));
}

// ---- Folder verification ----

TEST(UpdateVerify, ChecksTheSignatureAndEveryListedFile) {
    struct Case {
        const char* what;
        std::function<void(Package&)> change;
        std::function<void(const fs::path&)> after;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"a good package", [](Package&) {}, nullptr, true},
        {"an unlisted file is not checked", [](Package&) {},
         [](const fs::path& js) { writeFile(js / "unlisted.js", "x"); }, true},
        {"bad signature", [](Package& p) { p.badSignature = true; }, nullptr, false},
        {"upper-case digests",
         [](Package& p) { p.manifest = manifestOf(p, platform::HexCase::Upper); }, nullptr, false},
        {"a listed file changed", [](Package&) {}, [](const fs::path& js) { writeFile(js / "b_c.js", "var b = 3;"); },
         false},
        {"a listed file missing", [](Package&) {}, [](const fs::path& js) { fs::remove(js / "b_c.js"); }, false},
        {"a listed file is a link", [](Package&) {},
         [](const fs::path& js) {
             writeFile(js / "copy.js", readFile(js / "b_c.js"));
             fs::remove(js / "b_c.js");
             fs::create_symlink("copy.js", js / "b_c.js");
         },
         false},
        // Named pipes planted under the package's names are refused without waiting for a writer.
        {"a listed file is a named pipe", [](Package&) {},
         [](const fs::path& js) {
             fs::remove(js / "init.js");
             ASSERT_EQ(::mkfifo((js / "init.js").c_str(), 0600), 0);
         },
         false},
        {"the signature is a named pipe", [](Package&) {},
         [](const fs::path& js) {
             fs::remove(js / "verify.signature");
             ASSERT_EQ(::mkfifo((js / "verify.signature").c_str(), 0600), 0);
         },
         false},
        {"the manifest is a named pipe", [](Package&) {},
         [](const fs::path& js) {
             fs::remove(js / "verify.json");
             ASSERT_EQ(::mkfifo((js / "verify.json").c_str(), 0600), 0);
         },
         false},
        {"an empty manifest", [](Package& p) { p.manifest = "{}"; }, nullptr, false},
        {"a manifest that is a list", [](Package& p) { p.manifest = "[\"init_js\"]"; }, nullptr, false},
        {"a key naming a parent",
         [](Package& p) { p.manifest = "{\"..\":\"" + platform::sha1Hex("x") + "\"}"; }, nullptr, false},
        {"a key naming a path",
         [](Package& p) {
             p.manifest = "{\"../config_json\":\"" + platform::sha1Hex(R"({"version": 2, "frequency": 20})") + "\"}";
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Package p;
        c.change(p);
        stagePackage(p, dir.path());
        if (c.after) c.after(dir / "js");
        platform::LogCapture log;
        EXPECT_EQ(KOSDKUpdateVerify::isNativeResourceFileValid((dir / "js").string()).ok(), c.valid);
        if (std::string(c.what).find("named pipe") != std::string::npos) {
            const auto lines = log.messages("jsupdate");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(": unreadable file: cannot read "), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(": not a regular file (a named pipe)"), std::string::npos) << lines[0];
        }
    }
    EXPECT_FALSE(KOSDKUpdateVerify::isNativeResourceFileValid("/nonexistent/js"));
    EXPECT_FALSE(JsUpdateManager::cryptoVerifyFolder(std::nullopt));

    TempDir dir;
    stagePackage(Package(), dir.path());
    writeFile(dir / "js/.DS_STORE", "finder");
    EXPECT_TRUE(JsUpdateManager::cryptoVerifyFolder((dir / "js").string()));
    EXPECT_FALSE(fs::exists(dir / "js/.DS_STORE"));
    EXPECT_TRUE(KOSDKUpdateVerify::verifyFile((dir / "js/init.js").string(), platform::sha1Hex("var a = 1;")));
    EXPECT_FALSE(KOSDKUpdateVerify::verifyFile(std::nullopt, platform::sha1Hex("var a = 1;")));
    EXPECT_FALSE(KOSDKUpdateVerify::verifyFile((dir / "js/init.js").string(), std::nullopt));
}

// ---- RSA helpers ----

TEST(RSACryptor, LenientBase64) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"TWFu", "Man"},          {"TWE=", "Ma"},        {"TWE", "Ma"},   {"TQ", "M"},
        {"T W\nF\tu=", "Man"},    {"TW-Fu!", "Man"},     {"T", std::nullopt}, {"", std::nullopt},
        {"====", std::nullopt},   {"TWFuTQ==", "ManM"},  {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        const auto decoded = KOSDKRSACryptor::dataWithBase64EncodedString(c.text);
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded) {
            EXPECT_EQ(decoded->str(), *c.bytes) << c.text;
        }
    }
}

TEST(RSACryptor, KeysFromPemAndTheKeychain) {
    platform::Keychain::clear();
    const auto stripped = KOSDKRSACryptor::strippedPublicKey(kKestrelVerifyKeyText);
    ASSERT_TRUE(stripped.has_value());
    EXPECT_TRUE(platform::isRsaPublicKey(*stripped));
    EXPECT_EQ(std::string(kKestrelVerifyKeyText).size(), 216u);
    // Mismatches: not a sequence, a cut key, no Base64 at all.
    EXPECT_FALSE(KOSDKRSACryptor::strippedPublicKey("AAAA").has_value());
    EXPECT_FALSE(KOSDKRSACryptor::strippedPublicKey(std::string(kKestrelVerifyKeyText).substr(0, 24)).has_value());
    EXPECT_FALSE(KOSDKRSACryptor::strippedPublicKey("MA").has_value());
    EXPECT_FALSE(KOSDKRSACryptor::strippedPublicKey("").has_value());

    const std::string pem = KOSDKRSACryptor::X509PublicHeader() + "\n" + kKestrelVerifyKeyText + "\n" +
                            KOSDKRSACryptor::X509PublicFooter() + "\n";
    EXPECT_TRUE(KOSDKRSACryptor::isX509PublicKey(pem));
    EXPECT_FALSE(KOSDKRSACryptor::isPKCS1PublicKey(pem));
    EXPECT_EQ(KOSDKRSACryptor::strippedKey(pem, KOSDKRSACryptor::X509PublicHeader(),
                                           KOSDKRSACryptor::X509PublicFooter()),
              kKestrelVerifyKeyText);

    KOSDKRSACryptor::setPublicKey(std::string(kKestrelVerifyKeyText), "server");
    EXPECT_EQ(KOSDKRSACryptor::keyDataWithTag("server"), stripped);
    EXPECT_EQ(KOSDKRSACryptor::keyRefWithTag("server"), stripped);
    EXPECT_FALSE(KOSDKRSACryptor::keyDataWithTag("other").has_value());
    KOSDKRSACryptor::setPublicKey(std::nullopt, "server");  // removes it
    EXPECT_FALSE(KOSDKRSACryptor::keyDataWithTag("server").has_value());
    KOSDKRSACryptor::setPublicKey(std::string("not a key"), "server");
    EXPECT_FALSE(KOSDKRSACryptor::keyDataWithTag("server").has_value());

    const std::string id = platform::Bundle::main().bundleIdentifier();
    EXPECT_EQ(KOSDKRSACryptor::publicKeyIdentifier(), id + ".publicKey");
    EXPECT_EQ(KOSDKRSACryptor::publicKeyIdentifierWithTag(std::string("t")), id + ".publicKey.t");
    EXPECT_EQ(KOSDKRSACryptor::hashValueForFile(platform::Bytes("abc")),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(KOSDKRSACryptor::hashValueForFile(std::nullopt).has_value());
    EXPECT_EQ(KOSDKRSACryptor::getHashBytes(platform::Bytes("abc")).size(), 20u);
    platform::Keychain::clear();
}

// ---- The installed-package record ----

TEST_F(JsUpdateTest, TimerDelayStaysWithinTheFrequency) {
    JsUpdateVersionController controller((scratch_ / "finaljs").string());
    EXPECT_EQ(controller.getTimerDelay(), 0u);  // never updated
    EXPECT_EQ(controller.getFinalFrequency(), 30);
    const struct {
        double minutesAgo;
        std::int64_t frequency;
        std::uint64_t delay;
    } cases[] = {
        {10, 30, 20}, {45, 30, 0}, {30, 30, 0}, {10.5, 30, 19}, {0, 30, 30},
        {-10, 30, 30},  // a time in the future waits at most the frequency
        {-1e6, 30, 30}, {5, 0, 0}, {5, -20, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults()->setInteger("update_frequency", c.frequency).ok());
        ASSERT_TRUE(defaults()->setDate("last_update_time", platform::Date{clock_->now() - c.minutesAgo * 60}).ok());
        EXPECT_EQ(controller.getTimerDelay(), c.delay) << c.minutesAgo << " minutes ago, frequency " << c.frequency;
    }
    EXPECT_EQ(controller.getFinalFrequency(), 30);  // -20 counts as none
    ASSERT_TRUE(defaults()->setInteger("update_frequency", 12).ok());
    EXPECT_EQ(controller.getFinalFrequency(), 12);
}

TEST_F(JsUpdateTest, ScriptFilesFollowTheManifestWithInitFirst) {
    EXPECT_EQ(JsUpdateVersionController::formatFileNameInJson("a_b_js"), "a_b.js");
    EXPECT_EQ(JsUpdateVersionController::formatFileNameInJson("init_js"), "init.js");
    EXPECT_EQ(JsUpdateVersionController::formatFileNameInJson("plain"), "plain");

    const fs::path folder = scratch_ / "finaljs";
    JsUpdateVersionController controller(folder.string());
    EXPECT_TRUE(controller.getFinalJsPaths().empty());  // no manifest
    writeFile(folder / "verify.json", R"({"z_js":"1","init_js":"2","a_b_js":"3","plain":"4","../up_js":"5"})");
    EXPECT_EQ(controller.getFinalJsPaths(),
              (std::vector<std::string>{(folder / "init.js").string(), (folder / "z.js").string(),
                                        (folder / "a_b.js").string(), (folder / "plain").string()}));
    EXPECT_EQ(controller.getJsInfo(), nullptr);  // nothing recorded
    controller.setVersionInfo("7", 15, false);
    const auto info = controller.getJsInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isUpdated());
    EXPECT_EQ(info->folder(), folder.string());
    EXPECT_EQ(info->files().front(), (folder / "init.js").string());
    EXPECT_EQ(JsUpdateVersionController::getVersion(), "7");
    EXPECT_FALSE(controller.getLastUpdateTime().has_value());
    controller.setVersionInfo("8", 15, true);
    EXPECT_EQ(controller.getLastUpdateTime(), platform::Date{clock_->now()});
    controller.clearVersionInfo();
    EXPECT_FALSE(controller.isUpdated());
    EXPECT_TRUE(controller.latestVersion().isNull());
    EXPECT_EQ(controller.getFrequency(), 0);
    EXPECT_TRUE(controller.getLastUpdateTime().has_value());  // the time of the last update stays
    writeFile(folder / "verify.json", "not json");
    EXPECT_TRUE(controller.getFinalJsPaths().empty());
}

// ---- Installing the shipped package ----

TEST_F(JsUpdateTest, AFreshHomeInstallsTheShippedPackage) {
    // A stale copy from an earlier run must not stand in for the shipped archive.
    writeFile(platform::Home::temporary() / "bundlejs.zip", "stale");
    auto manager = JsUpdateManager::create();
    ASSERT_TRUE(manager->loadBundleJsZip());
    EXPECT_EQ(defaults()->stringForKey("latest_js_version"), "1");
    EXPECT_TRUE(defaults()->boolForKey("is_js_updated"));
    EXPECT_EQ(defaults()->integerForKey("update_frequency"), 30);
    EXPECT_TRUE(defaults()->object("last_update_time").isNull());
    const auto info = manager->versionController().getJsInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->files().front(), manager->jsFinalFolderPath() + "/init.js");
    EXPECT_TRUE(manager->verifyFolder(manager->jsFinalFolderPath()));
    EXPECT_EQ(readFile(fs::path(manager->jsFinalFolderPath()) / "init.js"),
              readFile(fs::path(AVATAR_SCRIPT_PACKAGE_WORK) / "stage/js/init.js"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});  // no archive, no staging folder
    EXPECT_EQ(JsUpdateManager::searchForPathWithPattern("KestrelOpenApi_IOS_*.bundle"), shippedBundle().string());
    EXPECT_EQ(JsUpdateManager::searchForPathWithPattern("js.?ip"), (shippedBundle() / "js.zip").string());
}

// ---- Update runs against a loopback update server ----

class UpdateServerTest : public JsUpdateTest {
protected:
    void SetUp() override {
        JsUpdateTest::SetUp();
        server_.server().Get("/pub/check_bizup", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            checks_.push_back(request.target);
            response.set_content(checkReply_, "text/plain");
        });
        server_.server().Get("/pkg/p.zip", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++downloads_;
            if (package_.empty()) {
                response.status = 404;
                return;
            }
            response.set_content(package_, "application/zip");
        });
        server_.start();
        platform::setEndpointOverride("jsUpdate", server_.baseURL() + "/");
        manager_ = JsUpdateManager::create();
        ASSERT_TRUE(manager_->loadBundleJsZip());
    }

    void offer(const std::string& package, int version = 2, int type = 1) {
        std::lock_guard lock(mutex_);
        package_ = package;
        checkReply_ = "\n  {\"type\": " + std::to_string(type) + ", \"url\": \"" + server_.baseURL() +
                      "/pkg/p.zip\", \"version\": " + std::to_string(version) + "}\n";
    }

    // What the server has seen, read under its lock (the server's threads write it).
    std::vector<std::string> checks() {
        std::lock_guard lock(mutex_);
        return checks_;
    }
    int downloads() {
        std::lock_guard lock(mutex_);
        return downloads_;
    }

    std::mutex mutex_;
    std::vector<std::string> checks_;
    int downloads_ = 0;
    std::string package_;
    std::string checkReply_ = R"({"type":2})";
    testsupport::LoopbackServer server_;  // after what its handlers use: it stops before those go
    std::shared_ptr<JsUpdateManager> manager_;
};

TEST_F(UpdateServerTest, ANewerSignedPackageIsInstalledAndStamped) {
    offer(zipPackage(Package(), scratch_.path(), "p.zip"));
    clock_->advance(60);
    manager_->update("107");
    EXPECT_EQ(checks(), std::vector<std::string>{"/pub/check_bizup?uin=0&qver=2.2&pf=2&hver=1&biz=107"});
    EXPECT_EQ(downloads(), 1);
    EXPECT_EQ(manager_->zipVersion(), "2");
    EXPECT_EQ(defaults()->stringForKey("latest_js_version"), "2");
    EXPECT_EQ(defaults()->integerForKey("update_frequency"), 20);
    EXPECT_EQ(defaults()->dateForKey("last_update_time"), platform::Date{clock_->now()});
    EXPECT_EQ(readFile(fs::path(manager_->jsFinalFolderPath()) / "b_c.js"), "var b = 2;");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
    EXPECT_FALSE(manager_->isWorking());

    // The next check sends the installed version.
    manager_->update("107");
    EXPECT_EQ(checks().back(), "/pub/check_bizup?uin=0&qver=2.2&pf=2&hver=2&biz=107");
}

TEST_F(UpdateServerTest, FailedUpdatesLeaveThePackageAndRecordAsTheyWere) {
    const auto installed = snapshot(manager_->jsFinalFolderPath());
    const auto record = defaults()->dictionaryRepresentation();
    Package badSignature;
    badSignature.badSignature = true;
    Package upperCase;
    upperCase.manifest = manifestOf(upperCase, platform::HexCase::Upper);
    Package sneaky;  // signed, but also carries a file for the installed folder
    sneaky.extra = {{"finaljs/init.js", "stolen();"}, {"finaljs/evil.js", "stolen();"}};
    const struct {
        const char* what;
        std::string archive;
        int type;
    } cases[] = {
        {"type 2 offers nothing", zipPackage(Package(), scratch_.path(), "a.zip"), 2},
        {"bad signature", zipPackage(badSignature, scratch_.path(), "b.zip"), 1},
        {"upper-case digests", zipPackage(upperCase, scratch_.path(), "c.zip"), 1},
        {"an extra finaljs/ entry", zipPackage(sneaky, scratch_.path(), "d.zip"), 1},
        {"the download fails", "", 1},
        {"not a zip archive", "PK\x03\x04 garbage", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.archive, 3, c.type);
        const int downloadsBefore = downloads();
        manager_->update("107");
        EXPECT_EQ(downloads() - downloadsBefore, c.type == 1 ? 1 : 0);
        EXPECT_EQ(snapshot(manager_->jsFinalFolderPath()), installed);
        EXPECT_EQ(defaults()->dictionaryRepresentation(), record);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(platform::Home::library() / "caches/evil.js"));
    }
}

// The version of a verified package is read from its config.json (which the signature does not cover) as an integer
// value: none reads as 0, a text as its leading integer. The package is installed either way.
TEST_F(UpdateServerTest, AVerifiedPackageIsInstalledWhateverItsConfiguredVersion) {
    const struct {
        const char* config;
        const char* recorded;
    } cases[] = {
        {R"({"frequency": 5})", "0"},
        {R"({"version": "4b", "frequency": 5})", "4"},
        {R"({"version": 5.9, "frequency": 5})", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Package package;
        package.config = c.config;
        offer(zipPackage(package, scratch_.path(), "v.zip"), 3);
        manager_->update("107");
        EXPECT_EQ(defaults()->stringForKey("latest_js_version"), c.recorded);
        EXPECT_EQ(defaults()->integerForKey("update_frequency"), 5);
        EXPECT_EQ(readFile(fs::path(manager_->jsFinalFolderPath()) / "b_c.js"), "var b = 2;");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    // The next check sends the version recorded.
    manager_->update("107");
    EXPECT_EQ(checks().back(), "/pub/check_bizup?uin=0&qver=2.2&pf=2&hver=5&biz=107");
}

// The version and frequency recorded come from the config.json the install read and checked in the archive: a read of
// the staging copy that would fail now (out of descriptors, the device's failure, at its open or its read) changes
// nothing of what is recorded, and the next check sends the version installed.
TEST_F(UpdateServerTest, TheRecordedVersionComesFromTheConfigTheInstallChecked) {
    struct Case {
        platform::FileFaultAt at;
        int code;
    };
    int version = 6;
    for (const Case& c : {Case{platform::FileFaultAt::Open, EMFILE}, Case{platform::FileFaultAt::Open, EIO},
                          Case{platform::FileFaultAt::Read, EIO}, Case{platform::FileFaultAt::Read, ENFILE}}) {
        SCOPED_TRACE(std::string(c.at == platform::FileFaultAt::Open ? "open " : "read ") + std::strerror(c.code));
        ++version;
        Package package;
        package.config = R"({"version": )" + std::to_string(version) + R"(, "frequency": 45})";
        offer(zipPackage(package, scratch_.path(), "f.zip"), version);
        // The run's steps one by one, so that the failure is planted at the staging folder the unpacking made.
        ASSERT_TRUE(manager_->checkUpdate("107"));
        ASSERT_TRUE(manager_->loadZip());
        ASSERT_TRUE(manager_->unzip());
        const fs::path config = fs::path(manager_->jsTmpFolderPath()).parent_path() / "config.json";
        ASSERT_TRUE(fs::exists(config));
        platform::plantFileFault(config, c.at, c.code, 1000);
        platform::LogCapture log;
        EXPECT_TRUE(manager_->validate(true));
        platform::clearFileFaults();
        const auto notes = log.messages("jsupdate");
        EXPECT_NE(std::find(notes.begin(), notes.end(), "installed script package version " + std::to_string(version)),
                  notes.end())
            << testing::PrintToString(notes);
        EXPECT_EQ(defaults()->stringForKey("latest_js_version"), std::to_string(version));
        EXPECT_EQ(defaults()->integerForKey("update_frequency"), 45);
        EXPECT_EQ(readFile(fs::path(manager_->jsFinalFolderPath()) / "b_c.js"), "var b = 2;");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        manager_->update("107");
        EXPECT_EQ(checks().back(),
                  "/pub/check_bizup?uin=0&qver=2.2&pf=2&hver=" + std::to_string(version) + "&biz=107");
    }
}

TEST_F(UpdateServerTest, AFailedMoveKeepsTheInstalledPackage) {
    const auto installed = snapshot(manager_->jsFinalFolderPath());
    EXPECT_FALSE(manager_->renameFolder((scratch_ / "missing/js").string(), "finaljs"));
    EXPECT_EQ(snapshot(manager_->jsFinalFolderPath()), installed);
    // A successful move exchanges: the replaced package sits where the new one was.
    writeFile(scratch_ / "caches-sibling/js/init.js", "new");
    const fs::path incoming = platform::Home::library() / "caches/incoming";
    fs::rename(scratch_ / "caches-sibling/js", incoming);
    ASSERT_TRUE(manager_->renameFolder(incoming.string(), "finaljs"));
    EXPECT_EQ(readFile(fs::path(manager_->jsFinalFolderPath()) / "init.js"), "new");
    EXPECT_EQ(snapshot(incoming), installed);
}

// With the installed package's folder, the work folder or the Library folder replaced by a link to a folder outside
// the home, nothing in that folder is removed, renamed or written: not the ".DS_STORE" a check removes, not a staging
// folder the next manager clears, not the package an update or an install swaps. The refusals are logged.
TEST_F(UpdateServerTest, NothingIsRemovedRenamedOrWrittenThroughALinkedFolder) {
    offer(zipPackage(Package(), scratch_.path(), "p.zip"));
    const fs::path library = platform::Home::library();
    for (const fs::path& place : {library / "caches" / "finaljs", library / "caches", library}) {
        SCOPED_TRACE(place.string());
        const fs::path outside = scratch_ / "outside";
        fs::remove_all(outside);
        fs::copy(place, outside, fs::copy_options::recursive);
        writeFile(outside / ".DS_STORE", "finder");
        writeFile(outside / "staging-killed" / "js" / "init.js", "half");
        fs::remove_all(place);
        fs::create_directory_symlink(outside, place);
        const auto before = snapshot(outside);
        platform::LogCapture log;
        (void)JsUpdateManager::cryptoVerifyFolder(manager_->jsFinalFolderPath());
        (void)JsUpdateManager::create();
        manager_->update("107");
        (void)manager_->loadBundleJsZip();
        EXPECT_EQ(snapshot(outside), before);
        EXPECT_FALSE(log.messages("file").empty());
        // The home as it was, for the next case (an update swaps a link at "finaljs" for its package).
        fs::remove_all(place);
        fs::copy(outside, place, fs::copy_options::recursive);
        fs::remove_all(place / "staging-killed");
        fs::remove(place / ".DS_STORE");
    }
}

// An installed package that is a link to a folder elsewhere is replaced by the update, not written through: the
// replacement says so, and the folder the link pointed at stays as it was.
TEST_F(UpdateServerTest, AnUpdateReplacesALinkAtTheInstalledPackageAndSaysSo) {
    const fs::path finaljs = manager_->jsFinalFolderPath();
    const fs::path elsewhere = scratch_ / "elsewhere";
    fs::copy(finaljs, elsewhere, fs::copy_options::recursive);
    fs::remove_all(finaljs);
    fs::create_directory_symlink(elsewhere, finaljs);
    const auto before = snapshot(elsewhere);
    offer(zipPackage(Package(), scratch_.path(), "p.zip"));
    platform::LogCapture log;
    manager_->update("107");
    EXPECT_FALSE(fs::is_symlink(finaljs));
    EXPECT_EQ(readFile(finaljs / "b_c.js"), "var b = 2;");
    EXPECT_EQ(snapshot(elsewhere), before);
    const auto lines = log.messages("jsupdate");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the installed package " + finaljs.string() + " is a link to " + elsewhere.string() +
                            "; the link is replaced by the package, and what it points to is left alone"),
              lines.end());
}

TEST_F(UpdateServerTest, OnlyPlainHttpFileNamesAreFetched) {
    for (const std::string& url : {std::string("file:///etc/passwd"), server_.baseURL() + "/", server_.baseURL() +
                                                                                             "/pkg/..",
                                  std::string("ftp://127.0.0.1/p.zip")}) {
        manager_->setZipRequestPath(url);
        EXPECT_FALSE(manager_->loadZip()) << url;
    }
    offer(zipPackage(Package(), scratch_.path(), "p.zip"));
    manager_->setZipRequestPath(server_.baseURL() + "/pkg/p.zip?x=1/y#z");
    ASSERT_TRUE(manager_->loadZip());
    EXPECT_EQ(manager_->zipLocalPath(), (platform::Home::temporary() / "p.zip").string());
    EXPECT_TRUE(manager_->unzip());
    EXPECT_FALSE(fs::exists(platform::Home::temporary() / "p.zip"));  // removed once unpacked
    EXPECT_TRUE(manager_->validate(false));
}

TEST_F(UpdateServerTest, TheTimerChecksAtOnceAndThenEveryFrequency) {
    platform::LogCapture log;
    const auto events = [&] {
        std::string out;
        for (const auto& line : log.lines()) out += line.category + ": " + line.message + "\n";
        return out;
    };
    auto& controller = manager_->versionController();
    manager_->setTimer(static_cast<std::uint64_t>(controller.getFinalFrequency()), controller.getTimerDelay());
    ASSERT_NE(manager_->updateTimer(), nullptr);
    EXPECT_FALSE(manager_->updateTimer()->isStarted());
    manager_->startTimer("107");
    EXPECT_TRUE(manager_->updateTimer()->isStarted());
    const auto flush = [&] { manager_->updateTimer()->queue()->sync([] {}); };
    clock_->advance(0);
    flush();
    EXPECT_EQ(checks().size(), 1u) << events();
    EXPECT_EQ(manager_->updateTimer()->queue()->label(), "JS_UPDATE_TIMER_QUEUE");
    clock_->advance(29 * 60);
    flush();
    EXPECT_EQ(checks().size(), 1u);
    clock_->advance(60);
    flush();
    EXPECT_EQ(checks().size(), 2u);
    manager_->stopTimer();
    clock_->advance(60 * 60);
    EXPECT_EQ(checks().size(), 2u);
}

// Updates installing in a loop on one thread while another reads the installed package under the install lock,
// as the script runtime does: every read sees a whole, verified package.
TEST_F(UpdateServerTest, ReadersUnderTheLockAlwaysSeeAWholePackage) {
    Package two;
    Package three;
    three.config = R"({"version": 3, "frequency": 20})";
    three.scripts = {{"init.js", "var v = 3;"}, {"x.js", "var x;"}, {"y.js", "var y;"}};
    const std::string archives[] = {zipPackage(two, scratch_.path(), "two.zip"),
                                    zipPackage(three, scratch_.path(), "three.zip")};
    std::atomic<bool> done{false};
    std::atomic<int> installs{0};
    std::thread installer([&] {
        auto other = JsUpdateManager::create();
        for (int i = 0; i < 12; ++i) {
            const fs::path archive = platform::Home::temporary() / ("loop" + std::to_string(i) + ".zip");
            writeFile(archive, archives[i % 2]);
            other->setZipLocalPath(archive.string());
            if (other->unzip() && other->validate(true)) ++installs;
        }
        done = true;
    });
    int reads = 0;
    while (!done || reads == 0) {
        std::lock_guard lock(JsUpdateManager::installLock());
        const auto info = manager_->versionController().getJsInfo();
        ASSERT_NE(info, nullptr);
        ASSERT_TRUE(manager_->verifyFolder(info->folder()));
        for (const std::string& file : info->files()) ASSERT_TRUE(fs::exists(file)) << file;
        ++reads;
    }
    installer.join();
    EXPECT_EQ(installs, 12);
    EXPECT_EQ(defaults()->stringForKey("latest_js_version"), "3");
}

// ---- Hostile packages ----

namespace {

// Bytes the calling thread has handed to write calls so far (files; sockets are sent with send and do not count). An
// update runs on the thread that calls it, so this counts its writes and nothing any other thread of the process does.
// Nothing when the kernel's count cannot be read: a bound on a measure that reads 0 would check nothing.
std::optional<std::uint64_t> bytesWrittenByThisThread() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return std::nullopt;
}

// A signed package whose manifest also lists "bomb.js", a file of `megabytes` MB of zeros streamed into the archive
// (the manifest gives it a made-up digest: the size checks must refuse it first).
std::string zipBomb(const fs::path& dir, int megabytes) {
    Package p;
    std::string manifest = manifestOf(p);
    manifest.back() = ',';
    manifest += "\"bomb_js\":\"" + std::string(40, '0') + "\"}";
    p.manifest = manifest;
    const fs::path stage = dir / "bomb.stage";
    stagePackage(p, stage);
    const fs::path archive = dir / "bomb.zip";
    EXPECT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory(archive.string(), stage.string()));
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_ADDINZIP);
    EXPECT_NE(zip, nullptr);
    zip_fileinfo info{};
    EXPECT_EQ(zipOpenNewFileInZip64(zip, "js/bomb.js", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_BEST_COMPRESSION, 1),
              ZIP_OK);
    const std::string zeros(1 << 20, '\0');
    for (int i = 0; i < megabytes; ++i) zipWriteInFileInZip(zip, zeros.data(), static_cast<unsigned>(zeros.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    fs::remove_all(stage);
    return readFile(archive);
}

}  // namespace

TEST_F(UpdateServerTest, HostilePackagesWriteNothingAndTheGoodOneIsInstalled) {
    const auto installed = snapshot(manager_->jsFinalFolderPath());
    Package unsigned_;
    const fs::path stage = scratch_ / "unsigned.stage";
    stagePackage(unsigned_, stage);
    fs::remove(stage / "js/verify.signature");
    ASSERT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((scratch_ / "unsigned.zip").string(),
                                                                         stage.string()));
    Package missing;  // signed, and lists a file the archive does not hold
    std::string manifest = manifestOf(missing);
    manifest.back() = ',';
    missing.manifest = manifest + "\"gone_js\":\"" + platform::sha1Hex("gone") + "\"}";
    Package good;
    good.config = R"({"version": 7, "frequency": 20})";
    const std::string goodArchive = zipPackage(good, scratch_.path(), "good.zip");
    const std::string bomb = zipBomb(scratch_.path(), 256);
    ASSERT_GT(bomb.size(), 200u * 1024);

    const struct {
        const char* what;
        std::string archive;
        bool installs;
    } cases[] = {
        {"a zip bomb", bomb, false},
        {"an unsigned package", readFile(scratch_ / "unsigned.zip"), false},
        {"a manifest listing a missing file", zipPackage(missing, scratch_.path(), "m.zip"), false},
        {"a good package", goodArchive, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        offer(c.archive, 7);
        const std::optional<std::uint64_t> before = bytesWrittenByThisThread();
        ASSERT_TRUE(before) << "/proc/thread-self/io gives no write count: the update's writes cannot be measured";
        manager_->update("107");
        const std::optional<std::uint64_t> after = bytesWrittenByThisThread();
        ASSERT_TRUE(after);
        const std::uint64_t written = *after - *before;
        // The good package's archive and its files are written once each, plus the record; the others nothing. The
        // good one's lower bound shows that the measure sees the update's own writes.
        if (c.installs) {
            EXPECT_GE(written, goodArchive.size());
            EXPECT_LE(written, 2 * goodArchive.size() + 64 * 1024);
        } else {
            EXPECT_LE(written, 64u * 1024);
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        if (c.installs) {
            EXPECT_EQ(defaults()->stringForKey("latest_js_version"), "7");
            EXPECT_EQ(readFile(fs::path(manager_->jsFinalFolderPath()) / "b_c.js"), "var b = 2;");
        } else {
            EXPECT_EQ(snapshot(manager_->jsFinalFolderPath()), installed);
        }
    }
}

TEST_F(UpdateServerTest, UnpackingWritesOnlyListedFilesWithinTheLimits) {
    struct Case {
        const char* what;
        Package package;
        bool unpacks;
    };
    Package unlisted;  // a file in js the manifest does not name: never written
    unlisted.extra = {{"js/unlisted.js", "nobody checked me"}};
    Package large;  // one file over the per-file limit
    large.scripts = {{"init.js", std::string(platform::kMaxPackageFileLength + 1, 'a')}};
    Package nearLimit;  // text that compresses less than the ratio bound, just under the per-file limit
    std::string text;
    for (int i = 0; text.size() < 64 * 1024; ++i) text += "var v" + std::to_string(i * 7919 % 100003) + " = " +
                                                         std::to_string(i) + ";\n";
    nearLimit.scripts = {{"init.js", text}};
    const Case cases[] = {
        {"an unlisted file", unlisted, true},
        {"a file over the size limit", large, false},
        {"ordinary text", nearLimit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = platform::Home::temporary() / "case.zip";
        writeFile(archive, zipPackage(c.package, scratch_.path(), "case.zip"));
        manager_->setZipLocalPath(archive.string());
        EXPECT_EQ(manager_->unzip(), c.unpacks);
        EXPECT_FALSE(fs::exists(archive));
        if (c.unpacks) {
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(manager_->jsTmpFolderPath()))
                names.insert(e.path().filename().string());
            std::set<std::string> expected = {"verify.json", "verify.signature"};
            for (const auto& [name, content] : c.package.scripts) expected.insert(name);
            EXPECT_EQ(names, expected);
            EXPECT_TRUE(manager_->validate(false));
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

namespace {

// The package as a zip archive whose entries carry Unix attributes, as archivers on Unix write them: a regular file
// with mode 0644, or what `types` gives an entry by its name (a symbolic link stored as such: its data is the target,
// its mode 0777).
std::string zipPackageWithTypes(const Package& p, const fs::path& dir,
                                const std::map<std::string, std::uint32_t>& types) {
    const fs::path stage = dir / "typed.stage";
    stagePackage(p, stage);
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(stage))
        if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), stage).generic_string());
    std::sort(names.begin(), names.end());
    const fs::path archive = dir / "typed.zip";
    zipFile zip = zipOpen(archive.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const std::string& name : names) {
        const auto type = types.find(name);
        zip_fileinfo info{};
        info.external_fa = (type == types.end() ? 0100644u : type->second) << 16;
        const bool link = type != types.end() && (type->second & 0170000u) == 0120000u;
        EXPECT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, link ? 0 : Z_DEFLATED,
                                      link ? 0 : Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        const std::string data = readFile(stage / name);
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    fs::remove_all(stage);
    return readFile(archive);
}

// Every link and every file others may write below `root`.
std::vector<std::string> linksAndOpenFiles(const fs::path& root) {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWOTH)) found.push_back(fs::relative(it->path(), root).string());
    }
    return found;
}

}  // namespace

// A package holding an entry that its Unix attributes make a symbolic link is no package we made: refused whole, even
// when the manifest's digest matches the link's data (its target text) or the link lies outside the listed files and
// aims out of the package. The update writes no link, nothing outside its folders and no file others may write, and
// the installed package stays as it was.
TEST_F(UpdateServerTest, APackageHoldingALinkIsRefusedAndWritesNoLinkNorAnOpenFile) {
    const auto installed = snapshot(manager_->jsFinalFolderPath());
    constexpr std::uint32_t kLink = 0120777u;
    Package listed;  // b_c.js stored as a link whose "target" is the script's own text
    Package unlisted;
    unlisted.extra = {{"js/evil.js", "../../../../../../outside.js"}};
    const struct {
        const char* what;
        Package package;
        std::map<std::string, std::uint32_t> types;
        std::string name;
    } cases[] = {
        {"a listed script stored as a link", listed, {{"js/b_c.js", kLink}}, "js/b_c.js"},
        {"an unlisted link out of the package", unlisted, {{"js/evil.js", kLink}}, "js/evil.js"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::LogCapture log;
        offer(zipPackageWithTypes(c.package, scratch_.path(), c.types), 7);
        manager_->update("107");
        EXPECT_NE(defaults()->stringForKey("latest_js_version"), "7");
        EXPECT_EQ(snapshot(manager_->jsFinalFolderPath()), installed);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        EXPECT_EQ(linksAndOpenFiles(home_.path()), std::vector<std::string>{});
        const auto lines = log.messages("jsupdate");
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "the downloaded package was refused: the archive holds more than config.json and js: \"" +
                                c.name + "\""),
                  lines.end());
    }
    EXPECT_FALSE(fs::exists(home_.path().parent_path() / "outside.js"));
}

// The downloaded package is refused, never partly taken, when its archive's end record is cut short (a download that
// lost its last byte) or two of its entries have one name (which of them is checked and which installed would be left
// to chance): said with the reason, and the installed package stays.
TEST_F(UpdateServerTest, APackageCutShortOrWithTwoEntriesOfOneNameIsRefused) {
    const auto installed = snapshot(manager_->jsFinalFolderPath());
    Package withExtra;
    withExtra.config = R"({"version": 7, "frequency": 20})";
    withExtra.extra = {{"js/b_d.js", "var evil = 1;"}};
    const std::string whole = zipPackageWithTypes(withExtra, scratch_.path(), {});
    // The unlisted js/b_d.js renamed js/b_c.js in its local header and in the list of entries (names of one length).
    std::string twice = whole;
    for (std::size_t at = 0; (at = twice.find("js/b_d.js", at)) != std::string::npos;)
        twice.replace(at, 9, "js/b_c.js");
    const struct {
        const char* what;
        std::string archive;
        std::string why;
    } cases[] = {
        {"cut by its last byte", whole.substr(0, whole.size() - 1),
         "its end record is cut short (the archive misses its last bytes)"},
        {"two entries of one name", twice, "two entries are named \"js/b_c.js\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::LogCapture log;
        offer(c.archive, 7);
        manager_->update("107");
        EXPECT_NE(defaults()->stringForKey("latest_js_version"), "7");
        EXPECT_EQ(snapshot(manager_->jsFinalFolderPath()), installed);
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
        const auto lines = log.messages("jsupdate");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "the downloaded package was refused: " + c.why), lines.end())
            << ::testing::PrintToString(lines);
    }
    // The whole archive, with its unlisted extra file, is a package like any other.
    platform::LogCapture log;
    offer(whole, 7);
    manager_->update("107");
    EXPECT_EQ(defaults()->stringForKey("latest_js_version"), "7") << ::testing::PrintToString(log.messages("jsupdate"));
}

TEST_F(UpdateServerTest, StagingFoldersOfKilledRunsGoWhenTheNextManagerIsMade) {
    const fs::path caches = platform::Home::library() / "caches";
    for (int i = 0; i < 20; ++i) writeFile(caches / ("staging-killed" + std::to_string(i)) / "js/init.js", "half");
    writeFile(caches / "unrelated/keep.txt", "mine");
    auto next = JsUpdateManager::create();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(caches)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"finaljs", "unrelated"}));
}
