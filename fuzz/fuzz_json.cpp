// Feeds arbitrary bytes to the shared JSON parser. Whatever parses must write back (compact, and sorted and
// human-readable), and the written text must parse to the same value.
#include "sdk_common/json_codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sdk::JsonParser parser("fuzz");
    (void)parser.objectWithString(text);
    auto value = parser.fragmentWithString(text);
    if (!value) {
        if (parser.errorTrace().empty()) __builtin_trap();  // a failure always says why
        return 0;
    }
    sdk::JsonWriter writer("fuzz");
    for (bool pretty : {false, true}) {
        writer.setHumanReadable(pretty);
        writer.setSortKeys(pretty);
        auto written = writer.stringWithFragment(*value);
        if (!written) __builtin_trap();
        auto again = parser.fragmentWithString(*written);
        if (!again || !(*again == *value)) __builtin_trap();
    }
    return 0;
}
