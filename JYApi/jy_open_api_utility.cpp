/*
 * Opens URLs through the platform application and converts between bytes and Base64 text. The
 * string functions wrap the byte functions, and decoding reports failure as an unset optional.
 */
#include "JYApi/jy_open_api_utility.h"

#include "JYApi/jy_api_log.h"

#include "platform/core/text.h"
#include "platform/ui/application.h"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the 6-bit value of a character, or -1 outside the alphabet; '=' also gives -1.
int alphabetIndex(char c) {
    const auto position = kAlphabet.find(c);
    return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

}  // namespace

bool JYOpenApiUtility::canOpenURL(const std::string& url) {
    return !url.empty() && platform::Application::shared().canOpenURL(url);
}

int JYOpenApiUtility::openURL(const std::string& url) {
    if (url.empty()) return -1;
    auto& app = platform::Application::shared();
    if (!app.canOpenURL(url)) {
        JYApiLog(__FILE__, __LINE__, "unable to open url:%s", url.c_str());
        return -1;
    }
    return app.openURL(url) ? 0 : -1;
}

std::string JYOpenApiUtility::base64EncodedStringWithData(const platform::Bytes& data) {
    std::string text;
    // Rounds up to whole groups of three: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        std::uint32_t chunk = std::uint32_t(data[i]) << 16;
        if (left > 1) chunk |= std::uint32_t(data[i + 1]) << 8;
        if (left > 2) chunk |= data[i + 2];
        text += kAlphabet[(chunk >> 18) & 63];
        text += kAlphabet[(chunk >> 12) & 63];
        // Missing input bytes become padding: one leftover byte ends in "==", two end in "=".
        text += left > 1 ? kAlphabet[(chunk >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[chunk & 63] : '=';
    }
    return text;
}

std::string JYOpenApiUtility::base64EncodedStringWithUTF8String(std::string_view text) {
    return base64EncodedStringWithData(platform::Bytes(std::string(text)));
}

std::optional<platform::Bytes> JYOpenApiUtility::dataWithBase64EncodedString(std::string_view text) {
    std::string kept;
    for (char c : text) {
        // Drops foreign characters such as line breaks before the length is checked.
        if (c == '=' || alphabetIndex(c) >= 0) kept += c;
    }
    // Empty input is a failure here, although encoding empty data gives an empty string.
    if (kept.empty() || kept.size() % 4 != 0) return std::nullopt;
    // Padding only at the very end, one or two characters of it.
    const auto firstPad = kept.find('=');
    // For four characters, "T===" fails the first test and "TQ=A" the second; "TQ==" passes.
    if (firstPad != std::string::npos && (firstPad < kept.size() - 2 || kept.back() != '=')) return std::nullopt;
    const std::size_t padding = firstPad == std::string::npos ? 0 : kept.size() - firstPad;
    std::string bytes;
    for (std::size_t i = 0; i < kept.size(); i += 4) {
        std::uint32_t chunk = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int value = kept[i + j] == '=' ? 0 : alphabetIndex(kept[i + j]);
            chunk = (chunk << 6) | std::uint32_t(value);
        }
        bytes += char((chunk >> 16) & 0xff);
        bytes += char((chunk >> 8) & 0xff);
        bytes += char(chunk & 0xff);
    }
    // Padding was decoded as zero bits, so its bytes are cut off: "TQ==" gives 3 bytes, less 2,
    // leaving "M".
    bytes.resize(bytes.size() - padding);
    return platform::Bytes(std::move(bytes));
}

std::optional<std::string> JYOpenApiUtility::UTF8StringWithBase64String(std::string_view text) {
    auto bytes = dataWithBase64EncodedString(text);
    // Bytes that decode but are not valid UTF-8 also count as failure.
    if (!bytes || !platform::isValidUtf8(bytes->view())) return std::nullopt;
    return bytes->str();
}
