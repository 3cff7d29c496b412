#pragma once
// The native side of a share to JY: the data manager that holds a share's byte data for the script under a key, the
// share description handed to the script, and the checks the script asks for.

#include "JYApi/jy_api_object.h"

#include "platform/core/value.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Objects held for the script. A key is the object's class name, "_" and a number; the numbers of a class only grow,
// so a key still held is never handed out again. Main thread only.
class KestrelDataMgr {
public:
    static KestrelDataMgr& getInstance();

    // Stores the value and answers its key; nothing for a value that cannot be keyed-archived.
    std::optional<std::string> addObjectInDataMgr(const platform::Value& object);
    // The value under the key; nothing when the key is empty, has no "_" or begins with it, or holds nothing.
    std::optional<platform::Value> objByKey(const std::string& key) const;
    // YES when the key has a class part (the value under it, if any, is removed).
    bool removeKeyFromDataMgr(const std::string& key);
    // YES; the store is left unchanged.
    bool removeObjectFromDataMgr(const std::string& text);
    // Empties the store; YES.
    bool removeAllObject();
    // Byte length of the keyed archive of the value under the key; 0 when there is none.
    std::int64_t objSize(const std::string& key) const;
    // Writes the keyed archive of the value under the key to the general pasteboard with type
    // "com.kestrel.jyapi.data" + key and answers that type; nothing without a value.
    std::optional<std::string> addObjectInPastboard(const std::string& key) const;

    // The platform class name a value is held under ("NSMutableDictionary" for the share data).
    static std::string classNameOf(const platform::Value& value);

private:
    struct ClassStore {
        std::map<std::string, platform::Value> objects;
        std::uint64_t nextNumber = 0;
    };
    std::map<std::string, ClassStore> dataDic_;
};

// The large-data dictionary: "previewimagedata", "file_data", "image_data_list", each only when present.
platform::Dictionary JYLargeDataDictionary(const std::optional<platform::Bytes>& preview,
                                           const std::optional<platform::Bytes>& file,
                                           const std::optional<JYByteArray>& images);

// The share description of a message (object keys of the script's "kestrel.share.shareMessageToJY"). The share's
// byte data, if any, is stored in the data manager and its key written as "key_ImageDataArray". Nothing for a message
// without a content object.
std::optional<platform::Dictionary> JYShareDescription(const JYApiMessage& message, const std::string& appName);

// The script that hands a share description to the package: "kestrel.share.shareMessageToJY(%@)" with the
// description's JSON text inserted as an object literal (U+2028 and U+2029 escaped, which JSON allows raw but
// script text does not). Nothing when the description cannot be written as JSON.
std::optional<std::string> JYShareScript(const platform::Dictionary& description);

// The checks of a URL message (logged with their "param error: ..." texts on failure).
bool checkJYApiURLMessage(const JYApiMessage* message);
// Kind "img", "file" or "url" of the message's large data; any other kind passes. "YES" or "NO".
std::string isLargeDataLengthLegal(const JYApiMessage* message, const std::string& kind);
