#pragma once
// AppCommunicateData: one message of the Natter exchange, the flat wire dictionary ("propertList") that travels
// between the two apps as a binary property list, with its conversions to and from the objects of nt_message.h.
//
// Command codes:
//   1010 media message     from SendMessageToNTReq / GetMessageFromNTResp with bText NO, and ShowMessageFromNTReq;
//                          becomes a ShowMessageFromNTReq (only with an app-extension object)
//   1020 text message      from SendMessageToNTReq / GetMessageFromNTResp with bText YES; read with textMessage()
//   1030 authorisation     read with authRequest()
//   1070 show answer       from ShowMessageFromNTResp
//   2000 content wanted    GetMessageFromNTReq both ways
//   2010 send answer       becomes a SendMessageToNTResp
//   2020 send answer       SendMessageToNTResp both ways
//   2040 launched          LaunchFromNTReq both ways
//
// Keys, in the order they are written (every number is a decimal text):
//   "command", "returnFromApp" ("1"/"0"), "result", "account" (when present), "sdkver" ("1.4.2"), then the content:
//   "title" (the text of 1020, or the media title), "description", "thumbData", "mediaTagName", "objectType",
//   "mediaUrl", "mediaLowBandUrl", "mediaDataUrl", "mediaLowBandDataUrl", "extInfo", "fileExt", "fileData" (from
//   iOS 7 on; before it the data stays in fileData() and travels on a pasteboard of its own), and "scene" last for a
//   SendMessageToNTReq. "openID", "scope" and "state" are only read.
//
// Limits when written (lengths in UTF-16 code units, data in bytes; the largest value passes):
//   text 1..10240    title 512      description 1024   thumbData 32768 and decodable as an image
//   mediaTagName 64  each URL 10240 extInfo 2048       fileExt 64     file data 10485760
//   a media object needs a main URL, data or extInfo
// A refused conversion answers NO and may leave a partly written dictionary; the caller discards the record.
//
// Incoming values were written by another app: a value of the wrong kind (a number where a text is expected, a text
// where bytes are) reads as absent, and "the integer value" of a text is the platform's integer reading of it.

#include "natter/nt_message.h"
#include "platform/core/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

inline constexpr std::uint32_t kNTCommandMediaMessage = 1010;
inline constexpr std::uint32_t kNTCommandTextMessage = 1020;
inline constexpr std::uint32_t kNTCommandAuthRequest = 1030;
inline constexpr std::uint32_t kNTCommandShowMessageResp = 1070;
inline constexpr std::uint32_t kNTCommandGetMessageReq = 2000;
inline constexpr std::uint32_t kNTCommandSendMessageResp = 2010;
inline constexpr std::uint32_t kNTCommandSendMessageResp2 = 2020;
inline constexpr std::uint32_t kNTCommandLaunchReq = 2040;

inline constexpr std::size_t kNTMaxTextLength = 10240;
inline constexpr std::size_t kNTMaxTitleLength = 512;
inline constexpr std::size_t kNTMaxDescriptionLength = 1024;
inline constexpr std::size_t kNTMaxTagNameLength = 64;
inline constexpr std::size_t kNTMaxUrlLength = 10240;
inline constexpr std::size_t kNTMaxExtInfoLength = 2048;
inline constexpr std::size_t kNTMaxFileExtLength = 64;
inline constexpr std::size_t kNTMaxScopeLength = 1024;

class AppCommunicateData {
public:
    // An empty record: command 0, no dictionary, result 1.
    AppCommunicateData() = default;
    // initWithPropertList: a record read from a wire dictionary. Without a text "command" the record has command 0
    // and no dictionary; otherwise the fields are read from it and the dictionary is kept. The file data is set
    // afterwards by the transport.
    explicit AppCommunicateData(const platform::Dictionary& propertList);

    // ---- outgoing ----
    // Builds the dictionary from a request (SendMessageToNTReq, GetMessageFromNTReq, ShowMessageFromNTReq with the
    // internal message, LaunchFromNTReq); NO for any other object or when a limit is broken.
    bool ReqToData(const std::shared_ptr<BaseReq>& request,
                   const std::shared_ptr<NTMediaInternalMessage>& internalMessage = nullptr);
    // The same for a response (GetMessageFromNTResp, ShowMessageFromNTResp, SendMessageToNTResp).
    bool RespToData(const std::shared_ptr<BaseResp>& response);
    // Stores the command and starts a new dictionary with the common fields.
    void initCommonField(std::uint32_t command);
    bool MakeCommand(std::uint32_t command);
    bool MakeTextMessage(const NTText& text);
    bool MakeMediaMessage(const std::shared_ptr<NTMediaMessage>& message);
    bool MakeLinkObject(const std::shared_ptr<NTMediaObject>& object);
    bool MakeMediaInternalMessage(const std::shared_ptr<NTMediaInternalMessage>& message);

    // ---- incoming ----
    std::shared_ptr<BaseReq> DataToReq() const;
    std::shared_ptr<BaseResp> DataToResp() const;
    std::shared_ptr<NTMediaMessage> mediaMessage() const;
    NTText textMessage() const;
    std::shared_ptr<NTMediaInternalMessage> mediaInternalMessage() const;
    std::shared_ptr<NTAuthInternal> authRequest() const;

    // ---- fields ----
    std::uint32_t command() const { return command_; }
    const std::optional<platform::Dictionary>& propertList() const { return propertList_; }
    const NTBytes& fileData() const { return fileData_; }
    void setFileData(NTBytes data) { fileData_ = std::move(data); }
    bool returnFromApp() const { return returnFromApp_; }
    void setReturnFromApp(bool value) { returnFromApp_ = value; }
    const NTText& conversationAccount() const { return conversationAccount_; }
    void setConversationAccount(NTText account) { conversationAccount_ = std::move(account); }
    std::int32_t result() const { return result_; }
    void setResult(std::int32_t result) { result_ = result; }
    std::int32_t scene() const { return scene_; }
    void setScene(std::int32_t scene) { scene_ = scene; }
    const NTText& openID() const { return openID_; }
    void setOpenID(NTText id) { openID_ = std::move(id); }
    const NTText& sdkVer() const { return sdkVer_; }
    void setSdkVer(NTText version) { sdkVer_ = std::move(version); }

private:
    void set(const char* key, platform::Value value);
    void setIfPresent(const char* key, const NTText& text);
    void setIfPresent(const char* key, const NTBytes& bytes);
    // The data of a media object: the record's fileData before iOS 7, "fileData" (when present) from iOS 7 on.
    void storeFileData(const NTBytes& data);
    NTText text(const char* key) const;
    NTBytes bytes(const char* key) const;

    std::uint32_t command_ = 0;
    std::optional<platform::Dictionary> propertList_;
    NTBytes fileData_;
    bool returnFromApp_ = false;
    NTText conversationAccount_;
    std::int32_t result_ = 1;
    std::int32_t scene_ = 0;
    NTText openID_;
    NTText sdkVer_;
};
