#pragma once
// A JavaScript engine: one duktape heap, with the rules the web view applies when native code evaluates script text.
//
// Results come back as text, the way the web view answers an evaluation: "" for undefined, for null and for any
// error; numbers written as the page's String(x) writes them ("8", "0.5", "1e+21"); strings as they are; booleans
// "true"/"false"; objects as their String(x) ("[object Object]", "1,2" for an array).
//
// Evaluation is re-entrant: a native function called by a script may evaluate more script in the same engine.
//
// A script that only calls a global function written in script with one quoted text ("initHistoryList(\"...\");",
// as native code hands a page its data) runs without being compiled: the text is read and the function called with
// it, with the same result, errors and string as compiling would give (script_engine.cpp says which literals qualify).
//
// Guards:
// - An engine that cannot be made (its heap cannot be allocated, or an allocation fails while its built-in objects are
//   made: the process out of memory or address space, or a budget too small) is refused: the constructor logs why
//   (category "script", "cannot make a script engine: ...") and throws std::bad_alloc, having freed whatever it had
//   allocated. An error the engine cannot even describe for want of memory ends in its fatal handler at once (the
//   engine's build bounds that, cmake/duktape.cmake); it never recurses until the stack overflows.
// - Fatal errors of the engine never end the process. The engine's fatal handler throws a C++ exception that
//   unwinds to the outermost evaluation of this engine, which answers an error; from then on the engine is stopped
//   and every evaluation answers an error ("" as text).
// - Memory: the heap has a budget (kDefaultMemoryLimit unless given), which counts what each block costs the process
//   (its bytes and the 32 or so kept beside them). A script that allocates past it gets an Error "alloc failed", which
//   it may catch; the process keeps its memory. A small reserve past the budget is kept for the engine to make that
//   error and to describe the outcome, so a script that filled its heap ends with its error in words (never the
//   engine's fixed "double error"), and the event log says the heap was at its limit. One that goes on allocating
//   there is stopped by its time budget: the garbage collections that retry a failed allocation stop once it is spent.
// - Running time: an evaluation has a time budget (timeLimit(), 10 s unless set), counted in CPU time of the
//   evaluating thread from the start of the outermost evaluation (the CPU clock is read there, and again only once
//   the budget could have been spent: never for an evaluation shorter than its budget in real time), nested
//   evaluations and the native functions they call included; the time the thread waits is not counted. A slower
//   machine spends a budget sooner: a script near its budget may finish on one machine and be stopped on another.
//   A script past it is stopped with a RangeError "execution timeout"
//   that no catch can keep (every try/catch it is inside is unwound), the evaluation answers an error
//   (ScriptResult::timedOut), the event log says so (category "script"), and the engine stays usable. The platform's
//   own fixed scripts (a page's environment) run under a budget of their own (environmentTimeLimit()), never the one
//   set for page scripts. The engine is built with duktape's execution-time check and more (cmake/duktape.cmake):
//   the budget is asked every 256K bytecode instructions, at every call of a native function (a call of a script
//   function only counts towards the next question, about every thousandth), inside the built-in functions that loop
//   (regular expressions, JSON, number conversions, sorting, string searches) and every megabyte the heap allocates.
//   So a loop, a deep recursion through tail calls ("return f()", which the engine runs as a loop), a busy timer
//   callback, a loop of long built-in calls (joins, sorts, concatenations) and a single built-in call that would run
//   for hours all end soon after the budget is spent. Deep ordinary recursion is stopped earlier by the engine's own
//   call-depth limits (a RangeError).
//
// Language: ECMAScript 5.1 with a few later additions (Proxy, Symbol, typed arrays); arrow functions, template
// literals and `let` are not accepted, and `const` behaves as `var`.
//
// Texts cross the boundary as UTF-8. Surrogate pairs that a script builds from escapes come out as one proper UTF-8
// character; unpaired surrogates come out as U+FFFD.
//
// Not thread-safe: use an engine from one thread (the main thread for web views).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

struct duk_hthread;

namespace platform {

// A simple script value as native functions receive and return it.
class ScriptValue {
public:
    enum class Kind { Undefined, Null, Boolean, Number, String, Object };

    ScriptValue() = default;  // undefined
    ScriptValue(std::nullptr_t) : kind_(Kind::Null) {}
    ScriptValue(bool b) : kind_(Kind::Boolean), boolean_(b) {}
    ScriptValue(double n) : kind_(Kind::Number), number_(n) {}
    ScriptValue(int n) : kind_(Kind::Number), number_(n) {}
    ScriptValue(std::string s) : kind_(Kind::String), text_(std::move(s)) {}
    ScriptValue(std::string_view s) : kind_(Kind::String), text_(s) {}
    ScriptValue(const char* s) : kind_(Kind::String), text_(s) {}
    // An object (or function) as it arrived from a script, known only by its String(x) text.
    static ScriptValue object(std::string text) {
        ScriptValue v(std::move(text));
        v.kind_ = Kind::Object;
        return v;
    }
    Kind kind() const { return kind_; }
    bool isUndefined() const { return kind_ == Kind::Undefined; }
    bool isNull() const { return kind_ == Kind::Null; }
    bool isNullish() const { return isUndefined() || isNull(); }
    bool isBoolean() const { return kind_ == Kind::Boolean; }
    bool isNumber() const { return kind_ == Kind::Number; }
    bool isString() const { return kind_ == Kind::String; }

    bool boolean() const { return boolean_; }
    double number() const { return number_; }
    // The text of a string or an object; empty for the other kinds.
    const std::string& text() const { return text_; }
    bool operator==(const ScriptValue&) const = default;

private:
    Kind kind_ = Kind::Undefined;
    bool boolean_ = false;
    double number_ = 0;
    std::string text_;
};

// What an evaluation gives.
struct ScriptResult {
    bool ok = false;     // false when the script did not compile, threw, or the engine is stopped
    std::string text;    // the result as text (see the top of this file); "" whenever ok is false
    std::string error;   // when !ok: the error as String(e) would write it, plus " (file:line)" when known
    bool timedOut = false;  // when !ok: the evaluation was stopped by its time budget (not by the script's own error)
};

// A native function throws this to make the calling script see an exception of the given constructor name
// ("Error", "TypeError", "RangeError", ...); any other std::exception becomes an Error with its what().
struct ScriptError {
    std::string name = "Error";
    std::string message;
};

class ScriptEngine {
public:
    static constexpr std::size_t kDefaultMemoryLimit = 256u * 1024 * 1024;
    static constexpr double kDefaultTimeLimit = 10.0;
    // The time budget of the platform's own fixed scripts (a page's environment) unless set: the budget set for page
    // scripts (setTimeLimit) is for the pages' scripts only.
    static constexpr double kEnvironmentTimeLimit = kDefaultTimeLimit;

    // The time budget of one evaluation, in seconds, for every engine of the process (tests make it short; both limits
    // are back at their defaults after every test: platform/core/planted_state.h).
    static void setTimeLimit(double seconds);
    static double timeLimit();
    // The time budget of the platform's own fixed scripts, for every engine of the process: 0 is spent at their
    // first question (tests make them fail for time so); below 0 restores kEnvironmentTimeLimit.
    static void setEnvironmentTimeLimit(double seconds);
    static double environmentTimeLimit();
    // The memory budget of the engines made from now on without one of their own (pages' engines), in bytes; 0
    // restores kDefaultMemoryLimit. Tests make it too small for an engine to be made.
    static void setDefaultMemoryLimit(std::size_t bytes);
    static std::size_t defaultMemoryLimit();

    using NativeFunction = std::function<ScriptValue(std::span<const ScriptValue> arguments)>;

    // Throws std::bad_alloc when the engine cannot be made (see Guards above).
    explicit ScriptEngine(std::size_t memoryLimit = defaultMemoryLimit());
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Evaluates script text in the global scope (function and var declarations become globals) and answers its
    // completion value as text. `fileName` names the source in error messages.
    ScriptResult run(std::string_view source, std::string_view fileName = "eval");
    // The same under a time budget of its own instead of timeLimit() (environmentTimeLimit() for the platform's own
    // scripts). Inside another evaluation of this engine the outermost evaluation's budget holds.
    ScriptResult run(std::string_view source, std::string_view fileName, double budget);
    // The same, answering only the text.
    std::string evaluate(std::string_view source) { return run(source).text; }

    // Defines (or replaces) the global function `name`, calling `function` with the arguments converted to
    // ScriptValues (objects and functions arrive as Kind::Object with their String(x) text).
    void defineFunction(std::string_view name, NativeFunction function);
    // The same for a function that scripts call as a method of objects that carry a number under `idProperty`
    // (their id, such as a drawing context's canvas): `function` gets that number of the object it is called on first
    // (NaN when it is no object or holds no number there), then the call's arguments.
    void defineMethod(std::string_view name, std::string_view idProperty, NativeFunction function);

    // Defines the global function `name(key, fn)` with which scripts hand the engine a function to keep under a key
    // (out of reach of other scripts); callKept calls it later. Page code uses it for its timer and event
    // dispatchers, then deletes the global.
    void defineKeeper(std::string_view name);
    // Calls the function kept under `key` with the arguments. Not ok when nothing is kept there.
    ScriptResult callKept(std::string_view key, std::span<const ScriptValue> arguments = {});

    // True once a fatal error has stopped the engine.
    bool stopped() const { return stopped_; }
    // The message of the fatal error that stopped the engine.
    const std::string& fatalMessage() const { return fatalMessage_; }

    // Bytes the heap holds now.
    std::size_t memoryUsed() const { return memoryUsed_; }

    // The underlying duktape context, for code that needs the full duktape API. Calls made on it directly must be
    // protected calls (a duktape error outside a protected call is fatal).
    duk_hthread* context() { return ctx_; }

private:
    struct Native;
    struct Fatal;
    friend struct EngineAccess;

    // Runs `body` as an evaluation; an outermost one gets `budget` seconds.
    ScriptResult guarded(const std::function<ScriptResult()>& body, double budget = timeLimit());
    // The result, or the error, on top of the stack (popped) after a call that succeeded or failed.
    ScriptResult outcome(bool succeeded);
    void define(std::string_view name, NativeFunction function, std::string idProperty);

    duk_hthread* ctx_ = nullptr;
    std::size_t memoryLimit_;
    std::size_t memoryUsed_ = 0;
    int depth_ = 0;
    double deadline_ = 0;     // thread CPU time at which the outermost evaluation is out of time
    double limit_ = 0;        // the outermost evaluation's budget, in seconds
    double checkAfter_ = 0;   // coarse monotonic real time before which the budget cannot be spent
    std::size_t bytesUntilCheck_ = 0;  // allocated bytes until the allocator asks the budget
    bool timedOut_ = false;   // the running evaluation went past its budget
    bool describing_ = false; // outcome() is describing a stopped evaluation's outcome
    bool reserveOpen_ = false; // outcome() is describing an outcome: the heap may use its reserve
    bool outOfMemory_ = false; // the heap refused an allocation during the running evaluation
    bool stopped_ = false;
    std::string fatalMessage_;
    std::vector<std::shared_ptr<const Native>> natives_;
    // While the heap is being made: every block it holds (the address of each), so that a heap whose making failed
    // half-way can be freed.
    std::unordered_set<std::uintptr_t>* making_ = nullptr;
};

// Turns duktape's internal string bytes (CESU-8 surrogate pairs, unpaired surrogates) into proper UTF-8.
std::string scriptTextToUtf8(std::string_view bytes);

}  // namespace platform
