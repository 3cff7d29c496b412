// The editors' Natter share as it reaches the pasteboards: from iOS 7 on the general pasteboard holds the wire
// dictionary with the picture; before it the dictionary is merged into "natter_data" and the picture goes to
// "natter_file".

#include "editor/share_flow.h"
#include "natter/natter_api_util.h"
#include "natter/nt_api.h"
#include "platform/plist/property_list.h"
#include "platform/system/apps.h"
#include "platform/system/pasteboard.h"
#include "tests/editor/editor_fixture.h"

#include "platform/foundation/file_size_limits.h"

#include <gtest/gtest.h>

using namespace editortest;
using platform::Value;

namespace {

// Follows one share from the editor's panel to the pasteboards and to the URL that opens the other
// app, once per simulated device. Setup gives the pasteboards a folder in the temporary home,
// installs a simulated app that claims two URL schemes and registers the app id the share is sent
// under. The test then presses the panel's left button and reads back what was written with
// content(). On the older system plant() first puts another app's entry on the board, so that a
// merge can be told from an overwrite.
class EditorNatterShareTest : public EditorTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The same string picks the expectations: the test body looks for "ios7" in it.
    std::string deviceName() const override { return GetParam(); }
    void SetUp() override {
        EditorTest::SetUp();
        platform::Pasteboard::resetForTesting();
        platform::Pasteboard::setStoreFolder(home.path() / "pasteboards");
        platform::AppRegistry::shared().reset();
        platform::AppRegistry::shared().installUrlOpener();
        // The URL the test expects at the end uses the first of these schemes, "natapp".
        platform::AppRegistry::shared().install(std::make_shared<platform::SimulatedApp>(
            "com.natter.app", std::vector<std::string>{"natapp", "natter"}));
        NTApi::resetForTesting();
        NatterApiUtil::resetCachesForTesting();
        // The id given here comes back twice: as the key of the message on the pasteboard and
        // inside the opened URL.
        ASSERT_TRUE(NTApi::registerApp(std::string("nt7b15e2c90f4a6d31"), std::string("1.0")));
    }
    void TearDown() override {
        NTApi::resetForTesting();
        NatterApiUtil::resetCachesForTesting();
        platform::AppRegistry::shared().reset();
        EditorTest::TearDown();
        platform::Pasteboard::resetForTesting();
    }

    // A missing board, missing data and an unreadable property list all give an empty Value, so
    // the caller's isDictionary check covers all three.
    static Value content(const std::string& name) {
        auto board = platform::Pasteboard::withName(name, false);
        if (!board) return Value();
        auto bytes = board->dataForPasteboardType("content");
        if (!bytes) return Value();
        auto value = platform::readPropertyList(bytes->view());
        return value ? *value : Value();
    }
    // Writes under the "content" type, the one content() reads. An ASSERT that fails here leaves
    // only this helper, not the test that called it.
    static void plant(const std::string& name, const platform::Dictionary& dict) {
        auto board = platform::Pasteboard::withName(name, true);
        ASSERT_TRUE(board && board->setPersistent(true).ok());
        ASSERT_TRUE(board->setData(*platform::writePropertyList(Value(dict), platform::PlistFormat::Binary), "content")
                        .ok());
    }
};

}  // namespace

TEST_P(EditorNatterShareTest, TheChatShareWritesThePictureAndOpensTheNatterApp) {
    const bool ios7 = std::string(GetParam()).find("ios7") != std::string::npos;
    if (!ios7) plant("natter_data", {{"ntother", platform::Dictionary{{"command", "1020"}}}});
    open(1);
    editor->shareApp();
    auto panel = sharePanel();
    ASSERT_NE(panel, nullptr);
    panel->leftBtnClicked();
    const auto picture = *platform::readFile(platform::Home::documents() / "0.png", platform::kMaxPictureFileLength);

    const Value all = content(ios7 ? "general" : "natter_data");
    const Value& message = all["nt7b15e2c90f4a6d31"];
    // The keys are compared as a list, so their order counts: "fileData" belongs between
    // "objectType" and "scene", which is why "scene" is added last.
    std::vector<std::string> keys = {"command", "returnFromApp", "result", "sdkver", "thumbData", "objectType"};
    if (ios7) keys.push_back("fileData");
    keys.push_back("scene");
    ASSERT_TRUE(message.isDictionary());
    EXPECT_EQ(message.dictionaryIf()->keys(), keys);
    EXPECT_EQ(message["command"], Value("1010"));
    EXPECT_EQ(message["returnFromApp"], Value("0"));
    EXPECT_EQ(message["result"], Value("1"));
    EXPECT_EQ(message["sdkver"], Value("1.4.2"));
    EXPECT_EQ(message["objectType"], Value("2"));
    EXPECT_EQ(message["scene"], Value("0"));
    auto thumb = platform::Image::decode(*message["thumbData"].bytesIf());
    ASSERT_TRUE(thumb);
    EXPECT_EQ((*thumb)->pixelWidth(), 160);
    EXPECT_EQ((*thumb)->pixelHeight(), 160);
    // FF D8 are the bytes a JPEG starts with, so the thumbnail has to be a JPEG although the
    // picture itself is a PNG file.
    EXPECT_EQ(std::string(message["thumbData"].bytesIf()->view().substr(0, 2)), "\xFF\xD8");
    if (ios7) {
        EXPECT_EQ(all.dictionaryIf()->keys(), (std::vector<std::string>{"nt7b15e2c90f4a6d31"}));
        EXPECT_EQ(message["fileData"], Value(picture));
    } else {
        // The planted entry is still there beside the new message: the share merged into the
        // dictionary and did not replace it.
        EXPECT_EQ(all["ntother"]["command"], Value("1020"));
        EXPECT_EQ(platform::Pasteboard::withName("natter_file", false)->dataForPasteboardType("content"), picture);
    }
    const auto& opened = platform::AppRegistry::shared().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].url, "natapp://app/nt7b15e2c90f4a6d31/sendreq/?");
    EXPECT_TRUE(opened[0].opened);
}

INSTANTIATE_TEST_SUITE_P(Devices, EditorNatterShareTest, ::testing::Values("iphone5-ios7", "iphone5-ios6"));
