/*
 * Reads URLs in two independent ways. parseAppURL lets the platform parser cut the URL and then
 * trims the authority and splits the query, leaving escapes alone; parametersAfterSeparator
 * searches the bare text and unescapes what it finds.
 */
#include "JYApi/url_query.h"

#include "platform/core/text.h"
#include "platform/web/web_url.h"

std::optional<AppURLParts> parseAppURL(const std::string& url) {
    const platform::web::URLParts parts = platform::web::parseURL(url);
    if (parts.scheme.empty()) return std::nullopt;
    AppURLParts result;
    result.scheme = parts.scheme;
    if (parts.authority) {
        std::string host = *parts.authority;
        if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
        // A colon with a "]" somewhere after it belongs to an IPv6 literal, not to a port:
        // "[::1]:80" becomes "[::1]", while "[::1]" stays whole.
        if (auto colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos) {
            host.erase(colon);
        }
        result.host = std::move(host);
    }
    result.path = parts.path;
    if (parts.query) {
        for (const std::string& component : platform::split(*parts.query, "&")) {
            const auto equals = component.find('=');
            if (equals == std::string::npos) continue;
            result.query.emplace_back(component.substr(0, equals), component.substr(equals + 1));
        }
    }
    return result;
}

platform::Dictionary parametersAfterSeparator(const std::string& text, const std::string& separator) {
    platform::Dictionary out;
    const auto at = text.find(separator);
    if (separator.empty() || at == std::string::npos) return out;
    for (const auto& part : platform::split(text.substr(at + separator.size()), "&")) {
        const auto pieces = platform::split(part, "=");
        // Stricter than parseAppURL: "a=b=c" makes three pieces and is dropped here, whereas there
        // it yields "a" with "b=c".
        if (pieces.size() != 2 || pieces[0].empty()) continue;
        const auto key = platform::percentUnescape(pieces[0]);
        const auto value = platform::percentUnescape(pieces[1]);
        if (key && value) out.set(*key, *value);
    }
    return out;
}
