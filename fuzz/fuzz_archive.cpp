// Feeds arbitrary bytes to the keyed-archive decoder: plain trees, a registered class with every field kind, nested
// objects and lists of objects, under both top keys in use.
#include "platform/plist/keyed_archive.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace platform;

// Reads one field of each kind under fixed keys, so input naming this class reaches every typed
// decode call. The list and "next" hold further nodes, which makes decoding recursive.
class Node : public Codable {
public:
    std::string className() const override { return "FuzzNode"; }
    void encode(KeyedArchiver& archiver) const override { archiver.encodeObject("next", next); }

    static std::shared_ptr<Node> decode(KeyedUnarchiver& unarchiver) {
        auto node = std::make_shared<Node>();
        (void)unarchiver.decodeInt("int");
        (void)unarchiver.decodeBool("bool");
        (void)unarchiver.decodeDouble("double");
        (void)unarchiver.decodeString("string");
        (void)unarchiver.decodeBytes("bytes");
        (void)unarchiver.decodeDate("date");
        (void)unarchiver.decodeValue("value");
        (void)unarchiver.decodeObjects<Node>("list");
        // The one result that is kept, so decoded nodes form a chain; encode writes only this
        // field.
        node->next = unarchiver.decodeObject<Node>("next");
        return node;
    }

    std::shared_ptr<Node> next;
};

// Runs during static initialisation, before the first input, so the decoder can already resolve
// the name "FuzzNode".
[[maybe_unused]] const bool registered = [] {
    registerArchiveClass<Node>("FuzzNode");
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Each input is decoded six times, three ways under each top key. Results are dropped: the
    // target looks for crashes, not for particular values.
    for (std::string_view top : {"root", "object"}) {
        (void)unarchiveValue(bytes, top);
        (void)unarchiveObject(bytes, top);
        (void)unarchiveObject(bytes, top, substituteRegisteredAncestor());
    }
    return 0;
}
