// The application delegate's Natter sample builders: one request and one answer per kind of content.

#include "app/app_delegate.h"

#include "natter/nt_api.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "platform/graphics/image.h"
#include "platform/ui/device.h"

#include <cstddef>
#include <string>

namespace {

using Sample = AppDelegate::NatterSample;

// Size of the application message's file data (zero bytes).
constexpr std::size_t kAppFileDataLength = 102400;

// The bytes of the bundle file `name`.`type`, or nothing when the bundle has none.
NTBytes bundleData(std::string_view name, std::string_view type) {
    // The name and the extension are passed apart, as in bundleData("res1", "jpg"), whereas
    // bundlePicture takes them joined, as in "res1thumb.png".
    auto path = platform::Bundle::main().pathForResource(name, type);
    if (!path) return std::nullopt;
    // A file that is found but cannot be read, or is longer than the document limit, ends up as
    // nothing too, just like a missing one. The callers pass the result straight to the object's
    // setter, so the sample is still built, only without its data.
    auto bytes = platform::readFile(*path, platform::kMaxDocumentFileLength);
    if (!bytes) return std::nullopt;
    // `*bytes` is a named value inside the result, so without the move the whole file would be
    // copied into the returned optional.
    return std::move(*bytes);
}

// The bundle picture `name` (with its extension), or nullptr.
platform::ImagePtr bundlePicture(std::string_view name) {
    // The screen's scale goes along with the name, so the lookup can take the display's density
    // into account.
    auto image = platform::imageNamed(platform::Bundle::main().path(), name, platform::Screen::main().scale());
    return image.ok() ? image.value() : nullptr;
}

// Wraps a content object in a message with its thumbnail. Title and description are optional: the
// picture and emoticon samples leave them out, and the message then gets nullopt for both.
std::shared_ptr<NTMediaMessage> mediaMessage(const char* thumbnail, std::shared_ptr<NTMediaObject> object,
                                             NTText title = std::nullopt, NTText description = std::nullopt) {
    auto message = NTMediaMessage::message();
    // A thumbnail that does not load arrives here as nullptr; the rest of the message is filled in
    // all the same.
    message->setThumbImage(bundlePicture(thumbnail));
    message->setTitle(std::move(title));
    message->setDescription(std::move(description));
    message->setMediaObject(std::move(object));
    return message;
}

// An emoticon from the bundle file `name`.`type`, with its thumbnail.
std::shared_ptr<NTMediaMessage> emoticonMessage(std::string_view name, std::string_view type, const char* thumbnail) {
    // GIF and other emoticons share this path. They differ only in the bundle file and the
    // thumbnail handed in, and carry no title or description.
    auto object = NTEmoticonObject::object();
    object->setEmoticonData(bundleData(name, type));
    return mediaMessage(thumbnail, object);
}

// The media message of a kind (nullptr for text); `answer` picks the answer's own video and application samples.
std::shared_ptr<NTMediaMessage> sampleMessage(Sample kind, bool answer) {
    // Each case builds its own concrete object, because the setters differ by kind, and returns
    // from inside its braces, so no case runs into the next.
    switch (kind) {
        // withContent takes its text branch for this kind and does not call here, so its messages
        // never receive this nullptr.
        case Sample::Text: return nullptr;
        case Sample::Image: {
            auto object = NTImageObject::object();
            object->setImageData(bundleData("res1", "jpg"));
            return mediaMessage("res1thumb.png", object);
        }
        case Sample::Link: {
            auto object = NTWebpageObject::object();
            object->setWebpageUrl("https://natter-samples.invalid/sample/page.html");
            return mediaMessage("res2.png", object, "A sample page", "A web page shared from the avatar maker.");
        }
        case Sample::Music: {
            auto object = NTMusicObject::object();
            object->setMusicUrl("https://natter-samples.invalid/sample/song.html");
            object->setMusicDataUrl("https://natter-samples.invalid/sample/song.mp3");
            return mediaMessage("res3.jpg", object, "A sample song", "A song shared from the avatar maker.");
        }
        case Sample::Video: {
            auto object = NTVideoObject::object();
            // An answer differs from a request in its link, thumbnail, title and description. The
            // application sample below changes only its URL.
            if (answer) {
                object->setVideoUrl("https://natter-samples.invalid/sample/answer-video.html");
                return mediaMessage("res4.jpg", object, "A sample video in answer",
                                    "A video sent back to Natter by the avatar maker.");
            }
            object->setVideoUrl("https://natter-samples.invalid/sample/video.html");
            return mediaMessage("res7.jpg", object, "A sample video", "A video shared from the avatar maker.");
        }
        case Sample::App: {
            auto object = NTAppExtendObject::object();
            object->setExtInfo("<sample><kind>avatar</kind></sample>");
            object->setUrl(answer ? "https://natter-samples.invalid/sample/app-answer" : "https://natter-samples.invalid/sample/app");
            // The count-and-character constructor gives a string of exactly 102400 zero bytes. Its
            // length is stored apart from its contents, so the zeros do not cut it short.
            object->setFileData(platform::Bytes(std::string(kAppFileDataLength, '\0')));
            return mediaMessage("res2.jpg", object, "A sample application message",
                                "A message only the avatar maker can open.");
        }
        case Sample::NonGifEmoticon: return emoticonMessage("res5", "jpg", "res5thumb.png");
        case Sample::GifEmoticon: return emoticonMessage("res6", "gif", "res6thumb.png");
        case Sample::File: {
            auto object = NTFileObject::object();
            // The data is bare bytes without a name, so the type is given separately, with no
            // leading dot. The full file name appears only as the title.
            object->setFileExtension("pdf");
            object->setFileData(bundleData("ML", "pdf"));
            return mediaMessage("res2.jpg", object, "ML.pdf", "A document shared from the avatar maker.");
        }
    }
    // Reached only by a value that matches none of the cases above.
    return nullptr;
}

constexpr const char* kSampleText = "A sample text from the avatar maker.";

// A request or an answer with the sample content of a kind: the text, or the media message.
template <class Message>
std::shared_ptr<Message> withContent(std::shared_ptr<Message> message, Sample kind, bool answer) {
    // One test decides both the flag and which content is set, so the two cannot disagree: Text
    // gives bText true and a text but no media message, while Link gives bText false and a media
    // message but no text. A new kind that carries plain text would have to be added to this test.
    const bool text = kind == Sample::Text;
    message->setBText(text);
    if (text) message->setText(kSampleText);
    else message->setMessage(sampleMessage(kind, answer));
    // The same pointer comes back with its concrete type, which lets sampleRequest go on to set
    // the scene.
    return message;
}

}  // namespace

std::shared_ptr<SendMessageToNTReq> AppDelegate::sampleRequest(NatterSample kind) const {
    auto request = withContent(std::make_shared<SendMessageToNTReq>(), kind, /*answer=*/false);
    // The scene is read when the request is built, so a later change of `scene_` affects only
    // requests built after it. Answers are given no scene.
    request->setScene(scene_);
    return request;
}

// Needs nothing from the delegate's state, unlike sampleRequest, which reads `scene_`.
std::shared_ptr<GetMessageFromNTResp> AppDelegate::sampleResponse(NatterSample kind) {
    return withContent(std::make_shared<GetMessageFromNTResp>(), kind, /*answer=*/true);
}

// Each of these methods builds a fresh sample on every call, so the bundle files are looked up
// again each time. The result of sendReq is dropped, and the caller is not told whether the
// request went out.
void AppDelegate::sendTextContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::Text)); }
void AppDelegate::sendImageContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::Image)); }
void AppDelegate::sendLinkContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::Link)); }
void AppDelegate::sendMusicContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::Music)); }
void AppDelegate::sendVideoContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::Video)); }
void AppDelegate::sendAppContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::App)); }
void AppDelegate::sendNonGifContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::NonGifEmoticon)); }
void AppDelegate::sendGifContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::GifEmoticon)); }
void AppDelegate::sendFileContent() { (void)NTApi::sendReq(sampleRequest(NatterSample::File)); }

// The answers mirror the requests above, built with `answer` true and handed to sendResp, whose
// result is dropped as well.
void AppDelegate::RespTextContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::Text)); }
void AppDelegate::RespImageContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::Image)); }
void AppDelegate::RespLinkContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::Link)); }
void AppDelegate::RespMusicContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::Music)); }
void AppDelegate::RespVideoContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::Video)); }
void AppDelegate::RespAppContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::App)); }
void AppDelegate::RespNonGifContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::NonGifEmoticon)); }
void AppDelegate::RespGifContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::GifEmoticon)); }
// Sends the same sample as RespNonGifContent; the GIF goes out through RespGifContent.
void AppDelegate::RespEmoticonContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::NonGifEmoticon)); }
void AppDelegate::RespFileContent() { (void)NTApi::sendResp(sampleResponse(NatterSample::File)); }
