// Placeholder while the suite is written.
#include <gtest/gtest.h>
TEST(AvatarProgramPlaceholder, Builds) { SUCCEED(); }
