/*
 * Gives the client its text helpers and its debug log. The log's switch and prefix are globals of
 * this unit, one atomic and one under a mutex, so the static methods need no instance. Each JSON
 * call makes its own codec object, so the trace it logs belongs to that call alone.
 */
#include "share/client/rz_utils.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/crypto/crypto.h"
#include "share/client/rz_base64.h"
#include "share/client/rz_protocol_data.h"
#include "share/client/rzlx_json.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include <unistd.h>

namespace {

std::atomic<bool> gOpenLog{false};
std::mutex gPrefixMutex;
std::string gPrefix;

// Works on pairs from the left: "%%%" becomes five signs, the pair doubled and the odd one copied,
// while "50%" stays as it is.
std::string doublePercents(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "%%") == 0) {
            out += "%%%%";
            // Steps over the pair's second sign, which would otherwise be read again.
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace

RZUtils& RZUtils::sharedInstance() {
    static RZUtils instance;
    return instance;
}

void RZUtils::setOpenLog(bool on) { gOpenLog.store(on); }
bool RZUtils::openLog() { return gOpenLog.load(); }

void RZUtils::setPrefix(std::string prefix) {
    std::lock_guard lock(gPrefixMutex);
    gPrefix = std::move(prefix);
}

std::string RZUtils::prefix() {
    // The copy is made under the lock, so a concurrent setPrefix cannot change it midway.
    std::lock_guard lock(gPrefixMutex);
    return gPrefix;
}

void RZUtils::outLog(const char* format, ...) {
    if (!openLog()) return;
    std::string text = platform::format("[%s(%5d)] - ", RZProtocolData::timeMSString().c_str(),
                                        static_cast<int>(gettid()));
    if (!format) {
        platform::consoleLog(text + "nil\n");
        return;
    }
    va_list args;
    va_start(args, format);
    std::string message = platform::vformat(format, args);
    va_end(args);
    const std::string linePrefix = prefix();
    // Joined after formatting, so a "%d" in the prefix is printed as text; its "%%" pairs are
    // still doubled below.
    if (!linePrefix.empty()) message = linePrefix + " " + message;
    platform::consoleLog(text + doublePercents(message) + " \n");
}

std::string RZUtils::md5Value(std::string_view text) {
    // Without a NUL, find gives npos and substr keeps the whole text; "ab\0c" hashes as "ab".
    return platform::md5Hex(text.substr(0, text.find('\0')), platform::HexCase::Upper);
}

std::string RZUtils::base64EncodeData(const platform::Bytes& data) {
    static const auto encoding = RZStringEncoding::rfc4648Base64StringEncoding();  // read-only after it is made
    return encoding->encode(data);
}

std::optional<std::string> RZUtils::JSONFragment(const platform::Value& value) {
    RZLXJsonWriter writer;
    auto text = writer.stringWithFragment(value);
    if (!text) platform::consoleLog("-JSONFragment failed. Error trace is: " + writer.errorTraceDescription());
    return text;
}

std::optional<platform::Value> RZUtils::JSONValue(std::optional<std::string_view> text) {
    RZLXJsonParser parser;
    auto value = parser.objectWithString(text);
    if (!value) platform::consoleLog("-JSONValue failed. Error trace is: " + parser.errorTraceDescription());
    return value;
}

std::string RZUtils::urlEncode(std::string_view text) {
    // Built once; characters outside this set are escaped, so "a b" becomes "a%20b".
    static const std::string unescaped = std::string(platform::kAsciiLettersAndDigits) + "-._~";
    return platform::percentEscape(text, unescaped);
}
