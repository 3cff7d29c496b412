/*
 * Looks up and edits a request's header list, a plain vector scanned from the front on each call,
 * so the first entry whose name matches is the one read, changed or erased.
 */
#include "platform/net/url_request.h"

#include "platform/core/text.h"

#include <algorithm>

namespace platform {

namespace {

// The deduced container type gives the const lookup a const iterator and the two editing methods
// one they can write and erase through.
auto findField(auto& fields, std::string_view field) {
    return std::find_if(fields.begin(), fields.end(),
                        [&](const auto& entry) { return equalsIgnoringCase(entry.first, field); });
}

}  // namespace

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    auto found = findField(httpHeaderFields, field);
    if (found == httpHeaderFields.end()) return std::nullopt;
    return found->second;
}

void URLRequest::setValueForHTTPHeaderField(std::string_view value, std::string_view field) {
    auto found = findField(httpHeaderFields, field);
    if (value.empty()) {
        if (found != httpHeaderFields.end()) httpHeaderFields.erase(found);
        return;
    }
    // Overwriting in place keeps the field's position and its first spelling: setting "accept"
    // after "Accept" leaves the name "Accept".
    if (found != httpHeaderFields.end())
        found->second = std::string(value);
    else
        httpHeaderFields.emplace_back(std::string(field), std::string(value));
}

void URLRequest::addValueForHTTPHeaderField(std::string_view value, std::string_view field) {
    auto found = findField(httpHeaderFields, field);
    if (found == httpHeaderFields.end())
        httpHeaderFields.emplace_back(std::string(field), std::string(value));
    else
        found->second += ", " + std::string(value);
}

}  // namespace platform
