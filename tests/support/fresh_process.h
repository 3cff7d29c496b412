#pragma once
// One test run again in a fresh process of its own, for what a test cannot do among the others of its test program:
// lower a limit of the whole process (the largest file it may write), or be the first to start a thread the process
// has one of. The new process is started from the program's file, not forked from the test process, whose other
// threads may hold a lock at the moment of a fork that nothing in the child would ever let go of.

namespace testsupport {

// In the test program's own process: runs the current test again, alone, as a new process of the same program,
// expects it to pass there (and to have run, not skipped), and answers false: the test returns. In that new process
// it answers true: the test goes on to its work. A run that has not ended after `killAfterSeconds` is killed and fails.
bool inAFreshProcess(double killAfterSeconds = 120);

}  // namespace testsupport
