#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"

#include "platform/core/log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <thread>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class HomeTest : public ::testing::Test {
protected:
    void TearDown() override { Home::clear(); }
    TempDir dir;
};

TEST_F(HomeTest, SetCreatesTheFoldersOfTheHome) {
    ASSERT_TRUE(Home::set(dir / "home").ok());
    EXPECT_TRUE(Home::isSet());
    EXPECT_EQ(Home::path(), dir / "home");
    EXPECT_EQ(Home::documents(), dir / "home" / "Documents");
    EXPECT_EQ(Home::library(), dir / "home" / "Library");
    EXPECT_EQ(Home::preferences(), dir / "home" / "Library" / "Preferences");
    EXPECT_EQ(Home::caches(), dir / "home" / "Library" / "Caches");
    EXPECT_EQ(Home::temporary(), dir / "home" / "tmp");
    for (const auto& folder : {Home::documents(), Home::preferences(), Home::caches(), Home::temporary()})
        EXPECT_TRUE(isDirectory(folder)) << folder;
}

// What killed writers left in the home's own folders goes when the home is set, whichever file they were writing;
// a temporary file a writer still holds (locked) stays, and so do other files.
TEST_F(HomeTest, SettingTheHomeRemovesWhatKilledWritersLeftInItsFolders) {
    const fs::path home = dir / "home";
    for (const char* folder : {"Documents", "tmp", "Library/Caches", "Media/DCIM"}) fs::create_directories(home / folder);
    testsupport::writeFile(home / "tmp" / ".bundlejs.zip.tmp-QTyiGO", "half a write");
    // A killed photo save: the next save may pick another name, so only the launch removes it.
    testsupport::writeFile(home / "Media" / "DCIM" / ".IMG_0005.png.tmp-nw7pgu", "half a picture");
    testsupport::writeFile(home / "Library" / ".identifierForVendor.tmp-Qq1Ww2", "half a write");
    testsupport::writeFile(home / "Documents" / ".usefile.txt.tmp-Ab12Cd", "half a write");
    testsupport::writeFile(home / "Documents" / "usefile.txt", "kept");
    testsupport::writeFile(home / "Library" / "Caches" / ".held.plist.tmp-Zz99Yy", "being written");
    const int held = ::open((home / "Library" / "Caches" / ".held.plist.tmp-Zz99Yy").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(Home::set(home).ok());
    EXPECT_EQ(*listDirectory(home / "tmp"), std::vector<std::string>{});
    EXPECT_EQ(*listDirectory(home / "Documents"), std::vector<std::string>{"usefile.txt"});
    EXPECT_EQ(*listDirectory(home / "Library" / "Caches"), std::vector<std::string>{".held.plist.tmp-Zz99Yy"});
    EXPECT_EQ(*listDirectory(home / "Media" / "DCIM"), std::vector<std::string>{});
    EXPECT_EQ(*listDirectory(home / "Library"), (std::vector<std::string>{"Caches", "Preferences"}));
    ::close(held);
}

TEST_F(HomeTest, RelativePathsBecomeAbsolute) {
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    Status status = Home::set("relative-home");
    fs::current_path(saved);
    ASSERT_TRUE(status.ok());
    EXPECT_TRUE(Home::path().is_absolute());
    EXPECT_EQ(Home::path(), dir / "relative-home");
}

TEST_F(HomeTest, AHomeThatCannotBeCreatedIsAnErrorAndKeepsThePreviousOne) {
    ASSERT_TRUE(Home::set(dir / "first").ok());
    testsupport::writeFile(dir / "plain-file", "x");
    Status status = Home::set(dir / "plain-file");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, kFileErrorDomain);
    EXPECT_NE(status.error().message.find("plain-file"), std::string::npos);
    EXPECT_EQ(Home::path(), dir / "first");
}

// Inside the home no write goes through a link to a folder, at any depth below the home: each operation is refused
// with ELOOP and a message naming the link, the refusal is logged, and the folder the link points at stays exactly as
// it was. Outside the home (the link's target itself) the same operations work.
TEST_F(HomeTest, WritesInsideTheHomeNeverFollowALinkToAFolder) {
    const fs::path home = dir / "home";
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / "RZCache");
    testsupport::writeFile(outside / "RZCache" / "kept", "kept");
    testsupport::writeFile(outside / ".IMG_0001.png.tmp-Ab12Cd", "a stale temporary");
    testsupport::writeFile(outside / "kept", "kept");
    fs::create_directories(home / "Media");
    fs::create_directory_symlink(outside, home / "Media" / "DCIM");
    fs::create_directories(home / "Library" / "Caches");
    fs::create_directory_symlink(outside, home / "Library" / "Caches" / "avatar");
    {
        LogCapture log;
        ASSERT_TRUE(Home::set(home).ok());  // its clean-up of the photo album does not look through the link
        EXPECT_FALSE(log.messages("file").empty());
    }
    const auto snapshot = [&] {
        std::vector<std::string> entries;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            entries.push_back(fs::relative(e.path(), outside).string() + "=" +
                              (e.is_regular_file() ? testsupport::readFile(e.path()) : "folder"));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = snapshot();
    const fs::path dcim = home / "Media" / "DCIM";
    const fs::path cache = home / "Library" / "Caches" / "avatar" / "RZCache";
    struct Case {
        const char* what;
        fs::path link;
        std::function<Status()> operation;
    };
    const std::vector<Case> cases = {
        {"an atomic write", dcim, [&] { return writeFileAtomically(dcim / "IMG_0001.png", "png"); }},
        {"an atomic write two folders down", home / "Library" / "Caches" / "avatar",
         [&] { return writeFileAtomically(cache / "appInfo", "entry"); }},
        {"a folder made", home / "Library" / "Caches" / "avatar", [&] { return createDirectories(cache / "sub"); }},
        {"a folder made through the link itself", dcim, [&] { return createDirectories(dcim); }},
        {"a file removed", dcim, [&] { return removeItem(dcim / "kept"); }},
        {"a folder removed", home / "Library" / "Caches" / "avatar", [&] { return removeItem(cache); }},
        {"a file moved away", dcim, [&] { return moveItem(dcim / "kept", home / "Documents" / "taken"); }},
        {"a file moved in", dcim,
         [&] {
             testsupport::writeFile(home / "Documents" / "given", "given");
             return moveItem(home / "Documents" / "given", dcim / "given");
         }},
        {"a file kept aside", home / "Library" / "Caches" / "avatar",
         [&]() -> Status {
             auto aside = moveAside(cache / "kept");
             return aside ? Status() : aside.error();
         }},
        {"a log opened for appending", dcim,
         [&]() -> Status {
             auto fd = openFileForAppending(dcim / "log.txt");
             if (fd) ::close(*fd);
             return fd ? Status() : fd.error();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const Status status = c.operation();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ELOOP);
        EXPECT_NE(status.error().message.find(c.link.string() + " is a link"), std::string::npos)
            << status.error().message;
        const auto lines = log.messages("file");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(status.error().message) != std::string::npos;
        }));
        EXPECT_EQ(snapshot(), before);
    }
    removeInterruptedWrites(dcim);
    EXPECT_EQ(snapshot(), before);
    // The link itself is the home's: it can be removed or kept aside like any file, its target untouched.
    ASSERT_TRUE(moveAside(dcim).ok());
    EXPECT_TRUE(fs::is_symlink(home / "Media" / "DCIM.unreadable-1"));
    EXPECT_EQ(snapshot(), before);
    // Outside the home a path is taken as it is.
    ASSERT_TRUE(writeFileAtomically(outside / "RZCache" / "written", "outside").ok());
    EXPECT_EQ(testsupport::readFile(outside / "RZCache" / "written"), "outside");
}

TEST_F(HomeTest, WritesInsideTheHomeStillMakeTheirFolders) {
    ASSERT_TRUE(Home::set(dir / "home").ok());
    const fs::path cache = Home::caches() / "avatar" / "RZCache";
    ASSERT_TRUE(createDirectories(cache).ok());
    ASSERT_TRUE(writeFileAtomically(cache / "index", "index").ok());
    ASSERT_TRUE(moveItem(cache / "index", cache / "moved").ok());
    EXPECT_EQ(*moveAside(cache / "moved"), cache / "moved.unreadable-1");
    testsupport::writeFile(cache / "deep" / "er" / "file", "x");
    ASSERT_TRUE(removeItem(cache / "deep").ok());
    EXPECT_EQ(*listDirectory(cache), std::vector<std::string>{"moved.unreadable-1"});
    // A file in the way of a folder, and a folder in the way of a file.
    testsupport::writeFile(cache / "plain", "x");
    EXPECT_EQ(createDirectories(cache / "plain" / "below").error().code, ENOTDIR);
    EXPECT_EQ(writeFileAtomically(cache, "x").error().code, EISDIR);
}

TEST_F(HomeTest, UsingTheHomeBeforeSettingItIsAProgrammingError) {
    Home::clear();
    EXPECT_FALSE(Home::isSet());
    EXPECT_THROW(Home::documents(), std::logic_error);
}

class FilesTest : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(FilesTest, AtomicWriteThenReadGivesTheSameBytes) {
    std::string bytes("binary\0data\xff", 12);
    ASSERT_TRUE(writeFileAtomically(dir / "a.bin", bytes).ok());
    auto read = readFile(dir / "a.bin", kAnyFileLength);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->str(), bytes);

    // Replacing keeps only the new content, and no temporary file stays behind.
    ASSERT_TRUE(writeFileAtomically(dir / "a.bin", Bytes(std::string("new"))).ok());
    EXPECT_EQ(readFile(dir / "a.bin", kAnyFileLength)->str(), "new");
    EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"a.bin"});

    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FilesTest, EmptyFilesAreWrittenAndRead) {
    ASSERT_TRUE(writeFileAtomically(dir / "empty", std::string_view()).ok());
    auto read = readFile(dir / "empty", kAnyFileLength);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read->empty());
}

TEST_F(FilesTest, WritesAreLogged) {
    LogCapture log;
    ASSERT_TRUE(writeFileAtomically(dir / "logged.txt", "12345").ok());
    auto lines = log.messages("file");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("logged.txt (5 bytes)"), std::string::npos);
}

TEST_F(FilesTest, TheEndWaitsForAtomicWritesUnderWay) {
    // A write on another thread is held at its last step (its log line, written once the file is in place and
    // before the write counts as finished) until the waiting side has looked; a failed write counts until it is
    // rolled back.
    std::promise<void> reached, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{true};
    const int sink = addLogSink([&](std::string_view category, std::string_view) {
        if (category != "file" || !holding.exchange(false)) return;
        reached.set_value();
        released.wait();
    });
    EXPECT_EQ(atomicWritesUnderWay(), 0u);
    EXPECT_TRUE(waitForAtomicWrites(0));
    std::thread writer([&] { EXPECT_TRUE(writeFileAtomically(dir / "held.txt", "held").ok()); });
    reached.get_future().wait();
    EXPECT_EQ(atomicWritesUnderWay(), 1u);
    EXPECT_FALSE(waitForAtomicWrites(0.02));
    release.set_value();
    EXPECT_TRUE(waitForAtomicWrites(10));
    EXPECT_EQ(atomicWritesUnderWay(), 0u);
    writer.join();
    removeLogSink(sink);
    EXPECT_EQ(readFile(dir / "held.txt", kAnyFileLength)->str(), "held");

    EXPECT_FALSE(writeFileAtomically(dir / "missing" / "x", "x").ok());
    EXPECT_EQ(atomicWritesUnderWay(), 0u);
}

TEST_F(FilesTest, FailedWritesGiveAClearErrorAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        fs::path path;
        int code;
    };
    ASSERT_TRUE(createDirectories(dir / "folder").ok());
    const Case cases[] = {
        {"missing folder", dir / "missing" / "file.txt", ENOENT},
        {"target is a folder", dir / "folder", EISDIR},
    };
    for (const auto& c : cases) {
        Status status = writeFileAtomically(c.path, "bytes");
        ASSERT_FALSE(status.ok()) << c.what;
        EXPECT_EQ(status.error().domain, kFileErrorDomain) << c.what;
        EXPECT_EQ(status.error().code, c.code) << c.what;
        EXPECT_NE(status.error().message.find(c.path.string()), std::string::npos) << c.what;
    }
    EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(listDirectory(dir / "folder")->empty());
}

TEST_F(FilesTest, ReadErrors) {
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

TEST_F(FilesTest, ReadingInPieces) {
    testsupport::writeFile(dir / "f", "0123456789");
    auto file = openRegularFile(dir / "f", kAnyFileLength);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->size(), 10u);
    EXPECT_EQ(file->readAt(2, 3)->str(), "234");
    EXPECT_EQ(file->readAt(8, 100)->str(), "89");
    EXPECT_EQ(file->readAt(20, 5)->str(), "");
    EXPECT_EQ(file->readAll()->str(), "0123456789");
}

// A log is appended to only when it is a regular file: a pipe or a link at its name is refused at once.
TEST_F(FilesTest, AppendingToALog) {
    for (const char* line : {"one\n", "two\n"}) {
        auto fd = openFileForAppending(dir / "log");
        ASSERT_TRUE(fd.ok());
        ASSERT_TRUE(writeAll(*fd, line));
        ::close(*fd);
    }
    EXPECT_EQ(testsupport::readFile(dir / "log"), "one\ntwo\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    auto pipe = openFileForAppending(dir / "pipe");  // no reader: refused without waiting
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error().code, EINVAL);
    EXPECT_NE(pipe.error().message.find("pipe: not a regular file (a named pipe)"), std::string::npos);
    testsupport::writeFile(dir / "target", "target");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_EQ(openFileForAppending(dir / "link").error().code, ELOOP);
    EXPECT_EQ(testsupport::readFile(dir / "target"), "target");
}

TEST_F(FilesTest, FolderOperations) {
    ASSERT_TRUE(createDirectories(dir / "a" / "b" / "c").ok());
    ASSERT_TRUE(createDirectories(dir / "a" / "b").ok());  // already there
    EXPECT_TRUE(isDirectory(dir / "a" / "b" / "c"));
    ASSERT_TRUE(writeFileAtomically(dir / "a" / "z.txt", "z").ok());
    ASSERT_TRUE(writeFileAtomically(dir / "a" / ".hidden", "h").ok());
    EXPECT_EQ(*listDirectory(dir / "a"), (std::vector<std::string>{".hidden", "b", "z.txt"}));
    EXPECT_FALSE(listDirectory(dir / "none").ok());

    testsupport::writeFile(dir / "file", "x");
    EXPECT_FALSE(createDirectories(dir / "file").ok());
    EXPECT_FALSE(createDirectories(dir / "file" / "below").ok());

    EXPECT_TRUE(fileExists(dir / "a" / "z.txt"));
    EXPECT_FALSE(isDirectory(dir / "a" / "z.txt"));
    ASSERT_TRUE(removeItem(dir / "a").ok());
    EXPECT_FALSE(fileExists(dir / "a"));
    Status again = removeItem(dir / "a");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code, ENOENT);
}

TEST_F(FilesTest, MoveItem) {
    testsupport::writeFile(dir / "from", "content");
    testsupport::writeFile(dir / "taken", "other");
    Status taken = moveItem(dir / "from", dir / "taken");
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().code, EEXIST);
    EXPECT_EQ(testsupport::readFile(dir / "taken"), "other");

    ASSERT_TRUE(moveItem(dir / "from", dir / "to").ok());
    EXPECT_FALSE(fileExists(dir / "from"));
    EXPECT_EQ(testsupport::readFile(dir / "to"), "content");
    EXPECT_EQ(moveItem(dir / "from", dir / "again").error().code, ENOENT);
}

// Unreadable files are moved aside under the first free numbered name, whatever they are (a file, a link, a folder);
// a link is moved as a link, its target untouched.
TEST_F(FilesTest, MoveAsideTakesTheFirstFreeNumber) {
    testsupport::writeFile(dir / "outside", "target");
    testsupport::writeFile(dir / "f", "one");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-1");
    std::filesystem::create_symlink(dir / "outside", dir / "f");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "f.unreadable-2"));
    std::filesystem::create_directories(dir / "f" / "inner");
    std::filesystem::remove(dir / "f.unreadable-1");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-1");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "f.unreadable-1" / "inner"));
    EXPECT_EQ(testsupport::readFile(dir / "outside"), "target");
    EXPECT_EQ(moveAside(dir / "f").error().code, ENOENT);
}

// An atomic write never writes through a link at the target's name: the link is replaced by the new file and what
// it pointed at stays byte for byte as it was.
TEST_F(FilesTest, AtomicWritesReplaceALinkWithoutWritingThroughIt) {
    testsupport::writeFile(dir / "outside", "target bytes");
    std::filesystem::create_symlink(dir / "outside", dir / "file");
    ASSERT_TRUE(writeFileAtomically(dir / "file", std::string_view("new")).ok());
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "file"));
    EXPECT_EQ(testsupport::readFile(dir / "file"), "new");
    EXPECT_EQ(testsupport::readFile(dir / "outside"), "target bytes");
}

TEST_F(FilesTest, Attributes) {
    testsupport::writeFile(dir / "f", std::string(1234, 'x'));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 500000000}};  // 2001-09-09 01:46:40.5 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    auto attributes = fileAttributes(dir / "f");
    ASSERT_TRUE(attributes.ok());
    EXPECT_EQ(attributes->size, 1234u);
    EXPECT_FALSE(attributes->isDirectory);
    EXPECT_DOUBLE_EQ(attributes->modificationDate.unix(), 1000000000.5);

    auto folder = fileAttributes(dir.path());
    ASSERT_TRUE(folder.ok());
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_FALSE(fileAttributes(dir / "none").ok());
}

// A writer killed at any moment leaves the old file or the new one, whole. The child rewrites a large file over and
// over, each time with one byte repeated; the parent kills it while it is busy and checks what is on disk.
TEST_F(FilesTest, KillingAWriterNeverLeavesAHalfWrittenFile) {
    const fs::path target = dir / "big.bin";
    const std::size_t size = 4 << 20;
    ASSERT_TRUE(writeFileAtomically(target, std::string(size, 'a')).ok());

    // Writes that are not flushed to the disk (odd rounds) keep the guarantee too: a killed process leaves what the
    // system already has, the old file or the new one.
    for (int round = 0; round < 6; ++round) {
        const Durability durability = round % 2 ? Durability::Replaced : Durability::Flushed;
        ASSERT_EQ(testsupport::killWriterDuringWrites(
                      [&](std::int64_t i) {
                          return writeFileAtomically(target, std::string(size, static_cast<char>('b' + i % 20)),
                                                     durability)
                              .ok();
                      },
                      round),
                  "");

        auto bytes = readFile(target, kAnyFileLength);
        ASSERT_TRUE(bytes.ok());
        ASSERT_EQ(bytes->size(), size);
        const std::string& content = bytes->str();
        EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "a mixed file after round " << round;
    }
}

// Temporary files of killed writers do not pile up: the next write of the same file removes them, and never the
// temporary file of a write still in progress. 100 writers are killed while they rewrite the file.
TEST_F(FilesTest, TemporaryFilesOfKilledWritersAreRemovedByTheNextWrite) {
    const fs::path target = dir / "usefile.txt";
    const std::size_t size = 256 << 10;
    ASSERT_TRUE(writeFileAtomically(target, std::string(size, 'a')).ok());
    auto temporaries = [&] {
        int count = 0;
        const auto names = listDirectory(dir.path());
        for (const auto& name : *names)
            if (name.rfind(".usefile.txt.tmp-", 0) == 0) ++count;
        return count;
    };
    int leftBehind = 0;
    for (int round = 0; round < 100; ++round) {
        leftBehind += temporaries();
        // After the first whole write the writer is killed during one of the next ones.
        ASSERT_EQ(testsupport::killWriterDuringWrites(
                      [&](std::int64_t i) {
                          return writeFileAtomically(target, std::string(size, static_cast<char>('b' + i % 20))).ok();
                      },
                      0),
                  "");
        ASSERT_LE(temporaries(), 1) << "round " << round << ": the earlier leftovers were not removed";
    }
    // Whether a kill lands inside a write depends on the machine's load; leftovers planted by hand (unlocked
    // temporaries, as a killed writer leaves them, of this file and of another one) make sure the removal is seen
    // every time. This process has written into the folder already and does not look through it again; a new
    // process does, at its first write into it, and removes the written file's.
    ::testing::Test::RecordProperty("kills_that_left_a_temporary", leftBehind);
    testsupport::writeFile(dir / ".usefile.txt.tmp-Ab12Cd", "half a write");
    testsupport::writeFile(dir / ".other.plist.tmp-Xy34Zw", "half another write");
    ASSERT_GE(temporaries(), 1);

    LogCapture log;
    ASSERT_TRUE(writeFileAtomically(target, std::string(size, 'y')).ok());
    EXPECT_EQ(log.messages("file").size(), 1u);
    EXPECT_GE(listDirectory(dir.path())->size(), 3u);  // the leftovers stay
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(writeFileAtomically(target, std::string(size, 'z')).ok() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(*listDirectory(dir.path()), (std::vector<std::string>{".other.plist.tmp-Xy34Zw", "usefile.txt"}));
    EXPECT_EQ(readFile(target, kAnyFileLength)->str(), std::string(size, 'z'));
}

TEST_F(FilesTest, AFileThatAlreadyHoldsTheBytesIsNotWrittenAgain) {
    const fs::path target = dir / "same.plist";
    ASSERT_TRUE(writeFileAtomically(target, "same bytes").ok());
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    struct Case {
        const char* bytes;
        mode_t mode;  // the file's mode before the write
        bool written;
    };
    for (const Case& c : {Case{"same bytes", 0644, false}, Case{"same byteS", 0644, true},
                          Case{"same bytes", 0644, true}, Case{"same bytes", 0600, true},
                          Case{"same bytes and more", 0644, true}, Case{"", 0644, true}, Case{"", 0644, false}}) {
        SCOPED_TRACE(std::string(c.bytes) + " " + std::to_string(c.mode));
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        struct stat old {};
        ASSERT_EQ(::stat(target.c_str(), &old), 0);
        LogCapture log;
        ASSERT_TRUE(writeFileAtomically(target, std::string_view(c.bytes)).ok());
        struct stat now {};
        ASSERT_EQ(::stat(target.c_str(), &now), 0);
        EXPECT_EQ(log.messages("file").size(), c.written ? 1u : 0u);
        EXPECT_EQ(now.st_ino != old.st_ino, c.written);  // a write renames a new file into place
        EXPECT_EQ(now.st_mode & 0777, 0644u);
        EXPECT_EQ(readFile(target, kAnyFileLength)->str(), c.bytes);
    }
    EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"same.plist"});
}

// A temporary file whose write is still in progress (its writer holds the lock) is left alone.
TEST_F(FilesTest, ATemporaryFileInUseIsNotRemoved) {
    const fs::path busy = dir / ".usefile.txt.tmp-AbC123";
    int fd = ::open(busy.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    testsupport::writeFile(dir / ".usefile.txt.tmp-Stale1", "left over");
    testsupport::writeFile(dir / ".other.txt.tmp-Stale2", "another file's");
    ASSERT_TRUE(writeFileAtomically(dir / "usefile.txt", "new").ok());
    EXPECT_TRUE(fileExists(busy));
    EXPECT_FALSE(fileExists(dir / ".usefile.txt.tmp-Stale1"));
    EXPECT_TRUE(fileExists(dir / ".other.txt.tmp-Stale2")) << "only the written file's temporaries go";
    ::close(fd);
}

}  // namespace
}  // namespace platform
