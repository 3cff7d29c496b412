// Output streams: memory and file, their states, and the file stream's position (moved, read, cut).

#include "platform/net/output_stream.h"

#include "platform/foundation/files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

std::int64_t writeText(OutputStream& stream, const std::string& text) {
    return stream.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(OutputStreams, MemoryTakesBytesOnlyWhileOpen) {
    DataOutputStream memory;
    EXPECT_EQ(writeText(memory, "early"), 0);  // not open yet
    EXPECT_FALSE(memory.hasSpaceAvailable());
    memory.open();
    EXPECT_TRUE(memory.hasSpaceAvailable());
    EXPECT_EQ(writeText(memory, "abc"), 3);
    memory.open();  // open again: nothing changes
    EXPECT_EQ(writeText(memory, "de"), 2);
    memory.close();
    EXPECT_EQ(memory.streamStatus(), StreamStatus::Closed);
    EXPECT_EQ(writeText(memory, "late"), 0);
    EXPECT_EQ(memory.dataWrittenToMemory()->str(), "abcde");
    EXPECT_EQ(memory.lengthWrittenToMemory(), 5u);
    EXPECT_EQ(memory.fileCurrentOffset(), std::nullopt);
    EXPECT_FALSE(memory.setFileCurrentOffset(0));
    EXPECT_FALSE(memory.truncateFile(0));
}

TEST(OutputStreams, FileWritesAtItsPositionWhichCanBeMovedAndCut) {
    testsupport::TempDir dir;
    const auto path = dir / "body.bin";
    testsupport::writeFile(path, "old contents");
    {
        FileOutputStream fresh(path, false);  // empties the file on opening
        EXPECT_EQ(testsupport::readFile(path), "old contents");  // not before
        fresh.open();
        EXPECT_EQ(testsupport::readFile(path), "");
        EXPECT_EQ(writeText(fresh, "0123456789"), 10);
        EXPECT_EQ(fresh.fileCurrentOffset(), 10u);
        EXPECT_EQ(fresh.dataWrittenToMemory(), std::nullopt);
        EXPECT_EQ(fresh.lengthWrittenToMemory(), std::nullopt);
        ASSERT_TRUE(fresh.setFileCurrentOffset(2));
        EXPECT_EQ(writeText(fresh, "ab"), 2);
        EXPECT_EQ(fresh.fileCurrentOffset(), 4u);
        EXPECT_EQ(testsupport::readFile(path), "01ab456789");  // moved: overwrites, does not cut
        ASSERT_TRUE(fresh.truncateFile(4));
        EXPECT_EQ(testsupport::readFile(path), "01ab");
    }  // closed with the stream
    FileOutputStream appending(path, true);
    appending.open();
    EXPECT_EQ(appending.fileCurrentOffset(), 4u);  // at the end of what is there
    EXPECT_EQ(writeText(appending, "++"), 2);
    appending.close();
    EXPECT_EQ(writeText(appending, "late"), 0);
    EXPECT_FALSE(appending.setFileCurrentOffset(0));  // closed
    EXPECT_EQ(testsupport::readFile(path), "01ab++");

    // Moved and cut before opening: both take effect when it opens, over appending.
    FileOutputStream restarted(path, true);
    ASSERT_TRUE(restarted.setFileCurrentOffset(0));
    ASSERT_TRUE(restarted.truncateFile(0));
    EXPECT_EQ(testsupport::readFile(path), "01ab++");
    restarted.open();
    EXPECT_EQ(restarted.fileCurrentOffset(), 0u);
    EXPECT_EQ(writeText(restarted, "new"), 3);
    EXPECT_EQ(testsupport::readFile(path), "new");
}

// The file is opened through the file layer, with its refusals, each the stream's error: a folder, a link at the name
// (nothing is made through it), a named pipe (without blocking), a missing folder, a file with another hard link (not
// emptied: its other name would change too) and, inside the home, a folder that is a link.
TEST(OutputStreams, AFileThatCannotBeOpenedLeavesTheStreamInErrorWithTheReason) {
    testsupport::TempDir dir;
    ASSERT_TRUE(platform::Home::set(dir / "home").ok());
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    testsupport::writeFile(dir / "kept", "kept");
    std::filesystem::create_hard_link(dir / "kept", dir / "second-name");
    std::filesystem::create_directory(dir / "outside");
    std::filesystem::create_directory_symlink(dir / "outside", platform::Home::documents() / "linked");
    struct Case {
        std::filesystem::path path;
        int code;
    };
    for (const Case& c : {Case{dir / "folder", EISDIR}, Case{dir / "link", ELOOP}, Case{dir / "pipe", EINVAL},
                          Case{dir / "missing" / "inside", ENOENT}, Case{dir / "second-name", EMLINK},
                          Case{platform::Home::documents() / "linked" / "body", ELOOP}}) {
        SCOPED_TRACE(c.path.string());
        FileOutputStream stream(c.path, false);
        stream.open();  // a pipe does not block the opener
        EXPECT_EQ(stream.streamStatus(), StreamStatus::Error);
        ASSERT_TRUE(stream.streamError());
        EXPECT_EQ(stream.streamError()->domain, platform::kFileErrorDomain);
        EXPECT_EQ(stream.streamError()->code, c.code);
        EXPECT_FALSE(stream.hasSpaceAvailable());
        EXPECT_EQ(writeText(stream, "x"), -1);
        stream.close();
        EXPECT_EQ(stream.streamStatus(), StreamStatus::Error);  // closing keeps the reason
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "target"));  // nothing made through the link
    EXPECT_EQ(testsupport::readFile(dir / "kept"), "kept");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
    platform::Home::clear();
}
