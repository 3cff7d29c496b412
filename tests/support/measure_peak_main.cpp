// Runs a program as its own child and tells how much memory that program alone held at its height:
// `measure_peak PROGRAM ARGS...` runs PROGRAM with ARGS on the same standard input, output and error, writes the
// child's peak resident size in KiB as a decimal number to file descriptor 3, and exits as the child did (128 + the
// signal number when a signal ended it).
//
// Why a go-between: the kernel counts into a process's peak resident size the memory of the process it was started
// from, as that stood at the exec, so a program a test process starts directly reports at least the test process's
// own peak. This small program is what the measured program is started from, so all that is added is its few
// megabytes, the same for every run.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: measure_peak PROGRAM [ARGS...] (the peak in KiB goes to descriptor 3)\n");
        return 2;
    }
    // The report goes to descriptor 3 of this program only: the child must not hold it open.
    if (::fcntl(3, F_SETFD, FD_CLOEXEC) != 0) {
        std::fprintf(stderr, "measure_peak: descriptor 3 is not open\n");
        return 2;
    }
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("measure_peak: fork");
        return 2;
    }
    if (child == 0) {
        // Whoever kills this program (a test's time limit) kills the measured program with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != self) ::_exit(137);
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "measure_peak: cannot start %s\n", argv[1]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited;
    do waited = ::wait4(child, &status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited != child) {
        std::perror("measure_peak: wait");
        return 2;
    }
    const std::string peak = std::to_string(usage.ru_maxrss) + "\n";
    if (::write(3, peak.data(), peak.size()) != static_cast<ssize_t>(peak.size())) return 2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
