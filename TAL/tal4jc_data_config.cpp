/*
 * Turns collector replies and stored records into live settings. A reply enters at
 * updateOnlineConfig, which picks its two entries, and updateConfig decodes each, compares
 * versions, applies the newer one and stores it. Records loaded at start enter at setConfig
 * directly, with no version check and no writing back. One mutex guards the instance pointer and
 * another the fields of the holder; neither is recursive, so no method may call a locking sibling
 * while holding its lock.
 */
#include "TAL/tal4jc_data_config.h"

#include "TAL/kxjl_decoder.h"
#include "TAL/kxjl_serializer.h"
#include "TAL/tal4jc_config.h"
#include "TAL/tal4jc_constants.h"

#include "platform/core/checked.h"
#include "platform/core/format.h"

#include <cctype>

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<TAL4JCDataConfigHolder> g_instance;

// Gives null both for a missing object and for one of another kind, so lookups can be chained with
// a single test. The kind has to be checked first, since the static cast verifies nothing.
std::shared_ptr<KXJLDictionary> asDictionary(const KXJLObjectPtr& object) {
    if (!object || object->kind() != KXJLObject::Kind::Dictionary) return nullptr;
    return std::static_pointer_cast<KXJLDictionary>(object);
}

// A plain range test depends on no locale and, unlike std::isdigit, is defined for negative char
// values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Walks both texts in step, taking a run of digits as one unit and anything else character by
// character. For "0.5.10" and "0.5.5" the parts up to the last dot are equal, then the runs "10"
// and "5" meet and the result is 1, where a plain text comparison would give -1.
int tal4jcCompareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) ++ei;
            while (ej < b.size() && isDigit(b[ej])) ++ej;
            std::string_view x = a.substr(i, ei - i), y = b.substr(j, ej - j);
            while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
            while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number and runs of equal
            // length order as text. Nothing is converted to an integer, so a run of any length
            // cannot overflow.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<TAL4JCDataConfig> tal4jcDecodeDataConfig(const KXJLObjectPtr& configuration) {
    auto dictionary = asDictionary(configuration);
    if (!dictionary) return std::nullopt;
    const KXJLObjectPtr c = dictionary->objectForKey("c");
    const KXJLObjectPtr v = dictionary->objectForKey("v");
    const KXJLObjectPtr m = dictionary->objectForKey("m");
    // All three kinds are settled here because the static casts below rely on them.
    if (!c || c->kind() != KXJLObject::Kind::Dictionary || !v || v->kind() != KXJLObject::Kind::Number || !m ||
        m->kind() != KXJLObject::Kind::String)
        return std::nullopt;
    // The content is turned back into text, the form that setConfig parses, whether it comes from
    // a reply or from the store.
    auto content = JSONString(c);
    if (!content) return std::nullopt;
    TAL4JCDataConfig out;
    out.content = std::move(*content);
    out.md5 = static_cast<const KXJLString&>(*m).text();
    const auto& number = static_cast<const KXJLNumber&>(*v);
    out.version = number.type() == KXJLNumber::Type::Signed     ? static_cast<std::uint32_t>(number.signedValue())
                  : number.type() == KXJLNumber::Type::Unsigned ? static_cast<std::uint32_t>(number.unsignedValue())
                                                                : static_cast<std::uint32_t>(number.doubleValue());
    return out;
}

void tal4jcEncodeWithNoContent(const TAL4JCDataConfig& config, platform::Dictionary& out) {
    out.set("v", config.version);
}

std::shared_ptr<TAL4JCDataConfigHolder> TAL4JCDataConfigHolder::initSingleton(const std::function<void()>& completion) {
    std::shared_ptr<TAL4JCDataConfigHolder> holder;
    {
        std::lock_guard lock(g_instanceMutex);
        // A later call returns the existing holder without loading again and without running its
        // completion.
        if (g_instance) return g_instance;
        g_instance = std::make_shared<TAL4JCDataConfigHolder>();
        holder = g_instance;
    }
    // Runs after the lock is released: a completion that calls getInstance would otherwise wait
    // for a mutex its own thread holds. The holder is already published here, so another thread
    // can obtain it before loading is done.
    holder->initWithBlock(completion);
    return holder;
}

std::shared_ptr<TAL4JCDataConfigHolder> TAL4JCDataConfigHolder::getInstance() {
    std::lock_guard lock(g_instanceMutex);
    return g_instance;
}

void TAL4JCDataConfigHolder::resetForTesting() {
    std::lock_guard lock(g_instanceMutex);
    g_instance.reset();
}

void TAL4JCDataConfigHolder::initWithBlock(const std::function<void()>& completion) {
    TAL4JCStore::getInstance()->loadConfig([this](const TAL4JCDataConfig& config) { setConfig(config); });
    if (completion) completion();
}

void TAL4JCDataConfigHolder::setConfig(const TAL4JCDataConfig& config) {
    KXJLError error;
    auto parsed = asDictionary(KXJSONDecoder(0).objectWithUTF8String(config.content.data(), config.content.size(), &error));
    if (!parsed) return;
    if (config.type == 1) {
        {
            std::lock_guard lock(mutex_);
            // Kept before its entries are looked at, so its version counts for later comparisons
            // even when it holds no usable "rs".
            sdkCfg_ = config;
        }
        TAL4JCConfig& settings = TAL4JCConfig::getInstance();
        if (auto rs = parsed->objectForKey("rs"); rs && rs->kind() == KXJLObject::Kind::Number) {
            const auto& number = static_cast<const KXJLNumber&>(*rs);
            // A strategy beyond int's range is no strategy: the reply is ignored there.
            const auto strategy = platform::intIfInRange(number.doubleValue());
            // Zero and negative numbers leave the current strategy alone. There is no upper check:
            // 7 would be set, and under it events are dropped.
            if (number.doubleValue() > 0 && strategy) settings.setReportStrategy(*strategy);
        }
        if (auto hibernate = parsed->objectForKey("__HIBERNATE__")) {
            const std::string version = hibernate->kind() == KXJLObject::Kind::String
                                            ? static_cast<const KXJLString&>(*hibernate).text()
                                            : platform::describe(hibernate->toValue());
            // The named version and those below it are switched off: with the reporter at 0.5.5,
            // "0.5.5" and "0.6" stop it and "0.5.4" does not.
            if (tal4jcCompareVersions(version, kTAL4JCSdkVersion) >= 0) settings.setStatEnable(false);
        }
    } else if (config.type == 2) {
        std::lock_guard lock(mutex_);
        appCfg_ = config;
        // The parsed form is kept so that property lookups need not parse the text again; it
        // changes under the same lock as the configuration it belongs to.
        appProperties_ = parsed;
    }
}

void TAL4JCDataConfigHolder::updateOnlineConfig(const KXJLObjectPtr& reply) {
    auto dictionary = asDictionary(reply);
    if (!dictionary) return;
    auto cfg = asDictionary(dictionary->objectForKey("cfg"));
    if (!cfg) return;
    // The two entries are independent: a reply with just one of them leaves the other
    // configuration as it is.
    if (auto sdk = asDictionary(cfg->objectForKey("1"))) updateConfig(sdk, 1);
    if (auto app = asDictionary(cfg->objectForKey("2"))) updateConfig(app, 2);
}

void TAL4JCDataConfigHolder::updateConfig(const KXJLObjectPtr& configuration, std::uint32_t type) {
    auto config = tal4jcDecodeDataConfig(configuration);
    if (!config) return;
    config->type = type;
    const auto held = getConfig(type);
    // An equal version is ignored too: with 3 held, a received 3 changes nothing and a 4 is
    // applied. With nothing held, any version is accepted.
    if (held && held->version >= config->version) return;
    setConfig(*config);
    TAL4JCStore::getInstance()->storeConfig(*config);
}

std::optional<TAL4JCDataConfig> TAL4JCDataConfigHolder::getConfig(std::uint32_t type) const {
    std::lock_guard lock(mutex_);
    if (type == 1) return sdkCfg_;
    if (type == 2) return appCfg_;
    return std::nullopt;
}

void TAL4JCDataConfigHolder::encode(platform::Dictionary& out) const {
    std::lock_guard lock(mutex_);
    auto versionOf = [](const std::optional<TAL4JCDataConfig>& config) {
        platform::Dictionary inner;
        if (config) tal4jcEncodeWithNoContent(*config, inner);
        // Stays empty when no configuration is held, so both keys are present in "cfg" either way.
        return inner;
    };
    out.set("cfg", platform::Dictionary{{"1", versionOf(sdkCfg_)}, {"2", versionOf(appCfg_)}});
}

std::optional<platform::Value> TAL4JCDataConfigHolder::getAppProperty(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (!appProperties_) return std::nullopt;
    auto value = appProperties_->objectForKey(key);
    if (!value) return std::nullopt;
    return value->toValue();
}
