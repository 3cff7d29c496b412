#pragma once
// Helpers of JY messaging: URL opening through the system and Base64 in the standard alphabet with "=" padding and
// no line breaks.

#include "platform/core/value.h"

#include <optional>
#include <string>
#include <string_view>

struct JYOpenApiUtility {
    // NO for an empty URL, else the system's answer.
    static bool canOpenURL(const std::string& url);
    // -1 for an empty URL; 0 when the system could open it and did, -1 otherwise (logged "unable to open url:%s" when
    // the system cannot open it).
    static int openURL(const std::string& url);

    static std::string base64EncodedStringWithData(const platform::Bytes& data);
    static std::string base64EncodedStringWithUTF8String(std::string_view text);
    // Characters outside the alphabet (line breaks, spaces) are skipped. Nothing when the rest is empty or not a
    // multiple of 4 long, or when "=" appears anywhere but as the last one or two characters.
    static std::optional<platform::Bytes> dataWithBase64EncodedString(std::string_view text);
    // The decoded bytes as text; nothing when they do not decode or are not valid UTF-8.
    static std::optional<std::string> UTF8StringWithBase64String(std::string_view text);
};
