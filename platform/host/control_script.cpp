/*
 * Reads the text of a control script and turns it into checked ControlCommand values, one at a
 * time. scan cuts the text into lines and, at unquoted semicolons, into Pieces; readCommand turns
 * a Piece into a command or an error; forEachControlCommand joins the two and hands a command to
 * its caller as soon as it has been read. Commands earlier in the script have therefore been
 * handed on by the time an error further down is found. checkControlScript and parseControlScript
 * take the same path, one to look for errors without acting, the other to collect the commands.
 */
#include "platform/host/control_script.h"

#include "platform/core/format.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace platform {

namespace {

// The message goes into format as an argument, so a % in script text it quotes is printed as it
// stands.
Error scriptError(ControlScriptError code, int line, const std::string& message) {
    return Error{kControlScriptErrorDomain, static_cast<std::int64_t>(code),
                 format("line %d: %s", line, message.c_str())};
}

// Newline is absent because scan has already cut the script there. Carriage return counts as
// space, so a line ending in CR LF leaves no stray character on its last word.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One command as scanned: its characters with quotes removed, each marked with whether it came from quoted text
// (quoted spaces neither split words nor get trimmed).
struct Piece {
    int line = 0;
    std::string source;
    // chars and quoted run in step, one flag per character; separatorAt relies on their equal
    // length, so characters go in through add.
    std::string chars;
    std::vector<bool> quoted;

    void add(char c, bool inQuotes) {
        chars.push_back(c);
        quoted.push_back(inQuotes);
    }
    bool separatorAt(std::size_t i) const { return !quoted[i] && isSpace(chars[i]); }
    // Decides whether a # opens a comment: in `tap a#b` it belongs to the word, in `tap a #b` it
    // does not.
    bool atWordStart() const { return chars.empty() || separatorAt(chars.size() - 1); }

    // Quotes join words rather than delimit them: `a"b c"d` is the single word `ab cd`, and an
    // empty pair of quotes yields no word at all.
    std::vector<std::string> words() const {
        std::vector<std::string> out;
        bool inWord = false;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (separatorAt(i)) {
                inWord = false;
                continue;
            }
            if (!inWord) out.emplace_back();
            out.back().push_back(chars[i]);
            inWord = true;
        }
        return out;
    }

    // Everything after the first `skip` words, without the separators around it.
    std::string rest(std::size_t skip = 1) const {
        // Spacing inside the remainder stays as written: `tap  Save   as ` gives `Save   as`.
        // Quoted spaces at the ends survive too, so `type " hi "` keeps both. With fewer words
        // than `skip` the result is empty.
        std::size_t i = 0;
        while (i < chars.size() && separatorAt(i)) ++i;
        for (std::size_t word = 0; word < skip; ++word) {
            while (i < chars.size() && !separatorAt(i)) ++i;
            while (i < chars.size() && separatorAt(i)) ++i;
        }
        std::size_t end = chars.size();
        while (end > i && separatorAt(end - 1)) --end;
        return chars.substr(i, end - i);
    }
};

std::string trimmed(const std::string& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isSpace(text[b])) ++b;
    while (e > b && isSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Splits the script into commands (see the header for the rules) and hands each to `each` as it is found, until
// `each` answers false; a syntax error ends the scan.
Status scan(std::string_view script, const std::function<bool(Piece&&)>& each) {
    // A stop asked for by `each` is reported as success, so a caller that stops because of an
    // error must keep that error itself.
    int line = 1;
    std::size_t pos = 0;
    bool going = true;
    while (going && pos <= script.size()) {
        std::size_t end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        std::string_view text = script.substr(pos, end - pos);

        Piece piece;
        piece.line = line;
        // Runs at each unquoted semicolon and once more at the end of the line. Blank pieces are
        // dropped here, which is why readCommand can count on a first word. `going` is tested
        // again because the call at the end of the line also happens after `each` has answered
        // false.
        auto finish = [&] {
            piece.source = trimmed(piece.source);
            if (going && !piece.words().empty()) going = each(std::move(piece));
            piece = Piece{};
            piece.line = line;
        };
        for (std::size_t i = 0; going && i < text.size(); ++i) {
            char c = text[i];
            if (c == ';') {
                finish();
                continue;
            }
            if (c == '#' && piece.atWordStart()) break;  // a comment to the end of the line
            if (c == '"' || c == '\'') {
                std::size_t start = i;
                bool closed = false;
                for (++i; i < text.size(); ++i) {
                    if (text[i] == c) {
                        closed = true;
                        break;
                    }
                    // Only double quotes know escapes, and only for a double quote or a backslash:
                    // `"a\"b"` reads as `a"b`, while `"a\nb"` keeps its backslash and its n.
                    // Single quotes take every character as it is.
                    if (c == '"' && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                        ++i;
                    piece.add(text[i], true);
                }
                if (!closed) {
                    return scriptError(ControlScriptError::Syntax, line,
                                       format("the quote %c opened at column %zu is not closed", c, start + 1));
                }
                // source keeps the quotes and escapes, so error messages show the command as it
                // was written.
                piece.source.append(text.substr(start, i - start + 1));
                continue;
            }
            piece.add(c, false);
            piece.source.push_back(c);
        }
        finish();
        // After a last line without a newline this makes pos one more than the script's size,
        // which ends the loop.
        pos = end + 1;
        ++line;
    }
    return {};
}

// The whole word must be a number: `5s` stops the conversion early and is refused. from_chars also
// accepts `inf` and `nan`, hence the isfinite test; without it a NaN would slip past the range
// checks, since its comparisons are false.
std::optional<double> readNumber(const std::string& word) {
    double value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || ptr != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Whole decimal numbers only: `1.5` leaves characters over, `-1` is below 0, and a value too large
// for int sets ec.
std::optional<int> readIndex(const std::string& word) {
    int value = 0;
    auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || ptr != word.data() + word.size() || value < 0) return std::nullopt;
    return value;
}

bool endsWithPng(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, so the cast comes first.
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

// The piece must hold at least one word, because words[0] is read without a check. Command names
// are matched exactly, upper and lower case included.
Result<ControlCommand> readCommand(const Piece& piece) {
    std::vector<std::string> words = piece.words();
    const std::string& name = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    ControlCommand command;
    command.line = piece.line;
    command.source = piece.source;
    // Set before the kind is known: tap, type, page-eval, openurl and screenshot use this text as
    // it is, while swipe, sheet-finish and app replace it below.
    command.text = piece.rest();

    auto bad = [&](const std::string& usage) {
        return scriptError(ControlScriptError::BadArgument, piece.line,
                           format("\"%s\": usage: %s", piece.source.c_str(), usage.c_str()));
    };
    // A time on the clock beyond what a command may take (control_script.h).
    auto tooLong = [&](double seconds, double most, const char* what) {
        return scriptError(ControlScriptError::BadArgument, piece.line,
                           format("\"%s\": %g seconds is longer than %s may take on the clock (at most %g seconds)",
                                  piece.source.c_str(), seconds, what, most));
    };
    // `tap ""` is refused, since empty quotes add no characters, but `type " "` passes because a
    // quoted space is not trimmed.
    auto needText = [&](ControlCommandKind kind, const char* usage) -> Result<ControlCommand> {
        if (command.text.empty()) return bad(usage);
        command.kind = kind;
        return command;
    };
    auto noArguments = [&](ControlCommandKind kind) -> Result<ControlCommand> {
        if (!args.empty()) return bad(name + " (no arguments)");
        command.kind = kind;
        return command;
    };

    if (name == "tap") return needText(ControlCommandKind::Tap, "tap NAME");
    if (name == "type") return needText(ControlCommandKind::Type, "type TEXT");
    if (name == "page-eval") return needText(ControlCommandKind::PageEval, "page-eval SCRIPT");
    if (name == "return") return noArguments(ControlCommandKind::Return);
    if (name == "quit") return noArguments(ControlCommandKind::Quit);
    if (name == "tap-at") {
        std::optional<double> x, y;
        // With a wrong number of arguments x and y stay empty, so one test below covers count,
        // form and sign. No upper limit is checked here; a point beyond the screen still reads as
        // a valid command.
        if (args.size() == 2) x = readNumber(args[0]), y = readNumber(args[1]);
        if (!x || !y || *x < 0 || *y < 0) return bad("tap-at X Y (points from the screen's top left corner)");
        command.kind = ControlCommandKind::TapAt;
        command.x = *x;
        command.y = *y;
        return command;
    }
    if (name == "drag") {
        std::optional<double> v[5];
        // The loop stops at the first bad argument, and ok then guards the dereferences further
        // down. For example, `drag 100 300 -20 300` is accepted, while `drag -20 300 100 300` is
        // not.
        bool ok = args.size() == 4 || args.size() == 5;
        // The finger goes down on the screen and may leave it on any side (X2 and Y2 below 0 too).
        for (std::size_t i = 0; ok && i < args.size(); ++i)
            ok = (v[i] = readNumber(args[i])) && (i == 2 || i == 3 || *v[i] >= 0);
        if (!ok)
            return bad(format("drag X1 Y1 X2 Y2 [SECONDS] (points from the screen's top left corner, X1 and Y1 0 or "
                              "more; seconds, from 0 to %g)",
                              kMaxDragSeconds));
        // A well-formed but too long time gets its own message instead of the usage line; the
        // limit itself is still allowed.
        if (args.size() == 5 && *v[4] > kMaxDragSeconds) return tooLong(*v[4], kMaxDragSeconds, "a finger of drag");
        command.kind = ControlCommandKind::Drag;
        command.x = *v[0];
        command.y = *v[1];
        command.x2 = *v[2];
        command.y2 = *v[3];
        command.seconds = args.size() == 5 ? *v[4] : kDefaultDragSeconds;
        return command;
    }
    if (name == "swipe") {
        static const std::pair<const char*, SwipeDirection> directions[] = {
            {"left", SwipeDirection::Left}, {"right", SwipeDirection::Right},
            {"up", SwipeDirection::Up}, {"down", SwipeDirection::Down}};
        const std::pair<const char*, SwipeDirection>* found = nullptr;
        for (const auto& d : directions) {
            if (!args.empty() && args[0] == d.first) found = &d;
        }
        if (!found) return bad("swipe left|right|up|down [NAME]");
        command.kind = ControlCommandKind::Swipe;
        command.direction = found->second;
        // Skips the direction as well as the command name: `swipe left Photo list` leaves `Photo
        // list`. The text is empty when no view is named.
        command.text = piece.rest(2);
        return command;
    }
    if (name == "keyboard") {
        if (args.size() != 1 || (args[0] != "show" && args[0] != "hide")) return bad("keyboard show|hide");
        command.kind = ControlCommandKind::Keyboard;
        command.show = args[0] == "show";
        return command;
    }
    if (name == "advance") {
        std::optional<double> seconds;
        if (args.size() == 1) seconds = readNumber(args[0]);
        if (!seconds || *seconds < 0) return bad(format("advance SECONDS (a number from 0 to %g)", kMaxAdvanceSeconds));
        if (*seconds > kMaxAdvanceSeconds) return tooLong(*seconds, kMaxAdvanceSeconds, "advance");
        command.kind = ControlCommandKind::Advance;
        command.seconds = *seconds;
        return command;
    }
    if (name == "openurl") {
        if (args.size() != 1) return bad("openurl URL (one URL without spaces)");
        // The URL is already in command.text, which with exactly one argument equals that
        // argument.
        command.kind = ControlCommandKind::OpenURL;
        return command;
    }
    if (name == "alert-button") {
        std::optional<int> index;
        if (args.size() == 1) index = readIndex(args[0]);
        if (!index) return bad("alert-button INDEX (a button number, 0 or more)");
        command.kind = ControlCommandKind::AlertButton;
        command.index = *index;
        return command;
    }
    if (name == "sheet-finish") {
        if (args.size() != 1 || (args[0] != "sent" && args[0] != "cancelled" && args[0] != "failed" && args[0] != "saved"))
            return bad("sheet-finish sent|cancelled|failed|saved");
        command.kind = ControlCommandKind::SheetFinish;
        command.text = args[0];
        return command;
    }
    if (name == "app") {
        if (args.size() < 2) return bad("app NAME ACTION [TEXT]");
        command.kind = ControlCommandKind::App;
        command.app = args[0];
        command.action = args[1];
        // The text begins after NAME and ACTION, with its inner spacing kept: `app Notes add Buy
        // milk` gives `Buy  milk`. It is empty when left out.
        command.text = piece.rest(3);
        return command;
    }
    if (name == "dump") {
        if (args.size() != 1 || (args[0] != "screen" && args[0] != "defaults")) return bad("dump screen|defaults");
        command.kind = args[0] == "screen" ? ControlCommandKind::DumpScreen : ControlCommandKind::DumpDefaults;
        return command;
    }
    if (name == "screenshot") {
        // Tests the whole remaining text, not one word, so `screenshot my shot.PNG` is accepted
        // without quotes.
        if (!endsWithPng(command.text)) return bad("screenshot FILE.png");
        command.kind = ControlCommandKind::Screenshot;
        return command;
    }
    return scriptError(ControlScriptError::UnknownCommand, piece.line,
                       format("unknown command \"%s\" (the commands are: %s)", name.c_str(), controlCommandList()));
}

}  // namespace

// When `each` answers false the reading ends without an error, and the rest of the script goes
// unread, mistakes in it included.
Status forEachControlCommand(std::string_view script, const std::function<bool(ControlCommand&&)>& each) {
    std::optional<Error> bad;
    Status scanned = scan(script, [&](Piece&& piece) {
        auto command = readCommand(piece);
        if (!command) {
            bad = command.error();
            return false;
        }
        return each(std::move(*command));
    });
    // Must come before the scan's own status: a command that could not be read stops the scan by
    // answering false, which scan reports as success.
    if (bad) return *bad;
    return scanned;
}

// Goes through the entire script or up to its first error, so a caller can find mistakes before
// any command is carried out.
Status checkControlScript(std::string_view script) {
    return forEachControlCommand(script, [](ControlCommand&&) { return true; });
}

Result<std::vector<ControlCommand>> parseControlScript(std::string_view script) {
    std::vector<ControlCommand> commands;
    Status parsed = forEachControlCommand(script, [&](ControlCommand&& command) {
        commands.push_back(std::move(command));
        return true;
    });
    // One error discards the commands gathered before it; the caller gets the full list or none.
    if (!parsed) return parsed.error();
    return commands;
}

// Written by hand and shown in the unknown-command message, so a command added to readCommand has
// to be added here too.
const char* controlCommandList() {
    return "tap, tap-at, drag, swipe, type, return, keyboard, advance, openurl, alert-button, sheet-finish, app, "
           "page-eval, dump, screenshot, quit";
}

}  // namespace platform
