#pragma once
// The base of the Natter tests: a virtual clock, a device profile, a pasteboard store of its own in a temporary
// folder, the app registry as the application's URL opener, and the Natter client's process-wide state forgotten
// before and after each case. Helpers read the pasteboards the way the other app would.

#include "natter/natter_api_util.h"
#include "natter/nt_api.h"
#include "natter/nt_api_register.h"
#include "natter/nt_message.h"
#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/ui_reset.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nattertest {

inline constexpr const char* kAppId = "nt7b15e2c90f4a6d31";
// 2026-01-01 00:00:00 UTC, in seconds since 1970.
inline constexpr long kStartUnix = 1767225600;

class NatterTest : public ::testing::Test {
protected:
    virtual std::string deviceName() const { return "iphone5-ios7"; }

    void SetUp() override {
        clock = platform::VirtualClock::installNew(platform::Date::fromUnix(kStartUnix).sinceReference);
        (void)platform::RunLoop::main();
        platform::resetUserInterface();
        ASSERT_TRUE(platform::Device::select(deviceName()).ok());
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(dir / "pasteboards");
        platform::AppRegistry::shared().reset();
        platform::AppRegistry::shared().installUrlOpener();
        resetNatter();
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle();
        resetNatter();
        platform::AppRegistry::shared().reset();
        platform::resetUserInterface();
        platform::Pasteboard::resetForTesting();
        (void)platform::Device::select("iphone5-ios7");
    }
    static void resetNatter() {
        NatterApiUtil::resetCachesForTesting();
        NTApi::resetForTesting();
        NTApiRegister::setBundleForTesting(nullptr);
    }

    // The decoded "content" of a pasteboard (nothing when it is missing or no property list).
    static std::optional<platform::Value> content(const std::shared_ptr<platform::Pasteboard>& board) {
        if (!board) return std::nullopt;
        auto bytes = board->dataForPasteboardType("content");
        if (!bytes) return std::nullopt;
        auto value = platform::readPropertyList(bytes->view());
        if (!value) return std::nullopt;
        return std::move(*value);
    }
    static std::optional<platform::Value> content(const std::string& name) {
        return content(platform::Pasteboard::withName(name, false));
    }
    static std::optional<platform::Bytes> rawContent(const std::string& name) {
        auto board = platform::Pasteboard::withName(name, false);
        return board ? board->dataForPasteboardType("content") : std::nullopt;
    }
    static void putContent(const std::string& name, const platform::Value& value) {
        auto board = platform::Pasteboard::withName(name, true);
        ASSERT_TRUE(board);
        ASSERT_TRUE(board->setPersistent(true).ok());
        auto bytes = platform::writePropertyList(value, platform::PlistFormat::Binary);
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(board->setData(*bytes, "content").ok());
    }
    // The change counts of the Natter pasteboards (0 for a missing one).
    static std::map<std::string, std::int64_t> changeCounts() {
        std::map<std::string, std::int64_t> counts;
        for (const char* name : {"general", "natter_data", "natter_file", "natter_register"}) {
            auto board = platform::Pasteboard::withName(name, false);
            counts[name] = board ? board->changeCount() : 0;
        }
        return counts;
    }
    static std::vector<std::string> openedURLs() {
        std::vector<std::string> urls;
        for (const auto& opened : platform::AppRegistry::shared().openedURLs()) urls.push_back(opened.url);
        return urls;
    }
    // The keys of a dictionary, in order.
    static std::vector<std::string> keys(const platform::Value& dict) {
        return dict.dictionaryIf() ? dict.dictionaryIf()->keys() : std::vector<std::string>{};
    }

    // A square picture of `side` pixels.
    static platform::ImagePtr square(int side) {
        std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4, 200);
        return *platform::Image::fromRgba(side, side, std::move(pixels));
    }
    // The request the editors send: a 160x160 thumbnail and the picture's bytes, to a chat.
    static std::shared_ptr<SendMessageToNTReq> editorsRequest(const platform::Bytes& picture, int scene = 0) {
        auto message = NTMediaMessage::message();
        message->setThumbImage(square(160));
        auto image = NTImageObject::object();
        image->setImageData(picture);
        message->setMediaObject(image);
        auto request = std::make_shared<SendMessageToNTReq>();
        request->setBText(false);
        request->setMessage(message);
        request->setScene(scene);
        return request;
    }

    testsupport::TempDir dir;
    std::shared_ptr<platform::VirtualClock> clock;
    platform::LogCapture log;
};

// The same on a device before iOS 7.
class NatterTestIos6 : public NatterTest {
protected:
    std::string deviceName() const override { return "iphone5-ios6"; }
};

// Records what the Natter client hands its delegate.
class RecordingDelegate : public NTApiDelegate {
public:
    bool respondsToOnReq() const override { return true; }
    void onReq(const std::shared_ptr<BaseReq>& request) override { requests.push_back(request); }
    bool respondsToOnResp() const override { return true; }
    void onResp(const std::shared_ptr<BaseResp>& response) override { responses.push_back(response); }

    std::vector<std::shared_ptr<BaseReq>> requests;
    std::vector<std::shared_ptr<BaseResp>> responses;
};

}  // namespace nattertest
