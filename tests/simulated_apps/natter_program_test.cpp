// The avatar program with `--apps natter`: a man shared to a Natter chat travels to the simulated Natter app, whose
// answer comes back to the application; avatar-tool then shows the pasteboards. Without the app the send fails
// quietly; an unknown app name stops the start.

#include "tests/support/avatar_program.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// Through the first-launch guide into the man editor, then the share panel's Natter chat target.
constexpr const char* kShareScript = R"(advance 0.4
swipe left
swipe left
advance 0.3
tap Start
advance 1.6
tap man
advance 0.1
tap tips
tap share
tap Natter
quit
)";

class NatterProgramTest : public ::testing::Test {
protected:
    testsupport::AvatarRun run(const std::vector<std::string>& extra) {
        return testsupport::runAvatar(home.path(), work.path(), kShareScript, extra);
    }
    // The index of the first log line that starts with `prefix`, or -1.
    static long find(const testsupport::AvatarRun& r, const std::string& prefix) {
        auto it = std::find_if(r.log.begin(), r.log.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
        return it == r.log.end() ? -1 : long(it - r.log.begin());
    }

    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(NatterProgramTest, AShareTravelsToTheNatterAppAndItsAnswerComesBack) {
    auto r = run({"--apps", "natter"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto size = std::filesystem::file_size(home.path() / "Documents" / "0.png");
    const long sent = find(r, "natter: sendReq scene=0 media thumb=160x160 (");
    const long received =
        find(r, "natter-app: sendreq from nt7b15e2c90f4a6d31: command 1010, returnFromApp 0, scene 0, type 2, "
                "thumbnail 160x160, file " + std::to_string(size) + " bytes, registered as Avatar");
    const long answered = find(r, "jyconnect: HandleOpenURL nt7b15e2c90f4a6d31://platformId=natter");
    ASSERT_GE(sent, 0);
    EXPECT_NE(r.log[size_t(sent)].find("image=" + std::to_string(size) + " bytes -> "
                                       "natapp://app/nt7b15e2c90f4a6d31/sendreq/?"),
              std::string::npos)
        << r.log[size_t(sent)];
    EXPECT_GT(received, sent);
    EXPECT_GT(answered, received);

    auto tool = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                        {"natter", "--pasteboards", (work.path() / "pasteboards").string()});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    for (const char* want : {"natter_register: {", "appIcon = \"<", "appName = Avatar;", "command = 2020;",
                             "result = 0;", "returnFromApp = 1;"})
        EXPECT_NE(tool.out.find(want), std::string::npos) << want << " in " << tool.out;
}

TEST_F(NatterProgramTest, WithoutTheAppTheSendFailsQuietly) {
    auto r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GE(find(r, "natter: sendReq scene=0 media"), 0);
    EXPECT_TRUE(r.has("natter: natapp://app/nt7b15e2c90f4a6d31/sendreq/? could not be opened: the Natter app is not "
                      "installed"));
    EXPECT_EQ(find(r, "natter-app:"), -1);
}

TEST_F(NatterProgramTest, AnUnknownAppStopsTheStart) {
    auto r = run({"--apps", "natter,chirp"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown app \"chirp\" in --apps (the apps are: natter, instagram, tumblr, whatsapp, line, jy, "
                         "plaza)"),
              std::string::npos)
        << r.err;
}

}  // namespace
