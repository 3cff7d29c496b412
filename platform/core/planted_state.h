#pragma once
// Process-wide state that tests plant or change (failures made on purpose, a limit made small, a stand-in for a
// bundle, a folder or a window kit, the home folder, an endpoint's address, the clock), and the one way to forget all
// of it. Each hook that plants such state registers, when it is used, the function that puts that state back as a run
// without tests has it; the test programs' main forgets every registered state after every test, however the test
// ended (a failed assertion included), so that no test meets what another left behind, whatever the order the tests
// run in.

namespace platform {

// Registers `forget` (once: registering the same function again does nothing). Any thread.
void forgetAfterEveryTest(void (*forget)());
// Runs every registered function, in the order registered. Any thread.
void forgetPlantedState();

}  // namespace platform
