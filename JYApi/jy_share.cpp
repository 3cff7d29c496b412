/*
 * Turns a share message into the script call that hands it to JY, keeping bulky byte data out of
 * that call. JYShareDescription reads the content object by its type, puts image and file data
 * into the KestrelDataMgr singleton and writes only the resulting key into the description;
 * JYShareScript then makes script text of that description. The key later serves to fetch, size,
 * remove or copy the data to the pasteboard. checkJYApiURLMessage and isLargeDataLengthLegal
 * change nothing: they hold a message against the limits below and log the first failure.
 */
#include "JYApi/jy_share.h"

#include "JYApi/jy_api_log.h"

#include "platform/core/text.h"
#include "sdk_common/json_codec.h"
#include "platform/plist/keyed_archive.h"
#include "platform/system/pasteboard.h"

namespace {

// Title, description and URL limits count UTF-16 units, so an emoji outside the Basic Multilingual
// Plane takes two; the preview and data limits count bytes, 1 MiB and 5 MiB. All are inclusive: a
// title of exactly 128 units passes.
constexpr std::size_t kMaxTitle = 128;
constexpr std::size_t kMaxDescription = 512;
constexpr std::size_t kMaxURL = 512;
constexpr std::size_t kMaxPreview = 1048576;
constexpr std::size_t kMaxData = 5242880;

// Always answers false, so a check can log and refuse in one return statement.
bool fail(const char* text) {
    JYApiLog(__FILE__, __LINE__, "%s", text);
    return false;
}

// Cuts at the last underscore: "NSData_12" gives "NSData", while "NSData" and "_12" give nothing.
// The result picks the ClassStore; the whole key is then looked up inside it.
std::optional<std::string> classPart(const std::string& key) {
    const auto underscore = key.rfind('_');
    if (key.empty() || underscore == std::string::npos || underscore == 0) return std::nullopt;
    return key.substr(0, underscore);
}

}  // namespace

KestrelDataMgr& KestrelDataMgr::getInstance() {
    // Allocated on first use and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static KestrelDataMgr* instance = new KestrelDataMgr;
    return *instance;
}

std::string KestrelDataMgr::classNameOf(const platform::Value& value) {
    switch (value.type()) {
        case platform::Value::Type::Dictionary: return "NSMutableDictionary";
        case platform::Value::Type::Array: return "NSMutableArray";
        case platform::Value::Type::String: return "NSString";
        case platform::Value::Type::Bytes: return "NSData";
        case platform::Value::Type::Date: return "NSDate";
        default: return "NSNumber";
    }
}

std::optional<std::string> KestrelDataMgr::addObjectInDataMgr(const platform::Value& object) {
    // The archive made here is only a test and is dropped; the value itself is stored. objSize and
    // addObjectInPastboard archive it again on each call.
    if (object.isNull() || !platform::archive(object)) return std::nullopt;
    const std::string className = classNameOf(object);
    ClassStore& store = dataDic_[className];
    // The number is used and then advanced, and each class counts for itself: the first two
    // strings get "NSString_0" and "NSString_1".
    const std::string key = className + "_" + std::to_string(store.nextNumber++);
    store.objects.emplace(key, object);
    return key;
}

std::optional<platform::Value> KestrelDataMgr::objByKey(const std::string& key) const {
    auto className = classPart(key);
    if (!className) return std::nullopt;
    auto store = dataDic_.find(*className);
    if (store == dataDic_.end()) return std::nullopt;
    auto object = store->second.objects.find(key);
    if (object == store->second.objects.end()) return std::nullopt;
    return object->second;
}

bool KestrelDataMgr::removeKeyFromDataMgr(const std::string& key) {
    auto className = classPart(key);
    if (!className) return false;
    // An unheld key is no error: nothing is erased and the answer is still true. The store stays
    // even when its last object goes, because it carries nextNumber.
    if (auto store = dataDic_.find(*className); store != dataDic_.end()) store->second.objects.erase(key);
    return true;
}

bool KestrelDataMgr::removeObjectFromDataMgr(const std::string&) { return true; }

bool KestrelDataMgr::removeAllObject() {
    // The numbers keep growing after the store is emptied: a key handed out earlier is never reused.
    for (auto& [name, store] : dataDic_) store.objects.clear();
    return true;
}

std::int64_t KestrelDataMgr::objSize(const std::string& key) const {
    auto object = objByKey(key);
    if (!object) return 0;
    auto bytes = platform::archive(*object);
    return bytes ? static_cast<std::int64_t>(bytes->size()) : 0;
}

std::optional<std::string> KestrelDataMgr::addObjectInPastboard(const std::string& key) const {
    auto object = objByKey(key);
    if (!object) return std::nullopt;
    auto bytes = platform::archive(*object);
    if (!bytes) return std::nullopt;
    const std::string type = "com.kestrel.jyapi.data" + key;
    if (!platform::Pasteboard::general()->setData(*bytes, type)) return std::nullopt;
    return type;
}

platform::Dictionary JYLargeDataDictionary(const std::optional<platform::Bytes>& preview,
                                           const std::optional<platform::Bytes>& file,
                                           const std::optional<JYByteArray>& images) {
    platform::Dictionary data;
    if (preview) data.set("previewimagedata", *preview);
    if (file) data.set("file_data", *file);
    if (images) {
        platform::Array list;
        for (const auto& image : *images) list.emplace_back(image);
        data.set("image_data_list", std::move(list));
    }
    return data;
}

std::optional<platform::Dictionary> JYShareDescription(const JYApiMessage& message, const std::string& appName) {
    const auto& object = message.object();
    if (!object) return std::nullopt;
    // Fields that do not apply to the object's type stay empty and are still written below, so the
    // script finds the same keys for every kind of object; only key_ImageDataArray may be missing.
    std::string text, imageUrl, targetUrl, flashUrl, orderNo, uin, isUrlObject = "NO";
    std::optional<std::string> dataKey;
    auto& manager = KestrelDataMgr::getInstance();

    if (auto chat = std::dynamic_pointer_cast<JYApiWPAObject>(object)) uin = chat->uin();
    if (auto pay = std::dynamic_pointer_cast<JYApiPayObject>(object)) orderNo = pay->OrderNo();
    if (auto link = std::dynamic_pointer_cast<JYApiURLObject>(object)) {
        isUrlObject = "YES";
        targetUrl = link->url();
        if (auto audio = std::dynamic_pointer_cast<JYApiAudioObject>(object)) flashUrl = audio->flashURL();
        if (auto video = std::dynamic_pointer_cast<JYApiVideoObject>(object)) flashUrl = video->flashURL();
        // Each call stores a fresh entry, so describing one message twice holds its data twice,
        // under two keys, until removeKeyFromDataMgr or removeAllObject drops them.
        if (link->previewImageData() || link->imageDataArray()) {
            dataKey = manager.addObjectInDataMgr(
                platform::Value(JYLargeDataDictionary(link->previewImageData(), std::nullopt, link->imageDataArray())));
        }
        std::string joined;
        if (link->imageUrlArray()) {
            for (std::size_t i = 0; i < link->imageUrlArray()->size(); ++i) {
                joined += (i ? "," : "") + (*link->imageUrlArray())[i];
            }
        }
        // The addresses "a" and "b" join to "a,b" and take the place of the preview image URL,
        // which is used only when the list is absent or joins to nothing.
        imageUrl = joined.empty() ? link->previewImageURL() : joined;
    }
    const std::string className = object->className();
    // From here the choice goes by className() and an unchecked static_cast, so the name must
    // match the real type: an object answering "JYApiImageObject" has to derive from
    // JYApiExtendObject.
    if (className == "JYApiTextObject") text = static_cast<const JYApiTextObject&>(*object).text();
    if (className == "JYApiImageObject" || className == "JYApiExtendObject") {
        const auto& extend = static_cast<const JYApiExtendObject&>(*object);
        if (extend.previewImageData() || extend.data() || extend.imageDataArray()) {
            dataKey = manager.addObjectInDataMgr(platform::Value(
                JYLargeDataDictionary(extend.previewImageData(), extend.data(), extend.imageDataArray())));
        }
    }

    platform::Dictionary description;
    description.set("object_title", object->title());
    description.set("object_description", object->description());
    description.set("app_name", appName);
    description.set("message_type", std::to_string(message.type()));
    description.set("object_type", className);
    description.set("text_data", text);
    description.set("object_imageUrl", imageUrl);
    description.set("object_targetUrl", targetUrl);
    description.set("flash_url", flashUrl);
    description.set("isUrlObject", isUrlObject);
    description.set("platform", "ios");
    description.set("order_no", orderNo);
    description.set("uin", uin);
    description.set("shareType", static_cast<std::int64_t>(message.type() == 7 ? 1 : 0));
    if (dataKey) description.set("key_ImageDataArray", *dataKey);
    description.set("cflag", std::to_string(object->cflag()));
    return description;
}

bool checkJYApiURLMessage(const JYApiMessage* message) {
    if (!message) return false;
    if (!message->object()) return fail("param error: object is nil");
    auto link = std::dynamic_pointer_cast<JYApiURLObject>(message->object());
    // Only URL objects are checked here; anything else is refused.
    if (!link) return fail("param error: object is not a url object");
    if (platform::utf16Length(link->title()) > kMaxTitle) return fail("param error: title is too long");
    if (platform::utf16Length(link->description()) > kMaxDescription) {
        return fail("param error: description is too long");
    }
    if (link->previewImageData() && link->previewImageData()->size() > kMaxPreview) {
        return fail("param error: preview image data is too big");
    }
    if (link->title().empty()) return fail("param error: title is nil");
    if (link->url().empty()) return fail("param error: url is nil");
    if (platform::utf16Length(link->url()) > kMaxURL) return fail("param error: url is too long");
    return true;
}

std::string isLargeDataLengthLegal(const JYApiMessage* message, const std::string& kind) {
    // Other kinds pass before the message is looked at, even a null one.
    if (kind != "img" && kind != "file" && kind != "url") return "YES";
    const JYApiObject* object = message ? message->object().get() : nullptr;
    std::optional<platform::Bytes> data, preview;
    if (auto extend = dynamic_cast<const JYApiExtendObject*>(object)) {
        data = extend->data();
        preview = extend->previewImageData();
    } else if (auto link = dynamic_cast<const JYApiURLObject*>(object)) {
        preview = link->previewImageData();
    } else {
        // fail answers false, so this logs and gives "NO", as do the returns below. A null
        // message, a null object and an object of another type all end here, since dynamic_cast of
        // a null pointer gives null.
        return fail("param error: object is nil") ? "YES" : "NO";
    }
    // data is filled only for extend objects, so "img" or "file" on a URL object is refused for
    // missing data. Kind "url" looks at the preview alone.
    if (kind != "url") {
        const bool image = kind == "img";
        if (!data || data->empty()) {
            return fail(image ? "param error: image data is nil" : "param error: data is nil") ? "YES" : "NO";
        }
        if (data->size() > kMaxData) {
            return fail(image ? "param error: image data is too big" : "param error: data is too big") ? "YES" : "NO";
        }
    }
    if (preview && preview->size() > kMaxPreview) {
        return fail("param error: preview image data is too big") ? "YES" : "NO";
    }
    return "YES";
}

std::optional<std::string> JYShareScript(const platform::Dictionary& description) {
    sdk::JsonWriter writer("JYApi");
    auto json = writer.stringWithObject(platform::Value(description));
    if (!json) return std::nullopt;
    std::string literal;
    literal.reserve(json->size());
    for (std::size_t i = 0; i < json->size(); ++i) {
        // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
        if (json->compare(i, 2, "\xE2\x80") == 0 && i + 2 < json->size() &&
            ((*json)[i + 2] == '\xA8' || (*json)[i + 2] == '\xA9')) {
            literal += (*json)[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            // With the loop's own step this passes all three bytes, now replaced by six ASCII
            // characters. Other characters that begin with E2 80, such as the em dash (E2 80 94),
            // are copied byte by byte below.
            i += 2;
            continue;
        }
        literal += (*json)[i];
    }
    return "kestrel.share.shareMessageToJY(" + literal + ")";
}
