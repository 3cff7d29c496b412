// README.md as a newcomer uses it: its example control script and its script for a bubble's text, read from the file
// itself, run through the program `avatar` as the README says to run them, and its tables of options, endpoints and
// commands name every option `avatar --help` prints, every endpoint `--endpoint` takes (and where the bundle sets its
// address) and every command the control script takes, so that the README and the program cannot drift apart.

#include "platform/foundation/endpoints.h"
#include "platform/host/control_script.h"
#include "platform/plist/property_list.h"
#include "tests/support/avatar_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace readme_test {

std::string readme() { return testsupport::readFile(fs::path(AVATAR_SOURCE_DIR) / "README.md"); }

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The fenced block that follows the README's first line holding `marker`, as a reader copies it.
std::string blockAfter(const std::string& text, const std::string& marker) {
    const auto lines = linesOf(text);
    auto at = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(marker) != std::string::npos; });
    if (at == lines.end() || at + 1 == lines.end() || !(at + 1)->starts_with("```")) return {};
    std::string script;
    for (auto line = at + 2; line != lines.end() && !line->starts_with("```"); ++line) script += *line + "\n";
    return script;
}

// The example script: the block after the README's first line naming this test.
std::string exampleScript(const std::string& text) { return blockAfter(text, "tests/app/readme_example_test.cpp"); }

// The example's lines before it opens an editor: the first-launch guide.
std::string exampleGuide(const std::string& example) {
    const auto end = example.find("\ntap man");
    return end == std::string::npos ? std::string() : example.substr(0, end + 1);
}

// The first cell's code (the text between its first pair of backticks, "\|" read as "|") of every table row in the
// section under `heading`, up to the next heading.
std::vector<std::string> firstCells(const std::string& text, const std::string& heading) {
    const auto lines = linesOf(text);
    auto line = std::find(lines.begin(), lines.end(), heading);
    std::vector<std::string> cells;
    if (line == lines.end()) return cells;
    for (++line; line != lines.end() && !line->starts_with("#"); ++line) {
        if (!line->starts_with("| `")) continue;
        const auto end = line->find('`', 3);
        if (end == std::string::npos) continue;
        std::string cell = line->substr(3, end - 3);
        for (auto at = cell.find("\\|"); at != std::string::npos; at = cell.find("\\|", at)) cell.erase(at, 1);
        cells.push_back(cell);
    }
    return cells;
}

// The cells of every table row in the section under `heading` (up to the next heading), the header row and its rule
// left out; a cell's text is trimmed.
std::vector<std::vector<std::string>> tableRows(const std::string& text, const std::string& heading) {
    const auto lines = linesOf(text);
    auto line = std::find(lines.begin(), lines.end(), heading);
    std::vector<std::vector<std::string>> rows;
    if (line == lines.end()) return rows;
    bool header = true;
    for (++line; line != lines.end() && !line->starts_with("#"); ++line) {
        if (!line->starts_with("|")) {
            header = true;
            continue;
        }
        if (header || line->starts_with("|---")) {
            header = false;
            continue;
        }
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < line->size(); ++i) {
            const char c = (*line)[i];
            if (c == '\\' && i + 1 < line->size() && (*line)[i + 1] == '|') {
                cell += '|';
                ++i;
            } else if (c == '|') {
                const auto first = cell.find_first_not_of(' ');
                cells.push_back(first == std::string::npos ? std::string()
                                                           : cell.substr(first, cell.find_last_not_of(' ') + 1 - first));
                cell.clear();
            } else {
                cell += c;
            }
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

class ReadmeTest : public ::testing::Test {
protected:
    testsupport::TempDir home;
    testsupport::TempDir work;
};

TEST_F(ReadmeTest, TheExampleScriptRunsAsShown) {
    const std::string script = exampleScript(readme());
    ASSERT_FALSE(script.empty()) << "README.md has no example block after the line naming this test";
    // As the README says: the script saved as first.txt, run with --script on a fresh home folder.
    testsupport::writeFile(work.path() / "first.txt", script);
    testsupport::AvatarRun run =
        testsupport::runAvatar(home.path(), work.path(), "", {"--script", (work.path() / "first.txt").string()});
    ASSERT_EQ(run.status, 0) << run.err;

    // Every tap reached what the comments say: the guide's button, the man, the editor's Save and the alert's OK.
    for (const char* line : {"host: -> touch-up-inside sent to Button \"Start\"",
                             "host: -> touch-up-inside sent to Main_boy_gril_Btn #man \"Handsome\"",
                             "host: -> touch-up-inside sent to Button #save \"Save\"",
                             "host: -> touch-up-inside sent to Button \"OK\""})
        EXPECT_TRUE(run.has(line)) << line;
    for (const auto& line : run.log) {
        if (!line.starts_with("host: ")) continue;
        EXPECT_EQ(line.find("nothing responded"), std::string::npos) << line;
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    }
    EXPECT_TRUE(run.has("alert: dismiss \"Saved\" with button 0"));
    // The man was saved with the hair picked (the second of the first page, 20084): his record is the history's first,
    // in the place of the first default.
    const auto records = testsupport::readHistoryRecords(home.path());
    ASSERT_FALSE(records.empty());
    EXPECT_TRUE(records[0].starts_with("{'id':1,")) << records[0];
    EXPECT_NE(records[0].find("'hair':{'id':20084,"), std::string::npos) << records[0];
    // The screenshot in the home folder shows the editor: the script waits out the loading cover before it taps.
    EXPECT_FALSE(testsupport::showsLoadingCover(home.path() / "first.png")) << "the screenshot shows the loading cover";
}

// The README's script for a bubble's text, run after the example's guide as the README says: every tap reaches what
// its comment names (the tab strip, the bubbles' tab, the bubble that holds a text, the text bar's Done), the text is
// typed into the text bar, and the man is saved with the text bubble.
TEST_F(ReadmeTest, TheBubbleTextScriptRunsAsShown) {
    const std::string text = readme();
    const std::string guide = exampleGuide(exampleScript(text));
    const std::string bubble = blockAfter(text, "by tests/app/readme_example_test.cpp (the bubble's text)");
    ASSERT_FALSE(guide.empty()) << "the README's example has no guide before `tap man`";
    ASSERT_FALSE(bubble.empty()) << "README.md has no bubble-text block after the line naming this test";
    testsupport::writeFile(work.path() / "bubble.txt", guide + bubble);
    testsupport::AvatarRun run =
        testsupport::runAvatar(home.path(), work.path(), "", {"--script", (work.path() / "bubble.txt").string()});
    ASSERT_EQ(run.status, 0) << run.err;

    int strip = 0;
    for (const auto& line : run.log) {
        if (line.starts_with("host: -> dragged TabView; ") && line.find("ScrollView") != std::string::npos) ++strip;
        if (!line.starts_with("host: ")) continue;
        EXPECT_EQ(line.find("nothing responded"), std::string::npos) << line;
        EXPECT_EQ(line.find("refused"), std::string::npos) << line;
    }
    EXPECT_EQ(strip, 3) << "the three drags did not all move the tab strip";
    for (const char* line : {"host: -> hit TabView; 1 tap recogniser ran",
                             "host: -> 11 characters accepted by TextField \"Hello there\"; the text is now "
                             "\"Hello there\"",
                             "host: -> touch-up-inside sent to Button \"Done\"",
                             "host: -> touch-up-inside sent to Button #save \"Save\"",
                             "alert: dismiss \"Saved\" with button 0"})
        EXPECT_TRUE(run.has(line)) << line;
    // The saved man's record holds the text bubble (row 1), though not its text.
    const auto records = testsupport::readHistoryRecords(home.path());
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records[0].find("'bubble':{'id':1,"), std::string::npos) << records[0];
    EXPECT_TRUE(fs::exists(home.path() / "bubble.png"));
}

TEST_F(ReadmeTest, TheOptionsTableNamesEveryOptionOfTheHelp) {
    auto help = testsupport::runProcess(testsupport::siblingProgram("avatar"), {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::set<std::string> printed;
    for (const auto& line : linesOf(help.out)) {
        if (!line.starts_with("  --")) continue;
        printed.insert(line.substr(2, line.find("  ", 2) - 2));  // "--home DIR"
    }
    ASSERT_FALSE(printed.empty()) << help.out;
    const auto rows = firstCells(readme(), "### Options");
    const std::set<std::string> listed(rows.begin(), rows.end());
    EXPECT_EQ(listed, printed) << "README.md's table of options and avatar --help differ";
    EXPECT_EQ(rows.size(), listed.size()) << "an option has two rows";
}

// One row per endpoint, in the program's order; its third cell says where the address comes from as the bundle in
// resources/ has it: the file and key when that file holds the key (an ".invalid" address there too), else the
// program's built-in address and the key the bundle leaves out. The help's --endpoint line names them all.
TEST_F(ReadmeTest, TheEndpointsTableNamesEveryEndpointAndWhereItsAddressIsSet) {
    const auto rows = tableRows(readme(), "### Endpoints");
    const auto endpoints = platform::knownEndpoints();
    ASSERT_EQ(rows.size(), endpoints.size()) << "README.md's table of endpoints has a row too many or too few";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& endpoint = endpoints[i];
        const std::string name(endpoint.name), file(endpoint.configFile), key(endpoint.key);
        SCOPED_TRACE(name);
        ASSERT_EQ(rows[i].size(), 3u);
        EXPECT_EQ(rows[i][0], "`" + name + "`");
        EXPECT_FALSE(rows[i][1].empty());
        std::optional<std::string> set;  // the bundle's address, when its file holds the key
        const fs::path path = fs::path(AVATAR_SOURCE_DIR) / "resources" / file;
        if (fs::exists(path)) {
            auto plist = platform::readPropertyList(testsupport::readFile(path));
            ASSERT_TRUE(plist && plist->isDictionary()) << path;
            if (const std::string* value = (*plist)[key].stringIf(); value && !value->empty()) set = *value;
        }
        if (set) {
            EXPECT_EQ(rows[i][2], "`" + file + "`, key `" + key + "`");
            EXPECT_NE(set->find(".invalid"), std::string::npos) << *set;
        } else {
            EXPECT_EQ(rows[i][2], "the program: `" + std::string(endpoint.builtIn) + "` (key `" + key + "` of `" + file +
                                      (fs::exists(path) ? "`, which the bundle leaves out)"
                                                        : "`, which the bundle does not have)"));
        }
    }

    auto help = testsupport::runProcess(testsupport::siblingProgram("avatar"), {"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    std::string names;
    for (const auto& endpoint : endpoints) names += (names.empty() ? "" : ", ") + std::string(endpoint.name);
    const auto lines = linesOf(help.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("  --endpoint NAME=URL ") && line.ends_with("; NAME: " + names);
    })) << help.out;
}

// A name `--endpoint` does not know stops the program before anything runs, with the names there are.
TEST_F(ReadmeTest, AnUnknownEndpointStopsTheProgramWithTheNames) {
    testsupport::AvatarRun run =
        testsupport::runAvatar(home.path(), work.path(), "quit\n", {"--endpoint", "bogus=http://127.0.0.1:1/"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown endpoint \"bogus\" in --endpoint (the endpoints are: " +
                           platform::knownEndpointNames() + ")"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST_F(ReadmeTest, TheCommandsTableNamesEveryCommand) {
    std::set<std::string> commands;
    std::istringstream list(platform::controlCommandList());
    for (std::string name; std::getline(list, name, ',');) commands.insert(name.substr(name.find_first_not_of(' ')));
    const auto rows = firstCells(readme(), "### Control-script commands");
    std::set<std::string> named;
    for (const auto& row : rows) {
        const std::string command = row.substr(0, row.find(' '));
        EXPECT_TRUE(commands.count(command)) << "the README names a command the script does not take: " << row;
        named.insert(command);
    }
    EXPECT_EQ(named, commands) << "a command of the control script has no row in README.md";
    // Each form of `dump` has its row.
    EXPECT_TRUE(std::count(rows.begin(), rows.end(), "dump screen"));
    EXPECT_TRUE(std::count(rows.begin(), rows.end(), "dump defaults"));
}

}  // namespace readme_test
