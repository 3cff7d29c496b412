/*
 * Finds and reads the resources of an application directory: its property list, its language
 * folders and its strings tables. Construction reads Info.plist, works out from it which language
 * folders to search, then uses that order to load the localized property values; the lookups
 * afterwards rely on this fixed order. Strings tables are decoded to UTF-16, parsed in one pass
 * and kept by name, the only state that changes after construction and so the part under the
 * mutex. Files that are present but cannot be read are logged and treated as empty, so a damaged
 * bundle still answers.
 */
#include "platform/foundation/bundle.h"

#include "platform/core/log.h"
#include "platform/core/text.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Fixed for the process: it heads the search order, is the sole preferred language and is the
// fallback when a bundle has no language folder.
constexpr const char* kDeviceLanguage = "en";
constexpr std::string_view kLprojSuffix = ".lproj";

// ---- strings tables ----

Error stringsError(std::size_t line, const std::string& what) {
    // Code 1 marks a syntax error; readStringsTable uses code 2 for bytes it cannot decode.
    return Error{"Strings", 1, "line " + std::to_string(line) + ": " + what};
}

// Parses entries of the form key = value; with comments allowed between tokens. The cursor only
// moves forward, so one parser reads its text once, and the first error discards the whole table
// rather than returning the entries before it.
class StringsParser {
public:
    explicit StringsParser(std::u16string text) : s_(std::move(text)) {}

    Result<Dictionary> parse() {
        Dictionary table;
        for (;;) {
            if (auto error = skipSpaceAndComments()) return *error;
            if (i_ >= s_.size()) return table;
            auto key = readString();
            if (!key) return key.error();
            if (auto error = skipSpaceAndComments()) return *error;
            // An entry without '=' stands for itself: Cancel; gives the key Cancel the value
            // Cancel.
            std::u16string value = *key;
            if (peek() == u'=') {
                ++i_;
                if (auto error = skipSpaceAndComments()) return *error;
                auto v = readString();
                if (!v) return v.error();
                value = std::move(*v);
                if (auto error = skipSpaceAndComments()) return *error;
            }
            if (peek() != u';') return stringsError(line_, "expected ';' after the entry for \"" + utf16ToUtf8(*key) + "\"");
            ++i_;
            table.set(utf16ToUtf8(*key), utf16ToUtf8(value));
        }
    }

private:
    // Gives a zero unit at the end of the text instead of reading past it. A zero can also occur
    // in the text, so readString tests the position to detect the end.
    char16_t peek() const { return i_ < s_.size() ? s_[i_] : u'\0'; }

    // Moves to the next token, or to the end of the text. The only error is a block comment left
    // open; a '/' that starts no comment is left in place, since it may begin an unquoted word.
    std::optional<Error> skipSpaceAndComments() {
        while (i_ < s_.size()) {
            char16_t c = s_[i_];
            if (c == u'\n') {
                ++line_;
                ++i_;
            } else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0xFEFF) {
                ++i_;
            } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'/') {
                while (i_ < s_.size() && s_[i_] != u'\n') ++i_;
            } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'*') {
                // Kept for the error message: by the time the end of the text is reached, line_
                // may be far below the opening of the comment.
                std::size_t start = line_;
                i_ += 2;
                for (;;) {
                    if (i_ + 1 >= s_.size()) return stringsError(start, "comment is not closed");
                    if (s_[i_] == u'*' && s_[i_ + 1] == u'/') {
                        i_ += 2;
                        break;
                    }
                    if (s_[i_] == u'\n') ++line_;
                    ++i_;
                }
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    // As '/' belongs to a word, comments are not recognised inside one: key//note is a single word
    // of nine characters.
    static bool isUnquoted(char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
               c == u'$' || c == u'+' || c == u'/' || c == u':' || c == u'.' || c == u'-';
    }

    static int hexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    // Expects spaces and comments to be skipped already. An unquoted word has at least one
    // character, while a quoted string may be empty.
    Result<std::u16string> readString() {
        char16_t c = peek();
        if (i_ >= s_.size()) return stringsError(line_, "unexpected end of the table");
        if (c == u'"' || c == u'\'') return readQuoted(c);
        if (!isUnquoted(c)) {
            return stringsError(line_, "unexpected character '" + utf16ToUtf8(std::u16string(1, c)) + "'");
        }
        std::size_t start = i_;
        while (i_ < s_.size() && isUnquoted(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // Ends at the same kind of quote that opened it, so the other kind needs no backslash inside.
    // Line breaks are allowed and kept, which is why they are counted here as well.
    Result<std::u16string> readQuoted(char16_t quote) {
        std::size_t startLine = line_;
        ++i_;
        std::u16string out;
        for (;;) {
            if (i_ >= s_.size()) return stringsError(startLine, "quoted string is not closed");
            char16_t c = s_[i_++];
            if (c == quote) return out;
            if (c == u'\n') ++line_;
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return stringsError(startLine, "quoted string is not closed");
            char16_t e = s_[i_++];
            switch (e) {
                case u'a': out += u'\a'; break;
                case u'b': out += u'\b'; break;
                case u'f': out += u'\f'; break;
                case u'n': out += u'\n'; break;
                case u'r': out += u'\r'; break;
                case u't': out += u'\t'; break;
                case u'v': out += u'\v'; break;
                case u'U':
                case u'u': {
                    // Takes one to four digits and stops at the first other character: \U41g gives
                    // 4, then 4 * 16 + 1 = 65, the letter A, followed by a plain g. Each escape
                    // yields one UTF-16 unit, so a character above U+FFFF takes two escapes, one
                    // for each surrogate.
                    int digits = 0;
                    char16_t unit = 0;
                    while (digits < 4 && i_ < s_.size() && hexDigit(s_[i_]) >= 0) {
                        unit = static_cast<char16_t>(unit * 16 + hexDigit(s_[i_]));
                        ++i_;
                        ++digits;
                    }
                    if (digits == 0) return stringsError(line_, "\\U without hexadecimal digits");
                    out += unit;
                    break;
                }
                default:
                    if (e >= u'0' && e <= u'7') {
                        // Octal, at most three digits: \101 runs 1, 1 * 8 + 0 = 8, 8 * 8 + 1 = 65,
                        // the letter A. A fourth digit is ordinary text, and the largest value,
                        // \777 = 511, fits one unit.
                        int code = e - u'0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'7'; ++k)
                            code = code * 8 + (s_[i_++] - u'0');
                        out += static_cast<char16_t>(code);
                    } else {
                        // The count above saw only the backslash, so an escaped line break has to
                        // be counted here.
                        if (e == u'\n') ++line_;
                        out += e;  // \" \' \\ and any other character stand for themselves
                    }
            }
        }
    }

    std::u16string s_;
    std::size_t i_ = 0;
    // Starts at 1 for error messages; whatever code steps over a line break must raise it.
    std::size_t line_ = 1;
};

// Unlocalized resources, then each language folder in order.
std::optional<fs::path> firstExisting(const std::vector<fs::path>& candidates) {
    // The caller's order decides which file wins. A directory of the wanted name is passed over,
    // so the search goes on to the next candidate.
    for (const auto& candidate : candidates)
        if (fileExists(candidate) && !isDirectory(candidate)) return candidate;
    return std::nullopt;
}

std::string resourceFileName(std::string_view name, std::string_view type) {
    std::string file(name);
    // Both "png" and ".png" turn logo into logo.png. With no type the name is used unchanged, so a
    // caller may pass a full file name.
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    if (!type.empty()) file += "." + std::string(type);
    return file;
}

fs::path mainBundlePath() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("AVATAR_BUNDLE"); env && *env) return fs::path(env);
    std::error_code ec;
    // The link leads to the running executable, so the resources folder beside it is found
    // whatever the working directory is. The working directory serves only when the link cannot be
    // read.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fs::current_path(ec) / "resources";
    return exe.parent_path() / "resources";
}

}  // namespace

Result<Dictionary> readStringsTable(std::string_view bytes) {
    std::u16string text;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The byte-order mark alone selects UTF-16 and its byte order; any other text must be valid
    // UTF-8, with or without its own mark.
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        bool little = byte(0) == 0xFF;
        if (bytes.size() % 2 != 0) return Error{"Strings", 2, "UTF-16 text with an odd number of bytes"};
        text.reserve(bytes.size() / 2);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            // The even length checked above keeps byte(i + 1) in range. The letter A is 41 00 in
            // little-endian order and 00 41 in big-endian; both give lo = 0x41, hi = 0 and the
            // unit 0x0041.
            unsigned lo = little ? byte(i) : byte(i + 1);
            unsigned hi = little ? byte(i + 1) : byte(i);
            text += static_cast<char16_t>(hi << 8 | lo);
        }
    } else {
        if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) bytes.remove_prefix(3);
        if (!isValidUtf8(bytes)) return Error{"Strings", 2, "the text is neither UTF-8 nor UTF-16 with a byte-order mark"};
        text = utf8ToUtf16(bytes);
    }
    return StringsParser(std::move(text)).parse();
}

// ---- Bundle ----

Bundle::Bundle(fs::path path) : path_(std::move(path)) {
    // A missing Info.plist is accepted silently; an unreadable one, or one whose root is not a
    // dictionary, is logged. In each case info_ stays empty and construction goes on.
    fs::path infoPath = path_ / "Info.plist";
    if (fileExists(infoPath)) {
        auto bytes = readFile(infoPath, kMaxPropertyListFileLength);
        Result<Value> info = bytes ? readPropertyList(bytes->view()) : Result<Value>(bytes.error());
        if (!info) {
            logEvent("bundle", "cannot read " + infoPath.string() + ": " + info.error().message);
        } else if (const Dictionary* dictionary = info->dictionaryIf()) {
            info_ = *dictionary;
        } else {
            logEvent("bundle", "cannot read " + infoPath.string() + ": not a dictionary");
        }
    }

    // This must follow the loading of info_, which names the development region, and precede
    // findLocalized, which goes through searchOrder_. Only the first InfoPlist.strings found is
    // used; languages are not merged.
    searchOrder_ = findSearchLanguages();
    if (auto localized = findLocalized("InfoPlist.strings")) {
        auto bytes = readFile(*localized, kMaxPropertyListFileLength);
        Result<Dictionary> table = bytes ? readStringsTable(bytes->view()) : Result<Dictionary>(bytes.error());
        if (table)
            localizedInfo_ = std::move(*table);
        else
            logEvent("bundle", "cannot read " + localized->string() + ": " + table.error().message);
    }
}

const Bundle& Bundle::main() {
    // Built on the first call, so a later change of the environment variable has no effect. A
    // missing directory is only logged, and callers get a bundle that finds nothing.
    static const Bundle* bundle = [] {
        fs::path path = mainBundlePath();
        if (!isDirectory(path)) logEvent("bundle", "the application bundle " + path.string() + " does not exist");
        return new Bundle(path);  // lives for the whole process
    }();
    return *bundle;
}

std::shared_ptr<const Bundle> Bundle::atPath(const fs::path& path) {
    // Unlike main(), a missing directory gives null here. Each successful call builds a new
    // bundle, which reads its property list again and starts with no cached tables.
    if (!isDirectory(path)) return nullptr;
    return std::make_shared<const Bundle>(path);
}

const Value& Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    // A localized value hides the one in Info.plist. The result is a reference that can point into
    // this bundle's own dictionaries, so copy it if it must outlive the bundle.
    if (const Value* localized = localizedInfo_.find(key)) return *localized;
    return info_.get(key);
}

// These four go through the localized values too, so InfoPlist.strings can replace any of them,
// not just the display name.
std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").toString(); }
std::string Bundle::shortVersion() const { return objectForInfoDictionaryKey("CFBundleShortVersionString").toString(); }
std::string Bundle::version() const { return objectForInfoDictionaryKey("CFBundleVersion").toString(); }
std::string Bundle::displayName() const { return objectForInfoDictionaryKey("CFBundleDisplayName").toString(); }

std::vector<std::string> Bundle::urlSchemes() const {
    std::vector<std::string> schemes;
    // Read from info_ directly, as a strings table holds text and could not supply an array.
    // Entries of the wrong type are skipped, and a scheme listed twice is returned twice.
    const Array* types = info_.get("CFBundleURLTypes").arrayIf();
    if (!types) return schemes;
    for (const Value& type : *types) {
        const Array* list = type["CFBundleURLSchemes"].arrayIf();
        if (!list) continue;
        for (const Value& scheme : *list)
            if (const std::string* s = scheme.stringIf()) schemes.push_back(*s);
    }
    return schemes;
}

// The only call that lists the whole bundle (lookups test the few language folders they search by name).
std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> found;
    auto names = listDirectory(path_);
    if (!names) return found;
    for (const auto& name : *names) {
        // The length test keeps out a folder named just .lproj, which would give an empty language
        // name.
        if (name.size() > kLprojSuffix.size() && name.ends_with(kLprojSuffix) && isDirectory(path_ / name))
            found.push_back(name.substr(0, name.size() - kLprojSuffix.size()));
    }
    return found;
}

std::vector<std::string> preferredLanguages() { return {kDeviceLanguage}; }

std::vector<std::string> Bundle::searchLanguages() const { return searchOrder_; }

std::vector<std::string> Bundle::findSearchLanguages() const {
    std::vector<std::string> order;
    // Admits a language once and only if its folder exists. With folders for en, fr and Base and
    // the region fr, the order is en, fr, Base; with the region en it is en, Base.
    auto add = [&](const std::string& language) {
        if (language.empty()) return;
        if (std::find(order.begin(), order.end(), language) != order.end()) return;
        if (!isDirectory(path_ / (language + std::string(kLprojSuffix)))) return;
        order.push_back(language);
    };
    add(kDeviceLanguage);
    add(info_.get("CFBundleDevelopmentRegion").toString());
    add("Base");
    return order;
}

std::string Bundle::preferredLocalization() const {
    auto order = searchLanguages();
    return order.empty() ? std::string(kDeviceLanguage) : order.front();
}

std::optional<fs::path> Bundle::findLocalized(const std::string& relative) const {
    std::vector<fs::path> candidates;
    // The search goes file by file, not by one chosen language: a file absent from the first
    // folder can still come from a later one.
    for (const auto& language : searchLanguages()) candidates.push_back(path_ / (language + std::string(kLprojSuffix)) / relative);
    return firstExisting(candidates);
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
    if (name.empty()) return std::nullopt;
    fs::path relative = fs::path(std::string(subdirectory)) / resourceFileName(name, type);
    // A file outside the language folders wins over localized ones, the reverse of the order in
    // localizedString. Inside a language folder the subdirectory is kept, as in
    // en.lproj/sub/logo.png.
    if (auto found = firstExisting({path_ / relative})) return found;
    return findLocalized(relative.string());
}

std::optional<std::string> Bundle::urlForResource(std::string_view name, std::string_view type,
                                                  std::string_view subdirectory) const {
    auto found = pathForResource(name, type, subdirectory);
    if (!found) return std::nullopt;
    std::error_code ec;
    fs::path absolute = fs::absolute(*found, ec);
    if (ec) absolute = *found;
    std::string unescaped(kAsciiLettersAndDigits);
    // '/' is listed so that the path keeps its separators. '%', '?' and '#' are left out because
    // they have a meaning of their own in a URL.
    unescaped += "-._~/!$&'()*+,;=:@";
    return "file://" + percentEscape(absolute.lexically_normal().string(), unescaped);
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view table) const {
    std::string tableName = table.empty() ? std::string("Localizable") : std::string(table);
    // Held from the lookup through the loading, so two threads asking for a new table do not both
    // read it. The text is returned by value, so nothing refers to the cache once the lock is
    // released.
    std::lock_guard lock(mutex_);
    auto it = tables_.find(tableName);
    if (it == tables_.end()) {
        std::unordered_map<std::string, std::string> entries;
        fs::path file = tableName + ".strings";
        std::optional<fs::path> found = findLocalized(file.string());
        if (!found) found = firstExisting({path_ / file});
        if (found) {
            auto bytes = readFile(*found, kMaxPropertyListFileLength);
            Result<Dictionary> parsed = bytes ? readStringsTable(bytes->view()) : Result<Dictionary>(bytes.error());
            if (parsed) {
                for (const auto& [k, v] : *parsed) entries.emplace(k, v.toString());
            } else {
                logEvent("bundle", "cannot read the string table " + found->string() + ": " + parsed.error().message);
            }
        }
        // Stored even when the file was missing or unreadable: the empty table stops later calls
        // from searching, and logging, again.
        it = tables_.emplace(tableName, std::move(entries)).first;
    }
    auto entry = it->second.find(std::string(key));
    // A translation that is present but empty is returned as it is; the default value, and after
    // it the key, serve only when the entry is absent.
    if (entry != it->second.end()) return entry->second;
    return value.empty() ? std::string(key) : std::string(value);
}

}  // namespace platform
