#pragma once
// AppSettingItem and AppRegisterInfo: keyed-archivable records of an app as the Natter app's settings know it. The
// exchange itself neither archives nor reads them. registerNatterArchiveClasses() (which NTApi::registerApp calls)
// makes them readable from archives.
//
// AppRegisterInfo's fields, in archive order, with their keys (B a boolean, S a text, I an integer, 32 a 32-bit
// integer; every number unsigned 32-bit):
//   appAddedByUser B "added", appID S "appID", appIdentifier S "appIdentifier", appName S "appName",
//   appName4ZhTw S "appName4ZhTw", appName4EnUs S "appName4EnUs", appDescription S "description",
//   appDescription4EnUs S "description4EnUs", appDescription4ZhTw S "description4ZhTw", appInstallUrl S "appurl",
//   needUpdateInfo B "needUpdateInfo", needUpdateIcon B "needUpdateIcon", needUpdateWatermark B
//   "needUpdateWaterMark", appInfoVer I "appInfoVer", appIconUrl S "appiconurl", appWatermarkUrl S
//   "appwatermarkurl", lastUpdateInfoTime I "lastUpdateInfoTime", lastUpdateWatermarkTime I
//   "lastUpdateWatermarkTime", lastUpdateIconTime I "lastUpdateIconTime", appTypeList S "apptypelist", appDevInfo S
//   "appdevinfo", appInfoFlag 32 "appinfoflag", appUpdateVersion 32 "appupdateversion", appCanShowNew B
//   "appcanshownew", isNewApp B "isnewapp".
// Decoding reads the same keys with the same kinds; a missing key or one of another kind leaves the field at its
// start value (absent, 0 or NO).

#include "platform/plist/keyed_archive.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AppSettingItem : public platform::Codable {
public:
    bool appAddedByUser = false;          // "appAddedByUser"
    std::optional<std::string> openID;    // "openID"
    std::uint32_t flag = 0;               // "flag", a 32-bit integer
    std::optional<std::string> appID;     // "appID"

    std::string className() const override { return "AppSettingItem"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<AppSettingItem> decode(platform::KeyedUnarchiver& unarchiver);
};

class AppRegisterInfo : public platform::Codable {
public:
    bool appAddedByUser = false;
    std::optional<std::string> appID;
    std::optional<std::string> appIdentifier;
    std::optional<std::string> appName;
    std::optional<std::string> appName4ZhTw;
    std::optional<std::string> appName4EnUs;
    std::optional<std::string> appDescription;
    std::optional<std::string> appDescription4EnUs;
    std::optional<std::string> appDescription4ZhTw;
    std::optional<std::string> appInstallUrl;
    bool needUpdateInfo = false;
    bool needUpdateIcon = false;
    bool needUpdateWatermark = false;
    std::uint32_t appInfoVer = 0;
    std::optional<std::string> appIconUrl;
    std::optional<std::string> appWatermarkUrl;
    std::uint32_t lastUpdateInfoTime = 0;
    std::uint32_t lastUpdateWatermarkTime = 0;
    std::uint32_t lastUpdateIconTime = 0;
    std::optional<std::string> appTypeList;
    std::optional<std::string> appDevInfo;
    std::uint32_t appInfoFlag = 0;
    std::uint32_t appUpdateVersion = 0;
    bool appCanShowNew = false;
    bool isNewApp = false;

    // "{ name:<appName> appid:<appID>}", "(null)" for an absent one.
    std::string description() const;

    std::string className() const override { return "AppRegisterInfo"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<AppRegisterInfo> decode(platform::KeyedUnarchiver& unarchiver);
};

// Registers both classes with the platform archiver (safe to call more than once).
void registerNatterArchiveClasses();
