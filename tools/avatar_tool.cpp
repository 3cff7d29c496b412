// avatar-tool: looks inside the files the system keeps. `avatar-tool help` lists the subcommands.

#include "tools/commands.h"

#include <exception>
#include <iostream>
#include <new>
#include <string_view>

namespace {

// One row of the dispatch table: main matches name, printUsage prints usage, and runCommand calls
// run with the words after the subcommand. What run returns becomes the exit status of the
// process.
struct Command {
    std::string_view name;
    // May span several lines. printUsage indents only the first by two spaces, so each
    // continuation line carries its own indentation inside the string.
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
    {"slotudid", "slotudid --home DIR [--pasteboards DIR] [value|optout|optin]\n"
                 "                                    print the device-identity record and slots, or compute the\n"
                 "                                    identity / change the opt-out; the slots are those of the\n"
                 "                                    pasteboard store DIR (default, as for avatar: $AVATAR_PASTEBOARDS,\n"
                 "                                    else avatar-pasteboards-UID in the temporary folder), which the\n"
                 "                                    first line of the output names",
     runSlotUDIDCommand},
    {"share-decipher", "share-decipher --app-key KEY TEXT decipher a share-service cipher text",
     runShareDecipherCommand},
    {"zip", "zip OUT DIR                       write a zip archive of every file below DIR", runZipCommand},
    {"unzip", "unzip ARCHIVE DIR                 unpack a zip archive into DIR, no file more open than 0644 (0755\n"
              "                                    executable) or the umask; an entry not written (a link, a pipe, a\n"
              "                                    device, no file's name, a name twice) is said (status 1)",
     runUnzipCommand},
};

// Takes the stream from the caller because the same text serves two purposes: requested help goes
// to standard output, a usage error to standard error.
void printUsage(std::ostream& out) {
    out << "usage: avatar-tool COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const Command& command : kCommands) out << "  " << command.usage << "\n";
    // The out-of-memory status is printed from the constant that runCommand returns, so the help
    // text follows if its value changes.
    out << "\nexit status: 0 done, 1 failed, 2 usage error, " << kOutOfMemoryStatus
        << " out of memory (\"out of memory while reading FILE\")\n";
}

// Runs a command; a failure to allocate, or anything else thrown, ends it with its own message and status instead
// of the runtime's abort. Nothing is allocated on the way out: the file's name was kept before the failure.
int runCommand(const Command& command, int argc, char** argv) {
    try {
        // Skips the program's name and the subcommand: "avatar-tool zip a.zip dir" passes
        // {"a.zip", "dir"}. main has already checked that argc is at least 2, so with no further
        // words the range is empty, not reversed. The list is built inside the try, so a failure
        // to allocate it is reported too.
        return command.run(CommandArguments(argv + 2, argv + argc));
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, which is a base of
        // std::bad_alloc and would otherwise take it and return 1 instead of the separate status.
        std::cerr << "avatar-tool " << command.name << ": out of memory";
        // The name comes from what a command recorded through readingFile, as the analytics
        // command does before it opens the store; with nothing recorded the message ends after
        // "out of memory".
        if (!fileBeingRead().empty()) std::cerr << " while reading " << fileBeingRead();
        std::cerr << "\n";
        return kOutOfMemoryStatus;
    } catch (const std::exception& error) {
        std::cerr << "avatar-tool " << command.name << ": failed: " << error.what() << "\n";
        return 1;
    } catch (...) {
        // Something thrown that is not a std::exception has no what() to print, so only the
        // subcommand is named.
        std::cerr << "avatar-tool " << command.name << ": failed\n";
        return 1;
    }
}

}  // namespace

// Picks the subcommand from the first argument and leaves the checking of the remaining ones to
// the command itself.
int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(std::cerr);
        return 2;
    }
    const std::string_view name = argv[1];
    // Tested before the table, so a row named "help" would never be reached.
    if (name == "help" || name == "--help" || name == "-h") {
        printUsage(std::cout);
        return 0;
    }
    for (const Command& command : kCommands) {
        // The string_view comparison is by content and exact: case matters and abbreviations such
        // as "cat" for "catalogue" do not match. The first matching row wins, so names in the
        // table need to be distinct.
        if (command.name == name) return runCommand(command, argc, argv);
    }
    std::cerr << "avatar-tool: unknown command \"" << name << "\"\n";
    printUsage(std::cerr);
    return 2;
}
