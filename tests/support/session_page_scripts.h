#pragma once
// Every editor runs a JY-connect session whose hidden page evaluates scripts too (its script package, the bridge
// page script SendCmd and the calls into the package; the package's files show as "evaluated FILE (N bytes)"). Tests that read the editor page's scripts from the event log
// leave those out with this test.

#include <string>

namespace testsupport {

inline bool isSessionPageScript(const std::string& script) {
    return script.rfind("evaluated ", 0) == 0 || script.rfind("SendCmd", 0) == 0 ||
           script.rfind("var SendCmd", 0) == 0 || script.rfind("kestrel.", 0) == 0 ||
           script.find("var kestrel = kestrel || {};") != std::string::npos;
}

}  // namespace testsupport
