// The program `avatar` on a home where something other than the application's own files was planted: a named pipe
// under the name of a file it reads (no one will ever write into it) does not stop the launch or the first editor,
// and is logged as unreadable and kept aside; a folder replaced by a link to a folder outside the home receives
// nothing from a save or a share.

#include "tests/support/avatar_program.h"
#include "tests/support/fake_share_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A run that hangs is killed after this long (real time), so that the test fails instead of waiting for good; a run
// takes a few seconds.
constexpr double kPlantedRunKilledAfter = 120;

constexpr const char* kPlantedRunOpensTheEditor =
    "advance 0.4\nswipe left\nswipe left\ntap Start\nadvance 1.6\ntap man\nadvance 0.1\n";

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
    EXPECT_TRUE(r.has("history: the history file is unreadable: cannot read " + history.string() +
                      ": not a regular file (a named pipe)"))
        << plantedRunLog(r.log);
    EXPECT_TRUE(r.has("history: the history file could not be read; moved aside to " + history.string() +
                      ".unreadable-1 (a new one is written in its place)"));
    EXPECT_TRUE(fs::is_fifo(history.string() + ".unreadable-1"));
    EXPECT_EQ(testsupport::readHistoryRecords(home.path()).size(), 5u);
}

// The first run installs the shipped script package; in the next, a pipe under one of its names fails its check
// without waiting: the editor opens without the package's page, the package is kept aside, and the run ends.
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
        EXPECT_TRUE(r.has("jyconnect: script package: the damaged package is kept as " + package.string() +
                          ".unreadable-1"));
        EXPECT_TRUE(fs::is_fifo(package.string() + ".unreadable-1/" + name));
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
                                          "advance 0.4\nswipe left; swipe left\ntap Start\nadvance 0.4\n"
                                          "tap man\nadvance 3\ntap tips\ntap save\nadvance 2\n"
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
