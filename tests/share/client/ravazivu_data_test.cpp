// The share client's public objects: the application key, the shared social data and data service, the result record.

#include "share/client/ravazivu_data.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(RAVazivuData, AppKeyIsKeptAndLogged) {
    platform::LogCapture log;
    RAVazivuData::setAppKey("9c41e07b2d6a58f3e1b0c7d4");
    EXPECT_EQ(RAVazivuData::appKey(), "9c41e07b2d6a58f3e1b0c7d4");
    EXPECT_EQ(log.messages("share"), std::vector<std::string>{"setAppKey 9c41e07b2d6a58f3e1b0c7d4"});
    RAVazivuData::setAppKey("other");
    EXPECT_EQ(RAVazivuData::appKey(), "other");
}

TEST(RAVazivuDataService, OneDefaultServiceOnTheDefaultData) {
    std::vector<std::shared_ptr<RAVazivuDataService>> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = RAVazivuDataService::defaultDataService(); });
    for (auto& t : threads) t.join();
    for (auto& s : seen) EXPECT_EQ(s, RAVazivuDataService::defaultDataService());

    auto service = RAVazivuDataService::defaultDataService();
    EXPECT_EQ(service->socialData(), RAVazivuData::defaultData());
    EXPECT_EQ(service->socialData()->identifier(), "RAVazivuDefault");

    int calls = 0;
    service->setCompletion([&calls](const RAVazivuResponseEntity& entity) { calls += entity.responseCode(); });
    RAVazivuResponseEntity ok;
    ok.setResponseCode(kRAVazivuResponseSuccess);
    service->completion()(ok);
    EXPECT_EQ(calls, 200);
    service->setCompletion({});
}

TEST(RAVazivuResponseEntity, PlainStoredProperties) {
    RAVazivuResponseEntity entity;
    EXPECT_EQ(entity.responseCode(), 0);
    EXPECT_TRUE(entity.message().empty());
    EXPECT_TRUE(entity.data().empty());
    EXPECT_FALSE(entity.error().has_value());
    entity.setResponseCode(kRAVazivuResponseCancelled);
    entity.setResponseType(3);
    entity.setViewControllerType(4);
    entity.setMessage("cancelled");
    platform::Dictionary data;
    data.set("accounts", platform::Value(platform::Dictionary{}));
    entity.setData(data);
    entity.setError(platform::Error{"RAVazivu", 5052, "cancelled"});
    EXPECT_EQ(entity.responseCode(), 5052);
    EXPECT_EQ(entity.responseType(), 3);
    EXPECT_EQ(entity.viewControllerType(), 4);
    EXPECT_EQ(entity.message(), "cancelled");
    EXPECT_TRUE(entity.data().contains("accounts"));
    EXPECT_EQ(entity.error()->code, 5052);
}
