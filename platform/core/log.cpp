#include "platform/core/log.h"

#include "platform/core/text.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {
struct Sink {
    int id;
    LogSink write;
    LogLineLimit limit;
};
struct Registry {
    std::recursive_mutex mutex;  // a sink may log again from inside itself
    std::vector<Sink> sinks;
    int next = 1;
};
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: logging may happen during static destruction
    return *r;
}
}  // namespace

int addLogSink(LogSink sink, LogLineLimit limit) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    int id = r.next++;
    r.sinks.push_back({id, std::move(sink), std::move(limit)});
    return id;
}

void removeLogSink(int id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.sinks, [id](const Sink& s) { return s.id == id; });
}

void logEvent(std::string_view category, std::string_view message) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.sinks.empty()) return;  // nothing writes the line: nothing to redact
    auto sinks = r.sinks;  // a sink may remove itself
    // Each form of the line is made once: whole, or cut to a limit (sinks usually share one).
    std::optional<std::string> whole;
    std::vector<std::pair<std::size_t, std::string>> cut;
    for (auto& sink : sinks) {
        const std::size_t limit = sink.limit ? sink.limit(category) : std::string_view::npos;
        const std::string* line = nullptr;
        if (limit == std::string_view::npos) {
            if (!whole) whole = redactSecretsForLog(message);
            line = &*whole;
        } else {
            auto made = std::find_if(cut.begin(), cut.end(), [limit](const auto& c) { return c.first == limit; });
            if (made == cut.end()) made = cut.insert(cut.end(), {limit, summarizeForLog(message, limit)});
            line = &made->second;
        }
        sink.write(category, *line);
    }
}

// ---- redaction and summaries ----

namespace {

struct Secrets {
    std::mutex mutex;
    std::deque<std::string> values;  // most recent last
};
Secrets& secrets() {
    static auto* s = new Secrets;
    return *s;
}
constexpr std::size_t kMaxSecrets = 64;

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isSecretName(std::string_view name) {
    const std::string lower = lowered(name);
    if (lower == "key") return false;  // a bare "key" names an entry (an animation's, a setting's), not a key
    for (std::string_view suffix : {"token", "key", "secret", "password", "cookie"})
        if (lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

bool isCookieHeader(std::string_view name) {
    const std::string lower = lowered(name);
    return lower == "cookie" || lower == "set-cookie";
}

// Where an unquoted value ends.
bool endsValue(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::string_view("&#;,)}]\"'<>\\").find(c) != std::string_view::npos;
}

// The character at `at`, read through percent-encoding of any depth ("%26", "%2526", ... stand for "&"); `length`
// is how many bytes stand for it. A '%' that starts no encoding is itself.
char decodedAt(std::string_view text, std::size_t at, std::size_t& length) {
    length = 1;
    if (text[at] != '%') return text[at];
    auto hex = [&](std::size_t p) {
        return p + 1 < text.size() && hexDigitValue(text[p]) >= 0 && hexDigitValue(text[p + 1]) >= 0;
    };
    std::size_t q = at + 1;
    while (q + 1 < text.size() && text[q] == '2' && text[q + 1] == '5' && hex(q + 2)) q += 2;
    if (!hex(q)) return '%';
    length = q + 2 - at;
    return static_cast<char>(hexDigitValue(text[q]) * 16 + hexDigitValue(text[q + 1]));
}

// A secret parameter written percent-encoded, as a URL or a JSON text carried in another URL's parameter shows it
// (once or several times over): NAME%3DVALUE, or NAME%22%3A%22VALUE%22 for a quoted name. `at` is just after the
// name; answers where the value starts and ends, or false when no encoded separator follows.
bool encodedValueAt(std::string_view text, std::size_t at, std::size_t& valueStart, std::size_t& valueEnd) {
    const std::size_t n = text.size();
    std::size_t length = 0;
    std::size_t p = at;
    if (p >= n || text[p] != '%') return false;
    char c = decodedAt(text, p, length);
    if (c == '"' || c == '\'') {
        p += length;
        if (p >= n) return false;
        c = decodedAt(text, p, length);
        if (c != ':' && c != '=') return false;
    } else if (c != '=') {
        return false;
    }
    p += length;
    if (p < n && (decodedAt(text, p, length) == '"' || decodedAt(text, p, length) == '\'')) p += length;
    valueStart = p;
    while (p < n) {
        c = decodedAt(text, p, length);
        if (endsValue(c)) break;
        p += length;
    }
    valueEnd = p;
    return true;
}

// Replaces the values of secret parameters (see log.h); `text` is scanned once, left to right. What is written out is
// never changed afterwards, so the scan can stop once `enough` bytes are out: they are the start of the whole text's
// answer. `whole` tells whether the scan reached the end of the text.
std::string redactParameters(std::string_view text, std::size_t enough, bool& whole) {
    std::string out;
    out.reserve(std::min(text.size(), enough));
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t encodedEnd = 0;  // where the last percent-encoded character ended: a name may start there
    while (i < n && out.size() < enough) {
        if (std::size_t length = 0; text[i] == '%' && (decodedAt(text, i, length), length > 1)) {
            out.append(text.substr(i, length));
            i += length;
            encodedEnd = i;
            continue;
        }
        if (!isNameChar(text[i]) || (i > 0 && i != encodedEnd && isNameChar(text[i - 1]))) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < n && isNameChar(text[end])) ++end;
        const std::string_view name = text.substr(i, end - i);
        out.append(name);
        i = end;
        if (!isSecretName(name)) continue;
        const std::size_t start = end - name.size();
        if (std::size_t valueStart = 0, valueEnd = 0; encodedValueAt(text, i, valueStart, valueEnd)) {
            out.append(text.substr(i, valueStart - i));
            if (valueStart < valueEnd) out += kRedacted;
            i = valueEnd;
            continue;
        }
        const bool quotedName = start > 0 && (text[start - 1] == '"' || text[start - 1] == '\'');
        // The separator: "=" right after the name; ":" or "=" after a quoted name's closing quote; ":" after a
        // cookie header's name.
        std::size_t j = i;
        if (quotedName) {
            while (j < n && (text[j] == '\\' || text[j] == '"' || text[j] == '\'')) ++j;
            while (j < n && text[j] == ' ') ++j;
            if (j >= n || (text[j] != ':' && text[j] != '=')) continue;
        } else if (j < n && text[j] == ':' && isCookieHeader(name)) {
            out.append(text.substr(i, j + 1 - i));
            std::size_t valueEnd = text.find('\n', j + 1);
            if (valueEnd == std::string_view::npos) valueEnd = n;
            std::size_t valueStart = j + 1;
            while (valueStart < valueEnd && text[valueStart] == ' ') ++valueStart;
            out.append(text.substr(j + 1, valueStart - j - 1));
            if (valueStart < valueEnd) out += kRedacted;
            i = valueEnd;
            continue;
        } else {
            // NAME=VALUE, NAME = 'VALUE' (an assignment of a quoted text in a script), or NAME = VALUE; (an entry
            // of a described dictionary: a plain word ending at ";" or the line's end, not an expression such as
            // `other.token` or `read()`).
            std::size_t k = j;
            while (k < n && text[k] == ' ') ++k;
            if (k >= n || text[k] != '=') continue;
            if (k > j) {
                std::size_t q = k + 1;
                while (q < n && text[q] == ' ') ++q;
                while (q < n && text[q] == '\\') ++q;
                if (q >= n) continue;
                if (text[q] != '"' && text[q] != '\'') {
                    std::size_t e = q;
                    while (e < n && isNameChar(text[e])) ++e;
                    if (e == q || (e < n && text[e] != ';' && text[e] != '\n')) continue;
                }
            }
            j = k;
        }
        const bool spaced = quotedName || j > i;
        ++j;  // the separator
        while (j < n && text[j] == ' ' && spaced) ++j;
        // A quoted value ends at the same quote (with the same escaping backslashes) it starts with.
        std::size_t valueStart = j;
        std::string_view quote;
        {
            std::size_t q = j;
            while (q < n && text[q] == '\\') ++q;
            if (q < n && (text[q] == '"' || text[q] == '\'')) {
                quote = text.substr(j, q + 1 - j);
                valueStart = q + 1;
            }
        }
        std::size_t valueEnd = valueStart;
        if (!quote.empty()) {
            const std::size_t close = text.find(quote, valueStart);
            valueEnd = close == std::string_view::npos ? n : close;
        } else {
            while (valueEnd < n && !endsValue(text[valueEnd])) ++valueEnd;
        }
        out.append(text.substr(i, valueStart - i));
        const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
        out.append(value.empty() || value == kRedacted ? value : std::string_view(kRedacted));
        i = valueEnd;
    }
    whole = i >= n;
    return out;
}

constexpr std::size_t kWhole = std::string_view::npos;

// Replaces every `what` in `text` by `with`, left to right. `text` is the start of a longer text of which only the
// first `exact` bytes are known to be final (kWhole: all of it, the text is whole); a `what` that would end past them
// is left alone, since the longer text may finish it differently. Answers how many bytes at the start of the answer
// are final: those before the first place where a `what` could start and end past `exact`.
std::size_t replaceAll(std::string& text, std::string_view what, std::string_view with, std::size_t exact) {
    if (what.empty()) return exact;
    std::string out;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(what, from);
        if (at != std::string::npos && (exact == kWhole || at + what.size() <= exact)) {
            out.append(text, from, at - from).append(with);
            from = at + what.size();
            continue;
        }
        std::size_t final = kWhole;
        if (exact != kWhole) {
            // Before exact - |what| + 1 no `what` can start that ends past `exact`; no `what` starts between from
            // and `at`.
            std::size_t safe = exact + 1 > what.size() ? exact + 1 - what.size() : 0;
            if (at != std::string::npos) safe = std::min(safe, at);
            final = out.size() + (std::max(safe, from) - from);
        }
        if (from == 0) return final;  // nothing replaced: the text stays as it is
        out.append(text, from, std::string::npos);
        text = std::move(out);
        return final;
    }
}

// The text with its secrets redacted: all of it, or (with `enough` less than kWhole) its start, the parameters redacted
// until at least `enough` bytes are out. `final` tells how many bytes at the start of the answer are those of the
// whole text's answer (kWhole: all of them).
std::string redacted(std::string_view text, std::size_t enough, std::size_t& final) {
    bool whole = false;
    std::string out = redactParameters(text, enough, whole);
    final = whole ? kWhole : out.size();
    auto& s = secrets();
    std::lock_guard lock(s.mutex);
    for (const auto& value : s.values) final = replaceAll(out, value, kRedacted, final);
    return out;
}

// How far past a cut redaction has to read so that the remembered secrets straddling the cut are seen whole.
std::size_t secretsMargin() {
    auto& s = secrets();
    std::lock_guard lock(s.mutex);
    std::size_t margin = 0;
    for (const auto& value : s.values) margin += value.size();
    return margin;
}

}  // namespace

void addLogSecret(std::string_view value) {
    if (value.size() < 4) return;
    auto& s = secrets();
    std::lock_guard lock(s.mutex);
    if (std::find(s.values.begin(), s.values.end(), value) != s.values.end()) return;
    s.values.emplace_back(value);
    if (s.values.size() > kMaxSecrets) s.values.pop_front();
}

std::string redactSecretsForLog(std::string_view text) {
    std::size_t final = 0;
    return redacted(text, kWhole, final);
}

std::string summarizeForLog(std::string_view text, std::size_t limit) {
    // Redacted as far as the cut plus one byte (which tells whether the cut falls inside a character), and then as far
    // again as the remembered secrets are long; when the replacements took more than that margin back, further.
    std::string out;
    std::size_t final = 0;
    const std::size_t margin = 1 + secretsMargin();
    std::size_t enough = limit > kWhole - margin ? kWhole : limit + margin;
    for (;;) {
        out = redacted(text, enough, final);
        if (final == kWhole || final > limit) break;
        enough = enough > kWhole / 2 ? kWhole : enough * 2;
    }
    if (out.size() <= limit) return out;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    out.resize(cut);
    out += "\xE2\x80\xA6 (" + std::to_string(text.size()) + " bytes)";
    return out;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : state_(new State) {
    id_ = addLogSink([s = state_](std::string_view category, std::string_view message) {
        std::lock_guard lock(s->mutex);
        s->lines.push_back({std::string(category), std::string(message)});
    });
}

LogCapture::~LogCapture() {
    removeLogSink(id_);
    delete state_;
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> LogCapture::messages(std::string_view category) const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& l : state_->lines)
        if (l.category == category) out.push_back(l.message);
    return out;
}

void LogCapture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace platform
