#pragma once
// The parts of a URL that the JY and Plaza apps open in the application, as both decoders read them: scheme, host
// (without user information or port, case kept), path, and the raw query pairs in order (components without "="
// skipped; the key ends at the first "="; nothing is unescaped).
//
// And the one reader of parameters that follow a separator in a URL's text (the sign-in replies' "?", the JY share
// page's "?#"): split at "&"; a piece counts only when it splits at "=" into exactly two parts with a non-empty key;
// key and value are percent-unescaped as UTF-8 ("+" stays "+"), and a piece whose escapes cannot be undone is
// skipped; a later key replaces an earlier one. No separator in the text: no parameters.

#include "platform/core/value.h"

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

// The parameters after the first occurrence of `separator` (none for an empty separator).
platform::Dictionary parametersAfterSeparator(const std::string& text, const std::string& separator);
