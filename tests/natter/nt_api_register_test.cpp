// Registration with the Natter app: the record on "natter_register", its icon on each screen and without one, the
// launch times, other apps' entries; and the archivable register records.

#include "natter/app_register_info.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "tests/natter/natter_fixture.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

using namespace nattertest;
using platform::Bytes;
using platform::Dictionary;
using platform::Value;

// Results are checked by reading the pasteboard back through these helpers, not only by what NTApi
// returns.
class NTApiRegisterTest : public NatterTest {
protected:
    // Dereferences the pasteboard content unchecked, so call it only once "natter_register" holds
    // a dictionary, as it does after a successful registerApp.
    Value record(const std::string& appId = kAppId) const { return (*content("natter_register"))[appId]; }
    // Supplies the expected icon bytes from the main bundle. The read is dereferenced unchecked:
    // the name must exist there and the file must fit in kMaxPictureFileLength.
    static Bytes bundleFile(const std::string& name) {
        return *platform::readFile(platform::Bundle::main().path() / name, platform::kMaxPictureFileLength);
    }
};

TEST_F(NTApiRegisterTest, TheRecordAndItsLaunchTimes) {
    // Another app's entry goes in before the first registration, so the later look at "ntother"
    // shows that registering merges into the dictionary and does not replace it.
    putContent("natter_register", Dictionary{{"ntother", Dictionary{{"appID", "ntother"}}}});
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId), std::string("1.0")));
    // The gap tells the two times apart: the second registration has to keep firstLaunchTime at
    // kStartUnix and move laststLaunchTime to kStartUnix + 100.
    clock->advance(100);
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId), std::string("1.0")));
    const Value r = record();
    // The vectors compare position by position, so a missing, additional or reordered key fails.
    // "laststLaunchTime" is spelt as the record stores it.
    EXPECT_EQ(keys(r), (std::vector<std::string>{"appIcon", "appIdentifier", "appName", "firstLaunchTime",
                                                 "laststLaunchTime", "appID", "appDescriptionSDK"}));
    EXPECT_EQ(r["firstLaunchTime"], Value(std::to_string(kStartUnix)));
    EXPECT_EQ(r["laststLaunchTime"], Value(std::to_string(kStartUnix + 100)));
    EXPECT_EQ(r["appName"], Value("Avatar"));
    EXPECT_EQ(r["appIdentifier"], Value("com.avatar.maker"));
    EXPECT_EQ(r["appID"], Value(kAppId));
    EXPECT_EQ(r["appDescriptionSDK"], Value("1.0"));
    EXPECT_EQ(r["appIcon"], Value(bundleFile("Icon@2x.png")));  // a scale-2 profile
    EXPECT_EQ(record("ntother")["appID"], Value("ntother"));
    EXPECT_EQ(log.messages("natter").back(), "registerApp nt7b15e2c90f4a6d31 description \"1.0\"");
}

TEST_F(NTApiRegisterTest, RefusalsAndDescriptions) {
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    // Taken after the valid registration, which itself writes; equal counts afterwards mean that
    // the refused calls wrote nothing.
    const auto before = changeCounts();
    EXPECT_FALSE(NTApi::registerApp(std::string("")));
    EXPECT_FALSE(NTApi::registerApp(std::nullopt, std::string("1.0")));
    EXPECT_EQ(NTApi::registeredAppId(), kAppId);
    EXPECT_EQ(changeCounts(), before);

    struct Case {
        std::optional<std::string> description;
        bool kept;
    };
    // A description of 1024 characters is kept; one of 1025 is left out whole, not cut, and the
    // registration still succeeds. All cases write the same record, so the dropped ones come
    // first: no description kept by an earlier case can be there to confuse them.
    const Case cases[] = {{std::nullopt, false},
                          {std::string(""), false},
                          {std::string(1025, 'd'), false},
                          {std::string(1024, 'd'), true},
                          {std::string("1.0"), true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(NTApi::registerApp(std::string(kAppId), c.description));
        EXPECT_EQ(record().dictionaryIf()->contains("appDescriptionSDK"), c.kept) << c.description.value_or("(none)");
    }
}

TEST_F(NTApiRegisterTest, IconByScreenAndTheNoIconBundle) {
    ASSERT_TRUE(platform::Device::select("iphone3-ios6").ok());
    // Has to follow the device change and precede the registration, or values cached under the
    // earlier profile could still choose the icon.
    NatterApiUtil::resetCachesForTesting();
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    EXPECT_EQ(record()["appIcon"], Value(bundleFile("Icon.png")));

    // A bundle without icons: no "appIcon", the rest as usual.
    testsupport::writeFile(dir / "bare" / "Info.plist",
                                  std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                              "<key>CFBundleName</key><string>Bare</string>"
                                              "<key>CFBundleDisplayName</key><string></string>"
                                              "</dict></plist>"));
    ASSERT_TRUE(platform::Bundle::atPath(dir / "bare"));
    NTApiRegister::setBundleForTesting(platform::Bundle::atPath(dir / "bare"));
    ASSERT_TRUE(NTApi::registerApp(std::string(kAppId)));
    // The registration above wrote "appIcon" into this same record, so its absence here shows that
    // the record is rebuilt and old keys do not linger. "appIdentifier" is gone too because this
    // Info.plist has no bundle identifier, and "appDescriptionSDK" because no description was
    // passed.
    EXPECT_EQ(keys(record()), (std::vector<std::string>{"appName", "firstLaunchTime", "laststLaunchTime", "appID"}));
    EXPECT_EQ(record()["appName"], Value("Bare"));
    // A path comes back although the folder holds only Info.plist, so the result does not prove
    // that an icon file exists.
    EXPECT_EQ(NTApiRegister::getIconString(), (dir / "bare" / "Icon.png").string());

    // CFBundleIconFiles without a match takes the last entry; CFBundleIconFile is used without the list.
    testsupport::writeFile(dir / "one" / "Info.plist",
                                  std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                              "<key>CFBundleIconFiles</key><array><string>a@2x.png</string>"
                                              "<string>b@2x.png</string></array></dict></plist>"));
    NTApiRegister::setBundleForTesting(platform::Bundle::atPath(dir / "one"));
    EXPECT_EQ(NTApiRegister::getIconString(), (dir / "one" / "b@2x.png").string());
}

TEST(AppRegisterInfo, ArchivesWithItsKeys) {
    // This test has no fixture, so it registers the archive classes itself before the first
    // archive call.
    registerNatterArchiveClasses();
    auto info = std::make_shared<AppRegisterInfo>();
    info->appID = "nt7b15e2c90f4a6d31";
    info->appName = "Avatar";
    info->appAddedByUser = true;
    info->appInstallUrl = "https://appstore.invalid/x";
    // Above the signed 32-bit maximum of 2147483647 but within the unsigned one: a round trip
    // through a signed 32-bit value would give -294967296.
    info->appInfoFlag = 4000000000u;
    info->lastUpdateIconTime = 7;
    info->isNewApp = true;
    EXPECT_EQ(info->description(), "{ name:Avatar appid:nt7b15e2c90f4a6d31}");
    EXPECT_EQ(AppRegisterInfo().description(), "{ name:(null) appid:(null)}");

    auto bytes = platform::archive(std::static_pointer_cast<const platform::Codable>(info));
    ASSERT_TRUE(bytes.ok());
    auto back = platform::unarchiveObject<AppRegisterInfo>(bytes->view());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->appID, info->appID);
    EXPECT_EQ(back->appName, info->appName);
    EXPECT_TRUE(back->appAddedByUser);
    EXPECT_EQ(back->appInstallUrl, info->appInstallUrl);
    EXPECT_EQ(back->appInfoFlag, 4000000000u);
    EXPECT_EQ(back->lastUpdateIconTime, 7u);
    EXPECT_TRUE(back->isNewApp);
    // A field that was never set has to come back absent, not as an empty string.
    EXPECT_EQ(back->appIdentifier, std::nullopt);
    EXPECT_FALSE(back->needUpdateIcon);

    auto item = std::make_shared<AppSettingItem>();
    item->openID = "o";
    item->flag = 3;
    // The archive is a temporary that lives until the end of this full expression, so its view
    // stays valid while the object is read. Keeping only the view in a variable would leave it
    // dangling.
    auto itemBack = platform::unarchiveObject<AppSettingItem>(
        platform::archive(std::static_pointer_cast<const platform::Codable>(item))->view());
    ASSERT_TRUE(itemBack);
    EXPECT_EQ(itemBack->openID, "o");
    EXPECT_EQ(itemBack->flag, 3u);
    EXPECT_EQ(itemBack->appID, std::nullopt);

    // avatar-tool shows the archived keys.
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "info.archive", bytes->str());
    auto shown = testsupport::runProcess(testsupport::siblingProgram("avatar-tool"),
                                         {"archive", (dir / "info.archive").string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // The stored names differ from the members, such as "added" for appAddedByUser and "appurl"
    // for appInstallUrl. Renaming a member is harmless to existing archives; renaming a key is
    // not.
    for (const char* key : {"added = YES;", "appurl = ", "appinfoflag = 4000000000;", "(AppRegisterInfo)"})
        EXPECT_NE(shown.out.find(key), std::string::npos) << key << " in " << shown.out;
}
