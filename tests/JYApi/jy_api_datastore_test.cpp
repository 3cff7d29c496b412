// The registration record of a bundle: its identity and the icons it names, read from real bundle folders.

#include "JYApi/jy_api_datastore.h"

#include "platform/foundation/bundle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// An Info.plist with the identity and, when given, the information keys in `extra` (plist XML).
std::string infoPlist(const std::string& extra) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
  <key>CFBundleIdentifier</key><string>org.example.jy</string>
  <key>CFBundleVersion</key><string>7</string>
  <key>CFBundleDisplayName</key><string>Plain</string>
)" + extra + "</dict>\n</plist>\n";
}

std::vector<std::string> iconNames(const JYPluginMetadata& metadata) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : metadata.iconFiles) names.push_back(name);
    return names;
}

// At most two icons of the first icon list the bundle names, localized values first; names that do not split at "."
// and empty files are skipped; without any icon, the bundle's "icon.png".
TEST(JYApiRegistration, TheRecordTakesTheFirstIconListAndFallsBackToIconPng) {
    struct Case {
        const char* what;
        std::string extra;                    // information keys
        std::string localized;                // en.lproj/InfoPlist.strings
        std::vector<std::string> resources;   // files in the bundle ("empty.png" is written empty)
        std::vector<std::string> icons;       // the record's icon names
    };
    const Case cases[] = {
        {"two of three listed",
         "<key>CFBundleIconFiles</key><array><string>a.png</string><string>b.png</string><string>c.png</string>"
         "</array>",
         "", {"a.png", "b.png", "c.png"}, {"a.png", "b.png"}},
        {"missing, nameless and empty icons skipped",
         "<key>CFBundleIconFiles</key><array><string>gone.png</string><string>noext</string><string></string>"
         "<string>empty.png</string><string>c.png</string></array>",
         "", {"empty.png", "c.png"}, {"c.png"}},
        {"the later list only when the first is empty",
         "<key>CFBundleIconFiles</key><array></array><key>Icon files</key><array><string>b.png</string></array>"
         "<key>CFBundleIconFile</key><string>a.png</string>",
         "", {"a.png", "b.png"}, {"b.png"}},
        {"a single name", "<key>Icon file</key><string>a.png</string>", "", {"a.png"}, {"a.png"}},
        {"localized first",
         "<key>CFBundleIconFiles</key><array><string>a.png</string></array>", "CFBundleIconFile = \"b.png\";",
         {"a.png", "b.png"}, {"b.png"}},
        {"names without a dot fall back to icon.png",
         "<key>CFBundleIconFiles</key><array><string>icon</string></array>", "", {"icon.png"}, {"icon.png"}},
        {"no icon at all", "<key>CFBundleIconFiles</key><array><string>icon</string></array>", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir.path() / "Info.plist", infoPlist(c.extra));
        if (!c.localized.empty()) writeFile(dir.path() / "en.lproj" / "InfoPlist.strings", c.localized);
        for (const auto& name : c.resources) writeFile(dir.path() / name, name == "empty.png" ? "" : "bytes " + name);
        const auto bundle = platform::Bundle::atPath(dir.path());
        ASSERT_NE(bundle, nullptr);
        const auto metadata = JYApi::pluginMetadataOfBundle(*bundle, "JY0613977F");
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(metadata->scheme, "JY0613977F");
        EXPECT_EQ(metadata->bundleIdentifier, "org.example.jy");
        EXPECT_EQ(metadata->version, "7");
        EXPECT_EQ(metadata->displayName, "Plain");
        EXPECT_EQ(iconNames(*metadata), c.icons);
        for (const auto& [name, bytes] : metadata->iconFiles) EXPECT_EQ(bytes.view(), "bytes " + name);
    }
}

}  // namespace
