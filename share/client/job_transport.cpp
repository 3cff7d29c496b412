#include "share/client/job_transport.h"

#include "platform/runloop/dispatch.h"
#include "share/client/data_manager.h"
#include "share/client/ravazivu_cryptor.h"

std::optional<std::string> shareEncipher(const std::string& plain) {
    return RAVazivuCryptor::sharedInstance()->AES128Encrypt(plain);
}

std::optional<std::string> shareDecipher(const std::string& cipher) {
    return RAVazivuCryptor::sharedInstance()->AES128Decrypt(cipher);
}

std::shared_ptr<platform::Operation> sendJob(const RAVazivuJobPtr& job) {
    std::weak_ptr<RAVazivuJob> weak = job;
    platform::DispatchQueue::main()->async([weak] {
        if (auto held = weak.lock()) held->handleFail(platform::Error{"NSURLErrorDomain", -1003, "not connected"});
    });
    return nullptr;
}

void cancelCurrentQueue() {
    auto manager = ZAZDataManager::currentDataManager();
    if (manager->actionArray.empty()) return;
    auto inFlight = manager->actionArray.front();
    manager->actionArray.clear();
    inFlight->cancel();
}
