// Registration with the Natter client.

#include "natter/nt_api.h"

#include "platform/core/log.h"

#include <gtest/gtest.h>

TEST(NTApi, RegistrationKeepsTheAppId) {
    // Has to exist before the first call, or the first refusal would be missing from the list
    // compared at the end.
    platform::LogCapture log;
    EXPECT_FALSE(NTApi::registerApp("", "1.0"));
    // The registration is state shared by the whole process, so this holds only while nothing has
    // registered earlier in the same run.
    EXPECT_EQ(NTApi::registeredAppId(), std::nullopt);
    EXPECT_TRUE(NTApi::registerApp("nt7b15e2c90f4a6d31", "1.0"));
    EXPECT_EQ(NTApi::registeredAppId(), "nt7b15e2c90f4a6d31");
    EXPECT_EQ(NTApi::registeredDescription(), "1.0");
    // A later registration replaces the earlier one; an empty id changes nothing.
    EXPECT_TRUE(NTApi::registerApp("nt0000000000000001", ""));
    EXPECT_FALSE(NTApi::registerApp("", "2.0"));
    EXPECT_EQ(NTApi::registeredAppId(), "nt0000000000000001");
    EXPECT_EQ(NTApi::registeredDescription(), "");
    // One line for each of the four calls, in order, so refusals are logged as well as successes.
    EXPECT_EQ(log.messages("natter"),
              (std::vector<std::string>{"registerApp refused: no app id",
                                        "registerApp nt7b15e2c90f4a6d31 description \"1.0\"",
                                        "registerApp nt0000000000000001 description \"\"",
                                        "registerApp refused: no app id"}));
}
