#pragma once
// Bundles: folders of resources with an information property list and localized string tables.
//
// The main bundle is the application's: the repository's resources/ folder, copied next to the binaries as
// bin/resources. A program finds it beside its own executable; the environment variable AVATAR_BUNDLE, when set,
// names another folder instead. Client libraries keep their own resource bundles inside it and open them with
// Bundle::atPath.
//
// Layout of a bundle folder:
//   Info.plist                      the information dictionary (XML or binary property list)
//   <name>.<type>                   resources that are the same in every language
//   <language>.lproj/<name>.<type>  localized resources, including string tables <Table>.strings and the localized
//                                   information values InfoPlist.strings
//
// Our device speaks English: localized resources are looked up in "en.lproj", then in the bundle's development
// region (Info.plist "CFBundleDevelopmentRegion"), then in "Base.lproj".
//
// A bundle reads its files when first asked and keeps what it read; it is safe to use from any thread.

#include "platform/core/result.h"
#include "platform/core/value.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// The user's preferred languages, most preferred first, as the platform lists them ("en": the device's language).
std::vector<std::string> preferredLanguages();

class Bundle {
public:
    // The application's bundle. Never fails: when the folder or its Info.plist is missing, the bundle is empty (no
    // information values, no resources) and the problem is logged (category "bundle").
    static const Bundle& main();
    // The bundle in the folder at `path`, or nullptr when there is no folder there. Bundles are not cached: each
    // call reads the folder anew.
    static std::shared_ptr<const Bundle> atPath(const std::filesystem::path& path);

    // The bundle's folder (also the folder of its unlocalized resources).
    const std::filesystem::path& path() const { return path_; }

    // Info.plist as a dictionary (empty when missing or unreadable).
    const Dictionary& infoDictionary() const { return info_; }
    // The localized information values (InfoPlist.strings of the language in use), usually empty.
    const Dictionary& localizedInfoDictionary() const { return localizedInfo_; }
    // The localized value of the key when there is one, otherwise the value of Info.plist, otherwise null.
    const Value& objectForInfoDictionaryKey(std::string_view key) const;

    // Shortcuts for the usual information keys; each is empty when the key is missing or not a string.
    std::string bundleIdentifier() const;  // CFBundleIdentifier
    std::string shortVersion() const;      // CFBundleShortVersionString
    std::string version() const;           // CFBundleVersion
    std::string displayName() const;       // CFBundleDisplayName
    // Every scheme of every entry of CFBundleURLTypes, in order ("CFBundleURLSchemes" of each dictionary entry).
    std::vector<std::string> urlSchemes() const;

    // The language folders the bundle has ("en" for en.lproj, ...), sorted.
    std::vector<std::string> localizations() const;
    // The localization in use: the first of "en", the development region and "Base" that the bundle has; "en" when
    // it has none.
    std::string preferredLocalization() const;

    // The file of a resource: `name` with the extension `type` (with or without a leading dot; empty when `name`
    // already carries its extension), in `subdirectory` of the bundle when given. Unlocalized resources come first,
    // then the localized ones in the order above. Nothing when no such file exists.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type = {},
                                                         std::string_view subdirectory = {}) const;
    // The same resource as a file URL ("file:///..." with the path percent-escaped).
    std::optional<std::string> urlForResource(std::string_view name, std::string_view type = {},
                                              std::string_view subdirectory = {}) const;

    // The localized text of `key` in the string table `table` ("Localizable" when empty). A key the table does not
    // hold (or a table that does not exist) gives `value`, or the key itself when `value` is empty.
    std::string localizedString(std::string_view key, std::string_view value = {}, std::string_view table = {}) const;

    // Reads the bundle in the folder (atPath checks that the folder exists first).
    explicit Bundle(std::filesystem::path path);

private:
    std::optional<std::filesystem::path> findLocalized(const std::string& relative) const;
    // The language folders a lookup searches, in order: the device's language, the development region and "Base",
    // those the bundle has (found once, when the bundle is read, by testing those three names).
    std::vector<std::string> searchLanguages() const;
    std::vector<std::string> findSearchLanguages() const;

    std::filesystem::path path_;
    Dictionary info_;
    Dictionary localizedInfo_;
    std::vector<std::string> searchOrder_;

    mutable std::mutex mutex_;
    mutable std::unordered_map<std::string, std::unordered_map<std::string, std::string>> tables_;
};

// Reads a string table in the old-style strings format:
//     /* comment */  // comment
//     "key" = "value";
//     key = value;        (unquoted words of letters, digits and _$+/:.-)
//     "key";              (the value is the key)
// with the escapes \n \t \r \a \b \f \v \" \' \\, octal \NNN and \UXXXX (a UTF-16 code unit; two in a row make a
// surrogate pair). The bytes are UTF-8, or UTF-16 when they start with a byte-order mark (UTF-8 may carry one too).
// Bad input gives an Error (domain "Strings") naming the line.
Result<Dictionary> readStringsTable(std::string_view bytes);

}  // namespace platform
