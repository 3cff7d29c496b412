#pragma once
// The control script of the application host: the actions a person takes, one command at a time.
//
// Syntax. One command per line; several commands on one line are separated by ';'. A '#' at the start of a word
// starts a comment that runs to the end of the line (a '#' inside a word, as in a URL's fragment, is text). Text in
// double quotes keeps ';', '#' and spaces as they are, with \" and \\ as the only escapes (any other backslash stays
// as written); text in single quotes is taken exactly as written. Quotes may make up part of a word.
//
// Commands (NAME, TEXT, URL, SCRIPT and FILE are the rest of the command after the command word -- for swipe, after
// the direction -- quotes removed):
//   tap NAME              tap the centre of the view whose accessibility id, else whose visible text, is NAME
//   tap-at X Y            tap the screen at (X, Y) points (the touch goes down and up there); on the keyboard it
//                         presses the key there (platform/ui/keyboard.h), and nothing beneath the keyboard sees it;
//                         on a web view that takes touches, its page gets the touch and mouse events (see
//                         platform/web/web_view.h)
//   drag X1 Y1 X2 Y2 [SECONDS]
//                         a finger goes down at (X1, Y1) (on the screen), moves in a straight line to (X2, Y2) (which
//                         may lie off the screen, on any side) in steps of kDragStepSeconds on the clock (SECONDS,
//                         default kDefaultDragSeconds) and lifts there; a finger that leaves the screen lifts at its
//                         edge, where it leaves, as soon as it gets there (and the drag is that much shorter); a finger that goes down on the keyboard presses the key
//                         it lifts from; a control under the finger tracks it; otherwise, once it has gone further
//                         than a tap, it drags the scroll view it lies in that scrolls the way it went
//                         (platform/ui/touch.h: a sideways drag over the catalogue's grid turns the page, an upward
//                         one scrolls the grid); on a web view, its page hears the finger and scrolls with it. A
//                         paging scroll view comes to rest on its page 0.3 s after the lift (advance 0.3). SECONDS is
//                         at most kMaxDragSeconds
//   swipe left|right|up|down [NAME]
//                         a quick drag: a finger goes down at the centre of the view NAME names (its accessibility
//                         id, else its visible text; refused as tap NAME is when something else takes a touch there),
//                         else at the centre of the screen, travels a third of the width (height for up and down) of
//                         the scroll view it moves -- of the view under the finger and the scroll views it lies in,
//                         the nearest that scrolls that way, else the nearest; of the screen when there is none -- at
//                         kSwipeSpeed, and lifts while still moving, so a paging scroll view turns one page. It goes
//                         the road of drag (steps on the clock, the screen's edge). The direction is the finger's:
//                         `left` moves the content to the next page on the right
//   type TEXT             type TEXT into the text field being edited, one character at a time (as the keyboard's
//                         keys do); refused while it lies beneath a cover (command_runner.h); a key that brings a
//                         cover up over the field is the last one sent: it was delivered, so the command is done when
//                         it was TEXT's last key, and refused the same way when keys remain after it
//   return                press the return key of the text field being edited (refused as type is)
//   keyboard show|hide    show or hide the keyboard of the text field being edited (refused without one, or while it
//                         lies beneath a cover); hiding it ends the edit
//   advance SECONDS       move the clock forward (0 <= SECONDS <= kMaxAdvanceSeconds; wait longer in several steps)
//   openurl URL           another app opens URL in the application (its scheme must be one of the application's;
//                         no source application is named)
//   alert-button INDEX    click button INDEX (0 = the cancel button when there is one) of the top alert without a
//                         finger (a finger taps an alert's buttons where they are drawn: tap TITLE, tap-at)
//   sheet-finish sent|cancelled|failed|saved
//                         the person finishes the compose sheet on screen with that outcome ("saved" for mail only)
//   app NAME ACTION [TEXT]
//                         the simulated app NAME (one the program installed) does ACTION, with TEXT when given; the
//                         program says which apps and actions there are (HostOptions::appAction)
//   page-eval SCRIPT      evaluate SCRIPT in the topmost web view on screen
//   dump screen           write the view tree of the screen to the log, and the keyboard with its keys where it is
//                         drawn (also while it moves)
//   dump defaults         write the standard user defaults to the log
//   screenshot FILE.png   write what the screen shows to a PNG file (a relative FILE is in the home folder)
//   quit                  end the program
//
// The whole script is read and checked before anything runs: a syntax error, an unknown command or a malformed
// argument is reported with its line number and nothing runs. A script is at most kMaxControlScriptLength bytes
// (platform/foundation/file_size_limits.h: a person's script is a few kilobytes); the host keeps its text only and
// reads each command again when its turn comes, so a long script costs no more than its text.
//
// What covers the screen decides what each command reaches: platform/host/command_runner.h.

#include "platform/core/result.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ControlCommandKind {
    Tap,
    TapAt,
    Drag,
    Swipe,
    Type,
    Return,
    Keyboard,
    Advance,
    OpenURL,
    AlertButton,
    SheetFinish,
    App,
    PageEval,
    DumpScreen,
    DumpDefaults,
    Screenshot,
    Quit,
};

// The way the finger moves in a swipe.
enum class SwipeDirection { Left, Right, Up, Down };

struct ControlCommand {
    ControlCommandKind kind = ControlCommandKind::Quit;
    int line = 0;           // 1-based line of the script
    std::string source;     // the command as written (without separators and comments), for logs
    std::string text;       // tap NAME, swipe's NAME (empty when none), type TEXT, openurl URL, page-eval SCRIPT,
                            // screenshot FILE, app's TEXT (empty when none)
    std::string app;        // app NAME
    std::string action;     // app ACTION
    double x = 0, y = 0;    // tap-at X Y; drag X1 Y1
    double x2 = 0, y2 = 0;  // drag X2 Y2
    double seconds = 0;     // advance SECONDS; drag SECONDS
    int index = 0;          // alert-button INDEX
    bool show = false;      // keyboard show (true) or hide (false)
    SwipeDirection direction = SwipeDirection::Left;  // swipe
};

// A drag's steps and its length when the script gives none; a swipe's finger speed, in points a second.
inline constexpr double kDragStepSeconds = 1.0 / 30;
inline constexpr double kDefaultDragSeconds = 0.3;
inline constexpr double kSwipeSpeed = 1000;
// The longest time one command may take on the clock: `advance` a day, a finger of `drag` ten minutes (18,000 steps of
// kDragStepSeconds); a swipe's finger takes less than a second. A script's waits are far shorter. A longer time is
// refused before anything runs (the runner refuses it too), so that no command runs for hours of real time, fires a
// repeating timer without end or counts its steps past what a number holds.
inline constexpr double kMaxAdvanceSeconds = 24 * 60 * 60;
inline constexpr double kMaxDragSeconds = 10 * 60;

// Errors of script reading have this domain; the message names the line.
inline constexpr const char* kControlScriptErrorDomain = "ControlScript";
enum class ControlScriptError { Syntax = 1, UnknownCommand = 2, BadArgument = 3 };

// Gives `each` the script's commands in order, each read when its turn comes, until `each` answers false; the first
// error ends it (after the commands before it were given).
Status forEachControlCommand(std::string_view script, const std::function<bool(ControlCommand&&)>& each);
// Checks every command of a script, keeping none of them.
Status checkControlScript(std::string_view script);
// Reads and checks a whole script, keeping every command (a few commands at a time: HostSession::run, tests).
Result<std::vector<ControlCommand>> parseControlScript(std::string_view script);
// The command names, comma-separated, for messages and the help.
const char* controlCommandList();

}  // namespace platform
