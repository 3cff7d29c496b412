#pragma once
// Zip archives over minizip: unpacking into a folder (overwrite choice, optional password, optional progress
// delegate, symbolic links, POSIX permissions, the entries' MS-DOS dates) and writing an archive from files, from a
// folder's contents or entry by entry. The script-package update unpacks with overwriting, no password and no
// delegate.
//
// Unpacking never writes outside the destination folder. An entry whose name is absolute or holds a ".." component,
// a link whose target is absolute or leads out of the destination, and an entry whose path passes through a link
// stop the unpacking with false: every file is opened relative to the destination without following links. Read
// errors and checksum mismatches also stop it, and the file being written is removed, so no half-written file stays.
// An entry that cannot be written where it goes (a file in the way of its folder, a folder or an immutable file at its
// name, a name too long) is skipped, logged (category "zip", "skipped entry ...: <reason>"), and the unpacking goes
// on. So is an entry that the file type in its Unix attributes makes a symbolic link, a named pipe, a device or a
// socket ("skipped entry ...: it is a symbolic link, which is not unpacked"): its data and mode are no file's (a
// link's mode is 0777), and only the stored form of a link above is made as a link. So is a file's entry whose name
// names no file ("", ".", "js/."), whose name holds a NUL byte, or whose path an earlier file or link entry took (the
// first stays). Names in messages are quoted and escaped. A file takes the archive's read/write/execute bits, never
// more open than 0644 (0755 when marked executable) nor than the process's creation mask allows, set before anything
// is written into it (a file already there included). An archive that cannot be opened is logged with the reason
// ("refused <archive>: not a zip archive", "...: its end record is cut short (the archive misses its last bytes)", or
// the open's own error: nothing there, not a regular file, too large).

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Archive information (minizip's global record).
struct CZZipArchiveInfo {
    std::uint64_t numberOfEntries = 0;
};

// Entry information (minizip's per-entry record, the fields unpacking uses).
struct CZZipFileInfo {
    std::uint32_t compressionMethod = 0;
    std::uint32_t dosDate = 0;  // MS-DOS date and time, local time
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t fileNameLength = 0;
    std::uint32_t externalAttributes = 0;
};

// The unpacking progress delegate. Every operation is optional: the archive calls one only when respondsTo() says
// the delegate has it.
class CZZipArchiveDelegate {
public:
    enum class Operation {
        zipArchiveWillUnzipArchiveAtPath,
        zipArchiveWillUnzipFileAtIndex,
        zipArchiveDidUnzipFileAtIndex,
        zipArchiveDidUnzipArchiveAtPath,
    };
    virtual ~CZZipArchiveDelegate() = default;
    virtual bool respondsTo(Operation operation) const {
        (void)operation;
        return false;
    }

    // Before the first entry.
    virtual void zipArchiveWillUnzipArchiveAtPath(const std::string& path, const CZZipArchiveInfo& info) {
        (void)path, (void)info;
    }
    // Before each entry is written (index from 0).
    virtual void zipArchiveWillUnzipFileAtIndex(std::uint64_t index, std::uint64_t totalFiles,
                                                const std::string& archivePath, const CZZipFileInfo& info) {
        (void)index, (void)totalFiles, (void)archivePath, (void)info;
    }
    // After each entry that was not skipped.
    virtual void zipArchiveDidUnzipFileAtIndex(std::uint64_t index, std::uint64_t totalFiles,
                                               const std::string& archivePath, const CZZipFileInfo& info) {
        (void)index, (void)totalFiles, (void)archivePath, (void)info;
    }
    // At the end, only when unpacking succeeded.
    virtual void zipArchiveDidUnzipArchiveAtPath(const std::string& path, const CZZipArchiveInfo& info,
                                                 const std::string& unzippedPath) {
        (void)path, (void)info, (void)unzippedPath;
    }
};

struct tm_zip_s;  // minizip's date record of an entry

class CZZipArchive {
public:
    static constexpr const char* kErrorDomain = "CZZipArchiveErrorDomain";

    // ---- Unpacking ----

    // Overwrite, no password, no error, no delegate.
    static bool unzipFileAtPath(const std::string& path, const std::string& destination);
    // The full operation. `error`, when given, receives -1 "failed to open zip file" or -2 "failed to open first file
    // in zip file"; later stops answer false without an error. A password is used only when it is not empty.
    static bool unzipFileAtPath(const std::string& path, const std::string& destination, bool overwrite,
                                const std::optional<std::string>& password, platform::Error* error = nullptr,
                                CZZipArchiveDelegate* delegate = nullptr);
    // Overwrite, no password, no error, with a delegate.
    static bool unzipFileAtPath(const std::string& path, const std::string& destination,
                                CZZipArchiveDelegate* delegate);

    // ---- Writing ----

    // A new archive holding every file under its last path component. A file that cannot be opened is skipped (and,
    // when `skipped` is given, named there); false only when the archive cannot be made: it cannot be created, an
    // entry fails while it is written, or it cannot be finished (then no archive stays).
    static bool createZipFileAtPath(const std::string& path, const std::vector<std::string>& filePaths,
                                    std::vector<std::string>* skipped = nullptr);
    // A new archive holding every file below the folder (any depth, in name order), each under its path relative to
    // the folder; folders themselves are not written. Files that cannot be opened and folders below it that cannot be
    // listed (named with a trailing "/") are skipped as above; a folder that cannot be listed at all gives false and
    // no archive.
    static bool createZipFileAtPathWithContentsOfDirectory(const std::string& path, const std::string& directory,
                                                           std::vector<std::string>* skipped = nullptr);

    // The date of a 32-bit MS-DOS date and time, read as local time.
    static platform::Date _dateWithMSDOSFormat(std::uint32_t msdosDateTime);

    explicit CZZipArchive(std::string path) : path_(std::move(path)) {}  // initWithPath:
    ~CZZipArchive();
    CZZipArchive(const CZZipArchive&) = delete;
    CZZipArchive& operator=(const CZZipArchive&) = delete;

    const std::string& path() const { return path_; }

    // Creates the archive; true when it could be created. Opening an open archive throws std::logic_error.
    bool open();
    // A file under its last path component.
    bool writeFile(const std::string& filePath) { return writeFileAtPath(filePath, std::nullopt); }
    // A file under the given entry name (its last path component when none): its modification date and, as a
    // regular file, its permissions go into the entry. False when the file cannot be read. Writing to an archive
    // that is not open throws std::logic_error.
    bool writeFileAtPath(const std::string& filePath, const std::optional<std::string>& fileName);
    // An entry holding the bytes, dated now. False when the archive is not open or there are no bytes.
    bool writeData(const platform::Bytes* data, const std::string& filename);
    // Fills an entry's date record from a date, broken down in local time (month counted from 0, the full year):
    // how the writer dates every entry it writes.
    static void zipInfoSetDate(tm_zip_s& record, const platform::Date& date);
    // Closes the archive; true when minizip finished it. Closing an archive never opened throws std::logic_error.
    bool close();

private:
    enum class EntryOutcome { Written, NotOpened, Failed };
    // writeFileAtPath, telling a file that could not be opened (nothing written) from an entry that failed.
    EntryOutcome writeFileEntry(const std::string& filePath, const std::optional<std::string>& fileName);
    // The archive of the files (path, entry name), skipping those that cannot be opened.
    static bool createArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
                              std::vector<std::string>* skipped);

    std::string path_;
    void* zip_ = nullptr;  // minizip's zipFile
};

// Reading an archive held in memory, entry by entry, without writing anything: what the script-package update uses
// to check a package before any of it reaches the disk. Every read is bounded.
class CZZipReader {
public:
    struct Entry {
        std::string name;  // as stored ("\\" read as "/")
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        bool isDirectory = false;  // the name ends in "/"
        bool isLink = false;       // stored with a link's attributes, or typed a link, pipe, device or socket
    };

    // The archive's central directory; nothing, with the reason in `why` when given, when the bytes are not a zip
    // archive, its end record is cut short, it holds more than `maxEntries` entries, or two entries have one name
    // ("\\" read as "/"): each is found by its name, and which of two would be read is left to no chance.
    static std::unique_ptr<CZZipReader> open(platform::Bytes archive, std::uint64_t maxEntries,
                                             std::string* why = nullptr);
    ~CZZipReader();
    CZZipReader(const CZZipReader&) = delete;
    CZZipReader& operator=(const CZZipReader&) = delete;

    const std::vector<Entry>& entries() const { return entries_; }
    // The bytes of the file entry of exactly that name. Nothing when there is none, it is a folder or a link, the
    // entry is damaged (checksum included), or its data would pass `maxSize` bytes or `maxRatio` times its
    // compressed size (as declared, and as actually read: reading stops at the first byte over).
    std::optional<platform::Bytes> read(const std::string& name, std::uint64_t maxSize, std::uint64_t maxRatio);

    struct Passkey;
    CZZipReader(const Passkey&, platform::Bytes archive);

private:
    platform::Bytes archive_;
    std::uint64_t position_ = 0;  // minizip's read position in archive_
    void* zip_ = nullptr;         // minizip's unzFile
    std::vector<Entry> entries_;
    friend struct CZZipMemoryIO;
};
