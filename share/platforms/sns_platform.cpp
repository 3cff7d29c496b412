/*
 * Builds the process-wide table of share targets and answers lookups in it by key, share type or
 * index. Construction fills the table from kWebSignIn, gives those descriptors their login and
 * click blocks, then appends the compose-sheet ones. Running a registry block records the kind of
 * request in the shared configuration and on the descriptor's companion, then hands over to the
 * companion's flow. Index lookups go through the configured platform list cut down to web-sign-in
 * keys, so an index follows the configuration and not the table's order.
 */
#include "share/platforms/sns_platform.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "share/client/client_log.h"
#include "share/client/op_analytics.h"
#include "share/platforms/compose_handlers.h"
#include "share/platforms/controller_service.h"
#include "share/platforms/share_config.h"
#include "share/platforms/toaster.h"

namespace {

// Milliseconds: 30000 gives the 30 seconds of the addMaskView toast.
constexpr int kMaskToastDuration = 30000;

struct BuiltIn {
    RAVazivuPlatformLook look;
    const char* callback;
    bool needLogin;
};

// Row order becomes registration order. Types must stay unique, because makeSNSDescriptorWithType
// picks rows by type and a later row with the same type would overwrite the earlier one's values.
constexpr BuiltIn kWebSignIn[] = {
    {{"plaza", 10, "jy_account", nullptr, "ZAZ_plaza_icon", "ZAZ_plaza_on", "ZAZ_plaza_off"}, "/plaza/main", false},
    {{"sina", 11, "sina", nullptr, "ZAZ_sina_icon", "ZAZ_sina_on", "ZAZ_sina_off"}, "/sina2/main", true},
    {{"kestrel", 12, "kestrel", nullptr, "ZAZ_kestrel_icon", "ZAZ_kestrel_on", "ZAZ_kestrel_off"}, "/tenc2/main", true},
    {{"renren", 13, "renren", nullptr, "ZAZ_renren_icon", "ZAZ_renren_on", "ZAZ_renren_off"}, "/renr2/main", true},
    {{"douban", 14, "douban", nullptr, "ZAZ_douban_icon", "ZAZ_douban_on", "ZAZ_douban_off"}, "/douban/main", true},
};

}  // namespace

// The blocks hold their descriptor weakly (the registry keeps it for the whole process), so a descriptor and its
// blocks are no cycle.
RAVazivuSnsLoginHandler RAVazivuSnsPlatformManager::makeLoginHandlerWithPlatform(const RAVazivuSnsPlatformPtr& held) {
    std::weak_ptr<RAVazivuSnsPlatform> weak = held;
    return [weak](const std::shared_ptr<platform::ViewController>& controller,
                  const std::shared_ptr<RAVazivuControllerService>& service, bool present,
                  RAVazivuCompletion completion) {
        auto descriptor = weak.lock();
        // A copied block can outlive its descriptor, for example after reset(). It then ends here
        // and the completion is not called.
        if (!descriptor) return;
        // One value shared by all platforms, so it is set before the flow starts; the click block
        // sets 1 in the same place.
        RAVazivuConfigInternal::shareInstance().jyType = 0;
        auto companion = descriptor->platformInternal();
        companion->setShareStatus("0");
        companion->snsLoginHandlerrWithController(controller, service, present, std::move(completion), std::nullopt);
    };
}

RAVazivuSnsClickHandler RAVazivuSnsPlatformManager::makeSnsClickHandlerWithPlatform(
    const RAVazivuSnsPlatformPtr& held) {
    std::weak_ptr<RAVazivuSnsPlatform> weak = held;
    return [weak](const std::shared_ptr<platform::ViewController>& controller,
                  const std::shared_ptr<RAVazivuControllerService>& service, bool present) {
        auto descriptor = weak.lock();
        if (!descriptor) return;
        RAVazivuConfigInternal::shareInstance().jyType = 1;
        auto companion = descriptor->platformInternal();
        companion->setShareStatus("1");
        companion->snsClickHandlerWithController(controller, service, present, std::nullopt);
    };
}

std::string ravazivuLocalized(const std::string& key) {
    return platform::Bundle::main().localizedString(key, "", "RAVazivuLocalizable");
}

// ---- descriptor and companion ----

void RAVazivuSnsPlatform::setLook(const RAVazivuPlatformLook& look) {
    // Key and type are copied as they are, while texts are looked up once and stored, so a later
    // change of language does not reach an existing descriptor.
    setPlatformName(look.key);
    setShareToType(look.type);
    setDisplayName(ravazivuLocalized(look.key));
    if (look.loginKey) setLoginName(ravazivuLocalized(look.loginKey));
    // Runs after the table text, so the literal wins if a look has both. With neither, the login
    // name stays as it was.
    if (look.loginLiteral) setLoginName(look.loginLiteral);
    // For sina this gives "RAVazivuSDKResourcesNew.bundle/SnsPlatform/ZAZ_sina_icon".
    setBigImageName(std::string(kRAVazivuIconFolder) + look.big);
    setSmallImageName(std::string(kRAVazivuIconFolder) + look.small);
    setSmallImageOffName(std::string(kRAVazivuIconFolder) + look.smallOff);
}

// Only the login block gets a default. The click block stays empty, and calling an empty
// std::function throws, so set it before use.
RAVazivuSnsPlatform::RAVazivuSnsPlatform(std::string platformName) : platformName_(std::move(platformName)) {
    loginClickHandler_ = [](const std::shared_ptr<platform::ViewController>&,
                            const std::shared_ptr<RAVazivuControllerService>&, bool,
                            RAVazivuCompletion) { clientLog("the platform is not support login!"); };
}

std::shared_ptr<RAVazivuSnsPlatformInternal> RAVazivuSnsPlatform::platformInternal() {
    // Made here and not in the constructor, because weak_from_this() yields an empty pointer until
    // a shared_ptr owns the descriptor.
    if (!platformInternal_) platformInternal_ = std::make_shared<RAVazivuSnsPlatformInternal>(weak_from_this());
    return platformInternal_;
}

// ---- registry ----

RAVazivuSnsPlatformManager::RAVazivuSnsPlatformManager() { build(); }

RAVazivuSnsPlatformManager& RAVazivuSnsPlatformManager::sharedInstance() {
    // Never deleted, so references stay valid through process exit. The constructor runs build()
    // inside this initialisation, so nothing build() calls may come back to sharedInstance().
    static RAVazivuSnsPlatformManager* manager = new RAVazivuSnsPlatformManager;
    return *manager;
}

// Each call makes a new, unregistered descriptor without login or click blocks; makeSnsHandler
// adds those to the registered ones.
RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::makeSNSDescriptorWithType(int shareType) {
    auto descriptor = std::make_shared<RAVazivuSnsPlatform>();
    for (const BuiltIn& entry : kWebSignIn) {
        if (entry.look.type != shareType) continue;
        descriptor->setLook(entry.look);
        descriptor->setNeedLogin(entry.needLogin);
        descriptor->setOauthBaseURLString("share/auth");
        descriptor->setOauthCallBackPath(entry.callback);
        descriptor->setHaveWebViewAuth(true);
    }
    return descriptor;
}

void RAVazivuSnsPlatformManager::build() {
    (void)RAVazivuConfig::shareInstance();
    allSnsValuesArray_.clear();
    socialSnsArray_.clear();
    // The order matters: makeSnsHandler covers whatever is in the table at that moment, so the
    // compose-sheet descriptors come last to keep the blocks their own handlers gave them.
    initSNSDescriptrorArray();
    makeSnsHandler();
    addOtherPlatform();
}

void RAVazivuSnsPlatformManager::initSNSDescriptrorArray() {
    // On a rebuild this also drops platforms entered through insertPlatform.
    all_.clear();
    webSignIn_.clear();
    for (const BuiltIn& entry : kWebSignIn) {
        auto descriptor = makeSNSDescriptorWithType(entry.look.type);
        all_.emplace_back(entry.look.key, descriptor);
        // Both tables share one descriptor object, so blocks set through all_ also show through
        // webSignIn_.
        webSignIn_.emplace_back(entry.look.key, descriptor);
    }
}

void RAVazivuSnsPlatformManager::makeSnsHandler() {
    for (auto& [key, descriptor] : all_) {
        descriptor->setLoginClickHandler(makeLoginHandlerWithPlatform(descriptor));
        descriptor->setSnsClickHandler(makeSnsClickHandlerWithPlatform(descriptor));
    }
}

void RAVazivuSnsPlatformManager::addOtherPlatform() {
    auto social = RAVazivuFacebookSnsHandler::shareInstance();
    auto mail = RAVazivuMailHandler::shareInstance();
    // The list order is the registration order. Each getter must return a descriptor, as the loop
    // reads its name without a null test.
    for (const auto& descriptor : {social->getFacebookTwitterPlatform("facebook"),
                                   social->getFacebookTwitterPlatform("twitter"), mail->getEmailSmsPlatform("email"),
                                   mail->getEmailSmsPlatform("sms")}) {
        all_.emplace_back(descriptor->platformName(), descriptor);
    }
    // Must follow the loop, since find() only sees entries already in the table.
    if (auto facebook = find("facebook")) facebook->setLoginClickHandler(makeLoginHandlerWithPlatform(facebook));
}

// Descriptors a caller still holds stay alive, but lookups now return new objects.
void RAVazivuSnsPlatformManager::reset() {
    toast_.reset();
    build();
}

// Exact, case-sensitive match on the key stored at registration, so a later setPlatformName does
// not change how a descriptor is found.
RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::find(std::string_view key) const {
    for (const auto& [name, descriptor] : all_) {
        if (name == key) return descriptor;
    }
    return nullptr;
}

bool RAVazivuSnsPlatformManager::insertPlatform(const RAVazivuSnsPlatformPtr& descriptor) {
    // Only the key is checked for duplicates. A second descriptor with a taken share type is
    // accepted, yet type lookups keep returning the earlier one.
    if (!descriptor || find(descriptor->platformName())) return false;
    all_.emplace_back(descriptor->platformName(), descriptor);
    return true;
}

RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::getSnsPlatformWithName(std::string_view key) const {
    if (auto descriptor = find(key)) return descriptor;
    // The copy supplies the terminating zero that a string_view need not have, and it lives until
    // the whole statement ends.
    platform::consoleLog(platform::format("RAVazivu----getSnsPlatformWithName snsName is %s", std::string(key).c_str()));
    if (key != "loginAccount") {
        platform::consoleLog(platform::format("RAVazivu----%s, Error: displayName error!", std::string(key).c_str()));
    }
    return nullptr;
}

RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::getSnsPlatformWithName(const platform::Value& key) const {
    if (const auto* text = key.stringIf()) return getSnsPlatformWithName(*text);
    platform::consoleLog("RAVazivu----you must set the snsName as a NSString not a NSNumber !");
    return nullptr;
}

RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::getSnsPlatformWithType(int shareType) const {
    for (const auto& [name, descriptor] : all_) {
        if (descriptor->shareToType() == shareType) return descriptor;
    }
    return nullptr;
}

RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::getSnsPlatformWithIndex(int index) const {
    // socialSnsArray() refreshes its stored lists and so is not const. The cast is legal because
    // the only instance is created non-const.
    auto keys = const_cast<RAVazivuSnsPlatformManager*>(this)->socialSnsArray();
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size()) return nullptr;
    return getSnsPlatformWithName(keys[static_cast<std::size_t>(index)]);
}

RAVazivuSnsPlatformPtr RAVazivuSnsPlatformManager::getSocialPlatformWithName(std::string_view key) {
    return sharedInstance().getSnsPlatformWithName(key);
}

std::optional<std::string> RAVazivuSnsPlatformManager::getSnsPlatformString(int shareType) {
    if (auto descriptor = sharedInstance().getSnsPlatformWithType(shareType)) return descriptor->platformName();
    platform::consoleLog("RAVazivu----socialSnsType error!");
    return std::nullopt;
}

int RAVazivuSnsPlatformManager::getSnsPlatformType(std::string_view key) {
    // find() keeps a miss to the one console line below. The 0 returned for a miss is also the
    // type of a descriptor whose type was never set.
    if (auto descriptor = sharedInstance().find(key)) return descriptor->shareToType();
    platform::consoleLog("RAVazivu----socialSnsString error!");
    return 0;
}

std::optional<std::string> RAVazivuSnsPlatformManager::getSnsPlatformStringFromIndex(int index) {
    // Nothing comes back for an index out of range, or for a listed key that all_ no longer holds.
    if (auto descriptor = sharedInstance().getSnsPlatformWithIndex(index)) return descriptor->platformName();
    platform::consoleLog("RAVazivu----sns index error!");
    return std::nullopt;
}

platform::Array RAVazivuSnsPlatformManager::allSnsArray() const {
    return RAVazivuConfigInternal::shareInstance().snsPlatformNames();
}

platform::Array RAVazivuSnsPlatformManager::allSnsValuesArray() {
    platform::Array keys;
    for (const auto& entry : allSnsArray()) {
        if (const auto* list = entry.arrayIf()) {
            // Only one level is opened: ["sina", ["renren", ["douban"]]] gives sina, renren and
            // the inner list, which socialSnsArray then skips as not being a text.
            keys.insert(keys.end(), list->begin(), list->end());
        } else {
            keys.push_back(entry);
        }
    }
    allSnsValuesArray_ = keys;
    return keys;
}

// Recomputed from the configuration on each call, and a key configured twice appears twice. For
// example ["sina", 5, ["email", "renren"]] gives sina and renren, so index 1 is renren.
std::vector<std::string> RAVazivuSnsPlatformManager::socialSnsArray() {
    std::vector<std::string> keys;
    for (const auto& entry : allSnsValuesArray()) {
        const auto* key = entry.stringIf();
        if (!key) continue;
        for (const auto& [name, descriptor] : webSignIn_) {
            if (name == *key) {
                keys.push_back(*key);
                break;
            }
        }
    }
    socialSnsArray_ = keys;
    return keys;
}

void RAVazivuSnsPlatformManager::addMaskView() {
    toast_ = RAVazivuToaster::makeText(ravazivuLocalized("label_request_account"));
    toast_->setDuration(kMaskToastDuration);
    toast_->show();
}

void RAVazivuSnsPlatformManager::removeMaskView() {
    // Does nothing if no toast was made. The pointer stays set afterwards, so a non-null toast()
    // does not prove that one is showing.
    if (toast_) toast_->removeToast();
}
