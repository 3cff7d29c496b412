// Feeds arbitrary text to the log's redaction and cutting, which every log line goes through and which see what
// servers and other apps send (URLs, replies, script arguments). Neither may read past the text; a redacted text keeps
// what it does not redact, so redacting it again changes nothing; a short text is shown redacted as it is, a long one
// cut to its limit plus the size note.
#include "platform/core/log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string redacted = platform::redactSecretsForLog(text);
    if (platform::redactSecretsForLog(redacted) != redacted) __builtin_trap();
    const std::string cut = platform::summarizeForLog(text, 64);
    if (redacted.size() <= 64 ? cut != redacted : cut.size() > 64 + 40) __builtin_trap();
    return 0;
}
