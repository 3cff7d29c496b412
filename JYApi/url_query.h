#pragma once
// The parts of a URL that the JY and Plaza apps open in the application, as both decoders read them: scheme, host
// (without user information or port, case kept), path, and the raw query pairs in order (components without "="
// skipped; the key ends at the first "="; nothing is unescaped).

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AppURLParts {
    std::string scheme;
    std::string host;
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
};

// Nothing for text that is not an absolute URL.
std::optional<AppURLParts> parseAppURL(const std::string& url);
