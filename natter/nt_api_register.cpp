/*
 * Builds and stores the application's registration record. registerApp reads the dictionary kept
 * on the register pasteboard, replaces the one entry of its app id and writes the whole dictionary
 * back, so entries of other apps pass through unchanged. The record is made from the current
 * bundle's information dictionary and icon file, and only "firstLaunchTime" is taken over from the
 * earlier record. The bundle is process-wide state that a test can replace.
 */
#include "natter/nt_api_register.h"

#include "natter/natter_api_util.h"
#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/runloop/clock.h"

#include <cmath>

namespace {

using platform::Dictionary;
using platform::Value;

// Allocated once and never freed, so the reference stays valid even while other statics are being
// destroyed at exit.
std::shared_ptr<const platform::Bundle>& bundleOverride() {
    static auto* bundle = new std::shared_ptr<const platform::Bundle>;
    return *bundle;
}

const platform::Bundle& bundle() {
    if (auto& b = bundleOverride()) return *b;
    return platform::Bundle::main();
}

// Rounds down, so 1700000000.9 becomes "1700000000".
std::string nowText() {
    const double seconds = platform::Date{platform::Clock::current()}.unix();
    return platform::format("%ld", static_cast<long>(std::floor(seconds)));
}

// The result points into the dictionary and must not outlive it; a missing key and a value that is
// not text both give null.
const std::string* infoText(const Dictionary& info, const char* key) {
    const Value* value = info.find(key);
    return value ? value->stringIf() : nullptr;
}

}  // namespace

void NTApiRegister::setBundleForTesting(std::shared_ptr<const platform::Bundle> bundle) {
    platform::forgetAfterEveryTest([] { setBundleForTesting(nullptr); });
    bundleOverride() = std::move(bundle);
}

std::optional<Dictionary> NTApiRegister::getRegisterDictionary(const std::shared_ptr<platform::Pasteboard>& board) {
    if (!board) return std::nullopt;
    auto plist = NatterApiUtil::propertyListFromData(board->dataForPasteboardType(kNatterPasteboardType));
    if (!plist || !plist->isDictionary()) return std::nullopt;
    // Moved out of the local list, which spares a copy of every app's icon bytes.
    return std::move(*plist->dictionaryIf());
}

std::optional<std::string> NTApiRegister::getIconString() {
    const platform::Bundle& b = bundle();
    const Dictionary& info = b.infoDictionary();
    if (info.empty()) return std::nullopt;
    std::optional<std::string> name;
    if (const Value* files = info.find("CFBundleIconFiles")) {
        const bool twoX = NatterApiUtil::is2xScreen();
        if (const platform::Array* list = files->arrayIf()) {
            for (const Value& entry : *list) {
                const std::string* text = entry.stringIf();
                if (!text) continue;
                if ((text->find("@2x") != std::string::npos) == twoX) {
                    name = *text;
                    break;
                }
            }
            // With only "Icon.png" listed, a 2x screen still gets that name. If the last entry is
            // not text, the name stays open and the default below applies.
            if (!name && !list->empty() && list->back().isString()) name = *list->back().stringIf();
        }
    } else if (const std::string* file = infoText(info, "CFBundleIconFile")) {
        name = *file;
    }
    if (!name) name = NatterApiUtil::is2xScreen() ? "Icon@2x.png" : "Icon.png";
    return platform::format("%s/%s", b.path().string().c_str(), name->c_str());
}

Dictionary NTApiRegister::buildAppDictionary(const std::string& appId, const std::optional<Dictionary>& old) {
    const platform::Bundle& b = bundle();
    const Dictionary& info = b.infoDictionary();
    Dictionary record;
    std::optional<platform::Bytes> icon;
    if (auto path = getIconString()) {
        if (auto bytes = platform::readFile(*path, platform::kMaxPictureFileLength)) icon = std::move(*bytes);
    }
    if (!icon) {
        if (auto bytes = platform::readFile(b.path() / "Icon.png", platform::kMaxPictureFileLength)) icon = std::move(*bytes);
    }
    if (icon) record.set("appIcon", std::move(*icon));
    if (const std::string* identifier = infoText(info, "CFBundleIdentifier")) record.set("appIdentifier", *identifier);
    const std::string* display = infoText(info, "CFBundleDisplayName");
    if (display && !display->empty()) record.set("appName", *display);
    else if (const std::string* name = infoText(info, "CFBundleName")) record.set("appName", *name);
    const std::string now = nowText();
    const Value* first = old ? old->find("firstLaunchTime") : nullptr;
    // An earlier value is copied as it is, whatever its type.
    record.set("firstLaunchTime", first ? *first : Value(now));
    record.set("laststLaunchTime", now);
    record.set("appID", appId);
    return record;
}

bool NTApiRegister::registerApp(const std::optional<std::string>& appId) { return registerApp(appId, std::nullopt); }

bool NTApiRegister::registerApp(const std::optional<std::string>& appId,
                                const std::optional<std::string>& description) {
    if (!appId) return false;
    auto board = platform::Pasteboard::withName(getRegisterPasteboardName(), true);
    if (!board || !board->setPersistent(true)) return false;
    // A board without a readable dictionary counts as empty, so a first registration starts a new
    // one.
    Dictionary all = getRegisterDictionary(board).value_or(Dictionary{});
    std::optional<Dictionary> old;
    // Copied before the entry is replaced below, because the pointer leads into the dictionary
    // being changed.
    if (const Value* entry = all.find(*appId); entry && entry->isDictionary()) old = *entry->dictionaryIf();
    Dictionary record = buildAppDictionary(*appId, old);
    if (description) {
        // A description of 1025 units is dropped but the registration goes on. As the record is
        // built anew, an earlier description does not survive either.
        const std::size_t length = platform::utf16Length(*description);
        if (length >= 1 && length <= kNTMaxRegisterDescriptionLength) record.set("appDescriptionSDK", *description);
    }
    all.set(*appId, std::move(record));
    auto bytes = NatterApiUtil::dataFromPropertyList(Value(std::move(all)));
    if (!bytes) return false;
    return board->setData(*bytes, kNatterPasteboardType).ok();
}
