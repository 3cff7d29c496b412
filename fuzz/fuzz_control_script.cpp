// Feeds arbitrary text to the control script's reader and compares what it reads with a reading of the script's rules
// (platform/host/control_script.h) written here on its own: words and the separators between them instead of marked
// characters, every command's arguments, coordinates, seconds and index read again from its words (numbers by the
// decimal grammar and strtod). Both must find the same commands with the same fields, or fail on the same line for
// the same kind of reason. The host checks a whole script first and then reads each command again when its turn
// comes, so those readings must agree with it too: the same commands one at a time as all at once, the same error
// after the same commands, and a stop after the first command gives exactly that one.
#include "platform/host/control_script.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::ControlCommand;
using platform::ControlCommandKind;
using platform::ControlScriptError;
using platform::SwipeDirection;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// One command as the rules describe it: its words (quotes removed, quoted blanks kept inside), the blanks written
// between them, and its text as written.
struct Written {
    int line = 0;
    std::string source;
    std::vector<std::string> words;
    std::vector<std::string> gaps;  // gaps[i] lies between words[i] and words[i + 1]

    // Everything from word `first` on, with the blanks between those words as written.
    std::string from(std::size_t first) const {
        std::string out;
        for (std::size_t i = first; i < words.size(); ++i) out += (i > first ? gaps[i - 1] : "") + words[i];
        return out;
    }
};

struct Failure {
    ControlScriptError code;
    int line;
    std::size_t column = 0;  // of an unclosed quote
};

// The commands up to the first failure (if any), split by the rules: one line at a time, ';' between commands, '#'
// where a word would start begins a comment, "..." with \" and \\ as escapes, '...' as written; a command without a
// word is none.
std::vector<Written> split(std::string_view script, std::optional<Failure>& failure) {
    std::vector<Written> out;
    int line = 0;
    for (std::size_t start = 0; start <= script.size(); ++line) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view text = script.substr(start, end - start);
        start = end + 1;

        Written command;
        std::string word;
        std::string gap;
        bool inWord = false;  // a character (quoted or not) came since the last unquoted blank
        std::size_t commandStart = 0;
        auto close = [&](std::size_t at) {
            if (inWord) command.words.push_back(word);
            if (!command.words.empty()) {
                command.line = line + 1;
                command.source = trim(text.substr(commandStart, at - commandStart));
                out.push_back(command);
            }
            command = Written{};
            word.clear();
            gap.clear();
            inWord = false;
            commandStart = at + 1;
        };
        auto put = [&](char c) {
            if (!inWord && !command.words.empty() && command.gaps.size() < command.words.size())
                command.gaps.push_back(gap);
            if (!inWord) gap.clear();
            word.push_back(c);
            inWord = true;
        };
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ';') {
                close(i);
            } else if (c == '#' && !inWord) {
                break;
            } else if (c == '"' || c == '\'') {
                const std::size_t opened = i;
                std::size_t j = i + 1;
                for (; j < text.size() && text[j] != c; ++j) {
                    const bool escape = c == '"' && text[j] == '\\' && j + 1 < text.size() &&
                                        (text[j + 1] == '"' || text[j + 1] == '\\');
                    if (escape) ++j;
                    put(text[j]);
                }
                if (j == text.size()) {
                    failure = Failure{ControlScriptError::Syntax, line + 1, opened + 1};
                    return out;
                }
                i = j;
            } else if (blank(c)) {
                if (inWord) {
                    command.words.push_back(word);
                    word.clear();
                    gap.clear();
                    inWord = false;
                }
                gap.push_back(c);
            } else {
                put(c);
            }
        }
        close(i);
    }
    return out;
}

// A number as the commands take it: [-]digits[.digits] or [-].digits, then an optional exponent; finite, and not a
// non-zero value too small to be told from zero.
std::optional<double> number(const std::string& word) {
    std::size_t i = word[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    bool nonZero = false;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i, ++digits) nonZero = nonZero || word[i] != '0';
    if (i < word.size() && word[i] == '.')
        for (++i; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i, ++digits)
            nonZero = nonZero || word[i] != '0';
    if (digits == 0) return std::nullopt;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < word.size() && (word[j] == '+' || word[j] == '-')) ++j;
        const std::size_t exponentStart = j;
        while (j < word.size() && word[j] >= '0' && word[j] <= '9') ++j;
        if (j == exponentStart) return std::nullopt;
        i = j;
    }
    if (i != word.size()) return std::nullopt;
    const double value = std::strtod(word.c_str(), nullptr);
    if (!std::isfinite(value) || (value == 0 && nonZero)) return std::nullopt;
    return value;
}

// A button index: [-]digits, 0 up to the largest int.
std::optional<int> index(const std::string& word) {
    std::size_t i = word[0] == '-' ? 1 : 0;
    if (i == word.size()) return std::nullopt;
    long long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return std::nullopt;
        value = value * 10 + (word[i] - '0');
        if (value > INT_MAX) return std::nullopt;
    }
    if (word[0] == '-' && value != 0) return std::nullopt;
    return static_cast<int>(value);
}

bool endsWithPngInAnyCase(const std::string& text) {
    if (text.size() < 4) return false;
    const std::string tail = text.substr(text.size() - 4);
    return tail[0] == '.' && (tail[1] == 'p' || tail[1] == 'P') && (tail[2] == 'n' || tail[2] == 'N') &&
           (tail[3] == 'g' || tail[3] == 'G');
}

// The command a written command is, or the kind of reason it is not one.
std::optional<ControlCommand> read(const Written& w, std::optional<Failure>& failure) {
    ControlCommand c;
    c.line = w.line;
    c.source = w.source;
    c.text = w.from(1);
    const std::string& name = w.words[0];
    const std::size_t arguments = w.words.size() - 1;
    auto arg = [&](std::size_t i) -> const std::string& { return w.words[i + 1]; };
    auto bad = [&] {
        failure = Failure{ControlScriptError::BadArgument, w.line};
        return std::nullopt;
    };
    auto is = [&](ControlCommandKind kind, bool ok) -> std::optional<ControlCommand> {
        if (!ok) return bad();
        c.kind = kind;
        return c;
    };
    if (name == "tap") return is(ControlCommandKind::Tap, !c.text.empty());
    if (name == "type") return is(ControlCommandKind::Type, !c.text.empty());
    if (name == "page-eval") return is(ControlCommandKind::PageEval, !c.text.empty());
    if (name == "return") return is(ControlCommandKind::Return, arguments == 0);
    if (name == "quit") return is(ControlCommandKind::Quit, arguments == 0);
    if (name == "tap-at") {
        if (arguments != 2) return bad();
        std::optional<double> x = number(arg(0)), y = number(arg(1));
        if (!x || !y || *x < 0 || *y < 0) return bad();
        c.x = *x, c.y = *y;
        return is(ControlCommandKind::TapAt, true);
    }
    if (name == "drag") {
        if (arguments != 4 && arguments != 5) return bad();
        double v[5] = {0, 0, 0, 0, 0.3};
        for (std::size_t i = 0; i < arguments; ++i) {
            std::optional<double> n = number(arg(i));
            if (!n || (i != 2 && i != 3 && *n < 0)) return bad();
            v[i] = *n;
        }
        if (v[4] > 10 * 60) return bad();  // a finger stays on the screen ten minutes at most
        c.x = v[0], c.y = v[1], c.x2 = v[2], c.y2 = v[3], c.seconds = v[4];
        return is(ControlCommandKind::Drag, true);
    }
    if (name == "swipe") {
        if (arguments < 1) return bad();
        const std::string& way = arg(0);
        if (way == "left") c.direction = SwipeDirection::Left;
        else if (way == "right") c.direction = SwipeDirection::Right;
        else if (way == "up") c.direction = SwipeDirection::Up;
        else if (way == "down") c.direction = SwipeDirection::Down;
        else return bad();
        c.text = w.from(2);
        return is(ControlCommandKind::Swipe, true);
    }
    if (name == "keyboard") {
        if (arguments != 1 || (arg(0) != "show" && arg(0) != "hide")) return bad();
        c.show = arg(0) == "show";
        return is(ControlCommandKind::Keyboard, true);
    }
    if (name == "advance") {
        std::optional<double> seconds = arguments == 1 ? number(arg(0)) : std::nullopt;
        if (!seconds || *seconds < 0 || *seconds > 24 * 60 * 60) return bad();  // a day at most
        c.seconds = *seconds;
        return is(ControlCommandKind::Advance, true);
    }
    if (name == "openurl") return is(ControlCommandKind::OpenURL, arguments == 1);
    if (name == "alert-button") {
        std::optional<int> i = arguments == 1 ? index(arg(0)) : std::nullopt;
        if (!i) return bad();
        c.index = *i;
        return is(ControlCommandKind::AlertButton, true);
    }
    if (name == "sheet-finish") {
        if (arguments != 1) return bad();
        const std::string& how = arg(0);
        return is(ControlCommandKind::SheetFinish,
                  how == "sent" || how == "cancelled" || how == "failed" || how == "saved");
    }
    if (name == "app") {
        if (arguments < 2) return bad();
        c.app = arg(0), c.action = arg(1), c.text = w.from(3);
        return is(ControlCommandKind::App, true);
    }
    if (name == "dump") {
        if (arguments != 1 || (arg(0) != "screen" && arg(0) != "defaults")) return bad();
        return is(arg(0) == "screen" ? ControlCommandKind::DumpScreen : ControlCommandKind::DumpDefaults, true);
    }
    if (name == "screenshot") return is(ControlCommandKind::Screenshot, endsWithPngInAnyCase(c.text));
    failure = Failure{ControlScriptError::UnknownCommand, w.line};
    return std::nullopt;
}

bool same(const ControlCommand& a, const ControlCommand& b) {
    return a.kind == b.kind && a.line == b.line && a.source == b.source && a.text == b.text && a.app == b.app &&
           a.action == b.action && a.x == b.x && a.y == b.y && a.x2 == b.x2 && a.y2 == b.y2 &&
           a.seconds == b.seconds && a.index == b.index && a.show == b.show && a.direction == b.direction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);

    // The reading of the rules written here.
    std::optional<Failure> failure;
    std::vector<ControlCommand> expected;
    for (const Written& written : split(script, failure)) {
        std::optional<ControlCommand> command = read(written, failure);
        if (!command) break;
        expected.push_back(std::move(*command));
    }

    std::vector<ControlCommand> oneByOne;
    const auto oneAtATime = platform::forEachControlCommand(script, [&](ControlCommand&& command) {
        oneByOne.push_back(std::move(command));
        return true;
    });
    if (oneAtATime.ok() != !failure) __builtin_trap();
    if (oneByOne.size() != expected.size()) __builtin_trap();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!same(oneByOne[i], expected[i])) __builtin_trap();
    if (failure) {
        const platform::Error& error = oneAtATime.error();
        if (error.domain != platform::kControlScriptErrorDomain || error.code != static_cast<int>(failure->code) ||
            error.message.rfind("line " + std::to_string(failure->line) + ": ", 0) != 0)
            __builtin_trap();
        if (failure->code == ControlScriptError::Syntax &&
            error.message.find("opened at column " + std::to_string(failure->column) + " ") == std::string::npos)
            __builtin_trap();
    }

    // The host's readings agree with each other.
    const auto whole = platform::parseControlScript(script);
    const auto checked = platform::checkControlScript(script);
    if (whole.ok() != oneAtATime.ok() || checked.ok() != oneAtATime.ok()) __builtin_trap();
    if (!whole.ok()) {
        const std::string& message = oneAtATime.error().message;
        if (whole.error().message != message || checked.error().message != message) __builtin_trap();
    } else {
        if (whole.value().size() != oneByOne.size()) __builtin_trap();
        for (std::size_t i = 0; i < oneByOne.size(); ++i)
            if (!same(whole.value()[i], oneByOne[i])) __builtin_trap();
    }
    // Stopping after the first command of a script that reads gives exactly that command.
    std::size_t given = 0;
    if (oneAtATime.ok() &&
        (!platform::forEachControlCommand(script, [&](ControlCommand&&) { return ++given, false; }).ok() ||
         given != (oneByOne.empty() ? 0u : 1u)))
        __builtin_trap();
    return 0;
}
