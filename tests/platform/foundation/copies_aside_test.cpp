// The bound on the copies of a file kept aside ("<name>.unreadable-<n>"): a copy counted and removed with the
// companions moved aside with it, numbers of any length, folders counted by what they hold, and nothing removed
// before the move that needs the room has succeeded. Large files are sparse: their size costs no disk.

#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"

#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace copies_aside_test {

namespace fs = std::filesystem;
using testsupport::TempDir;

class CopiesAsideTest : public ::testing::Test {
protected:
    // Keeps the file at `file` aside as a reader that found it unusable does, with the companions given.
    Result<fs::path> keep(const fs::path& file, std::span<const std::string_view> companions = {}) {
        return keepAside(file, "analytics", "the store", contentsError("not a database"), fileStamp(file), companions);
    }
    // The lines of the log that tell of copies removed.
    static std::vector<std::string> removals(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const std::string& line : log.messages("analytics"))
            if (line.starts_with("removed ") || line.find("could not be") != std::string::npos) lines.push_back(line);
        return lines;
    }
    static std::string bound() {
        return "at most " + std::to_string(kMaxCopiesKeptAside) + " copies and " +
               std::to_string(kMaxBytesKeptAside / kMiB) + " MiB are kept aside for one file";
    }
    TempDir dir;
};

constexpr std::string_view kCompanions[] = {"-journal", "-wal", "-shm"};

// A database moved aside takes its journal, write-ahead log and index with it, under the names that pair them with
// the copy. Each copy counts with its companions, in number and bytes, and goes with them: here the oldest copy is
// small but its log is not, and the new one needs the room.
TEST_F(CopiesAsideTest, ACopyIsCountedAndRemovedWithItsCompanions) {
    const fs::path db = dir / "tal.db";
    const std::uint64_t big = kMaxBytesKeptAside / 2 + kMiB;
    testsupport::writeFile(db, "one");
    testsupport::writeFile(db.string() + "-journal", "j");
    ASSERT_TRUE(testsupport::writeSparseFile(db.string() + "-wal", big));
    LogCapture log;
    ASSERT_EQ(*keep(db, kCompanions), dir / "tal.db.unreadable-1");
    EXPECT_EQ(testsupport::readFile(dir / "tal.db.unreadable-1-journal"), "j");
    EXPECT_EQ(fs::file_size(dir / "tal.db.unreadable-1-wal"), big);
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
    EXPECT_FALSE(fs::exists(db.string() + "-wal"));
    const auto lines = log.messages("analytics");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "the store moved aside to " + (dir / "tal.db.unreadable-1").string() +
                            " (with its -journal, -wal)"),
              lines.end());

    // The second copy, small itself, has a log that passes the bytes with the first copy's.
    testsupport::writeFile(db, "two");
    ASSERT_TRUE(testsupport::writeSparseFile(db.string() + "-wal", big));
    log.clear();
    ASSERT_EQ(*keep(db, kCompanions), dir / "tal.db.unreadable-2");
    const std::string first = (dir / "tal.db.unreadable-1").string();
    EXPECT_EQ(removals(log), std::vector<std::string>{"removed " + first + ", " + first + "-journal, " + first +
                                                      "-wal (" + std::to_string(big + 4) +
                                                      " bytes), the oldest copy kept aside of " + db.string() + ": " +
                                                      bound()});
    EXPECT_EQ(*listDirectory(dir.path()), (std::vector<std::string>{"tal.db.unreadable-2", "tal.db.unreadable-2-wal"}));

    // And past the count: three more copies, and the oldest goes with its log.
    for (const char* text : {"three", "four", "five"}) {
        testsupport::writeFile(db, text);
        ASSERT_TRUE(keep(db, kCompanions).ok());
    }
    EXPECT_EQ(*listDirectory(dir.path()),
              (std::vector<std::string>{"tal.db.unreadable-3", "tal.db.unreadable-4", "tal.db.unreadable-5"}));
}

// A move that fails removes nothing: the copies already kept aside stay, though there are more than the bound allows,
// and so does the file. Here no free number gives a name that fits (every number of one digit is taken and the next
// copy's name would be one character too long for the file system), or the move itself fails.
TEST_F(CopiesAsideTest, AMoveThatFailsLosesNoOlderCopy) {
    const std::string name(255 - std::string(".unreadable-9").size(), 'n');
    const fs::path file = dir / name;
    const struct {
        const char* what;
        int planted;  // the move's failure planted, or 0
        int code;
    } cases[] = {{"no name fits", 0, ENAMETOOLONG}, {"the move fails", EIO, EIO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int n = 1; n <= 9; ++n) testsupport::writeFile(file.string() + ".unreadable-" + std::to_string(n), "old");
        testsupport::writeFile(file, "new");
        if (c.planted != 0) {
            fs::remove(file.string() + ".unreadable-4");
            plantFileFault(file, FileFaultAt::MoveAside, c.planted);
        }
        LogCapture log;
        const auto kept = keep(file);
        ASSERT_FALSE(kept.ok());
        EXPECT_EQ(kept.error().code, c.code);
        EXPECT_EQ(testsupport::readFile(file), "new");
        for (int n = 1; n <= 9; ++n)
            EXPECT_EQ(testsupport::readFile(file.string() + ".unreadable-" + std::to_string(n)),
                      n == 4 && c.planted ? "" : "old")
                << n;
        EXPECT_EQ(removals(log).size(), 1u);  // "the store could not be moved aside: ..."
        EXPECT_NE(removals(log)[0].find("the store could not be moved aside"), std::string::npos);
    }
}

// A copy's name always fits: when the number after the highest would give a name longer than the file system takes
// (a copy planted with a number of 232 digits: the next one's name would be 256 characters), the lowest free number
// whose name fits is taken, with room for the companions that go with it. The file is never left where it cannot be
// used for want of a name, and the bound still holds.
TEST_F(CopiesAsideTest, ACopysNameAlwaysFitsWhateverIsPlanted) {
    const fs::path file = dir / "usefile.txt";
    const std::string planted = file.string() + ".unreadable-" + std::string(232, '9');
    ASSERT_EQ(fs::path(planted).filename().string().size(), 255u);
    testsupport::writeFile(planted, "planted");
    for (const char* expected : {"usefile.txt.unreadable-1", "usefile.txt.unreadable-2", "usefile.txt.unreadable-3"}) {
        testsupport::writeFile(file, expected);
        ASSERT_EQ(*keep(file), dir / expected);
        EXPECT_EQ(testsupport::readFile(dir / expected), expected);
    }
    // Past the count, the oldest goes; the planted copy, the highest number, stays with the newest.
    EXPECT_EQ(*listDirectory(dir.path()),
              (std::vector<std::string>{"usefile.txt.unreadable-2", "usefile.txt.unreadable-3",
                                        fs::path(planted).filename().string()}));

    // A database whose copy's name fits, but not with the longest companion's suffix after it: the number leaves
    // room for it, and the companion goes with the copy.
    const fs::path db = dir / std::string(255 - std::string(".unreadable-1-journal").size(), 'd');
    testsupport::writeFile(db.string() + ".unreadable-9", "old");
    testsupport::writeFile(db, "database");
    testsupport::writeFile(db.string() + "-journal", "journal");
    const fs::path first = db.string() + ".unreadable-1";
    ASSERT_EQ(*keep(db, kCompanions), first);
    EXPECT_EQ(testsupport::readFile(first), "database");
    EXPECT_EQ(testsupport::readFile(first.string() + "-journal"), "journal");
    EXPECT_FALSE(fs::exists(db.string() + "-journal"));
}

// A companion that cannot go aside with its file is never left beside the new file that would take its place (SQLite
// would read an old journal or log as the new database's own): the file and the companions already moved go back
// where they were, the failure is said, and the caller makes nothing new. Nothing is lost, and nothing older is
// removed.
TEST_F(CopiesAsideTest, ACompanionThatCannotGoKeepsTheFileInPlace) {
    const fs::path db = dir / "tal.db";
    testsupport::writeFile(db, "damaged");
    testsupport::writeFile(db.string() + "-journal", "journal");
    testsupport::writeFile(db.string() + "-wal", "log");
    for (int n = 1; n <= 3; ++n) testsupport::writeFile(db.string() + ".unreadable-" + std::to_string(n), "old");
    plantFileFault(db.string() + "-wal", FileFaultAt::MoveAside, EPERM);
    LogCapture log;
    const auto kept = keep(db, kCompanions);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().code, EPERM);
    EXPECT_EQ(*listDirectory(dir.path()),
              (std::vector<std::string>{"tal.db", "tal.db-journal", "tal.db-wal", "tal.db.unreadable-1",
                                        "tal.db.unreadable-2", "tal.db.unreadable-3"}));
    EXPECT_EQ(testsupport::readFile(db), "damaged");
    EXPECT_EQ(testsupport::readFile(db.string() + "-journal"), "journal");
    EXPECT_EQ(testsupport::readFile(db.string() + "-wal"), "log");
    const std::string aside = db.string() + ".unreadable-4";
    EXPECT_EQ(log.messages("analytics"),
              (std::vector<std::string>{
                  "the store cannot be used: not a database",
                  db.string() + "-wal could not be moved aside with " + aside + ": " + std::strerror(EPERM),
                  "the store could not be moved aside: cannot move " + db.string() + "-wal aside with it: " +
                      std::strerror(EPERM) + "; the file and its companions stay where they were",
              }));
}

// Numbers of any length count: the next copy takes the number after the highest, ten digits and more, and the
// oldest goes past the count.
TEST_F(CopiesAsideTest, CopiesWithLongNumbersAreCountedInTheirOrder) {
    const fs::path file = dir / "usefile.txt";
    const std::vector<std::string> planted = {"9999999999", "10000000000", "12345678901234567899"};
    for (const std::string& number : planted) testsupport::writeFile(file.string() + ".unreadable-" + number, number);
    testsupport::writeFile(file, "new");
    LogCapture log;
    EXPECT_EQ(*keep(file), dir / "usefile.txt.unreadable-12345678901234567900");
    EXPECT_EQ(*listDirectory(dir.path()),
              (std::vector<std::string>{"usefile.txt.unreadable-10000000000",
                                        "usefile.txt.unreadable-12345678901234567899",
                                        "usefile.txt.unreadable-12345678901234567900"}));
    EXPECT_EQ(removals(log), std::vector<std::string>{"removed " + file.string() + ".unreadable-9999999999 (10 bytes), "
                                                      "the oldest copy kept aside of " +
                                                      file.string() + ": " + bound()});
}

// A folder kept aside counts by the files it holds (a link in it counts for nothing, and what it points at is never
// touched), and when its turn comes it is removed with everything in it.
TEST_F(CopiesAsideTest, AFolderKeptAsideCountsByWhatItHolds) {
    const fs::path file = dir / "finaljs";
    const std::uint64_t big = kMaxBytesKeptAside / 2 + kMiB;
    testsupport::writeFile(dir / "outside", "outside");
    fs::create_directories(file / "js" / "deep");
    ASSERT_TRUE(testsupport::writeSparseFile(file / "js" / "deep" / "big.js", big));
    testsupport::writeFile(file / "js" / "small.js", "12345");
    fs::create_symlink(dir / "outside", file / "js" / "link");
    LogCapture log;
    ASSERT_TRUE(keep(file).ok());
    EXPECT_TRUE(removals(log).empty());

    // A second folder as large: both together pass the bytes, and the first goes whole.
    fs::create_directories(file);
    ASSERT_TRUE(testsupport::writeSparseFile(file / "big.js", big));
    log.clear();
    ASSERT_EQ(*keep(file), dir / "finaljs.unreadable-2");
    EXPECT_EQ(removals(log), std::vector<std::string>{"removed " + (dir / "finaljs.unreadable-1").string() + " (" +
                                                      std::to_string(big + 5) + " bytes), the oldest copy kept aside "
                                                      "of " + file.string() + ": " + bound()});
    EXPECT_EQ(*listDirectory(dir.path()), (std::vector<std::string>{"finaljs.unreadable-2", "outside"}));
    EXPECT_EQ(testsupport::readFile(dir / "outside"), "outside");
}

}  // namespace copies_aside_test
}  // namespace platform
