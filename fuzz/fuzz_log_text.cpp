// Feeds arbitrary text to the log's redaction and cutting, which every log line goes through and which see what
// servers and other apps send (URLs, replies, script arguments). Neither may read past the text; a redacted text keeps
// what it does not redact, so redacting it again changes nothing. A cut line redacts only the start of the text, yet
// must show exactly what cutting the whole redacted text shows (so that no secret across the cut shows in part), at
// cuts of every kind of length, with remembered secrets (some of which the seeds hold) in play.
#include "platform/core/log.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The whole text redacted, then cut as log.h describes.
std::string cutOfWhole(std::string_view text, const std::string& redacted, std::size_t limit) {
    if (redacted.size() <= limit) return redacted;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(redacted[cut]) & 0xC0) == 0x80) --cut;
    return redacted.substr(0, cut) + "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

// Remembered secrets, as a sign-in hands them to the log; the seeds hold some of them.
constexpr std::string_view kSecrets[] = {"tok-5f3a9e", "abab", "S3CRETVALUE"};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool remembered = [] {
        for (std::string_view secret : kSecrets) platform::addLogSecret(secret);
        return true;
    }();
    (void)remembered;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string redacted = platform::redactSecretsForLog(text);
    // Redacting again changes nothing, unless a remembered secret was taken out of a text around it (a "<redacted>"
    // in its place can end a name that now reads as a parameter's).
    bool holdsSecret = false;
    for (std::string_view secret : kSecrets) holdsSecret = holdsSecret || text.find(secret) != std::string_view::npos;
    if (!holdsSecret && platform::redactSecretsForLog(redacted) != redacted) __builtin_trap();
    for (std::size_t limit : {0, 1, 7, 30, 64, 200}) {
        const std::string cut = platform::summarizeForLog(text, limit);
        if (cut != cutOfWhole(text, redacted, limit)) __builtin_trap();
        if (redacted.size() <= limit ? cut != redacted : cut.size() > limit + 40) __builtin_trap();
    }
    return 0;
}
