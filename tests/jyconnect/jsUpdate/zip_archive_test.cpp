// Zip unpacking and writing with real archives made in the test (minizip's writer, so names, attributes, methods,
// dates and passwords can be set freely), unpacked into temporary folders.

#include "jyconnect/jsUpdate/cz_zip_archive.h"

#include "platform/core/log.h"
#include "platform/runloop/clock.h"
#include "tests/support/temp_dir.h"

#include <minizip/zip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// MS-DOS date and time from its fields.
std::uint32_t dosDate(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<std::uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) |
                                      (minute << 5) | (second / 2));
}

struct Entry {
    std::string name;
    std::string data;
    std::uint32_t date = dosDate(2015, 6, 7, 8, 9, 10);
    std::uint32_t attributes = 0;  // external attributes
    int method = Z_DEFLATED;
    const char* password = nullptr;
};

void makeZip(const fs::path& path, const std::vector<Entry>& entries) {
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        info.dosDate = e.date;
        info.external_fa = e.attributes;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        ASSERT_EQ(zipOpenNewFileInZip3(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                                       e.method ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                       Z_DEFAULT_STRATEGY, e.password, crc),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

double mtimeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return platform::Date::fromUnix(static_cast<double>(st.st_mtime)).sinceReference;
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Records every delegate call.
class RecordingDelegate : public CZZipArchiveDelegate {
public:
    bool respondsTo(Operation) const override { return true; }
    void zipArchiveWillUnzipArchiveAtPath(const std::string&, const CZZipArchiveInfo& info) override {
        calls.push_back("will archive " + std::to_string(info.numberOfEntries));
    }
    void zipArchiveWillUnzipFileAtIndex(std::uint64_t index, std::uint64_t total, const std::string&,
                                        const CZZipFileInfo&) override {
        calls.push_back("will " + std::to_string(index) + "/" + std::to_string(total));
    }
    void zipArchiveDidUnzipFileAtIndex(std::uint64_t index, std::uint64_t total, const std::string&,
                                       const CZZipFileInfo&) override {
        calls.push_back("did " + std::to_string(index) + "/" + std::to_string(total));
    }
    void zipArchiveDidUnzipArchiveAtPath(const std::string&, const CZZipArchiveInfo&, const std::string&) override {
        calls.push_back("did archive");
    }
    std::vector<std::string> calls;
};

// Every item below `root` (relative paths), links included, sorted.
std::vector<std::string> listTree(const fs::path& root) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(CZZipArchive, UnpacksAPackageWithItsDatesAndTellsTheDelegate) {
    TempDir dir;
    const std::uint32_t configDate = dosDate(2014, 3, 4, 5, 6, 8);
    const std::uint32_t folderDate = dosDate(2013, 12, 31, 23, 59, 58);
    const std::uint32_t initDate = dosDate(2016, 2, 29, 12, 0, 0);
    makeZip(dir / "p.zip", {{"config.json", "{\"version\":3}", configDate},
                            {"js/", "", folderDate, 0x10},
                            {"js/init.js", "var a = 1;\n", initDate}});
    RecordingDelegate delegate;
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "p.zip").string(), (dir / "F").string(), &delegate));
    EXPECT_EQ(readFile(dir / "F/config.json"), "{\"version\":3}");
    EXPECT_EQ(readFile(dir / "F/js/init.js"), "var a = 1;\n");
    EXPECT_EQ(mtimeOf(dir / "F/config.json"), CZZipArchive::_dateWithMSDOSFormat(configDate).sinceReference);
    EXPECT_EQ(mtimeOf(dir / "F/js/init.js"), CZZipArchive::_dateWithMSDOSFormat(initDate).sinceReference);
    // The folder keeps its own date although a file was written into it later.
    EXPECT_EQ(mtimeOf(dir / "F/js"), CZZipArchive::_dateWithMSDOSFormat(folderDate).sinceReference);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will archive 3", "will 0/3", "did 0/3", "will 1/3",
                                                        "did 1/3", "will 2/3", "did 2/3", "did archive"}));
}

namespace {

// Fixed zones that are not UTC, one on each side of it, so that a date read or written in UTC (or in the zone of the
// machine that runs the tests) differs from the one expected; the expectations are worked out by hand from the
// offset, not with the C library's zone conversions that the code under test uses.
struct FixedZone {
    const char* tz;       // a POSIX TZ value without daylight saving time
    int localMinusUtc;    // seconds
};
constexpr FixedZone kIndia{"<+0530>-5:30", 5 * 3600 + 30 * 60};
constexpr FixedZone kPacific{"<-08>8", -8 * 3600};

// Sets TZ for the life of the object and puts the old value back.
class ZoneScope {
public:
    explicit ZoneScope(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(CZZipArchive, MSDOSDatesAreLocalTime) {
    struct Case {
        std::uint32_t msdos;
        double utcUnix;  // the same wall-clock fields read as UTC
    };
    const Case cases[] = {{dosDate(1980, 1, 1, 0, 0, 0), 315532800},   // the first date the format holds
                          {dosDate(2014, 3, 4, 5, 6, 8), 1393909568}};
    for (const FixedZone zone : {kIndia, kPacific}) {
        ZoneScope scope(zone.tz);
        for (const Case& c : cases) {
            EXPECT_EQ(CZZipArchive::_dateWithMSDOSFormat(c.msdos).unix(), c.utcUnix - zone.localMinusUtc)
                << zone.tz << " " << c.msdos;
        }
    }
}

// An entry's date record holds the date's local-time fields, the month counted from 0 and the year in full; an entry
// written from bytes carries the time of writing, read back as the same moment.
TEST(CZZipArchive, EntriesAreDatedInLocalTime) {
    const double unix = 1400030123;  // 2014-05-14 01:15:23 UTC
    struct Case {
        FixedZone zone;
        uInt year, mon, mday, hour, min, sec;
    };
    const Case cases[] = {{kIndia, 2014, 4, 14, 6, 45, 23},     // 5:30 ahead: the same day, later
                          {kPacific, 2014, 4, 13, 17, 15, 23}};  // 8 hours behind: the day before
    for (const Case& c : cases) {
        ZoneScope scope(c.zone.tz);
        tm_zip record{};
        CZZipArchive::zipInfoSetDate(record, platform::Date::fromUnix(unix));
        EXPECT_EQ(std::vector<uInt>({record.tm_year, record.tm_mon, record.tm_mday, record.tm_hour, record.tm_min,
                                     record.tm_sec}),
                  std::vector<uInt>({c.year, c.mon, c.mday, c.hour, c.min, c.sec}))
            << c.zone.tz;

        TempDir dir;
        platform::VirtualClock::installNew(platform::Date::fromUnix(unix).sinceReference);
        CZZipArchive archive((dir / "d.zip").string());
        ASSERT_TRUE(archive.open());
        const platform::Bytes data("now");
        ASSERT_TRUE(archive.writeData(&data, "now.txt"));
        ASSERT_TRUE(archive.close());
        platform::Clock::install(nullptr);
        ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "d.zip").string(), (dir / "out").string()));
        EXPECT_NEAR(mtimeOf(dir / "out/now.txt"), platform::Date::fromUnix(unix).sinceReference, 2.0) << c.zone.tz;
    }
}

TEST(CZZipArchive, BackslashesSeparateFolders) {
    TempDir dir;
    makeZip(dir / "b.zip", {{"a\\b.txt", "b"}});
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "b.zip").string(), (dir / "out").string()));
    EXPECT_EQ(readFile(dir / "out/a/b.txt"), "b");
}

TEST(CZZipArchive, WithoutOverwriteAnExistingFileStaysAndTheDelegateHearsOnlyWill) {
    TempDir dir;
    const std::uint32_t date = dosDate(2001, 2, 3, 4, 5, 6);
    makeZip(dir / "o.zip", {{"keep.txt", "new", date}, {"other.txt", "other"}});
    writeFile(dir / "out/keep.txt", "old");
    RecordingDelegate delegate;
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "o.zip").string(), (dir / "out").string(), false,
                                              std::nullopt, nullptr, &delegate));
    EXPECT_EQ(readFile(dir / "out/keep.txt"), "old");
    EXPECT_EQ(readFile(dir / "out/other.txt"), "other");
    // The skipped entry keeps its index for the next one; its date is still applied at the end.
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"will archive 2", "will 0/2", "will 0/2", "did 0/2", "did archive"}));
    EXPECT_EQ(mtimeOf(dir / "out/keep.txt"), CZZipArchive::_dateWithMSDOSFormat(date).sinceReference);
}

// Named pipes are neither read as an archive nor unpacked into, and nothing waits for a writer or a reader.
TEST(CZZipArchive, PipesAreNoArchiveAndNoFileToUnpackInto) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    platform::Error error;
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "pipe.zip").string(), (dir / "out").string(), true,
                                               std::nullopt, &error));
    EXPECT_EQ(error.code, -1);

    makeZip(dir / "p.zip", {{"pipe.txt", "into a pipe"}, {"file.txt", "file"}});
    std::filesystem::create_directories(dir / "out");
    ASSERT_EQ(::mkfifo((dir / "out/pipe.txt").c_str(), 0600), 0);
    EXPECT_TRUE(CZZipArchive::unzipFileAtPath((dir / "p.zip").string(), (dir / "out").string()));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "out/pipe.txt"));
    EXPECT_EQ(readFile(dir / "out/file.txt"), "file");

    CZZipArchive archive((dir / "w.zip").string());
    ASSERT_TRUE(archive.open());
    EXPECT_FALSE(archive.writeFileAtPath((dir / "pipe.zip").string(), std::nullopt));
    EXPECT_TRUE(archive.close());
}

TEST(CZZipArchive, OpenErrorsAreReportedOnlyThroughTheErrorParameter) {
    TempDir dir;
    platform::Error error;
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "missing.zip").string(), (dir / "out").string(), true,
                                               std::nullopt, &error));
    EXPECT_EQ(error, (platform::Error{"CZZipArchiveErrorDomain", -1, "failed to open zip file"}));
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "missing.zip").string(), (dir / "out").string()));

    // A central directory whose first record is damaged: the archive opens, its first entry does not.
    makeZip(dir / "bad.zip", {{"a.txt", "a"}});
    std::string bytes = readFile(dir / "bad.zip");
    bytes[bytes.find("PK\x01\x02") + 3] = 9;
    writeFile(dir / "bad.zip", bytes);
    error = {};
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "bad.zip").string(), (dir / "out").string(), true,
                                               std::nullopt, &error));
    EXPECT_EQ(error, (platform::Error{"CZZipArchiveErrorDomain", -2, "failed to open first file in zip file"}));
}

// Debian's minizip is built without the traditional zip encryption: opening an entry with a password fails, so a
// password (wrong or not) stops at the first entry. An empty password means none.
TEST(CZZipArchive, APasswordStopsAtTheFirstEntry) {
    TempDir dir;
    makeZip(dir / "s.zip", {{"secret.txt", "s"}});
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "s.zip").string(), (dir / "bad").string(), true,
                                               std::string("wrong"), nullptr));
    EXPECT_FALSE(fs::exists(dir / "bad/secret.txt"));
    EXPECT_TRUE(CZZipArchive::unzipFileAtPath((dir / "s.zip").string(), (dir / "empty").string(), true,
                                              std::string(), nullptr));
    EXPECT_EQ(readFile(dir / "empty/secret.txt"), "s");
}

TEST(CZZipArchive, EntriesThatLeaveTheDestinationAreRefused) {
    // The link test reads the attribute word's bits 0xF000 for 0x4000, with stored data.
    const std::uint32_t link = 0x4000;
    struct Case {
        const char* what;
        std::vector<Entry> entries;
    };
    const std::vector<Case> cases = {
        {"parent component", {{"ok.txt", "ok"}, {"../evil.txt", "evil"}}},
        {"parent inside the name", {{"a/../../evil.txt", "evil"}}},
        {"absolute name", {{"/abs.txt", "evil"}}},
        {"link out, then a file through it",
         {{"lnk", "../..", 0, link, 0}, {"lnk/evil.txt", "evil"}}},
        {"link to an absolute path", {{"lnk", "/tmp", 0, link, 0}}},
        {"link inside, then a file through it",
         {{"sub/", "", 0, 0x10}, {"lnk", "sub", 0, link, 0}, {"lnk/evil.txt", "evil"}}},
        // sub/s points at a/, so e resolves to a/../.. (the destination's parent), though it reads as the destination.
        {"link stepping back through another link",
         {{"a/", "", 0, 0x10}, {"sub/", "", 0, 0x10}, {"sub/s", "../a", 0, link, 0}, {"e", "sub/s/../..", 0, link, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path outer = dir / "outer";
        fs::create_directories(outer);
        makeZip(dir / "evil.zip", c.entries);
        EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "evil.zip").string(), (outer / "dest").string()));
        // Nothing was written outside the destination folder.
        for (const std::string& item : listTree(dir.path()))
            EXPECT_TRUE(item == "evil.zip" || item == "outer" || item.starts_with("outer/dest")) << item;
        for (const std::string& item : listTree(outer / "dest")) EXPECT_NE(fs::path(item).filename(), "evil.txt");
        EXPECT_FALSE(fs::exists("/abs.txt"));
    }
}

TEST(CZZipArchive, LinksInsideTheDestinationAreMade) {
    TempDir dir;
    makeZip(dir / "l.zip", {{"sub/target.txt", "t"}, {"sub/lnk", "target.txt", 0, 0x4000, 0}, {"up", "sub/lnk", 0,
                                                                                                  0x4000, 0}});
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "l.zip").string(), (dir / "out").string()));
    EXPECT_EQ(fs::read_symlink(dir / "out/sub/lnk"), "target.txt");
    EXPECT_EQ(readFile(dir / "out/up"), "t");
}

// An entry that the file type in its Unix attributes makes a symbolic link (as archivers on Unix store one: its data
// the target, its mode 0777), a pipe, a device or a socket is no file: it is skipped and said, nothing is made for it
// (not even its folder), and the rest unpacks. The reader of packages in memory takes it for a link.
TEST(CZZipArchive, EntriesThatAreNoFileAreSkippedAndSaid) {
    TempDir dir;
    const std::vector<Entry> entries = {
        {"ok.txt", "fine", dosDate(2015, 6, 7, 8, 9, 10), (0100000u | 0644u) << 16},
        {"lnk", "ok.txt", dosDate(2015, 6, 7, 8, 9, 10), (0120000u | 0777u) << 16, 0},
        {"sub/deflated-lnk", "../ok.txt", dosDate(2015, 6, 7, 8, 9, 10), (0120000u | 0777u) << 16},
        {"pipe", "", dosDate(2015, 6, 7, 8, 9, 10), (0010000u | 0666u) << 16},
        {"device", "", dosDate(2015, 6, 7, 8, 9, 10), (0020000u | 0666u) << 16},
        {"socket", "", dosDate(2015, 6, 7, 8, 9, 10), (0140000u | 0777u) << 16},
    };
    makeZip(dir / "n.zip", entries);
    platform::LogCapture log;
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "n.zip").string(), (dir / "out").string()));
    EXPECT_EQ(listTree(dir / "out"), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(modeOf(dir / "out/ok.txt"), 0644u);
    const std::string archive = (dir / "n.zip").string();
    EXPECT_EQ(log.messages("zip"),
              (std::vector<std::string>{
                  "skipped entry \"lnk\" of " + archive + ": it is a symbolic link, which is not unpacked",
                  "skipped entry \"sub/deflated-lnk\" of " + archive + ": it is a symbolic link, which is not unpacked",
                  "skipped entry \"pipe\" of " + archive + ": it is a named pipe, which is not unpacked",
                  "skipped entry \"device\" of " + archive + ": it is a device, which is not unpacked",
                  "skipped entry \"socket\" of " + archive + ": it is a socket, which is not unpacked",
              }));

    auto reader = CZZipReader::open(platform::Bytes(readFile(dir / "n.zip")), 16);
    ASSERT_NE(reader, nullptr);
    std::vector<std::string> links;
    for (const CZZipReader::Entry& entry : reader->entries())
        if (entry.isLink) links.push_back(entry.name);
    EXPECT_EQ(links, (std::vector<std::string>{"lnk", "sub/deflated-lnk", "pipe", "device", "socket"}));
    EXPECT_FALSE(reader->read("lnk", 1024, 100));
}

// Why an archive is not opened is said: nothing there, a pipe, a folder, a file larger than a package may be, bytes
// that are no zip archive. The error stays the one the caller knows.
TEST(CZZipArchive, AnArchiveThatCannotBeOpenedSaysWhy) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.zip");
    ASSERT_TRUE(testsupport::writeSparseFile(dir / "huge.zip", std::uint64_t(1) << 40));
    writeFile(dir / "text.zip", "not a zip archive");
    const struct {
        const char* name;
        std::string said;
    } cases[] = {
        {"missing.zip", "No such file or directory"},
        {"pipe.zip", "not a regular file (a named pipe)"},
        {"folder.zip", "Is a directory"},
        {"huge.zip", "1099511627776 bytes, over the limit of"},
        {"text.zip", "refused " + (dir / "text.zip").string() + ": not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture log;
        platform::Error error;
        EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / c.name).string(), (dir / "out").string(), true,
                                                   std::nullopt, &error));
        EXPECT_EQ(error, (platform::Error{"CZZipArchiveErrorDomain", -1, "failed to open zip file"}));
        const auto lines = log.messages("zip");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find((dir / c.name).string()), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// Sets the process's file mode creation mask for the life of the object and puts the old one back.
class MaskScope {
public:
    explicit MaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~MaskScope() { ::umask(old_); }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

private:
    mode_t old_;
};

// An unpacked file is never more open than 0644, or 0755 when the archive marks it executable, whatever mode the
// archive gives it (setuid, setgid and sticky bits dropped, others' write never kept), and never more than the
// creation mask allows; a file already there that others may write is narrowed the same way before it is written.
TEST(CZZipArchive, PermissionsAreNeverMoreOpenThanTheArchiveTheLimitOrTheMaskAllows) {
    const struct {
        const char* name;
        std::uint32_t mode;  // in the archive's attributes (0: none given)
        mode_t under022;
        mode_t under077;
    } cases[] = {
        {"world-writable", 0666, 0644, 0600}, {"all-open", 0777, 0755, 0700}, {"setuid", 04755, 0755, 0700},
        {"sticky", 01640, 0640, 0600},        {"narrow", 0600, 0600, 0600},   {"owner-run", 0700, 0700, 0700},
        {"no-mode", 0, 0644, 0600},           {"existing", 0664, 0644, 0600},
    };
    for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        std::vector<Entry> entries;
        for (const auto& c : cases)
            entries.push_back({c.name, "x", 0, c.mode == 0 ? 0u : (0100000u | c.mode) << 16});
        makeZip(dir / "m.zip", entries);
        writeFile(dir / "out/existing", "old");
        ASSERT_EQ(::chmod((dir / "out/existing").c_str(), 0666), 0);
        MaskScope scope(mask);
        platform::LogCapture log;
        ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "m.zip").string(), (dir / "out").string()));
        EXPECT_EQ(log.messages("zip"), std::vector<std::string>{});
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(readFile(dir / "out" / c.name), "x");
            EXPECT_EQ(modeOf(dir / "out" / c.name), mask == 022 ? c.under022 : c.under077);
        }
    }
}

namespace {

// What a folder holds: each file's bytes (a long one as its size), each folder as "<folder>", each link as "-> " and
// its target.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string item = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) {
            out[item] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[item] = "<folder>";
        } else {
            const std::string bytes = readFile(it->path());
            out[item] = bytes.size() <= 64 ? bytes : "<" + std::to_string(bytes.size()) + " bytes>";
        }
    }
    return out;
}

}  // namespace

// Every entry that is not written is said with its reason (names escaped, limits as limits) and the rest unpacks; an
// archive whose end record is cut short is refused whole. avatar-tool unzip ends with status 1 on any of these lines.
TEST(CZZipArchive, EveryEntryNotWrittenIsSaidWithItsReason) {
    const std::string mib(1024 * 1024, '\0');
    std::vector<Entry> seventeen;
    for (int i = 0; i < 17; ++i) seventeen.push_back({"f" + std::to_string(100 + i), mib});
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::function<void(std::string&)> damage;  // done to the archive's bytes, when given
        bool unpacks;
        std::map<std::string, std::string> tree;
        std::vector<std::string> said;  // the "zip" lines, ARCHIVE standing for the archive's path
    };
    const std::vector<Case> cases = {
        {"a file's entry named nothing", {{"", "data"}, {"ok.txt", "ok"}}, {}, true, {{"ok.txt", "ok"}},
         {"skipped entry \"\" of ARCHIVE: its name names no file, so its 4 bytes are not unpacked"}},
        {"a file's entry named . or js/.", {{".", "data"}, {"js/.", "more"}}, {}, true, {},
         {"skipped entry \".\" of ARCHIVE: its name names no file, so its 4 bytes are not unpacked",
          "skipped entry \"js/.\" of ARCHIVE: its name names no file, so its 4 bytes are not unpacked"}},
        {"a folder's entry holding data", {{"js/", "data", 0, 0x10}}, {}, true, {{"js", "<folder>"}},
         {"skipped entry \"js/\" of ARCHIVE: a folder's entry that holds 4 bytes, which are not unpacked"}},
        // The link's second entry would write "evil" through it into a.txt.
        {"two entries of one name", {{"a.txt", "first"}, {"a.txt", "second"}, {"./a.txt", "third"}, {"s\\b", "b"},
                                     {"s/b", "again"}, {"lnk", "a.txt", 0, 0x4000, 0}, {"lnk", "evil"}},
         {}, true, {{"a.txt", "first"}, {"lnk", "-> a.txt"}, {"s", "<folder>"}, {"s/b", "b"}},
         {"skipped entry \"a.txt\" of ARCHIVE: an entry before it has the same name, and it is not written over "
          "that one",
          "skipped entry \"./a.txt\" of ARCHIVE: an entry before it has the same name, and it is not written over "
          "that one",
          "skipped entry \"s/b\" of ARCHIVE: an entry before it has the same name, and it is not written over "
          "that one",
          "skipped entry \"lnk\" of ARCHIVE: an entry before it has the same name, and it is not written over "
          "that one"}},
        {"a NUL and a line break in names", {{"a@b", "nul"}, {"c\nd\"", "break"}, {"ok.txt", "ok"}},
         [](std::string& bytes) {
             for (std::size_t at = 0; (at = bytes.find("a@b", at)) != std::string::npos;) bytes[at + 1] = '\0';
         },
         true, {{"c\nd\"", "break"}, {"ok.txt", "ok"}},
         {"skipped entry \"a\\u0000b\" of ARCHIVE: its name holds a NUL byte, which no file's name can"}},
        {"cut by its last byte", {{"a.txt", "a"}}, [](std::string& bytes) { bytes.pop_back(); }, false, {},
         {"refused ARCHIVE: its end record is cut short (the archive misses its last bytes)"}},
        {"cut by its last ten bytes", {{"a.txt", "a"}}, [](std::string& bytes) { bytes.resize(bytes.size() - 10); },
         false, {}, {"refused ARCHIVE: its end record is cut short (the archive misses its last bytes)"}},
        {"past the limit of one file", {{"big", std::string(4 * 1024 * 1024 + 1, 'x')}}, {}, false, {},
         {"refused entry \"big\" of ARCHIVE: it unpacks to more than 4194304 bytes, over a script package's limit "
          "for one file"}},
        {"past the limit of all files together", seventeen, {}, false,
         [] {
             std::map<std::string, std::string> tree;
             for (int i = 0; i < 16; ++i) tree["f" + std::to_string(100 + i)] = "<1048576 bytes>";
             return tree;
         }(),
         {"refused entry \"f116\" of ARCHIVE: with the 16777216 bytes unpacked before it, the files come to more "
          "than 16777216 bytes, over a script package's limit for all its files together"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        makeZip(dir / "e.zip", c.entries);
        if (c.damage) {
            std::string bytes = readFile(dir / "e.zip");
            c.damage(bytes);
            writeFile(dir / "e.zip", bytes);
        }
        platform::LogCapture log;
        EXPECT_EQ(CZZipArchive::unzipFileAtPath((dir / "e.zip").string(), (dir / "out").string()), c.unpacks);
        EXPECT_EQ(treeOf(dir / "out"), c.tree);
        std::vector<std::string> said;
        for (std::string line : c.said) said.push_back(line.replace(line.find("ARCHIVE"), 7, (dir / "e.zip").string()));
        EXPECT_EQ(log.messages("zip"), said);
    }
}

TEST(CZZipArchive, ADamagedEntryStopsAndLeavesNoPartialFile) {
    TempDir dir;
    const std::string big(20000, 'x');
    makeZip(dir / "c.zip", {{"first.txt", "first"}, {"big.txt", big}, {"after.txt", "after"}});
    // Flip the checksum of big.txt in both its local and its central header.
    std::string bytes = readFile(dir / "c.zip");
    int flipped = 0;
    for (std::size_t at = 0; (at = bytes.find("big.txt", at)) != std::string::npos; at += 7) {
        if (bytes.compare(at - 30, 4, "PK\x03\x04") == 0) bytes[at - 30 + 14] ^= 0x5A, ++flipped;
        if (bytes.compare(at - 46, 4, "PK\x01\x02") == 0) bytes[at - 46 + 16] ^= 0x5A, ++flipped;
    }
    ASSERT_EQ(flipped, 2);
    writeFile(dir / "c.zip", bytes);
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "c.zip").string(), (dir / "out").string()));
    EXPECT_EQ(readFile(dir / "out/first.txt"), "first");
    EXPECT_FALSE(fs::exists(dir / "out/big.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/after.txt"));

    // Compressed data cut short: a read error, same outcome.
    makeZip(dir / "t.zip", {{"big.txt", big}});
    std::string whole = readFile(dir / "t.zip");
    bytes = whole.substr(0, 30 + 7 + 20);  // header, name and a little data
    writeFile(dir / "t.zip", bytes + whole.substr(whole.size() - 22));
    EXPECT_FALSE(CZZipArchive::unzipFileAtPath((dir / "t.zip").string(), (dir / "cut").string()));
    EXPECT_FALSE(fs::exists(dir / "cut/big.txt"));
}

TEST(CZZipArchive, WritesAFolderAndReadsItBack) {
    TempDir dir;
    writeFile(dir / "src/config.json", "{}");
    writeFile(dir / "src/js/init.js", std::string(40000, 'i'));
    writeFile(dir / "src/js/deep/more.js", "more");
    fs::permissions(dir / "src/js/init.js", fs::perms(0750));
    ASSERT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((dir / "a.zip").string(),
                                                                         (dir / "src").string()));
    RecordingDelegate delegate;
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "a.zip").string(), (dir / "out").string(), &delegate));
    EXPECT_EQ(delegate.calls.front(), "will archive 3");  // files only, no folder entries
    EXPECT_EQ(readFile(dir / "out/js/init.js"), std::string(40000, 'i'));
    EXPECT_EQ(readFile(dir / "out/js/deep/more.js"), "more");
    EXPECT_EQ(modeOf(dir / "out/js/init.js"), 0750u);
    // Dates survive to the two seconds MS-DOS dates can tell apart.
    EXPECT_NEAR(mtimeOf(dir / "out/config.json"), mtimeOf(dir / "src/config.json"), 2.0);

    ASSERT_TRUE(CZZipArchive::createZipFileAtPath((dir / "b.zip").string(),
                                                  {(dir / "src/js/deep/more.js").string()}));
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "b.zip").string(), (dir / "flat").string()));
    EXPECT_EQ(listTree(dir / "flat"), std::vector<std::string>{"more.js"});

    // Nothing to write under a name: an empty archive all the same.
    EXPECT_TRUE(CZZipArchive::createZipFileAtPath((dir / "c.zip").string(), {(dir / "nothing").string()}));
    EXPECT_TRUE(fs::exists(dir / "c.zip"));
}

// A file that cannot be opened (missing, unreadable, a pipe, a folder) is skipped and named; the others are written.
// Only an archive that cannot be made answers false.
TEST(CZZipArchive, FilesThatCannotBeOpenedAreSkipped) {
    TempDir dir;
    writeFile(dir / "src/a.txt", "a");
    writeFile(dir / "src/sub/b.txt", "b");
    writeFile(dir / "src/locked.txt", "secret");
    fs::permissions(dir / "src/locked.txt", fs::perms::none);
    ASSERT_EQ(::mkfifo((dir / "src/pipe").c_str(), 0600), 0);
    writeFile(dir / "src/closed/c.txt", "c");
    fs::permissions(dir / "src/closed", fs::perms::none);
    const bool root = ::geteuid() == 0;  // root opens whatever the permissions say

    std::vector<std::string> skipped;
    ASSERT_TRUE(CZZipArchive::createZipFileAtPath(
        (dir / "list.zip").string(),
        {(dir / "src/a.txt").string(), (dir / "missing.txt").string(), (dir / "src/pipe").string(),
         (dir / "src/sub").string(), (dir / "src/sub/b.txt").string()},
        &skipped));
    EXPECT_EQ(skipped, (std::vector<std::string>{(dir / "missing.txt").string(), (dir / "src/pipe").string(),
                                                 (dir / "src/sub").string()}));
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "list.zip").string(), (dir / "list").string()));
    EXPECT_EQ(listTree(dir / "list"), (std::vector<std::string>{"a.txt", "b.txt"}));

    skipped.clear();
    ASSERT_TRUE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((dir / "tree.zip").string(),
                                                                         (dir / "src").string(), &skipped));
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "tree.zip").string(), (dir / "tree").string()));
    fs::permissions(dir / "src/closed", fs::perms::owner_all);
    if (root) {
        EXPECT_EQ(skipped, std::vector<std::string>{(dir / "src/pipe").string()});
        EXPECT_EQ(listTree(dir / "tree"),
                  (std::vector<std::string>{"a.txt", "closed", "closed/c.txt", "locked.txt", "sub", "sub/b.txt"}));
    } else {
        EXPECT_EQ(skipped, (std::vector<std::string>{(dir / "src/closed").string() + "/",
                                                     (dir / "src/locked.txt").string(), (dir / "src/pipe").string()}));
        EXPECT_EQ(listTree(dir / "tree"), (std::vector<std::string>{"a.txt", "sub", "sub/b.txt"}));
    }

    // A folder that cannot be listed at all, or an archive that cannot be created: false, and no archive.
    EXPECT_FALSE(CZZipArchive::createZipFileAtPathWithContentsOfDirectory((dir / "none.zip").string(),
                                                                          (dir / "no-such-folder").string()));
    EXPECT_FALSE(fs::exists(dir / "none.zip"));
    EXPECT_FALSE(CZZipArchive::createZipFileAtPath((dir / "no-such-folder/x.zip").string(),
                                                   {(dir / "src/a.txt").string()}));
}

TEST(CZZipArchive, WriterEntryByEntryAndItsProgrammingErrors) {
    TempDir dir;
    CZZipArchive archive((dir / "w.zip").string());
    EXPECT_THROW(archive.writeFile((dir / "x").string()), std::logic_error);
    EXPECT_THROW(archive.close(), std::logic_error);
    EXPECT_FALSE(archive.writeData(nullptr, "x"));
    ASSERT_TRUE(archive.open());
    EXPECT_THROW(archive.open(), std::logic_error);
    const platform::Bytes data("hello");
    EXPECT_TRUE(archive.writeData(&data, "dir/hello.txt"));
    EXPECT_FALSE(archive.writeData(nullptr, "nil.txt"));
    EXPECT_TRUE(archive.close());
    ASSERT_TRUE(CZZipArchive::unzipFileAtPath((dir / "w.zip").string(), (dir / "out").string()));
    EXPECT_EQ(readFile(dir / "out/dir/hello.txt"), "hello");
    EXPECT_FALSE(CZZipArchive(( dir / "no/such/folder/w.zip").string()).open());
}
