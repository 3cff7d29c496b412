/*
 * Turns content objects, messages and ad items into keyed-archive bytes and back. The archive
 * functions wrap their input in a Codable holder; the unarchive functions decode the root holder
 * and hand out what it carries. A message stores its content object as a complete inner archive,
 * so the object path runs inside the message path in both directions. Fields are filled in only
 * after a version check, so a caller can get a result that is not null and yet empty.
 */
#include "JYApi/jy_api_archive.h"

#include <mutex>

using platform::Bytes;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

namespace {

// All three holders write this number. The message and object readers accept 1 or more, but the ad
// item reader wants exactly this value, so raising it to 2 would make version 1 ad items decode as
// empty.
constexpr std::int64_t kApiVersion = 1;

// The archived holders of a message and an ad item.
class MessageCoding : public platform::Codable {
public:
    JYApiMessage message;
    std::string className() const override { return "JYApiMessage"; }
    void encode(KeyedArchiver& archiver) const override {
        archiver.encodeInt("ApiVersion", kApiVersion);
        archiver.encodeInt("type", message.type());
        // If the object cannot be archived, null is stored and the message is still archived with
        // its type. A null object is no failure: it becomes the bytes of an empty coder, which
        // read back as nullptr.
        auto object = archiveJYApiObject(message.object());
        archiver.encodeValue("object", object ? platform::Value(*object) : platform::Value());
    }
    static std::shared_ptr<MessageCoding> decode(KeyedUnarchiver& unarchiver) {
        auto coding = std::make_shared<MessageCoding>();
        // The version is compared as the signed 32-bit number it was written as.
        if (static_cast<std::int32_t>(unarchiver.decodeInt("ApiVersion").value_or(0)) < 1) return coding;
        // The cast to unsigned 32 bits turns a stored -1 into 4294967295; a missing type becomes
        // 0.
        coding->message.setType(static_cast<std::uint32_t>(unarchiver.decodeInt("type").value_or(0)));
        // The inner bytes are unarchived while the outer decode is still running. The outer call
        // has already finished registration, so the nested one returns at once.
        if (auto object = unarchiver.decodeBytes("object")) {
            coding->message.setObject(unarchiveJYApiObject(object->view()));
        }
        return coding;
    }
};

class AdItemCoding : public platform::Codable {
public:
    JYApiAdItem item;
    std::string className() const override { return "JYApiAdItem"; }
    // Each key is written for every item: a missing image or an empty target becomes null instead
    // of a left-out key.
    void encode(KeyedArchiver& archiver) const override {
        archiver.encodeInt("version", kApiVersion);
        archiver.encodeString("title", item.title());
        archiver.encodeString("desc", item.description());
        archiver.encodeValue("imgdata", item.imageData() ? platform::Value(*item.imageData()) : platform::Value());
        if (item.target().empty()) {
            archiver.encodeValue("target", platform::Value());
        } else {
            archiver.encodeURL("target", item.target());
        }
    }
    static std::shared_ptr<AdItemCoding> decode(KeyedUnarchiver& unarchiver) {
        auto coding = std::make_shared<AdItemCoding>();
        // The optional itself is compared, so a missing version also gives the empty item. The
        // whole 64-bit number counts: 4294967297 is refused here, while the 32-bit cast in the
        // message reader would turn it into 1.
        if (unarchiver.decodeInt("version") != std::optional<std::int64_t>(kApiVersion)) return coding;
        coding->item.setTitle(unarchiver.decodeString("title").value_or(""));
        coding->item.setDescription(unarchiver.decodeString("desc").value_or(""));
        coding->item.setImageData(unarchiver.decodeBytes("imgdata"));
        coding->item.setTarget(unarchiver.decodeURL("target").value_or(""));
        return coding;
    }
};

// Keeps empty strings away from encodeURL but still writes the key. The decoder turns a value it
// cannot read as a URL back into an empty string.
void encodeOptionalURL(KeyedArchiver& archiver, std::string_view key, const std::string& url) {
    if (url.empty()) {
        archiver.encodeValue(key, platform::Value());
    } else {
        archiver.encodeURL(key, url);
    }
}

// The archived class of a content object: the first of the archived classes it is a kind of.
std::string archivedType(const JYApiObject& object) {
    // A dynamic_cast also succeeds for subclasses, so a class must be tested before any class it
    // derives from, or it is archived under its base's name. Each name returned here needs a line
    // in emptyObjectOfType, or the object reads back as nullptr.
    if (dynamic_cast<const JYApiTextObject*>(&object)) return "JYApiTextObject";
    if (dynamic_cast<const JYApiImageObject*>(&object)) return "JYApiImageObject";
    if (dynamic_cast<const JYApiExtendObject*>(&object)) return "JYApiExtendObject";
    if (dynamic_cast<const JYApiAudioObject*>(&object)) return "JYApiAudioObject";
    if (dynamic_cast<const JYApiVideoObject*>(&object)) return "JYApiVideoObject";
    if (dynamic_cast<const JYApiNewsObject*>(&object)) return "JYApiNewsObject";
    if (dynamic_cast<const JYApiURLObject*>(&object)) return "JYApiURLObject";
    if (dynamic_cast<const JYApiResultObject*>(&object)) return "JYApiResultObject";
    return "JYApiObject";
}

// Counterpart of archivedType: the blank object's class decides which keys
// JYApiObjectCoderImpl::decode reads. An unlisted name gives nullptr.
std::shared_ptr<JYApiObject> emptyObjectOfType(std::string_view type) {
    if (type == "JYApiTextObject") return std::make_shared<JYApiTextObject>();
    if (type == "JYApiImageObject") return std::make_shared<JYApiImageObject>();
    if (type == "JYApiExtendObject") return std::make_shared<JYApiExtendObject>();
    if (type == "JYApiAudioObject") return std::make_shared<JYApiAudioObject>();
    if (type == "JYApiVideoObject") return std::make_shared<JYApiVideoObject>();
    if (type == "JYApiNewsObject") return std::make_shared<JYApiNewsObject>();
    if (type == "JYApiURLObject") return std::make_shared<JYApiURLObject>();
    if (type == "JYApiResultObject") return std::make_shared<JYApiResultObject>();
    if (type == "JYApiObject") return std::make_shared<JYApiObject>();
    return nullptr;
}

template <typename T>
std::shared_ptr<T> unarchiveRoot(std::string_view bytes) {
    registerJYApiArchiveClasses();
    // No class substitution: only the registered classes decode.
    return platform::unarchiveObject<T>(bytes);
}

}  // namespace

void JYApiObjectCoderImpl::encode(KeyedArchiver& archiver) const {
    // An empty coder writes no keys. The decoder misses "objectType" and returns an empty coder
    // too, so null survives the round trip.
    if (!obj_) return;
    const JYApiObject& object = *obj_;
    archiver.encodeString("objectType", archivedType(object));
    archiver.encodeInt("ApiVersion", kApiVersion);
    archiver.encodeString("title", object.title());
    archiver.encodeString("description", object.description());
    // At most one branch adds keys, the first whose cast succeeds. The decoder tests in the same
    // order; keep the two chains in step, or keys written here are not read there.
    if (auto text = dynamic_cast<const JYApiTextObject*>(&object)) {
        archiver.encodeString("text", text->text());
    } else if (auto extend = dynamic_cast<const JYApiExtendObject*>(&object)) {
        jyApiEncodeOptionalBytes(archiver, "data", extend->data());
        jyApiEncodeOptionalBytes(archiver, "previewImageData", extend->previewImageData());
    } else if (auto link = dynamic_cast<const JYApiURLObject*>(&object)) {
        archiver.encodeInt("targetContentType", link->targetContentType());
        encodeOptionalURL(archiver, "url", link->url());
        jyApiEncodeOptionalBytes(archiver, "previewImageData", link->previewImageData());
    } else if (auto result = dynamic_cast<const JYApiResultObject*>(&object)) {
        archiver.encodeString("error", result->error());
        archiver.encodeString("errorDescription", result->errorDescription());
    }
}

// There are three outcomes. A missing or unknown type leaves the coder empty, a known type with a
// version below 1 gives an object with no fields set, and otherwise the fields are filled, with
// missing text read as an empty string.
std::shared_ptr<JYApiObjectCoderImpl> JYApiObjectCoderImpl::decode(KeyedUnarchiver& unarchiver) {
    auto coder = std::make_shared<JYApiObjectCoderImpl>();
    auto type = unarchiver.decodeString("objectType");
    const auto version = static_cast<std::int32_t>(unarchiver.decodeInt("ApiVersion").value_or(0));
    if (!type) return coder;
    coder->obj_ = emptyObjectOfType(*type);
    if (!coder->obj_ || version < 1) return coder;
    JYApiObject& object = *coder->obj_;
    object.setTitle(unarchiver.decodeString("title").value_or(""));
    object.setDescription(unarchiver.decodeString("description").value_or(""));
    if (auto text = dynamic_cast<JYApiTextObject*>(&object)) {
        text->setText(unarchiver.decodeString("text").value_or(""));
    } else if (auto extend = dynamic_cast<JYApiExtendObject*>(&object)) {
        extend->setData(unarchiver.decodeBytes("data"));
        extend->setPreviewImageData(unarchiver.decodeBytes("previewImageData"));
    } else if (auto link = dynamic_cast<JYApiURLObject*>(&object)) {
        link->setTargetContentType(static_cast<std::int32_t>(unarchiver.decodeInt("targetContentType").value_or(0)));
        link->setUrl(unarchiver.decodeURL("url").value_or(""));
        link->setPreviewImageData(unarchiver.decodeBytes("previewImageData"));
    } else if (auto result = dynamic_cast<JYApiResultObject*>(&object)) {
        result->setError(unarchiver.decodeString("error").value_or(""));
        result->setErrorDescription(unarchiver.decodeString("errorDescription").value_or(""));
    }
    return coder;
}

void jyApiEncodeOptionalBytes(KeyedArchiver& archiver, std::string_view key, const std::optional<Bytes>& bytes) {
    archiver.encodeValue(key, bytes ? platform::Value(*bytes) : platform::Value());
}

// The names given here must equal what className() writes, which is why MessageCoding is
// registered as "JYApiMessage".
void registerJYApiArchiveClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerArchiveClass<JYApiObjectCoderImpl>("JYApiObjectCoderImpl");
        platform::registerArchiveClass<MessageCoding>("JYApiMessage");
        platform::registerArchiveClass<AdItemCoding>("JYApiAdItem");
    });
}

platform::Result<Bytes> archiveJYApiObject(const std::shared_ptr<JYApiObject>& object) {
    registerJYApiArchiveClasses();
    return platform::archive(std::make_shared<JYApiObjectCoderImpl>(object));
}

std::shared_ptr<JYApiObject> unarchiveJYApiObject(std::string_view bytes) {
    auto coder = unarchiveRoot<JYApiObjectCoderImpl>(bytes);
    // nullptr covers both bytes that are no object archive and a coder that holds nothing.
    return coder ? coder->obj() : nullptr;
}

platform::Result<Bytes> archiveJYApiMessage(const JYApiMessage& message) {
    registerJYApiArchiveClasses();
    auto coding = std::make_shared<MessageCoding>();
    coding->message = message;
    return platform::archive(coding);
}

std::shared_ptr<JYApiMessage> unarchiveJYApiMessage(std::string_view bytes) {
    auto coding = unarchiveRoot<MessageCoding>(bytes);
    return coding ? std::make_shared<JYApiMessage>(coding->message) : nullptr;
}

platform::Result<Bytes> archiveJYApiAdItem(const JYApiAdItem& item) {
    registerJYApiArchiveClasses();
    auto coding = std::make_shared<AdItemCoding>();
    coding->item = item;
    return platform::archive(coding);
}

std::shared_ptr<JYApiAdItem> unarchiveJYApiAdItem(std::string_view bytes) {
    auto coding = unarchiveRoot<AdItemCoding>(bytes);
    return coding ? std::make_shared<JYApiAdItem>(coding->item) : nullptr;
}
