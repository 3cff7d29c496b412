#pragma once
// A clean share client for each test: a fresh home folder (user defaults, document list), the virtual clock, every
// singleton of the client and its platform registry back to its state at creation, fixed device data, and the
// client's logging off.

#include "platform/core/log.h"
#include "platform/foundation/endpoints.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/op_analytics.h"
#include "share/client/protocol.h"
#include "share/client/ravazivu_cryptor.h"
#include "share/client/rz_cache.h"
#include "share/client/zaz_cache_manager.h"
#include "share/client/user_manager.h"
#include "share/platforms/share_config.h"
#include "share/platforms/sns_handler.h"
#include "share/platforms/sns_platform.h"
#include "share/platforms/toaster.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

inline constexpr const char* kShareAppKey = "9c41e07b2d6a58f3e1b0c7d4";

inline ZAZDeviceData fixedDeviceData() {
    ZAZDeviceData data;
    data.mac = "02:00:00:00:00:01";
    data.slotudid = "9f89c84a559f573636a47ff8daed0d3300000000";
    data.access = "WiFi";
    data.model = "iPhone5,2";
    return data;
}

// Puts the client and its registry back to their state at creation.
inline void resetShareClient() {
    ZAZDataManagerSet::shareInstance().reset();
    ZAZUserManager::shareInstance().reset();
    RZCache::resetCurrentCacheForTesting();
    ZAZCacheManager::resetForTesting();
    RAVazivuSnsPlatformManager::sharedInstance().reset();
    RAVazivuConfigInternal::shareInstance().reset();
    RAVazivuToasterSettings::getSharedSettings() = RAVazivuToasterSettings{};
    RAVazivuToasterSettings::getSharedSettings().gravity = kRAVazivuToastGravityTop;
    RAVazivuSnsHandler::shareInstance().reset();
    RAVazivuCryptor::resetSharedInstanceForTesting();
    ZAZProtocol::sharedInstance().reset();
    RAVazivuOpAnalytics::shareInstance().reload();
    setClientLogging(false, "");
}

class ShareFixture : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::VirtualClock::installNew(1.4e9);
        ASSERT_TRUE(platform::Home::set(home.path()).ok());
        platform::UserDefaults::resetStandard();
        setDeviceDataProvider(fixedDeviceData);
        resetShareClient();
    }
    void TearDown() override {
        platform::clearEndpointOverrides();
        resetShareClient();
        setDeviceDataProvider(nullptr);
        platform::UserDefaults::resetStandard();
        platform::Clock::install(nullptr);
    }

    TempDir home;
    std::shared_ptr<platform::VirtualClock> clock;
};

}  // namespace testsupport
