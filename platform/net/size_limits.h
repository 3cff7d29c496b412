#pragma once
// The largest amounts of data the program takes from the network, in one place. A body over its limit fails the load
// with -1103 ("resource exceeds maximum size", kURLErrorDataLengthExceedsMaximum) and what was read is let go of;
// gunzip stops at its output limit the same way. The figures follow what the protocols carry: JSON replies are a few
// kilobytes, pictures and script packages a few megabytes.

#include <cstdint>

namespace platform {

// Every load unless its request says otherwise (URLRequest::maxBodyLength): JSON and form replies of the share
// service, the Open API, the policy and the collector, update checks, web pages.
inline constexpr std::int64_t kMaxReplyBodyLength = 4 * 1024 * 1024;
// Pictures (image downloads, the share picture) and script-package archives.
inline constexpr std::int64_t kMaxPictureBodyLength = 32 * 1024 * 1024;
inline constexpr std::int64_t kMaxPackageBodyLength = 32 * 1024 * 1024;
// What one gunzip may produce.
inline constexpr std::int64_t kMaxGunzipOutputLength = 32 * 1024 * 1024;

// Unpacking a script package: every listed file, the whole of them, and how many times larger than its compressed
// form an entry may be (text compresses well, a bomb by factors of a thousand).
inline constexpr std::int64_t kMaxPackageFileLength = 4 * 1024 * 1024;
inline constexpr std::int64_t kMaxPackageTotalLength = 16 * 1024 * 1024;
inline constexpr std::int64_t kMaxPackageEntryCount = 512;
inline constexpr std::int64_t kMaxPackageCompressionRatio = 100;
// The manifest, its signature and the package's "config.json".
inline constexpr std::int64_t kMaxPackageManifestLength = 256 * 1024;

}  // namespace platform
