// Holds the history screen's record check (avatar_record::isRecordText) against the pages' own record reader
// (parseRecordText in resources/avatar_record.js, run by the pages' script engine) on arbitrary texts. The screen hands
// the page only texts the check accepts, and one the page then cannot read would empty the whole list; so every text
// the check accepts must read in the page as an object with an integer id, and every such text the page reads must
// pass the check unless it is beyond the check's own limits (its size, its depth).
#include "app/avatar_record.h"
#include "platform/core/text.h"
#include "platform/web/script_engine.h"
#include "platform/web/script_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace {

platform::ScriptEngine& engine() {
    static platform::ScriptEngine* engine = [] {
        std::ifstream file(AVATAR_RECORD_SCRIPT, std::ios::binary);
        const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        auto* made = new platform::ScriptEngine();
        if (source.empty() || !made->run(source, "avatar_record.js").ok) __builtin_trap();
        return made;
    }();
    return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The history file holds only UTF-8 texts (its reader refuses others), and the page gets them as the screen writes
    // them into its call.
    if (!platform::isValidUtf8(text)) return 0;
    const bool checked = avatar_record::isRecordText(text);
    std::string call = "(function () { try { var v = parseRecordText(\"";
    platform::appendEscapedScriptString(call, text, '"');
    call += "\"); return typeof v === 'object' && v !== null && !Array.isArray(v) && typeof v.id === 'number' &&"
            " isFinite(v.id) && Math.floor(v.id) === v.id; } catch (e) { return false; } })()";
    const platform::ScriptResult read = engine().run(call);
    if (!read.ok) __builtin_trap();
    const bool readsAsRecord = read.text == "true";
    if (checked && !readsAsRecord) __builtin_trap();
    // Every "{" and "[" counted, those inside texts too: no more of them than the check's depth means no deeper.
    const auto opened = std::count_if(text.begin(), text.end(), [](char c) { return c == '{' || c == '['; });
    if (readsAsRecord && !checked && text.size() <= avatar_record::kMaxRecordSize && opened <= 32) __builtin_trap();
    return 0;
}
