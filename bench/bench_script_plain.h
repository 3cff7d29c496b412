#pragma once
// duktape with the instruction-count check alone (bench_script_plain.cpp): the bare engine of bench_script.cpp.

#include <string>
#include <string_view>

namespace bench_plain {

struct Engine;
Engine* makeEngine();
void destroyEngine(Engine* engine);
// Evaluates a script in the global scope with a time budget; answers its completion value as text ("" on an error).
std::string run(Engine& engine, std::string_view script, double budgetSeconds);

}  // namespace bench_plain
