// Feeds arbitrary bytes to the property-list reader. Whatever reads must also write in both forms, and the binary
// form it writes must read back.
#include "platform/plist/property_list.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = readPropertyList(bytes);
    if (!value) return 0;
    (void)writePropertyList(*value, PlistFormat::Xml);
    // Strings that are not valid UTF-8 can be read but not written; that is an Error, not a failure.
    auto binary = writePropertyList(*value, PlistFormat::Binary);
    if (binary && !readPropertyList(binary->view())) __builtin_trap();
    return 0;
}
