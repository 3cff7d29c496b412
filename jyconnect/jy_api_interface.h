#pragma once
// JY and Plaza messaging: the image content object, the send request that carries it, and JYApiInterface::sendReq,
// which hands a request to the JY-connect script runtime and answers its result code (0 sent).
//
// Until the script runtime is built, a request that passes the checks is logged (category "jyconnect") and handed to
// the runtime's message handler when one is set (setMessageHandler); without one the answer is -1 (not sent).

#include "platform/core/value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Content objects sent to JY.
class JYApiObject {
public:
    virtual ~JYApiObject() = default;
    virtual std::string kind() const = 0;
    // Control flags passed on with the message (1: a Plaza share); 0 at creation.
    std::uint64_t cflag() const { return cflag_; }
    void setCflag(std::uint64_t flags) { cflag_ = flags; }

private:
    std::uint64_t cflag_ = 0;
};

class JYApiImageObject : public JYApiObject {
public:
    static std::shared_ptr<JYApiImageObject> objectWithData(platform::Bytes data, platform::Bytes previewImageData,
                                                            std::string title, std::string description);
    std::string kind() const override { return "image"; }
    const platform::Bytes& data() const { return data_; }
    const platform::Bytes& previewImageData() const { return previewImageData_; }
    const std::string& title() const { return title_; }
    const std::string& description() const { return description_; }

private:
    platform::Bytes data_;
    platform::Bytes previewImageData_;
    std::string title_;
    std::string description_;
};

// A request to JY; a send request has type 1.
class JYBaseReq {
public:
    virtual ~JYBaseReq() = default;
    int type() const { return type_; }

protected:
    explicit JYBaseReq(int type) : type_(type) {}

private:
    int type_;
};

class SendMessageToJYReq : public JYBaseReq {
public:
    static constexpr int kType = 1;
    static std::shared_ptr<SendMessageToJYReq> reqWithContent(std::shared_ptr<JYApiObject> content);
    const std::shared_ptr<JYApiObject>& content() const { return content_; }

    SendMessageToJYReq() : JYBaseReq(kType) {}

private:
    std::shared_ptr<JYApiObject> content_;
};

// A response from JY.
class JYBaseResp {
public:
    virtual ~JYBaseResp() = default;
};

// The delegate of JY messaging, told while an incoming URL is handled with it; every operation is optional.
class JYApiInterfaceDelegate {
public:
    enum class Operation { onReq, onResp, isOnlineResponse };

    virtual ~JYApiInterfaceDelegate() = default;

    // Whether the delegate implements an operation (the base implements none).
    virtual bool respondsTo(Operation operation) const {
        (void)operation;
        return false;
    }

    // A request or a response from JY.
    virtual void onReq(const std::shared_ptr<JYBaseReq>& request) { (void)request; }
    virtual void onResp(const std::shared_ptr<JYBaseResp>& response) { (void)response; }
    // The online state of JY users: JY number -> "YES" when online.
    virtual void isOnlineResponse(const platform::Dictionary& statuses) { (void)statuses; }
};

class JYApiInterface {
public:
    // -1: no request, not of type 1 or not a SendMessageToJYReq; 4: no content; otherwise the runtime's result.
    static int sendReq(const std::shared_ptr<JYBaseReq>& request);

    // The runtime's side of a send (the script runtime sets it; tests too). An empty handler removes it.
    using MessageHandler = std::function<int(const SendMessageToJYReq& request)>;
    static void setMessageHandler(MessageHandler handler);
};
