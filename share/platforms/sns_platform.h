#pragma once
// Share platforms: the descriptor of one share target (`RAVazivuSnsPlatform`) and the process-wide registry of
// descriptors by platform key (`RAVazivuSnsPlatformManager`). The companion that runs a descriptor's click and sign-in
// flow (`RAVazivuSnsPlatformInternal`) is in sns_handler.h.
//
// The registry is built on first use with the five web-sign-in platforms of the share service (plaza, sina, kestrel,
// renren, douban) and the four compose-sheet platforms (email, sms, facebook, twitter); the hand-off platforms are
// added at launch through the share configuration. Descriptors keep their registration order, so every "first
// descriptor with this type" lookup is deterministic. Everything here runs on the main thread.

#include "platform/core/value.h"
#include "share/client/response_entity.h"
#include "share/platforms/sns_handler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class ViewController;
}
class RAVazivuControllerService;
class RAVazivuSnsPlatform;
class RAVazivuToaster;

// The share platforms' pictures: "<folder><name>" inside the bundle.
inline constexpr const char* kRAVazivuIconFolder = "RAVazivuSDKResourcesNew.bundle/SnsPlatform/";
// A text of the share platforms' string table, "RAVazivuLocalizable" (the key itself when the table lacks it).
std::string ravazivuLocalized(const std::string& key);

// The fixed look of a built-in platform: its key and share type, its display name (a text of the string table under
// the key), its login name (a text of the table under `loginKey`, else `loginLiteral`, else none) and its three icons
// (file names under kRAVazivuIconFolder).
struct RAVazivuPlatformLook {
    const char* key;
    int type;
    const char* loginKey;
    const char* loginLiteral;
    const char* big;
    const char* small;
    const char* smallOff;
};

// (presenting view controller, controller service, present modally)
using RAVazivuSnsClickHandler = std::function<void(const std::shared_ptr<platform::ViewController>&,
                                                   const std::shared_ptr<RAVazivuControllerService>&, bool)>;
// (presenting view controller, controller service, present modally, completion)
using RAVazivuSnsLoginHandler =
    std::function<void(const std::shared_ptr<platform::ViewController>&,
                       const std::shared_ptr<RAVazivuControllerService>&, bool, RAVazivuCompletion)>;

class RAVazivuSnsPlatform : public std::enable_shared_from_this<RAVazivuSnsPlatform> {
public:
    // Plain construction: every field empty, share type 0, no companion yet, no blocks.
    RAVazivuSnsPlatform() = default;
    // A descriptor of the key with share type 0 and the default login block (it only logs "the platform is not
    // support login!"); the companion is made on first use.
    explicit RAVazivuSnsPlatform(std::string platformName);
    static std::shared_ptr<RAVazivuSnsPlatform> initWithPlatformName(std::string platformName) {
        return std::make_shared<RAVazivuSnsPlatform>(std::move(platformName));
    }

    const std::string& platformName() const { return platformName_; }
    void setPlatformName(std::string name) { platformName_ = std::move(name); }
    const std::string& displayName() const { return displayName_; }
    void setDisplayName(std::string name) { displayName_ = std::move(name); }
    const std::string& loginName() const { return loginName_; }
    void setLoginName(std::string name) { loginName_ = std::move(name); }
    int shareToType() const { return shareToType_; }
    void setShareToType(int type) { shareToType_ = type; }
    const std::string& bigImageName() const { return bigImageName_; }
    void setBigImageName(std::string name) { bigImageName_ = std::move(name); }
    const std::string& smallImageName() const { return smallImageName_; }
    void setSmallImageName(std::string name) { smallImageName_ = std::move(name); }
    const std::string& smallImageOffName() const { return smallImageOffName_; }
    void setSmallImageOffName(std::string name) { smallImageOffName_ = std::move(name); }
    const RAVazivuSnsClickHandler& snsClickHandler() const { return snsClickHandler_; }
    void setSnsClickHandler(RAVazivuSnsClickHandler handler) { snsClickHandler_ = std::move(handler); }
    const RAVazivuSnsLoginHandler& loginClickHandler() const { return loginClickHandler_; }
    void setLoginClickHandler(RAVazivuSnsLoginHandler handler) { loginClickHandler_ = std::move(handler); }
    bool needLogin() const { return needLogin_; }
    void setNeedLogin(bool value) { needLogin_ = value; }
    bool haveWebViewAuth() const { return haveWebViewAuth_; }
    void setHaveWebViewAuth(bool value) { haveWebViewAuth_ = value; }
    const std::string& oauthCallBackPath() const { return oauthCallBackPath_; }
    void setOauthCallBackPath(std::string path) { oauthCallBackPath_ = std::move(path); }
    const std::string& oauthBaseURLString() const { return oauthBaseURLString_; }
    void setOauthBaseURLString(std::string path) { oauthBaseURLString_ = std::move(path); }

    // Sets the key, share type, names and icons of a built-in platform.
    void setLook(const RAVazivuPlatformLook& look);

    // The companion, made on first use.
    std::shared_ptr<RAVazivuSnsPlatformInternal> platformInternal();
    void setPlatformInternal(std::shared_ptr<RAVazivuSnsPlatformInternal> companion) {
        platformInternal_ = std::move(companion);
    }

private:
    std::string platformName_;
    std::string displayName_;
    std::string loginName_;
    int shareToType_ = 0;
    std::string bigImageName_;
    std::string smallImageName_;
    std::string smallImageOffName_;
    RAVazivuSnsClickHandler snsClickHandler_;
    RAVazivuSnsLoginHandler loginClickHandler_;
    bool needLogin_ = false;
    bool haveWebViewAuth_ = false;
    std::string oauthCallBackPath_;
    std::string oauthBaseURLString_;
    std::shared_ptr<RAVazivuSnsPlatformInternal> platformInternal_;
};
using RAVazivuSnsPlatformPtr = std::shared_ptr<RAVazivuSnsPlatform>;

// The process-wide table of descriptors by platform key.
class RAVazivuSnsPlatformManager {
public:
    using PlatformTable = std::vector<std::pair<std::string, RAVazivuSnsPlatformPtr>>;

    static RAVazivuSnsPlatformManager& sharedInstance();

    // The registered descriptor of the key, or nullptr with "RAVazivu----getSnsPlatformWithName snsName is %@" and,
    // unless the key is "loginAccount", "RAVazivu----%@, Error: displayName error!" on the console.
    static RAVazivuSnsPlatformPtr getSocialPlatformWithName(std::string_view key);
    // The key registered with the share type, or nothing with "RAVazivu----socialSnsType error!".
    static std::optional<std::string> getSnsPlatformString(int shareType);
    // The share type of the key, or 0 with "RAVazivu----socialSnsString error!".
    static int getSnsPlatformType(std::string_view key);
    // The key at that index of socialSnsArray, or nothing with "RAVazivu----sns index error!".
    static std::optional<std::string> getSnsPlatformStringFromIndex(int index);

    RAVazivuSnsPlatformPtr getSnsPlatformWithName(std::string_view key) const;
    // A configured entry: a text as above; any other value gives nullptr with "RAVazivu----you must set the snsName
    // as a NSString not a NSNumber !".
    RAVazivuSnsPlatformPtr getSnsPlatformWithName(const platform::Value& key) const;
    RAVazivuSnsPlatformPtr getSnsPlatformWithName(const std::string& key) const {
        return getSnsPlatformWithName(std::string_view(key));
    }
    RAVazivuSnsPlatformPtr getSnsPlatformWithName(const char* key) const {
        return getSnsPlatformWithName(std::string_view(key));
    }
    // The first descriptor, in registration order, with that share type.
    RAVazivuSnsPlatformPtr getSnsPlatformWithType(int shareType) const;
    RAVazivuSnsPlatformPtr getSnsPlatformWithIndex(int index) const;

    // The configured platform list (entries are keys or nested lists of keys).
    platform::Array allSnsArray() const;
    // The configured list flattened one level, in order; entries that are not texts are kept where they stand.
    platform::Array allSnsValuesArray();
    // The keys of allSnsValuesArray that name web-sign-in platforms, in order.
    std::vector<std::string> socialSnsArray();

    const PlatformTable& allSnsPlatformDictionary() const { return all_; }
    void setAllSnsPlatformDictionary(PlatformTable table) { all_ = std::move(table); }
    // The registered descriptor of the key without any console line (nullptr when none).
    RAVazivuSnsPlatformPtr find(std::string_view key) const;
    // Enters a descriptor under its key; a key already registered keeps its first descriptor (answers false).
    bool insertPlatform(const RAVazivuSnsPlatformPtr& descriptor);
    bool hasShareType(int shareType) const { return getSnsPlatformWithType(shareType) != nullptr; }

    // A 30-second toast with the localized "label_request_account" while an account request runs; kept until
    // removeMaskView.
    void addMaskView();
    void removeMaskView();
    const std::shared_ptr<RAVazivuToaster>& toast() const { return toast_; }

    // Builds a fresh registry with the nine built-in descriptors (tests).
    void reset();

    // A descriptor of one of the web-sign-in types 10-14 (any other type gives an empty descriptor).
    static RAVazivuSnsPlatformPtr makeSNSDescriptorWithType(int shareType);
    // The registry's login block of a descriptor: jyType 0, shareStatus "0", then the companion's sign-in flow.
    static RAVazivuSnsLoginHandler makeLoginHandlerWithPlatform(const RAVazivuSnsPlatformPtr& descriptor);
    // The registry's click block of a descriptor: jyType 1, shareStatus "1", then the companion's click flow.
    static RAVazivuSnsClickHandler makeSnsClickHandlerWithPlatform(const RAVazivuSnsPlatformPtr& descriptor);

private:
    RAVazivuSnsPlatformManager();
    // Construction: the two tables with the web-sign-in descriptors, their blocks, then the compose-sheet
    // descriptors.
    void build();
    // Both tables, with the descriptors of types 10 to 14 in that order.
    void initSNSDescriptrorArray();
    // The registry's login and click blocks on every descriptor registered so far.
    void makeSnsHandler();
    // The compose-sheet descriptors from their handlers ("facebook", "twitter", "email", "sms"), in the full table
    // only; the facebook descriptor gets the registry's login block.
    void addOtherPlatform();

    PlatformTable all_;
    PlatformTable webSignIn_;
    platform::Array allSnsValuesArray_;
    std::vector<std::string> socialSnsArray_;
    std::shared_ptr<RAVazivuToaster> toast_;
};

// The share-type lookup the client's requests and counters use.
class RAVazivuSnsPlatformManagerInternal {
public:
    static int getSnsPlatformType(std::string_view key) { return RAVazivuSnsPlatformManager::getSnsPlatformType(key); }
};
