// The program `avatar` on a home where something other than the application's own files was planted: a named pipe
// under the name of a file it reads (no one will ever write into it), or a file far over its reader's limit, does not
// stop the launch or the first editor, and is logged as unreadable and kept aside; a folder replaced by a link to a
// folder outside the home receives nothing from a save or a share; a folder where a file is written is kept aside.

#include "tests/support/avatar_program.h"
#include "tests/support/fake_share_service.h"

#include "platform/foundation/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A run that hangs is killed after this long (real time), so that the test fails instead of waiting for good; a run
// takes a few seconds.
constexpr double kPlantedRunKilledAfter = 120;

constexpr const char* kPlantedRunOpensTheEditor =
    "advance 0.4\nswipe left\nswipe left\nadvance 0.3\ntap Start\nadvance 1.6\ntap man\nadvance 0.1\n";

std::string plantedRunLog(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

void plantPipeAt(const fs::path& path) {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

TEST(PlantedFilesProgram, APipeAtTheHistoryFileIsKeptAsideAndTheLaunchGoesOn) {
    testsupport::TempDir home, work;
    fs::create_directories(home / "Documents");
    const fs::path history = testsupport::historyFile(home.path());
    plantPipeAt(history);
    const auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n", {}, kPlantedRunKilledAfter);
    ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
    EXPECT_TRUE(r.has("history: the history file cannot be used: cannot read " + history.string() +
                      ": not a regular file (a named pipe)"))
        << plantedRunLog(r.log);
    EXPECT_TRUE(r.has("history: the history file moved aside to " + history.string() + ".unreadable-1"));
    EXPECT_TRUE(fs::is_fifo(history.string() + ".unreadable-1"));
    EXPECT_EQ(testsupport::readHistoryRecords(home.path()).size(), 5u);
}

// The first run installs the shipped script package; in the next, a pipe under one of its names fails its check
// without waiting: the package is kept aside, the shipped one installed again, the editor opens, and the run ends.
TEST(PlantedFilesProgram, APipeInTheInstalledScriptPackageIsKeptAsideAndTheEditorOpens) {
    for (const char* name : {"init.js", "verify.signature"}) {
        SCOPED_TRACE(name);
        testsupport::TempDir home, work;
        const auto first =
            testsupport::runAvatar(home.path(), work.path(), std::string(kPlantedRunOpensTheEditor) + "quit\n");
        ASSERT_EQ(first.status, 0) << first.err;
        const fs::path package = home / "Library" / "caches" / "finaljs";
        ASSERT_TRUE(fs::is_regular_file(package / name));
        plantPipeAt(package / name);
        // The guide was confirmed in the first run: the home screen shows at once.
        const auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 0.1\nquit\n", {},
                                              kPlantedRunKilledAfter);
        ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
        EXPECT_TRUE(r.has("jsupdate: package " + package.string() +
                          " failed verification: unreadable file: cannot read " + (package / name).string() +
                          ": not a regular file (a named pipe)"))
            << plantedRunLog(r.log);
        EXPECT_TRUE(r.has("jyconnect: script package: the installed package moved aside to " + package.string() +
                          ".unreadable-1"));
        EXPECT_TRUE(fs::is_fifo(package.string() + ".unreadable-1/" + name));
        EXPECT_TRUE(r.has("jyconnect: script package: verified " + package.string()));
        EXPECT_TRUE(r.has("screen: root ViewController nib=ViewController")) << plantedRunLog(r.log);  // the editor
    }
}

// The share cache's folder and the photo album's folder replaced by links to folders outside the home: the launch's
// application information, the share's cache entries and the saved picture are refused with the link named, and
// nothing lands where the links point.
TEST(PlantedFilesProgram, ASaveAndAShareWriteNothingThroughAFolderLink) {
    testsupport::TempDir home, work, outside;
    const fs::path cache = home / "Library" / "Caches" / "avatar" / "RZCache";
    const fs::path album = home / "Media" / "DCIM";
    fs::create_directories(outside / "cache");
    fs::create_directories(outside / "album");
    fs::create_directories(cache.parent_path());
    fs::create_directories(album.parent_path());
    fs::create_directory_symlink(outside / "cache", cache);
    fs::create_directory_symlink(outside / "album", album);
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    const auto r = testsupport::runAvatar(home.path(), work.path(),
                                          "advance 0.4\nswipe left; swipe left; advance 0.3\ntap Start\nadvance 0.4\n"
                                          "tap man\nadvance 3\ntap tips\ntap save\ntap OK\nadvance 2\n"
                                          "tap share\nadvance 0.5\ntap Instagram\nadvance 1\nquit\n",
                                          {"--endpoint", "share=" + fake.baseURL()}, kPlantedRunKilledAfter);
    ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
    EXPECT_TRUE(fs::is_empty(outside / "cache"));
    EXPECT_TRUE(fs::is_empty(outside / "album"));
    const std::string linkSaid = " is a link, and nothing inside the home is written through a link";
    EXPECT_TRUE(r.has("photos: save failed: cannot create the folder " + album.string() + ": " + album.string() +
                      linkSaid))
        << plantedRunLog(r.log);
    EXPECT_TRUE(r.has("file: write failed: cannot write " + (cache / "appInfo").string() + ": " + cache.string() +
                      linkSaid))
        << plantedRunLog(r.log);
    // The share went on: its hand-off was recorded at the service.
    int records = 0;
    for (const auto& request : fake.requests()) records += request.action == 5;
    EXPECT_EQ(records, 1);
}

}  // namespace

namespace {

void plantSparseAt(const fs::path& path, std::uint64_t size) { ASSERT_TRUE(testsupport::writeSparseFile(path, size)); }

bool logHas(const testsupport::AvatarRun& r, const std::string& part) {
    return std::any_of(r.log.begin(), r.log.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

std::vector<std::string> keptAside(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos)
            out.push_back(fs::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// Sparse files of 1 TiB and 2 GiB (they cost nothing to make) at every file a launch and the first editor read: the
// preferences, the history, both share document lists, two share cache entries, the Natter registration, the
// program's own identity slot and another app's, the policy file, the installed package's manifest and the vendor
// identifier. Each is refused by its size without being read (the run's peak memory stays that of a clean run),
// logged with its size and its limit, and kept aside; the run ends as usual, and the next launch is clean. The share
// cache index and the installed package's manifest are then refused the same way.
TEST(PlantedFilesProgram, HugeFilesAtEveryFileALaunchReadsAreKeptAsideUnread) {
    testsupport::TempDir home, work;
    const auto first = testsupport::runAvatar(home.path(), work.path(), std::string(kPlantedRunOpensTheEditor) + "quit\n");
    ASSERT_EQ(first.status, 0) << first.err;
    const fs::path documents = home / "Documents", library = home / "Library", boards = work / "pasteboards";
    const fs::path cache = library / "Caches" / "avatar" / "RZCache";
    // Two entries the launch looks up, indexed until long after the run.
    testsupport::writeFile(cache / "RZCache.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "\t<key>CommentShareAccountDic</key>\n\t<date>2100-01-01T00:00:00Z</date>\n"
                           "\t<key>ZAZBarEntity-RAVazivuDefault</key>\n\t<date>2100-01-01T00:00:00Z</date>\n"
                           "</dict>\n</plist>\n");
    constexpr std::uint64_t kTiB = std::uint64_t(1) << 40, k2GiB = std::uint64_t(2) << 30;
    const std::pair<fs::path, std::uint64_t> planted[] = {
        {library / "Preferences" / "com.avatar.maker.plist", k2GiB},
        {documents / "usefile.txt", kTiB},
        {documents / ".RAVazivuData.plist", k2GiB},
        {documents / "RAVazivuData.plist", kTiB},
        {cache / "CommentShareAccountDic", kTiB},
        {cache / "ZAZBarEntity-RAVazivuDefault", k2GiB},
        {boards / "natter_register.pasteboard", kTiB},
        {boards / "org.SlotUDID.slot.0.pasteboard", k2GiB},
        {boards / "org.SlotUDID.slot.1.pasteboard", kTiB},
        {documents / "KSSdkConfig.plist", k2GiB},
        {library / "identifierForVendor", k2GiB},
    };
    for (const auto& [file, size] : planted) plantSparseAt(file, size);
    // The preferences are new: the guide shows again.
    const auto r = testsupport::runAvatar(home.path(), work.path(), std::string(kPlantedRunOpensTheEditor) + "quit\n",
                                          {}, kPlantedRunKilledAfter, true);
    ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
    EXPECT_TRUE(r.has("screen: root ViewController nib=ViewController")) << plantedRunLog(r.log);  // the editor
    for (const auto& [file, size] : planted) {
        SCOPED_TRACE(file.string());
        EXPECT_TRUE(logHas(r, file.string() + ": " + std::to_string(size) + " bytes, over the limit of "))
            << plantedRunLog(r.log);
        EXPECT_TRUE(fs::exists(file.string() + ".unreadable-1"));
    }
    const auto asideAfterFirst = keptAside(home.path()).size() + keptAside(boards).size();

    const auto second = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 3\nquit\n", {},
                                               kPlantedRunKilledAfter, true);
    ASSERT_EQ(second.status, 0) << second.err << plantedRunLog(second.log);
    for (const char* complaint : {"cannot be used", "over the limit", "damaged", "moved aside"})
        EXPECT_FALSE(logHas(second, complaint)) << complaint << "\n" << plantedRunLog(second.log);
    EXPECT_EQ(keptAside(home.path()).size() + keptAside(boards).size(), asideAfterFirst);
    // Nothing was read whole: the planted run took no more memory than the clean one (reading a 2 GiB file takes
    // 2 GiB); the guide it showed costs a few megabytes.
    ASSERT_GT(second.peakResidentBytes, 0);
    EXPECT_LT(r.peakResidentBytes, second.peakResidentBytes + (32 << 20));

    // The index (which would hide the entries) and the installed package's manifest (whose record the preferences
    // kept aside above took with them) in a run of their own.
    const fs::path manifest = library / "caches" / "finaljs" / "verify.json";
    plantSparseAt(cache / "RZCache.plist", kTiB);
    plantSparseAt(manifest, k2GiB);
    const auto third = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 0.1\nquit\n", {},
                                              kPlantedRunKilledAfter);
    ASSERT_EQ(third.status, 0) << third.err << plantedRunLog(third.log);
    EXPECT_TRUE(logHas(third, (cache / "RZCache.plist").string() + ": 1099511627776 bytes, over the limit of "))
        << plantedRunLog(third.log);
    EXPECT_TRUE(fs::exists(cache / "RZCache.plist.unreadable-1"));
    EXPECT_TRUE(logHas(third, manifest.string() + ": 2147483648 bytes, over the limit of ")) << plantedRunLog(third.log);
    EXPECT_TRUE(fs::exists(manifest.parent_path().string() + ".unreadable-1/verify.json"));
    EXPECT_TRUE(logHas(third, "jyconnect: script package: verified "));
}

// A named pipe at the preferences: the first launch keeps it aside and shows the guide; from the second launch on the
// settings it stored hold (no guide again), and the device identity keeps the one slot it took.
TEST(PlantedFilesProgram, APipeAtThePreferencesShowsTheGuideOnceAndTakesOneIdentitySlot) {
    testsupport::TempDir home, work;
    const fs::path preferences = home / "Library" / "Preferences" / "com.avatar.maker.plist";
    fs::create_directories(preferences.parent_path());
    ASSERT_EQ(::mkfifo(preferences.c_str(), 0600), 0);
    const auto first = testsupport::runAvatar(home.path(), work.path(), std::string(kPlantedRunOpensTheEditor) + "quit\n",
                                              {}, kPlantedRunKilledAfter);
    ASSERT_EQ(first.status, 0) << first.err << plantedRunLog(first.log);
    EXPECT_TRUE(first.has("launch: guide decision: show"));
    EXPECT_TRUE(fs::is_fifo(preferences.string() + ".unreadable-1"));
    const auto second = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 0.1\nquit\n", {},
                                               kPlantedRunKilledAfter);
    ASSERT_EQ(second.status, 0) << second.err << plantedRunLog(second.log);
    EXPECT_TRUE(second.has("launch: guide decision: no guide"));
    std::vector<std::string> slots;
    for (const auto& e : fs::directory_iterator(work / "pasteboards"))
        if (e.path().filename().string().starts_with("org.SlotUDID.slot.")) slots.push_back(e.path().filename().string());
    EXPECT_EQ(slots, std::vector<std::string>{"org.SlotUDID.slot.0.pasteboard"});
}

// A folder where the program must write a file, the shipped package's copy (tmp/"bundlejs.zip") and the share picture
// (Documents/"0.png"), is kept aside and logged, and the work goes on: the package is installed and the share panel
// opens with the picture.
TEST(PlantedFilesProgram, AFolderWhereAFileIsWrittenIsKeptAsideAndTheWorkGoesOn) {
    testsupport::TempDir home, work;
    const fs::path archive = home / "tmp" / "bundlejs.zip", picture = home / "Documents" / "0.png";
    for (const fs::path& folder : {archive, picture}) fs::create_directories(folder / "inside");
    const auto r = testsupport::runAvatar(home.path(), work.path(),
                                          std::string(kPlantedRunOpensTheEditor) +
                                              "advance 3\ntap tips\ntap share\nadvance 0.5\nquit\n",
                                          {}, kPlantedRunKilledAfter);
    ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
    for (const fs::path& folder : {archive, picture}) {
        EXPECT_TRUE(r.has("file: " + folder.string() + " was a folder where a file is written; moved aside to " +
                          folder.string() + ".unreadable-1"))
            << plantedRunLog(r.log);
        EXPECT_TRUE(fs::is_directory(folder.string() + ".unreadable-1/inside"));
    }
    EXPECT_TRUE(logHas(r, "jyconnect: script package: verified ")) << plantedRunLog(r.log);
    EXPECT_TRUE(fs::is_regular_file(picture));
    EXPECT_FALSE(logHas(r, "editor: share failed")) << plantedRunLog(r.log);
}

// The bundle's certificate, which checks every package's signature, planted as a named pipe, a folder or a sparse file
// of 1 TiB (in a copy of the bundle): it says nothing about the installed package, which stays where it was, unread
// further and not set aside; no package is checked or run that launch, the log says why, and the editor opens. With
// the certificate whole again, the package is verified and runs.
TEST(PlantedFilesProgram, ABundleCertificateThatCannotBeUsedLeavesThePackageAndRunsNone) {
    testsupport::TempDir bundle;
    fs::copy(testsupport::siblingProgram("avatar").parent_path() / "resources", bundle.path(),
             fs::copy_options::recursive);
    const fs::path certificate = bundle / "KestrelOpenApi_IOS_Bundle.bundle" / "public_key.der";
    const std::string whole = testsupport::readFile(certificate);
    const std::vector<std::string> withBundle = {"--bundle", bundle.path().string()};
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"a pipe", [&] { plantPipeAt(certificate); }, ": not a regular file (a named pipe)"},
        {"a folder", [&] { fs::remove(certificate); fs::create_directories(certificate / "inside"); },
         ": Is a directory"},
        {"1 TiB", [&] { plantSparseAt(certificate, std::uint64_t(1) << 40); },
         ": 1099511627776 bytes, over the limit of 262144 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir home, work;
        fs::remove_all(certificate);
        testsupport::writeFile(certificate, whole);
        const auto first = testsupport::runAvatar(home.path(), work.path(),
                                                  std::string(kPlantedRunOpensTheEditor) + "quit\n", withBundle);
        ASSERT_EQ(first.status, 0) << first.err;
        const fs::path package = home / "Library" / "caches" / "finaljs";
        const auto installed = testsupport::readFile(package / "init.js");
        const auto stamp = platform::fileStamp(package);
        c.plant();
        const auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 0.1\nquit\n",
                                              withBundle, kPlantedRunKilledAfter);
        ASSERT_EQ(r.status, 0) << r.err << plantedRunLog(r.log);
        const std::string why = "the bundle's certificate cannot be used: cannot read " + certificate.string() + c.reason;
        EXPECT_TRUE(r.has("jsupdate: package " + package.string() + " could not be checked: " + why))
            << plantedRunLog(r.log);
        EXPECT_TRUE(r.has("jyconnect: script package: no package can be checked (" + why +
                          "); the installed package stays, and the page goes without scripts"))
            << plantedRunLog(r.log);
        EXPECT_EQ(platform::fileStamp(package), stamp);
        EXPECT_EQ(testsupport::readFile(package / "init.js"), installed);
        EXPECT_EQ(keptAside(home.path()), std::vector<std::string>{});
        for (const char* unsaid : {"failed verification", "does not match", "installing the shipped package",
                                   "script package: verified", "script file "})
            EXPECT_FALSE(logHas(r, unsaid)) << unsaid << "\n" << plantedRunLog(r.log);
        EXPECT_TRUE(r.has("screen: root ViewController nib=ViewController")) << plantedRunLog(r.log);  // the editor

        fs::remove_all(certificate);
        testsupport::writeFile(certificate, whole);
        const auto again = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\ntap man\nadvance 0.1\nquit\n",
                                                  withBundle, kPlantedRunKilledAfter);
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(again.has("jyconnect: script package: verified " + package.string())) << plantedRunLog(again.log);
        EXPECT_TRUE(again.has("jyconnect: script file init.js"));
    }
}
