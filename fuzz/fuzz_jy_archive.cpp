// Feeds arbitrary bytes, as they could lie on a pasteboard, to the JY archive readers (content objects, messages,
// ad items) and to the Plaza exchange's reader (requests, responses and their message records), then checks the
// records that decoded.
#include "JYApi/jy_api_archive.h"
#include "JYApi/kestrel_api.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)unarchiveJYApiObject(bytes);
    if (auto message = unarchiveJYApiMessage(bytes); message && message->object()) {
        (void)archiveJYApiMessage(*message);
    }
    (void)unarchiveJYApiAdItem(bytes);

    registerKestrelApiArchiveClasses();
    auto object = platform::unarchiveObject(bytes, "object");
    (void)KestrelMessagePack::messageVaild(object);
    if (auto response = std::dynamic_pointer_cast<KestrelApiResp>(object)) {
        (void)KestrelMessagePack::dataWithKestrelReqMessage(response);
    }
    return 0;
}
