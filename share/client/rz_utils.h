#pragma once
// The share-service client's utilities: MD5 text, Base64 text, URL escaping, JSON text both ways, and the client's
// switchable debug log.
//
// The debug log (outLog) writes nothing until setOpenLog(true) (the application never turns it on). A line is written
// as one console event (platform::consoleLog) holding exactly:
//   "[HH:mm:ss.SSS(%5d)] - " with the clock time in the local time zone and the kernel thread id, then
//   the message (prefix, a space and the message when a non-empty prefix is set), every "%%" of it doubled, then " \n".
// A missing format writes the header and "nil\n".
//
// The two JSON wrappers always write their failure line to the console, whether the log is on or not:
//   "-JSONFragment failed. Error trace is: <trace>" and "-JSONValue failed. Error trace is: <trace>".
//
// Everything here is safe to call from any thread.

#include "platform/core/value.h"

#include <optional>
#include <string>
#include <string_view>

class RZUtils {
public:
    // The one instance (the switch and the prefix live in it).
    static RZUtils& sharedInstance();
    RZUtils(const RZUtils&) = delete;
    RZUtils& operator=(const RZUtils&) = delete;

    static void setOpenLog(bool on);
    static bool openLog();
    static void setPrefix(std::string prefix);
    static std::string prefix();

    // printf-style format (C locale); writes one debug line when the log is on.
    static void outLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // MD5 of the text's bytes up to the first NUL, as 32 upper-case hexadecimal characters.
    static std::string md5Value(std::string_view text);
    // RFC 4648 Base64 with "=" padding and no line breaks.
    static std::string base64EncodeData(const platform::Bytes& data);
    // The JSON text of any value (strings and numbers too), or nothing.
    static std::optional<std::string> JSONFragment(const platform::Value& value);
    // The dictionary or array the text holds, or nothing (a bare number or string is refused).
    static std::optional<platform::Value> JSONValue(std::optional<std::string_view> text);
    // Percent-escapes the UTF-8 bytes of everything but ASCII letters, digits and "-", ".", "_", "~".
    static std::string urlEncode(std::string_view text);
    static const char* utilsVersion() { return "1.2.4"; }

private:
    RZUtils() = default;
};
