#pragma once
// Runs one of the project's programs as a separate process, the way a person or a second program would, and collects
// what it printed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessRun {
    int exitCode = -1;  // 128 + signal number when the program was killed; -1 when it could not start
    std::string out;
    std::string err;
    // The program's own peak resident size (its children's not included) when the run measured it, else 0.
    long peakResidentKiB = 0;
};

// A program built next to the running test (the build's bin folder).
std::filesystem::path siblingProgram(const std::string& name);

// Runs the program with the arguments; `input` is written to its standard input. With `killAfterSeconds` above 0 a
// program still running after that many seconds of real time is killed (SIGKILL, exit code 137): a safety net for
// tests of programs that must not hang, so that a hang fails the test instead of stopping the suite.
// With `measurePeak` the program is started through the go-between `measure_peak` (built next to the test), which
// reads the peak of that program alone: started directly, a program's peak would include the test process's own
// (the kernel counts the memory of the process a program was started from).
ProcessRun runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input = {}, double killAfterSeconds = 0, bool measurePeak = false);

// Kills a writer in the middle of its writes: starts the program (tests/support/file_write_probe_main.cpp), waits for
// the "ready" line it prints once it has made its first writes, and sends SIGKILL at once, so the kill lands in one
// of the next writes. Empty when the program died of the signal; otherwise what went wrong (also when it printed
// nothing within `killAfterSeconds`: it is then killed, so a writer that hangs fails the test instead of stopping
// it).
std::string killWriterDuringWrites(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   double killAfterSeconds = 120);

}  // namespace testsupport
