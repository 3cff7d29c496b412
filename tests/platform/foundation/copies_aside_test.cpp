// The bound on the copies of a file kept aside ("<name>.unreadable-<n>"): a copy counted and removed with the
// companions moved aside with it, numbers of any length, folders counted by what they hold, and nothing removed
// before the move that needs the room has succeeded. Large files are sparse: their size costs no disk.

#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"

#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

// A move that fails (here the next copy's name is one character too long for the file system) removes nothing: the
// copies already kept aside stay, though there are as many as the bound allows, and so does the file.
TEST_F(CopiesAsideTest, AMoveThatFailsLosesNoOlderCopy) {
    const std::string name(255 - std::string(".unreadable-9").size(), 'n');
    const fs::path file = dir / name;
    for (int n = 7; n <= 9; ++n) testsupport::writeFile(file.string() + ".unreadable-" + std::to_string(n), "old");
    testsupport::writeFile(file, "new");
    LogCapture log;
    const auto kept = keep(file);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().code, ENAMETOOLONG);
    EXPECT_EQ(testsupport::readFile(file), "new");
    for (int n = 7; n <= 9; ++n)
        EXPECT_EQ(testsupport::readFile(file.string() + ".unreadable-" + std::to_string(n)), "old") << n;
    EXPECT_EQ(removals(log).size(), 1u);  // "the store could not be moved aside: ..."
    EXPECT_NE(removals(log)[0].find("the store could not be moved aside"), std::string::npos);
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
