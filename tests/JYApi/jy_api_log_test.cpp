#include "JYApi/jy_api_log.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(JYApiLog, TrimsAnOverlongFileAtTheFirstLineOfAProcess) {
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::Home::set(dir.path()));
    platform::VirtualClock::installNew(0.5);  // 2001-01-01 00:00:00.500 UTC
    const auto log = platform::Home::documents() / "JYApi.log";
    for (std::size_t size : {std::size_t(1048577), std::size_t(1048576)}) {
        JYApiLogResetForTesting();
        std::filesystem::create_directories(log.parent_path());
        std::string old(size, 'x');
        old[0] = 'A';                // cut away when trimmed
        old[size - 524288] = 'B';    // the first byte kept
        std::ofstream(log, std::ios::binary | std::ios::trunc) << old;
        JYApiLog("/src/JYApi/sender.mm", 42, "param error: %s", "title is nil");
        const std::string text = readAll(log);
        const std::string kept = size > 1048576 ? old.substr(size - 524288) : old;
        ASSERT_EQ(text.substr(0, kept.size()), kept) << size;
        const std::string rest = text.substr(kept.size());
        EXPECT_EQ(rest.rfind("\n\n\n\n\n********** BEGIN LOG ON ", 0), 0u) << rest.substr(0, 40);
        EXPECT_NE(rest.find("-JYAPI- sender.mm:42 param error: title is nil\n"), std::string::npos);
        EXPECT_NE(rest.find(":500-JYAPI-"), std::string::npos) << "milliseconds of the platform clock";
    }
    EXPECT_FALSE(std::filesystem::exists(platform::Home::documents() / "JYApiTemp.log"));
    JYApiLogResetForTesting();
    platform::Clock::install(nullptr);
    platform::Home::clear();
}

// Links planted at the log's names (pointing at files outside the home) are never written through: a link at the
// log itself is refused, a link at the old working name is left alone while an overlong log is trimmed.
TEST(JYApiLog, NeverWritesThroughALink) {
    struct Case {
        const char* name;    // where the link is planted
        std::size_t target;  // size of the file it points at
        std::size_t log;     // size of a regular log beside it (0: none)
    };
    for (const Case& c : {Case{"JYApi.log", 10, 0}, Case{"JYApi.log", 1048577, 0}, Case{"JYApiTemp.log", 10, 1048577}}) {
        testsupport::TempDir dir;
        ASSERT_TRUE(platform::Home::set(dir.path() / "home"));
        JYApiLogResetForTesting();
        const auto outside = dir.path() / "outside.txt";
        std::string original(c.target, 'o');
        original[0] = 'S';
        std::ofstream(outside, std::ios::binary) << original;
        const auto documents = platform::Home::documents();
        std::filesystem::create_symlink(outside, documents / c.name);
        if (c.log > 0) std::ofstream(documents / "JYApi.log", std::ios::binary) << std::string(c.log, 'x');
        JYApiLog("/src/a.mm", 1, "hello");
        JYApiLog("/src/a.mm", 2, "again");
        EXPECT_EQ(readAll(outside), original) << c.name;
        EXPECT_TRUE(std::filesystem::is_symlink(documents / c.name)) << c.name;
        if (c.log > 0) {
            const std::string log = readAll(documents / "JYApi.log");
            EXPECT_EQ(log.substr(0, 524288), std::string(524288, 'x'));
            EXPECT_NE(log.find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        }
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}

// A pipe planted at the log's name is neither waited on nor written to, and with Documents replaced by a link to a
// folder outside the home nothing lands there: each is logged once and the messages go on without the file.
TEST(JYApiLog, NeverWaitsOnAPipeNorWritesThroughAFolderLink) {
    struct Case {
        const char* what;
        bool documentsIsALink;
        const char* said;  // the end of the log line
    };
    const Case cases[] = {
        {"a pipe", false, ": not a regular file (a named pipe)"},
        {"a folder link", true, " is a link, and nothing inside the home is written through a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto home = dir.path() / "home";
        const auto outside = dir.path() / "outside";
        std::filesystem::create_directories(outside);
        std::filesystem::create_directories(home);
        if (c.documentsIsALink) {
            std::filesystem::create_directory_symlink(outside, home / "Documents");
        } else {
            std::filesystem::create_directories(home / "Documents");
            ASSERT_EQ(::mkfifo((home / "Documents" / "JYApi.log").c_str(), 0600), 0);
        }
        ASSERT_TRUE(platform::Home::set(home));
        JYApiLogResetForTesting();
        platform::LogCapture log;
        JYApiLog("/src/a.mm", 1, "hello");
        JYApiLog("/src/a.mm", 2, "again");
        std::vector<std::string> refusals;
        for (const auto& line : log.messages("jyapi"))
            if (line.rfind("not writing to ", 0) == 0) refusals.push_back(line);
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_EQ(refusals[0].rfind("not writing to " + (home / "Documents" / "JYApi.log").string() + ": ", 0), 0u);
        EXPECT_EQ(refusals[0].substr(refusals[0].size() - std::string(c.said).size()), c.said) << refusals[0];
        EXPECT_TRUE(std::filesystem::is_empty(outside));
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}

// A hard link planted at the log's name, to a file outside the home, is never appended to: the log is refused
// (logged once) while it has another name, and an overlong one is trimmed into a file of its own, which takes the
// lines. Either way the file outside stays byte for byte as it was.
TEST(JYApiLog, NeverAppendsToAFileWithAnotherHardLink) {
    for (const std::size_t size : {std::size_t(10), std::size_t(1048577)}) {
        SCOPED_TRACE(size);
        testsupport::TempDir dir;
        const auto home = dir.path() / "home";
        ASSERT_TRUE(platform::Home::set(home));
        JYApiLogResetForTesting();
        const auto outside = dir.path() / "outside.txt";
        const std::string original(size, 'o');
        std::ofstream(outside, std::ios::binary) << original;
        const auto log = platform::Home::documents() / "JYApi.log";
        ASSERT_EQ(::link(outside.c_str(), log.c_str()), 0);
        platform::LogCapture captured;
        JYApiLog("/src/a.mm", 1, "hello");
        JYApiLog("/src/a.mm", 2, "again");
        EXPECT_EQ(readAll(outside), original);
        const auto lines = captured.messages("jyapi");
        const long refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("hard links, and a file is written in place only under its one name") != std::string::npos;
        });
        if (size > 1048576) {
            EXPECT_EQ(refusals, 0);
            EXPECT_NE(readAll(log).find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        } else {
            EXPECT_EQ(refusals, 1);
        }
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}
