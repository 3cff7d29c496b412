// Runs the built avatar-tool (found next to this test program) as a separate process, the way a person checking the
// catalogue's tables would.
#include "catalogue/part_id_tables.h"

#include "tests/support/process.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace catalogue {
namespace {

namespace fs = std::filesystem;

using ToolRun = testsupport::ProcessRun;

fs::path toolPath() { return testsupport::siblingProgram("avatar-tool"); }

ToolRun runTool(const std::vector<std::string>& args) { return testsupport::runProcess(toolPath(), args); }

class CatalogueToolTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so an unbuilt tool shows up as
    // this one message and not as a string of wrong exit codes.
    void SetUp() override { ASSERT_TRUE(fs::exists(toolPath())) << "build avatar-tool first: " << toolPath(); }

    // Takes its arguments by value because it inserts in front of them; the caller's list stays as
    // it was. An empty list runs the bare command.
    static ToolRun catalogue(std::vector<std::string> args) {
        args.insert(args.begin(), "catalogue");
        return runTool(args);
    }
};

// The loops take their expected counts from PartIdTables and follow any change to it. The literal
// totals do not: a list that grows or shrinks needs them updated by hand.
TEST_F(CatalogueToolTest, CountsPrintsEveryListsSizeAndTheTotals) {
    const ToolRun run = catalogue({"counts"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Headings, each followed by "  NAME   COUNT" lines and, for the list groups, a "total" line.
    std::map<std::string, std::map<std::string, int>> sections;
    std::string heading;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind from position 0 matches only at the start of the line, so whatever is not indented
        // by two spaces becomes the heading for the rows after it.
        if (line.rfind("  ", 0) != 0) {
            heading = line;
            continue;
        }
        std::istringstream fields(line);
        std::string name;
        int count = -1;
        ASSERT_TRUE(fields >> name >> count) << line;
        // A section comes into being with its first row, so a heading without rows adds none. A
        // name printed twice under one heading keeps its last count.
        sections[heading][name] = count;
    }
    const std::string idHeading = "id lists behind the catalogue rows";
    const std::string pairHeading = "two-person editor's own id lists";
    const std::string colourHeading = "colour lists";
    const std::string gridHeading = "grid lists (cells shown)";
    const std::string presetHeading = "shortcut presets";
    // Has to come before the lookups below: operator[] adds a missing heading as an empty section,
    // which would hide a renamed one from this count.
    ASSERT_EQ(sections.size(), 5u) << run.out;

    const PartIdTables& tables = PartIdTables::shared();
    for (int i = 0; i < kIdListCount; ++i) {
        const auto list = static_cast<IdList>(i);
        const std::string& section = i < kCatalogueIdListCount ? idHeading : pairHeading;
        // A list the tool left out reads as 0 here, and so fails unless the table is empty too.
        EXPECT_EQ(sections[section][std::string(name(list))], tables.rowCount(list)) << name(list);
    }
    for (int i = 0; i < kColorListCount; ++i) {
        const auto list = static_cast<ColorList>(i);
        EXPECT_EQ(sections[colourHeading][std::string(name(list))], tables.rowCount(list)) << name(list);
    }
    for (int i = 0; i < kGridListCount; ++i) {
        const auto list = static_cast<GridList>(i);
        EXPECT_EQ(sections[gridHeading][std::string(name(list))], tables.rowCount(list)) << name(list);
    }
    // The loop above has already added any list that was missing, so this size catches a name too
    // many, or a missing total, which nothing has looked up yet.
    EXPECT_EQ(sections[idHeading].size(), 18u);  // 17 lists and the total
    EXPECT_EQ(sections[idHeading]["total"], 2001);
    EXPECT_EQ(sections[pairHeading]["total"], 3 * 87 + 64);
    EXPECT_EQ(sections[colourHeading]["total"], 26 + 22 + 26 + 22);
    EXPECT_EQ(sections[gridHeading].size(), 21u);
    EXPECT_EQ(sections[gridHeading]["total"], 2061);
    // Presets run from 0 to 12. The grid of the same name has a cell at row 13 as well, so the two
    // counts differ and are kept apart by their headings.
    EXPECT_EQ(sections[presetHeading]["SHORTCUT_PIC_SHOW"], 13);
}

TEST_F(CatalogueToolTest, LookupsAnswerOnStandardOutputOrSayWhatIsMissing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string errMentions;
    };
    // Many rows sit on either side of a limit: HAT_PIC_ARRAY ends at row 143, so 143 answers and
    // 144 does not, while HAT_PIC_SHOW ends at 142. Colour text is matched with its case:
    // HAIRCOLOR_PIC_ARRAY holds "#ffffff" at row 13, yet "#FFFFFF" finds nothing there.
    const Case cases[] = {
        {{"id", "HAT_PIC_ARRAY", "143"}, 0, "20091\n", ""},
        {{"id", "HAIR_FEMALE_PIC_ARRAY", "0"}, 0, "10000\n", ""},
        {{"row", "HAT_PIC_ARRAY", "20091"}, 0, "143\n", ""},
        {{"row", "CLOTHES_MAN_PIC_ARRAY", "20064"}, 0, "95\n", ""},
        {{"row", "QIPAO_PIC_ARRAY", "1"}, 0, "2\n", ""},
        {{"row", "HAIR_MAN_PIC_ARRAY", "1"}, 0, "66\n", ""},
        {{"thumb", "CLOTHES_MAN_PIC_SHOW", "264"}, 0, "pic_s8_g_15\n", ""},
        {{"thumb", "SHORTCUT_PIC_SHOW", "13"}, 0, "pic_s15_10013\n", ""},
        {{"thumb", "SKINCOLOR_PIC_SHOW", "21"}, 0, "select_color\n", ""},
        {{"color", "SKINCOLOR_PIC_SHOW", "21"}, 0, "FFFFFF\n", ""},
        {{"color", "HAIRCOLOR_PIC_ARRAY", "13"}, 0, "#ffffff\n", ""},
        {{"colorrow", "FACECOLOR_PIC_ARRAY", "#FFFFFF"}, 0, "21\n", ""},
        {{"colorrow", "HAIRCOLOR_PIC_ARRAY", "select_color"}, 0, "25\n", ""},
        {{"preset", "0"}, 0, "cloth 20016\nbackground 16\nhobby 20125\nhat 8\n", ""},
        {{"preset", "12"}, 0, "cloth 20141\nbackground 41\nhobby 20135\nhat 20083\n", ""},
        // Nothing found: exit 1 and a note on standard error.
        {{"id", "HAT_PIC_ARRAY", "144"}, 1, "", "HAT_PIC_ARRAY: no id at row 144 (rows 0-143)"},
        {{"id", "HAT_PIC_ARRAY", "-1"}, 1, "", "no id at row -1"},
        {{"row", "CLOTHES_FEMALE_PIC_ARRAY", "20006"}, 1, "", "CLOTHES_FEMALE_PIC_ARRAY: no row holds id 20006"},
        {{"thumb", "HAT_PIC_SHOW", "143"}, 1, "", "HAT_PIC_SHOW: no cell at row 143 (rows 0-142)"},
        {{"color", "SKINCOLOR_PIC_SHOW", "22"}, 1, "", "no colour at row 22"},
        {{"colorrow", "HAIRCOLOR_PIC_ARRAY", "#FFFFFF"}, 1, "", "no row holds \"#FFFFFF\""},
        {{"preset", "13"}, 1, "", "no preset 13"},
        // Wrong use: exit 2 with the usage.
        {{}, 2, "", "say which lookup"},
        {{"id", "HAT_PIC_SHOW", "1"}, 2, "", "\"HAT_PIC_SHOW\" is not an id list"},
        {{"thumb", "HAT_PIC_ARRAY", "1"}, 2, "", "\"HAT_PIC_ARRAY\" is not a grid list"},
        {{"color", "HAIR_MAN_PIC_ARRAY", "1"}, 2, "", "not a colour list"},
        {{"id", "HAT_PIC_ARRAY", "1x"}, 2, "", "\"1x\" is not a number"},
        {{"id", "HAT_PIC_ARRAY"}, 2, "", "takes a list name and a value"},
        {{"preset"}, 2, "", "preset takes one number"},
        {{"counts", "extra"}, 2, "", "counts takes no arguments"},
        {{"lookup"}, 2, "", "unknown lookup \"lookup\""},
    };
    for (const Case& c : cases) {
        std::string shown = "catalogue";
        for (const std::string& arg : c.args) shown += " " + arg;
        const ToolRun run = catalogue(c.args);
        // Expectations, not assertions, so one wrong lookup does not keep the remaining cases from
        // running.
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.err;
        EXPECT_EQ(run.out, c.out) << shown;
        // An empty errMentions demands a silent standard error. It needs its own branch, since
        // searching for an empty string succeeds in any text.
        if (c.errMentions.empty()) {
            EXPECT_EQ(run.err, "") << shown;
        } else {
            EXPECT_NE(run.err.find(c.errMentions), std::string::npos) << shown << "\n" << run.err;
        }
        if (c.exitCode == 2) {
            EXPECT_NE(run.err.find("usage: avatar-tool catalogue"), std::string::npos) << shown;
        }
    }
}

TEST_F(CatalogueToolTest, HelpListsTheCatalogueCommand) {
    // Calls runTool directly, because the fixture's helper would put "catalogue" before "help".
    const ToolRun run = runTool({"help"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("catalogue counts"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace catalogue
