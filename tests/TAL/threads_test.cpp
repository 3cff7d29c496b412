// The main thread records events and reads the settings while uploads on the reporter's queues apply online
// configurations and batches run. Built a second time under ThreadSanitizer (test_tal_tsan), which must stay quiet.

#include "tests/TAL/reporter_fixture.h"

#include "TAL/tal4jc_cipher.h"
#include "TAL/tal4jc_data_config.h"

#include <atomic>

namespace {

using taltest::ReporterTest;

TEST_F(ReporterTest, EventsFromTheMainThreadWhileUploadsApplyConfigurations) {
    std::atomic<int> version{1};
    startCollector([&](const httplib::Request&, httplib::Response& res) {
        const int v = version.fetch_add(1);
        platform::Bytes reply("{\"cfg\":{\"1\":{\"c\":{\"rs\":2},\"v\":" + std::to_string(v) +
                              ",\"m\":\"s\"},\"2\":{\"c\":{\"p\":" + std::to_string(v) + "},\"v\":" +
                              std::to_string(v) + ",\"m\":\"a\"}}}");
        tal4jcRc4(reply);
        res.status = 200;
        res.set_header("Content-Encoding", "rc4");
        res.body = reply.str();
    });
    TAL4JCConfig& config = TAL4JCConfig::getInstance();
    config.setSmartReporting(false);
    config.setReportStrategy(2);
    config.setMinBatchReportCount(3);
    TAL4JC::startWithAppkey("key");
    for (int i = 0; i < 60; ++i) {
        if (i % 10 == 0) TAL4JC::reportJY(std::to_string(i));
        TAL4JC::trackCustomEvent("tick", platform::Array{i});
        (void)config.getCustomProperty("p", 0);
        (void)config.channel();
        if (i % 7 == 0) config.setChannel("channel" + std::to_string(i));
    }
    tal4jcWaitUntilIdle();
    EXPECT_GE(uploads().size(), 2u);
    EXPECT_EQ(config.reportStrategy(), 2);
    EXPECT_GT(config.getCustomProperty("p", 0).toInt64(), 0);
    // Whatever was not yet sent waits in the store.
    EXPECT_LT(events().size(), 3u);
}

}  // namespace
