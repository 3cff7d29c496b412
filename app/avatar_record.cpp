#include "app/avatar_record.h"

#include "platform/core/format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <initializer_list>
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

// The formats the records are written with; isRecordText recognises the form they give (see RecordForm below).
// The person's parts after 'sexual', from 'hair' to 'nose', as the single templates write them.
constexpr char kSinglePartsFormat[] =
    "'hair':{'id':%i,'color':'#%s','x':0,'y':0},'face':{'id':%i,'color':'#%s','x':0,'y':0},"
    "'mouth':{'id':%i,'x':0,'y':0},'eye':%s{'id':%i,'x':0,'y':0},'eyebrow':{'id':%i,'x':0,'y':0},"
    "'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},'hobby':{'id':%i,'x':0,'y':0},"
    "'cloth':{'id':%i,'x':0,'y':0},'bubble':{'id':%i,'x':0,'y':0},'feature':{'id':%i,'x':0,'y':0},"
    "'glass':{'id':%i},'express':{'id':%i,'x':0,'y':0},'nose':{'id':%i,'x':0,'y':0}";
constexpr char kSingleRecordFormat[] = "{'id':%i,'count':1,'personTagA':{'sexual':{'id':%i},%s}}";
constexpr char kPairPersonFormat[] =
    "'personTag%c':{'name':'Tollan','sexual':{'id':0},'hair':{'id':%i,'color':'#%s','x':0,'y':0},"
    "'face':{'id':%i,'color':'#%s','x':0,'y':0},'mouth':{'id':%i,'x':0,'y':0},'eye':{'id':%i,'x':0,'y':0},"
    "'eyebrow':{'id':%i,'x':0,'y':0},'hat':{'id':%i,'x':0,'y':0},'background':{'id':%i,'x':0,'y':0},"
    "'hobby':{'id':%i,'x':0,'y':0},'cloth':{'id':%i,'x':0,'y':0},'%s':{'id':%i,'x':0,'y':0},"
    "'feature':{'id':%i,'x':0,'y':0},'glass':{'id':%i%s},'express':{'id':%i,'x':0,'y':0},"
    "'nose':{'id':%i,'x':0,'y':0}}";
constexpr char kPairRecordFormat[] = "{'id':%i,'count':2,'type':%i,%s,%s}";
constexpr char kWomanEyeBlanks[] = "  ";        // after 'eye' in the woman's first description
constexpr char kGlassOffsets[] = ",'x':0,'y':0";  // after the glass id of default record -3

std::string singleParts(const PersonParts& p, bool womanForm) {
    return platform::format(kSinglePartsFormat, p.hair, sanitizeColorText(p.hairColor).c_str(), p.face,
                            sanitizeColorText(p.skinColor).c_str(), p.mouth, womanForm ? kWomanEyeBlanks : "", p.eye,
                            p.eyebrow, p.hat, p.background, p.hobby, p.cloth, p.bubble, p.feature, p.glass, p.express,
                            p.nose);
}

}  // namespace

std::string singleRecord(int id, int sexual, const PersonParts& parts) {
    return platform::format(kSingleRecordFormat, id, sexual, singleParts(parts, false).c_str());
}

std::string singleDescription(int sexual, const PersonParts& parts, bool womanForm) {
    return platform::format("{'personTagA':{'sexual':{'id':%i},%s}}", sexual, singleParts(parts, womanForm).c_str());
}

std::string pairPerson(char tag, const PersonParts& p, BubbleKey bubbleKey, bool glassOffsets) {
    return platform::format(kPairPersonFormat, tag == 'B' ? 'B' : 'A', p.hair, sanitizeColorText(p.hairColor).c_str(),
                            p.face, sanitizeColorText(p.skinColor).c_str(), p.mouth, p.eye, p.eyebrow, p.hat,
                            p.background, p.hobby, p.cloth, bubbleKey == BubbleKey::BdBubble ? "bdBubble" : "bubble",
                            p.bubble, p.feature, p.glass, glassOffsets ? kGlassOffsets : "", p.express, p.nose);
}

std::string pairRecord(int id, int type, const std::string& personA, const std::string& personB) {
    return platform::format(kPairRecordFormat, id, type, personA.c_str(), personB.c_str());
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
constexpr std::string_view kBlanks = " \t\r\n";                    // the blanks between a record's tokens
constexpr std::array<bool, 256> kBlank = byteTable(kBlanks, false);
constexpr std::array<bool, 256> kNameChar = byteTable("_$", true);  // the bytes of a plain (unquoted) key
constexpr std::array<bool, 256> kColorChar = byteTable("_", true);  // the bytes sanitizeColorText keeps
constexpr std::array<bool, 256> kAfterNumber = byteTable("_$.", true);  // bytes that make digits no integer

// ---- The form the editors write ----
//
// A text written by singleRecord, or by pairRecord with two pairPerson texts, is a record: the formats' own text has the
// grammar right (every key once), and what they fill in is an integer, a colour text of letters, digits and "_"
// (sanitizeColorText), or one of the few texts the writers choose between. isRecordText first reads a text against
// these formats, which costs little more than comparing their bytes, and reads anything else by the grammar
// (checkRecord below).

// What stands at a conversion of a format: reads it at p and moves p past it; false when it is not there.
using Conversion = bool (*)(const char*& p, const char* end);

// A format's literal texts: those before, between and after its conversions ("%" and a letter), cut once.
std::vector<std::string_view> literalsOf(std::string_view format) {
    std::vector<std::string_view> literals;
    for (std::size_t mark; (mark = format.find('%')) != std::string_view::npos; format.remove_prefix(mark + 2))
        literals.push_back(format.substr(0, mark));
    literals.push_back(format);
    return literals;
}

bool readText(const char*& p, const char* end, std::string_view text);

// Whether the text at p is a format (given by its literals) filled in by `conversions` in order; moves p past it.
bool readFormat(const char*& p, const char* end, const std::vector<std::string_view>& literals,
                std::initializer_list<Conversion> conversions) {
    if (conversions.size() + 1 != literals.size() || !readText(p, end, literals.front())) return false;
    auto literal = literals.begin() + 1;
    for (const Conversion conversion : conversions)
        if (!conversion(p, end) || !readText(p, end, *literal++)) return false;
    return true;
}

bool readText(const char*& p, const char* end, std::string_view text) {
    if (static_cast<std::size_t>(end - p) < text.size() || std::memcmp(p, text.data(), text.size()) != 0) return false;
    p += text.size();
    return true;
}

// An integer as "%i" writes it.
bool readInteger(const char*& p, const char* end) {
    if (p < end && *p == '-') ++p;
    const char* const digits = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    return p != digits;
}

// A colour text as sanitizeColorText leaves it.
bool readColor(const char*& p, const char* end) {
    while (p < end && kColorChar[static_cast<unsigned char>(*p)]) ++p;
    return true;
}

bool readNothing(const char*&, const char*) { return true; }
bool readTagA(const char*& p, const char* end) { return readText(p, end, "A"); }
bool readTagB(const char*& p, const char* end) { return readText(p, end, "B"); }
bool readBubbleKey(const char*& p, const char* end) { return readText(p, end, "bdBubble") || readText(p, end, "bubble"); }
bool readGlassOffsets(const char*& p, const char* end) {
    readText(p, end, kGlassOffsets);
    return true;
}

bool readSingleParts(const char*& p, const char* end) {
    static const auto literals = literalsOf(kSinglePartsFormat);
    const Conversion i = readInteger, s = readColor;
    // A record's parts are written without the woman's blanks.
    return readFormat(p, end, literals, {i, s, i, s, i, readNothing, i, i, i, i, i, i, i, i, i, i, i});
}

template <Conversion kTag>
bool readPairPerson(const char*& p, const char* end) {
    static const auto literals = literalsOf(kPairPersonFormat);
    const Conversion i = readInteger, s = readColor;
    return readFormat(p, end, literals,
                      {kTag, i, s, i, s, i, i, i, i, i, i, i, readBubbleKey, i, i, i, readGlassOffsets, i, i});
}

// Whether the text is a record in the form the editors write.
bool isInEditorsForm(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    static const auto single = literalsOf(kSingleRecordFormat), pair = literalsOf(kPairRecordFormat);
    const Conversion i = readInteger;
    if (readFormat(p, end, single, {i, i, readSingleParts})) return p == end;
    p = text.data();
    return readFormat(p, end, pair, {i, i, readPairPerson<readTagA>, readPairPerson<readTagB>}) && p == end;
}

constexpr int kMaxDepth = 32;  // objects and arrays inside a record's own object

// The rest of a quoted string from its first escape at `p` (its text began at `start`): where the string ends (past its
// closing quote), or null when it does not end well. With `decoded`, the text is written there with its escapes read
// (only so far that two keys that differ stay apart).
[[gnu::noinline]] const char* escapedString(const char* p, const char* end, char quote, const char* start,
                                            std::string* decoded) {
    if (decoded) decoded->assign(start, p);  // the text before the escape
    while (p < end) {
        const char c = *p++;
        if (c == quote) return p;
        if (c == '\\') {
            if (p == end) return nullptr;
            const char escape = *p++;
            if (escape == 'u') {
                if (end - p < 4) return nullptr;
                for (int k = 0; k < 4; ++k)
                    if (!std::isxdigit(static_cast<unsigned char>(p[k]))) return nullptr;
                p += 4;
            }
            if (decoded) decoded->push_back(escape == 'u' ? '?' : escape);
            continue;
        }
        if (decoded) decoded->push_back(c);
    }
    return nullptr;
}

// The record grammar, only checked (the pages' parser builds the objects; see isRecordText): the text is walked once,
// in one loop whose state stays in local variables, with a stack of the objects and arrays it is inside rather than a
// call per value, since the history screen checks every record of a long history before it lists them. Each object's
// keys go on `keys`, a list the caller keeps from one record to the next, so checking a whole history allocates
// nothing per record. A text without blanks (the form the editors write) is read without looking for them.
template <bool kMayHoldBlanks>
bool checkRecord(const char* p, const char* const end, std::vector<std::string_view>& keys) {
    // An object or array being read: its keys are the end of `keys` from `firstKey` on (the enclosing objects' before
    // them), and `seen` has a bit for each mark of its keys (see below).
    struct Frame {
        std::uint64_t seen;
        std::size_t firstKey;
        bool object;
    };
    Frame stack[kMaxDepth + 1];  // the record's own object, then what it is inside
    int depth = 0;
    std::forward_list<std::string> decoded;  // keys written with escapes, read (a list keeps them in place)
    bool hasIntegerId = false;

    auto skipBlanks = [&] {
        if constexpr (kMayHoldBlanks)
            while (p < end && kBlank[static_cast<unsigned char>(*p)]) ++p;
    };
    // A quoted string at p; with `text`, its text is kept there: the record's own bytes when the string holds no escape
    // (the usual case), else its text with its escapes read.
    auto string = [&](std::string_view* text) {
        const char quote = *p++;
        const char* const start = p;
        while (p < end && *p != quote && *p != '\\') ++p;
        if (p == end) return false;
        if (*p == quote) {
            if (text) *text = std::string_view(start, static_cast<std::size_t>(p - start));
            ++p;
            return true;
        }
        std::string* kept = text ? &decoded.emplace_front() : nullptr;
        p = escapedString(p, end, quote, start, kept);
        if (!p) return false;
        if (text) *text = *kept;
        return true;
    };
    auto open = [&](bool object) {
        if (depth > kMaxDepth) return false;
        stack[depth++] = Frame{0, keys.size(), object};
        return true;
    };

    skipBlanks();
    if (p == end || *p != '{') return false;
    ++p;
    open(true);
    // What is read next: the first member of an object or array just opened, the next member after a ",", or what
    // follows a value.
    enum class Next { First, Key, Value, AfterValue } next = Next::First;
    bool idValue = false;  // the value being read is that of the record's own 'id'
    for (;;) {
        switch (next) {
            case Next::First:
                skipBlanks();
                if (p < end && *p == (stack[depth - 1].object ? '}' : ']')) {
                    ++p;
                    keys.resize(stack[--depth].firstKey);
                    if (depth == 0) {
                        skipBlanks();
                        return p == end && hasIntegerId;
                    }
                    next = Next::AfterValue;
                } else {
                    next = stack[depth - 1].object ? Next::Key : Next::Value;
                }
                break;
            case Next::Key: {
                skipBlanks();
                if (p == end) return false;
                std::string_view key;
                if (*p == '\'' || *p == '"') {
                    if (!string(&key)) return false;
                } else {
                    const char* const start = p;
                    while (p < end && kNameChar[static_cast<unsigned char>(*p)]) ++p;
                    if (p == start) return false;
                    key = std::string_view(start, static_cast<std::size_t>(p - start));
                }
                // A key is compared with the object's earlier keys only when one of them has the same mark (a number
                // made of its length and its first and last bytes), which is seldom.
                Frame& frame = stack[depth - 1];
                const unsigned mark = key.empty() ? 0
                                                  : (key.size() * 7 + static_cast<unsigned char>(key.front()) * 3 +
                                                     static_cast<unsigned char>(key.back())) % 64;
                if ((frame.seen & (std::uint64_t{1} << mark)) &&
                    std::find(keys.begin() + static_cast<std::ptrdiff_t>(frame.firstKey), keys.end(), key) != keys.end())
                    return false;
                frame.seen |= std::uint64_t{1} << mark;
                keys.push_back(key);
                skipBlanks();
                if (p == end || *p != ':') return false;
                ++p;
                idValue = depth == 1 && key == "id";
                next = Next::Value;
                break;
            }
            case Next::Value: {
                skipBlanks();
                if (p == end) return false;
                const char c = *p;
                bool isInteger = false;
                if (c == '{' || c == '[') {
                    ++p;
                    if (!open(c == '{')) return false;
                    if (idValue) hasIntegerId = false;
                    idValue = false;
                    next = Next::First;
                    break;
                }
                if (c == '\'' || c == '"') {
                    if (!string(nullptr)) return false;
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    if (c == '-') ++p;
                    const char* const digits = p;
                    while (p < end && *p >= '0' && *p <= '9') ++p;
                    if (p == digits || (p < end && kAfterNumber[static_cast<unsigned char>(*p)])) return false;
                    isInteger = true;
                } else {
                    bool word = false;
                    for (std::string_view w : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
                        if (static_cast<std::size_t>(end - p) >= w.size() && std::string_view(p, w.size()) == w) {
                            p += w.size();
                            word = true;
                            break;
                        }
                    }
                    if (!word) return false;
                }
                if (idValue) hasIntegerId = isInteger;
                idValue = false;
                next = Next::AfterValue;
                break;
            }
            case Next::AfterValue: {
                skipBlanks();
                if (p == end) return false;
                const char c = *p++;
                const bool object = stack[depth - 1].object;
                if (c == ',') {
                    next = object ? Next::Key : Next::Value;
                } else if (c == (object ? '}' : ']')) {
                    keys.resize(stack[--depth].firstKey);
                    if (depth == 0) {
                        skipBlanks();
                        return p == end && hasIntegerId;
                    }
                } else {
                    return false;
                }
                break;
            }
        }
    }
}

}  // namespace

RecordForm recordForm(std::string_view text) {
    // The key list is kept by each thread from one record to the next (it holds no key between two calls).
    thread_local std::vector<std::string_view> keys;
    keys.clear();
    if (text.size() > kMaxRecordSize) return RecordForm::NotARecord;
    if (isInEditorsForm(text)) return RecordForm::Editors;
    const bool blanks = std::any_of(kBlanks.begin(), kBlanks.end(), [&](char blank) {
        return std::memchr(text.data(), blank, text.size()) != nullptr;
    });
    const char* const end = text.data() + text.size();
    const bool record = blanks ? checkRecord<true>(text.data(), end, keys) : checkRecord<false>(text.data(), end, keys);
    return record ? RecordForm::Other : RecordForm::NotARecord;
}

bool isRecordText(std::string_view text) { return recordForm(text) != RecordForm::NotARecord; }

}  // namespace avatar_record
