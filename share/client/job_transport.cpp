/*
 * Sends jobs over one shared HTTP client and brings each outcome back to its job. Both request
 * makers end in enqueue, which adds the client's time-out and cache policy, ties the reply to
 * handleSuccessJson or handleFail, and puts the operation on the client's queue.
 * cancelCurrentQueue works on that same queue, so it reaches beyond the current data manager and
 * must end the other managers' running jobs too.
 */
#include "share/client/job_transport.h"

#include "share/client/data_manager.h"
#include "share/client/hx_multipart.h"
#include "share/client/hx_request_operation.h"
#include "share/client/protocol.h"
#include "share/client/ravazivu_cryptor.h"

#include <mutex>

namespace {

constexpr double kJpegQuality = 0.9;
constexpr const char* kPictureMimeType = "file-data";

std::mutex& clientMutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or change the pointer only while holding clientMutex().
std::shared_ptr<RAVazivuHttpClient>& sharedClient() {
    static std::shared_ptr<RAVazivuHttpClient> client;
    return client;
}

// The picture part of a multipart job: a decoded image as JPEG "pic.jpg", raw bytes as they are as "pic.gif".
void appendPicture(RAVazivuHXMultipartFormData& form, const RAVazivuShareImage& pic) {
    if (const auto* image = std::get_if<platform::ImagePtr>(&pic); image && *image) {
        // If encoding fails, or the image pointer is null, no part is added and the form goes out
        // without a picture.
        if (auto jpeg = (*image)->encodeJpeg(kJpegQuality)) {
            form.appendPartWithFileData(*jpeg, "pic", "pic.jpg", kPictureMimeType);
        }
    } else if (const auto* bytes = std::get_if<platform::Bytes>(&pic)) {
        form.appendPartWithFileData(*bytes, "pic", "pic.gif", kPictureMimeType);
    }
}

}  // namespace

std::shared_ptr<RAVazivuHttpClient> RAVazivuHttpClient::sharedInstance() {
    std::lock_guard lock(clientMutex());
    auto& client = sharedClient();
    if (!client) {
        client = std::make_shared<RAVazivuHttpClient>();
        // Set up while the lock is held, so no other thread gets a client without its base address
        // and transfer limit.
        client->initWithBaseURL(ZAZProtocol::sharedInstance().baseURL());
        client->operationQueue()->setMaxConcurrentOperationCount(kMaxConcurrentTransfers);
    }
    return client;
}

void RAVazivuHttpClient::resetSharedInstanceForTesting() {
    std::shared_ptr<RAVazivuHttpClient> old;
    {
        std::lock_guard lock(clientMutex());
        // Taken out under the lock but cancelled after it is released: a callback that asked for
        // sharedInstance() would otherwise lock the same mutex again.
        old = std::move(sharedClient());
    }
    if (old) old->operationQueue()->cancelAllOperations();
}

std::optional<std::string> shareEncipher(const std::string& plain) {
    return RAVazivuCryptor::sharedInstance()->AES128Encrypt(plain);
}

std::optional<std::string> shareDecipher(const std::string& cipher) {
    return RAVazivuCryptor::sharedInstance()->AES128Decrypt(cipher);
}

std::shared_ptr<RAVazivuHttpClient> RAVazivuJob::rzHttpClient() { return RAVazivuHttpClient::sharedInstance(); }

void RAVazivuJob::makeRequestWithMethord(const std::string& method, const std::optional<std::string>& path,
                                         const std::optional<platform::Dictionary>& parameters) {
    enqueue(rzHttpClient()->requestWithMethod(method, path, parameters ? &*parameters : nullptr));
}

void RAVazivuJob::makeMutilPostRequest() {
    // The form callback gets its own copy and does not depend on the job's pic.
    RAVazivuShareImage picture = pic;
    enqueue(rzHttpClient()->multipartFormRequestWithMethod(
        "POST", pathString, baseDic ? &*baseDic : nullptr,
        [picture](RAVazivuHXMultipartFormData& form) { appendPicture(form, picture); }));
}

void RAVazivuJob::enqueue(platform::URLRequest request) {
    auto client = rzHttpClient();
    request.timeoutInterval = client->timeoutInterval();
    request.cachePolicy = platform::URLRequestCachePolicy::ReloadIgnoringLocalCacheData;
    auto operation = RAVazivuHXHTTPRequestOperation::make(std::move(request));
    // Both callbacks hold the job until the transfer ends.
    auto job = shared_from_this();
    operation->setCompletionBlockWithSuccess(
        [job](RAVazivuHXHTTPRequestOperation& done, const platform::Bytes& data) {
            // Without a response httpStatus keeps its earlier value.
            if (done.response()) job->httpStatus = done.response()->statusCode;
            job->handleSuccessJson(data);
        },
        [job](RAVazivuHXHTTPRequestOperation& done, const RAVazivuHXError& error) {
            if (done.response()) job->httpStatus = done.response()->statusCode;
            job->handleFail(error.error);
        });
    // Stored before queuing, so that cancelCurrentQueue can find the transfer through operation().
    operation_ = operation;
    client->enqueueHTTPRequestOperation(operation);
}

void cancelCurrentQueue() {
    auto& managers = ZAZDataManagerSet::shareInstance();
    auto manager = ZAZDataManager::currentDataManager();
    if (manager->actionArray.empty()) return;
    const std::string current = managers.currentDataHash();
    // The other identifiers' jobs under way (only the first job of a queue is): their transfers go with the rest.
    std::vector<RAVazivuJobPtr> othersUnderWay;
    // Gathered before the cancelling below, since the test looks for transfers that are still
    // unfinished.
    for (const auto& other : managers.dataManagers()) {
        if (other == manager || other->actionArray.empty()) continue;
        const auto& job = other->actionArray.front();
        if (job->operation() && !job->operation()->isFinished() && !job->isFinished()) othersUnderWay.push_back(job);
    }
    RAVazivuHttpClient::sharedInstance()->operationQueue()->cancelAllOperations();
    // The copy keeps the job alive once the queue is cleared. Clearing comes before cancel(), so
    // the job's ending finds no next job to start.
    auto inFlight = manager->actionArray.front();
    manager->actionArray.clear();
    inFlight->cancel();
    for (const auto& job : othersUnderWay) job->cancel();
    // Restores the identifier that was current on entry, in case a cancelled job's ending changed
    // it.
    managers.setCurrentDataHash(current);
}
