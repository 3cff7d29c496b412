#pragma once
// Keyed archives of JY content objects, messages and ad items, in the platform's keyed-archiver format, which the JY
// app reads and writes on its side of the pasteboards.
//
//   object archive: root "JYApiObjectCoderImpl" with "objectType" (the class name), "ApiVersion" 1, "title",
//                   "description" and the class's own keys ("text"; "data", "previewImageData"; "targetContentType",
//                   "url", "previewImageData"; "error", "errorDescription"). Payment, structured-content and chat
//                   objects travel as "JYApiObject" (title and description only); cflag, arrays, preview URLs and
//                   stream URLs never travel.
//   message:        root "JYApiMessage" with "ApiVersion" 1, "type" and "object", the object archive as bytes.
//   ad item:        root "JYApiAdItem" with "version" 1, "title", "desc", "imgdata", "target".
//
// Only these three classes (and the platform's plain values) decode; an archive naming any other class gives nothing.

#include "JYApi/jy_api_object.h"

#include "platform/core/result.h"
#include "platform/plist/keyed_archive.h"

#include <memory>
#include <optional>
#include <string_view>

// The archived holder of one content object.
class JYApiObjectCoderImpl : public platform::Codable {
public:
    JYApiObjectCoderImpl() = default;
    explicit JYApiObjectCoderImpl(std::shared_ptr<JYApiObject> object) : obj_(std::move(object)) {}

    const std::shared_ptr<JYApiObject>& obj() const { return obj_; }

    std::string className() const override { return "JYApiObjectCoderImpl"; }
    void encode(platform::KeyedArchiver& archiver) const override;
    static std::shared_ptr<JYApiObjectCoderImpl> decode(platform::KeyedUnarchiver& unarchiver);

private:
    std::shared_ptr<JYApiObject> obj_;
};

// Registers the three archived classes (done by every function below; idempotent).
void registerJYApiArchiveClasses();

// Encodes the bytes under the key, or null when there are none (how the archives write an absent data field).
void jyApiEncodeOptionalBytes(platform::KeyedArchiver& archiver, std::string_view key,
                              const std::optional<platform::Bytes>& bytes);

// The object archive; fails for an object whose strings cannot be archived. A null object gives an archive whose
// coder holds nothing.
platform::Result<platform::Bytes> archiveJYApiObject(const std::shared_ptr<JYApiObject>& object);
// The content object of an object archive, or nullptr.
std::shared_ptr<JYApiObject> unarchiveJYApiObject(std::string_view bytes);

platform::Result<platform::Bytes> archiveJYApiMessage(const JYApiMessage& message);
// nullptr when the bytes are not a message archive; an empty message (type 0, no object) for "ApiVersion" below 1.
std::shared_ptr<JYApiMessage> unarchiveJYApiMessage(std::string_view bytes);

platform::Result<platform::Bytes> archiveJYApiAdItem(const JYApiAdItem& item);
// nullptr when the bytes are not an ad-item archive; an empty item unless "version" is exactly 1.
std::shared_ptr<JYApiAdItem> unarchiveJYApiAdItem(std::string_view bytes);
