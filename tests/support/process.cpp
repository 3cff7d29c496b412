/*
 * Starts programs with posix_spawn, connected to the test by pipes, and waits for them to end, so
 * no child is left unreaped once it has started. Both functions follow the same order: make
 * close-on-exec pipes, map them onto the child's standard descriptors, spawn, close the parent's
 * copies of the child's ends, poll against a steady-clock deadline, then reap. One run gathers
 * output until both streams end and turns the wait status into an exit code; the other stops
 * reading at a marker line and kills the child there.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace testsupport {

// Resolves the running executable through /proc, so the result does not depend on the working
// directory. Whether the named program exists shows only when it is spawned.
std::filesystem::path siblingProgram(const std::string& name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

ProcessRun runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& input, double killAfterSeconds, bool measurePeak) {
    // exitCode keeps its initial -1 on each early return below, which is how a caller tells a
    // failed start from a program that ran.
    ProcessRun run;
    // Close-on-exec keeps the child from inheriting the original pipe ends; the dup2 copies lack
    // the flag and survive. Without it the child would hold the write end of its own input and
    // never see end of file there.
    int inPipe[2], outPipe[2], errPipe[2], peakPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return run;
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (measurePeak && ::pipe2(peakPipe, O_CLOEXEC) != 0)) {
        run.err = "cannot make pipes";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (measurePeak) posix_spawn_file_actions_adddup2(&actions, peakPipe[1], 3);
    std::string path = program.string();
    // When measuring, the command becomes `measure_peak PROGRAM ARGS...`: the go-between takes
    // argv[0], and the program moves to argv[1], which it executes.
    std::string launcher = measurePeak ? siblingProgram("measure_peak").string() : path;
    // argv needs writable char pointers, so the arguments are copied. The copies must not be
    // changed or resized until the spawn has returned.
    std::vector<std::string> copies = args;
    std::vector<char*> argv{launcher.data()};
    if (measurePeak) argv.push_back(path.data());
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // While the parent kept a write end open, reading the report of a killed run would block
    // instead of meeting end of file.
    if (measurePeak) ::close(peakPipe[1]);
    if (spawned != 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (measurePeak) ::close(peakPipe[0]);
        run.err = "cannot start " + launcher;
        return run;
    }
    // The child may exit without reading its input: ignore the broken pipe.
    struct sigaction ignore {}, previous{};
    // Changed only after the spawn, since an ignored signal stays ignored across exec and the
    // child would inherit that. A write to a closed pipe now returns -1 and ends the loop.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    for (std::size_t written = 0; written < input.size();) {
        ssize_t n = ::write(inPipe[1], input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(inPipe[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(std::max(killAfterSeconds, 0.0)));
    bool killed = false;
    while (open > 0) {
        // -1 waits without limit: used when no time limit was given, and after the kill, when only
        // the end of the streams is awaited.
        int timeout = -1;
        if (killAfterSeconds > 0 && !killed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);  // its pipes close as it dies
                killed = true;
            } else {
                // Waits are cut into slices of at most a second, which also keeps the value within
                // int. With 2.5 s left and no output, the waits are about 1000, 1000 and 500 ms,
                // and then the kill follows.
                timeout = static_cast<int>(std::min<long long>(left, 1000));
            }
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A SIGKILL gives 128 + 9 = 137. Under measure_peak the same number arrives as an ordinary
    // exit status, because it passes on its child's end in this form.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (measurePeak) {
        // measure_peak wrote its child's peak just before it ended (nothing when it was killed).
        char report[32] = {};
        ssize_t got;
        do got = ::read(peakPipe[0], report, sizeof report - 1);
        while (got < 0 && errno == EINTR);
        ::close(peakPipe[0]);
        // The last byte of the buffer stays zero, so strtol always finds an end; "20480\n" gives
        // 20480. With an empty report the peak stays 0.
        if (got > 0) run.peakResidentKiB = std::strtol(report, nullptr, 10);
    }
    return run;
}

std::string killWriterDuringWrites(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   double killAfterSeconds) {
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return "cannot make a pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    // Error output is discarded, so the writer cannot block on a stream nobody reads.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = program.string();
    std::vector<std::string> copies = args;
    std::vector<char*> argv{path.data()};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    if (spawned != 0) {
        ::close(outPipe[0]);
        return "cannot start " + path;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(killAfterSeconds));
    std::string out;
    bool ready = false, ended = false;
    while (!ready && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fd{outPipe[0], POLLIN, 0};
        const int polled = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(outPipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
        } else {
            // Output is gathered across reads because the marker may arrive split, for example as
            // "rea" and then "dy\n".
            out.append(buffer, static_cast<std::size_t>(n));
            ready = out.find("ready\n") != std::string::npos;
        }
    }
    ::kill(pid, SIGKILL);
    ::close(outPipe[0]);
    int status = 0;
    // The kill is sent on every path, even after the output ended. Until this wait reaps it, an
    // exited child keeps its process id, so the signal cannot reach another process.
    if (::waitpid(pid, &status, 0) != pid) return "the writer could not be waited for";
    if (!ready) return ended ? "the writer stopped by itself with status " + std::to_string(status)
                             : "the writer was not ready in time";
    // A writer that finished between its marker and the kill keeps its own status, and the run is
    // reported as failed. The number is the raw wait status: exit code 1 appears as 256.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return "the writer stopped by itself with status " + std::to_string(status);
    return {};
}

}  // namespace testsupport
