#include "JYApi/jy_api_log.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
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
// log itself is kept aside (once) and a new log made in its place, a link at the old working name is left alone while
// an overlong log is trimmed.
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
        if (c.log == 0) {
            EXPECT_TRUE(std::filesystem::is_symlink(documents / (std::string(c.name) + ".unreadable-1"))) << c.name;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(documents / c.name)));
            EXPECT_NE(readAll(documents / c.name).find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(documents / c.name)) << c.name;
            const std::string log = readAll(documents / "JYApi.log");
            EXPECT_EQ(log.substr(0, 524288), std::string(524288, 'x'));
            EXPECT_NE(log.find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        }
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}

// Something at the log's name that can never be the log (a pipe, which is never waited on, a folder, a file with
// another hard link, whose other name may lie anywhere) is kept aside once and a new log made in its place: the next
// process finds a clean log. With Documents replaced by a link to a folder outside the home nothing lands there, and
// the refusal is logged once; the messages go on without the file.
TEST(JYApiLog, WhatCannotBeTheLogIsKeptAsideOnceAndNothingGoesThroughAFolderLink) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& log, const std::filesystem::path& outside)> plant;
        const char* said;  // the end of the log line
        bool keptAside;
    };
    const Case cases[] = {
        {"a pipe", [](const auto& log, const auto&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
         ": not a regular file (a named pipe)", true},
        {"a folder", [](const auto& log, const auto&) { std::filesystem::create_directories(log / "inner"); },
         ": Is a directory", true},
        {"a file with another hard link",
         [](const auto& log, const auto& outside) {
             std::ofstream(outside / "other-name") << "kept";
             ASSERT_EQ(::link((outside / "other-name").c_str(), log.c_str()), 0);
         },
         "hard links, and a file is written in place only under its one name", true},
        {"a folder link", [](const auto&, const auto&) {},
         " is a link, and nothing inside the home is written through a link", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto home = dir.path() / "home";
        const auto outside = dir.path() / "outside";
        std::filesystem::create_directories(outside);
        std::filesystem::create_directories(home);
        const auto log = home / "Documents" / "JYApi.log";
        if (c.keptAside) {
            std::filesystem::create_directories(home / "Documents");
            c.plant(log, outside);
        } else {
            std::filesystem::create_directory_symlink(outside, home / "Documents");
        }
        const auto outsideBefore = readAll(outside / "other-name");
        ASSERT_TRUE(platform::Home::set(home));
        for (int process = 0; process < 2; ++process) {
            JYApiLogResetForTesting();
            platform::LogCapture captured;
            JYApiLog("/src/a.mm", 1, "hello");
            JYApiLog("/src/a.mm", 2, "again");
            const auto lines = captured.messages("jyapi");
            auto said = [&](const std::string& start) {
                return std::count_if(lines.begin(), lines.end(),
                                     [&](const std::string& line) { return line.rfind(start, 0) == 0; });
            };
            if (!c.keptAside) {
                ASSERT_EQ(said("not writing to "), 1) << process;
                for (const auto& line : lines) {
                    if (line.rfind("not writing to ", 0) != 0) continue;
                    EXPECT_EQ(line.rfind("not writing to " + log.string() + ": ", 0), 0u);
                    EXPECT_TRUE(line.ends_with(c.said)) << line;
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 0);
                continue;
            }
            EXPECT_EQ(said("not writing to "), 0) << process;
            // Kept aside by the first process only, with the reason; the second finds its log.
            EXPECT_EQ(said("the JY log cannot be used: "), process == 0 ? 1 : 0);
            EXPECT_EQ(said("the JY log moved aside to " + log.string() + ".unreadable-1"), process == 0 ? 1 : 0);
            for (const auto& line : lines) {
                if (line.rfind("the JY log cannot be used: ", 0) == 0) {
                    EXPECT_NE(line.find(c.said), std::string::npos) << line;
                }
            }
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(log.string() + ".unreadable-1")));
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(log.string() + ".unreadable-2")));
            EXPECT_NE(readAll(log).find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        }
        EXPECT_EQ(readAll(outside / "other-name"), outsideBefore);
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}

// A hard link planted at the log's name, to a file outside the home, is never appended to: it is kept aside (logged
// once) and a new log takes the lines, and an overlong one is trimmed into a file of its own, which takes the lines.
// Either way the file outside stays byte for byte as it was.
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
            EXPECT_TRUE(std::filesystem::exists(log.string() + ".unreadable-1"));
            EXPECT_NE(readAll(log).find("-JYAPI- a.mm:2 again\n"), std::string::npos);
        }
        JYApiLogResetForTesting();
        platform::Home::clear();
    }
}
