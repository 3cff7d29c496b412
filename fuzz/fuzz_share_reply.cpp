// Feeds arbitrary reply bodies to the share client's reply road: decipher, JSON, and the reply parser for the bar
// (3), accounts (10) and friends (12) actions, plus the same bytes read as JSON directly (so that every payload shape
// reaches the parser, not only those that survive the cipher).
#include "platform/foundation/files.h"
#include "platform/runloop/clock.h"
#include "share/client/data_manager.h"
#include "share/client/entity_factory.h"
#include "share/client/ravazivu_cryptor.h"
#include "share/client/rz_utils.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

void feed(const std::optional<platform::Value>& envelope) {
    auto& parser = ZAZEntityFactory::sharedInstance();
    RAVazivuJobParams params;
    params.values.set("displayName", "sina");
    for (int action : {3, 10, 12}) {
        parser.setConfig(action);
        parser.saveObjects(envelope, params);
        (void)parser.makeResponse(envelope);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        auto home = std::filesystem::temp_directory_path() / "fuzz_share_reply_home";
        std::filesystem::create_directories(home);
        (void)platform::Home::set(home);
        // This thread is the main thread: the cache's index saves run on it, on the virtual clock.
        platform::VirtualClock::installNew(0);
        ZAZDataManagerSet::shareInstance().setAppkey("9c41e07b2d6a58f3e1b0c7d4");
        return true;
    }();
    (void)ready;
    static RAVazivuCryptor cryptor("9c41e07b2d6a58f3e1b0c7d4");
    std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<platform::Value> envelope;
    if (auto plain = cryptor.AES128Decrypt(text)) envelope = RZUtils::JSONValue(*plain);
    feed(envelope);
    feed(RZUtils::JSONValue(text));
    return 0;
}
