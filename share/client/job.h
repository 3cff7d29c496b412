#pragma once
// One exchange with the share service (`RAVazivuJob`) and the factory that builds it (`RAVazivuJobFactory`).
//
// A caller names an action (0-19) and hands over its parameters; the factory turns them into a relative path, a method
// and a body, adding the common parameters (protocol.h). Building is a pure function of the parameters and a
// `RAVazivuJobContext` (what the stores hold at that moment), so every path and body can be checked by a table; the
// factory's createSocialJob reads the context from the live stores.
//
// Sending enciphers everything after the path's "?" into the one field "ud_get" (Base64 left unescaped) and the
// body's JSON into the one form field "ud_post"; a picture travels beside it as the multipart file part "pic". The
// reply is deciphered, parsed and handed to the reply parser; the job then leaves its data manager's queue, starts
// the next job (rebuilt first) and calls its completion and the data manager's network delegate, all on the main
// thread.

#include "platform/core/result.h"
#include "platform/core/value.h"
#include "platform/net/url_request.h"
#include "share/client/entities.h"
#include "share/client/response_entity.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class Operation;
}

// Action numbers.
enum RAVazivuAction {
    kActionAddComment = 0,
    kActionLike = 1,
    kActionCommentList = 2,
    kActionBarInfo = 3,
    kActionShare = 4,
    kActionMultiShare = 5,
    kActionBinding = 6,
    kActionUnbinding = 7,
    kActionAuthDelete = 8,
    kActionAuthPage = 9,
    kActionAccounts = 10,
    kActionUserInfo = 11,
    kActionFriends = 12,
    kActionFollow = 13,
    kActionCustomAccount = 14,
    kActionToken = 15,
    kActionAppInfo = 16,
    kActionValidateToken = 17,
    kActionOpCounters = 18,
    kActionPostAppInfo = 19,
};

enum RAVazivuNetworkType { kNetworkFormPost = 0, kNetworkGet = 1, kNetworkMultipart = 2, kNetworkNotSent = 3 };

// A caller's parameters: the plain values under their keys ("descriptor", "title", "lastCommentTime", "like",
// "displayName", "fusid", "platforms", the list "snsNames", the dictionaries "opDic" and "appInfo") and the typed
// ones beside them.
struct RAVazivuJobParams {
    platform::Dictionary values;
    RAVazivuCompletion completion;
    RAVazivuAccountEntityPtr snsAccount;
    RAVazivuCustomAccountPtr customAccount;
};

// What the stores hold when a job is built.
struct RAVazivuJobContext {
    std::string appkey;
    std::optional<std::string> entityKey;  // "-1" is sent when absent
    std::optional<std::string> uid;
    std::string firstUse = "1";
    std::string typeString = "0";
    ZAZBarEntityPtr barEntity;
    RZSSNSEntityPtr snsEntity;
    ZAZCommentEntityPtr currentComment;
    platform::Dictionary commentShareAccounts;
    std::function<RAVazivuAccountEntityPtr(const std::string&)> accountFor;  // the stored account of a platform key
    std::function<int(const std::string&)> shareTypeFor;                    // 0 for a key without descriptor
    std::function<std::optional<std::string>(const std::string&)> descriptorNameFor;
    std::optional<std::string> hostFrameworkVersion;
    std::string applicationName;  // of the body's "ext"
    // The two forms of the common parameters (made fresh per request by the factory).
    std::string query;
    platform::Dictionary bodyForm;
    double now = 0;  // seconds since 1970, for "expires_in" and the comment's "dt"
};

class RAVazivuHttpClient;
class ZAZDataManager;

// The error domain of a request that could not be made.
inline constexpr const char* kRAVazivuJobErrorDomain = "RAVazivuJobErrorDomain";

class RAVazivuJob : public std::enable_shared_from_this<RAVazivuJob> {
public:
    int networkType = kNetworkFormPost;
    int actionType = 0;
    std::optional<std::string> pathString;
    std::optional<platform::Dictionary> baseDic;
    RAVazivuShareImage pic;  // the body's "pic", sent as the multipart file part
    RAVazivuJobParams paramDic;
    std::string dataManagerHash;
    RAVazivuCompletion completion;
    bool isEncry = true;
    // The HTTP status of the reply, set by the transport when one came back (whether it succeeded or failed).
    std::optional<int> httpStatus;

    // The path with everything after its first "?" enciphered into "ud_get=<Base64>"; unchanged without a "?" or
    // when it is the last character.
    std::optional<std::string> encryPathString(const std::optional<std::string>& path) const;

    // Sends the job (main thread): enciphers path and body, then by network type makeRequestWithMethord with "GET"
    // (the query is in the path) or "POST" (a form body), makeMutilPostRequest, or nothing (3).
    void makeResquest();
    // Sending (job_transport.cpp): a request of the shared HTTP client for the method, path and parameters (none, or a
    // form body), with the client's time-out and the cache policy "reload, ignoring local data", wrapped in an
    // operation whose success reaches handleSuccessJson and failure handleFail, and enqueued on the client.
    void makeRequestWithMethord(const std::string& method, const std::optional<std::string>& path,
                                const std::optional<platform::Dictionary>& parameters);
    // The same as a multipart POST: the body's fields as form parts and the picture as the file part "pic" (a decoded
    // image as JPEG "pic.jpg" at quality 0.9, raw bytes as they are as "pic.gif", MIME type "file-data").
    void makeMutilPostRequest();
    // makeRequestWithMethord with "GET", the path and no parameters; with "POST", the path and the body.
    void makeGetRequest();
    void makePostRequest();
    // The reply of a 2xx response: decipher, parse, feed the stores, advance the queue, call back.
    void handleSuccessJson(const platform::Bytes& body);
    // The parsed envelope (nothing when the reply could not be deciphered or parsed) takes the success road.
    void handleEnvelope(const std::optional<platform::Value>& envelope);
    // A failed transfer, a time-out, a status outside 200-299 or a cancellation.
    void handleFail(const platform::Error& error);
    // A request that could not be made (a value its path or body needs is missing: `reason`) ends as a failure does,
    // without a transfer: from the main queue, its completion and the network delegate get code 5050 with the error
    // "action N is not sent: <reason>" (domain kRAVazivuJobErrorDomain).
    void answerRefusal(const std::string& reason);
    // Takes this job off its data manager's queue and starts the next one, rebuilt.
    void handleNextAction();
    // Takes over path (not for action 3), body, picture and network type from a job built now; a job that can no
    // longer be built keeps no path, and the reason in `refusal`.
    void updateAction();
    std::string refusal;

    // Cancels the transfer in flight (the job then ends through handleFail with -999, once).
    void cancel();
    // The operation of the transfer in flight (none before sending and after the end).
    const std::shared_ptr<platform::Operation>& operation() const { return operation_; }
    bool isFinished() const { return finished_; }
    // The shared HTTP client the job is sent through; its base address is the service's and ends with "/", so a
    // job's path is appended to it directly.
    static std::shared_ptr<RAVazivuHttpClient> rzHttpClient();

private:
    void handleRefusal(const std::string& reason);
    // Calls the completion (once) and the data manager's network delegate.
    void report(ZAZDataManager& manager, const RAVazivuResponseEntity& response);
    // Sets the request's time-out and cache policy, wraps it in an operation and enqueues it.
    void enqueue(platform::URLRequest request);
    std::shared_ptr<platform::Operation> operation_;
    bool finished_ = false;
    bool cancelled_ = false;
};
using RAVazivuJobPtr = std::shared_ptr<RAVazivuJob>;

class RAVazivuJobFactory {
public:
    static RAVazivuJobFactory& sharedInstance();

    // A job for the action, or nullptr (with the console warning) while no application key is set, or (with a
    // console line, and the reason in `refusal` when given) when a value its path or body needs is missing. Like every
    // new job it sets the shared HTTP client's time-out to 60 seconds.
    RAVazivuJobPtr createSocialJob(int actionType, const RAVazivuJobParams& params, std::string* refusal = nullptr);
    // A job with only its action type and parameters (and the current data manager's identifier): no path, no body,
    // no picture, no completion, the network type of a new job (0). updateAction makes it a real one.
    RAVazivuJobPtr createVirtualSocialJob(int actionType, const RAVazivuJobParams& params);
    // The same from a given context (pure).
    static RAVazivuJobPtr makeJob(int actionType, const RAVazivuJobParams& params, const RAVazivuJobContext& context,
                                  std::string* refusal = nullptr);
    // The context of the live stores, with fresh common parameters.
    static RAVazivuJobContext liveContext();

    // The current bar entity's entity key, or "-1".
    static std::string getEntityKey();

    // The bodies (each from a fresh body form).
    static platform::Dictionary getPostCommentBaseDictionary(const RAVazivuJobContext& context, RAVazivuShareImage& pic);
    static platform::Dictionary getPostLikeBaseDictionary(const RAVazivuJobContext& context, const std::string& like);
    static platform::Dictionary getBindingBaseDictionary(const RAVazivuJobContext& context, const std::string& key);
    static platform::Dictionary getPostShareBaseDictionary(const RAVazivuJobContext& context, const std::string& key,
                                                           RAVazivuShareImage& pic);
    static platform::Dictionary getPostShareMultiBaseDictionary(const RAVazivuJobContext& context,
                                                                const RAVazivuJobParams& params,
                                                                RAVazivuShareImage& pic);
};

// The warning written when a request is made before the application key.
inline constexpr const char* kNoAppKeyWarning =
    "Vized SocialSDK --- You haven't set the Vized Appkey,please use [RAVazivuData "
    "setAppKey:@\"61d0b8e3a47c29f5d0e6b1a8\"]; before you use other APIs.";
