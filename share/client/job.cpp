/*
 * Carries a job from sending to its one end. makeResquest enciphers the path and body and picks
 * the transfer; the end then comes through handleEnvelope, handleFail or handleRefusal, and
 * whichever sets finished_ first shuts out the others. Each of these selects the data manager by
 * dataManagerHash before asking for the current one, since the queue, the response entity and the
 * delegate are reached through it. The first two advance the queue before they report, so a
 * completion runs when the next job has already been taken up.
 */
#include "share/client/job.h"

#include "platform/core/checked.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/runloop/dispatch.h"
#include "platform/runloop/operation_queue.h"
#include "share/client/client_log.h"
#include "share/client/data_manager.h"
#include "share/client/entity_factory.h"
#include "share/client/job_transport.h"
#include "share/client/rz_utils.h"

#include <algorithm>

std::optional<std::string> RAVazivuJob::encryPathString(const std::optional<std::string>& path) const {
    if (!path || !isEncry) return path;
    // The "?" stays in the clear part: in "a/b?x=1" the mark is 3, so the first four characters
    // are kept and "x=1" is enciphered.
    auto mark = path->find('?');
    if (mark == std::string::npos || mark + 1 == path->size()) return path;
    auto cipher = shareEncipher(path->substr(mark + 1));
    return path->substr(0, mark + 1) + platform::format("ud_get=%s", cipher.value_or("(null)").c_str());
}

void RAVazivuJob::makeResquest() {
    clientLog(platform::format("makeRequestWithPath is %s, parameters is %s", pathString.value_or("(null)").c_str(),
                               baseDic ? platform::describe(platform::Value(*baseDic)).c_str() : "(null)"));
    // Path and body are overwritten by their enciphered forms, so sending the same values again
    // would encipher them twice. handleNextAction avoids this by calling updateAction before it
    // sends.
    pathString = encryPathString(pathString);
    if (baseDic) {
        auto cipher = shareEncipher(RZUtils::JSONFragment(platform::Value(*baseDic)).value_or(""));
        baseDic = platform::Dictionary{{"ud_post", cipher.value_or("")}};
    }
    switch (networkType) {
        case kNetworkGet: makeRequestWithMethord("GET", pathString, baseDic); break;
        case kNetworkFormPost: makeRequestWithMethord("POST", pathString, baseDic); break;
        case kNetworkMultipart: makeMutilPostRequest(); break;
        default: break;  // not sent
    }
}

void RAVazivuJob::makeGetRequest() { makeRequestWithMethord("GET", pathString, std::nullopt); }

void RAVazivuJob::makePostRequest() { makeRequestWithMethord("POST", pathString, baseDic); }

void RAVazivuJob::handleSuccessJson(const platform::Bytes& body) {
    // A reply that does not decipher (not Base64, not whole cipher blocks, not UTF-8) reaches the JSON wrapper as no
    // text, which says so on the console like any reply that does not parse.
    handleEnvelope(RZUtils::JSONValue(shareDecipher(body.str())));
}

namespace {

// One line per finished request (category "share"): action, method, path without the query, and the HTTP status or
// the failure's code.
void logEnd(const RAVazivuJob& job, const std::string& outcome) {
    // Indexed by networkType, so the order must follow RAVazivuNetworkType. The field is a plain
    // int, hence the range check before the lookup.
    static const char* const kMethods[] = {"POST", "GET", "POST", "-"};
    const char* method = job.networkType >= 0 && job.networkType <= 3 ? kMethods[job.networkType] : "-";
    std::string path = job.pathString.value_or("");
    // Without a "?" find gives npos and substr keeps the whole path.
    path = path.substr(0, path.find('?'));
    platform::logEvent("share", platform::format("action %d %s %s %s", job.actionType, method, path.c_str(),
                                                 outcome.c_str()));
}

}  // namespace

void RAVazivuJob::handleEnvelope(const std::optional<platform::Value>& envelope) {
    if (finished_) return;
    finished_ = true;
    operation_.reset();
    logEnd(*this, std::to_string(httpStatus.value_or(200)));
    clientLog(platform::format("actionType is %d , received json Dic is %s", actionType,
                               envelope ? platform::describe(*envelope).c_str() : "(null)"));
    auto self = shared_from_this();  // the queue may hold the last reference
    ZAZDataManagerSet::shareInstance().setCurrentDataHash(dataManagerHash);
    auto& parser = ZAZEntityFactory::sharedInstance();
    parser.setConfig(actionType);
    parser.saveObjects(envelope, paramDic);
    parser.makeResponse(envelope);
    handleNextAction();
    auto manager = ZAZDataManager::currentDataManager();
    auto response = manager->responseEntity;
    response->setResponseType(actionType);
    response->setHttpStatus(httpStatus.value_or(200));  // the success road: a 2xx reply came back
    if (actionType == kActionLike && response->responseCode() == kRAVazivuResponseSuccess) {
        auto entity = manager->barEntity();
        // The count must change before isLike flips, because the old flag gives the direction: 5
        // and not liked becomes 6 and liked, and the next success brings back 5 and not liked.
        entity->likeCount = platform::saturatingAdd(entity->likeCount, entity->isLike ? -1 : 1);
        entity->isLike = !entity->isLike;
        manager->setBarEntity(entity);
    }
    report(*manager, *response);
}

void RAVazivuJob::report(ZAZDataManager& manager, const RAVazivuResponseEntity& response) {
    if (completion) {
        // Moved out and cleared before the call, so a callback that re-enters this job cannot be
        // run a second time.
        auto callback = std::move(completion);
        completion = nullptr;
        callback(response);
    }
    if (auto delegate = manager.netWorkDelegate(); delegate && delegate->respondsToDidFinishGetResponseInSDK()) {
        delegate->didFinishGetResponseInSDK(response);
    }
}

void RAVazivuJob::handleFail(const platform::Error& error) {
    if (finished_) return;
    finished_ = true;
    operation_.reset();
    logEnd(*this, platform::format("failed %lld: %s", static_cast<long long>(error.code), error.message.c_str()));
    auto self = shared_from_this();
    // The job's own data manager, as on success: its queue is the one to advance.
    ZAZDataManagerSet::shareInstance().setCurrentDataHash(dataManagerHash);
    // Stands before the check of the response entity, so the queue moves on even when there is
    // nothing to report with.
    handleNextAction();
    auto manager = ZAZDataManager::currentDataManager();
    auto response = manager->responseEntity;
    if (!response) return;
    response->setError(error);
    // Passed on as it is, with no fallback to 200: a transfer that got no reply reports no status.
    response->setHttpStatus(httpStatus);
    response->setResponseCode(kRAVazivuResponseNetworkError);
    response->setMessage(kRAVazivuNetworkErrorMessage);
    response->clearData();
    response->setResponseType(actionType);
    report(*manager, *response);
}

void RAVazivuJob::handleNextAction() {
    auto manager = ZAZDataManager::currentDataManager();
    auto& queue = manager->actionArray;
    // Compares pointers, and does nothing if the job is not in the queue.
    queue.erase(std::remove(queue.begin(), queue.end(), shared_from_this()), queue.end());
    // The job being sent stays at the front until it ends. With A, B, C queued and A finished, a B
    // that cannot be built is dropped and C is sent, still in the queue.
    while (!queue.empty()) {
        auto next = queue.front();
        next->updateAction();
        // updateAction signals failure by an empty path; a job of type kNetworkNotSent may pass
        // without one.
        if (next->pathString || next->networkType == kNetworkNotSent) {
            next->makeResquest();
            return;
        }
        // The job can no longer be built (a value it needs is gone): it leaves the queue unsent and answers its
        // caller with the reason.
        queue.erase(queue.begin());
        if (!next->refusal.empty()) next->answerRefusal(next->refusal);
    }
}

void RAVazivuJob::answerRefusal(const std::string& reason) {
    // Deferred because handleNextAction runs before the ending job has reported: answering at once
    // would overwrite the response entity that job is about to use. The captured pointer keeps the
    // refused job alive after it has left the queue.
    platform::DispatchQueue::main()->async([self = shared_from_this(), reason] { self->handleRefusal(reason); });
}

// Does not advance the queue, since handleNextAction has already removed the refused job and goes
// on to the next one itself.
void RAVazivuJob::handleRefusal(const std::string& reason) {
    if (finished_) return;
    finished_ = true;
    const std::string what = platform::format("action %d is not sent: %s", actionType, reason.c_str());
    logEnd(*this, "refused: " + reason);
    ZAZDataManagerSet::shareInstance().setCurrentDataHash(dataManagerHash);
    auto manager = ZAZDataManager::currentDataManager();
    auto response = manager->responseEntity;
    if (!response) return;
    response->setError(platform::Error{kRAVazivuJobErrorDomain, 1, what});
    response->setHttpStatus(std::nullopt);
    response->setResponseCode(kRAVazivuResponseNetworkError);
    response->setMessage(kRAVazivuNetworkErrorMessage);
    response->clearData();
    response->setResponseType(actionType);
    report(*manager, *response);
}

// Builds the job again from the present state of the stores, which may have changed while it
// waited. The completion, parameters and data manager hash remain this job's own.
void RAVazivuJob::updateAction() {
    refusal.clear();
    auto rebuilt = RAVazivuJobFactory::sharedInstance().createSocialJob(actionType, paramDic, &refusal);
    if (!rebuilt) {
        pathString.reset();
        return;
    }
    if (actionType != kActionBarInfo) pathString = rebuilt->pathString;
    baseDic = rebuilt->baseDic;
    pic = rebuilt->pic;
    networkType = rebuilt->networkType;
}

void RAVazivuJob::cancel() {
    if (finished_) return;
    if (operation_) operation_->cancel();
    // Ends the job at once instead of waiting for the operation; if that reports its cancellation
    // later, finished_ turns it away. The domain and code are those of Foundation's
    // NSURLErrorCancelled.
    handleFail(platform::Error{"NSURLErrorDomain", -999, "cancelled"});
}
