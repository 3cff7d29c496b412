// The one reader of files: what stands at a name and how large it is, judged before anything is read; reads that stop
// at the limit however the file grows.

#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class FileReadingTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FileReadingTest, ReadErrors) {
    auto missing = readFile(dir / "nothing", kAnyFileLength);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().message.find("nothing"), std::string::npos);

    auto folder = readFile(dir.path(), kAnyFileLength);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, EISDIR);

    // A pipe planted under a file's name is refused at once (no writer will ever come), and says what it is.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto pipe = readFile(dir / "pipe", kAnyFileLength);
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error().code, EINVAL);
    EXPECT_NE(pipe.error().message.find("pipe: not a regular file (a named pipe)"), std::string::npos);
    EXPECT_EQ(openRegularFile(dir / "pipe", kAnyFileLength).error().code, EINVAL);

    // A link at the name is followed, unless the reader refuses links.
    testsupport::writeFile(dir / "target", "target");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(readFile(dir / "link", kAnyFileLength)->str(), "target");
    EXPECT_EQ(readFile(dir / "link", kAnyFileLength, LinkAtName::Refuse).error().code, ELOOP);
}

// Every reader states its limit: a file over it is refused by its size (fstat) before a byte is read or a buffer made,
// and what is no regular file says what it is. isUnusableFile tells the rule for damaged files which of them to keep
// aside: all but nothing at the name.
TEST_F(FileReadingTest, PlantedKindsAndSizesAreRefusedByWhatTheyAre) {
    constexpr std::uint64_t kLimit = 1024;
    const fs::path file = dir / "f";
    const auto sparse = [&](std::uint64_t size) { return [&, size] { ASSERT_TRUE(testsupport::writeSparseFile(file, size)); }; };
    struct Case {
        const char* what;
        std::function<void()> plant;
        int code;  // 0: read
        std::string said;
        bool unusable;
    };
    const Case cases[] = {
        {"a file at the limit", [&] { testsupport::writeFile(file, std::string(kLimit, 'x')); }, 0, "", false},
        {"a file one byte over", sparse(kLimit + 1), EFBIG, ": 1025 bytes, over the limit of 1024 bytes", true},
        {"a sparse file of 1 TiB", sparse(std::uint64_t(1) << 40), EFBIG,
         ": 1099511627776 bytes, over the limit of 1024 bytes", true},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, EINVAL,
         ": not a regular file (a named pipe)", true},
        {"a socket",
[&] { ASSERT_TRUE(testsupport::makeSocket(file)); },
         EINVAL, ": not a regular file (a socket)", true},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", file); }, EINVAL,
         ": not a regular file (a device)", true},
        {"a folder", [&] { fs::create_directories(file / "inner"); }, EISDIR, "", true},
        {"a link that leads nowhere", [&] { fs::create_symlink(dir / "missing", file); }, ENOENT, "", true},
        {"a link to itself", [&] { fs::create_symlink(file, file); }, ELOOP, "", true},
        {"nothing", [] {}, ENOENT, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        c.plant();
        const auto read = readFile(file, kLimit);
        EXPECT_EQ(openRegularFile(file, kLimit).ok(), c.code == 0);
        if (c.code == 0) {
            ASSERT_TRUE(read.ok()) << read.error().message;
            EXPECT_EQ(read->size(), kLimit);
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code) << read.error().message;
        EXPECT_EQ(openRegularFile(file, kLimit).error().code, c.code);
        EXPECT_NE(read.error().message.find(file.string() + c.said), std::string::npos) << read.error().message;
        EXPECT_EQ(isUnusableFile(read.error()), c.unusable);
    }
    // The process's own trouble says nothing about the file.
    EXPECT_FALSE(isUnusableFile(Error{kFileErrorDomain, EMFILE, "too many open files"}));
}

// One whole read in a process of its own (tests/support/file_read_probe_main.cpp, started through measure_peak): what
// it printed, and how far its peak rose above what it held before the read (bytes).
struct ProbedRead {
    std::string answer;  // "read BYTES" or "error CODE"
    std::int64_t rise = 0;
};
ProbedRead probeRead(const fs::path& file, std::uint64_t limit, std::optional<std::uint64_t> grow = std::nullopt) {
    std::vector<std::string> args{file.string(), std::to_string(limit)};
    if (grow) args.push_back(std::to_string(*grow));
    const auto run = testsupport::runProcess(testsupport::siblingProgram("file_read_probe"), args, {}, 120, true);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    long before = 0;
    char answer[64] = {};
    EXPECT_EQ(std::sscanf(run.out.c_str(), "before %ld\n%63[^\n]", &before, answer), 2) << run.out;
    return ProbedRead{answer, (run.peakResidentKiB - before) * 1024};
}

// A file over its reader's limit costs the reader nothing: a process doing only that read does not grow (the 2 GiB
// sparse file read whole would take 2 GiB), while the same measure shows a read that its limit lets through.
TEST_F(FileReadingTest, AFileOverItsLimitIsNeverReadWhole) {
    const fs::path huge = dir / "huge", medium = dir / "medium";
    ASSERT_TRUE(testsupport::writeSparseFile(huge, std::uint64_t(2) << 30));
    ASSERT_TRUE(testsupport::writeSparseFile(medium, std::uint64_t(24) << 20));
    const auto refused = probeRead(huge, kMaxHistoryFileLength);
    EXPECT_EQ(refused.answer, "error " + std::to_string(EFBIG));
    EXPECT_LT(refused.rise, 4 << 20);
    const auto taken = probeRead(medium, kMaxHistoryFileLength);
    EXPECT_EQ(taken.answer, "read " + std::to_string(24 << 20));
    EXPECT_GT(taken.rise, 20 << 20);
}

// A file that grows while it is read whole (within its limit) is read whole, its new bytes too, holding one buffer at
// a time: the read's peak stays near the file's final size (two buffers alive while one was copied into the next
// took half as much again and more).
TEST_F(FileReadingTest, AFileThatGrowsWhileItIsReadWholeHoldsOneBuffer) {
    constexpr std::uint64_t kLimit = std::uint64_t(48) << 20;
    const fs::path file = dir / "growing";
    testsupport::writeFile(file, std::string(std::size_t(16) << 20, 's'));
    const auto read = probeRead(file, kLimit, kLimit - (std::uint64_t(16) << 20));
    EXPECT_EQ(read.answer, "read " + std::to_string(kLimit));
    EXPECT_GT(read.rise, std::int64_t(kLimit) - (4 << 20));
    EXPECT_LT(read.rise, std::int64_t(kLimit) + (8 << 20));

    // In the process itself: the grown bytes are read.
    testsupport::writeFile(file, "0123456789");
    auto opened = openRegularFile(file, 64);
    ASSERT_TRUE(opened.ok());
    const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(writeAll(writer, "abcdef"));
    ::close(writer);
    EXPECT_EQ(opened->readAll()->str(), "0123456789abcdef");
}

// A file that grows past its reader's limit while it is read is refused as one that was over it.
TEST_F(FileReadingTest, AFileThatGrowsPastItsLimitWhileItIsReadIsRefused) {
    testsupport::writeFile(dir / "growing", "0123456789");
    auto file = openRegularFile(dir / "growing", 16);
    ASSERT_TRUE(file.ok());
    const int writer = ::open((dir / "growing").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(writeAll(writer, std::string(100, 'x')));  // the same file grows
    ::close(writer);
    const auto read = file->readAll();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, EFBIG);
    EXPECT_NE(read.error().message.find("grew past the limit of 16 bytes"), std::string::npos);
}

// A file whose reported size says nothing (a kernel file reports 0) and a file that grows while it is read (the growth
// planted before each pass of the reader) are read whole while they stay within the limit, however close to it; past
// it they are refused. The room the reader guesses for the next pass is never taken for the file's size.
TEST_F(FileReadingTest, AFileOfNoReportedSizeOrGrowingIsReadWholeUpToItsLimit) {
    const fs::path kernel = "/proc/version";
    const std::string version = testsupport::readFile(kernel);
    ASSERT_FALSE(version.empty());
    ASSERT_EQ(fs::file_size(kernel), 0u);
    const auto read = readFile(kernel, version.size() + 5);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->str(), version);
    EXPECT_EQ(readFile(kernel, version.size())->str(), version);
    EXPECT_EQ(readFile(kernel, version.size() - 1).error().code, EFBIG);

    const fs::path file = dir / "growing";
    struct Case {
        std::uint64_t limit;
        int growths;  // of ten bytes each, before the reader's first passes
        std::optional<std::size_t> read;  // none: refused
    };
    const Case cases[] = {
        {40, 2, 30}, {30, 2, 30}, {40, 3, 40}, {200, 3, 40}, {29, 2, std::nullopt}, {35, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " bytes, grown " + std::to_string(c.growths) + " times");
        testsupport::writeFile(file, "0123456789");
        plantFileGrowth(file, "abcdefghij", c.growths);
        const auto whole = readFile(file, c.limit);
        clearFileFaults();
        if (c.read) {
            ASSERT_TRUE(whole.ok()) << whole.error().message;
            EXPECT_EQ(whole->str(), testsupport::readFile(file));
            EXPECT_EQ(whole->size(), *c.read);
        } else {
            ASSERT_FALSE(whole.ok());
            EXPECT_EQ(whole.error().code, EFBIG);
        }
    }
}

// Reads in pieces that go on to the end stop at the limit while the file grows: nothing past it is handed over, and
// the piece that would pass it is refused as the whole read is. A file of exactly the limit reads to its end.
TEST_F(FileReadingTest, PiecesStopAtTheLimitWhileTheFileGrows) {
    testsupport::writeFile(dir / "growing", std::string(10, 'a'));
    auto file = openRegularFile(dir / "growing", 16);
    ASSERT_TRUE(file.ok());
    const int writer = ::open((dir / "growing").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(writeAll(writer, std::string(1000, 'x')));
    ::close(writer);
    std::uint64_t handedOver = 0;
    Result<Bytes> piece = Bytes();
    for (std::uint64_t offset = 0;; offset += piece->size()) {
        piece = file->readAt(offset, 4);
        if (!piece || piece->empty()) break;
        handedOver += piece->size();
    }
    EXPECT_EQ(handedOver, 16u);
    ASSERT_FALSE(piece.ok());
    EXPECT_EQ(piece.error().code, EFBIG);
    EXPECT_NE(piece.error().message.find("grew past the limit of 16 bytes"), std::string::npos);
    EXPECT_EQ(file->readAt(0, 100).error().code, EFBIG);  // one read over the limit

    testsupport::writeFile(dir / "exact", std::string(16, 'e'));
    auto exact = openRegularFile(dir / "exact", 16);
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->readAt(0, 100)->size(), 16u);
    EXPECT_EQ(exact->readAt(16, 100)->size(), 0u);
}

TEST_F(FileReadingTest, ReadingInPieces) {
    testsupport::writeFile(dir / "f", "0123456789");
    auto file = openRegularFile(dir / "f", kAnyFileLength);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->size(), 10u);
    EXPECT_EQ(file->readAt(2, 3)->str(), "234");
    EXPECT_EQ(file->readAt(8, 100)->str(), "89");
    EXPECT_EQ(file->readAt(20, 5)->str(), "");
    EXPECT_EQ(file->readAll()->str(), "0123456789");
}

}  // namespace
}  // namespace platform
