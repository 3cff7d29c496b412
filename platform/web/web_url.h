#pragma once
// URL text helpers for pages: reading the parts of a URL, resolving a reference against a document's URL, the origin
// a page belongs to, and file URLs. URLs are handled as the text they are; nothing here normalises an absolute URL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::web {

// The parts of a URL (RFC 3986 generic syntax). `scheme` is empty for a relative reference.
struct URLParts {
    std::string scheme;                    // as written (not lower-cased)
    std::optional<std::string> authority;  // after "//", when present
    std::string path;
    std::optional<std::string> query;      // after "?", without it
    std::optional<std::string> fragment;   // after "#", without it

    std::string text() const;  // the parts put back together
};

URLParts parseURL(std::string_view url);

// The scheme in lower case, or empty when the text has none (a relative reference).
std::string urlScheme(std::string_view url);

// The reference resolved against the base (RFC 3986, section 5.2). A reference that has a scheme comes back
// unchanged.
std::string resolveURL(std::string_view base, std::string_view reference);

// The URL without its fragment.
std::string withoutFragment(std::string_view url);

// The host of a URL with an authority (without user information and port), lower-cased; empty otherwise.
std::string urlHost(std::string_view url);

// The name of the origin a document at `url` belongs to, usable as a file name: "http_example.com_0",
// "https_example.com_8443" (port 0 for the scheme's default), "file__0". Empty for an opaque origin (about:blank,
// unknown schemes), which has no storage of its own.
std::string originIdentifier(std::string_view url);

// The file system path of a "file:" URL (percent escapes decoded; query and fragment ignored), or nothing when the
// URL is not a local file URL.
std::optional<std::filesystem::path> filePathFromURL(std::string_view url);
// "file://" followed by the absolute path, percent-escaped except for unreserved characters and "/".
std::string fileURLFromPath(const std::filesystem::path& path);

}  // namespace platform::web
