#pragma once
// The receiver of the editor's Natter forwarders: the scene choice and one request per kind of content. Every
// operation is optional; the base does nothing.

class sendMsgToNatterViewDelegate {
public:
    virtual ~sendMsgToNatterViewDelegate() = default;

    // 0 chat, 1 moments, 2 favourites.
    virtual void changeScene(int scene) { (void)scene; }
    virtual void sendTextContent() {}
    virtual void sendLinkContent() {}
    virtual void sendMusicContent() {}
    virtual void sendVideoContent() {}
    virtual void sendAppContent() {}
    virtual void sendNonGifContent() {}
    virtual void sendGifContent() {}
    virtual void sendFileContent() {}
};
