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
