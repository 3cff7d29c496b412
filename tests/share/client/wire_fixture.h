#pragma once
// The fixture of the share client's tests against the fake share service: the share fixture (virtual clock, fresh
// home and stores), a fake service as the "share" endpoint, a fresh HTTP client, and the application key.

#include "platform/net/url_connection.h"
#include "share/client/data_manager.h"
#include "share/client/job_transport.h"
#include "share/client/protocol.h"
#include "tests/support/fake_share_service.h"
#include "tests/support/share_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wiretest {

using testsupport::FakeShareService;
using testsupport::kShareAppKey;

class WireTest : public testsupport::ShareFixture {
protected:
    void SetUp() override {
        ShareFixture::SetUp();
        fake = std::make_unique<FakeShareService>(kShareAppKey);
        platform::setEndpointOverride("share", fake->baseURL());
        ZAZProtocol::sharedInstance().reset();
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        ZAZDataManagerSet::shareInstance().setAppkey(kShareAppKey);
    }
    void TearDown() override {
        fake->releaseHangs();
        platform::runMainLoopUntilNetworkIdle(5);
        RAVazivuHttpClient::resetSharedInstanceForTesting();
        fake.reset();
        ShareFixture::TearDown();
    }
    static void settle() { ASSERT_TRUE(platform::runMainLoopUntilSettled(20)); }
    static RAVazivuCompletion record(std::vector<RAVazivuResponseEntity>& into) {
        return [&into](const RAVazivuResponseEntity& response) { into.push_back(response); };
    }

    std::unique_ptr<FakeShareService> fake;
};

}  // namespace wiretest
