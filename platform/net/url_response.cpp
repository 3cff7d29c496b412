/*
 * Derives values from a response's header fields and builds the loader's errors. The media type,
 * charset and length all start from the same header lookup and are parsed afresh on each call, so
 * they follow later changes to the fields. A missing or unusable header gives an empty string or
 * -1, not a failure.
 */
#include "platform/net/url_response.h"
#include "platform/net/url_error.h"

#include "platform/core/text.h"

#include <charconv>

namespace platform {

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view field) const {
    for (auto it = headerFields.rbegin(); it != headerFields.rend(); ++it)
        if (equalsIgnoringCase(it->first, field)) return it->second;
    return std::nullopt;
}

std::string URLResponse::mimeType() const {
    std::string type = valueForHTTPHeaderField("Content-Type").value_or("");
    // Without a ';' find gives npos, and substr then takes the whole text.
    return asciiLowercase(trimWhitespace(std::string_view(type).substr(0, type.find(';'))));
}

std::string URLResponse::textEncodingName() const {
    std::string type = valueForHTTPHeaderField("Content-Type").value_or("");
    std::string_view rest(type);
    // Each round drops everything through the next ';', the first one dropping the media type. For
    // "text/html; a=b; charset=UTF-8" the rounds read " a=b", then " charset=UTF-8". Since the
    // text shrinks before either continue, the loop ends.
    for (std::size_t semicolon = rest.find(';'); semicolon != std::string_view::npos; semicolon = rest.find(';')) {
        rest.remove_prefix(semicolon + 1);
        std::string_view parameter = rest.substr(0, rest.find(';'));
        std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (asciiLowercase(trimWhitespace(parameter.substr(0, equals))) != "charset") continue;
        std::string value = trimWhitespace(parameter.substr(equals + 1));
        // The size check keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::int64_t URLResponse::expectedContentLength() const {
    std::optional<std::string> text = valueForHTTPHeaderField("Content-Length");
    if (!text) return -1;
    // from_chars doesn't skip leading whitespace, so it has to be trimmed first.
    std::string digits = trimWhitespace(*text);
    std::int64_t length = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    // from_chars stops at the first character that isn't a digit, so "12abc" parses as 12 and only
    // the end check rejects it. Empty text and overflow set the error, while "-5" parses and needs
    // the sign check.
    if (error != std::errc() || end != digits.data() + digits.size() || length < 0) return -1;
    return length;
}

URLLoadError makeURLError(int code, std::string failingURL) {
    // Codes without a case below, such as -1100, keep their number but carry this text.
    const char* text = "An unknown error occurred.";
    switch (code) {
        case kURLErrorCancelled: text = "cancelled"; break;
        case kURLErrorBadURL: text = "bad URL"; break;
        case kURLErrorTimedOut: text = "The request timed out."; break;
        case kURLErrorUnsupportedURL: text = "unsupported URL"; break;
        case kURLErrorCannotFindHost: text = "A server with the specified hostname could not be found."; break;
        case kURLErrorCannotConnectToHost: text = "Could not connect to the server."; break;
        case kURLErrorNetworkConnectionLost: text = "The network connection was lost."; break;
        case kURLErrorHTTPTooManyRedirects: text = "too many HTTP redirects"; break;
        case kURLErrorNotConnectedToInternet: text = "The Internet connection appears to be offline."; break;
        case kURLErrorSecureConnectionFailed:
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case kURLErrorServerCertificateUntrusted: text = "The certificate for this server is invalid."; break;
        case kURLErrorDataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
        default: break;
    }
    return URLLoadError{Error{kURLErrorDomain, code, text}, std::move(failingURL)};
}

}  // namespace platform
