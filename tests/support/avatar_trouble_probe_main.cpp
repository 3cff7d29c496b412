// The program avatar with the process's own trouble planted, as a process of its own: the tests of how a run ends on
// that trouble run it and read its exit status and log.
//
//   avatar_trouble_probe --refuse-thread NAME COUNT [avatar's arguments]...
//
// The next COUNT starts of the thread NAME fail as the system fails them when it has no thread to give; then the
// program runs exactly as avatar does.

#include "app/program/avatar_program.h"
#include "platform/runloop/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[1], "--refuse-thread") != 0) {
        std::fprintf(stderr, "usage: avatar_trouble_probe --refuse-thread NAME COUNT [avatar's arguments]...\n");
        return 2;
    }
    platform::refuseThreadStartsForTesting(argv[2], std::atoi(argv[3]));
    std::vector<char*> args = {argv[0]};
    for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    return avatar_program::runProgram(static_cast<int>(args.size()) - 1, args.data());
}
