// The program `avatar` on a fresh machine's settings (no share service reachable): the editor's Share -> Instagram
// and Share -> Tumblr write their document in the background, offer it in the open-in menu and take the progress box
// away, every run the same (the same log lines in the same order), because the host runs background work at the
// settle steps after each command. With a share service that answers, the application information written at launch
// is always complete when the program ends.

#include "platform/graphics/image.h"
#include "tests/support/avatar_program.h"
#include "tests/support/fake_share_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// Files an interrupted atomic write leaves (".NAME.tmp-XXXXXX"), anywhere under `folder`.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path().string());
    return found;
}

TEST(AvatarHandOffProgram, EditorHandOffsRunTheSameWayEveryTime) {
    struct Case {
        const char* button;
        const char* document;
        const char* uti;
    };
    const Case cases[] = {
        {"Instagram", "instagram.igo", "com.instagram.exclusivegram"},
        {"Tumblr", "tumblr.tumblrphoto", "com.tumblr.photo"},
    };
    const std::string script =
        "advance 0.4\nswipe left; swipe left; advance 0.3\ntap Start\nadvance 0.4\ntap man\nadvance 3\ntap tips\n"
        "tap share\nadvance 0.5\ntap BUTTON\nadvance 2\ndump screen\ntap Cancel\ntap back\nquit\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        std::string road = script;
        road.replace(road.find("BUTTON"), 6, c.button);
        std::vector<std::string> first;
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            testsupport::TempDir home, work;
            auto r = testsupport::runAvatar(home.path(), work.path(), road,
                                            {"--apps", "instagram,tumblr,whatsapp,line"});
            ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
            const std::string log = joined(r.log);
            auto picture = platform::Image::fromFile(home.path() / "Documents" / c.document);
            ASSERT_TRUE(picture.ok()) << log;
            if (std::string(c.button) == "Instagram") {
                EXPECT_EQ(picture.value()->pixelWidth(), 612);
                EXPECT_EQ(picture.value()->pixelHeight(), 612);
            }
            EXPECT_TRUE(r.has(std::string("dump: OpenInMenu (0, 0, 320, 568) \"") + c.document + "\" (" + c.uti + ")"))
                << log;
            EXPECT_EQ(log.find("RAVazivuBXProgressHUD"), std::string::npos) << log;  // gone before the dump
            EXPECT_TRUE(temporaryFiles(home.path()).empty());
            // The same lines in the same order in every run: background work runs at the settle steps.
            auto lines = testsupport::maskedLog(r.log, home.path(), work.path());
            if (run == 0)
                first = lines;
            else
                EXPECT_EQ(lines, first);
        }
    }
}

TEST(AvatarHandOffProgram, TheApplicationInformationIsAlwaysWrittenWhole) {
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        testsupport::TempDir home, work;
        auto r = testsupport::runAvatar(home.path(), work.path(), "quit\n", {"--endpoint", "share=" + fake.baseURL()});
        ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
        EXPECT_TRUE(fs::exists(home.path() / "Library" / "Caches" / "avatar" / "RZCache" / "appInfo")) << joined(r.log);
        EXPECT_EQ(temporaryFiles(home.path()), std::vector<std::string>{});
    }
}

}  // namespace
