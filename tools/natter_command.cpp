// avatar-tool natter: prints the Natter pasteboards of a pasteboard store, decoded, without touching them.
//
//   avatar-tool natter --pasteboards DIR
//
// Prints, in this order: the registration records on "natter_register" (one per app id), the message or answer on
// the general pasteboard, the dictionary on "natter_data" and the size of "natter_file". Byte values show as their
// size ("<1096 bytes>"); a pasteboard that is missing, or whose content is no Natter property list, says so. The
// store is only read (nothing in it is written, removed or kept aside); a store file that cannot be read is said on
// standard error, and the command then ends with exit status 1.

#include "tools/commands.h"

#include "platform/core/format.h"
#include "platform/core/value.h"
#include "platform/plist/property_list.h"
#include "platform/system/pasteboard.h"

#include <filesystem>
#include <iostream>

namespace {

using platform::Value;

// The value with every byte string replaced by its size.
Value withByteSizes(const Value& value) {
    if (const platform::Bytes* bytes = value.bytesIf()) return Value(platform::format("<%zu bytes>", bytes->size()));
    if (const platform::Dictionary* dict = value.dictionaryIf()) {
        platform::Dictionary out;
        for (const auto& [key, item] : *dict) out.set(key, withByteSizes(item));
        return Value(std::move(out));
    }
    if (const platform::Array* array = value.arrayIf()) {
        platform::Array out;
        for (const Value& item : *array) out.push_back(withByteSizes(item));
        return Value(std::move(out));
    }
    return value;
}

void printDictionary(const std::string& name) {
    std::cout << name << ": ";
    auto board = platform::Pasteboard::withName(name, false);
    auto bytes = board ? board->dataForPasteboardType("content") : std::nullopt;
    if (!bytes) {
        std::cout << "(none)\n";
        return;
    }
    if (bytes->empty()) {
        std::cout << "(empty)\n";
        return;
    }
    auto value = platform::readPropertyList(bytes->view());
    if (!value || !value->isDictionary()) {
        std::cout << platform::format("(no Natter dictionary: %zu bytes)\n", bytes->size());
        return;
    }
    std::cout << platform::describe(withByteSizes(*value)) << "\n";
}

}  // namespace

int runNatterCommand(const CommandArguments& args) {
    if (args.size() != 2 || args[0] != "--pasteboards") {
        std::cerr << "usage: avatar-tool natter --pasteboards DIR\n";
        return 2;
    }
    const std::filesystem::path folder = args[1];
    readingFile(folder.string());
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        std::cerr << "avatar-tool natter: " << folder.string() << " is not a pasteboard store folder\n";
        return 1;
    }
    platform::Pasteboard::setStoreFolder(folder);
    platform::Pasteboard::setStoreReadOnly(true);
    ReadProblems problems("natter");
    printDictionary("natter_register");
    printDictionary(platform::kGeneralPasteboardName);
    printDictionary("natter_data");
    auto file = platform::Pasteboard::withName("natter_file", false);
    auto bytes = file ? file->dataForPasteboardType("content") : std::nullopt;
    std::cout << "natter_file: " << (bytes ? platform::format("%zu bytes", bytes->size()) : "(none)") << "\n";
    return problems.any() ? 1 : 0;
}
