// The main function of the test programs: GoogleTest's, with a listener that forgets every file failure a test
// planted (platform/foundation/file_faults.h) once that test has ended, used or not, so that no test meets a failure
// left by the one before it, whatever the order the tests run in.

#include "platform/foundation/file_faults.h"

#include <gtest/gtest.h>

namespace {

class PlantedFileFaultsForgotten : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { platform::clearFileFaults(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlantedFileFaultsForgotten);
    return RUN_ALL_TESTS();
}
