#include "platform/system/pasteboard.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class PasteboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        Pasteboard::resetForTesting();
        Pasteboard::setStoreFolder(store());
    }
    void TearDown() override { Pasteboard::resetForTesting(); }

    fs::path store() const { return dir / "Pasteboards"; }
    std::vector<std::string> storeFiles() const {
        Result<std::vector<std::string>> names = listDirectory(store());
        return names ? *names : std::vector<std::string>{};
    }

    TempDir dir;
};

Dictionary item(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Dictionary d;
    for (const auto& [type, bytes] : entries) d.set(type, Value(Bytes(std::string(bytes))));
    return d;
}

TEST_F(PasteboardTest, TheGeneralPasteboardStartsEmptyAndIsPersistent) {
    auto general = Pasteboard::general();
    EXPECT_EQ(general->name(), kGeneralPasteboardName);
    EXPECT_TRUE(general->exists());
    EXPECT_TRUE(general->isPersistent());
    EXPECT_EQ(general->changeCount(), 0);
    EXPECT_EQ(general->numberOfItems(), 0u);
    EXPECT_FALSE(general->dataForPasteboardType("public.jpeg"));
    EXPECT_FALSE(general->string());
    EXPECT_EQ(Pasteboard::withName(kGeneralPasteboardName, false)->name(), kGeneralPasteboardName);
}

TEST_F(PasteboardTest, SettingDataReplacesEverythingWithOneItem) {
    auto general = Pasteboard::general();
    ASSERT_TRUE(general->setItems({item({{"a", "1"}, {"b", "2"}}), item({{"c", "3"}})}).ok());
    EXPECT_EQ(general->numberOfItems(), 2u);
    EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(general->dataForPasteboardType("c")->str(), "3");  // found in the second item

    ASSERT_TRUE(general->setData(Bytes(std::string("\xFF\xD8jpeg", 6)), "public.jpeg").ok());
    EXPECT_EQ(general->numberOfItems(), 1u);
    EXPECT_EQ(general->pasteboardTypes(), (std::vector<std::string>{"public.jpeg"}));
    EXPECT_EQ(general->dataForPasteboardType("public.jpeg")->str(), std::string("\xFF\xD8jpeg", 6));
    EXPECT_FALSE(general->dataForPasteboardType("a"));
    EXPECT_EQ(general->changeCount(), 2);

    ASSERT_TRUE(general->setString("héllo").ok());
    EXPECT_EQ(general->string(), "héllo");
    EXPECT_EQ(general->dataForPasteboardType(kPasteboardTypeUtf8PlainText)->str(), "héllo");
    EXPECT_EQ(general->changeCount(), 3);

    ASSERT_TRUE(general->setItems({}).ok());
    EXPECT_EQ(general->numberOfItems(), 0u);
    EXPECT_EQ(general->changeCount(), 4);
}

TEST_F(PasteboardTest, ItemsComeBackAsWritten) {
    auto general = Pasteboard::general();
    Dictionary withText;
    withText.set("text", Value("plain"));  // text is kept as its UTF-8 bytes
    withText.set("data", Value(Bytes{0, 1, 2}));
    ASSERT_TRUE(general->setItems({withText, item({{"x", ""}})}).ok());
    std::vector<Dictionary> items = general->items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].keys(), (std::vector<std::string>{"text", "data"}));
    EXPECT_EQ(items[0].get("text"), Value(Bytes(std::string("plain"))));
    EXPECT_EQ(items[0].get("data"), Value(Bytes{0, 1, 2}));
    EXPECT_EQ(items[1].get("x"), Value(Bytes()));
}

TEST_F(PasteboardTest, BadItemsAreRefusedAndChangeNothing) {
    auto general = Pasteboard::general();
    ASSERT_TRUE(general->setData(Bytes(std::string("keep")), "t").ok());
    Dictionary number;
    number.set("t", Value(42));
    Dictionary emptyType;
    emptyType.set("", Value(Bytes(std::string("x"))));
    for (const Dictionary& bad : {number, emptyType}) {
        Status status = general->setItems({item({{"ok", "1"}}), bad});
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().domain, kPasteboardErrorDomain);
        EXPECT_EQ(status.error().code, static_cast<int>(PasteboardError::InvalidItem));
        EXPECT_NE(status.error().message.find("item 1"), std::string::npos) << status.error().message;
    }
    EXPECT_EQ(general->dataForPasteboardType("t")->str(), "keep");
    EXPECT_EQ(general->changeCount(), 1);
}

TEST_F(PasteboardTest, NamedPasteboardsAreFoundOnlyOnceCreated) {
    EXPECT_EQ(Pasteboard::withName("org.example.slot.0", false), nullptr);
    EXPECT_EQ(Pasteboard::withName("", true), nullptr);
    auto made = Pasteboard::withName("org.example.slot.0", true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->exists());
    EXPECT_FALSE(made->isPersistent());
    EXPECT_EQ(made->numberOfItems(), 0u);
    ASSERT_TRUE(made->setData(Bytes(std::string("record")), "org.example").ok());

    auto found = Pasteboard::withName("org.example.slot.0", false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->dataForPasteboardType("org.example")->str(), "record");
    // Asking to create an existing pasteboard opens it with its contents.
    EXPECT_EQ(Pasteboard::withName("org.example.slot.0", true)->changeCount(), 1);
    // A non-persistent pasteboard is not in the shared store.
    EXPECT_TRUE(storeFiles().empty());
}

TEST_F(PasteboardTest, PersistenceMovesThePasteboardBetweenMemoryAndTheStore) {
    auto board = Pasteboard::withName("natter_register", true);
    ASSERT_TRUE(board->setData(Bytes(std::string("v1")), "content").ok());
    ASSERT_TRUE(board->setPersistent(true).ok());
    EXPECT_TRUE(board->isPersistent());
    ASSERT_EQ(storeFiles().size(), 1u);
    EXPECT_EQ(board->dataForPasteboardType("content")->str(), "v1");
    EXPECT_EQ(board->changeCount(), 1);

    // The file is a binary property list that names the pasteboard.
    Result<Bytes> file = readFile(store() / storeFiles()[0], kMaxPasteboardFileLength);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(file->str().substr(0, 8), "bplist00");
    EXPECT_EQ((*readPropertyList(file->view()))["name"].toString(), "natter_register");

    ASSERT_TRUE(board->setData(Bytes(std::string("v2")), "content").ok());
    ASSERT_TRUE(board->setPersistent(false).ok());
    EXPECT_FALSE(board->isPersistent());
    EXPECT_TRUE(storeFiles().empty());
    EXPECT_EQ(board->dataForPasteboardType("content")->str(), "v2");
    EXPECT_EQ(board->changeCount(), 2);

    // The general pasteboard stays persistent.
    ASSERT_TRUE(Pasteboard::general()->setPersistent(false).ok());
    EXPECT_TRUE(Pasteboard::general()->isPersistent());
}

TEST_F(PasteboardTest, AnyNameMakesOneFileInTheStore) {
    const std::string names[] = {"a/b", "..", "with space:ü", "jp.naver.linecamera.pasteboard"};
    for (const std::string& name : names) {
        auto board = Pasteboard::withName(name, true);
        ASSERT_TRUE(board->setPersistent(true).ok()) << name;
        ASSERT_TRUE(board->setString(name).ok()) << name;
    }
    EXPECT_EQ(storeFiles().size(), 4u);
    for (const std::string& name : names) {
        auto board = Pasteboard::withName(name, false);
        ASSERT_NE(board, nullptr) << name;
        EXPECT_EQ(board->string(), name);
    }
    EXPECT_FALSE(fileExists(store() / "a"));
}

// exist() answers for many names what withName(name, false) would, with one look at the store.
TEST_F(PasteboardTest, ExistAnswersAsWithNameWould) {
    const std::vector<std::string> names = {"stored a/b", "in memory", "never made", "", kGeneralPasteboardName,
                                            "damaged", "org.SlotUDID.slot.1"};
    auto expected = [&] {
        std::vector<bool> found;
        for (const std::string& name : names) found.push_back(Pasteboard::withName(name, false) != nullptr);
        return found;
    };
    EXPECT_EQ(Pasteboard::exist(names), std::vector<bool>({false, false, false, false, true, false, false}));

    auto stored = Pasteboard::withName("stored a/b", true);
    ASSERT_TRUE(stored->setPersistent(true).ok());
    ASSERT_TRUE(stored->setString("x").ok());
    ASSERT_TRUE(Pasteboard::withName("in memory", true)->setString("y").ok());
    ASSERT_TRUE(Pasteboard::withName("damaged", true)->setPersistent(true).ok());
    testsupport::writeFile(store() / "damaged.pasteboard", "not a property list");
    testsupport::writeFile(store() / "org.SlotUDID.slot.10.pasteboard", "a longer name only");
    EXPECT_EQ(Pasteboard::exist(names), std::vector<bool>({true, true, false, false, true, true, false}));
    EXPECT_EQ(Pasteboard::exist(names), expected());

    // A store folder that others may write to is not read, by either.
    fs::permissions(store(), fs::perms::group_write, fs::perm_options::add);
    EXPECT_EQ(Pasteboard::exist(names), std::vector<bool>({false, true, false, false, true, false, false}));
    EXPECT_EQ(Pasteboard::exist(names), expected());
}

TEST_F(PasteboardTest, UniqueNamesDiffer) {
    auto first = Pasteboard::withUniqueName();
    auto second = Pasteboard::withUniqueName();
    EXPECT_NE(first->name(), second->name());
    EXPECT_FALSE(first->name().empty());
    EXPECT_FALSE(first->isPersistent());
    EXPECT_EQ(first->numberOfItems(), 0u);
    EXPECT_NE(Pasteboard::withName(first->name(), false), nullptr);
}

TEST_F(PasteboardTest, ARemovedPasteboardIsGoneAndRefusesWrites) {
    auto persistent = Pasteboard::withName("kept", true);
    ASSERT_TRUE(persistent->setPersistent(true).ok());
    ASSERT_TRUE(persistent->setString("x").ok());
    auto inMemory = Pasteboard::withName("memory", true);
    ASSERT_TRUE(inMemory->setString("y").ok());

    Pasteboard::remove("kept");
    Pasteboard::remove("memory");
    Pasteboard::remove("never-made");  // nothing happens
    EXPECT_TRUE(storeFiles().empty());
    for (const auto& board : {persistent, inMemory}) {
        EXPECT_FALSE(board->exists());
        EXPECT_FALSE(board->isPersistent());
        EXPECT_EQ(board->numberOfItems(), 0u);
        EXPECT_FALSE(board->string());
        Status status = board->setString("again");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, static_cast<int>(PasteboardError::Removed));
        EXPECT_FALSE(board->setPersistent(true).ok());
        EXPECT_EQ(Pasteboard::withName(board->name(), false), nullptr);
    }

    ASSERT_TRUE(Pasteboard::general()->setString("stays").ok());
    Pasteboard::remove(kGeneralPasteboardName);
    EXPECT_EQ(Pasteboard::general()->string(), "stays");
}

TEST_F(PasteboardTest, WritesAreLogged) {
    LogCapture log;
    auto board = Pasteboard::withName("natter_data", true);
    ASSERT_TRUE(board->setData(Bytes(std::string("12345")), "content").ok());
    Pasteboard::remove("natter_data");
    EXPECT_EQ(log.messages("pasteboard"),
              (std::vector<std::string>{"write \"natter_data\": 1 item {content: 5 bytes}", "remove \"natter_data\""}));
}

// Setting the items a pasteboard already holds changes nothing: its file is not replaced and the change count stays.
// A damaged file, which reads as empty, is still replaced by a write of no items.
TEST_F(PasteboardTest, SettingTheItemsItHoldsIsNoChange) {
    auto board = Pasteboard::withName("natter_register", true);
    ASSERT_TRUE(board->setPersistent(true).ok());
    ASSERT_TRUE(board->setData(Bytes(std::string("v1")), "content").ok());
    const fs::path file = store() / storeFiles()[0];
    const std::optional<FileStamp> before = fileStamp(file);
    ASSERT_TRUE(before);
    const auto count = board->changeCount();

    LogCapture log;
    ASSERT_TRUE(board->setData(Bytes(std::string("v1")), "content").ok());
    EXPECT_EQ(fileStamp(file), before);  // the same file, untouched
    EXPECT_EQ(board->changeCount(), count);
    EXPECT_EQ(log.messages("pasteboard"), std::vector<std::string>{"write \"natter_register\": unchanged"});
    ASSERT_TRUE(board->setData(Bytes(std::string("v2")), "content").ok());
    EXPECT_EQ(board->changeCount(), count + 1);

    auto inMemory = Pasteboard::withName("memory", true);
    ASSERT_TRUE(inMemory->setString("y").ok());
    ASSERT_TRUE(inMemory->setString("y").ok());
    EXPECT_EQ(inMemory->changeCount(), 1);

    testsupport::writeFile(file, "not a property list");
    ASSERT_EQ(board->numberOfItems(), 0u);
    ASSERT_TRUE(board->setItems({}).ok());
    EXPECT_TRUE(readPropertyList(testsupport::readFile(file)).ok());
}

// Whatever stands at a store file's name and cannot be a pasteboard (damaged bytes, a file over the limit, a pipe, a
// folder, a link to a device, a link in a loop) reads as an empty pasteboard: it is logged with what it is and kept
// aside, and an empty pasteboard takes its place, so that the next use, in this process or the next, finds no
// trouble, and the device-identity slot it may have been is free as an absent slot is.
TEST_F(PasteboardTest, AStoreFileThatCannotBeUsedIsKeptAsideAndReadsAsEmpty) {
    const fs::path file = store() / "org.SlotUDID.slot.0.pasteboard";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string said;
        fs::file_type kept;
    };
    const Case cases[] = {
        {"damaged bytes", [&] { testsupport::writeFile(file, "not a property list"); }, ": not a property list: ",
         fs::file_type::regular},
        {"a sparse file of 1 TiB", [&] { ASSERT_TRUE(testsupport::writeSparseFile(file, std::uint64_t(1) << 40)); },
         ": 1099511627776 bytes, over the limit of 67108864 bytes", fs::file_type::regular},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, ": not a regular file (a named pipe)",
         fs::file_type::fifo},
        {"a folder", [&] { fs::create_directories(file / "inside"); }, ": Is a directory", fs::file_type::directory},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", file); }, ": not a regular file (a device)",
         fs::file_type::symlink},
        {"a link in a loop", [&] { fs::create_symlink(file, file); }, ": Too many levels of symbolic links",
         fs::file_type::symlink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pasteboard::resetForTesting();
        Pasteboard::setStoreFolder(store());
        fs::remove_all(store());
        fs::create_directories(store());
        fs::permissions(store(), fs::perms::owner_all);
        c.plant();
        LogCapture log;
        auto slot = Pasteboard::withName("org.SlotUDID.slot.0", false);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->numberOfItems(), 0u);
        const auto lines = log.messages("pasteboard");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "the store file of \"org.SlotUDID.slot.0\" moved aside to " + file.string() +
                                ".unreadable-1");
        EXPECT_EQ(fs::symlink_status(file.string() + ".unreadable-1").type(), c.kept);
        // An empty pasteboard in its place: read again without a word, and written as any other.
        LogCapture again;
        EXPECT_EQ(Pasteboard::withName("org.SlotUDID.slot.0", false)->numberOfItems(), 0u);
        EXPECT_TRUE(again.messages("pasteboard").empty());
        ASSERT_TRUE(slot->setString("record").ok());
        EXPECT_EQ(slot->string(), "record");
    }
}

// A store only read (a tool's listing) is left exactly as it is: a file that cannot be used is logged and reads as an
// empty pasteboard but stays, what a killed writer left stays, and writes and removals are refused.
TEST_F(PasteboardTest, AStoreOnlyReadIsLeftAsItIs) {
    const fs::path file = store() / "org.SlotUDID.slot.0.pasteboard";
    const fs::path leftover = store() / ".general.pasteboard.tmp-AbCdEf";
    ASSERT_TRUE(Pasteboard::withName("natter_data", true)->setPersistent(true).ok());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    testsupport::writeFile(leftover, "half");
    const auto before = storeFiles();
    Pasteboard::resetForTesting();
    Pasteboard::setStoreFolder(store());
    Pasteboard::setStoreReadOnly(true);
    LogCapture log;
    auto slot = Pasteboard::withName("org.SlotUDID.slot.0", false);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->numberOfItems(), 0u);
    const auto lines = log.messages("pasteboard");
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {  // at each read
        EXPECT_EQ(line, "the store file of \"org.SlotUDID.slot.0\" cannot be used: cannot read " + file.string() +
                            ": not a regular file (a named pipe) (left as it is: the store is only read)");
    }
    EXPECT_EQ(slot->setString("record").error().code, static_cast<std::int64_t>(PasteboardError::ReadOnly));
    Pasteboard::remove("natter_data");
    EXPECT_TRUE(Pasteboard::withName("natter_data", false));
    EXPECT_EQ(storeFiles(), before);
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_EQ(testsupport::readFile(leftover), "half");
}

TEST_F(PasteboardTest, ADamagedStoreFileReadsAsEmptyAndIsReplacedByTheNextWrite) {
    ASSERT_TRUE(Pasteboard::general()->setString("before").ok());
    ASSERT_EQ(storeFiles().size(), 1u);
    const fs::path file = store() / storeFiles()[0];
    testsupport::writeFile(file, "not a property list");
    LogCapture log;
    auto general = Pasteboard::general();
    EXPECT_EQ(general->numberOfItems(), 0u);
    EXPECT_FALSE(log.messages("pasteboard").empty());
    ASSERT_TRUE(general->setString("after").ok());
    EXPECT_EQ(general->string(), "after");
    EXPECT_TRUE(readPropertyList(testsupport::readFile(file)).ok());
}

// A process killed while writing a pasteboard leaves its temporary file in the shared store: whichever pasteboard a
// later process reads first, the store is rid of it (and of nothing a write still holds).
TEST_F(PasteboardTest, TemporaryFilesOfKilledWritersGoAtTheStoresFirstUse) {
    fs::create_directories(store());
    fs::permissions(store(), fs::perms::owner_all);
    testsupport::writeFile(store() / "general.pasteboard", "kept as it is");
    const fs::path killed = store() / ".registerAppPlugin.pasteboard.tmp-Ab3dE9";
    testsupport::writeFile(killed, "half");
    LogCapture log;
    EXPECT_FALSE(Pasteboard::withName("slot.0", false));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_EQ(log.messages("file"), std::vector<std::string>{"removed " + killed.string() + ", left by an interrupted write"});
    EXPECT_EQ(storeFiles(), std::vector<std::string>{"general.pasteboard"});
}

TEST_F(PasteboardTest, AStoreThatCannotBeWrittenGivesAnErrorAndKeepsTheContents) {
    auto board = Pasteboard::withName("slot", true);
    ASSERT_TRUE(board->setString("in memory").ok());
    Pasteboard::setStoreFolder(dir / "plain-file");
    testsupport::writeFile(dir / "plain-file", "x");

    Status status = board->setPersistent(true);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(board->isPersistent());
    EXPECT_EQ(board->string(), "in memory");

    status = Pasteboard::general()->setString("lost?");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(Pasteboard::general()->numberOfItems(), 0u);
}

// Anyone can make names in the shared temporary folder, so a store folder that is not this user's own private
// folder is neither read nor written: a link to another folder, a file, a folder others may write to.
TEST_F(PasteboardTest, AStoreFolderOthersCouldPlantIsNeitherReadNorWritten) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"a link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(elsewhere, p); }},
        {"a file", [](const fs::path& p) { testsupport::writeFile(p, "x"); }},
        {"a folder anyone may write to",
         [](const fs::path& p) {
             fs::create_directory(p);
             fs::permissions(p, fs::perms::all);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("planted-" + std::to_string(n++));
        c.plant(folder);
        Pasteboard::resetForTesting();
        Pasteboard::setStoreFolder(folder);
        LogCapture log;
        EXPECT_FALSE(Pasteboard::general()->setString("secret").ok());
        EXPECT_EQ(Pasteboard::general()->numberOfItems(), 0u);
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    // A missing folder is made for this user alone.
    Pasteboard::resetForTesting();
    Pasteboard::setStoreFolder(dir / "fresh");
    ASSERT_TRUE(Pasteboard::general()->setString("mine").ok());
    EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(Pasteboard::general()->string(), "mine");
}

TEST_F(PasteboardTest, TheStoreFolderDefaultsToTheEnvironment) {
    Pasteboard::resetForTesting();
    ::setenv("AVATAR_PASTEBOARDS", (dir / "from-env").c_str(), 1);
    EXPECT_EQ(Pasteboard::storeFolder(), dir / "from-env");
    ::unsetenv("AVATAR_PASTEBOARDS");
    Pasteboard::resetForTesting();
    fs::path fallback = Pasteboard::storeFolder();
    EXPECT_EQ(fallback.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(fallback.filename().string(), "avatar-pasteboards-" + std::to_string(::getuid()));
}

// A relative store folder (the option or the environment) names a folder under the working folder of the moment it
// is chosen; a pasteboard made persistent there is written there.
TEST_F(PasteboardTest, ARelativeStoreFolderIsUnderTheWorkingFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    Pasteboard::resetForTesting();
    Pasteboard::setStoreFolder("relative");
    auto board = Pasteboard::withName("natter_register", true);
    const bool persistent = board && board->setPersistent(true).ok() && board->setString("x").ok();
    ::setenv("AVATAR_PASTEBOARDS", "from-env", 1);
    Pasteboard::resetForTesting();
    const fs::path fromEnv = Pasteboard::storeFolder();
    ::unsetenv("AVATAR_PASTEBOARDS");
    fs::current_path(before);
    EXPECT_TRUE(persistent);
    EXPECT_TRUE(fs::exists(dir / "relative" / "natter_register.pasteboard"));
    EXPECT_EQ(fromEnv, dir / "from-env");
}

// Another app is another process: it sees the general pasteboard and the persistent named pasteboards through the
// shared folder, and none of the other process's memory.
class PasteboardSecondProcessTest : public PasteboardTest {
protected:
    // Runs the other app's step (tests/support/pasteboard_probe_main.cpp: "write" or "read") over this store, as a
    // process of its own, and returns its exit code.
    int inOtherApp(const std::string& step) {
        const auto run = testsupport::runProcess(testsupport::siblingProgram("pasteboard_probe"), {store().string(), step},
                                                 {}, 60);
        EXPECT_TRUE(run.err.empty() || run.exitCode == 0) << run.err;
        return run.exitCode;
    }
};

TEST_F(PasteboardSecondProcessTest, WhatTheOtherProcessWritesIsReadHere) {
    // Made persistent here; the child then writes into it.
    auto shared = Pasteboard::withName("com.kestrel.mjy.api.apiMessage", true);
    ASSERT_TRUE(shared->setPersistent(true).ok());
    ASSERT_TRUE(Pasteboard::withName("to-remove", true)->setPersistent(true).ok());
    // Read here before the child writes as many bytes in its place: what this process read last is not what it reads
    // after the file was replaced.
    ASSERT_TRUE(shared->setData(Bytes{9, 9, 9}, "com.kestrel.mjy.api.apiMessage").ok());
    ASSERT_EQ(shared->dataForPasteboardType("com.kestrel.mjy.api.apiMessage"), (Bytes{9, 9, 9}));

    int code = inOtherApp("write");
    ASSERT_EQ(code, 0);

    auto registerBoard = Pasteboard::withName("natter_register", false);
    ASSERT_NE(registerBoard, nullptr);
    EXPECT_TRUE(registerBoard->isPersistent());
    EXPECT_EQ(registerBoard->dataForPasteboardType("content")->str(), "registered");
    EXPECT_EQ(shared->dataForPasteboardType("com.kestrel.mjy.api.apiMessage"), (Bytes{1, 2, 3}));
    EXPECT_EQ(shared->changeCount(), 2);
    EXPECT_EQ(Pasteboard::general()->string(), "from the child");
    EXPECT_EQ(Pasteboard::withName("transient", false), nullptr);
    EXPECT_EQ(Pasteboard::withName("to-remove", false), nullptr);
}

TEST_F(PasteboardSecondProcessTest, WhatIsWrittenHereIsReadThere) {
    auto board = Pasteboard::withName("org.SlotUDID.slot.3", true);
    ASSERT_TRUE(board->setPersistent(true).ok());
    ASSERT_TRUE(board->setData(Bytes(std::string("archive")), "org.SlotUDID").ok());
    ASSERT_TRUE(Pasteboard::withName("private", true)->setString("only here").ok());

    int code = inOtherApp("read");  // knows nothing of this process's memory, as a separate app
    EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace platform
