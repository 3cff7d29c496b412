// avatar-tool: looks inside the files the system keeps. `avatar-tool help` lists the subcommands.

#include "tools/commands.h"

#include <iostream>
#include <string_view>

namespace {

struct Command {
    std::string_view name;
    std::string_view usage;
    int (*run)(const CommandArguments& args);
};

// One line per subcommand; the functions are declared in tools/commands.h.
constexpr Command kCommands[] = {
    {"plist", "plist FILE                        print a property list (XML or binary)", runPlistCommand},
    {"archive", "archive FILE [--top KEY]          print a keyed archive: $top, $objects and the tree under KEY",
     runArchiveCommand},
    {"defaults", "defaults --home DIR read [KEY]    print user defaults\n"
                 "  defaults --home DIR write KEY VALUE\n"
                 "                                    store a user default",
     runDefaultsCommand},
    {"natter", "natter --pasteboards DIR          print the Natter pasteboards of a pasteboard store (not emptied)",
     runNatterCommand},
    {"catalogue", "catalogue counts                  print the size of every part catalogue list\n"
                  "  catalogue id|row|thumb|color|colorrow LIST VALUE\n"
                  "                                    look up a row, an id, a thumbnail name or a colour\n"
                  "  catalogue preset N                print the ids of shortcut preset N (0-12)",
     runCatalogueCommand},
    {"analytics", "analytics --home DIR              print the analytics event store: events by status, each event,\n"
                  "                                    the user and the online configurations",
     runAnalyticsCommand},
    {"share-cache", "share-cache --home DIR            print the share client's disk caches (index, expiries, files)\n"
                    "                                    and its hidden document list",
     runShareCacheCommand},
    {"slotudid", "slotudid --home DIR [value|optout|optin]\n"
                 "                                    print the device-identity record and slots, or compute the\n"
                 "                                    identity / change the opt-out",
     runSlotUDIDCommand},
    {"share-decipher", "share-decipher --app-key KEY TEXT decipher a share-service cipher text",
     runShareDecipherCommand},
    {"zip", "zip OUT DIR                       write a zip archive of every file below DIR", runZipCommand},
    {"unzip", "unzip ARCHIVE DIR                 unpack a zip archive into DIR", runUnzipCommand},
};

void printUsage(std::ostream& out) {
    out << "usage: avatar-tool COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const Command& command : kCommands) out << "  " << command.usage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(std::cout);
        return 0;
    }
    for (const Command& command : kCommands) {
        if (command.name == name) return command.run(CommandArguments(argv + 2, argv + argc));
    }
    std::cerr << "avatar-tool: unknown command \"" << name << "\"\n";
    printUsage(std::cerr);
    return 2;
}
