// The program `avatar` with the simulated JY and Plaza apps: the share panel's JY and Plaza targets go through the
// session's script package to the JY app, which finds the picture on the large-data pasteboard and answers; without
// the JY app the editor shows its alert. The Plaza app's request reaches the editor and leaves no data behind.

#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"
#include "tests/support/avatar_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

constexpr const char* kToSharePanel =
    "advance 0.4\nswipe left; swipe left; advance 0.3\ntap Start\nadvance 0.4\ntap man\nadvance 3\ntap tips\n";

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

TEST(AvatarJYShareProgram, JYAndPlazaTargetsReachTheJYAppAndItsAnswerComesBack) {
    testsupport::TempDir home, work;
    auto r = testsupport::runAvatar(home.path(), work.path(),
                                    std::string(kToSharePanel) + "tap share\nadvance 0.5\ntap \"JY friends\"\nadvance 1\n" +
                                        "tap share\nadvance 0.5\ntap Plaza\nadvance 1\n" +
                                        "app plaza request hello\nadvance 1\n" +
                                        "app jy uninstall\ntap share\nadvance 0.5\ntap \"JY friends\"\nadvance 1\nquit\n",
                                    {"--apps", "jy,plaza"});
    ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
    const std::string log = joined(r.log);

    const auto scripts = starting(r.log, "jyconnect: kestrel.share.shareMessageToJY(");
    ASSERT_EQ(scripts.size(), 3u) << log;
    // The event log shows the start of each script and its size (the whole script, with cflag and the large-data key,
    // is checked in process by the JY send tests; the JY app's lines below show what arrived).
    for (const char* part : {"\"object_type\":\"JYApiImageObject\"", "\"isUrlObject\":\"NO\"", "\"text_data\":\"\"",
                             "\"message_type\":\"5\"", "\"shareType\":0"}) {
        EXPECT_THAT(scripts[0], HasSubstr(part));
    }
    for (const auto& script : scripts) EXPECT_THAT(script, ::testing::EndsWith(" bytes)"));

    // The JY app took both shares and answered on the application's JY messaging scheme; no alert for them.
    EXPECT_THAT(r.log, Contains("jy-app: share JYApiImageObject cflag=0 large data 2 keys"));
    EXPECT_THAT(r.log, Contains("jy-app: share JYApiImageObject cflag=1 large data 2 keys"));
    EXPECT_THAT(r.log, Contains("jy-app: answers JY0613977F://response_from_jy?error=0&error_description=b2s="));
    EXPECT_THAT(r.log, Contains("jyconnect: sendReq JYApiImageObject cflag=0 -> 0"));
    EXPECT_THAT(r.log, Contains("jyconnect: sendReq JYApiImageObject cflag=1 -> 0"));

    // The large-data pasteboard holds the picture of the last share the JY app took.
    platform::Pasteboard::setStoreFolder(work.path() / "pasteboards");
    auto board = platform::Pasteboard::withName("com.kestrel.mjy.api.apiLargeData", false);
    ASSERT_NE(board, nullptr);
    auto data = board->dataForPasteboardType("com.kestrel.mjy.api.apiLargeData");
    ASSERT_TRUE(data);
    auto large = platform::unarchiveValue(data->view());
    ASSERT_TRUE(large && large->dictionaryIf());
    const auto picture = testsupport::readFile(home.path() / "Documents" / "0.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(large->dictionaryIf()->get("previewimagedata"), platform::Value(platform::Bytes(picture)));
    EXPECT_EQ(large->dictionaryIf()->get("file_data"), platform::Value(platform::Bytes(picture)));

    // The Plaza app's request reached the editor; its archive is gone from the general pasteboard.
    EXPECT_THAT(r.log, Contains("editor: onKestrelReq 1 messages"));
    EXPECT_FALSE(platform::Pasteboard::general()->dataForPasteboardType("5b3655b863dd9eaaa6ad32623ae6c906"));

    // Without the JY app: 1 and the editor's alert.
    EXPECT_THAT(r.log, Contains("jyconnect: sendReq JYApiImageObject cflag=0 -> 1"));
    EXPECT_THAT(log, HasSubstr("alert: show \"Error\" \"未安装JY\""));
    EXPECT_EQ(starting(r.log, "alert: show").size(), 1u) << log;
    platform::Pasteboard::resetForTesting();
}

TEST(AvatarJYShareProgram, APlazaRequestWithNoEditorOpenIsLeftAlone) {
    testsupport::TempDir home, work;
    auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\napp plaza request hello\nadvance 1\nquit\n",
                                    {"--apps", "plaza"});
    ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
    const auto counts = starting(r.log, "plaza-app: general pasteboard change count ");
    ASSERT_EQ(counts.size(), 1u) << joined(r.log);
    const std::string countText = counts[0].substr(counts[0].rfind(' ') + 1);
    // Nothing was read, answered or cleared: the request still lies there and the count has not moved.
    platform::Pasteboard::setStoreFolder(work.path() / "pasteboards");
    EXPECT_EQ(std::to_string(platform::Pasteboard::general()->changeCount()), countText);
    EXPECT_TRUE(platform::Pasteboard::general()->dataForPasteboardType("5b3655b863dd9eaaa6ad32623ae6c906"));
    EXPECT_THAT(r.log, Contains("kestrelapi: no delegate: the message is left unread"));
    EXPECT_THAT(joined(r.log), ::testing::Not(HasSubstr("declined request answered")));
    platform::Pasteboard::resetForTesting();
}

}  // namespace
