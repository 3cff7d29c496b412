// avatar-tool catalogue: prints the part catalogue's lists and answers their lookups, so a person can check them.
//
//   avatar-tool catalogue counts             every list's number of rows, with a total per group
//   avatar-tool catalogue id LIST ROW        the id at ROW of an id list
//   avatar-tool catalogue row LIST ID        the row that holds ID (the last one when several do)
//   avatar-tool catalogue thumb LIST ROW     the image name (or swatch text) a grid shows at ROW
//   avatar-tool catalogue color LIST ROW     the colour text at ROW of a colour list
//   avatar-tool catalogue colorrow LIST TEXT the row that holds TEXT (exact, case-sensitive)
//   avatar-tool catalogue preset N           the cloth, background, hobby and hat ids of shortcut preset N (0-12)
//
// An answer goes to standard output. A lookup that finds nothing ("no id", "no row") says so on standard error and
// exits with 1; a wrong list name, a number that is not a number or a wrong argument count exits with 2.

#include "tools/commands.h"

#include "catalogue/part_id_tables.h"

#include <charconv>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>

namespace {

using catalogue::ColorList;
using catalogue::GridList;
using catalogue::IdList;
using catalogue::PartIdTables;

constexpr const char* kUsage =
    "usage: avatar-tool catalogue counts\n"
    "       avatar-tool catalogue id LIST ROW\n"
    "       avatar-tool catalogue row LIST ID\n"
    "       avatar-tool catalogue thumb LIST ROW\n"
    "       avatar-tool catalogue color LIST ROW\n"
    "       avatar-tool catalogue colorrow LIST TEXT\n"
    "       avatar-tool catalogue preset N\n"
    "`avatar-tool catalogue counts` lists the names of the lists.\n";

int usageError(const std::string& message) {
    std::cerr << "avatar-tool catalogue: " << message << "\n" << kUsage;
    return 2;
}

int notFound(const std::string& message) {
    std::cerr << "avatar-tool catalogue: " << message << "\n";
    return 1;
}

// A whole decimal integer, optionally negative.
std::optional<int> integerArgument(const std::string& text) {
    int value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string rowsText(int count) { return " (rows 0-" + std::to_string(count - 1) + ")"; }

void printCount(std::string_view name, int count) {
    std::cout << "  " << std::left << std::setw(28) << name << std::right << std::setw(5) << count << "\n";
}

int printCounts() {
    const PartIdTables& tables = PartIdTables::shared();
    int total = 0;
    std::cout << "id lists behind the catalogue rows\n";
    for (int i = 0; i < catalogue::kCatalogueIdListCount; ++i) {
        const auto list = static_cast<IdList>(i);
        printCount(catalogue::name(list), tables.rowCount(list));
        total += tables.rowCount(list);
    }
    printCount("total", total);

    total = 0;
    std::cout << "two-person editor's own id lists\n";
    for (int i = catalogue::kCatalogueIdListCount; i < catalogue::kIdListCount; ++i) {
        const auto list = static_cast<IdList>(i);
        printCount(catalogue::name(list), tables.rowCount(list));
        total += tables.rowCount(list);
    }
    printCount("total", total);

    total = 0;
    std::cout << "colour lists\n";
    for (int i = 0; i < catalogue::kColorListCount; ++i) {
        const auto list = static_cast<ColorList>(i);
        printCount(catalogue::name(list), tables.rowCount(list));
        total += tables.rowCount(list);
    }
    printCount("total", total);

    total = 0;
    std::cout << "grid lists (cells shown)\n";
    for (int i = 0; i < catalogue::kGridListCount; ++i) {
        const auto list = static_cast<GridList>(i);
        printCount(catalogue::name(list), tables.rowCount(list));
        total += tables.rowCount(list);
    }
    printCount("total", total);

    std::cout << "shortcut presets\n";
    printCount("SHORTCUT_PIC_SHOW", catalogue::kShortcutPresetCount);
    return 0;
}

}  // namespace

int runCatalogueCommand(const CommandArguments& args) {
    if (args.empty()) return usageError("say which lookup");
    const std::string& action = args[0];
    const PartIdTables& tables = PartIdTables::shared();

    if (action == "counts") {
        if (args.size() != 1) return usageError("counts takes no arguments");
        return printCounts();
    }
    if (action == "preset") {
        if (args.size() != 2) return usageError("preset takes one number");
        auto number = integerArgument(args[1]);
        if (!number) return usageError("\"" + args[1] + "\" is not a number");
        auto preset = tables.preset(*number);
        if (!preset) return notFound("no preset " + args[1] + " (presets 0-12)");
        std::cout << "cloth " << preset->cloth << "\nbackground " << preset->background << "\nhobby " << preset->hobby
                  << "\nhat " << preset->hat << "\n";
        return 0;
    }
    if (action != "id" && action != "row" && action != "thumb" && action != "color" && action != "colorrow")
        return usageError("unknown lookup \"" + action + "\"");
    if (args.size() != 3) return usageError(action + " takes a list name and a value");
    const std::string& listName = args[1];
    const std::string& value = args[2];

    if (action == "colorrow") {
        auto list = catalogue::colorListNamed(listName);
        if (!list) return usageError("\"" + listName + "\" is not a colour list");
        auto row = tables.colorRow(*list, value);
        if (!row) return notFound(listName + ": no row holds \"" + value + "\"");
        std::cout << *row << "\n";
        return 0;
    }

    auto number = integerArgument(value);
    if (!number) return usageError("\"" + value + "\" is not a number");

    if (action == "id" || action == "row") {
        auto list = catalogue::idListNamed(listName);
        if (!list) return usageError("\"" + listName + "\" is not an id list");
        if (action == "id") {
            auto id = tables.id(*list, *number);
            if (!id) return notFound(listName + ": no id at row " + value + rowsText(tables.rowCount(*list)));
            std::cout << *id << "\n";
        } else {
            auto row = tables.row(*list, *number);
            if (!row) return notFound(listName + ": no row holds id " + value);
            std::cout << *row << "\n";
        }
        return 0;
    }
    if (action == "thumb") {
        auto list = catalogue::gridListNamed(listName);
        if (!list) return usageError("\"" + listName + "\" is not a grid list");
        auto thumbnail = tables.thumbnailName(*list, *number);
        if (!thumbnail) return notFound(listName + ": no cell at row " + value + rowsText(tables.rowCount(*list)));
        std::cout << *thumbnail << "\n";
        return 0;
    }
    auto list = catalogue::colorListNamed(listName);
    if (!list) return usageError("\"" + listName + "\" is not a colour list");
    auto text = tables.colorText(*list, *number);
    if (!text) return notFound(listName + ": no colour at row " + value + rowsText(tables.rowCount(*list)));
    std::cout << *text << "\n";
    return 0;
}
