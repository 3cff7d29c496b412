// avatar-tool share-cache, slotudid and share-decipher: look inside the share-service client's local state.
//
//   avatar-tool share-cache --home DIR
//       every disk cache under Library/Caches/*/RZCache: each index entry with its expiry date (UTC), whether it is
//       present now, and its file's size (or "no file"); files the index does not name; then the hidden document
//       list Documents/.RAVazivuData.plist (and the older RAVazivuData.plist when one is still there). Read only:
//       nothing is made, deleted or written. A home that is not there, a home without a share cache, and a file that
//       cannot be read (said with the reason), end with exit status 1.
//   avatar-tool slotudid --home DIR [--pasteboards DIR] [value|optout|optin]
//       The slots are the pasteboards of the store --pasteboards names, with avatar's default (AVATAR_PASTEBOARDS,
//       else avatar-pasteboards-<user id> in the temporary folder: platform/system/pasteboard.h); the first line of
//       the output names it ("pasteboards DIR"). Without an action: the device-identity record of that home's user
//       defaults ("SlotUDID", and the top-level "SlotUDID_appUID" when set), then every slot pasteboard that exists
//       with its record; read only, like share-cache (a home without user defaults, a store folder that is not there,
//       or defaults or slots that cannot be read end with exit status 1 after the listing). With "value": computes
//       the identity as the share client does (this may write the record and a slot, the store made when missing)
//       and prints it, the code and the text. "optout"/"optin" record or withdraw the opt-out.
//   avatar-tool share-decipher --app-key KEY TEXT
//       deciphers a share-service Base64 cipher text with the key of that application key and prints the text
//       without its zero fill.

#include "tools/commands.h"

#include "platform/core/format.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/system/pasteboard.h"
#include "sdk_common/slot_udid.h"
#include "share/client/ravazivu_cryptor.h"
#include "share/client/rz_cache.h"
#include "share/client/rz_slot_udid.h"
#include "share/client/zaz_cache_manager.h"

#include <iostream>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using platform::Value;

namespace {

int usage(const char* message) {
    std::cerr << "avatar-tool: " << message << "\n"
              << "usage: avatar-tool share-cache --home DIR\n"
              << "       avatar-tool slotudid --home DIR [--pasteboards DIR] [value|optout|optin]\n"
              << "       avatar-tool share-decipher --app-key KEY TEXT\n";
    return 2;
}

// "--home DIR" at the front of the arguments: sets the home (made when missing) and drops the two arguments.
bool takeHome(CommandArguments& args) {
    if (args.size() < 2 || args[0] != "--home") return false;
    readingFile(args[1]);
    if (auto status = platform::Home::set(args[1]); !status.ok()) {
        std::cerr << "avatar-tool: cannot use home " << args[1] << ": " << status.error().message << "\n";
        return false;
    }
    args.erase(args.begin(), args.begin() + 2);
    return true;
}

// "--home DIR" at the front, for a command that only reads: the folder must be there, and nothing is made in it.
enum class HomeToRead { Usage, Missing, Used };
HomeToRead takeHomeToRead(const std::string& command, CommandArguments& args) {
    if (args.size() < 2 || args[0] != "--home") return HomeToRead::Usage;
    if (!useHomeToRead(command, args[1])) return HomeToRead::Missing;
    args.erase(args.begin(), args.begin() + 2);
    return HomeToRead::Used;
}

void printCache(const fs::path& folder, ReadProblems& problems) {
    std::cout << "cache " << folder.string() << "\n";
    const fs::path indexFile = folder / RZCache::kIndexFileName;
    const auto index = readPlistDictionaryFile(indexFile, platform::kMaxCacheIndexFileLength);
    if (!index && !platform::fileExists(indexFile)) {
        std::cout << "  no index\n";
    } else if (!index) {
        std::cout << "  no readable index\n";
        problems.say("the share cache index " + indexFile.string() + " cannot be read: " + index.error().message);
    }
    std::set<std::string> named{RZCache::kIndexFileName};
    const double now = platform::Clock::current();
    for (const auto& [key, expiry] : index.valueOr(platform::Dictionary{})) {
        const std::string file = RZCache::fileNameForKey(key);
        named.insert(file);
        const platform::Date* date = expiry.dateIf();
        auto attributes = platform::fileAttributes(folder / file);
        std::cout << "  " << key << "  expires " << (date ? platform::describe(expiry) : std::string("(not a date)"))
                  << "  " << (date && date->sinceReference > now && attributes ? "present" : "absent") << "  "
                  << (attributes ? std::to_string(attributes->size) + " bytes" : std::string("no file"));
        if (file != key) std::cout << "  file " << file;
        std::cout << "\n";
    }
    if (auto entries = platform::listDirectory(folder)) {
        for (const auto& name : *entries) {
            if (!named.count(name) && name[0] != '.') std::cout << "  unindexed file " << name << "\n";
        }
    }
}

void printDocumentList(const fs::path& path, ReadProblems& problems) {
    if (!platform::fileExists(path)) return;
    std::cout << path.filename().string() << "\n";
    auto values = readPlistDictionaryFile(path, platform::kMaxPropertyListFileLength);
    if (!values) {
        std::cout << "  unreadable\n";
        problems.say(path.string() + " cannot be read: " + values.error().message);
        return;
    }
    for (const auto& [key, value] : *values) std::cout << "  " << key << " = " << platform::describe(value) << "\n";
}

}  // namespace

int runShareCacheCommand(const CommandArguments& arguments) {
    CommandArguments args = arguments;
    if (args.size() != 2) return usage("share-cache needs --home DIR");
    const HomeToRead home = takeHomeToRead("share-cache", args);
    if (home == HomeToRead::Usage) return usage("share-cache needs --home DIR");
    if (home == HomeToRead::Missing) return 1;
    ReadProblems problems("share-cache");
    bool any = false;
    if (auto folders = platform::listDirectory(platform::Home::caches())) {
        for (const auto& name : *folders) {
            const fs::path folder = platform::Home::caches() / name / "RZCache";
            if (platform::isDirectory(folder)) {
                printCache(folder, problems);
                any = true;
            }
        }
    }
    if (!any) {
        // Asked about a home's share cache, a home without one answers as the other read-only commands do for a
        // missing store: said, with status 1 (the document lists, if any, are still listed).
        std::cout << "no share cache\n";
        problems.say("no share cache in this home: nothing at " + (platform::Home::caches() / "*" / "RZCache").string());
    }
    printDocumentList(platform::Home::documents() / ZAZCacheManager::kDocumentFileName, problems);
    printDocumentList(platform::Home::documents() / ZAZCacheManager::kOlderDocumentFileName, problems);
    return problems.any() ? 1 : 0;
}

// slotudid's arguments: "--home DIR" and "--pasteboards DIR" in any order, and at most one action.
struct SlotUDIDArguments {
    std::optional<std::string> home;
    std::optional<std::string> pasteboards;
    std::string action;
};

std::optional<SlotUDIDArguments> parseSlotUDIDArguments(const CommandArguments& args) {
    SlotUDIDArguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--home" || args[i] == "--pasteboards") {
            auto& slot = args[i] == "--home" ? parsed.home : parsed.pasteboards;
            if (slot || i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            slot = args[++i];
        } else if (parsed.action.empty() && !args[i].starts_with("--")) {
            parsed.action = args[i];
        } else {
            return std::nullopt;
        }
    }
    if (!parsed.home) return std::nullopt;
    return parsed;
}

int runSlotUDIDCommand(const CommandArguments& arguments) {
    constexpr const char* kUsage = "slotudid needs --home DIR, may take --pasteboards DIR, and at most one action";
    const auto args = parseSlotUDIDArguments(arguments);
    if (!args) return usage(kUsage);
    const std::string& action = args->action;
    if (!action.empty() && action != "value" && action != "optout" && action != "optin")
        return usage("unknown slotudid action");
    // The store of the slots, as avatar's --pasteboards chooses it (its default when not given).
    if (args->pasteboards) platform::Pasteboard::setStoreFolder(*args->pasteboards);
    const fs::path store = platform::Pasteboard::storeFolder();
    if (!action.empty()) {
        CommandArguments home{"--home", *args->home};
        if (!takeHome(home)) return usage(kUsage);
        std::cout << "pasteboards " << store.string() << "\n";
        if (action == "value") {
            platform::Error error;
            const std::string value = RZSlotUDID::valueWithError(&error);
            std::cout << value << "\ncode " << error.code << " " << error.message << "\n";
            return 0;
        }
        RZSlotUDID::setOptOut(action == "optout");
        return 0;
    }
    if (!useHomeToRead("slotudid", *args->home)) return 1;
    ReadProblems problems("slotudid");
    std::cout << "pasteboards " << store.string() << "\n";
    if (!platform::isDirectory(store))
        problems.say("no pasteboard store at " + store.string() + " (--pasteboards DIR names the store): no slots");
    // The record, from the user defaults as the store reads them, without a store that could write them.
    const fs::path defaultsFile = platform::UserDefaults::standardPath();
    platform::Dictionary defaults;
    if (!platform::fileExists(defaultsFile)) {
        problems.say("no user defaults in this home: nothing at " + defaultsFile.string());
    } else if (auto read = platform::UserDefaults::readStoreFile(defaultsFile); !read) {
        problems.say("cannot read the user defaults " + defaultsFile.string() + ": " + read.error().message);
    } else {
        defaults = std::move(*read);
    }
    std::cout << "record " << platform::describe(defaults.get(sdk::kSlotUDIDDefaultsKey)) << "\n";
    const Value appUID = defaults.get(sdk::kSlotUDIDAppUIDKey);
    if (!appUID.isNull()) std::cout << "SlotUDID_appUID " << platform::describe(appUID) << "\n";
    for (int n = 0; n < sdk::kSlotUDIDSlotCount; ++n) {
        auto pasteboard = platform::Pasteboard::withName(sdk::slotUDIDSlotName(n), false);
        if (!pasteboard) continue;
        std::cout << sdk::slotUDIDSlotName(n) << " "
                  << platform::describe(Value(sdk::SlotUDID::getDictFromPasteboard(*pasteboard))) << "\n";
    }
    return problems.any() ? 1 : 0;
}

int runShareDecipherCommand(const CommandArguments& args) {
    if (args.size() != 3 || args[0] != "--app-key") return usage("share-decipher needs --app-key KEY TEXT");
    auto plain = RAVazivuCryptor(args[1]).AES128Decrypt(args[2]);
    if (!plain) {
        std::cerr << "avatar-tool: not a cipher text of this application key (bad Base64, not whole blocks, or not "
                     "UTF-8 once deciphered)\n";
        return 1;
    }
    while (!plain->empty() && plain->back() == '\0') plain->pop_back();
    std::cout << *plain << "\n";
    return 0;
}
