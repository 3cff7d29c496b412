// avatar-tool defaults: reads and writes the user defaults of a home folder.
//
//   avatar-tool defaults --home DIR read            prints every key and value
//   avatar-tool defaults --home DIR read KEY        prints one value
//   avatar-tool defaults --home DIR write KEY VALUE stores VALUE: "YES"/"NO" as a boolean, an integer text as an
//                                                   integer, anything else as a string
//
// Values print as the platform's description writes them (a string as it is; data as <hex bytes>; dates in UTC;
// arrays and dictionaries as ( item, item ) and { key = value; }), except that booleans print as YES and NO.

#include "tools/commands.h"

#include "platform/core/format.h"
#include "platform/foundation/files.h"
#include "platform/foundation/user_defaults.h"

#include <charconv>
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

// A string inside a container: quoted unless it is a plain word, as the platform's description writes it.
std::string quoted(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text) {
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '$');
    }
    if (plain) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The value in the old-style text of the platform's description, except that booleans read YES and NO (the way
// they are written with `write`).
std::string formatted(const Value& value, int depth) {
    const std::string inner(static_cast<std::size_t>(depth + 1) * 4, ' ');
    const std::string outer(static_cast<std::size_t>(depth) * 4, ' ');
    if (const platform::Dictionary* dictionary = value.dictionaryIf()) {
        std::string out = "{\n";
        for (const auto& [key, item] : *dictionary) out += inner + quoted(key) + " = " + formatted(item, depth + 1) + ";\n";
        return out + outer + "}";
    }
    if (const platform::Array* array = value.arrayIf()) {
        std::string out = "(\n";
        for (std::size_t i = 0; i < array->size(); ++i)
            out += inner + formatted((*array)[i], depth + 1) + (i + 1 < array->size() ? ",\n" : "\n");
        return out + outer + ")";
    }
    if (const bool* flag = value.boolIf()) return *flag ? "YES" : "NO";
    if (const std::string* text = value.stringIf()) return depth == 0 ? *text : quoted(*text);
    return platform::describe(value);  // numbers, data as <hex>, dates in UTC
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

    platform::Status homeSet = platform::Home::set(home);
    if (!homeSet) {
        std::cerr << "avatar-tool defaults: " << homeSet.error().message << "\n";
        return 1;
    }
    const auto defaults = platform::UserDefaults::standard();

    if (action == "write") {
        platform::Status written = defaults->setObject(rest[1], valueOfText(rest[2]));
        if (!written) {
            std::cerr << "avatar-tool defaults: " << written.error().message << "\n";
            return 1;
        }
        return 0;
    }

    if (rest.size() == 1) {
        std::cout << formatted(Value(defaults->dictionaryRepresentation()), 0) << "\n";
        return 0;
    }
    Value value = defaults->object(rest[1]);
    if (value.isNull()) {
        std::cerr << "avatar-tool defaults: no value for the key \"" << rest[1] << "\" in " << defaults->path().string()
                  << "\n";
        return 1;
    }
    std::cout << formatted(value, 0) << "\n";
    return 0;
}
