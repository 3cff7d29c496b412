// Feeds arbitrary text to the control script's reader. The host checks a whole script first and then reads each
// command again when its turn comes, so the two readings must agree: a script that checks reads as the same commands,
// in the same order, one at a time as all at once; one that does not fails with the same error, after the same
// commands.
#include "platform/host/control_script.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

bool same(const platform::ControlCommand& a, const platform::ControlCommand& b) {
    return a.kind == b.kind && a.line == b.line && a.source == b.source && a.text == b.text && a.app == b.app &&
           a.action == b.action && a.index == b.index && a.show == b.show && a.direction == b.direction;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    const auto whole = platform::parseControlScript(script);
    const auto checked = platform::checkControlScript(script);
    if (whole.ok() != checked.ok()) __builtin_trap();

    std::vector<platform::ControlCommand> oneByOne;
    const auto read = platform::forEachControlCommand(script, [&](platform::ControlCommand&& command) {
        oneByOne.push_back(std::move(command));
        return true;
    });
    if (read.ok() != whole.ok()) __builtin_trap();
    if (!whole.ok()) {
        if (read.error().message != whole.error().message || checked.error().message != whole.error().message)
            __builtin_trap();
        return 0;
    }
    if (oneByOne.size() != whole.value().size()) __builtin_trap();
    for (std::size_t i = 0; i < oneByOne.size(); ++i) {
        if (!same(oneByOne[i], whole.value()[i])) __builtin_trap();
    }
    // Stopping after the first command gives exactly that command.
    std::size_t given = 0;
    if (!platform::forEachControlCommand(script, [&](platform::ControlCommand&&) { return ++given, false; }).ok() ||
        given != (oneByOne.empty() ? 0u : 1u))
        __builtin_trap();
    return 0;
}
