// Another app, as a process of its own, for the pasteboard tests: `pasteboard_probe STORE write` makes the writes the
// other app makes (a persistent pasteboard of its own, data over a shared one, the general pasteboard, a transient
// pasteboard, a removal); `pasteboard_probe STORE read` checks what it sees of the first process's pasteboards (a
// persistent slot it can read, a transient one it cannot). Exit status 0 when all went as it should, else the number of
// the step that failed. Started from the test program, not forked from it: a child forked from a test process with
// other threads could hang on a lock one of them held at the fork.

#include "platform/system/pasteboard.h"

#include <cstdio>
#include <string>

using platform::Bytes;
using platform::Pasteboard;

int main(int argc, char** argv) {
    const std::string step = argc == 3 ? argv[2] : "";
    if (step != "write" && step != "read") {
        std::fprintf(stderr, "usage: pasteboard_probe STORE write|read\n");
        return 100;
    }
    Pasteboard::setStoreFolder(argv[1]);
    if (step == "write") {
        auto registerBoard = Pasteboard::withName("natter_register", true);
        if (!registerBoard || !registerBoard->setPersistent(true).ok()) return 1;
        if (!registerBoard->setData(Bytes(std::string("registered")), "content").ok()) return 2;
        auto message = Pasteboard::withName("com.kestrel.mjy.api.apiMessage", false);
        if (!message || !message->setData(Bytes{1, 2, 3}, "com.kestrel.mjy.api.apiMessage").ok()) return 3;
        if (!Pasteboard::general()->setString("from the child").ok()) return 4;
        auto transient = Pasteboard::withName("transient", true);
        if (!transient || !transient->setString("gone with the process").ok()) return 5;
        Pasteboard::remove("to-remove");
        return 0;
    }
    auto slot = Pasteboard::withName("org.SlotUDID.slot.3", false);
    if (!slot) return 1;
    if (slot->dataForPasteboardType("org.SlotUDID") != Bytes(std::string("archive"))) return 2;
    if (Pasteboard::withName("private", false)) return 3;
    return 0;
}
