#pragma once
// The largest file of each kind the program reads, in one place. Every reader states its limit to openRegularFile or
// readFile (files.h), which compare it with the size fstat gives before a byte is read or a buffer made: a file over
// it is refused (EFBIG, with its size and the limit in the message) and never read whole, and the reader treats it as
// a damaged file of its kind (the application's own files are kept aside, see files.h). The figures leave ample room
// over what the program itself writes or ships; the network's limits are in platform/net/size_limits.h.

#include <cstddef>
#include <cstdint>
#include <limits>

namespace platform {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

// The history file, Documents "usefile.txt": a record is 0.6 to 1.2 KB, so this holds well over 200,000 records (the
// history screen is measured at 50,000).
inline constexpr std::uint64_t kMaxHistoryFileLength = 256 * kMiB;
// Property lists the program keeps or ships: the user defaults, the share client's hidden document lists, the
// JY-connect policy file "KSSdkConfig.plist", a page's local storage, the bundle's information and string tables and
// the libraries' configuration files.
inline constexpr std::uint64_t kMaxPropertyListFileLength = 16 * kMiB;
// The share cache's index: about 80 bytes an entry (the launch is measured with 10,000 entries).
inline constexpr std::uint64_t kMaxCacheIndexFileLength = 32 * kMiB;
// One share cache entry: a keyed archive, or a picture as large as the network hands over.
inline constexpr std::uint64_t kMaxCacheEntryFileLength = 32 * kMiB;
// One pasteboard of the pasteboard store: the messages apps hand each other carry at most 10 MB of file data and a
// thumbnail each.
inline constexpr std::uint64_t kMaxPasteboardFileLength = 64 * kMiB;
// Pictures read from files (the share picture Documents "0.png", the bundle's pictures) and sounds.
inline constexpr std::uint64_t kMaxPictureFileLength = 32 * kMiB;
inline constexpr std::uint64_t kMaxSoundFileLength = 32 * kMiB;
// A document the open-in menu hands to another app (the application offers its share picture).
inline constexpr std::uint64_t kMaxDocumentFileLength = 32 * kMiB;
// Pages and the scripts they link, read from the bundle or a file URL.
inline constexpr std::uint64_t kMaxPageFileLength = 16 * kMiB;
// The host's control script, from a file or standard input: a person's script is a few kilobytes; this holds some
// 50,000 commands.
inline constexpr std::uint64_t kMaxControlScriptLength = 1 * kMiB;
// The analytics store's database, its rollback journal and its write-ahead log: the store keeps at most 1,024 events
// of about a kilobyte each, a few megabytes with its indexes (only SQLite opens them in the application; avatar-tool
// analytics reads and copies them within this limit).
inline constexpr std::uint64_t kMaxAnalyticsStoreFileLength = 64 * kMiB;
// A few bytes of text: the vendor identifier, the system's time zone name.
inline constexpr std::uint64_t kMaxSmallTextFileLength = 4 * kKiB;
// The copies of one file kept aside (files.h, keepAside: a damaged file, one over its limit, or what stood where a
// file is written): at most this many, and this many bytes together. Past the bound the oldest copies are removed (all
// of them when the newest alone is larger: the newest is always kept, as its move takes no room it did not have). A
// writer that keeps putting a file over its limit in place costs at most this much of the disk, or the size of its
// last file.
inline constexpr std::size_t kMaxCopiesKeptAside = 3;
inline constexpr std::uint64_t kMaxBytesKeptAside = 1024 * kMiB;
// Readers that take a bounded piece of a file of any length (the last half megabyte of a log being trimmed).
inline constexpr std::uint64_t kAnyFileLength = std::numeric_limits<std::uint64_t>::max();

}  // namespace platform
