// Feeds arbitrary bytes to the block reader of written text arrays (the history screen reads the history file with
// it), a few bytes at a time and in larger blocks, and to readTextArray, which reads every form: whatever the block
// reader takes whole, readTextArray must read to the same texts, and the size of the blocks must not matter.
#include "platform/plist/property_list.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::optional<std::vector<std::string>> readInBlocks(std::string_view bytes, std::size_t block) {
    std::vector<std::string> texts;
    platform::XmlTextArrayReader reader([&](std::string_view text) { texts.emplace_back(text); });
    for (std::size_t at = 0; at < bytes.size(); at += block)
        if (!reader.feed(bytes.substr(at, block))) return std::nullopt;
    if (!reader.finish()) return std::nullopt;
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto texts = readInBlocks(bytes, 1);
    for (std::size_t block : {std::size_t{5}, std::size_t{4096}, size + 1})
        if (readInBlocks(bytes, block) != texts) __builtin_trap();
    if (!texts) return 0;
    const auto whole = platform::readTextArray(bytes);
    if (!whole || *whole != *texts) __builtin_trap();
    return 0;
}
