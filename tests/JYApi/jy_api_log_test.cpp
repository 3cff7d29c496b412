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
