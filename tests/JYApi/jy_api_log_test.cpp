#include "JYApi/jy_api_log.h"

#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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
