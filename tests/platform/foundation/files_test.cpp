#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"

#include "platform/core/log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// A home only read is used as it is: nothing is made in it, and a home that is not there (or is a file) is an error
// that makes nothing and keeps the previous home.
TEST_F(HomeTest, UsingAnExistingHomeMakesNothing) {
    ASSERT_TRUE(Home::set(dir / "first").ok());
    for (const char* absent : {"absent", "plain-file"}) {
        SCOPED_TRACE(absent);
        if (std::string(absent) == "plain-file") testsupport::writeFile(dir / absent, "x");
        Status status = Home::useExisting(dir / absent);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().message.find("no home folder at " + (dir / absent).string()), std::string::npos);
        EXPECT_EQ(Home::path(), dir / "first");
    }
    EXPECT_FALSE(fileExists(dir / "absent"));
    fs::create_directories(dir / "bare");
    testsupport::writeFile(dir / "bare" / ".x.tmp-AbCdEf", "half a write");
    ASSERT_TRUE(Home::useExisting(dir / "bare").ok());
    EXPECT_EQ(Home::path(), dir / "bare");
    EXPECT_EQ(*listDirectory(dir / "bare"), std::vector<std::string>{".x.tmp-AbCdEf"});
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
        {"a file opened to be written in place", dcim,
         [&]() -> Status {
             auto fd = openFileInPlace(dcim / "kept", O_RDWR, 0644);
             return fd ? Status() : fd.error();
         }},
        {"a file removed as a file", dcim, [&] { return removeFile(dcim / "kept"); }},
        {"two items swapped", home / "Library" / "Caches" / "avatar",
         [&] {
             fs::create_directories(home / "Documents");
             testsupport::writeFile(home / "Documents" / "swapped", "swapped");
             return exchangeItems(home / "Documents" / "swapped", cache / "kept");
         }},
        {"a folder made with a name of its own", home / "Library" / "Caches" / "avatar",
         [&]() -> Status {
             auto made = createUniqueFolder(cache, "staging-");
             return made ? Status() : made.error();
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
    // A file in the way of a folder; a folder in the way of a file is kept aside (see AnAtomicWriteKeepsANonFile...).
    testsupport::writeFile(cache / "plain", "x");
    EXPECT_EQ(createDirectories(cache / "plain" / "below").error().code, ENOTDIR);
    // Swapped in one step, each keeping the other's name.
    testsupport::writeFile(cache / "one", "1");
    ASSERT_TRUE(createDirectories(cache / "two").ok());
    ASSERT_TRUE(exchangeItems(cache / "one", cache / "two").ok());
    EXPECT_TRUE(isDirectory(cache / "one"));
    EXPECT_EQ(testsupport::readFile(cache / "two"), "1");
    EXPECT_EQ(exchangeItems(cache / "one", cache / "none").error().code, ENOENT);
    // A folder of a name of its own, and a removal that takes files only.
    auto unique = createUniqueFolder(cache, "staging-");
    ASSERT_TRUE(unique.ok());
    EXPECT_TRUE(isDirectory(*unique));
    EXPECT_TRUE(unique->filename().string().starts_with("staging-"));
    EXPECT_EQ(removeFile(*unique).error().code, EISDIR);
    ASSERT_TRUE(removeFile(cache / "two").ok());
    EXPECT_FALSE(fileExists(cache / "two"));
}

// What a person sees names the home's files by their place in the home, never by the machine's path.
TEST_F(HomeTest, MessagesForAPersonNameFilesInsideTheHome) {
    ASSERT_TRUE(Home::set(dir / "home").ok());
    const std::string home = (dir / "home").string();
    EXPECT_EQ(withHomeRelativePaths("cannot write " + home + "/Documents/0.png: " + home +
                                    "/Documents is a link, and nothing inside the home is written through a link"),
              "cannot write Documents/0.png: Documents is a link, and nothing inside the home is written through a link");
    EXPECT_EQ(withHomeRelativePaths("cannot create " + home + ": no room"), "cannot create the home folder: no room");
    EXPECT_EQ(withHomeRelativePaths("cannot read " + home + "x/file"), "cannot read " + home + "x/file");
    EXPECT_EQ(withHomeRelativePaths("nothing of the home"), "nothing of the home");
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
        {"the folder is a file", dir / "folder" / "plain" / "file.txt", ENOTDIR},
    };
    testsupport::writeFile(dir / "folder" / "plain", "plain");
    for (const auto& c : cases) {
        Status status = writeFileAtomically(c.path, "bytes");
        ASSERT_FALSE(status.ok()) << c.what;
        EXPECT_EQ(status.error().domain, kFileErrorDomain) << c.what;
        EXPECT_EQ(status.error().code, c.code) << c.what;
        EXPECT_NE(status.error().message.find(c.path.string()), std::string::npos) << c.what;
    }
    EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_EQ(*listDirectory(dir / "folder"), std::vector<std::string>{"plain"});
}

// The keep-aside step sets a file aside only when the file itself cannot be used (what is at the name, or what its
// bytes hold), logged with the reason and the new name. The process's own trouble leaves the file where it is and
// answers the read's own error (logged), nothing at the name answers ENOENT without a word.
TEST_F(FilesTest, TheKeepAsideStepSetsAsideOnlyAFileThatIsItselfUnusable) {
    const fs::path file = dir / "store.plist";
    struct Case {
        const char* what;
        Error why;
        bool setAside;
    };
    const Case cases[] = {
        {"bytes that do not parse", contentsError("not a dictionary"), true},
        {"over its limit",
         Error{kFileErrorDomain, EFBIG, "cannot read: 2 bytes, over the limit of 1 bytes", Finding::Unusable}, true},
        {"a folder", Error{kFileErrorDomain, EISDIR, "cannot read: Is a directory", Finding::Unusable}, true},
        // An error of the system that found nothing about the file, whatever its code.
        {"the same code found nothing", Error{kFileErrorDomain, EFBIG, "cannot read: File too large"}, false},
        {"the device's failure", Error{kFileErrorDomain, EIO, "cannot read: Input/output error"}, false},
        {"a refused permission", Error{kFileErrorDomain, EACCES, "cannot read: Permission denied"}, false},
        {"out of descriptors", Error{kFileErrorDomain, EMFILE, "cannot read: Too many open files"}, false},
        {"out of the system's descriptors", Error{kFileErrorDomain, ENFILE, "cannot read: Too many open files"}, false},
        {"out of memory", Error{kFileErrorDomain, ENOMEM, "cannot read: Cannot allocate memory"}, false},
        {"interrupted", Error{kFileErrorDomain, EINTR, "cannot read: Interrupted system call"}, false},
        {"asked to try again", Error{kFileErrorDomain, EAGAIN, "cannot read: Resource temporarily unavailable"}, false},
        {"an open that failed without a system error", Error{kFileErrorDomain, 0, "cannot open: out of memory"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "store.plist.unreadable-1");
        testsupport::writeFile(file, "held");
        LogCapture log;
        auto aside = keepAside(file, "test", "the store", c.why, fileStamp(file));
        const auto lines = log.messages("test");
        if (c.setAside) {
            ASSERT_TRUE(aside.ok()) << aside.error().message;
            EXPECT_EQ(*aside, dir / "store.plist.unreadable-1");
            EXPECT_EQ(testsupport::readFile(*aside), "held");
            EXPECT_FALSE(fileExists(file));
            EXPECT_EQ(lines, (std::vector<std::string>{"the store cannot be used: " + c.why.message,
                                                       "the store moved aside to " + aside->string()}));
        } else {
            ASSERT_FALSE(aside.ok());
            EXPECT_EQ(aside.error(), c.why);
            EXPECT_EQ(testsupport::readFile(file), "held");
            EXPECT_FALSE(fileExists(dir / "store.plist.unreadable-1"));
            EXPECT_EQ(lines, std::vector<std::string>{"the store cannot be read: " + c.why.message +
                                                      "; left as it is"});
        }
    }
    fs::remove(file);
    LogCapture quiet;
    EXPECT_EQ(keepAside(file, "test", "the store", Error{kFileErrorDomain, ENOENT, "no file"}, std::nullopt)
                  .error()
                  .code,
              ENOENT);
    EXPECT_TRUE(quiet.messages("test").empty());
}

// An error of the system met by a real read (a failure planted in the reader, while the folder can still be changed:
// a wrong rule would move the file): the process's own trouble, the device's failure or a refused permission. The read
// fails with it, and the step leaves the file where it is.
TEST_F(FilesTest, AReadThatFailsForTheProcesssOwnTroubleLeavesTheFileWhereItIs) {
    const fs::path file = dir / "store.plist";
    struct Case {
        FileFaultAt at;
        int code;
        bool setAside;
    };
    for (const Case& c : {Case{FileFaultAt::Open, EMFILE, false}, Case{FileFaultAt::Open, ENFILE, false},
                          Case{FileFaultAt::Open, ENOMEM, false}, Case{FileFaultAt::Read, ENOMEM, false},
                          Case{FileFaultAt::Read, EINTR, false}, Case{FileFaultAt::Read, EAGAIN, false},
                          // The device's failure and a refused permission are the system's, not the file's.
                          Case{FileFaultAt::Read, EIO, false}, Case{FileFaultAt::Open, EIO, false},
                          Case{FileFaultAt::Open, EACCES, false}, Case{FileFaultAt::Open, EPERM, false}}) {
        SCOPED_TRACE(std::string(c.at == FileFaultAt::Open ? "open " : "read ") + std::strerror(c.code));
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        testsupport::writeFile(file, "held");
        plantFileFault(file, c.at, c.code);
        const auto judged = fileStamp(file);
        auto read = readFile(file, kMaxPropertyListFileLength);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code);
        EXPECT_NE(read.error().message.find(std::strerror(c.code)), std::string::npos) << read.error().message;
        LogCapture log;
        auto aside = keepAside(file, "test", "the store", read.error(), judged);
        EXPECT_EQ(aside.ok(), c.setAside);
        if (c.setAside) {
            EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"store.plist.unreadable-1"});
            continue;
        }
        EXPECT_EQ(aside.error(), read.error());
        EXPECT_EQ(log.messages("test"), std::vector<std::string>{"the store cannot be read: " + read.error().message +
                                                                 "; left as it is"});
        EXPECT_EQ(*listDirectory(dir.path()), std::vector<std::string>{"store.plist"});
        // The failure was planted once: the next read gets the file.
        EXPECT_EQ(readFile(file, kMaxPropertyListFileLength)->str(), "held");
    }
    // The same for an open to work in place (a log, SQLite's files).
    testsupport::writeFile(file, "held");
    plantFileFault(file, FileFaultAt::OpenInPlace, EMFILE);
    auto appended = openFileForAppending(file);
    ASSERT_FALSE(appended.ok());
    EXPECT_EQ(appended.error().code, EMFILE);
    EXPECT_FALSE(isUnusableFile(appended.error()));
    EXPECT_EQ(readFile(file, kMaxPropertyListFileLength)->str(), "held");  // the reader's open is another
    clearFileFaults();
}

// The step moves only the file that was judged: one replaced, written or removed since the read (the stamp taken
// before it no longer matches what is at the path) stays as it is, said, and the step answers EAGAIN.
TEST_F(FilesTest, TheKeepAsideStepLeavesAFileThatChangedSinceItWasRead) {
    const fs::path file = dir / "store.plist";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"replaced by an atomic write", [&] { ASSERT_TRUE(writeFileAtomically(file, "good").ok()); }},
        {"written in place", [&] {
             const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_TRUE(writeAll(fd, "more"));
             ::close(fd);
         }},
        {"removed", [&] { fs::remove(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        testsupport::writeFile(file, "damaged");
        const auto judged = fileStamp(file);
        c.change();
        const std::string after = fileExists(file) ? testsupport::readFile(file) : "";
        LogCapture log;
        auto aside = keepAside(file, "test", "the store", contentsError("not a dictionary"), judged);
        ASSERT_FALSE(aside.ok());
        EXPECT_EQ(aside.error().code, EAGAIN);
        EXPECT_EQ(log.messages("test"), (std::vector<std::string>{"the store cannot be used: not a dictionary",
                                                                  "the store changed since it was read; left as it is"}));
        EXPECT_FALSE(fileExists(dir / "store.plist.unreadable-1"));
        if (fileExists(file)) {
            EXPECT_EQ(testsupport::readFile(file), after);
        }
    }
    // Unchanged, the same file is set aside.
    testsupport::writeFile(file, "damaged");
    const auto judged = fileStamp(file);
    ASSERT_TRUE(keepAside(file, "test", "the store", contentsError("not a dictionary"), judged).ok());
}

// A read inside the home reaches its folder the way a write does: a folder of the path swapped for a link fails the
// read (the file behind the link is never read), and that failure is no fault of the file. Outside the home a path is
// taken as it is.
TEST_F(HomeTest, AReadInsideTheHomeNeverGoesThroughALinkAtAFolder) {
    ASSERT_TRUE(Home::set(dir / "home").ok());
    const fs::path documents = Home::documents();
    const fs::path file = documents / "store.plist";
    testsupport::writeFile(file, "good");
    testsupport::writeFile(dir / "outside" / "store.plist", "bad");
    fs::rename(documents, dir / "Documents.real");
    fs::create_directory_symlink(dir / "outside", documents);
    auto read = readFile(file, kMaxPropertyListFileLength);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ELOOP);
    EXPECT_NE(read.error().message.find(documents.string() + " is a link, and nothing inside the home is read through a "
                                                             "link"),
              std::string::npos)
        << read.error().message;
    EXPECT_FALSE(isUnusableFile(read.error()));
    EXPECT_EQ(readFile(dir / "outside" / "store.plist", kMaxPropertyListFileLength)->str(), "bad");
    fs::create_directory_symlink(dir / "outside", dir / "elsewhere");
    EXPECT_EQ(readFile(dir / "elsewhere" / "store.plist", kMaxPropertyListFileLength)->str(), "bad");  // outside
    fs::remove(documents);
    fs::rename(dir / "Documents.real", documents);
    EXPECT_EQ(readFile(file, kMaxPropertyListFileLength)->str(), "good");
}

// A read that failed because a folder of its path changed under it (a folder swapped with a link, a link loop, a
// file where a folder was) is a failure of that read: nothing at the file's own name is to blame, and nothing is set
// aside. A link at the file's own name that leads nowhere or round in a loop is the file's own fault.
TEST_F(HomeTest, AFolderThatChangedUnderTheReaderIsNoFaultOfTheFile) {
    ASSERT_TRUE(Home::set(dir / "home").ok());
    const fs::path documents = Home::documents();
    const fs::path file = documents / "store.plist";
    testsupport::writeFile(file, "good");
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    struct Case {
        const char* what;
        int code;
        std::function<void()> change, undo;
        bool unusable;
    };
    const Case cases[] = {
        {"the folder swapped with a link", ELOOP,
         [&] {
             fs::rename(documents, dir / "Documents.real");
             fs::create_directory_symlink(outside, documents);
         },
         [&] {
             fs::remove(documents);
             fs::rename(dir / "Documents.real", documents);
         },
         false},
        {"the folder a link round in a loop", ELOOP,
         [&] {
             fs::rename(documents, dir / "Documents.real");
             fs::create_directory_symlink(documents, documents);
         },
         [&] {
             fs::remove(documents);
             fs::rename(dir / "Documents.real", documents);
         },
         false},
        {"the folder gone for a moment", ENOENT, [&] { fs::rename(documents, dir / "Documents.real"); },
         [&] { fs::rename(dir / "Documents.real", documents); }, false},
        {"a file where the folder was", ENOTDIR,
         [&] {
             fs::rename(documents, dir / "Documents.real");
             testsupport::writeFile(documents, "a file");
         },
         [&] {
             fs::remove(documents);
             fs::rename(dir / "Documents.real", documents);
         },
         false},
        // The folder was back when the reader looked: the good file at the name was not what failed.
        {"the folder back again", EACCES, [&] { plantFileFault(documents, FileFaultAt::Open, EACCES); }, [] {}, false},
        {"a link at the name leading nowhere", ENOENT,
         [&] {
             fs::rename(file, dir / "store.real");
             fs::create_symlink(dir / "nowhere", file);
         },
         [&] {
             fs::remove(file);
             fs::rename(dir / "store.real", file);
         },
         true},
        {"a link at the name in a loop", ELOOP,
         [&] {
             fs::rename(file, dir / "store.real");
             fs::create_symlink(file, file);
         },
         [&] {
             fs::remove(file);
             fs::rename(dir / "store.real", file);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const auto read = readFile(file, kMaxPropertyListFileLength);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, c.code) << read.error().message;
        EXPECT_EQ(isUnusableFile(read.error()), c.unusable);
        // Only nothing there at all is no file: a folder that failed on the way is not.
        EXPECT_EQ(isMissingFile(read.error()), c.code == ENOENT && !c.unusable);
        c.undo();
        EXPECT_EQ(testsupport::readFile(file), "good");
    }
    EXPECT_TRUE(fs::is_empty(outside));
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

// Unreadable files are moved aside under the number after the highest copy kept aside, whatever they are (a file, a
// link, a folder); a link is moved as a link, its target untouched. A number freed below the highest is not taken
// again, so that the lowest number is always the oldest copy.
TEST_F(FilesTest, MoveAsideTakesTheNumberAfterTheHighest) {
    testsupport::writeFile(dir / "outside", "target");
    testsupport::writeFile(dir / "f", "one");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-1");
    std::filesystem::create_symlink(dir / "outside", dir / "f");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "f.unreadable-2"));
    std::filesystem::create_directories(dir / "f" / "inner");
    std::filesystem::remove(dir / "f.unreadable-1");
    EXPECT_EQ(*moveAside(dir / "f"), dir / "f.unreadable-3");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "f.unreadable-3" / "inner"));
    EXPECT_EQ(testsupport::readFile(dir / "outside"), "target");
    EXPECT_EQ(moveAside(dir / "f").error().code, ENOENT);
}

// The copies of one file kept aside are bounded in count and bytes: past the bound the oldest go (all of them when the
// newest alone is over the bytes, which is kept: its move takes no new room), and the log says which. Large files
// are sparse: their size costs no disk.
TEST_F(FilesTest, CopiesKeptAsideAreBoundedInCountAndBytes) {
    const fs::path file = dir / "usefile.txt";
    auto plant = [&](std::uint64_t size, const std::string& mark) {
        testsupport::writeFile(file, mark);
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(std::max<std::uint64_t>(size, mark.size()))), 0);
    };
    auto aside = [&](int n) { return file.string() + ".unreadable-" + std::to_string(n); };
    auto firstBytes = [](const std::string& path) {
        std::string mark(2, '\0');
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return std::string();
        mark.resize(std::fread(mark.data(), 1, mark.size(), f));
        std::fclose(f);
        return mark;
    };
    const std::uint64_t big = kMaxBytesKeptAside / 2 + kMiB;  // two of them are over the bound
    struct Case {
        const char* what;
        std::vector<std::uint64_t> sizes;   // the files kept aside one after another (0: a few bytes)
        std::vector<int> left;              // the copies left after the last
        std::vector<std::string> logged;    // the lines of the last move, besides "moved aside to"
    };
    const std::string bound = "at most " + std::to_string(kMaxCopiesKeptAside) + " copies and " +
                              std::to_string(kMaxBytesKeptAside / kMiB) + " MiB are kept aside for one file";
    const Case cases[] = {
        {"one copy more than the count", std::vector<std::uint64_t>(kMaxCopiesKeptAside + 1, 0), {2, 3, 4},
         {"removed " + aside(1) + " (2 bytes), the oldest copy kept aside of " + file.string() + ": " + bound}},
        {"two copies over the bytes", {0, big, big}, {3},
         {"removed " + aside(1) + " (2 bytes), the oldest copy kept aside of " + file.string() + ": " + bound,
          "removed " + aside(2) + " (" + std::to_string(big) + " bytes), the oldest copy kept aside of " +
              file.string() + ": " + bound}},
        {"one file over all the bytes", {0, 0, kMaxBytesKeptAside + 1}, {3},
         {"removed " + aside(1) + " (2 bytes), the oldest copy kept aside of " + file.string() + ": " + bound,
          "removed " + aside(2) + " (2 bytes), the oldest copy kept aside of " + file.string() + ": " + bound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        LogCapture log;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            if (i + 1 == c.sizes.size()) log.clear();
            plant(c.sizes[i], "c" + std::to_string(i + 1));
            ASSERT_TRUE(keepAside(file, "history", "the history file", contentsError("not an array"), fileStamp(file))
                            .ok());
        }
        EXPECT_FALSE(fileExists(file));
        std::vector<std::string> expected;
        for (int n : c.left) {
            expected.push_back("usefile.txt.unreadable-" + std::to_string(n));
            EXPECT_EQ(firstBytes(aside(n)), "c" + std::to_string(n));
        }
        EXPECT_EQ(*listDirectory(dir.path()), expected);
        std::vector<std::string> lines;
        for (const std::string& line : log.messages("history"))
            if (line.find("cannot be used") == std::string::npos && line.find("moved aside to") == std::string::npos)
                lines.push_back(line);
        EXPECT_EQ(lines, c.logged);
    }
}

// What stands where a file is written and can never be that file (a folder, a pipe, a socket) is kept aside and
// logged, and the write goes on; nothing of it is lost.
TEST_F(FilesTest, AnAtomicWriteKeepsANonFileAtItsNameAside) {
    const fs::path file = dir / "0.png";
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::file_type kept;
    };
    const Case cases[] = {
        {"a folder", [&] { testsupport::writeFile(file / "inside", "kept"); }, fs::file_type::directory},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
        {"a socket",
[&] { ASSERT_TRUE(testsupport::makeSocket(file)); },
         fs::file_type::socket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        c.plant();
        LogCapture log;
        ASSERT_TRUE(writeFileAtomically(file, std::string_view("png")).ok());
        EXPECT_EQ(testsupport::readFile(file), "png");
        EXPECT_EQ(fs::symlink_status(dir / "0.png.unreadable-1").type(), c.kept);
        EXPECT_EQ(log.messages("file").front(),
                  file.string() + " was " + c.what + " where a file is written; moved aside to " + file.string() +
                      ".unreadable-1");
        if (c.kept == fs::file_type::directory) {
            EXPECT_EQ(testsupport::readFile(dir / "0.png.unreadable-1" / "inside"), "kept");
        }
    }
}

// A file is written in place (appended to, or opened for writing) only under its one name: another hard link to it
// may lie anywhere, and it is refused (logged) and left byte for byte as it was. Reading it is no danger.
TEST_F(FilesTest, AFileWithAnotherHardLinkIsNeverWrittenInPlace) {
    testsupport::writeFile(dir / "outside.log", "outside");
    ASSERT_EQ(::link((dir / "outside.log").c_str(), (dir / "JYApi.log").c_str()), 0);
    LogCapture log;
    const auto appending = openFileForAppending(dir / "JYApi.log");
    ASSERT_FALSE(appending.ok());
    EXPECT_EQ(appending.error().code, EMLINK);
    EXPECT_EQ(log.messages("file"),
              std::vector<std::string>{"refused: cannot write " + (dir / "JYApi.log").string() +
                                       ": the file has 2 hard links, and a file is written in place only under its one "
                                       "name"});
    EXPECT_EQ(openFileInPlace(dir / "JYApi.log", O_RDWR, 0644).error().code, EMLINK);
    EXPECT_TRUE(openFileInPlace(dir / "JYApi.log", O_RDONLY, 0).ok());
    EXPECT_EQ(testsupport::readFile(dir / "outside.log"), "outside");
    // Under its one name again, it is appended to.
    ASSERT_EQ(::unlink((dir / "outside.log").c_str()), 0);
    auto fd = openFileForAppending(dir / "JYApi.log");
    ASSERT_TRUE(fd.ok());
    ASSERT_TRUE(writeAll(*fd, " and more"));
    ::close(*fd);
    EXPECT_EQ(testsupport::readFile(dir / "JYApi.log"), "outside and more");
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
                      testsupport::siblingProgram("file_write_probe"),
                      {"atomic", target.string(), std::to_string(size),
                       durability == Durability::Replaced ? "replaced" : "flushed", std::to_string(round)}),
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
        ASSERT_EQ(testsupport::killWriterDuringWrites(testsupport::siblingProgram("file_write_probe"),
                                                      {"atomic", target.string(), std::to_string(size), "flushed", "0"}),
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
    // One write of 'b's in a process of its own.
    const auto another = testsupport::runProcess(testsupport::siblingProgram("file_write_probe"),
                                                 {"atomic", target.string(), std::to_string(size), "flushed", "-1", "1"},
                                                 {}, 60);
    ASSERT_EQ(another.exitCode, 0) << another.err;
    EXPECT_EQ(*listDirectory(dir.path()), (std::vector<std::string>{".other.plist.tmp-Xy34Zw", "usefile.txt"}));
    EXPECT_EQ(readFile(target, kAnyFileLength)->str(), std::string(size, 'b'));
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
