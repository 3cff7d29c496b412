#pragma once
// Puts every process-wide piece of the screen model back to a blank slate: no first responder, no keyboard, no
// alerts, no windows and a fresh application object. The host calls it when a program's run ends; UI tests call it
// around every case.

namespace platform {

void resetUserInterface();

}  // namespace platform
