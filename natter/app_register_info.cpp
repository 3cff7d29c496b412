/*
 * Writes two kinds of record to keyed archives and reads them back, driven by one static table per
 * kind. Each table row pairs an archive key with a pointer to the member it belongs to.
 * encodeFields and decodeFields walk the rows and let the member's type pick the archiver call,
 * while the encode and decode methods only hand over their table. A new archived member therefore
 * needs one new row and no new coding logic.
 */
#include "natter/app_register_info.h"

#include <mutex>
#include <variant>

namespace {

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

// One archived field of a record: its key and the member it comes from, by kind (a boolean, a text, an unsigned
// 32-bit number). Encoding and decoding walk the same table, so the keys and kinds cannot drift apart.
template <typename Record>
struct Field {
    const char* key;
    // The pointer's own type selects the alternative, so a row needs no separate kind tag. A
    // member of a type not listed here does not compile as a row.
    std::variant<bool Record::*, std::optional<std::string> Record::*, std::uint32_t Record::*> member;
};

template <typename Record, std::size_t N>
void encodeFields(const Record& record, KeyedArchiver& archiver, const Field<Record> (&fields)[N]) {
    for (const Field<Record>& field : fields) {
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                using T = std::decay_t<decltype(value)>;
                // T is the member's type without const and reference, so that it can equal bool.
                // The branches must be "if constexpr": the text branch dereferences the value,
                // which would not compile for a bool or a number.
                if constexpr (std::is_same_v<T, bool>) {
                    archiver.encodeBool(field.key, value);
                } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                    archiver.encodeInt(field.key, value);
                } else if (value) {
                    archiver.encodeString(field.key, *value);
                } else {
                    archiver.encodeObject(field.key, nullptr);  // an absent text is a missing object
                }
            },
            field.member);
    }
}

// A missing key, or one of another kind, leaves the field at its start value.
template <typename Record, std::size_t N>
std::shared_ptr<Record> decodeFields(KeyedUnarchiver& unarchiver, const Field<Record> (&fields)[N]) {
    auto record = std::make_shared<Record>();
    for (const Field<Record>& field : fields) {
        std::visit(
            [&](auto member) {
                auto& value = (*record).*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, bool>) {
                    if (auto read = unarchiver.decodeBool(field.key)) value = *read;
                } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                    // The cast keeps the low 32 bits, so a stored -1 would come back as
                    // 4294967295.
                    if (auto read = unarchiver.decodeInt(field.key)) value = static_cast<std::uint32_t>(*read);
                } else {
                    // This branch assigns even when the read yields nothing. That still leaves the
                    // start value, but only because the texts of both records start out absent.
                    value = unarchiver.decodeString(field.key);
                }
            },
            field.member);
    }
    return record;
}

using S = AppSettingItem;
const Field<S> kSettingFields[] = {
    {"appAddedByUser", &S::appAddedByUser}, {"openID", &S::openID}, {"flag", &S::flag}, {"appID", &S::appID}};

using R = AppRegisterInfo;
// The keys are the stored format, and some differ from their member, such as "added" for
// appAddedByUser or the capital M in "needUpdateWaterMark". A member can be renamed freely; a
// changed key makes existing archives read that field as its start value.
const Field<R> kRegisterFields[] = {
    {"added", &R::appAddedByUser},
    {"appID", &R::appID},
    {"appIdentifier", &R::appIdentifier},
    {"appName", &R::appName},
    {"appName4ZhTw", &R::appName4ZhTw},
    {"appName4EnUs", &R::appName4EnUs},
    {"description", &R::appDescription},
    {"description4EnUs", &R::appDescription4EnUs},
    {"description4ZhTw", &R::appDescription4ZhTw},
    {"appurl", &R::appInstallUrl},
    {"needUpdateInfo", &R::needUpdateInfo},
    {"needUpdateIcon", &R::needUpdateIcon},
    {"needUpdateWaterMark", &R::needUpdateWatermark},
    {"appInfoVer", &R::appInfoVer},
    {"appiconurl", &R::appIconUrl},
    {"appwatermarkurl", &R::appWatermarkUrl},
    {"lastUpdateInfoTime", &R::lastUpdateInfoTime},
    {"lastUpdateWatermarkTime", &R::lastUpdateWatermarkTime},
    {"lastUpdateIconTime", &R::lastUpdateIconTime},
    {"apptypelist", &R::appTypeList},
    {"appdevinfo", &R::appDevInfo},
    {"appinfoflag", &R::appInfoFlag},
    {"appupdateversion", &R::appUpdateVersion},
    {"appcanshownew", &R::appCanShowNew},
    {"isnewapp", &R::isNewApp},
};

}  // namespace

void AppSettingItem::encode(KeyedArchiver& archiver) const { encodeFields(*this, archiver, kSettingFields); }

std::shared_ptr<AppSettingItem> AppSettingItem::decode(KeyedUnarchiver& unarchiver) {
    return decodeFields(unarchiver, kSettingFields);
}

std::string AppRegisterInfo::description() const {
    return "{ name:" + appName.value_or("(null)") + " appid:" + appID.value_or("(null)") + "}";
}

void AppRegisterInfo::encode(KeyedArchiver& archiver) const { encodeFields(*this, archiver, kRegisterFields); }

std::shared_ptr<AppRegisterInfo> AppRegisterInfo::decode(KeyedUnarchiver& unarchiver) {
    return decodeFields(unarchiver, kRegisterFields);
}

void registerNatterArchiveClasses() {
    static std::once_flag once;
    // Concurrent first callers wait here until both classes are registered; later calls do
    // nothing.
    std::call_once(once, [] {
        platform::registerArchiveClass<AppSettingItem>("AppSettingItem");
        platform::registerArchiveClass<AppRegisterInfo>("AppRegisterInfo");
    });
}
