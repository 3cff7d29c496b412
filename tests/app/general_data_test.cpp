/*
 * Compares the generated field and setter names with a list built from the naming rule, then
 * checks that named accessors and the slot-and-category tables reach the same values, and that
 * eight threads get one instance. The value test works on the process-wide object, so it needs
 * that object in its starting state and puts back the fields it sets.
 */
#include "app/general_data.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// The field list as the naming rule describes it, built independently of the accessor macros.
std::vector<std::string> expectedFieldNames() {
    // The parts add up to the 452 names the test expects: 12 here, 6 slots x 3 kinds x 17 = 306,
    // then 6 x 17 = 102 for c and g, 6 x 2 = 12 colours and 20 single names.
    std::vector<std::string> out = {"edit_ind",         "last_cloth1", "last_hat1", "last_like1",
                                    "last_background1", "last_cloth2", "last_hat2", "last_like2",
                                    "last_background2", "two_ind",     "two_op_ind", "two_type_ind"};
    auto suffix = [](int k) { return k == 0 ? std::string() : std::to_string(k); };
    auto kind = [&](const std::string& slot, const std::string& k) {
        // Number 0 gets no digit: kind("lc", "ind") adds lc_ind, lc_ind1 and so on up to lc_ind16.
        for (int c = 0; c < 17; ++c) out.push_back(slot + "_" + k + suffix(c));
    };
    for (std::string slot : {"lc", "rc", "lg", "rg", "lc2", "rg2"}) {
        kind(slot, "ind");
        kind(slot, "index");
        kind(slot, "indexPath");
    }
    // c and g get their indexPath names after both have had ind and index; the test compares
    // ordered vectors, so this order counts.
    kind("c", "ind");
    kind("c", "index");
    kind("g", "ind");
    kind("g", "index");
    kind("c", "indexPath");
    kind("g", "indexPath");
    for (std::string slot : {"lc", "rc", "lg", "rg", "lc2", "rg2"}) {
        out.push_back(slot + "_haircolor");
        out.push_back(slot + "_facecolor");
    }
    for (const char* s : {"c_haircolor", "c_facecolor", "c_mouthcolor", "g_haircolor", "g_facecolor", "g_mouthcolor",
                          "c_scene_id", "g_scene_id", "scene_id", "c_clothcolor", "c_trouserscolor", "g_clothcolor",
                          "g_trouserscolor", "clothcolor", "trouserscolor", "sex_ind", "s_ind", "click_ind",
                          "m_init_ind", "f_init_ind"})
        out.push_back(s);
    return out;
}

}  // namespace

TEST(GeneralData, GeneratedNamesFollowTheNamingRule) {
    auto names = GeneralData::fieldNames();
    EXPECT_EQ(names.size(), 452u);
    EXPECT_EQ(names, expectedFieldNames());
    // A set drops duplicates, so equal sizes prove that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    auto setters = GeneralData::setterNames();
    ASSERT_EQ(setters.size(), names.size());
    EXPECT_EQ(setters.front(), "setEdit_ind:");
    EXPECT_NE(std::find(setters.begin(), setters.end(), "setLc2_indexPath16:"), setters.end());
    EXPECT_NE(std::find(setters.begin(), setters.end(), "setTwo_type_ind:"), setters.end());
    EXPECT_NE(std::find(setters.begin(), setters.end(), "setLast_background2:"), setters.end());
}

TEST(GeneralData, StartsEmptyAndNamedAccessorsReachTheTables) {
    auto& gd = GeneralData::sharedInstance();
    for (int s = 0; s < kPersonSlotCount; ++s)
        for (int k = 0; k < kPartCategoryCount; ++k) {
            EXPECT_EQ(gd.flag(PersonSlot(s), k), 0);
            EXPECT_EQ(gd.row(PersonSlot(s), k), 0);
            EXPECT_FALSE(gd.cell(PersonSlot(s), k));
        }
    EXPECT_EQ(gd.s_ind(), 0);
    EXPECT_FALSE(gd.c_haircolor());

    gd.setLc2_indexPath16(platform::IndexPath::forItem(4));
    EXPECT_EQ(gd.cell(PersonSlot::lc2, 16), platform::IndexPath::forItem(4));
    gd.setC_index16(3);
    EXPECT_EQ(gd.row(PersonSlot::c, 16), 3);
    // Category 0 is the name without a number, so this row reads back as rg2_index.
    gd.setRow(PersonSlot::rg2, 0, 12);
    EXPECT_EQ(gd.rg2_index(), 12);
    gd.setG_haircolor("#FF0000");
    EXPECT_EQ(gd.g_haircolor(), "#FF0000");
    // Undo for the other tests in this process.
    gd.setLc2_indexPath16(std::nullopt);
    gd.setC_index16(0);
    gd.setRg2_index(0);
    gd.setG_haircolor(std::nullopt);
}

TEST(GeneralData, EveryThreadGetsTheSameInstance) {
    // Sized before the threads start, so each writes its own element without a lock; the joins
    // come before the reads.
    std::vector<GeneralData*> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &GeneralData::sharedInstance(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &GeneralData::sharedInstance());
}
