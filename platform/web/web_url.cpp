/*
 * Cuts URL text into its parts and builds reference resolution, host and origin names, and file
 * path conversion on that cut. The functions keep no shared state: each takes text, parses it
 * afresh where it needs the parts, and returns new strings. Scheme tests go through urlScheme,
 * which lower-cases, because parseURL keeps the letters as written. Resolving goes from two parsed
 * URLs through the path merge and the dot-segment removal back to text.
 */
#include "platform/web/web_url.h"

#include "platform/core/text.h"

#include <cctype>
#include <vector>

namespace platform::web {

namespace {

// std::tolower is undefined for negative values other than EOF, hence the cast of each char to
// unsigned char first.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Length of the scheme at the start of the text (without the ':'), or 0 when there is none.
std::size_t schemeLength(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') return i;
        // A character that no scheme may hold ends the search, so the colon in "a/b:c" is left to
        // the path.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string> output;
    std::string input(path);
    bool absolute = !input.empty() && input[0] == '/';
    std::vector<std::string> segments;
    std::size_t start = absolute ? 1 : 0;
    // Splits at each slash and keeps empty pieces: "/a/b/" gives "a", "b" and "". The empty last
    // piece is what preserves a trailing slash when the segments are joined again.
    while (true) {
        std::size_t slash = input.find('/', start);
        segments.push_back(input.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    bool trailingSlash = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        bool last = i + 1 == segments.size();
        if (segment == ".") {
            if (last) trailingSlash = true;
        } else if (segment == "..") {
            // A ".." above the root has nothing to remove and is dropped: "/../a" becomes "/a".
            if (!output.empty()) output.pop_back();
            if (last) trailingSlash = true;
        } else {
            output.push_back(segment);
            trailingSlash = false;
        }
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (i) result += '/';
        result += output[i];
    }
    // "/a/b/.." leaves "a" and needs the slash to become "/a/". With no segment left the result is
    // already "/", and another slash would make "//".
    if (trailingSlash && !output.empty()) result += '/';
    return result;
}

std::string mergePaths(const URLParts& base, std::string_view referencePath) {
    if (base.authority && base.path.empty()) return "/" + std::string(referencePath);
    std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(referencePath);
    return base.path.substr(0, slash + 1) + std::string(referencePath);
}

}  // namespace

// Presence decides, not length: an empty query that was present still writes its "?", so parsed
// text comes back unchanged.
std::string URLParts::text() const {
    std::string out;
    if (!scheme.empty()) out += scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

URLParts parseURL(std::string_view url) {
    URLParts parts;
    std::size_t i = schemeLength(url);
    if (i) {
        parts.scheme = std::string(url.substr(0, i));
        ++i;
    }
    std::string_view rest = url.substr(i);
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        std::size_t end = rest.find('/', 2);
        parts.authority = std::string(rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    parts.path = std::string(rest);
    return parts;
}

std::string urlScheme(std::string_view url) { return lower(url.substr(0, schemeLength(url))); }

std::string resolveURL(std::string_view base, std::string_view reference) {
    if (schemeLength(reference)) return std::string(reference);
    URLParts b = parseURL(base);
    URLParts r = parseURL(reference);
    URLParts t;
    t.scheme = b.scheme;
    if (r.authority) {
        t.authority = r.authority;
        t.path = removeDotSegments(r.path);
        t.query = r.query;
    } else {
        t.authority = b.authority;
        if (r.path.empty()) {
            t.path = b.path;
            // A reference of "?" alone has a present but empty query, which replaces the base's
            // query; a reference without one inherits it.
            t.query = r.query ? r.query : b.query;
        } else {
            t.path = removeDotSegments(r.path[0] == '/' ? r.path : mergePaths(b, r.path));
            t.query = r.query;
        }
    }
    t.fragment = r.fragment;
    return t.text();
}

std::string withoutFragment(std::string_view url) {
    std::size_t hash = url.find('#');
    return std::string(url.substr(0, hash));
}

std::string urlHost(std::string_view url) {
    URLParts parts = parseURL(url);
    if (!parts.authority) return {};
    std::string_view authority = *parts.authority;
    // The last "@" ends the user information, so an earlier "@" inside it does not cut the host
    // short.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.starts_with("[")) {  // IPv6 literal
        std::size_t close = authority.find(']');
        // The brackets stay in the result, since the colons inside them are not port separators:
        // "[::1]:80" gives "[::1]".
        return lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

std::string originIdentifier(std::string_view url) {
    std::string scheme = urlScheme(url);
    if (scheme == "file") return "file__0";
    if (scheme != "http" && scheme != "https") return {};
    URLParts parts = parseURL(url);
    if (!parts.authority) return {};
    std::string host = urlHost(url);
    if (host.empty()) return {};
    std::string_view authority = *parts.authority;
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::size_t colon = authority.rfind(':');
    std::size_t close = authority.rfind(']');
    int port = 0;
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
        port = intValue(authority.substr(colon + 1));
        if ((scheme == "http" && port == 80) || (scheme == "https" && port == 443)) port = 0;
    }
    // Characters that cannot appear in a file name are replaced.
    for (char& c : host)
        if (c == '/' || c == '\\' || c == ':' || c == '[' || c == ']') c = '_';
    return scheme + "_" + host + "_" + std::to_string(port);
}

std::optional<std::filesystem::path> filePathFromURL(std::string_view url) {
    if (urlScheme(url) != "file") return std::nullopt;
    URLParts parts = parseURL(url);
    if (parts.authority && !parts.authority->empty() && lower(*parts.authority) != "localhost") return std::nullopt;
    if (parts.path.empty() || parts.path[0] != '/') return std::nullopt;
    // Unescaping follows the parse, so an escaped "#" (%23) stays part of the path instead of
    // starting a fragment.
    std::optional<std::string> decoded = percentUnescape(parts.path);
    if (!decoded) return std::nullopt;
    return std::filesystem::path(*decoded);
}

std::string fileURLFromPath(const std::filesystem::path& path) {
    // A relative path is taken from the current directory, and "." and ".." are removed by text
    // alone, without following symbolic links.
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    return "file://" + percentEscape(absolute, std::string(kAsciiLettersAndDigits) + "-._~/");
}

}  // namespace platform::web
