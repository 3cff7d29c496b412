// Holds the script engine's quick path for scripts that only call a page function with one quoted text (run without
// compiling) against the compiler: for any literal, in either quote, the script as written and the same script
// compiled ("0," in front, which the quick path never takes) must answer alike, fail alike, and hand the function
// the very same string. Each form runs in an engine of its own, since a literal may hold script that changes globals.
#include "platform/web/script_engine.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// What a run did: its result, the kind of its error, and every value the page function received, written as its type
// and its UTF-16 code units in hexadecimal (exact, lone surrogates included).
struct Run {
    bool ok;
    std::string text, errorKind, received;
    bool operator==(const Run&) const = default;
};

Run run(const std::string& script) {
    platform::ScriptEngine engine;
    // The two runs must not differ by chance: no random numbers, no clock.
    if (!engine.run("Math.random = function () { return 0.25; }; Date = null; var seen = [];"
                    "function f(t) {"
                    "  var units = [];"
                    "  if (typeof t === 'string') for (var i = 0; i < t.length; i++) units.push(t.charCodeAt(i).toString(16));"
                    "  seen.push(typeof t + ':' + (typeof t === 'string' ? units.join(' ') : String(t)));"
                    "  return t.length + ':' + t;"
                    "}")
             .ok)
        __builtin_trap();
    const platform::ScriptResult result = engine.run(script);
    // Errors are compared by kind: when the quick path declines, both forms are compiled, and a literal the compiler
    // cannot decode is reported at a line that depends on what stands before it.
    return {result.ok, result.text, result.error.substr(0, result.error.find(':')), engine.evaluate("seen.join('|')")};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool limited = (platform::ScriptEngine::setTimeLimit(0.1), true);  // a literal may hold endless script
    (void)limited;
    const std::string literal(reinterpret_cast<const char*>(data), size);
    for (const char quote : {'"', '\''}) {
        const std::string script = "f(" + std::string(1, quote) + literal + std::string(1, quote) + ");";
        if (!(run(script) == run("0," + script))) __builtin_trap();
    }
    return 0;
}
