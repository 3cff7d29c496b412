/*
 * Checks that JYApi content objects, messages and ad items are made with the right class and type,
 * and which of their fields survive being archived and read back. The usual path is factory,
 * archive function, unarchive function, then a comparison of fields. Where an archive must differ
 * from what the library writes, a small Codable class poses under the real class name and writes
 * the keys by hand. The archive class registry is shared by the whole process, so code that takes
 * over a name in it must put the real class back before anything else decodes.
 */
#include "JYApi/jy_api_archive.h"

#include "platform/plist/keyed_archive.h"

#include <gtest/gtest.h>

using platform::Bytes;

namespace {

// The "objectType" an object archive carries, read back as a plain field of the root instance.
std::optional<std::string> archivedObjectType(const Bytes& archive) {
    // Poses as the coder class so that the raw keys can be read without the real decoder turning
    // them into a content object. Only decode() does any work, as a Probe is never archived
    // itself.
    class Probe : public platform::Codable {
    public:
        std::optional<std::string> type;
        std::optional<std::int64_t> version;
        bool hasImageArray = false;
        std::string className() const override { return "JYApiObjectCoderImpl"; }
        void encode(platform::KeyedArchiver&) const override {}
        static std::shared_ptr<Probe> decode(platform::KeyedUnarchiver& u) {
            auto probe = std::make_shared<Probe>();
            probe->type = u.decodeString("objectType");
            probe->hasImageArray = u.containsKey("imageDataArray");
            return probe;
        }
    };
    // Bytes that do not open as an archive end here, before the registry has been touched.
    auto reader = platform::KeyedUnarchiver::open(archive.view());
    if (!reader) return std::nullopt;
    // The unarchiver picks the class to build by the name stored in the archive, so taking over
    // that name for one decodeObject call yields a Probe. Keep early returns out of the lines from
    // here to the re-registration: otherwise later decodes in this process would still find Probe
    // under the coder's name.
    platform::registerArchiveClass<Probe>("JYApiObjectCoderImpl");
    auto probe = (*reader)->decodeObject<Probe>("root");
    platform::unregisterArchiveClass("JYApiObjectCoderImpl");
    // Restore the real registration for the other tests.
    platform::registerArchiveClass<JYApiObjectCoderImpl>("JYApiObjectCoderImpl");
    // An archive that holds an image array gives nothing, so comparing the result with a type name
    // also proves that the array was not written.
    if (!probe || probe->hasImageArray) return std::nullopt;
    return probe->type;
}

// An object archive written by hand: a coder with the given type and version.
class HandCoder : public platform::Codable {
public:
    std::string type;
    std::int64_t version = 1;
    // The same name as the library's coder, so unarchiveJYApiObject decodes these bytes with the
    // class registered there and not with this one.
    std::string className() const override { return "JYApiObjectCoderImpl"; }
    void encode(platform::KeyedArchiver& a) const override {
        a.encodeString("objectType", type);
        a.encodeInt("ApiVersion", version);
        a.encodeString("title", "T");
        a.encodeString("text", "body");
    }
};

// Gives null when archiving fails, when unarchiving gives nothing and when the object that comes
// back is not a T, so a null check in a test covers the class as well. With T = JYApiObject a
// subclass would pass too, which is why the loop over plain objects also compares className().
template <typename T>
std::shared_ptr<T> roundTrip(const std::shared_ptr<JYApiObject>& object) {
    auto bytes = archiveJYApiObject(object);
    if (!bytes) return nullptr;
    return std::dynamic_pointer_cast<T>(unarchiveJYApiObject(bytes->view()));
}

}  // namespace

TEST(JYApiContent, FactoriesMakeTheClassTheyAreCalledOn) {
    auto image = JYApiImageObject::objectWithData(Bytes("png"), Bytes("pre"), "t", "d");
    EXPECT_EQ(image->className(), "JYApiImageObject");
    // When the factory call leaves the image array out, it is absent, not an empty array.
    EXPECT_FALSE(image->imageDataArray().has_value());
    EXPECT_EQ(image->cflag(), 0u);
    registerJYApiArchiveClasses();
    EXPECT_EQ(archivedObjectType(*archiveJYApiObject(image)), std::optional<std::string>("JYApiImageObject"));

    // The preview is given as bytes here and as a string address for the video. Neither form
    // affects the content type, which follows from the class: 1 for audio, 2 for video.
    EXPECT_EQ(JYApiAudioObject::objectWithURL("u", "t", "d", Bytes("p"))->targetContentType(), 1);
    EXPECT_EQ(JYApiVideoObject::objectWithURL("u", "t", "d", std::string("http://p.invalid/p"))->targetContentType(),
              2);
    EXPECT_EQ(JYApiNewsObject::objectWithURL("u", "t", "d", Bytes("p"))->className(), "JYApiNewsObject");
    // Here the template argument decides the class, not the class the factory is called on.
    EXPECT_EQ(JYApiURLObject::objectWithURL<JYApiNewsObject>("u")->className(), "JYApiNewsObject");
    // 5 is the type a message gets when the caller gives none; the nesting test below passes 7 and
    // reads 7 back.
    EXPECT_EQ(JYApiMessage::messageWithObject(image)->type(), 5u);

    // Responses and requests number their types separately: 0, 1, 2 is show, get, send for
    // responses but get, send, show for requests. A bare number therefore says nothing until it is
    // known which of the two it came from.
    EXPECT_EQ(ShowMessageFromJYResp::respWithResult("0", "ok")->type(), 0);
    EXPECT_EQ(GetMessageFromJYResp::respWithContent(image)->type(), 1);
    auto sent = SendMessageToJYResp::respWithResult("0", "ok", "x");
    EXPECT_EQ(sent->type(), 2);
    EXPECT_EQ(sent->extendInfo(), "x");
    EXPECT_EQ(GetMessageFromJYReq::req()->type(), 0);
    EXPECT_EQ(SendMessageToJYReq::reqWithContent(image)->type(), 1);
    EXPECT_EQ(ShowMessageFromJYReq::reqWithContent(image)->type(), 2);
}

TEST(JYApiContent, ArchiveRoundTripsKeepWhatTravels) {
    auto audio = JYApiAudioObject::objectWithURL("https://a.invalid/song", "Song", "Desc", Bytes("pre"));
    // The stream address and the flag get values other than their defaults so that their loss
    // shows: neither travels, and the decoded object has "" and 0 again.
    audio->setFlashURL("https://a.invalid/stream");
    audio->setCflag(1);
    auto back = roundTrip<JYApiAudioObject>(audio);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->targetContentType(), 1);
    EXPECT_EQ(back->url(), "https://a.invalid/song");
    EXPECT_EQ(back->title(), "Song");
    EXPECT_EQ(back->description(), "Desc");
    EXPECT_EQ(back->previewImageData(), std::optional<Bytes>(Bytes("pre")));
    EXPECT_EQ(back->flashURL(), "");
    EXPECT_EQ(back->cflag(), 0u);

    auto text = JYApiTextObject::objectWithText("hello");
    text->setCflag(3);
    auto textBack = roundTrip<JYApiTextObject>(text);
    ASSERT_NE(textBack, nullptr);
    EXPECT_EQ(textBack->text(), "hello");
    EXPECT_EQ(textBack->cflag(), 0u);

    // Unlike the image in the factory test, this one is given an image array. The main data must
    // come back and the array must not.
    auto image = JYApiImageObject::objectWithData(Bytes("png"), Bytes("pre"), "t", "d", JYByteArray{Bytes("x")});
    auto imageBack = roundTrip<JYApiImageObject>(image);
    ASSERT_NE(imageBack, nullptr);
    EXPECT_EQ(imageBack->data(), std::optional<Bytes>(Bytes("png")));
    EXPECT_FALSE(imageBack->imageDataArray().has_value());

    auto result = std::make_shared<JYApiResultObject>();
    result->setError("-4");
    result->setErrorDescription("cancel");
    // The error and its description travel but the extend info does not: "lost" goes in and ""
    // comes out.
    result->setExtendInfo("lost");
    auto resultBack = roundTrip<JYApiResultObject>(result);
    ASSERT_NE(resultBack, nullptr);
    EXPECT_EQ(resultBack->error(), "-4");
    EXPECT_EQ(resultBack->errorDescription(), "cancel");
    EXPECT_EQ(resultBack->extendInfo(), "");

    // Payment and chat objects travel as plain objects with title and description.
    auto pay = JYApiPayObject::objectWithOrderNo("42");
    pay->setTitle("Pay");
    auto wpa = JYApiWPAObject::objectWithUin("10001");
    wpa->setDescription("Chat");
    // One object sets only a title and the other only a description, so between them both fields
    // are seen to travel. The casts give the list a single element type.
    for (const std::shared_ptr<JYApiObject>& object : {std::shared_ptr<JYApiObject>(pay), std::shared_ptr<JYApiObject>(wpa)}) {
        auto plain = roundTrip<JYApiObject>(object);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->className(), "JYApiObject");
        EXPECT_EQ(plain->title(), object->title());
        EXPECT_EQ(plain->description(), object->description());
    }
}

TEST(JYApiContent, VersionsAndUnknownClassesDecodeToNothingOrEmpty) {
    registerJYApiArchiveClasses();
    struct Case {
        std::string type;
        std::int64_t version;
        bool decodes;
        std::string title;
    };
    // HandCoder writes the title "T" in each case, so an empty title means that the fields were
    // skipped. Version 0 still gives an object, but an empty one; version 1 is read in full.
    // 0x100000000 is 2^32, whose low 32 bits are 0, and it must behave like version 0 although it
    // is greater than 1. The last two types give no object at all, whatever their version.
    for (const Case& c : {Case{"JYApiTextObject", 0, true, ""}, Case{"JYApiTextObject", 1, true, "T"},
                          Case{"JYApiTextObject", 0x100000000LL, true, ""}, Case{"NSObject", 1, false, ""},
                          Case{"JYApiPayObject", 1, false, ""}}) {
        auto coder = std::make_shared<HandCoder>();
        coder->type = c.type;
        coder->version = c.version;
        auto bytes = platform::archive(std::shared_ptr<const platform::Codable>(coder));
        ASSERT_TRUE(bytes);
        auto object = unarchiveJYApiObject(bytes->view());
        ASSERT_EQ(object != nullptr, c.decodes) << c.type << " " << c.version;
        if (object) {
            EXPECT_EQ(object->title(), c.title) << c.version;
        }
    }

    // A message below version 1 is empty; one naming a class that is not registered gives nothing.
    class OldMessage : public platform::Codable {
    public:
        std::string name = "JYApiMessage";
        std::string className() const override { return name; }
        void encode(platform::KeyedArchiver& a) const override {
            // Type 5 is written on purpose: reading back 0 shows that the version stopped the
            // fields from being read.
            a.encodeInt("ApiVersion", 0);
            a.encodeInt("type", 5);
        }
    };
    auto old = std::make_shared<OldMessage>();
    auto message = unarchiveJYApiMessage(platform::archive(std::shared_ptr<const platform::Codable>(old))->view());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 0u);
    EXPECT_EQ(message->object(), nullptr);
    // The same instance is archived again under another class name, so the name is all that
    // differs from the archive that decoded above.
    old->name = "JYApiSubstituteMessage";
    EXPECT_EQ(unarchiveJYApiMessage(platform::archive(std::shared_ptr<const platform::Codable>(old))->view()), nullptr);
    EXPECT_EQ(unarchiveJYApiMessage("not an archive"), nullptr);
}

TEST(JYApiContent, MessagesNestTheObjectArchiveAndAdItemsNeedVersionOne) {
    auto url = JYApiURLObject::objectWithURL("https://x.invalid/p?q=1", "t", "d", Bytes("p"), std::nullopt, 0);
    // Type 7 differs from the default of 5, so a type lost on the way could not pass unnoticed.
    auto bytes = archiveJYApiMessage(*JYApiMessage::messageWithObject(url, 7));
    ASSERT_TRUE(bytes);
    auto message = unarchiveJYApiMessage(bytes->view());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->type(), 7u);
    auto link = std::dynamic_pointer_cast<JYApiURLObject>(message->object());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->url(), "https://x.invalid/p?q=1");

    JYApiAdItem item;
    item.setTitle("Ad");
    item.setDescription("Desc");
    item.setImageData(Bytes("img"));
    item.setTarget("https://ad.invalid/");
    auto itemBytes = archiveJYApiAdItem(item);
    ASSERT_TRUE(itemBytes);
    auto itemBack = unarchiveJYApiAdItem(itemBytes->view());
    ASSERT_NE(itemBack, nullptr);
    EXPECT_EQ(itemBack->title(), "Ad");
    EXPECT_EQ(itemBack->description(), "Desc");
    EXPECT_EQ(itemBack->imageData(), std::optional<Bytes>(Bytes("img")));
    EXPECT_EQ(itemBack->target(), "https://ad.invalid/");

    // Ad items keep their version under "version", not "ApiVersion" as the coder and messages do.
    // With 2 the result is an empty item, not null: the title "Ad" is in the archive but is not
    // taken.
    class LaterAdItem : public platform::Codable {
    public:
        std::string className() const override { return "JYApiAdItem"; }
        void encode(platform::KeyedArchiver& a) const override {
            a.encodeInt("version", 2);
            a.encodeString("title", "Ad");
        }
    };
    auto later = unarchiveJYApiAdItem(
        platform::archive(std::shared_ptr<const platform::Codable>(std::make_shared<LaterAdItem>()))->view());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->title(), "");
}

TEST(JYApiContent, StructuredContentDictionaryForm) {
    platform::Dictionary onlyPictures;
    // Pictures alone are enough to make an object. The layout type then falls back to 0, and the
    // missing text array stays absent.
    onlyPictures.set("pictureArray", platform::Array{platform::Value(Bytes("p"))});
    auto object = JYApiCommonContentObject::objectWithDictionary(platform::Value(onlyPictures));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->layoutType(), 0u);
    EXPECT_FALSE(object->textArray().has_value());
    // A dictionary with no content, or a value that is no dictionary, gives no object.
    EXPECT_EQ(JYApiCommonContentObject::objectWithDictionary(platform::Value(platform::Dictionary())), nullptr);
    EXPECT_EQ(JYApiCommonContentObject::objectWithDictionary(platform::Value("text")), nullptr);

    // Layout type, texts and preview bytes must come through toDictionary() and back unchanged.
    auto full = JYApiCommonContentObject::objectWithLayoutType(3, platform::Array{platform::Value("a")},
                                                               platform::Array{}, Bytes("pre"));
    auto again = JYApiCommonContentObject::objectWithDictionary(platform::Value(full->toDictionary()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->layoutType(), 3u);
    EXPECT_EQ(again->textArray(), full->textArray());
    EXPECT_EQ(again->previewImageData(), std::optional<Bytes>(Bytes("pre")));
}
