#include "platform/web/script_engine.h"

#include "platform/core/format.h"
#include "platform/core/log.h"
#include "platform/core/planted_state.h"
#include "platform/core/text.h"
#include "platform/runloop/clock.h"

#include <duktape.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace platform {

// Thrown by the engine's fatal-error handler. Deliberately not a std::exception: native functions turn ordinary
// exceptions into script errors, but this one must unwind to the outermost evaluation of its engine.
struct ScriptEngine::Fatal {
    ScriptEngine* engine;
    std::string message;
};

struct ScriptEngine::Native {
    NativeFunction function;
    std::string idProperty;  // for a method (defineMethod): the property of `this` that holds its id
    void* idKey = nullptr;   // that property's name as the heap holds it (kept by the function itself)
};

namespace {

constexpr const char* kKeptPrefix = "kept:";
constexpr std::size_t kMaxNatives = 32767;  // a function's "magic" number is a signed 16-bit value

// Every allocation carries its size in front, so that the heap's budget can be kept.
struct alignas(16) AllocationHeader {
    std::size_t size;
};
// What a block costs the process besides its bytes, counted against the heap's budget: the header in front of it and
// about as much again that the system's allocator keeps beside it. A heap of small objects uses as much memory as its
// budget says, not half as much again.
constexpr std::size_t kBlockOverhead = 2 * sizeof(AllocationHeader);
// How far past its budget the heap may go to make the error that stops a script and to describe the outcome.
constexpr std::size_t kErrorReserve = 256u * 1024;

std::atomic<double> timeLimitSeconds{ScriptEngine::kDefaultTimeLimit};
std::atomic<double> environmentTimeLimitSeconds{ScriptEngine::kEnvironmentTimeLimit};
std::atomic<std::size_t> defaultMemoryBudget{ScriptEngine::kDefaultMemoryLimit};

// A clock's time, in seconds.
double clockSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Monotonic real time as the kernel last ticked it (a few milliseconds behind at most), read without entering the
// kernel and cheaper than the precise clock: the budget is asked at every function call.
double coarseSeconds() { return clockSeconds(CLOCK_MONOTONIC_COARSE); }

// Every this many bytes the heap allocates, the allocator asks the budget too (see chargeAllocation).
constexpr std::size_t kBytesPerCheck = 1u << 20;
// Blocks (or growths) of this size and more have their pages touched, in steps between those questions, before the
// engine writes them; a page is the step of that touching.
constexpr std::size_t kTouchFrom = 256u * 1024;
constexpr std::size_t kPageSize = 4096;

// ---- Text ----

// Decodes one character of duktape's extended UTF-8 (which also writes surrogates as three-byte sequences). Returns
// the number of bytes used (at least 1); `cp` is U+FFFD for a malformed byte.
std::size_t decodeExtended(std::string_view s, std::size_t i, std::uint32_t& cp) {
    auto byte = static_cast<unsigned char>(s[i]);
    std::size_t length;
    std::uint32_t value;
    if (byte < 0x80) {
        cp = byte;
        return 1;
    } else if ((byte & 0xE0) == 0xC0) {
        length = 2;
        value = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        value = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        value = byte & 0x07;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    if (i + length > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(s[i + k]);
        if ((next & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF) {
        cp = 0xFFFD;
        return 1;
    }
    cp = value;
    return length;
}

std::string stringAt(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* bytes = duk_get_lstring(ctx, index, &length);
    return bytes ? scriptTextToUtf8(std::string_view(bytes, length)) : std::string();
}

// ---- Calls that hand a page one text ----
//
// Native code hands a page its data as a script that only calls a page function with one quoted text, such as
// "initHistoryList(\"[...]\");", and the text can be megabytes long. Compiling such a script reads the whole literal
// through the engine's lexer and grows its buffer step by step; a script of exactly that shape is instead read here
// and the function called with the text. The text is made byte for byte as the compiler makes it, so the page cannot
// tell the difference; any script or literal this reader does not take exactly as the compiler would is compiled as
// usual.

// Words that may stand before "(" but are not a plain function name: keywords, literals and "eval" (a direct eval
// call is scoped differently from a call made from native code).
bool isReservedName(std::string_view name) {
    static constexpr std::string_view kWords[] = {
        "break",   "case",      "catch",   "class",    "const",     "continue",   "debugger", "default", "delete",
        "do",      "else",      "enum",    "eval",     "export",    "extends",    "false",    "finally", "for",
        "function", "if",       "implements", "import", "in",       "instanceof", "interface", "let",    "new",
        "null",    "package",   "private", "protected", "public",   "return",     "static",   "super",   "switch",
        "this",    "throw",     "true",    "try",      "typeof",    "var",        "void",     "while",   "with",
        "yield"};
    for (std::string_view word : kWords)
        if (name == word) return true;
    return false;
}

bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }

// A script of the form name("text") or name('text'), with or without a closing ";" and nothing else around it.
struct TextCall {
    std::string_view name;
    std::string_view literal;  // between the quotes, as written
};

std::optional<TextCall> textCallOf(std::string_view source) {
    std::size_t n = 0;
    if (source.empty() || !isNameStart(source[0])) return std::nullopt;
    while (n < source.size() && isNamePart(source[n])) ++n;
    std::string_view rest = source.substr(n);
    if (rest.ends_with(';')) rest.remove_suffix(1);
    if (rest.size() < 4 || rest[0] != '(' || rest.back() != ')') return std::nullopt;
    const char quote = rest[1];
    if ((quote != '"' && quote != '\'') || rest[rest.size() - 2] != quote) return std::nullopt;
    TextCall call{source.substr(0, n), rest.substr(2, rest.size() - 4)};
    if (isReservedName(call.name)) return std::nullopt;
    // The literal must hold no quote of its kind unescaped; the reader below refuses one, so "f('a')+('b')" is
    // compiled.
    return call;
}

// Whether any of the eight bytes in `word` is below 0x20, at or above 0x80, a backslash or `quote`: the bytes the
// reader must look at one by one (a text of plain characters is passed over eight bytes at a time).
bool holdsSpecialByte(std::uint64_t word, char quote) {
    return wordHoldsByteBelowOrHigh(word, 0x20) || wordHoldsByte(word, '\\') ||
           wordHoldsByte(word, static_cast<unsigned char>(quote));
}

// Reads a literal's text into the engine's internal form. Answers false for anything it does not take exactly as the
// compiler does (the caller then compiles the script): a bare quote of the literal's kind, a line break or other
// control character, an escape other than \\ \' \" \n \r \t \b \f \v \/ and \uXXXX, and UTF-8 other than well-formed
// two- and three-byte characters (no surrogates, no U+2028/U+2029). `plain` tells whether the text needed no change,
// so the caller can hand over the literal itself.
bool readLiteral(std::string_view literal, char quote, std::string& out, bool& plain) {
    plain = true;
    std::size_t i = 0, copied = 0;
    auto flush = [&](std::size_t upTo) {
        if (plain) return;
        out.append(literal, copied, upTo - copied);
    };
    while (i < literal.size()) {
        while (i + 8 <= literal.size() && !holdsSpecialByte(readWord(literal.data() + i), quote)) i += 8;
        if (i >= literal.size()) break;
        const auto byte = static_cast<unsigned char>(literal[i]);
        if (byte >= 0x20 && byte < 0x80 && byte != '\\' && byte != static_cast<unsigned char>(quote)) {
            ++i;
            continue;
        }
        if (byte == '\\') {
            if (plain) {
                plain = false;
                out.assign(literal.substr(0, i));
            } else {
                flush(i);
            }
            if (i + 1 >= literal.size()) return false;
            const char escaped = literal[i + 1];
            char simple = 0;
            switch (escaped) {
                case '\\': simple = '\\'; break;
                case '\'': simple = '\''; break;
                case '"': simple = '"'; break;
                case '/': simple = '/'; break;
                case 'n': simple = '\n'; break;
                case 'r': simple = '\r'; break;
                case 't': simple = '\t'; break;
                case 'b': simple = '\b'; break;
                case 'f': simple = '\f'; break;
                case 'v': simple = '\v'; break;
                default: break;
            }
            if (simple != 0) {
                out += simple;
                i += 2;
            } else if (escaped == 'u' && i + 6 <= literal.size()) {
                std::uint32_t unit = 0;
                for (std::size_t k = 2; k < 6; ++k) {
                    const int digit = hexDigitValue(literal[i + k]);
                    if (digit < 0) return false;
                    unit = (unit << 4) | static_cast<std::uint32_t>(digit);
                }
                appendUtf8(out, unit);  // a surrogate unit in its three-byte form, as the engine keeps it
                i += 6;
            } else {
                return false;
            }
            copied = i;
            continue;
        }
        if (byte < 0x80) return false;  // a control character or the literal's own quote
        std::uint32_t cp = 0;
        const std::size_t length = decodeExtended(literal, i, cp);
        if (length < 2 || length > 3 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0x2028 || cp == 0x2029) return false;
        i += length;
    }
    flush(literal.size());
    return true;
}

// ---- Protected helpers. They run inside duk_safe_call and hold no C++ objects, because a duktape error leaves
// them by longjmp. ----

// [ value ] -> [ text ]: "" for undefined and null, String(value) otherwise.
duk_ret_t resultTextUnsafe(duk_context* ctx, void*) {
    if (duk_is_null_or_undefined(ctx, -1)) {
        duk_push_string(ctx, "");
    } else {
        duk_dup(ctx, -1);
        duk_to_string(ctx, -1);
    }
    return 1;
}

// [ error ] -> [ description ]: String(error), plus " (file:line)" when the error knows where it was thrown.
duk_ret_t errorTextUnsafe(duk_context* ctx, void*) {
    duk_idx_t error = duk_normalize_index(ctx, -1);
    duk_dup(ctx, error);
    duk_to_string(ctx, -1);
    if (duk_is_object(ctx, error)) {
        duk_get_prop_string(ctx, error, "fileName");
        duk_get_prop_string(ctx, error, "lineNumber");
        if (duk_is_string(ctx, -2) && duk_is_number(ctx, -1)) {
            duk_push_sprintf(ctx, "%s (%s:%ld)", duk_get_string(ctx, -3), duk_get_string(ctx, -2),
                             static_cast<long>(duk_get_int(ctx, -1)));
            return 1;
        }
        duk_pop_2(ctx);
    }
    return 1;
}

// [ ] -> [ result ]: calls the global function `name` with `text` (the engine's internal form), as the script
// name("text") would, unless `name` is not a function written in script: then answers nothing and sets `fallBack`.
struct TextCallFrame {
    std::string_view name;
    std::string_view text;
    bool fallBack;
};

duk_ret_t textCallUnsafe(duk_context* ctx, void* udata) {
    auto* frame = static_cast<TextCallFrame*>(udata);
    if (!duk_get_global_lstring(ctx, frame->name.data(), frame->name.size()) || !duk_is_ecmascript_function(ctx, -1)) {
        frame->fallBack = true;
        return 0;
    }
    duk_push_lstring(ctx, frame->text.data(), frame->text.size());
    duk_call(ctx, 1);
    return 1;
}

// Reads the error on top of the stack as a description (never throws a duktape error).
std::string describeTopError(duk_context* ctx) {
    duk_idx_t top = duk_get_top(ctx);
    std::string text = "Error";
    if (duk_safe_call(ctx, errorTextUnsafe, nullptr, 1, 1) == DUK_EXEC_SUCCESS) text = stringAt(ctx, -1);
    duk_set_top(ctx, top - 1);
    return text;
}

// Turns the completion value on top of the stack into the result, popping it.
ScriptResult resultFromTop(duk_context* ctx) {
    ScriptResult result;
    duk_idx_t top = duk_get_top(ctx);
    duk_dup_top(ctx);
    if (duk_safe_call(ctx, resultTextUnsafe, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
        result.ok = true;
        result.text = stringAt(ctx, -1);
    } else {
        result.error = describeTopError(ctx);
        duk_push_undefined(ctx);  // keep the stack shape; reset below anyway
    }
    duk_set_top(ctx, top - 1);
    return result;
}

void pushValue(duk_context* ctx, const ScriptValue& value) {
    switch (value.kind()) {
    case ScriptValue::Kind::Undefined:
        duk_push_undefined(ctx);
        break;
    case ScriptValue::Kind::Null:
        duk_push_null(ctx);
        break;
    case ScriptValue::Kind::Boolean:
        duk_push_boolean(ctx, value.boolean());
        break;
    case ScriptValue::Kind::Number:
        duk_push_number(ctx, value.number());
        break;
    case ScriptValue::Kind::String:
    case ScriptValue::Kind::Object:
        duk_push_lstring(ctx, value.text().data(), value.text().size());
        break;
    }
}

ScriptValue valueAt(duk_context* ctx, duk_idx_t index) {
    switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NONE:
    case DUK_TYPE_UNDEFINED:
        return {};
    case DUK_TYPE_NULL:
        return nullptr;
    case DUK_TYPE_BOOLEAN:
        return ScriptValue(static_cast<bool>(duk_get_boolean(ctx, index)));
    case DUK_TYPE_NUMBER:
        return ScriptValue(static_cast<double>(duk_get_number(ctx, index)));
    case DUK_TYPE_STRING:
        return ScriptValue(stringAt(ctx, index));
    default: {
        // Objects, functions, buffers, pointers: known by their String(x). A throwing toString gives its error text,
        // which is what a careless page deserves.
        duk_dup(ctx, index);
        duk_safe_to_string(ctx, -1);
        std::string text = stringAt(ctx, -1);
        duk_pop(ctx);
        return ScriptValue::object(std::move(text));
    }
    }
}

duk_errcode_t errorCodeFor(const std::string& name) {
    if (name == "TypeError") return DUK_ERR_TYPE_ERROR;
    if (name == "RangeError") return DUK_ERR_RANGE_ERROR;
    if (name == "SyntaxError") return DUK_ERR_SYNTAX_ERROR;
    if (name == "ReferenceError") return DUK_ERR_REFERENCE_ERROR;
    if (name == "EvalError") return DUK_ERR_EVAL_ERROR;
    if (name == "URIError") return DUK_ERR_URI_ERROR;
    return DUK_ERR_ERROR;
}

void pushError(duk_context* ctx, const std::string& name, const std::string& message) {
    // No C++ file or line of ours: the error is blamed on the script's line that called the native function.
    duk_push_error_object_raw(ctx, errorCodeFor(name), nullptr, 0, "%s", message.c_str());
    if (errorCodeFor(name) == DUK_ERR_ERROR && name != "Error") {
        duk_push_lstring(ctx, name.data(), name.size());
        duk_put_prop_string(ctx, -2, "name");
    }
}

}  // namespace

// Static entry points that duktape calls back into; a friend so that they can reach the engine's state.
struct EngineAccess {
    static ScriptEngine* engineOf(duk_context* ctx) {
        duk_memory_functions functions;
        duk_get_memory_functions(ctx, &functions);
        return static_cast<ScriptEngine*>(functions.udata);
    }

    // Whether `more` bytes fit in the heap's budget. Past it, the engine may still make the error it throws (an "alloc
    // failed" among them) and the engine may describe an evaluation's outcome, within a reserve: otherwise a script
    // that filled its heap would end with the engine's fixed "double error", or with an outcome that cannot be put into
    // words. A refusal is remembered for the evaluation's report.
    static bool fits(ScriptEngine* engine, std::size_t more) {
        const std::size_t limit = engine->memoryLimit_;
        if (more <= limit && engine->memoryUsed_ + more <= limit) return true;
        const bool reserved = engine->reserveOpen_ || (engine->ctx_ && avatar_duktape_creating_error(engine->ctx_));
        if (reserved && more <= limit + kErrorReserve && engine->memoryUsed_ + more <= limit + kErrorReserve) return true;
        engine->outOfMemory_ = true;
        return false;
    }

    static void* allocate(void* udata, duk_size_t size) {
        auto* engine = static_cast<ScriptEngine*>(udata);
        if (!fits(engine, size + kBlockOverhead)) return nullptr;
        auto* header = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
        if (!header) return nullptr;
        if (!chargeAllocation(engine, header + 1, size, size >= kTouchFrom) || !keepWhileMaking(engine, header)) {
            std::free(header);
            return nullptr;
        }
        header->size = size;
        engine->memoryUsed_ += size + kBlockOverhead;
        return header + 1;
    }

    static void* reallocate(void* udata, void* pointer, duk_size_t size) {
        if (!pointer) return allocate(udata, size);
        auto* engine = static_cast<ScriptEngine*>(udata);
        auto* header = static_cast<AllocationHeader*>(pointer) - 1;
        std::size_t old = header->size;
        if (size > old && !fits(engine, size - old)) return nullptr;
        if (size > old && size - old >= kTouchFrom) {
            // A big growth is a new block, touched and charged as it is made, and the old one copied over: a block
            // refused there leaves the old one as it was (the engine goes on with it).
            auto* grown = static_cast<AllocationHeader*>(std::malloc(sizeof(AllocationHeader) + size));
            if (!grown) return nullptr;
            if (!chargeAllocation(engine, grown + 1, size, true)) {
                std::free(grown);
                return nullptr;
            }
            std::memcpy(grown + 1, header + 1, old);
            keepMovedWhileMaking(engine, takeWhileMaking(engine, header), grown);
            std::free(header);
            grown->size = size;
            engine->memoryUsed_ = engine->memoryUsed_ - old + size;
            return grown + 1;
        }
        auto record = takeWhileMaking(engine, header);
        auto* moved = static_cast<AllocationHeader*>(std::realloc(header, sizeof(AllocationHeader) + size));
        keepMovedWhileMaking(engine, std::move(record), moved);
        if (!moved) return nullptr;
        moved->size = size;
        engine->memoryUsed_ = engine->memoryUsed_ - old + size;
        if (size > old) chargeAllocation(engine, moved + 1, size - old, false);
        return moved + 1;
    }

    static void release(void* udata, void* pointer) {
        if (!pointer) return;
        auto* engine = static_cast<ScriptEngine*>(udata);
        auto* header = static_cast<AllocationHeader*>(pointer) - 1;
        engine->memoryUsed_ -= header->size + kBlockOverhead;
        if (engine->making_) engine->making_->erase(reinterpret_cast<std::uintptr_t>(header));
        std::free(header);
    }

    // While the heap is being made, every block it holds is known (ScriptEngine::making_), so that a heap whose making
    // failed half-way can be freed: the engine cannot free it itself. A block that cannot be recorded is refused as
    // an allocation that failed; moving a record allocates nothing.
    static bool keepWhileMaking(ScriptEngine* engine, void* header) {
        if (!engine->making_) return true;
        try {
            engine->making_->insert(reinterpret_cast<std::uintptr_t>(header));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    using BlockRecord = std::unordered_set<std::uintptr_t>::node_type;
    // The record of a block about to move (taken out before the block moves); empty when nothing is recorded.
    static BlockRecord takeWhileMaking(ScriptEngine* engine, void* header) {
        if (!engine->making_) return {};
        return engine->making_->extract(reinterpret_cast<std::uintptr_t>(header));
    }
    // Puts the record back for where the block is now (`to`; nullptr when it could not move and stayed).
    static void keepMovedWhileMaking(ScriptEngine* engine, BlockRecord record, void* to) {
        if (record.empty() || !engine->making_) return;
        if (to) record.value() = reinterpret_cast<std::uintptr_t>(to);
        engine->making_->insert(std::move(record));
    }

    // Asked by the engine every so many bytecode instructions (the execution-time check of cmake/duktape.cmake), at
    // every function call and inside the built-in functions that loop (duktape_hooks.c), and by the allocator. Once it
    // answers yes it keeps answering yes until the outermost evaluation has unwound.
    static bool timeExceeded(ScriptEngine* engine) {
        if (engine->depth_ == 0) return false;  // finalizers while the heap goes, outside any evaluation
        if (engine->timedOut_) return true;
        // The CPU clock is a system call and the question comes at every function call, so the coarse real clock,
        // read without entering the kernel, answers first: a thread cannot use more CPU time than the real time that
        // goes by, so the budget cannot be spent before checkAfter_. The CPU clock was read when the outermost
        // evaluation began (guarded), so all the time the thread ran since counts, a long native call's included,
        // and none that it waited (descheduled on a busy machine, or blocked in a native call). Past checkAfter_ it
        // is read again, and then only once the CPU time left could have gone by.
        const double now = coarseSeconds();
        if (now < engine->checkAfter_) return false;
        const double left = engine->deadline_ - threadCpuSeconds();
        if (left <= 0) {
            engine->timedOut_ = true;
            return true;
        }
        engine->checkAfter_ = now + left;
        return false;
    }

    static bool stopBuiltin(ScriptEngine* engine) { return !engine->describing_ && timeExceeded(engine); }

    // An instruction that builds a big value (a concatenation, a repeat) or a built-in that allocates as it goes
    // cannot be stopped where the allocator runs, and most of the time it takes goes into the fresh memory it writes:
    // the page faults of a block of megabytes cost more than the copy into it. So the allocator asks the budget every
    // kBytesPerCheck bytes, and a big block (`touch`) has its pages touched here, in steps between those questions,
    // before the engine writes it: a block made once the budget is spent is refused (answered false; the engine then
    // throws, and the evaluation reports its timeout), so no copy of megabytes runs past the budget. Otherwise, and
    // always while the engine makes an error or the outcome is described, the executor is made to ask before its
    // next instruction, which throws. `bytes` are the block's new bytes; a touched block is new as a whole.
    static bool chargeAllocation(ScriptEngine* engine, void* block, std::size_t bytes, bool touch) {
        if (!touch) {
            if (bytes < engine->bytesUntilCheck_) {
                engine->bytesUntilCheck_ -= bytes;
                return true;
            }
            engine->bytesUntilCheck_ = kBytesPerCheck;
            if (engine->ctx_ && timeExceeded(engine)) avatar_duktape_request_check(engine->ctx_);
            return true;
        }
        auto* pages = static_cast<volatile unsigned char*>(block);
        std::size_t at = 0;
        while (at < bytes) {
            const std::size_t step = std::min(bytes - at, engine->bytesUntilCheck_);
            for (std::size_t page = at; page < at + step; page += kPageSize) pages[page] = 0;
            at += step;
            engine->bytesUntilCheck_ -= step;
            if (engine->bytesUntilCheck_ > 0) break;
            engine->bytesUntilCheck_ = kBytesPerCheck;
            if (!engine->ctx_ || !timeExceeded(engine)) continue;
            avatar_duktape_request_check(engine->ctx_);
            if (!engine->describing_ && !engine->reserveOpen_ && !avatar_duktape_creating_error(engine->ctx_)) return false;
        }
        return true;
    }

    // Duktape must not return from its fatal handler (it would abort). Unwind instead; see guarded().
    [[noreturn]] static void fatal(void* udata, const char* message) {
        throw ScriptEngine::Fatal{static_cast<ScriptEngine*>(udata), message ? message : "fatal error"};
    }

    // Does the C++ work of a native call. Leaves the result, or an error object to throw, on top of the stack and
    // answers whether it is an error.
    static bool invokeNative(duk_context* ctx) {
        ScriptEngine* engine = engineOf(ctx);
        auto index = static_cast<std::size_t>(duk_get_current_magic(ctx));
        if (index >= engine->natives_.size() || !engine->natives_[index]) {
            pushError(ctx, "Error", "native function no longer available");
            return true;
        }
        // The arguments: in place for a few (the common case, with no allocation), else in a vector.
        const auto count = static_cast<std::size_t>(duk_get_top(ctx));
        std::array<ScriptValue, 8> few;
        std::vector<ScriptValue> many;
        if (count > few.size()) many.resize(count);
        const std::span<ScriptValue> arguments = count > few.size() ? std::span<ScriptValue>(many)
                                                                    : std::span<ScriptValue>(few.data(), count);
        for (std::size_t i = 0; i < count; ++i) arguments[i] = valueAt(ctx, static_cast<duk_idx_t>(i));
        // Keep the function alive even if the call replaces it.
        const std::shared_ptr<const ScriptEngine::Native> native = engine->natives_[index];
        std::optional<ScriptValue> result;
        std::string errorName, errorMessage;
        try {
            result = native->function(arguments);
        } catch (const ScriptError& e) {
            errorName = e.name.empty() ? "Error" : e.name;
            errorMessage = e.message;
        } catch (const std::exception& e) {
            errorName = "Error";
            errorMessage = e.what();
        }
        if (!result) {
            pushError(ctx, errorName, errorMessage);
            return true;
        }
        pushValue(ctx, *result);
        return false;
    }

    // The function duktape calls for every native. No C++ object with a destructor lives in this frame when
    // duk_throw leaves it by longjmp.
    static duk_ret_t trampoline(duk_context* ctx) {
        if (invokeNative(ctx)) return duk_throw(ctx);
        return 1;
    }

    // The same for a method: the number `this` holds under the method's id property goes first (NaN when `this`
    // is no object or holds no number there). It is read here, where nothing needs unwinding if a getter throws.
    static duk_ret_t methodTrampoline(duk_context* ctx) {
        ScriptEngine* engine = engineOf(ctx);
        auto index = static_cast<std::size_t>(duk_get_current_magic(ctx));
        double id = NAN;
        if (index < engine->natives_.size() && engine->natives_[index]) {
            duk_push_this(ctx);
            if (duk_is_object(ctx, -1)) {
                duk_push_heapptr(ctx, engine->natives_[index]->idKey);
                duk_get_prop(ctx, -2);
                if (duk_is_number(ctx, -1)) id = duk_get_number(ctx, -1);
                duk_pop(ctx);
            }
            duk_pop(ctx);
        }
        duk_push_number(ctx, id);
        duk_insert(ctx, 0);
        if (invokeNative(ctx)) return duk_throw(ctx);
        return 1;
    }

    // keeper(key, fn): stores fn in the heap stash under "kept:" + key.
    static duk_ret_t keeper(duk_context* ctx) {
        duk_require_function(ctx, 1);
        duk_push_global_stash(ctx);
        duk_push_string(ctx, kKeptPrefix);
        duk_dup(ctx, 0);
        duk_to_string(ctx, -1);
        duk_concat(ctx, 2);
        duk_dup(ctx, 1);
        duk_put_prop(ctx, -3);
        return 0;
    }
};

// A heap made without an engine (a benchmark's bare heap, whose user data is null) has no time budget.
extern "C" int avatar_script_time_exceeded(void* udata) {
    return udata && EngineAccess::timeExceeded(static_cast<ScriptEngine*>(udata)) ? 1 : 0;
}

// The same for the checks at function calls and inside built-in functions (duktape_hooks.c), which leave alone the
// calls that describe an evaluation's outcome (see outcome()).
extern "C" int avatar_script_stop_builtin(void* udata) {
    return udata && EngineAccess::stopBuiltin(static_cast<ScriptEngine*>(udata)) ? 1 : 0;
}

void ScriptEngine::setTimeLimit(double seconds) {
    forgetAfterEveryTest([] { setTimeLimit(kDefaultTimeLimit); });
    timeLimitSeconds = seconds > 0 ? seconds : kDefaultTimeLimit;
}

double ScriptEngine::timeLimit() { return timeLimitSeconds; }

void ScriptEngine::setEnvironmentTimeLimit(double seconds) {
    forgetAfterEveryTest([] { setEnvironmentTimeLimit(-1); });
    environmentTimeLimitSeconds = seconds >= 0 ? seconds : kEnvironmentTimeLimit;
}

double ScriptEngine::environmentTimeLimit() { return environmentTimeLimitSeconds; }

void ScriptEngine::setDefaultMemoryLimit(std::size_t bytes) {
    forgetAfterEveryTest([] { setDefaultMemoryLimit(0); });
    defaultMemoryBudget = bytes > 0 ? bytes : kDefaultMemoryLimit;
}

std::size_t ScriptEngine::defaultMemoryLimit() { return defaultMemoryBudget; }

ScriptEngine::ScriptEngine(std::size_t memoryLimit) : memoryLimit_(memoryLimit) {
    // The making of the heap: an allocation that fails there either makes the engine give up (no heap) or, inside its
    // built-in objects, where nothing catches it, reaches the fatal handler, which throws out of the making. Either
    // way the blocks made so far are freed here and the engine is refused.
    std::string why = "out of memory";
    std::unordered_set<std::uintptr_t> blocks;
    try {
        blocks.reserve(4096);
        making_ = &blocks;
        ctx_ = duk_create_heap(EngineAccess::allocate, EngineAccess::reallocate, EngineAccess::release, this,
                               EngineAccess::fatal);
    } catch (const Fatal& fatal) {
        ctx_ = nullptr;
        why = fatal.message;
    } catch (const std::bad_alloc&) {
        ctx_ = nullptr;
    }
    making_ = nullptr;
    if (ctx_) return;
    for (const std::uintptr_t block : blocks) std::free(reinterpret_cast<void*>(block));
    memoryUsed_ = 0;
    logEvent("script", format("cannot make a script engine (budget %zu KiB): %s", memoryLimit_ >> 10, why.c_str()));
    throw std::bad_alloc();
}

ScriptEngine::~ScriptEngine() {
    // Finalizers may run scripts while the heap goes; they find no natives any more.
    natives_.clear();
    try {
        duk_destroy_heap(ctx_);
    } catch (const Fatal&) {
        // The heap is gone as far as we are concerned; nothing else can be done in a destructor.
    }
}

ScriptResult ScriptEngine::guarded(const std::function<ScriptResult()>& body, double budget) {
    if (stopped_) return {false, {}, "Error: the script engine stopped after a fatal error: " + fatalMessage_};
    if (depth_ == 0) {
        limit_ = budget;
        // The budget is the thread's CPU time from here: nothing the evaluation does escapes it.
        deadline_ = threadCpuSeconds() + budget;
        checkAfter_ = coarseSeconds() + budget;
        timedOut_ = false;
        outOfMemory_ = false;
    }
    ++depth_;
    try {
        ScriptResult result = body();
        if (--depth_ == 0 && timedOut_) {
            timedOut_ = false;
            // Whatever the script was doing when its budget ran out (an allocation that failed with the heap full
            // among them), it was stopped by the budget.
            if (result.error.find("execution timeout") == std::string::npos) result = {false, {}, "RangeError: execution timeout"};
            result.timedOut = true;
            logEvent("script", format("stopped a script that ran past its time budget of %g s: %s", limit_,
                                      result.error.c_str()));
        } else if (depth_ == 0 && outOfMemory_ && !result.ok) {
            logEvent("script", format("a script ended with its heap at its limit of %zu MiB: %s", memoryLimit_ >> 20,
                                      result.error.c_str()));
        }
        return result;
    } catch (Fatal& fatal) {
        if (--depth_ == 0) timedOut_ = false;
        // A fatal error inside a nested evaluation must unwind the outer evaluations of this engine too: their
        // duktape frames belong to a heap that can no longer be trusted.
        if (fatal.engine != this || depth_ > 0) throw;
        stopped_ = true;
        fatalMessage_ = fatal.message;
        return {false, {}, "FatalError: " + fatal.message};
    }
}

ScriptResult ScriptEngine::outcome(bool succeeded) {
    // Once the budget is spent, every function call throws again (duktape_hooks.c), the error's own toString
    // included: the calls made here to describe the outcome are let through (any script they reach still throws at
    // its first instruction, so they cannot run long).
    // The description may use the heap's reserve (see EngineAccess::fits): a script that filled its heap still has its
    // error put into words.
    struct Describing {
        ScriptEngine& engine;
        bool saved, savedReserve;
        explicit Describing(ScriptEngine& e) : engine(e), saved(e.describing_), savedReserve(e.reserveOpen_) {
            e.describing_ = e.timedOut_;
            e.reserveOpen_ = true;
        }
        ~Describing() {
            engine.describing_ = saved;
            engine.reserveOpen_ = savedReserve;
        }
    } describing(*this);
    return succeeded ? resultFromTop(ctx_) : ScriptResult{false, {}, describeTopError(ctx_)};
}

ScriptResult ScriptEngine::run(std::string_view source, std::string_view fileName) {
    return run(source, fileName, timeLimit());
}

ScriptResult ScriptEngine::run(std::string_view source, std::string_view fileName, double budget) {
    return guarded([&] {
        duk_idx_t top = duk_get_top(ctx_);
        ScriptResult result;
        if (auto call = textCallOf(source)) {
            std::string decoded;
            bool plain = true;
            const char quote = source[call->name.size() + 1];
            if (readLiteral(call->literal, quote, decoded, plain)) {
                TextCallFrame frame{call->name, plain ? call->literal : std::string_view(decoded), false};
                const duk_int_t status = duk_safe_call(ctx_, textCallUnsafe, &frame, 0, 1);
                if (!frame.fallBack) {
                    result = outcome(status == DUK_EXEC_SUCCESS);
                    duk_set_top(ctx_, top);
                    return result;
                }
                duk_set_top(ctx_, top);
            }
        }
        duk_push_lstring(ctx_, fileName.data(), fileName.size());
        const bool succeeded = duk_pcompile_lstring_filename(ctx_, DUK_COMPILE_EVAL, source.data(), source.size()) == 0 &&
                               duk_pcall(ctx_, 0) == DUK_EXEC_SUCCESS;
        result = outcome(succeeded);
        duk_set_top(ctx_, top);
        return result;
    }, budget);
}

void ScriptEngine::defineFunction(std::string_view name, NativeFunction function) {
    define(name, std::move(function), {});
}

void ScriptEngine::defineMethod(std::string_view name, std::string_view idProperty, NativeFunction function) {
    define(name, std::move(function), std::string(idProperty));
}

void ScriptEngine::define(std::string_view name, NativeFunction function, std::string idProperty) {
    if (natives_.size() >= kMaxNatives) throw std::length_error("too many native functions in one script engine");
    auto native = std::make_shared<Native>(Native{std::move(function), std::move(idProperty)});
    const bool method = !native->idProperty.empty();
    natives_.push_back(native);
    auto index = static_cast<duk_int_t>(natives_.size() - 1);
    guarded([&] {
        duk_push_c_function(ctx_, method ? EngineAccess::methodTrampoline : EngineAccess::trampoline, DUK_VARARGS);
        duk_set_magic(ctx_, -1, index);
        if (method) {
            // The id property's name, interned once and kept by the function under a key scripts cannot reach (a
            // hidden symbol), so that a call finds it without interning it again.
            duk_push_lstring(ctx_, native->idProperty.data(), native->idProperty.size());
            native->idKey = duk_get_heapptr(ctx_, -1);
            duk_put_prop_string(ctx_, -2, "\xFF" "idKey");
        }
        duk_put_global_lstring(ctx_, name.data(), name.size());
        return ScriptResult{true, {}, {}};
    });
}

void ScriptEngine::defineKeeper(std::string_view name) {
    guarded([&] {
        duk_push_c_function(ctx_, EngineAccess::keeper, 2);
        duk_put_global_lstring(ctx_, name.data(), name.size());
        return ScriptResult{true, {}, {}};
    });
}

ScriptResult ScriptEngine::callKept(std::string_view key, std::span<const ScriptValue> arguments) {
    return guarded([&] {
        duk_idx_t top = duk_get_top(ctx_);
        ScriptResult result;
        std::string stashKey = std::string(kKeptPrefix) + std::string(key);
        duk_push_global_stash(ctx_);
        duk_get_prop_lstring(ctx_, -1, stashKey.data(), stashKey.size());
        if (!duk_is_callable(ctx_, -1)) {
            result.error = "Error: no function kept under \"" + std::string(key) + "\"";
        } else {
            for (const ScriptValue& argument : arguments) pushValue(ctx_, argument);
            result = outcome(duk_pcall(ctx_, static_cast<duk_idx_t>(arguments.size())) == DUK_EXEC_SUCCESS);
        }
        duk_set_top(ctx_, top);
        return result;
    });
}

std::string scriptTextToUtf8(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint32_t cp;
        i += decodeExtended(bytes, i, cp);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (i < bytes.size()) {
                std::size_t used = decodeExtended(bytes, i, low);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += used;
                    appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

}  // namespace platform
