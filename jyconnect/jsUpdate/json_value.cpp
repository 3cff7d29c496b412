#include "jyconnect/jsUpdate/json_value.h"

#include "platform/core/text.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace jsupdate {

namespace {

constexpr int kMaxDepth = 512;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<platform::Value> document() {
        auto value = parseValue(0);
        skipSpace();
        if (!value || pos_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                       text_[pos_] == '\r'))
            ++pos_;
    }
    bool take(char ch) {
        skipSpace();
        if (pos_ < text_.size() && text_[pos_] == ch) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        if (text_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    std::optional<platform::Value> parseValue(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        skipSpace();
        if (pos_ >= text_.size()) return std::nullopt;
        const char ch = text_[pos_];
        if (ch == '{') return parseObject(depth);
        if (ch == '[') return parseArray(depth);
        if (ch == '"') {
            auto s = parseString();
            if (!s) return std::nullopt;
            return platform::Value(std::move(*s));
        }
        if (word("true")) return platform::Value(true);
        if (word("false")) return platform::Value(false);
        if (word("null")) return platform::Value();
        return parseNumber();
    }

    std::optional<platform::Value> parseObject(int depth) {
        ++pos_;
        platform::Dictionary out;
        if (take('}')) return platform::Value(std::move(out));
        do {
            skipSpace();
            if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
            auto key = parseString();
            if (!key || !take(':')) return std::nullopt;
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            out.set(std::move(*key), std::move(*value));
        } while (take(','));
        if (!take('}')) return std::nullopt;
        return platform::Value(std::move(out));
    }

    std::optional<platform::Value> parseArray(int depth) {
        ++pos_;
        platform::Array out;
        if (take(']')) return platform::Value(std::move(out));
        do {
            auto value = parseValue(depth + 1);
            if (!value) return std::nullopt;
            out.push_back(std::move(*value));
        } while (take(','));
        if (!take(']')) return std::nullopt;
        return platform::Value(std::move(out));
    }

    std::optional<unsigned> hex4() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        unsigned v = 0;
        const auto r = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
        if (r.ptr != text_.data() + pos_ + 4) return std::nullopt;
        pos_ += 4;
        return v;
    }

    std::optional<std::string> parseString() {
        ++pos_;  // the opening quote
        std::string out;
        while (pos_ < text_.size()) {
            const char ch = text_[pos_++];
            if (ch == '"') {
                if (!platform::isValidUtf8(out)) return std::nullopt;
                return out;
            }
            if (static_cast<unsigned char>(ch) < 0x20) return std::nullopt;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            if (pos_ >= text_.size()) return std::nullopt;
            const char e = text_[pos_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) return std::nullopt;
                    char32_t cp = *unit;
                    if (cp >= 0xD800 && cp < 0xDC00) {
                        if (!word("\\u")) return std::nullopt;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return std::nullopt;
                    }
                    platform::appendUtf8(out, cp);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<platform::Value> parseNumber() {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) return std::nullopt;
        bool integral = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            integral = false;
            const std::size_t fraction = ++pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            if (pos_ == fraction) return std::nullopt;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            const std::size_t exponent = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
            if (pos_ == exponent) return std::nullopt;
        }
        const std::string_view literal = text_.substr(start, pos_ - start);
        if (integral) {
            std::int64_t v = 0;
            const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), v);
            if (r.ec == std::errc() && r.ptr == literal.data() + literal.size()) return platform::Value(v);
        }
        return platform::Value(platform::doubleValue(literal));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<platform::Value> parseJson(std::string_view text) { return Reader(text).document(); }

}  // namespace jsupdate
