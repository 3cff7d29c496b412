// The main function of the test programs: GoogleTest's, with a listener that forgets every state a test planted or
// changed for the whole process (platform/core/planted_state.h: file failures, refused thread starts, the engines'
// default memory and time limits, stand-in bundles, folders, certificates and window kits, work recorded as lost) once
// that test has ended, however it ended, so that no test meets what the one before it left, whatever the order the
// tests run in.

#include "platform/core/planted_state.h"

#include <gtest/gtest.h>

namespace {

class PlantedStateForgotten : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { platform::forgetPlantedState(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new PlantedStateForgotten);
    return RUN_ALL_TESTS();
}
