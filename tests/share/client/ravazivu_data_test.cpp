// The share client's public objects: the application key, the shared social data and data service, the result record.

#include "share/client/ravazivu_data.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "share/client/job.h"
#include "tests/support/share_fixture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// Checks the objects an application uses directly, most of which stand in front of shared state.
// Setting the application key or the content of a RAVazivuData changes what other objects read, so
// the tests write through one object and look through another. The default data service is one
// object for the process, also when several threads ask for it at once. The response entity is
// different: a plain record without shared state, tested for its stored values and for the
// description made from them.
class RAVazivuDataTest : public testsupport::ShareFixture {};

TEST_F(RAVazivuDataTest, AppKeyGoesToTheRegistryTheDocumentAndTheShareHandler) {
    EXPECT_EQ(RAVazivuData::appKey(), "");
    RAVazivuData::setAppKey("9ca1bc65416c6d69b6af3437");
    EXPECT_EQ(RAVazivuData::appKey(), "9ca1bc65416c6d69b6af3437");
    EXPECT_EQ(ZAZCacheManager::shareInstance().getValueFromDocument("appkey"), "9ca1bc65416c6d69b6af3437");
    EXPECT_EQ(RAVazivuSnsHandler::shareInstance().appkey(), "9ca1bc65416c6d69b6af3437");
    // Before setAppKey in a run the key is empty, whatever the document holds.
    ZAZDataManagerSet::shareInstance().reset();
    EXPECT_EQ(RAVazivuData::appKey(), "");
}

TEST_F(RAVazivuDataTest, ContentIsAViewOnTheIdentifiersBarEntity) {
    // Set up before the two data objects are made, so that the warnings given while they are built
    // are counted too.
    platform::LogCapture log;
    RAVazivuData first("item-1");
    RAVazivuData second("item-1");
    first.setShareText("hello");
    EXPECT_EQ(second.shareText(), "hello");
    // Without an application key the bar requests build nothing and say why.
    auto console = log.messages("console");
    EXPECT_EQ(std::count(console.begin(), console.end(), kNoAppKeyWarning), 2);

    first.setShareImage(platform::Bytes("GIF89a"));
    EXPECT_TRUE(std::holds_alternative<platform::Bytes>(second.shareImage()));
    // An empty share image is stored like a real one, which is how a picture is taken away again,
    // here too for both objects.
    first.setShareImage(RAVazivuShareImage{});
    EXPECT_FALSE(hasShareImage(second.shareImage()));

    auto resource = std::make_shared<RAVazivuUrlResource>();
    resource->setResourceType(RAVazivuUrlResourceTypeImage);
    first.setUrlResource(resource);  // no URL: not stored
    // Compares pointers: the refused resource must not have become the shared one. Once it has a
    // URL, the very same object is handed back.
    EXPECT_NE(second.urlResource(), resource);
    resource->setUrl("http://x.invalid/a.png");
    first.setUrlResource(resource);
    EXPECT_EQ(second.urlResource(), resource);
    EXPECT_EQ(first.getNumber(3), 0);
}

TEST_F(RAVazivuDataTest, OneDefaultServiceOnTheDefaultData) {
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never moves its storage. That needs no lock.
    std::vector<std::shared_ptr<RAVazivuDataService>> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads may still
    // be running.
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
    // The callback adds up response codes, so 200 shows one call with this entity. Two calls would
    // give 400.
    EXPECT_EQ(calls, 200);
    // The service outlives this test and the callback refers to the local counter, so it must be
    // removed before the counter goes away.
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
    // The error's code is stored apart from the response code. Both are 5052 because the test sets
    // both.
    entity.setError(platform::Error{"RAVazivu", 5052, "cancelled"});
    EXPECT_EQ(entity.responseCode(), 5052);
    EXPECT_EQ(entity.responseType(), 3);
    EXPECT_EQ(entity.viewControllerType(), 4);
    EXPECT_EQ(entity.message(), "cancelled");
    EXPECT_TRUE(entity.data().contains("accounts"));
    EXPECT_EQ(entity.error()->code, 5052);
}

// The description holds only the fields that are set, under their names; a fresh entity describes an empty dictionary.
TEST(RAVazivuResponseEntity, DescriptionHoldsTheSetFields) {
    RAVazivuResponseEntity entity;
    EXPECT_TRUE(entity.descriptionDictionary().empty());
    EXPECT_EQ(entity.description(), platform::describe(platform::Value(platform::Dictionary{})));
    entity.setResponseCode(200);
    entity.setMessage("ok");
    entity.setViewControllerType(7);
    EXPECT_EQ(entity.descriptionDictionary(),
              (platform::Dictionary{{"responseCode", 200}, {"message", "ok"}, {"viewControllerType", 7}}));
    entity.setData(platform::Dictionary{{"sina", ""}});
    entity.setResponseType(9);
    entity.setError(platform::Error{"NSURLErrorDomain", -1001, "timed out"});
    // The keys come in a fixed order, not in the order of setting: "data" was set after "message"
    // and still stands before it, and "responseType" comes before the earlier
    // "viewControllerType".
    EXPECT_EQ(platform::Value(entity.descriptionDictionary()).dictionaryIf()->keys(),
              (std::vector<std::string>{"responseCode", "data", "message", "responseType", "viewControllerType",
                                        "error"}));
    EXPECT_EQ(entity.description(), platform::describe(platform::Value(entity.descriptionDictionary())));
}
