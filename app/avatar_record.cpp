#include "app/avatar_record.h"

#include "platform/core/format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <forward_list>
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

// A reader of the record grammar that only checks (the pages' parser builds the objects; see isRecordText).
class RecordTextChecker {
public:
    explicit RecordTextChecker(std::string_view text) : text_(text) {}

    bool isRecord() {
        skipBlanks();
        if (peek() != '{') return false;
        bool hasIntegerId = false;
        if (!object(0, &hasIntegerId)) return false;
        skipBlanks();
        return pos_ == text_.size() && hasIntegerId;
    }

private:
    static constexpr int kMaxDepth = 32;

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool startsWith(std::string_view word) const { return text_.substr(pos_, word.size()) == word; }
    void skipBlanks() {
        while (pos_ < text_.size() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++pos_;
    }
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    }

    // A quoted string; with `keep`, its text is kept in keyData_ and keySize_ (two words written and read one by
    // one, which the processor passes on faster than a whole view): the record's own bytes when the string holds no
    // escape (the usual case), else the text with its escapes read, kept in `decoded_`.
    bool string(bool keep) {
        const char quote = text_[pos_++];
        const std::size_t start = pos_;
        std::string* decoded = nullptr;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == quote) {
                if (keep) {
                    keyData_ = decoded ? decoded->data() : text_.data() + start;
                    keySize_ = decoded ? decoded->size() : pos_ - 1 - start;
                }
                return true;
            }
            if (c == '\\') {
                if (pos_ >= text_.size()) return false;
                const char escape = text_[pos_++];
                if (escape == 'u') {
                    if (pos_ + 4 > text_.size()) return false;
                    for (int k = 0; k < 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(text_[pos_ + k]))) return false;
                    pos_ += 4;
                }
                if (keep && !decoded)  // the text before this escape
                    decoded = &decoded_.emplace_front(text_.substr(start, pos_ - start - (escape == 'u' ? 6 : 2)));
                // The key's exact text does not matter here, only that two keys differ.
                if (decoded) decoded->push_back(escape == 'u' ? '?' : escape);
                continue;
            }
            if (decoded) decoded->push_back(c);
        }
        return false;
    }

    bool integer() {
        const std::size_t start = pos_;
        if (peek() == '-') ++pos_;
        const std::size_t digits = pos_;
        while (peek() >= '0' && peek() <= '9') ++pos_;
        if (pos_ == digits) {
            pos_ = start;
            return false;
        }
        const char next = peek();
        return !(next == '.' || next == 'e' || next == 'E' || isNameChar(next));
    }

    // One value; `isInteger` tells whether it was an integer.
    bool value(int depth, bool* isInteger = nullptr) {
        skipBlanks();
        if (isInteger) *isInteger = false;
        const char c = peek();
        if (c == '{') return object(depth + 1, nullptr);
        if (c == '[') return array(depth + 1);
        if (c == '\'' || c == '"') return string(false);
        if (c == '-' || (c >= '0' && c <= '9')) {
            if (!integer()) return false;
            if (isInteger) *isInteger = true;
            return true;
        }
        for (std::string_view word : {"true", "false", "null"}) {
            if (startsWith(word)) {
                pos_ += word.size();
                return true;
            }
        }
        if (!integer()) return false;
        if (isInteger) *isInteger = true;
        return true;
    }

    bool array(int depth) {
        if (depth > kMaxDepth) return false;
        ++pos_;  // '['
        skipBlanks();
        if (peek() == ']') return ++pos_, true;
        for (;;) {
            if (!value(depth)) return false;
            skipBlanks();
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_++];
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }

    bool object(int depth, bool* hasIntegerId) {
        if (depth > kMaxDepth) return false;
        ++pos_;  // '{'
        skipBlanks();
        if (peek() == '}') return ++pos_, true;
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
                const std::size_t start = pos_;
                while (isNameChar(peek())) ++pos_;
                if (pos_ == start) return false;
                keyData_ = text_.data() + start;
                keySize_ = pos_ - start;
            }
            const std::string_view key(keyData_, keySize_);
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
            ++pos_;
            bool isInteger = false;
            if (!value(depth, &isInteger)) return false;
            if (hasIntegerId && key == "id") *hasIntegerId = isInteger;
            skipBlanks();
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_++];
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    const char* keyData_ = nullptr;       // the key just read
    std::size_t keySize_ = 0;
    std::vector<std::string_view> keys_;  // the keys of the objects being read, outermost first
    std::forward_list<std::string> decoded_;  // keys written with escapes, read (a list keeps them in place)
};

}  // namespace

bool isRecordText(std::string_view text) {
    return text.size() <= kMaxRecordSize && RecordTextChecker(text).isRecord();
}

}  // namespace avatar_record
