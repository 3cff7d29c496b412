// The shared selection state from several threads at once: one instance, and every field read and written without a
// data race (this file also builds into the ThreadSanitizer test, see the AVATAR_TSAN option).

#include "app/general_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

TEST(GeneralDataThreads, EightThreadsShareOneInstanceAndItsFields) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> ready{0};
    std::vector<GeneralData*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();  // start together
            GeneralData& gd = GeneralData::sharedInstance();
            seen[static_cast<std::size_t>(t)] = &gd;
            for (int i = 0; i < kRounds; ++i) {
                gd.setS_ind(t);
                gd.setLc2_index15(i);
                (void)gd.c_ind();
                gd.setRg2_indexPath16(platform::IndexPath{0, i});
                (void)gd.rg2_indexPath16();
                gd.setC_haircolor("#" + std::to_string(t));
                (void)gd.c_haircolor();
                gd.setFlag(PersonSlot::g, i % kPartCategoryCount, 1);
                (void)gd.row(PersonSlot::lg, i % kPartCategoryCount);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (GeneralData* p : seen) EXPECT_EQ(p, &GeneralData::sharedInstance());

    GeneralData& gd = GeneralData::sharedInstance();
    EXPECT_GE(gd.s_ind(), 0);
    EXPECT_LT(gd.s_ind(), kThreads);
    EXPECT_EQ(gd.lc2_index15(), kRounds - 1);
    ASSERT_TRUE(gd.rg2_indexPath16().has_value());
    EXPECT_EQ(gd.rg2_indexPath16()->item, kRounds - 1);
    ASSERT_TRUE(gd.c_haircolor().has_value());
    EXPECT_EQ(gd.c_haircolor()->front(), '#');

    // Leave the process-wide state as the other tests expect it.
    gd.setS_ind(0);
    gd.setLc2_index15(0);
    gd.setRg2_indexPath16(std::nullopt);
    gd.setC_haircolor(std::nullopt);
    for (int k = 0; k < kPartCategoryCount; ++k) gd.setFlag(PersonSlot::g, k, 0);
}
