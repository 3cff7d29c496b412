#pragma once
// The subcommands of avatar-tool. Each group lives in its own file, tools/<group>_command.cpp, and exposes one
// function that takes the arguments after the subcommand's name and returns the process's exit status (0 done,
// 1 failed, 2 usage error), writing results to standard output and problems to standard error. No command ends the
// process by an exception: main catches what one throws, and a failure to allocate is said "avatar-tool COMMAND: out
// of memory while reading FILE" (the file named by readingFile) with the status kOutOfMemoryStatus.
//
// To add a subcommand: write its file, declare its function here and add a line to kCommands in avatar_tool.cpp.

#include "platform/core/result.h"

#include <string>
#include <vector>

using CommandArguments = std::vector<std::string>;

// avatar-tool plist FILE                    (tools/plist_command.cpp)
int runPlistCommand(const CommandArguments& args);
// avatar-tool archive FILE [--top KEY]      (tools/plist_command.cpp)
int runArchiveCommand(const CommandArguments& args);
// avatar-tool defaults --home DIR read|write KEY [VALUE]   (tools/defaults_command.cpp)
int runDefaultsCommand(const CommandArguments& args);
// avatar-tool natter --pasteboards DIR      (tools/natter_command.cpp)
int runNatterCommand(const CommandArguments& args);
// avatar-tool catalogue counts|id|row|thumb|color|colorrow|preset ...   (tools/catalogue_command.cpp)
int runCatalogueCommand(const CommandArguments& args);
// avatar-tool analytics --home DIR   (tools/analytics_command.cpp)
int runAnalyticsCommand(const CommandArguments& args);
// avatar-tool share-cache --home DIR                       (tools/share_command.cpp)
int runShareCacheCommand(const CommandArguments& args);
// avatar-tool slotudid --home DIR [--pasteboards DIR] [value|optout|optin]   (tools/share_command.cpp)
int runSlotUDIDCommand(const CommandArguments& args);
// avatar-tool share-decipher --app-key KEY TEXT            (tools/share_command.cpp)
int runShareDecipherCommand(const CommandArguments& args);
// avatar-tool zip OUT DIR                 (tools/zip_command.cpp)
int runZipCommand(const CommandArguments& args);
// avatar-tool unzip ARCHIVE DIR           (tools/zip_command.cpp)
int runUnzipCommand(const CommandArguments& args);

// The exit status of a command that ran out of memory.
inline constexpr int kOutOfMemoryStatus = 3;

// ---- what the commands that only read share (tools/read_only.cpp) ----

// Names the file or folder the command reads from now on, for the message of a failure to allocate; the name is kept
// before anything can fail, so that saying it allocates nothing. fileBeingRead: that name (empty when none).
void readingFile(const std::string& path);
const std::string& fileBeingRead();
// A read that failed for want of memory (ENOMEM) is a failure to allocate: throws std::bad_alloc, which main says.
void throwIfOutOfMemory(const platform::Error& error);

// Makes the existing folder `home` the home of this process (and the folder being read, readingFile) without making
// or changing anything in it (platform::Home::useExisting), and makes the pasteboard store read-only
// (platform::Pasteboard::setStoreReadOnly); false, said on standard error as "avatar-tool COMMAND: ...", when there is
// no home folder there.
bool useHomeToRead(const std::string& command, const std::string& home);

// While alive, what the platform logs in `category` about the files a command reads (the pasteboard store's files
// that cannot be used, a store folder that is not read; the entries an unpacking refuses) goes to standard error as
// "avatar-tool COMMAND: ...", each line once; any() tells whether anything was.
class ReadProblems {
public:
    explicit ReadProblems(std::string command, std::string category = "pasteboard");
    ~ReadProblems();
    ReadProblems(const ReadProblems&) = delete;
    ReadProblems& operator=(const ReadProblems&) = delete;
    // Says a problem of the command's own on standard error.
    void say(const std::string& message);
    bool any() const;

private:
    struct State;
    State* state_;
    int sink_;
};
