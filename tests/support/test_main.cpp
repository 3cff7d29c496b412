// The main function of the test programs: GoogleTest's, with a listener that forgets every state a test planted or
// changed for the whole process (platform/core/planted_state.h: file failures, refused thread starts, the engines'
// default memory and time limits, stand-in bundles, folders, certificates and window kits, the home folder, endpoint
// overrides, the installed clock, work recorded as lost) once that test has ended, however it ended, so that no test
// meets what the one before it left, whatever the order the tests run in.
//
// A run whose --gtest_filter (or GTEST_FILTER) selects none of the program's tests fails and says so: it would
// otherwise pass having tested nothing.

#include "platform/core/planted_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class PlantedStateForgotten : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { platform::forgetPlantedState(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlantedStateForgotten);
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    const std::string filter = GTEST_FLAG_GET(filter);
    // Only a filter's choice counts: a listing runs nothing, and one shard of a sharded run may hold no test.
    if (status == 0 && !GTEST_FLAG_GET(list_tests) && filter != "*" && run.total_test_count() > 0 &&
        run.test_to_run_count() == 0 && std::getenv("GTEST_TOTAL_SHARDS") == nullptr) {
        std::fprintf(stderr, "no test matches the filter '%s' (--gtest_list_tests lists the tests)\n", filter.c_str());
        return 1;
    }
    return status;
}
