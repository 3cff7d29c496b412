// The program `avatar` against the fake share service: on a fresh home the launch registers the application key
// (the application information, action 16) and reports the launch's operation counts (action 18); the share panel's
// Instagram then sets up the shared social data (bar information, then the user's accounts) and records the
// hand-off (action 5). The hand-offs reach the simulated apps; the SMS sheet's outcome reaches the editor.

#include "platform/core/format.h"
#include "platform/graphics/image.h"
#include "platform/plist/keyed_archive.h"
#include "tests/support/avatar_program.h"
#include "tests/support/fake_share_service.h"
#include "tests/support/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::Contains;

namespace {

TEST(AvatarShareServiceProgram, LaunchRegistersTheKeyAndReportsItsCounts) {
    testsupport::TempDir home, work;
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    auto r = testsupport::runAvatar(home.path(), work.path(),
                                    "advance 0.4\nswipe left; swipe left; advance 0.3\ntap Start\nadvance 0.4\n"
                                    "tap man\nadvance 3\ntap tips\ntap share\nadvance 0.5\ntap Instagram\nadvance 1\nquit\n",
                                    {"--endpoint", "share=" + fake.baseURL()});
    ASSERT_EQ(r.status, 0) << r.err << [&] { std::string all; for (auto& l : r.log) all += l + "\n"; return all; }();
    auto requests = fake.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target.rfind("/share/keysecret/9c41e07b2d6a58f3e1b0c7d4/?ud_get=", 0), 0u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/app/oper/9c41e07b2d6a58f3e1b0c7d4/");
    EXPECT_EQ(requests[1].body.get("param"), platform::Value(R"({"32":"3","29":"3"})"));
    EXPECT_THAT(r.log, Contains("share: action 16 GET /share/keysecret/9c41e07b2d6a58f3e1b0c7d4/ 200"));
    EXPECT_THAT(r.log, Contains("share: action 18 POST /app/oper/9c41e07b2d6a58f3e1b0c7d4/ 200"));
    // The share panel's Instagram asks for the bar information (and, once it has come, for the accounts); the
    // hand-off's picture is written in the background and its share recorded before that reply comes (work that is
    // ready always goes before a reply), so the record asks for the bar's key itself first: the queue of requests runs
    // the bar information, the bar again, the record of the hand-off, then the accounts.
    std::vector<int> after;
    for (std::size_t i = 2; i < requests.size(); ++i) after.push_back(requests[i].action);
    EXPECT_EQ(after, (std::vector<int>{3, 3, 5, 10}));
    // What the run left behind: the counts not yet reported, and the application information in the cache.
    auto defaults = platform::readPropertyList(
        testsupport::readFile(home.path() / "Library" / "Preferences" / "com.avatar.maker.plist"));
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ((*defaults)["RAVazivuOpCount"].toInt64(), 3);  // the record counted "14" too
    EXPECT_EQ((*defaults)["RAVazivu_uid"], platform::Value("u42"));
    const auto cache = home.path() / "Library" / "Caches" / "avatar" / "RZCache";
    for (const char* key : {"appInfo", "ZAZBarEntity-RAVazivuDefault"}) {
        EXPECT_TRUE(std::filesystem::exists(cache / key)) << key;
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
}

// The counts (JSON text) of every counter report (action 18) the service got, in order.
std::vector<std::string> counterReports(const testsupport::FakeShareService& fake) {
    std::vector<std::string> sent;
    for (const auto& request : fake.requests()) {
        const std::string* counts = request.body.get("param").stringIf();
        if (request.action == 18) sent.push_back(counts ? *counts : "?");
    }
    return sent;
}

// A launch that cannot reach the service keeps what an earlier one stored: the cached application information stays
// as it was, and the counts of its report, which got no reply, stay in the defaults: the next launch that reaches the
// service reports them.
TEST(AvatarShareServiceProgram, AnOfflineLaunchKeepsTheApplicationInformationAndEveryCount) {
    testsupport::TempDir home, work;
    const auto cache = home.path() / "Library" / "Caches" / "avatar" / "RZCache" / "appInfo";
    const auto preferences = home.path() / "Library" / "Preferences" / "com.avatar.maker.plist";
    auto counts = [&] {
        auto defaults = platform::readPropertyList(testsupport::readFile(preferences));
        EXPECT_TRUE(defaults.ok());
        return defaults.ok() ? (*defaults)["RAVazivuOpDictioanry"] : platform::Value();
    };
    {
        testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
        auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n",
                                        {"--endpoint", "share=" + fake.baseURL()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_THAT(r.log, Contains("share: action 18 POST /app/oper/9c41e07b2d6a58f3e1b0c7d4/ 200"));
    }
    const std::string appInfo = testsupport::readFile(cache);
    ASSERT_FALSE(appInfo.empty());
    // A launch counts eight operations: the sixth sent the report, the last two wait for the next one.
    EXPECT_EQ(counts(), platform::Value(platform::Dictionary{{"29", "1"}, {"32", "1"}}));
    const std::string offline = "share=http://127.0.0.1:" + std::to_string(testsupport::closedLoopbackPort()) + "/";
    auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n", {"--endpoint", offline});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::readFile(cache), appInfo) << joined(r.log);
    // The offline launch's report carried those two and its first four; it got no reply and put them back, so every
    // count of both launches is kept.
    EXPECT_EQ(counts(), platform::Value(platform::Dictionary{{"29", "5"}, {"32", "5"}}));
    // The next launch that reaches the service sends them with its first two counts, then six of its own.
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n", {"--endpoint", "share=" + fake.baseURL()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(counterReports(fake), (std::vector<std::string>{R"({"32":"6","29":"6"})", R"({"32":"3","29":"3"})"}))
        << joined(r.log);
}


// A service that answers every request with success and an empty "data": the launch caches that (empty) application
// information; only a reply without "data" is skipped.
TEST(AvatarShareServiceProgram, ALaunchCachesEmptyApplicationInformation) {
    testsupport::TempDir home, work;
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    fake.setEveryReply(testsupport::FakeShareService::Reply::enciphered(
        platform::Dictionary{{"st", 200}, {"msg", "ok"}, {"data", platform::Dictionary{}}}));
    auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n",
                                    {"--endpoint", "share=" + fake.baseURL()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_THAT(r.log, Contains("share: action 16 GET /share/keysecret/9c41e07b2d6a58f3e1b0c7d4/ 200"));
    const auto tool = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                              {"share-cache", "--home", home.path().string()});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    EXPECT_NE(tool.out.find("appInfo"), std::string::npos) << tool.out;
    // The entry holds the archive of an empty dictionary (as the bytes of a property list).
    const auto entry = platform::readPropertyList(
        testsupport::readFile(home.path() / "Library" / "Caches" / "avatar" / "RZCache" / "appInfo"));
    ASSERT_TRUE(entry.ok() && entry->bytesIf()) << joined(r.log);
    const auto cached = platform::unarchiveValue(entry->bytesIf()->view());
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, platform::Value(platform::Dictionary{}));
}

// A service whose replies do not decipher (raw text that is not Base64, or Base64 that is not whole cipher blocks):
// each reply says so on the console, the launch ends as usual, and what an earlier launch stored stays as it was. The
// counts those replies answered are spent: the next launch that gets readable replies reports only its own.
TEST(AvatarShareServiceProgram, UndecipherableRepliesAreLoggedAndChangeNothing) {
    testsupport::TempDir home, work;
    const auto cache = home.path() / "Library" / "Caches" / "avatar" / "RZCache";
    const auto preferences = home.path() / "Library" / "Preferences" / "com.avatar.maker.plist";
    {
        testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
        auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n",
                                        {"--endpoint", "share=" + fake.baseURL()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string appInfo = testsupport::readFile(cache / "appInfo");
    ASSERT_FALSE(appInfo.empty());
    const auto uid = [&] {
        auto defaults = platform::readPropertyList(testsupport::readFile(preferences));
        return defaults.ok() ? (*defaults)["RAVazivu_uid"] : platform::Value();
    };
    const platform::Value before = uid();
    for (const char* body : {"this is not Base64 at all", "QUJDREVGR0hJSg=="}) {
        SCOPED_TRACE(body);
        testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
        fake.setEveryReply(testsupport::FakeShareService::Reply::raw(body));
        auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n",
                                        {"--endpoint", "share=" + fake.baseURL()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string log = joined(r.log);
        EXPECT_NE(log.find("share: action 16 GET /share/keysecret/9c41e07b2d6a58f3e1b0c7d4/ 200"), std::string::npos);
        EXPECT_NE(log.find("console: -JSONValue failed. Error trace is: "), std::string::npos) << log;
        EXPECT_EQ(testsupport::readFile(cache / "appInfo"), appInfo);
        EXPECT_EQ(uid(), before);
    }
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    auto r = testsupport::runAvatar(home.path(), work.path(), "advance 0.4\nquit\n",
                                    {"--endpoint", "share=" + fake.baseURL()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two undecipherable launches left nothing to send again (their last report took the last count): this
    // launch's sixth count reports six counts of its own.
    EXPECT_EQ(counterReports(fake), std::vector<std::string>{R"({"32":"3","29":"3"})"}) << joined(r.log);
}

constexpr const char* kToSharePanel =
    "advance 0.4\nswipe left; swipe left; advance 0.3\ntap Start\nadvance 0.4\ntap man\nadvance 3\ntap tips\n";

TEST(AvatarShareServiceProgram, HandOffsReachTheSimulatedApps) {
    testsupport::TempDir home, work;
    testsupport::FakeShareService fake("9c41e07b2d6a58f3e1b0c7d4");
    auto r = testsupport::runAvatar(home.path(), work.path(),
                                    std::string(kToSharePanel) +
                                        "tap share\nadvance 0.5\ntap Instagram\nadvance 1\n"
                                        "dump screen\ntap Instagram\n"  // the app's row in the open-in menu
                                        "tap share\nadvance 0.5\ntap Line\nadvance 1\n"
                                        "tap share\nadvance 0.5\ntap WhatsApp\nadvance 1\nquit\n",
                                    {"--endpoint", "share=" + fake.baseURL(), "--apps", "instagram,line"});
    ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
    const std::string log = joined(r.log);
    EXPECT_NE(log.find("(com.instagram.exclusivegram) from rect (0, 0, 0, 0) in View, animated: com.burbn.instagram"),
              std::string::npos)
        << log;
    EXPECT_TRUE(r.has("dump: OpenInMenu (0, 0, 320, 568) \"instagram.igo\" (com.instagram.exclusivegram)")) << log;
    EXPECT_NE(log.find("dump:     Button #com.burbn.instagram (0, 0, 304, 52) \"Instagram\""), std::string::npos);
    EXPECT_TRUE(r.has("instagram-app: received document instagram.igo (com.instagram.exclusivegram): a 612x612 "
                      "picture, annotation {InstagramCaption = \"\"}"))
        << log;
    auto igo = platform::Image::fromFile(home.path() / "Documents" / "instagram.igo");
    ASSERT_TRUE(igo.ok());
    EXPECT_EQ(igo.value()->pixelWidth(), 612);
    EXPECT_EQ(igo.value()->pixelHeight(), 612);
    EXPECT_NE(log.find("line-app: received line://msg/image/general: a "), std::string::npos) << log;
    EXPECT_NE(log.find("share: whatsapp hand-off: the app is not installed"), std::string::npos);
    // Records: Instagram and Line, not WhatsApp.
    int records = 0;
    for (const auto& request : fake.requests()) records += request.action == 5;
    EXPECT_EQ(records, 2);
    EXPECT_EQ(log.find("分享成功"), std::string::npos);  // the editor's completion never ran
}

TEST(AvatarShareServiceProgram, SmsSheetFinishesFromTheHost) {
    struct Case {
        const char* outcome;
        const char* line;
    };
    for (const Case& c : {Case{"sent", "share: sms sheet finished: 200"}, Case{"cancelled", "share: sms sheet finished: 5052"},
                          Case{"failed", "share: sms sheet finished: 2"}}) {
        SCOPED_TRACE(c.outcome);
        testsupport::TempDir home, work;
        auto r = testsupport::runAvatar(home.path(), work.path(),
                                        std::string(kToSharePanel) + "tap share\nadvance 0.5\ntap SMS\nadvance 1\n" +
                                            "sheet-finish " + c.outcome + "\nadvance 1\nquit\n");
        ASSERT_EQ(r.status, 0) << r.err << joined(r.log);
        const std::string log = joined(r.log);
        EXPECT_NE(log.find("picture.jpg"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(log.find("分享成功") != std::string::npos, std::string(c.outcome) == "sent");
    }
}

}  // namespace
