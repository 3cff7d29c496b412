// avatar-tool plist and avatar-tool archive: print property lists and keyed archives as readable text.
//
//   avatar-tool plist FILE                  the whole property list (XML or binary form)
//   avatar-tool archive FILE [--top KEY]    a keyed archive: "$top", every entry of "$objects" (class references
//                                           shown with their class names), then the object tree under each top key,
//                                           or only under KEY, with references resolved
//
// The text is the old-style property-list notation ({ key = value; }, ( item, item ), <hex bytes>), booleans as
// YES/NO, dates in UTC; a reference (UID) is "@" and its index.

#include "tools/commands.h"

#include "platform/core/format.h"
#include "platform/core/value.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <iostream>
#include <optional>
#include <set>
#include <sstream>

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// Turns a property list, or a keyed archive stored as one, into indented text on standard output.
// Both commands load the file through load, which reports failures itself, and print the stored
// form with Printer, which leaves references as "@n". The archive command then gives each chosen
// top value to a TreePrinter, which looks references up in Printer's object table and expands them
// in place. The printers keep only pointers and references into the loaded value, so that value
// must outlive them.
constexpr int kMaxTreeDepth = 64;

// Only a regular file, read without waiting (a pipe under the name is refused at once).
platform::Result<std::string> readWholeFile(const std::string& path) {
    auto bytes = platform::readFile(path, platform::kMaxPasteboardFileLength);
    if (!bytes) return bytes.error();
    return std::move(bytes->str());
}

// Decides whether text can stand without quotes. Empty text is refused, so it prints as a visible
// pair of quotes instead of nothing.
bool isPlainWord(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '$' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// "NS.time" stays bare, while "a b" gains quotes. Bytes outside ASCII force quotes too but are
// copied unchanged; only the quote, backslash, newline and tab are escaped.
std::string quotedText(std::string_view text) {
    if (isPlainWord(text)) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// The depth must not be negative: the cast to an unsigned size would turn it into a huge length.
std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 4, ' '); }

// A reference in a property list read from an archive: the dictionary {"CF$UID": n}.
std::optional<std::int64_t> referenceOf(const Value& value) {
    const Dictionary* dict = value.dictionaryIf();
    // The single-entry test keeps an ordinary dictionary that merely has a "CF$UID" key among
    // others from being taken for a reference.
    if (!dict || dict->size() != 1) return std::nullopt;
    const Value* uid = dict->find("CF$UID");
    if (!uid || !uid->isInt()) return std::nullopt;
    return *uid->intIf();
}

// Callers handle dictionaries and arrays before coming here, so the default case is meant for the
// remaining scalar types.
std::string scalarText(const Value& value) {
    switch (value.type()) {
        case Value::Type::Bool: return *value.boolIf() ? "YES" : "NO";
        case Value::Type::String: return quotedText(*value.stringIf());
        case Value::Type::Null: return "(null)";
        default: return platform::describe(value);  // numbers, data as <hex>, dates in UTC
    }
}

// Prints a property list; references print as "@n", with the class name after a "$class" reference when the
// archive's objects are known.
class Printer {
public:
    // Without an object table, as in the plist command, className finds nothing and references
    // stay bare numbers. The array is not copied.
    explicit Printer(const Array* objects = nullptr) : objects_(objects) {}

    // The key is the one the value was stored under, passed down only so that a "$class" reference
    // can be recognised. References are not followed, so recursion goes no deeper than the stored
    // nesting and a cyclic archive cannot trap it.
    std::string text(const Value& value, int depth, std::string_view key = {}) const {
        if (auto uid = referenceOf(value)) {
            std::string out = "@" + std::to_string(*uid);
            // With a class record named Foo at index 7, a "$class" reference to 7 prints as "@7
            // (Foo)"; under another key it prints as "@7".
            if (key == "$class") {
                if (auto name = className(*uid)) out += " (" + *name + ")";
            }
            return out;
        }
        if (const Dictionary* dict = value.dictionaryIf()) {
            std::string out = "{\n";
            for (const auto& [k, item] : *dict) {
                out += indent(depth + 1) + quotedText(k) + " = " + text(item, depth + 1, k) + ";\n";
            }
            return out + indent(depth) + "}";
        }
        if (const Array* array = value.arrayIf()) {
            std::string out = "(\n";
            for (std::size_t i = 0; i < array->size(); ++i) {
                out += indent(depth + 1) + text((*array)[i], depth + 1) + (i + 1 < array->size() ? ",\n" : "\n");
            }
            return out + indent(depth) + ")";
        }
        return scalarText(value);
    }

    // The "$classname" of the class record with this index.
    std::optional<std::string> className(std::int64_t uid) const {
        const Value* record = object(uid);
        if (!record) return std::nullopt;
        const Value& name = (*record)["$classname"];
        if (!name.isString()) return std::nullopt;
        return *name.stringIf();
    }

    // Gives null when there is no table or the index lies outside it: with three objects, 0 to 2
    // are valid. The pointer leads into the caller's array.
    const Value* object(std::int64_t uid) const {
        if (!objects_ || uid < 0 || static_cast<std::uint64_t>(uid) >= objects_->size()) return nullptr;
        return &(*objects_)[static_cast<std::size_t>(uid)];
    }

private:
    const Array* objects_;
};

// Prints the object tree that a value of an archive leads to, following references.
class TreePrinter {
public:
    explicit TreePrinter(const Printer& printer) : printer_(printer) {}

    std::string text(const Value& value, int depth) {
        // Level 64 is still printed and level 65 becomes "...". This bounds recursion through long
        // chains of distinct objects, which the cycle test below does not catch.
        if (depth > kMaxTreeDepth) return "...";
        if (auto uid = referenceOf(value)) {
            // Keyed archives reserve index 0 for the null object, so it is answered without a
            // lookup.
            if (*uid == 0) return "nil";
            const Value* target = printer_.object(*uid);
            if (!target) return "@" + std::to_string(*uid) + " (out of range)";
            // The set holds only the references being expanded above this point. An object shared
            // by two siblings is therefore printed in full twice, and only one that contains
            // itself is called a cycle.
            if (path_.count(*uid)) return "@" + std::to_string(*uid) + " (cycle)";
            path_.insert(*uid);
            // The depth is passed on unchanged because following a reference adds no indentation
            // of its own.
            std::string out = objectText(*target, depth);
            path_.erase(*uid);
            return out;
        }
        return objectText(value, depth);
    }

private:
    // Chooses the notation by class name. A known class whose expected fields are missing or of
    // the wrong type falls through to the plain field listing, so its content still shows.
    std::string objectText(const Value& value, int depth) {
        const Dictionary* dict = value.dictionaryIf();
        if (!dict) {
            if (const Array* array = value.arrayIf()) return listText(*array, depth);
            return scalarText(value);
        }
        const Value* classRef = dict->find("$class");
        std::optional<std::string> name;
        if (classRef) {
            if (auto uid = referenceOf(*classRef)) name = printer_.className(*uid);
        }
        // The name stays unset when "$class" is absent, is no reference, or leads to no class
        // name; the fields are then listed without a heading.
        if (!name) return fieldsText(*dict, depth, std::nullopt);

        const Value& items = (*dict).get("NS.objects");
        if ((*name == "NSArray" || *name == "NSMutableArray") && items.isArray()) {
            return listText(*items.arrayIf(), depth);
        }
        const Value& keys = (*dict).get("NS.keys");
        // The loop reads both lists with one index, so their lengths must agree; a mismatch is
        // shown as raw fields instead.
        if ((*name == "NSDictionary" || *name == "NSMutableDictionary") && keys.isArray() && items.isArray() &&
            keys.size() == items.size()) {
            std::string out = "{\n";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                out += indent(depth + 1) + text(keys[i], depth + 1) + " = " + text(items[i], depth + 1) + ";\n";
            }
            return out + indent(depth) + "}";
        }
        if (*name == "NSDate" && dict->find("NS.time")) {
            // "NS.time" counts seconds from the start of 2001 in UTC, so 0 is midnight on 1
            // January 2001.
            return platform::describe(Value(platform::Date{dict->get("NS.time").toDouble()}));
        }
        if (*name == "NSNull") return "<null>";
        if ((*name == "NSString" || *name == "NSMutableString") && dict->find("NS.string")) {
            return scalarText(dict->get("NS.string"));
        }
        if ((*name == "NSData" || *name == "NSMutableData") && dict->find("NS.data")) {
            return scalarText(dict->get("NS.data"));
        }
        return fieldsText(*dict, depth, name);
    }

    std::string listText(const Array& items, int depth) {
        std::string out = "(\n";
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += indent(depth + 1) + text(items[i], depth + 1) + (i + 1 < items.size() ? ",\n" : "\n");
        }
        return out + indent(depth) + ")";
    }

    // A class instance: its class name, then its fields (without "$class").
    std::string fieldsText(const Dictionary& dict, int depth, const std::optional<std::string>& name) {
        std::string out = name ? *name + " {\n" : "{\n";
        for (const auto& [key, item] : dict) {
            // "$class" is dropped only when the name already heads the block; otherwise it is
            // kept, since nothing else would show it.
            if (name && key == "$class") continue;
            out += indent(depth + 1) + quotedText(key) + " = " + text(item, depth + 1) + ";\n";
        }
        return out + indent(depth) + "}";
    }

    const Printer& printer_;
    std::set<std::int64_t> path_;
};

// Reads FILE as a property list, reporting problems on standard error.
std::optional<Value> load(const std::string& command, const std::string& path) {
    readingFile(path);
    auto bytes = readWholeFile(path);
    if (!bytes) {
        // Running out of memory leaves as an exception, so it is not reported as a fault of the
        // file.
        throwIfOutOfMemory(bytes.error());
        std::cerr << "avatar-tool " << command << ": " << bytes.error().message << "\n";
        return std::nullopt;
    }
    auto value = platform::readPropertyList(*bytes);
    if (!value) {
        std::cerr << "avatar-tool " << command << ": " << path << ": " << value.error().message << "\n";
        return std::nullopt;
    }
    return std::move(*value);
}

}  // namespace

int runPlistCommand(const CommandArguments& args) {
    if (args.size() != 1) {
        std::cerr << "usage: avatar-tool plist FILE\n";
        return 2;
    }
    auto value = load("plist", args[0]);
    if (!value) return 1;
    std::cout << Printer().text(*value, 0) << "\n";
    return 0;
}

// Exit status 2 means wrong arguments, 1 an unusable file or unknown top key, and 0 that
// everything was printed.
int runArchiveCommand(const CommandArguments& args) {
    std::string path;
    std::optional<std::string> topKey;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--top" && i + 1 < args.size()) {
            topKey = args[++i];
        } else if (path.empty() && args[i] != "--top") {
            path = args[i];
        } else {
            // An empty path doubles as the error mark: a second file name, or "--top" with nothing
            // after it, ends in the usage text below. A repeated "--top" is accepted and the last
            // key wins.
            path.clear();
            break;
        }
    }
    if (path.empty()) {
        std::cerr << "usage: avatar-tool archive FILE [--top KEY]\n";
        return 2;
    }
    auto value = load("archive", path);
    if (!value) return 1;
    const Value& archiver = (*value)["$archiver"];
    const Value& top = (*value)["$top"];
    const Value& objects = (*value)["$objects"];
    // These type checks must come first, because the code below dereferences the dictionary and
    // array pointers without testing them.
    if (!archiver.isString() || !top.isDictionary() || !objects.isArray()) {
        std::cerr << "avatar-tool archive: " << path
                  << ": not a keyed archive (no \"$archiver\", \"$top\" dictionary or \"$objects\" list)\n";
        return 1;
    }
    // Checked before any output, so an unknown key leaves standard output empty.
    if (topKey && !top.dictionaryIf()->contains(*topKey)) {
        std::cerr << "avatar-tool archive: " << path << ": no top key \"" << *topKey << "\"\n";
        return 1;
    }

    const Printer printer(objects.arrayIf());
    std::cout << "$archiver = " << scalarText(archiver) << ";\n";
    std::cout << "$version = " << scalarText((*value)["$version"]) << ";\n";
    std::cout << "$top = " << printer.text(top, 0) << ";\n";
    std::cout << "$objects = (\n";
    const Array& list = *objects.arrayIf();
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Depth 1 matches the indentation written here, so an entry's closing bracket lines up
        // with its "@" label.
        std::cout << indent(1) << "@" << i << " = " << printer.text(list[i], 1) << (i + 1 < list.size() ? ",\n" : "\n");
    }
    std::cout << ");\n";
    for (const auto& [key, item] : *top.dictionaryIf()) {
        if (topKey && key != *topKey) continue;
        TreePrinter tree(printer);
        std::cout << "\n" << quotedText(key) << " = " << tree.text(item, 0) << ";\n";
    }
    return 0;
}
