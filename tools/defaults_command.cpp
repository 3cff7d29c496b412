// avatar-tool defaults: reads and writes the user defaults of a home folder.
//
//   avatar-tool defaults --home DIR read            prints every key and value
//   avatar-tool defaults --home DIR read KEY        prints one value
//   avatar-tool defaults --home DIR write KEY VALUE stores VALUE: "YES"/"NO" as a boolean, an integer text as an
//                                                   integer, anything else as a string
//
// Reading writes nothing: the home must exist (it is used as it is, nothing made in it), and a home without user
// defaults, or whose file cannot be used (not a file, over its limit, no property-list dictionary), is said on
// standard error with exit status 1, never printed as an empty store. Writing makes the home and its folders when
// missing, as the application does.
//
// Values print as the platform's description writes them (a string as it is; data as <hex bytes>; dates in UTC;
// arrays and dictionaries as ( item, item ) and { key = value; }), except that booleans print as YES and NO.

#include "tools/commands.h"

#include "platform/core/format.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"

#include <charconv>
#include <filesystem>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

using platform::Value;

constexpr const char* kUsage =
    "usage: avatar-tool defaults --home DIR read [KEY]\n"
    "       avatar-tool defaults --home DIR write KEY VALUE\n";

int usageError(const std::string& message) {
    std::cerr << "avatar-tool defaults: " << message << "\n" << kUsage;
    return 2;
}

// "YES"/"NO" are booleans; a text of digits (with an optional minus) that fits 64 bits is an integer.
Value valueOfText(const std::string& text) {
    if (text == "YES") return Value(true);
    if (text == "NO") return Value(false);
    std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos) {
        std::int64_t number = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size()) return Value(number);
    }
    return Value(text);
}

int failure(const std::string& message) {
    std::cerr << "avatar-tool defaults: " << message << "\n";
    return 1;
}

// Prints the user defaults of an existing home (all of them, or the value of `key`) without changing anything.
int readDefaults(const std::string& home, const std::string* key) {
    if (auto used = platform::Home::useExisting(home); !used) return failure(used.error().message);
    const std::filesystem::path path = platform::UserDefaults::standardPath();
    readingFile(path.string());
    if (!platform::fileExists(path)) return failure("no user defaults in this home: nothing at " + path.string());
    auto values = platform::UserDefaults::readStoreFile(path);
    if (!values) {
        throwIfOutOfMemory(values.error());
        const bool fileError = values.error().domain == platform::kFileErrorDomain;  // its message names the file
        return failure(fileError ? values.error().message
                                 : "cannot read " + path.string() + ": " + values.error().message);
    }
    if (!key) {
        std::cout << platform::describeSetting(Value(std::move(*values))) << "\n";
        return 0;
    }
    const Value* value = values->find(*key);
    if (!value) return failure("no value for the key \"" + *key + "\" in " + path.string());
    std::cout << platform::describeSetting(*value) << "\n";
    return 0;
}

}  // namespace

int runDefaultsCommand(const CommandArguments& args) {
    std::string home;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--home") {
            if (i + 1 >= args.size()) return usageError("--home needs a folder");
            home = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (home.empty()) return usageError("--home DIR is required");
    if (rest.empty()) return usageError("say read or write");
    const std::string& action = rest[0];
    if (action == "read") {
        if (rest.size() > 2) return usageError("read takes at most one key");
    } else if (action == "write") {
        if (rest.size() != 3) return usageError("write takes a key and a value");
    } else {
        return usageError("unknown action \"" + action + "\"");
    }

    if (action == "read") return readDefaults(home, rest.size() == 2 ? &rest[1] : nullptr);

    platform::Status homeSet = platform::Home::set(home);
    if (!homeSet) return failure(homeSet.error().message);
    const auto defaults = platform::UserDefaults::standard();
    platform::Status written = defaults->setObject(rest[1], valueOfText(rest[2]));
    if (!written) return failure(written.error().message);
    return 0;
}
