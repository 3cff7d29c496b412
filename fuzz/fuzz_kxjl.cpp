// Feeds arbitrary bytes to the analytics reporter's JSON decoder, strict and with every option. Whatever parses must
// write back as JSON, and that text must parse again strictly.
#include "TAL/kxjl_decoder.h"
#include "TAL/kxjl_serializer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = size ? reinterpret_cast<const char*>(data) : "";
    for (unsigned options : {kKXJLParseOptionStrict, kKXJLParseOptionMask}) {
        KXJSONDecoder decoder(options);
        KXJLError error;
        KXJLObjectPtr object = decoder.objectWithUTF8String(bytes, size, &error);
        if (!object) {
            if (error.message.empty()) __builtin_trap();  // a refusal always says why
            continue;
        }
        auto text = JSONString(object);
        if (!text) __builtin_trap();
        KXJSONDecoder strict;
        if (!strict.objectWithUTF8String(text->data(), text->size())) __builtin_trap();
    }
    return 0;
}
