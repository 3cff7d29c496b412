#include "platform/web/script_engine.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/runloop/clock.h"

#include <duktape.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>

using namespace platform;

namespace {

struct TextCase {
    const char* script;
    const char* text;
};
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.script; }

class ScriptEngineResults : public testing::TestWithParam<TextCase> {};

TEST_P(ScriptEngineResults, AnswerTheTextThePageWouldGive) {
    ScriptEngine engine;
    EXPECT_EQ(engine.evaluate(GetParam().script), GetParam().text) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptEngineResults,
    testing::Values(TextCase{"function f(x){return x*2}; f(4)", "8"}, TextCase{"undefined", ""},
                    TextCase{"null", ""}, TextCase{"void 0", ""}, TextCase{"'abc'", "abc"}, TextCase{"''", ""},
                    TextCase{"1/3", "0.3333333333333333"}, TextCase{"0.1+0.2", "0.30000000000000004"},
                    TextCase{"1e21", "1e+21"}, TextCase{"-0", "0"}, TextCase{"0/0", "NaN"},
                    TextCase{"-1/0", "-Infinity"}, TextCase{"2.5", "2.5"}, TextCase{"123456789012", "123456789012"},
                    TextCase{"true", "true"}, TextCase{"1 > 2", "false"}, TextCase{"({})", "[object Object]"},
                    TextCase{"[1,'a',null]", "1,a,"}, TextCase{"({toString: function(){return 'me'}})", "me"},
                    TextCase{"var x = 5", ""}, TextCase{"nosuch(1)", ""}, TextCase{"throw 'thrown'", ""},
                    TextCase{"function (", ""}, TextCase{"({toString: function(){throw new Error('no')}})", ""},
                    TextCase{"'caf\\u00e9 \\u4e2d'", "caf\xC3\xA9 \xE4\xB8\xAD"},
                    TextCase{"String.fromCharCode(0xd83d, 0xde00)", "\xF0\x9F\x98\x80"},
                    TextCase{"'\xF0\x9F\x98\x80'", "\xF0\x9F\x98\x80"},
                    TextCase{"'a' + String.fromCharCode(0xd800) + 'b'", "a\xEF\xBF\xBD" "b"}));

TEST(ScriptEngine, DeclarationsStayBetweenEvaluations) {
    ScriptEngine engine;
    EXPECT_EQ(engine.evaluate("function f(x){return x*2}"), "");
    EXPECT_EQ(engine.evaluate("var counter = 1; counter"), "1");
    EXPECT_EQ(engine.evaluate("f(4)"), "8");
    EXPECT_EQ(engine.evaluate("counter += 1"), "2");
    EXPECT_EQ(engine.evaluate("typeof g"), "undefined");
}

TEST(ScriptEngine, ErrorsAreDescribedWithTheirPlace) {
    ScriptEngine engine;
    ScriptResult result = engine.run("\n\nnosuch()", "page.js");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "");
    EXPECT_NE(result.error.find("ReferenceError"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("(page.js:3)"), std::string::npos) << result.error;

    result = engine.run("var = ;");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("SyntaxError"), std::string::npos) << result.error;

    result = engine.run("throw 42");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "42");

    // The engine goes on working after errors.
    EXPECT_TRUE(engine.run("1").ok);
}

TEST(ScriptEngine, NativeFunctionsReceiveAndReturnValues) {
    ScriptEngine engine;
    std::vector<ScriptValue> seen;
    engine.defineFunction("record", [&](std::span<const ScriptValue> arguments) {
        seen.assign(arguments.begin(), arguments.end());
        return ScriptValue("back");
    });
    EXPECT_EQ(engine.evaluate("record(undefined, null, true, 2.5, 'x\\u00e9', {}, [1,2]) + '!'"), "back!");
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_TRUE(seen[0].isUndefined());
    EXPECT_TRUE(seen[1].isNull());
    EXPECT_EQ(seen[2], ScriptValue(true));
    EXPECT_EQ(seen[3], ScriptValue(2.5));
    EXPECT_EQ(seen[4], ScriptValue("x\xC3\xA9"));
    EXPECT_EQ(seen[5], ScriptValue::object("[object Object]"));
    EXPECT_EQ(seen[6], ScriptValue::object("1,2"));

    engine.defineFunction("nothing", [](std::span<const ScriptValue>) { return ScriptValue(); });
    EXPECT_EQ(engine.evaluate("typeof nothing()"), "undefined");
    engine.defineFunction("answer", [](std::span<const ScriptValue>) { return ScriptValue(nullptr); });
    EXPECT_EQ(engine.evaluate("answer() === null"), "true");
}

TEST(ScriptEngine, NativeFailuresBecomeCatchableScriptErrors) {
    ScriptEngine engine;
    engine.defineFunction("typed", [](std::span<const ScriptValue>) -> ScriptValue {
        throw ScriptError{"TypeError", "bad type"};
    });
    engine.defineFunction("named", [](std::span<const ScriptValue>) -> ScriptValue {
        throw ScriptError{"SecurityError", "not allowed"};
    });
    engine.defineFunction("failing", [](std::span<const ScriptValue>) -> ScriptValue {
        throw std::runtime_error("disk on fire");
    });
    EXPECT_EQ(engine.evaluate("try { typed() } catch (e) { (e instanceof TypeError) + ' ' + e.message }"),
              "true bad type");
    EXPECT_EQ(engine.evaluate("try { named() } catch (e) { e.name + ': ' + e.message }"), "SecurityError: not allowed");
    EXPECT_EQ(engine.evaluate("try { failing() } catch (e) { String(e) }"), "Error: disk on fire");
    // Uncaught, they end the evaluation with "", and the error names the script's line that made the call (never a
    // file of the program's own sources).
    EXPECT_EQ(engine.evaluate("failing(); 'not reached'"), "");
    const struct {
        const char* script;
        const char* error;
    } uncaught[] = {
        {"var a = 1;\nfailing();", "Error: disk on fire (page.js:2)"},
        {"typed()", "TypeError: bad type (page.js:1)"},
        {"\n\nnamed()", "SecurityError: not allowed (page.js:3)"},
    };
    for (const auto& c : uncaught) EXPECT_EQ(engine.run(c.script, "page.js").error, c.error) << c.script;
}

// A method gets the number its object holds under the id property first, whatever it is called on; no number there,
// or no object, is NaN; a getter there that throws is the script's error.
TEST(ScriptEngine, AMethodGetsTheIdOfItsObjectFirst) {
    ScriptEngine engine;
    engine.defineMethod("describe", "__id", [](std::span<const ScriptValue> arguments) {
        std::string text = arguments[0].number() != arguments[0].number() ? "NaN" : format("%g", arguments[0].number());
        for (std::size_t i = 1; i < arguments.size(); ++i) text += "," + arguments[i].text() + format("%g", arguments[i].number());
        return ScriptValue(text);
    });
    struct Case {
        const char* script;
        const char* answer;
    } cases[] = {
        {"var a = { __id: 7, m: describe }; a.m(1, 'x')", "7,1,x0"},
        {"var P = { m: describe }; var b = Object.create(P); b.__id = 3; b.m()", "3"},
        {"({ __id: '7', m: describe }).m()", "NaN"},
        {"({ m: describe }).m()", "NaN"},
        {"describe(2)", "NaN,2"},
        {"describe.call(5)", "NaN"},
        {"var g = { m: describe }; Object.defineProperty(g, '__id', { get: function () { throw new Error('no id'); } });"
         "try { g.m() } catch (e) { String(e) }", "Error: no id"},
    };
    for (const Case& c : cases) EXPECT_EQ(engine.evaluate(c.script), c.answer) << c.script;
}

TEST(ScriptEngine, NativeCodeMayEvaluateAgainFromInsideAScript) {
    ScriptEngine engine;
    int depth = 0;
    engine.defineFunction("inner", [&](std::span<const ScriptValue> arguments) {
        ++depth;
        // The nested evaluation sees and changes the state of the outer one.
        std::string answer = engine.evaluate("state.push('inner " + arguments[0].text() + "'); " +
                                             (depth < 3 ? "inner('again')" : "'bottom'"));
        --depth;
        return ScriptValue("<" + answer + ">");
    });
    EXPECT_EQ(engine.evaluate("var state = ['outer']; var r = inner('first'); state.join('|') + ' ' + r"),
              "outer|inner first|inner again|inner again <<<bottom>>>");
    // A failing nested evaluation answers "" and leaves the outer one running.
    engine.defineFunction("broken", [&](std::span<const ScriptValue>) { return ScriptValue(engine.evaluate("nosuch()")); });
    EXPECT_EQ(engine.evaluate("'[' + broken() + ']'"), "[]");
}

// A script that only calls a page function with one quoted text is run without compiling it (native code hands pages
// megabytes that way). It must be indistinguishable from the compiled script: each case runs as written and as
// "0,<script>" (which is always compiled), and both must answer the same, fail the same, and hand the function the
// same string. `quick` says whether the written form skips the compiler: the page's function then sees no eval frame
// below its own in its stack.
struct TextCallCase {
    std::string script;
    bool quick;
};
void PrintTo(const TextCallCase& c, std::ostream* out) { *out << c.script; }

class TextCalls : public testing::TestWithParam<TextCallCase> {};

TEST_P(TextCalls, AnswerAsTheCompiledScriptWould) {
    ScriptEngine engine;
    ASSERT_TRUE(engine.run("var seen = [], frames = [];"
                           "function f(t) { seen.push(t); frames.push(new Error().stack.split('\\n').length);"
                           "                return t.length + ':' + t; }"
                           "function thrower(t) { f(t); throw new TypeError('no ' + t); }"
                           "var notFunction = 5, $_f0 = f;",
                           "page.js")
                    .ok);
    engine.defineFunction("native", [](std::span<const ScriptValue> arguments) {
        return ScriptValue("native " + arguments[0].text());
    });
    const std::string& script = GetParam().script;
    const ScriptResult written = engine.run(script, "call");
    const ScriptResult compiled = engine.run("0," + script, "call");
    EXPECT_EQ(written.ok, compiled.ok);
    EXPECT_EQ(written.text, compiled.text);
    EXPECT_EQ(written.error, compiled.error);
    // Each form called the function equally often, with the same strings.
    EXPECT_EQ(engine.evaluate("(function () { var half = seen.length / 2; if (half !== Math.floor(half)) return false;"
                              "  for (var i = 0; i < half; i++) if (seen[i] !== seen[half + i]) return false;"
                              "  return true; })()"),
              "true");
    if (engine.evaluate("seen.length") == "2")
        EXPECT_EQ(engine.evaluate("frames[0] < frames[1]"), GetParam().quick ? "true" : "false");
    else
        EXPECT_FALSE(GetParam().quick);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextCalls,
    testing::Values(
        // Read without compiling: both quotes, with and without ";", escapes, characters and the other quote.
        TextCallCase{"f(\"[{'id':1,'count':1}]\");", true}, TextCallCase{"f('plain')", true},
        TextCallCase{"f(\"\")", true}, TextCallCase{"f('say \"hi\"')", true}, TextCallCase{"f(\"it's\")", true},
        TextCallCase{R"(f("a\"b\\c\n\r\t\b\f\v\/<\/d\'"))", true},
        TextCallCase{R"(f("\u00e9\u4E2D\uD83D\uDE00\ud800 \u0000x\u2028"))", true},
        TextCallCase{"f(\"caf\xC3\xA9 \xE4\xB8\xAD \x7F\")", true}, TextCallCase{"$_f0(\"x\")", true},
        // Compiled as usual: what the reader does not take exactly as the compiler does.
        TextCallCase{"f(\"\xF0\x9F\x98\x80\")", false}, TextCallCase{"f(\"\xE2\x80\xA8\")", false},
        TextCallCase{"f(\"\xC3\")", false}, TextCallCase{"f(\"\xED\xA0\x80\")", false},
        TextCallCase{R"(f("\x41\0\101"))", false}, TextCallCase{"f(\"a\\\nb\")", false},
        TextCallCase{"f(\"a\nb\")", false}, TextCallCase{"f(\"a\\\")", false}, TextCallCase{R"(f("\u12"))", false},
        TextCallCase{"f(\"a\")+f(\"b\")", false}, TextCallCase{"f('a');f('b')", false},
        TextCallCase{"f (\"x\")", false}, TextCallCase{" f(\"x\")", false}, TextCallCase{"f(\"x\"", false},
        // Not a function written in script: compiled, so the errors and the native's answer are the compiler's.
        TextCallCase{"nosuch(\"x\")", false}, TextCallCase{"notFunction(\"x\")", false},
        TextCallCase{"native(\"x\")", false}, TextCallCase{"typeof(\"x\")", false}, TextCallCase{"eval(\"1+1\")", false},
        // A function that throws fails the same way, its error's place included.
        TextCallCase{"thrower(\"x\")", true}));

TEST(ScriptEngine, KeptFunctionsCanBeCalledFromNativeCode) {
    ScriptEngine engine;
    engine.defineKeeper("keep");
    engine.evaluate("keep('add', function (a, b) { return a + b; }); delete this.keep;");
    ScriptValue arguments[] = {ScriptValue(2), ScriptValue(3)};
    EXPECT_EQ(engine.callKept("add", arguments).text, "5");
    EXPECT_EQ(engine.evaluate("typeof keep"), "undefined");  // out of the page's reach now
    ScriptResult missing = engine.callKept("none");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("none"), std::string::npos);
    engine.evaluate("var keep2 = keep;");
}

TEST(ScriptEngine, AFatalErrorStopsOnlyThatEngineAndNeverTheProcess) {
    ScriptEngine engine;
    ScriptEngine other;
    engine.defineFunction("explode", [&](std::span<const ScriptValue>) -> ScriptValue {
        duk_fatal(engine.context(), "forced fatal error");
        return {};
    });
    // The fatal error happens two evaluations deep; the outermost one answers the error.
    engine.defineFunction("nested", [&](std::span<const ScriptValue>) {
        return ScriptValue(engine.evaluate("explode(); 'not reached'"));
    });
    EXPECT_EQ(other.evaluate("var kept = 'still here'; kept"), "still here");
    ScriptResult result = engine.run("nested(); 'not reached either'");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "");
    EXPECT_NE(result.error.find("forced fatal error"), std::string::npos) << result.error;
    EXPECT_TRUE(engine.stopped());
    EXPECT_EQ(engine.fatalMessage(), "forced fatal error");
    EXPECT_EQ(engine.evaluate("1 + 1"), "");
    EXPECT_FALSE(engine.run("1 + 1").ok);
    EXPECT_EQ(other.evaluate("kept"), "still here");
}

TEST(ScriptEngine, RunawayMemoryAndRecursionEndInAnErrorNotACrash) {
    constexpr std::size_t kLimit = 2u * 1024 * 1024;
    ScriptEngine engine(kLimit);
    ScriptResult grow = engine.run("(function () { var s = 'x', all = []; for (;;) { s = s + s; all.push(s + '.'); } })()");
    EXPECT_FALSE(grow.ok);
    EXPECT_NE(grow.error.find("alloc failed"), std::string::npos) << grow.error;
    EXPECT_LE(engine.memoryUsed(), kLimit);
    // A script may catch it, and the engine goes on once the garbage is gone.
    EXPECT_EQ(engine.evaluate("try { var b = ['y']; for (;;) b.push(b[b.length - 1] + b[b.length - 1]); } catch (e) "
                              "{ b = null; 'caught ' + e.message }"),
              "caught alloc failed");
    EXPECT_EQ(engine.evaluate("6 * 7"), "42");

    ScriptResult deep = engine.run("function r(n) { return r(n + 1) + 1; } r(0)");
    EXPECT_FALSE(deep.ok);
    EXPECT_NE(deep.error.find("RangeError"), std::string::npos) << deep.error;
    EXPECT_EQ(engine.evaluate("'alive'"), "alive");
}

// An engine whose making runs out of memory (its budget too small for its heap and built-in objects, as when the
// process is out of address space) is refused with a log line and std::bad_alloc, having freed what it had made (the
// sanitizer build would report the rest); one made with what little room is left, whose native functions then cannot
// be defined, is stopped by a fatal error. Neither recurses on the error it cannot describe until the stack overflows.
TEST(ScriptEngine, AnEngineWithoutMemoryIsRefusedOrStoppedNeverACrash) {
    const std::size_t whole = ScriptEngine().memoryUsed();
    ASSERT_GT(whole, 0u);
    LogCapture log;
    int refused = 0, made = 0;
    // Every 1 KiB of budget up to what a new engine holds, and a few beyond.
    for (std::size_t budget = 0; budget <= whole + 8 * 1024; budget += 1024) {
        SCOPED_TRACE(budget);
        try {
            ScriptEngine engine(budget);
            ++made;
            EXPECT_LE(engine.memoryUsed(), budget);
            engine.defineKeeper("keep");
            for (int i = 0; i < 2000 && !engine.stopped(); ++i) {
                engine.defineFunction("f" + std::to_string(i),
                                      [](std::span<const ScriptValue>) { return ScriptValue(); });
            }
            if (engine.stopped()) {
                EXPECT_NE(engine.fatalMessage().find("uncaught"), std::string::npos) << engine.fatalMessage();
                EXPECT_EQ(engine.evaluate("1 + 1"), "");
            }
        } catch (const std::bad_alloc&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(made, 0);
    std::vector<std::string> refusals;
    for (const auto& line : log.messages("script"))
        if (line.rfind("cannot make a script engine ", 0) == 0) refusals.push_back(line);
    ASSERT_EQ(refusals.size(), std::size_t(refused));
    EXPECT_EQ(refusals[0].rfind("cannot make a script engine (budget 0 KiB): ", 0), 0u) << refusals[0];
    EXPECT_EQ(ScriptEngine().evaluate("6 * 7"), "42");
}

// Letting go of a heap costs what it holds, however its objects are linked: a chain of arrays nested from the outside
// in (each new array put into the one made before it) went through the whole heap again for every 256 levels when
// marked, so letting go of a page holding a million levels blocked for minutes. Both directions of the same chain now
// go alike (thread CPU time, so the machine's load does not count). At 200,000 levels the old marking takes seconds
// where either direction now takes hundredths, so the bound fails it by far on a machine of any speed.
TEST(ScriptEngine, LettingGoOfADeepChainCostsWhatItHolds) {
    constexpr int kLevels = 200000;
    auto teardownSeconds = [](const char* build) {
        auto engine = std::make_unique<ScriptEngine>();
        const ScriptResult built = engine->run(build);
        EXPECT_TRUE(built.ok) << built.error;
        const double start = threadCpuSeconds();
        engine.reset();
        return threadCpuSeconds() - start;
    };
    const std::string levels = std::to_string(kLevels);
    // Inside out: the newest array holds the one before it.
    const double insideOut =
        teardownSeconds(("var a = []; for (var i = 0; i < " + levels + "; i++) a = [a]; 0").c_str());
    // Outside in: each array holds the newer one.
    const double outsideIn = teardownSeconds(
        ("var root = [], at = root; for (var i = 0; i < " + levels + "; i++) { var next = []; at.push(next); at = next; } 0")
            .c_str());
    EXPECT_LT(outsideIn, 4 * insideOut + 0.05) << "inside out " << insideOut << " s, outside in " << outsideIn << " s";
}

// A short budget for the endless scripts; the default comes back afterwards.
class ScriptEngineTimeLimit : public testing::Test {
protected:
    void SetUp() override { ScriptEngine::setTimeLimit(0.2); }
    void TearDown() override { ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit); }
};

TEST_F(ScriptEngineTimeLimit, AScriptPastItsBudgetIsStoppedAndTheEngineGoesOn) {
    EXPECT_EQ(ScriptEngine::timeLimit(), 0.2);
    ScriptEngine engine;
    LogCapture log;
    engine.defineFunction("nested", [&](std::span<const ScriptValue> arguments) {
        return ScriptValue(engine.evaluate(arguments[0].text()));
    });
    engine.defineKeeper("keep");
    engine.evaluate("keep('spin', function () { for (;;) {} });");
    const struct {
        const char* name;
        std::function<ScriptResult()> run;
    } cases[] = {
        // A tail call runs as a loop inside the engine: no call-depth limit ever ends it.
        {"tail call", [&] { return engine.run("(function f() { return f(); })()"); }},
        {"loop kept alive by catch",
         [&] { return engine.run("for (;;) { try { for (;;) {} } catch (e) { var caught = e; } }"); }},
        {"nested evaluation", [&] { return engine.run("nested('while (true) {}'); 'not reached'"); }},
        {"kept function", [&] { return engine.callKept("spin"); }},
        // Calls of script functions ask the clock once in so many calls; such a loop is stopped like any other.
        {"loop of calls",
         [&] { return engine.run("function next(n) { return n + 1; } for (var i = 0;; i = next(i)) {}"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        ScriptResult result = c.run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.text, "");
        EXPECT_NE(result.error.find("execution timeout"), std::string::npos) << result.error;
        auto lines = log.messages("script");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("time budget of 0.2 s"), std::string::npos) << lines[0];
        EXPECT_EQ(engine.evaluate("'alive ' + (6 * 7)"), "alive 42");
        EXPECT_FALSE(engine.stopped());
    }
    // Each evaluation has its own budget: short ones that add up to more than one budget (of this thread's CPU time,
    // which the budget counts) all finish.
    const double start = platform::threadCpuSeconds();
    for (int i = 0; i < 100000 && platform::threadCpuSeconds() - start < 0.5; ++i)
        ASSERT_EQ(engine.evaluate("var n = 0; for (var k = 0; k < 20000; k++) n += k; n"), "199990000");
}

// The budget counts the time a script runs, not the time its thread waits: an evaluation whose thread waited before
// the CPU clock was first read (here blocked in a native call for three times the budget, as a thread descheduled on
// a busy machine waits) finishes, and one that goes on running after such a wait is still stopped.
TEST_F(ScriptEngineTimeLimit, TheTimeAThreadWaitsIsNotCountedAsTimeItRan) {
    ScriptEngine::setTimeLimit(0.1);
    ScriptEngine engine;
    engine.defineFunction("wait", [](std::span<const ScriptValue>) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a wait that uses no CPU time
        return ScriptValue();
    });
    const ScriptResult waited = engine.run("wait(); function f(k) { return k; } var n = 0; for (var k = 0; k < 1000; k++) n += f(k); n");
    EXPECT_TRUE(waited.ok) << waited.error;
    EXPECT_EQ(waited.text, "499500");
    const ScriptResult spun = engine.run("wait(); for (;;) {}");
    EXPECT_FALSE(spun.ok);
    EXPECT_TRUE(spun.timedOut);
}

// Every CPU second the thread spends from the start of the evaluation counts, a native call's included: one long
// native call made at once (as a draw of a big canvas is), before the budget was first asked, stops the script at
// the next question. (With only the real time before the CPU clock's first reading counted, and that capped, such a
// script ran on and ended as if within its budget.) With the test above, which fails when the time a thread waits is
// counted, this pins the budget to the thread's CPU time from the evaluation's start.
TEST_F(ScriptEngineTimeLimit, ALongNativeCallAtTheStartCountsAgainstTheBudget) {
    ScriptEngine::setTimeLimit(0.1);
    ScriptEngine engine;
    engine.defineFunction("burn", [](std::span<const ScriptValue>) {
        const double until = threadCpuSeconds() + 0.3;  // three times the budget, of this thread's CPU time
        while (threadCpuSeconds() < until) {
        }
        return ScriptValue();
    });
    const ScriptResult burnt =
        engine.run("burn(); function f(k) { return k; } var n = 0; for (var k = 0; k < 1000; k++) n += f(k); n");
    EXPECT_FALSE(burnt.ok) << burnt.text;
    EXPECT_TRUE(burnt.timedOut);
    // The next evaluation has its budget whole.
    EXPECT_EQ(engine.evaluate("6 * 7"), "42");
}

// A run with a budget of its own (the platform's own scripts) is held to that budget, never to the one set for page
// scripts: a script that uses 50 ms of this thread's CPU time (as the budget counts it) finishes under a page-script
// budget of 1 ms, where a plain run of it is stopped; one that never ends is stopped at its own budget, said as time.
// A script's own error is never taken for time.
TEST_F(ScriptEngineTimeLimit, ARunWithItsOwnBudgetIsNotHeldToThePageScriptBudget) {
    ScriptEngine::setTimeLimit(0.001);
    ScriptEngine engine;
    engine.defineFunction("cpu", [](std::span<const ScriptValue>) { return ScriptValue(threadCpuSeconds()); });
    const char* spin = "var until = cpu() + 0.05; while (cpu() < until) {} 'done'";
    LogCapture log;
    const ScriptResult own = engine.run(spin, "own", 1.0);
    EXPECT_TRUE(own.ok) << own.error;
    EXPECT_EQ(own.text, "done");
    EXPECT_FALSE(own.timedOut);
    EXPECT_TRUE(log.messages("script").empty());

    const ScriptResult page = engine.run(spin);
    EXPECT_FALSE(page.ok);
    EXPECT_TRUE(page.timedOut);
    auto lines = log.messages("script");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("time budget of 0.001 s"), std::string::npos) << lines[0];

    log.clear();
    const ScriptResult endless = engine.run("for (;;) {}", "own", 0.1);
    EXPECT_FALSE(endless.ok);
    EXPECT_TRUE(endless.timedOut);
    EXPECT_NE(endless.error.find("execution timeout"), std::string::npos) << endless.error;
    lines = log.messages("script");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("time budget of 0.1 s"), std::string::npos) << lines[0];

    const ScriptResult thrown = engine.run("throw new RangeError('execution timeout')", "own", 1.0);
    EXPECT_FALSE(thrown.ok);
    EXPECT_FALSE(thrown.timedOut);
    // (Asked under the default budget: under one of 1 ms even this may be stopped on a busy machine, where the
    // thread can wait longer than that before its first instruction.)
    ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
    EXPECT_EQ(engine.evaluate("'alive ' + (6 * 7)"), "alive 42");
}

// The time a script spends inside built-in functions counts as much as its own instructions: a loop of long calls, or
// one call that would run for minutes, is stopped within twice the budget with the same error and log line as an
// endless loop, and the engine goes on. Each case's data is made first, under the default budget; every case would
// run far past twice the budget if the engine asked the budget only between instructions. CPU time of this thread
// measures the overrun, as the budget does. The budget is long beside what the engine cannot break off (a pass of
// its collector over the 64 MiB heap, the unwinding after the stop), which on a busy machine in the sanitized build
// takes up to a few tenths of a second: with a budget of 0.1 s, 15 runs in 20 went past 0.2 s there.
TEST_F(ScriptEngineTimeLimit, TimeSpentInsideBuiltInFunctionsCountsAgainstTheBudget) {
    const struct {
        const char* name;
        const char* data;    // made under the default budget
        const char* script;  // made to run past the short one
    } cases[] = {
        // A join is one instruction, however long the array.
        {"loop of joins", "var a = []; for (var i = 0; i < 20000; i++) a.push('item' + i);", "for (;;) a.join(',');"},
        {"loop of array searches", "var a = 'x,'.repeat(1 << 18).split(',');", "for (;;) a.indexOf('y');"},
        // Concatenations are instructions without calls; the allocator brings the check forward.
        {"loop of concatenations", "var s = 'x'.repeat(1 << 21);", "for (;;) { var t = s + s; }"},
        {"string growth, caught", "", "for (;;) { try { var g = 'x'; for (;;) g += g; } catch (e) {} }"},
        {"loop of repeats", "", "for (;;) 'ab'.repeat(1 << 21);"},
        // A sort of strings compares them without any call.
        {"loop of sorts", "var a = []; for (var i = 0; i < 200000; i++) a.push('k' + (i * 7919 % 200003));",
         "for (;;) a.sort();"},
        {"loop of comparisons", "var x = 'c'.repeat(1 << 22), y = x + 'd';", "for (;;) x < y;"},
        {"loop of stringify", "var o = []; for (var i = 0; i < 20000; i++) o.push({n: i, t: 'text ' + i});",
         "for (;;) JSON.stringify(o);"},
        {"loop of parse", "var j = JSON.stringify(o);", "for (;;) JSON.parse(j);"},
        // Single calls that would run for minutes: a search for a long text that almost matches everywhere...
        {"search", "var h = 'a'.repeat(1 << 22), n = 'a'.repeat(1 << 16) + 'b';", "h.indexOf(n);"},
        {"split", "var h = 'a'.repeat(1 << 22), n = 'a'.repeat(1 << 16) + 'b';", "h.split(n);"},
        {"replace", "var h = 'a'.repeat(1 << 22), n = 'a'.repeat(1 << 16) + 'b';",
         "h.replace(n, '');"},
        // ...a regular expression that backtracks, and a walk over the indexes of an array with a huge length.
        {"backtracking", "var h = 'a'.repeat(40);", "/(a|aa)*c/.test(h);"},
        {"sparse array", "var a = {length: 2147483647};", "Array.prototype.indexOf.call(a, 1);"},
    };
    ScriptEngine engine(64u * 1024 * 1024);
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
        ASSERT_TRUE(engine.run(c.data).ok);
        ScriptEngine::setTimeLimit(0.5);
        log.clear();
        const double start = threadCpuSeconds();
        ScriptResult result = engine.run(c.script);
        const double used = threadCpuSeconds() - start;
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("RangeError: execution timeout"), std::string::npos) << result.error;
        EXPECT_LT(used, 1.0);
        auto lines = log.messages("script");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("ran past its time budget of 0.5 s"), std::string::npos) << lines[0];
        EXPECT_EQ(engine.evaluate("'alive ' + (6 * 7)"), "alive 42");
    }
}

// A script that fills its heap to the last byte gets its error in words, never the engine's fixed "double error" (the
// engine makes the error, and describes the outcome, from a reserve past the heap's budget), and the log says the heap
// was at its limit. A function that goes on asking for more there, every allocation failing after the engine has gone
// through the whole heap for garbage, is stopped within twice its budget like any other script, and the engine goes on
// once the page lets go of what it holds. (With the heap that full not even a new script compiles: the functions are
// kept beforehand, and room is made for the errors the failing one catches.)
TEST_F(ScriptEngineTimeLimit, AScriptThatFillsItsHeapIsToldSoAndStoppedInTime) {
    constexpr std::size_t kLimit = 16u * 1024 * 1024;
    ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
    ScriptEngine engine(kLimit);
    engine.defineKeeper("keepFunction");
    ASSERT_TRUE(engine.run("var keep = [], n = 0;"
                           "keepFunction('trim', function () { keep.length -= 2000; });"
                           "keepFunction('grow', function () {"
                           "    for (;;) { try { keep.push('x'.repeat(1 << 20)); } catch (e) {} } });"
                           "keepFunction('release', function () { keep = null; return 'released'; });")
                    .ok);
    LogCapture log;
    // Objects first, then every smaller piece that still fits, so that nothing is left for an error object.
    ScriptResult full = engine.run("try { for (;;) keep.push({}); } catch (e) {}"
                                   "try { for (;;) keep.push('s' + n++); } catch (e) {}"
                                   "for (;;) keep[n++ % 1000] = [keep[n % 1000]];");
    EXPECT_FALSE(full.ok);
    EXPECT_NE(full.error.find("Error: alloc failed"), std::string::npos) << full.error;
    auto lines = log.messages("script");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("heap at its limit of 16 MiB: Error: alloc failed"), std::string::npos) << lines[0];

    ASSERT_TRUE(engine.callKept("trim").ok);
    // A budget long beside one pass of the collector through the full heap (tens of milliseconds in the sanitized
    // build on a busy machine), which the engine cannot break off: the budget is asked between passes.
    ScriptEngine::setTimeLimit(0.4);
    log.clear();
    const double start = threadCpuSeconds();
    ScriptResult stopped = engine.callKept("grow");
    const double used = threadCpuSeconds() - start;
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.error.find("RangeError: execution timeout"), std::string::npos) << stopped.error;
    EXPECT_LT(used, 0.8);
    lines = log.messages("script");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("ran past its time budget of 0.4 s"), std::string::npos) << lines[0];

    ScriptEngine::setTimeLimit(ScriptEngine::kDefaultTimeLimit);
    EXPECT_EQ(engine.callKept("release").text, "released");
    EXPECT_EQ(engine.evaluate("'alive ' + (6 * 7)"), "alive 42");
    EXPECT_LE(engine.memoryUsed(), kLimit);
}

TEST(ScriptTextToUtf8, RepairsSurrogatesAndMalformedBytes) {
    EXPECT_EQ(scriptTextToUtf8("plain \xC3\xA9"), "plain \xC3\xA9");
    EXPECT_EQ(scriptTextToUtf8("\xED\xA0\xBD\xED\xB8\x80"), "\xF0\x9F\x98\x80");  // a CESU-8 pair
    EXPECT_EQ(scriptTextToUtf8("\xED\xB8\x80"), "\xEF\xBF\xBD");                  // a lone low surrogate
    EXPECT_EQ(scriptTextToUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(scriptTextToUtf8("\xED\x9F\xBF"), "\xED\x9F\xBF");  // U+D7FF is an ordinary character
}

}  // namespace
