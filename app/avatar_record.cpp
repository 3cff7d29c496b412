#include "app/avatar_record.h"

#include "platform/core/format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <forward_list>
#include <string_view>
#include <vector>

namespace avatar_record {

std::string sanitizeColorText(const std::string& text) {
    std::string out;
    for (unsigned char ch : text)
        if (std::isalnum(ch) || ch == '_') out.push_back(static_cast<char>(ch));
    return out;
}

namespace {

// The person's parts after 'sexual', from 'hair' to 'nose', as the single templates write them.
std::string singleParts(const PersonParts& p, bool womanForm) {
    return platform::format(
        "'hair':{'id':%i,'color':'#%s','x':0,'y':0},'face':{'id':%i,'color':'#%s','x':0,'y':0},"
        "'mouth':{'id':%i,'x':0,'y':0},'eye':%s{'id':%i,'x':0,'y':0},'eyebrow':{'id':%i,'x':0,'y':0},"
        "'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},'hobby':{'id':%i,'x':0,'y':0},"
        "'cloth':{'id':%i,'x':0,'y':0},'bubble':{'id':%i,'x':0,'y':0},'feature':{'id':%i,'x':0,'y':0},"
        "'glass':{'id':%i},'express':{'id':%i,'x':0,'y':0},'nose':{'id':%i,'x':0,'y':0}",
        p.hair, sanitizeColorText(p.hairColor).c_str(), p.face, sanitizeColorText(p.skinColor).c_str(), p.mouth,
        womanForm ? "  " : "", p.eye, p.eyebrow, p.hat, p.background, p.hobby, p.cloth, p.bubble, p.feature, p.glass,
        p.express, p.nose);
}

}  // namespace

std::string singleRecord(int id, int sexual, const PersonParts& parts) {
    return platform::format("{'id':%i,'count':1,'personTagA':{'sexual':{'id':%i},%s}}", id, sexual,
                            singleParts(parts, false).c_str());
}

std::string singleDescription(int sexual, const PersonParts& parts, bool womanForm) {
    return platform::format("{'personTagA':{'sexual':{'id':%i},%s}}", sexual, singleParts(parts, womanForm).c_str());
}

std::string pairPerson(char tag, const PersonParts& p, BubbleKey bubbleKey, bool glassOffsets) {
    return platform::format(
        "'personTag%c':{'name':'Tollan','sexual':{'id':0},'hair':{'id':%i,'color':'#%s','x':0,'y':0},"
        "'face':{'id':%i,'color':'#%s','x':0,'y':0},'mouth':{'id':%i,'x':0,'y':0},'eye':{'id':%i,'x':0,'y':0},"
        "'eyebrow':{'id':%i,'x':0,'y':0},'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},"
        "'hobby':{'id':%i,'x':0,'y':0},'cloth':{'id':%i,'x':0,'y':0},'%s':{'id':%i,'x':0,'y':0},"
        "'feature':{'id':%i,'x':0,'y':0},'glass':{'id':%i%s},'express':{'id':%i,'x':0,'y':0},"
        "'nose':{'id':%i,'x':0,'y':0}}",
        tag == 'B' ? 'B' : 'A', p.hair, sanitizeColorText(p.hairColor).c_str(), p.face,
        sanitizeColorText(p.skinColor).c_str(), p.mouth, p.eye, p.eyebrow, p.hat, p.background, p.hobby, p.cloth,
        bubbleKey == BubbleKey::BdBubble ? "bdBubble" : "bubble", p.bubble, p.feature, p.glass,
        glassOffsets ? ",'x':0,'y':0" : "", p.express, p.nose);
}

std::string pairRecord(int id, int type, const std::string& personA, const std::string& personB) {
    return platform::format("{'id':%i,'count':2,'type':%i,%s,%s}", id, type, personA.c_str(), personB.c_str());
}

std::string pairDescription(const std::string& personA, const std::string& personB) {
    return "{" + personA + "," + personB + "}";
}

PersonParts defaultSingleParts(int sexual) {
    PersonParts p;
    p.hair = sexual == 1 ? 1 : 10001;
    p.hairColor = "282828";
    p.face = 20010;
    p.skinColor = "fedcb7";
    p.mouth = 57;
    p.eye = 34;
    p.eyebrow = 1;
    p.background = 29;
    p.cloth = 1;
    return p;
}

PersonParts defaultPairParts(int pairKind, int sexInd) {
    const bool man = sexInd == 1;
    PersonParts p;
    p.hair = man ? 20008 : 10095;
    p.hairColor = "282828";
    p.face = 20000;
    p.skinColor = "fedcb7";
    p.mouth = 2;
    p.eye = 10;
    p.eyebrow = man ? 1 : 11;
    p.background = pairKind == 0 ? 43 : pairKind == 1 ? 42 : 41;
    p.cloth = man ? 20006 : 30006;
    p.bubble = pairKind == 0 ? 2 : pairKind == 1 ? 3 : 1;
    return p;
}

namespace {

std::array<std::string, kDefaultRecordCount> makeDefaults() {
    using enum BubbleKey;
    PersonParts man3 = defaultPairParts(2, 1), woman3 = defaultPairParts(2, 0);
    PersonParts man4 = defaultPairParts(0, 1);
    PersonParts woman5 = defaultPairParts(1, 0);
    return {
        singleRecord(-kSingleManId, 1, defaultSingleParts(1)),
        singleRecord(-kSingleWomanId, 0, defaultSingleParts(0)),
        pairRecord(-3, 0, pairPerson('A', man3, BdBubble, true), pairPerson('B', woman3, Bubble, true)),
        pairRecord(-4, 1, pairPerson('A', man4, BdBubble), pairPerson('B', man4, Bubble)),
        pairRecord(-5, 2, pairPerson('A', woman5, BdBubble), pairPerson('B', woman5, Bubble)),
    };
}

}  // namespace

const std::string& defaultRecord(int index) {
    static const auto defaults = makeDefaults();
    return defaults.at(static_cast<std::size_t>(index));
}

namespace {

// The bytes that are `bytes`, and with `names` also the letters and digits.
constexpr std::array<bool, 256> byteTable(std::string_view bytes, bool names) {
    std::array<bool, 256> t{};
    for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
    if (names)
        for (int c = 0; c < 256; ++c)
            t[c] = t[c] || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return t;
}
constexpr std::array<bool, 256> kBlank = byteTable(" \t\r\n", false);    // the blanks between a record's tokens
constexpr std::array<bool, 256> kNameChar = byteTable("_$", true);  // the bytes of a plain (unquoted) key

// A reader of the record grammar that only checks (the pages' parser builds the objects; see isRecordText). It walks
// the text once with a pointer, and each object's keys go on `keys`, a list the caller keeps from one record to the
// next, so checking a whole history allocates nothing per record.
class RecordTextChecker {
public:
    RecordTextChecker(std::string_view text, std::vector<std::string_view>& keys)
        : p_(text.data()), end_(text.data() + text.size()), keys_(keys) {}

    bool isRecord() {
        skipBlanks();
        if (peek() != '{') return false;
        bool hasIntegerId = false;
        if (!object(0, &hasIntegerId)) return false;
        skipBlanks();
        return p_ == end_ && hasIntegerId;
    }

private:
    static constexpr int kMaxDepth = 32;

    char peek() const { return p_ < end_ ? *p_ : '\0'; }
    void skipBlanks() {
        while (p_ < end_ && kBlank[static_cast<unsigned char>(*p_)]) ++p_;
    }
    static bool isNameChar(char c) { return kNameChar[static_cast<unsigned char>(c)]; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A quoted string; with `keep`, its text is kept in key_: the record's own bytes when the string holds no escape
    // (the usual case), else the text with its escapes read, kept in `decoded_`.
    bool string(bool keep) {
        const char quote = *p_++;
        const char* start = p_;
        // The usual string: no escape before its closing quote.
        while (p_ < end_ && *p_ != quote && *p_ != '\\') ++p_;
        if (p_ == end_) return false;
        if (*p_ == quote) {
            if (keep) key_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
            ++p_;
            return true;
        }
        std::string* decoded = keep ? &decoded_.emplace_front(start, p_) : nullptr;  // the text before the escape
        while (p_ < end_) {
            const char c = *p_++;
            if (c == quote) {
                if (keep) key_ = *decoded;
                return true;
            }
            if (c == '\\') {
                if (p_ == end_) return false;
                const char escape = *p_++;
                if (escape == 'u') {
                    if (end_ - p_ < 4) return false;
                    for (int k = 0; k < 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(p_[k]))) return false;
                    p_ += 4;
                }
                // The key's exact text does not matter here, only that two keys differ.
                if (decoded) decoded->push_back(escape == 'u' ? '?' : escape);
                continue;
            }
            if (decoded) decoded->push_back(c);
        }
        return false;
    }

    bool integer() {
        if (peek() == '-') ++p_;
        const char* digits = p_;
        while (p_ < end_ && isDigit(*p_)) ++p_;
        if (p_ == digits) return false;
        const char next = peek();
        return !(next == '.' || next == 'e' || next == 'E' || isNameChar(next));
    }

    bool word(std::string_view w) {
        if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
        p_ += w.size();
        return true;
    }

    // One value; `isInteger` tells whether it was an integer.
    bool value(int depth, bool* isInteger = nullptr) {
        skipBlanks();
        if (isInteger) *isInteger = false;
        const char c = peek();
        if (c == '{') return object(depth + 1, nullptr);
        if (c == '[') return array(depth + 1);
        if (c == '\'' || c == '"') return string(false);
        if (c == '-' || isDigit(c)) {
            if (!integer()) return false;
            if (isInteger) *isInteger = true;
            return true;
        }
        return word("true") || word("false") || word("null");
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;  // '['
        skipBlanks();
        if (peek() == ']') return ++p_, true;
        for (;;) {
            if (!value(depth)) return false;
            skipBlanks();
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }

    bool object(int depth, bool* hasIntegerId) {
        if (depth > kMaxDepth) return false;
        ++p_;  // '{'
        skipBlanks();
        if (peek() == '}') return ++p_, true;
        // This object's keys are the end of keys_ from `first` on, the enclosing objects' before them.
        const std::size_t first = keys_.size();
        std::uint64_t seen = 0;  // a bit for each mark of the object's keys (see below)
        struct Unwind {
            std::vector<std::string_view>& keys;
            std::size_t first;
            ~Unwind() { keys.resize(first); }
        } unwind{keys_, first};
        for (;;) {
            skipBlanks();
            if (peek() == '\'' || peek() == '"') {
                if (!string(true)) return false;
            } else {
                const char* start = p_;
                while (p_ < end_ && isNameChar(*p_)) ++p_;
                if (p_ == start) return false;
                key_ = std::string_view(start, static_cast<std::size_t>(p_ - start));
            }
            const std::string_view key = key_;
            // A key is compared with the object's earlier keys only when one of them has the same mark (a number
            // made of its length and its first and last bytes), which is seldom.
            const unsigned mark = key.empty() ? 0
                                              : (key.size() * 7 + static_cast<unsigned char>(key.front()) * 3 +
                                                 static_cast<unsigned char>(key.back())) % 64;
            if ((seen & (std::uint64_t{1} << mark)) &&
                std::find(keys_.begin() + static_cast<std::ptrdiff_t>(first), keys_.end(), key) != keys_.end())
                return false;
            seen |= std::uint64_t{1} << mark;
            keys_.push_back(key);
            skipBlanks();
            if (peek() != ':') return false;
            ++p_;
            bool isInteger = false;
            if (!value(depth, &isInteger)) return false;
            if (hasIntegerId && key == "id") *hasIntegerId = isInteger;
            skipBlanks();
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    const char* p_;
    const char* end_;
    std::string_view key_;                    // the key just read
    std::vector<std::string_view>& keys_;     // the keys of the objects being read, outermost first
    std::forward_list<std::string> decoded_;  // keys written with escapes, read (a list keeps them in place)
};

}  // namespace

bool isRecordText(std::string_view text) {
    // The key list is kept by each thread from one record to the next (it holds no key between two calls).
    thread_local std::vector<std::string_view> keys;
    keys.clear();
    return text.size() <= kMaxRecordSize && RecordTextChecker(text, keys).isRecord();
}

}  // namespace avatar_record
