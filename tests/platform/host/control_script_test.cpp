// Reading control scripts: separators, comments, quotes, arguments and the errors that stop a script before it runs.

#include "platform/host/control_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure it
// records the parser's message and returns an empty list, so callers must check the count before
// they index.
std::vector<ControlCommand> parseOk(const std::string& script) {
    auto parsed = parseControlScript(script);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    return parsed.ok() ? *parsed : std::vector<ControlCommand>{};
}

TEST(ControlScriptTest, CommandsOnLinesAndSeparatedBySemicolons) {
    auto commands = parseOk("dump screen; tap next\n\n  advance 0.7 ;; dump defaults\nquit\n");
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0].kind, ControlCommandKind::DumpScreen);
    EXPECT_EQ(commands[0].line, 1);
    EXPECT_EQ(commands[1].kind, ControlCommandKind::Tap);
    EXPECT_EQ(commands[1].text, "next");
    EXPECT_EQ(commands[1].source, "tap next");
    EXPECT_EQ(commands[2].kind, ControlCommandKind::Advance);
    EXPECT_DOUBLE_EQ(commands[2].seconds, 0.7);
    EXPECT_EQ(commands[2].line, 3);
    EXPECT_EQ(commands[2].source, "advance 0.7");
    EXPECT_EQ(commands[3].kind, ControlCommandKind::DumpDefaults);
    EXPECT_EQ(commands[4].kind, ControlCommandKind::Quit);
    EXPECT_EQ(commands[4].line, 4);
}

TEST(ControlScriptTest, EmptyScriptsAndCommentsOnly) {
    // An empty list alone would also result from a failed parse; the EXPECT inside parseOk is what
    // tells the two apart.
    EXPECT_TRUE(parseOk("").empty());
    EXPECT_TRUE(parseOk("# nothing to do\n   # still nothing\n;\n").empty());
}

TEST(ControlScriptTest, ArgumentsOfEachCommand) {
    struct Case {
        const char* script;
        ControlCommandKind kind;
        std::string text;
    };
    // Unquoted text loses the blanks at its ends and keeps those inside. Quotes protect blanks,
    // semicolons and #. Within double quotes a backslash escapes a quote or another backslash,
    // while \n stays two characters; single quotes take everything literally. Adjacent quoted
    // pieces join as in a shell, which gives it's. A # inside a word, as in the URL, starts no
    // comment.
    const Case cases[] = {
        {"tap Next page", ControlCommandKind::Tap, "Next page"},
        {"tap   spaced   out  ", ControlCommandKind::Tap, "spaced   out"},
        {"type hello world", ControlCommandKind::Type, "hello world"},
        {"type \"  padded; #not a comment \"", ControlCommandKind::Type, "  padded; #not a comment "},
        {"type 'say \"hi\"; bye'", ControlCommandKind::Type, "say \"hi\"; bye"},
        {"type \"a \\\"quoted\\\" \\\\ word \\n\"", ControlCommandKind::Type, "a \"quoted\" \\ word \\n"},
        {"type 'it'\"'\"'s' ok", ControlCommandKind::Type, "it's ok"},
        {"openurl avatar://open#fragment  # the fragment is part of the URL", ControlCommandKind::OpenURL,
         "avatar://open#fragment"},
        {"page-eval 'f(4); g(\"x\")'", ControlCommandKind::PageEval, "f(4); g(\"x\")"},
        {"page-eval document.title", ControlCommandKind::PageEval, "document.title"},
        {"screenshot shots/Screen One.PNG", ControlCommandKind::Screenshot, "shots/Screen One.PNG"},
        {"return", ControlCommandKind::Return, ""},
    };
    for (const Case& c : cases) {
        // Adds the script to any failure message, since the rows share the same checks.
        SCOPED_TRACE(c.script);
        auto commands = parseOk(c.script);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, c.kind);
        EXPECT_EQ(commands[0].text, c.text);
    }
}

TEST(ControlScriptTest, NumbersAndChoices) {
    // Zero seconds is a valid advance, and exponents are accepted, so 1e-3 is 0.001. Each command
    // fills the fields it needs: x and y, seconds, index or show.
    auto commands = parseOk("tap-at 160 284.5; advance 0; alert-button 2; keyboard show; keyboard hide; advance 1e-3");
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_DOUBLE_EQ(commands[0].x, 160);
    EXPECT_DOUBLE_EQ(commands[0].y, 284.5);
    EXPECT_DOUBLE_EQ(commands[1].seconds, 0);
    EXPECT_EQ(commands[2].index, 2);
    EXPECT_TRUE(commands[3].show);
    EXPECT_FALSE(commands[4].show);
    EXPECT_DOUBLE_EQ(commands[5].seconds, 0.001);
}

TEST(ControlScriptTest, DragTakesTwoPointsAndOptionalSeconds) {
    // The first drag leaves out its duration and must get the default; the second gives 1.5. The
    // third ends at negative coordinates, which are allowed for the end point only.
    auto commands = parseOk("drag 10 20 30.5 40; drag 0 0 5 5 1.5; drag 5 5 -20 -1");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, ControlCommandKind::Drag);
    EXPECT_DOUBLE_EQ(commands[0].x, 10);
    EXPECT_DOUBLE_EQ(commands[0].y, 20);
    EXPECT_DOUBLE_EQ(commands[0].x2, 30.5);
    EXPECT_DOUBLE_EQ(commands[0].y2, 40);
    EXPECT_DOUBLE_EQ(commands[0].seconds, kDefaultDragSeconds);
    EXPECT_DOUBLE_EQ(commands[1].seconds, 1.5);
    // The finger may leave the screen on any side (it lifts at the edge); it goes down on it.
    EXPECT_DOUBLE_EQ(commands[2].x2, -20);
    EXPECT_DOUBLE_EQ(commands[2].y2, -1);
    // In turn: too few numbers, too many, a negative start in x and in y, a negative duration, and
    // words in place of numbers.
    for (const char* bad : {"drag 1 2 3", "drag 1 2 3 4 5 6", "drag -1 2 3 4", "drag 1 -2 3 4", "drag 1 2 3 4 -1",
                            "drag a b c d"}) {
        auto parsed = parseControlScript(bad);
        ASSERT_FALSE(parsed) << bad;
        EXPECT_EQ(parsed.error().code, int(ControlScriptError::BadArgument)) << bad;
    }
}

TEST(ControlScriptTest, AppTakesAnAppAnActionAndAnOptionalText) {
    // The first two words are the app and its action, and whatever follows is one text. It is
    // empty if absent, may hold a semicolon when quoted, and loses its outer blanks when not, so
    // the third command ends up with "two words".
    auto commands = parseOk("app jy pick; app plaza request \"hello; there\"; app jy view  two words ");
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].kind, ControlCommandKind::App);
    EXPECT_EQ(commands[0].app, "jy");
    EXPECT_EQ(commands[0].action, "pick");
    EXPECT_EQ(commands[0].text, "");
    EXPECT_EQ(commands[1].app, "plaza");
    EXPECT_EQ(commands[1].action, "request");
    EXPECT_EQ(commands[1].text, "hello; there");
    EXPECT_EQ(commands[2].text, "two words");
}

TEST(ControlScriptTest, SwipeTakesADirectionAndAnOptionalName) {
    struct Case {
        const char* script;
        SwipeDirection direction;
        std::string name;
    };
    // Only the first word is read as a direction. A second left is therefore a name, and the name
    // follows the same quoting rules as other text: inner blanks stay, outer ones need quotes.
    const Case cases[] = {
        {"swipe left", SwipeDirection::Left, ""},
        {"swipe right  # back", SwipeDirection::Right, ""},
        {"swipe up list", SwipeDirection::Up, "list"},
        {"swipe down  Guide  pages ", SwipeDirection::Down, "Guide  pages"},
        {"swipe left \"  padded; name \"", SwipeDirection::Left, "  padded; name "},
        {"swipe left 'left'", SwipeDirection::Left, "left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto commands = parseOk(c.script);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].kind, ControlCommandKind::Swipe);
        EXPECT_EQ(commands[0].direction, c.direction);
        EXPECT_EQ(commands[0].text, c.name);
    }
}

TEST(ControlScriptTest, ErrorsNameTheLineAndWhatIsWrong) {
    struct Case {
        const char* script;
        ControlScriptError code;
        const char* message;
    };
    // The messages are searched for as parts of the full text, so most rows give just the usage
    // line. The first row spells out the whole list of commands and has to change whenever a
    // command is added, renamed or moved.
    const Case cases[] = {
        {"dump screen\nfrobnicate now", ControlScriptError::UnknownCommand,
         "line 2: unknown command \"frobnicate\" (the commands are: tap, tap-at, drag, swipe, type, return, keyboard, "
         "advance, openurl, alert-button, sheet-finish, app, page-eval, dump, screenshot, quit)"},
        {"Tap next", ControlScriptError::UnknownCommand, "line 1: unknown command \"Tap\""},
        {"tap", ControlScriptError::BadArgument, "line 1: \"tap\": usage: tap NAME"},
        {"tap \"\"", ControlScriptError::BadArgument, "usage: tap NAME"},
        {"type", ControlScriptError::BadArgument, "usage: type TEXT"},
        {"page-eval   # nothing", ControlScriptError::BadArgument, "usage: page-eval SCRIPT"},
        {"tap-at 10", ControlScriptError::BadArgument, "usage: tap-at X Y"},
        {"tap-at 10 y", ControlScriptError::BadArgument, "usage: tap-at X Y"},
        {"tap-at -1 5", ControlScriptError::BadArgument, "usage: tap-at X Y"},
        {"advance", ControlScriptError::BadArgument, "usage: advance SECONDS"},
        {"advance -0.5", ControlScriptError::BadArgument, "usage: advance SECONDS"},
        {"advance inf", ControlScriptError::BadArgument, "usage: advance SECONDS"},
        {"advance 1s", ControlScriptError::BadArgument, "usage: advance SECONDS"},
        {"alert-button -1", ControlScriptError::BadArgument, "usage: alert-button INDEX"},
        {"alert-button 1.5", ControlScriptError::BadArgument, "usage: alert-button INDEX"},
        {"keyboard up", ControlScriptError::BadArgument, "usage: keyboard show|hide"},
        {"sheet-finish sending", ControlScriptError::BadArgument, "usage: sheet-finish sent|cancelled|failed|saved"},
        {"app jy", ControlScriptError::BadArgument, "usage: app NAME ACTION [TEXT]"},
        {"swipe", ControlScriptError::BadArgument, "line 1: \"swipe\": usage: swipe left|right|up|down [NAME]"},
        {"swipe sideways", ControlScriptError::BadArgument, "usage: swipe left|right|up|down [NAME]"},
        {"swipe Left", ControlScriptError::BadArgument, "usage: swipe left|right|up|down [NAME]"},
        {"swipe 'left page'", ControlScriptError::BadArgument, "usage: swipe left|right|up|down [NAME]"},
        {"swipe # left", ControlScriptError::BadArgument, "usage: swipe left|right|up|down [NAME]"},
        {"dump", ControlScriptError::BadArgument, "usage: dump screen|defaults"},
        {"dump windows", ControlScriptError::BadArgument, "usage: dump screen|defaults"},
        {"openurl a b", ControlScriptError::BadArgument, "usage: openurl URL"},
        {"screenshot picture.jpg", ControlScriptError::BadArgument, "usage: screenshot FILE.png"},
        {"quit now", ControlScriptError::BadArgument, "usage: quit (no arguments)"},
        {"return 2", ControlScriptError::BadArgument, "usage: return (no arguments)"},
        {"tap ok\ntype \"unclosed; quit", ControlScriptError::Syntax,
         "line 2: the quote \" opened at column 6 is not closed"},
        {"type 'unclosed", ControlScriptError::Syntax, "line 1: the quote ' opened at column 6 is not closed"},
    };
    // Some rows look valid at first sight. Names of commands and directions are case-sensitive,
    // inf reads as a number but is not finite, and 1s has characters left over. A quoted 'left
    // page' counts as one word and so is no direction. In the unclosed quote rows the column
    // counts from 1 within its own line: "type " fills 1 to 5, so the quote is at 6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        auto parsed = parseControlScript(c.script);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().domain, kControlScriptErrorDomain);
        EXPECT_EQ(parsed.error().code, static_cast<int>(c.code));
        EXPECT_NE(parsed.error().message.find(c.message), std::string::npos) << parsed.error().message;
    }
}

// The host keeps a script's text only: it checks every command first, then reads each again when its turn comes.
TEST(ControlScriptTest, CommandsAreReadOneAtATimeAndTheReaderStopsWhenTold) {
    std::string script;
    for (int i = 0; i < 100000; ++i) script += "advance 0; ";
    script += "\ntap 'last one'";
    EXPECT_TRUE(checkControlScript(script).ok());
    int given = 0;
    // The callback's result decides whether reading goes on. It returns true at counts 1 and 2 and
    // false at 3, so exactly three commands arrive and the tap is never reached. Stopping this way
    // is not an error, and the status stays ok.
    EXPECT_TRUE(forEachControlCommand(script, [&](ControlCommand&& command) {
                    EXPECT_EQ(command.kind, ControlCommandKind::Advance);
                    return ++given < 3;
                }).ok());
    EXPECT_EQ(given, 3);
    std::vector<std::string> last;
    EXPECT_TRUE(forEachControlCommand(script, [&](ControlCommand&& command) {
                    if (command.line == 2) last.push_back(command.text);
                    return true;
                }).ok());
    EXPECT_EQ(last, std::vector<std::string>{"last one"});

    // An error ends the reading where it stands, after the commands before it.
    std::vector<int> lines;
    Status read = forEachControlCommand("quit\nquit; quit\nshake\nquit", [&](ControlCommand&& command) {
        lines.push_back(command.line);
        return true;
    });
    ASSERT_FALSE(read.ok());
    // Checking beforehand and reading later must report the same message for the same script, so a
    // caller can rely on either.
    EXPECT_EQ(read.error().message, checkControlScript("quit\nquit; quit\nshake\nquit").error().message);
    EXPECT_NE(read.error().message.find("line 3: unknown command \"shake\""), std::string::npos);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 2}));
}

}  // namespace
