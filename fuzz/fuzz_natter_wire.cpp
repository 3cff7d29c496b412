// Feeds arbitrary bytes to the Natter client's incoming path: the bytes become the general pasteboard's "content",
// then the incoming transport reads the message of the registered app id and every incoming conversion runs on it
// (and on every other dictionary entry); the same bytes then go through NTApi::handleOpenURL to a delegate that
// reads what it is given. Nothing may crash, whatever another app wrote.
#include "natter/app_communicate.h"
#include "natter/app_communicate_data.h"
#include "natter/nt_api.h"
#include "platform/plist/property_list.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/device.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kAppId = "nt7b15e2c90f4a6d31";

void readAll(const std::shared_ptr<NTMediaMessage>& message) {
    if (!message) return;
    volatile std::size_t sink = message->title().value_or("").size() + message->thumbData().value_or(platform::Bytes()).size();
    (void)sink;
}

void convertEverything(const AppCommunicateData& data) {
    (void)data.DataToReq();
    (void)data.DataToResp();
    readAll(data.mediaMessage());
    (void)data.textMessage();
    (void)data.mediaInternalMessage();
    (void)data.authRequest();
}

class ReadingDelegate : public NTApiDelegate {
public:
    bool respondsToOnReq() const override { return true; }
    void onReq(const std::shared_ptr<BaseReq>& request) override {
        if (auto show = std::dynamic_pointer_cast<ShowMessageFromNTReq>(request)) readAll(show->message());
    }
    bool respondsToOnResp() const override { return true; }
    void onResp(const std::shared_ptr<BaseResp>& response) override { (void)response->errCode(); }
};

std::filesystem::path& storeFolder() {
    static std::filesystem::path folder;
    return folder;
}

bool setUp() {
    // The general pasteboard is a file that every write flushes: keep the store in memory when the system offers it.
    std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/fuzz_natter_wire-XXXXXX"
                                                                      : "/tmp/fuzz_natter_wire-XXXXXX";
    if (!::mkdtemp(folder.data())) std::abort();
    storeFolder() = folder;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(storeFolder(), ec);
    });
    platform::Pasteboard::setStoreFolder(folder);
    (void)platform::Device::select("iphone5-ios7");
    NTApi::registerApp(std::string(kAppId));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = setUp();
    (void)ready;
    const platform::Bytes bytes(data, size);
    auto general = platform::Pasteboard::general();

    if (auto value = platform::readPropertyList(bytes.view()); value && value->isDictionary()) {
        for (const auto& [key, entry] : *value->dictionaryIf()) {
            if (const platform::Dictionary* dict = entry.dictionaryIf()) convertEverything(AppCommunicateData(*dict));
        }
    }
    if (!general->setData(bytes, "content")) return 0;
    if (auto record = AppCommunicate::appCommunicateDataForAppID(std::string(kAppId))) convertEverything(*record);

    if (!general->setData(bytes, "content")) return 0;
    (void)NTApi::handleOpenURL(std::string(kAppId) + "://fuzz", std::make_shared<ReadingDelegate>());
    return 0;
}
