#pragma once
// Runs the program `avatar` (built next to the running test) as a separate process on a home folder, with a control
// script on its standard input, and reads what it leaves behind: its event log and the history file.

#include "platform/core/event_log_limit.h"
#include "platform/core/log.h"
#include "platform/core/value.h"
#include "platform/graphics/image.h"
#include "platform/plist/property_list.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct AvatarRun {
    int status = -1;
    std::string err;
    std::vector<std::string> log;  // "category: message" lines, without the clock time
    std::int64_t peakResidentBytes = 0;  // the program's own peak resident memory, when measured (else 0)
    // Whether the log has exactly this line ("category: message") as the event log writes it: a message longer than
    // the log's limit for its category (platform::eventLogLimit) is written cut there with its whole size, so that a
    // line holding a path is matched whatever the length of the temporary folder the path is in.
    bool has(const std::string& line) const {
        return std::find(log.begin(), log.end(), asLogged(line)) != log.end();
    }
    static std::string asLogged(const std::string& line) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos) return line;
        const std::string category = line.substr(0, colon);
        const std::string message = line.substr(colon + 2);
        if (message.size() <= platform::eventLogLimit(category)) return line;
        return category + ": " + platform::summarizeForLog(message, platform::eventLogLimit(category));
    }
};

// Runs avatar quietly on `home` (its pasteboards and log in `work`) with the extra arguments and, when `script` is
// not empty, that control script on its standard input; killed after `killAfterSeconds` of real time when that is
// above 0 (see runProcess). With `measurePeak` the run's peakResidentBytes is measured (see runProcess).
// `program` (built next to the test) runs in its place with `before` as its first arguments: avatar_trouble_probe,
// the program with the process's own trouble planted.
inline AvatarRun runAvatarAs(const std::string& program, const std::vector<std::string>& before,
                             const std::filesystem::path& home, const std::filesystem::path& work,
                             const std::string& script, const std::vector<std::string>& extra = {},
                             double killAfterSeconds = 0, bool measurePeak = false) {
    std::vector<std::string> args = before;
    args.insert(args.end(), {"--home", home.string(), "--pasteboards", (work / "pasteboards").string(), "--log",
                             (work / "log.txt").string(), "--quiet"});
    args.insert(args.end(), extra.begin(), extra.end());
    if (!script.empty()) args.insert(args.end(), {"--script", "-"});
    std::filesystem::remove(work / "log.txt");
    auto process = runProcess(siblingProgram(program), args, script, killAfterSeconds, measurePeak);
    AvatarRun result;
    result.status = process.exitCode;
    result.err = process.err;
    result.peakResidentBytes = static_cast<std::int64_t>(process.peakResidentKiB) * 1024;
    std::istringstream lines(readFile(work / "log.txt"));
    for (std::string line; std::getline(lines, line);) {
        // Each line starts with the clock time, "[   1.234] ".
        auto end = line.find("] ");
        result.log.push_back(line.rfind('[', 0) == 0 && end != std::string::npos ? line.substr(end + 2) : line);
    }
    return result;
}

inline AvatarRun runAvatar(const std::filesystem::path& home, const std::filesystem::path& work,
                           const std::string& script, const std::vector<std::string>& extra = {},
                           double killAfterSeconds = 0, bool measurePeak = false) {
    return runAvatarAs("avatar", {}, home, work, script, extra, killAfterSeconds, measurePeak);
}

// The log with the run's own folders written as HOME and WORK, the wall-clock stamps of the messaging log and the
// names of temporary files masked: what is left is the same, line for line and in the same order, in every run of one
// script.
inline std::vector<std::string> maskedLog(const std::vector<std::string>& log, const std::filesystem::path& home,
                                          const std::filesystem::path& work) {
    std::vector<std::string> out;
    for (std::string line : log) {
        for (const auto& [path, name] : {std::pair{home.string(), "HOME"}, std::pair{work.string(), "WORK"}}) {
            for (auto at = line.find(path); at != std::string::npos; at = line.find(path, at))
                line.replace(at, path.size(), name);
        }
        if (auto at = line.find(" -JYAPI- "); line.rfind("jyapi: ", 0) == 0 && at != std::string::npos)
            line = "jyapi: TIME" + line.substr(at);
        for (const char* marker : {".tmp-", "staging-"}) {
            for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at + 1)) {
                const std::size_t from = at + std::strlen(marker);
                if (line.size() >= from + 6) line.replace(from, 6, "XXXXXX");
            }
        }
        out.push_back(line);
    }
    return out;
}

// A bundle for the program made in `folder` (created): every entry of the program's own bundle, linked, but for the
// names in `planted`: one with a text is written with that text instead, one without is left out. Answers the folder.
inline std::filesystem::path plantedBundle(const std::filesystem::path& folder,
                                           const std::map<std::string, std::optional<std::string>>& planted) {
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(siblingProgram("resources"))) {
        if (!planted.contains(entry.path().filename().string()))
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    }
    for (const auto& [name, text] : planted) {
        if (text) writeFile(folder / name, *text);
    }
    return folder;
}

// The drawing script of the avatar pages (avatar_draw.js) as a broken bundle may hold it: one that throws as it loads,
// and the bundle's own with a scene drawing that throws, so that the pages load and every drawing fails.
inline std::string drawScriptThatThrowsAsItLoads() {
    return "throw new Error('the drawing script is broken');\n";
}
inline std::string drawScriptThatThrowsAsItDraws() {
    return readFile(siblingProgram("resources") / "avatar_draw.js") +
           "\nAvatarDraw.scene = function () { throw new Error('the scene cannot be drawn'); };\n";
}

// Both broken drawing scripts, each with the reason the log gives for a page given up over it and what the alert
// "Page not shown" adds after naming the page.
struct BrokenDrawScript {
    const char* name;
    std::string script;
    std::string reason;
    std::string told;
};
inline std::vector<BrokenDrawScript> brokenDrawScripts() {
    return {{"as it loads", drawScriptThatThrowsAsItLoads(),
             "its script failed while it loaded: Error: the drawing script is broken", " One of its scripts failed."},
            {"as it draws", drawScriptThatThrowsAsItDraws(), "its drawing failed: Error: the scene cannot be drawn",
             " It could not draw."}};
}

// The history file of a home folder, Documents/usefile.txt.
inline std::filesystem::path historyFile(const std::filesystem::path& home) {
    return home / "Documents" / "usefile.txt";
}

// Its records; none when the file is missing or is no array ("?" for an entry that is no text).
inline std::vector<std::string> readHistoryRecords(const std::filesystem::path& home) {
    auto value = platform::readPropertyList(readFile(historyFile(home)));
    std::vector<std::string> out;
    if (!value || !value->isArray()) return out;
    for (const auto& element : *value->arrayIf()) out.push_back(element.stringIf() ? *element.stringIf() : "?");
    return out;
}

inline void writeHistoryRecords(const std::filesystem::path& home, const std::vector<std::string>& records) {
    platform::Array array;
    for (const auto& r : records) array.emplace_back(r);
    auto bytes = platform::writePropertyList(platform::Value(std::move(array)), platform::PlistFormat::Xml);
    ASSERT_TRUE(bytes.ok());
    writeFile(historyFile(home), std::string(bytes->view()));
}

// Whether a screenshot of the program shows the editor's loading cover of the iphone5-ios7 screen (the bundle's
// picture, which paints the whole screen) rather than what lies beneath it: at least half of the pixels sampled on a
// grid of 8 are the cover's. A screenshot that cannot be read, or of another size, fails the calling test.
inline bool showsLoadingCover(const std::filesystem::path& screenshot) {
    auto shot = platform::Image::decode(readFile(screenshot));
    auto cover = platform::Image::fromFile(siblingProgram("resources") / "loading_iphone5_ios7_b.png");
    EXPECT_TRUE(shot) << screenshot;
    EXPECT_TRUE(cover);
    if (!shot || !cover) return false;
    EXPECT_EQ((*shot)->pixelWidth(), (*cover)->pixelWidth());
    EXPECT_EQ((*shot)->pixelHeight(), (*cover)->pixelHeight());
    if ((*shot)->pixelWidth() != (*cover)->pixelWidth() || (*shot)->pixelHeight() != (*cover)->pixelHeight())
        return false;
    int same = 0, all = 0;
    for (int y = 0; y < (*shot)->pixelHeight(); y += 8) {
        for (int x = 0; x < (*shot)->pixelWidth(); x += 8, ++all) same += (*shot)->pixel(x, y) == (*cover)->pixel(x, y);
    }
    return same >= all / 2;
}

}  // namespace testsupport
