// avatar-tool zip and unzip: writes a zip archive of a folder's contents, and unpacks an archive into a folder.
//
//   avatar-tool zip OUT DIR        every file below DIR, under its path relative to DIR (folders are not entries);
//                                  a file or folder that cannot be read is left out, named on standard error, and
//                                  the command ends with status 1
//   avatar-tool unzip ARCHIVE DIR  unpacks, overwriting; entries that would leave DIR stop the unpacking, and so does
//                                  an archive over the script package's limits (its entries, each file, the whole;
//                                  see CZZipArchive), each refusal said on standard error with its reason (the name,
//                                  the limit); so is an archive that cannot be opened (nothing there, not a regular
//                                  file, too large, not a zip archive, its end record cut short); an entry that
//                                  cannot be written (a name too long, a file or folder in the way, an immutable
//                                  file), that is no file (a symbolic link, a pipe, a device in the archive's Unix
//                                  attributes: never written as a file with their mode), whose name names no file
//                                  ("", ".") or holds a NUL, or that repeats an earlier entry's name is skipped and
//                                  said (names escaped), and the command then ends with status 1. No file is written
//                                  more open than 0644 (0755 marked executable) or than the umask allows.
//
// The build uses `zip` to pack the JY-connect script package.

#include "tools/commands.h"

#include "jyconnect/jsUpdate/cz_zip_archive.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

int runZipCommand(const CommandArguments& args) {
    if (args.size() != 2) {
        std::cerr << "usage: avatar-tool zip OUT DIR\n";
        return 2;
    }
    if (!std::filesystem::is_directory(args[1])) {
        std::cerr << "avatar-tool zip: no folder at " << args[1] << "\n";
        return 1;
    }
    std::vector<std::string> skipped;
    readingFile(args[1]);
    if (!CZZipArchive::createZipFileAtPathWithContentsOfDirectory(args[0], args[1], &skipped)) {
        std::cerr << "avatar-tool zip: could not write " << args[0] << "\n";
        return 1;
    }
    // The archive holds what could be read; what could not is named, and the command fails (the build must not pack
    // a package with a file missing).
    for (const std::string& item : skipped) std::cerr << "avatar-tool zip: skipped " << item << " (cannot be read)\n";
    return skipped.empty() ? 0 : 1;
}

int runUnzipCommand(const CommandArguments& args) {
    if (args.size() != 2) {
        std::cerr << "usage: avatar-tool unzip ARCHIVE DIR\n";
        return 2;
    }
    platform::Error error;
    ReadProblems refused("unzip", "zip");
    readingFile(args[0]);
    if (!CZZipArchive::unzipFileAtPath(args[0], args[1], true, std::nullopt, &error)) {
        // Why was said above (the archive's refusal or the stop, with its reason); this names the end.
        if (!error.message.empty())
            std::cerr << "avatar-tool unzip: " << error.message << " (" << args[0] << ")\n";
        else
            std::cerr << "avatar-tool unzip: stopped unpacking " << args[0] << "\n";
        return 1;
    }
    // Every entry skipped was said above: the folder does not hold the whole archive.
    if (refused.any()) {
        std::cerr << "avatar-tool unzip: not every entry of " << args[0] << " was unpacked\n";
        return 1;
    }
    return 0;
}
