#include "natter/app_register_info.h"

#include <mutex>

namespace {

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

// An absent text is written as a missing object.
void encodeText(KeyedArchiver& archiver, std::string_view key, const std::optional<std::string>& text) {
    if (text) archiver.encodeString(key, *text);
    else archiver.encodeObject(key, nullptr);
}

void decodeU32(KeyedUnarchiver& unarchiver, std::string_view key, std::uint32_t& field) {
    if (auto value = unarchiver.decodeInt(key)) field = static_cast<std::uint32_t>(*value);
}

void decodeBool(KeyedUnarchiver& unarchiver, std::string_view key, bool& field) {
    if (auto value = unarchiver.decodeBool(key)) field = *value;
}

}  // namespace

void AppSettingItem::encode(KeyedArchiver& archiver) const {
    archiver.encodeBool("appAddedByUser", appAddedByUser);
    encodeText(archiver, "openID", openID);
    archiver.encodeInt("flag", flag);
    encodeText(archiver, "appID", appID);
}

std::shared_ptr<AppSettingItem> AppSettingItem::decode(KeyedUnarchiver& unarchiver) {
    auto item = std::make_shared<AppSettingItem>();
    decodeBool(unarchiver, "appAddedByUser", item->appAddedByUser);
    item->openID = unarchiver.decodeString("openID");
    decodeU32(unarchiver, "flag", item->flag);
    item->appID = unarchiver.decodeString("appID");
    return item;
}

std::string AppRegisterInfo::description() const {
    return "{ name:" + appName.value_or("(null)") + " appid:" + appID.value_or("(null)") + "}";
}

void AppRegisterInfo::encode(KeyedArchiver& a) const {
    a.encodeBool("added", appAddedByUser);
    encodeText(a, "appID", appID);
    encodeText(a, "appIdentifier", appIdentifier);
    encodeText(a, "appName", appName);
    encodeText(a, "appName4ZhTw", appName4ZhTw);
    encodeText(a, "appName4EnUs", appName4EnUs);
    encodeText(a, "description", appDescription);
    encodeText(a, "description4EnUs", appDescription4EnUs);
    encodeText(a, "description4ZhTw", appDescription4ZhTw);
    encodeText(a, "appurl", appInstallUrl);
    a.encodeBool("needUpdateInfo", needUpdateInfo);
    a.encodeBool("needUpdateIcon", needUpdateIcon);
    a.encodeBool("needUpdateWaterMark", needUpdateWatermark);
    a.encodeInt("appInfoVer", appInfoVer);
    encodeText(a, "appiconurl", appIconUrl);
    encodeText(a, "appwatermarkurl", appWatermarkUrl);
    a.encodeInt("lastUpdateInfoTime", lastUpdateInfoTime);
    a.encodeInt("lastUpdateWatermarkTime", lastUpdateWatermarkTime);
    a.encodeInt("lastUpdateIconTime", lastUpdateIconTime);
    encodeText(a, "apptypelist", appTypeList);
    encodeText(a, "appdevinfo", appDevInfo);
    a.encodeInt("appinfoflag", appInfoFlag);
    a.encodeInt("appupdateversion", appUpdateVersion);
    a.encodeBool("appcanshownew", appCanShowNew);
    a.encodeBool("isnewapp", isNewApp);
}

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::decode(KeyedUnarchiver& u) {
    auto info = std::make_shared<AppRegisterInfo>();
    decodeBool(u, "added", info->appAddedByUser);
    info->appID = u.decodeString("appID");
    info->appIdentifier = u.decodeString("appIdentifier");
    info->appName = u.decodeString("appName");
    info->appName4ZhTw = u.decodeString("appName4ZhTw");
    info->appName4EnUs = u.decodeString("appName4EnUs");
    info->appDescription = u.decodeString("description");
    info->appDescription4EnUs = u.decodeString("description4EnUs");
    info->appDescription4ZhTw = u.decodeString("description4ZhTw");
    info->appInstallUrl = u.decodeString("appurl");
    decodeBool(u, "needUpdateInfo", info->needUpdateInfo);
    decodeBool(u, "needUpdateIcon", info->needUpdateIcon);
    decodeBool(u, "needUpdateWaterMark", info->needUpdateWatermark);
    decodeU32(u, "appInfoVer", info->appInfoVer);
    info->appIconUrl = u.decodeString("appiconurl");
    info->appWatermarkUrl = u.decodeString("appwatermarkurl");
    decodeU32(u, "lastUpdateInfoTime", info->lastUpdateInfoTime);
    decodeU32(u, "lastUpdateWatermarkTime", info->lastUpdateWatermarkTime);
    decodeU32(u, "lastUpdateIconTime", info->lastUpdateIconTime);
    info->appTypeList = u.decodeString("apptypelist");
    info->appDevInfo = u.decodeString("appdevinfo");
    decodeU32(u, "appinfoflag", info->appInfoFlag);
    decodeU32(u, "appupdateversion", info->appUpdateVersion);
    decodeBool(u, "appcanshownew", info->appCanShowNew);
    decodeBool(u, "isnewapp", info->isNewApp);
    return info;
}

void registerNatterArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerArchiveClass<AppSettingItem>("AppSettingItem");
        platform::registerArchiveClass<AppRegisterInfo>("AppRegisterInfo");
    });
}
