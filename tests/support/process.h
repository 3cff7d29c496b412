#pragma once
// Runs one of the project's programs as a separate process, the way a person or a second program would, and collects
// what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessRun {
    int exitCode = -1;  // 128 + signal number when the program was killed; -1 when it could not start
    std::string out;
    std::string err;
};

// A program built next to the running test (the build's bin folder).
std::filesystem::path siblingProgram(const std::string& name);

// Runs the program with the arguments; `input` is written to its standard input.
ProcessRun runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input = {});

}  // namespace testsupport
