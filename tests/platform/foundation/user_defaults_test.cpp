#include "platform/foundation/user_defaults.h"

#include "platform/core/log.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/file_size_limits.h"
#include "platform/plist/property_list.h"
#include "platform/runloop/run_loop.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Home::set(dir / "home").ok());
        UserDefaults::resetStandard();
    }
    void TearDown() override {
        clearFileFaults();
        UserDefaults::setStandardWritesAtEndOfTurn(false);
        UserDefaults::resetStandard();
        Home::clear();
    }

    // The application's standard store, writing at the end of each turn of a fresh main loop.
    std::shared_ptr<UserDefaults> endOfTurnStore() {
        RunLoop::resetMainForTesting();
        UserDefaults::setStandardWritesAtEndOfTurn(true);
        UserDefaults::resetStandard();
        return UserDefaults::standard();
    }

    // The file as another process would see it.
    Dictionary onDisk(const fs::path& path) {
        auto bytes = readFile(path, kMaxPropertyListFileLength);
        EXPECT_TRUE(bytes.ok());
        if (!bytes) return {};
        auto plist = readPropertyList(bytes->view());
        EXPECT_TRUE(plist.ok()) << plist.error().message;
        if (!plist || !plist->isDictionary()) return {};
        return *plist->dictionaryIf();
    }

    TempDir dir;
};

TEST_F(UserDefaultsTest, StandardStoreLivesInThePreferencesOfTheHome) {
    EXPECT_EQ(UserDefaults::standardPath(), dir / "home" / "Library" / "Preferences" / "com.avatar.maker.plist");
    auto defaults = UserDefaults::standard();
    EXPECT_EQ(defaults->path(), UserDefaults::standardPath());
    EXPECT_EQ(UserDefaults::standard(), defaults);

    // Another home gives another store.
    ASSERT_TRUE(Home::set(dir / "other").ok());
    auto other = UserDefaults::standard();
    EXPECT_NE(other, defaults);
    EXPECT_EQ(other->path(), dir / "other" / "Library" / "Preferences" / "com.avatar.maker.plist");
}

TEST_F(UserDefaultsTest, TypedValuesRoundTripThroughTheFile) {
    auto defaults = UserDefaults::standard();
    const Bytes data{0, 1, 2, 255};
    const Date date{123456.5};
    const Array array{1, "two", Array{3.5}};
    const Dictionary dictionary{{"z", 1}, {"a", Dictionary{{"inner", true}}}};
    ASSERT_TRUE(defaults->setBool("flag", true).ok());
    ASSERT_TRUE(defaults->setInteger("count", -9007199254740993LL).ok());
    ASSERT_TRUE(defaults->setDouble("ratio", 0.1).ok());
    ASSERT_TRUE(defaults->setString("name", "Zoë 😀").ok());
    ASSERT_TRUE(defaults->setData("data", data).ok());
    ASSERT_TRUE(defaults->setDate("date", date).ok());
    ASSERT_TRUE(defaults->setArray("array", array).ok());
    ASSERT_TRUE(defaults->setDictionary("dictionary", dictionary).ok());

    // A fresh store reads what the first one wrote.
    UserDefaults::resetStandard();
    auto reread = UserDefaults::standard();
    ASSERT_NE(reread, defaults);
    EXPECT_TRUE(reread->boolForKey("flag"));
    EXPECT_EQ(reread->integerForKey("count"), -9007199254740993LL);
    EXPECT_EQ(reread->doubleForKey("ratio"), 0.1);
    EXPECT_EQ(reread->stringForKey("name"), "Zoë 😀");
    EXPECT_EQ(reread->dataForKey("data"), data);
    EXPECT_EQ(reread->dateForKey("date"), date);
    EXPECT_EQ(reread->arrayForKey("array"), array);
    EXPECT_EQ(reread->dictionaryForKey("dictionary"), dictionary);
    EXPECT_EQ(reread->object("flag"), Value(true));
    EXPECT_EQ(reread->dictionaryRepresentation().size(), 8u);
    EXPECT_EQ(reread->dictionaryRepresentation(), defaults->dictionaryRepresentation());
}

TEST_F(UserDefaultsTest, AbsentKeysAndOtherKindsGiveThePlatformDefaults) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setArray("array", Array{1}).ok());
    for (const char* key : {"absent", "array"}) {
        EXPECT_FALSE(defaults->boolForKey(key)) << key;
        EXPECT_EQ(defaults->integerForKey(key), 0) << key;
        EXPECT_EQ(defaults->doubleForKey(key), 0.0) << key;
        EXPECT_EQ(defaults->stringForKey(key), std::nullopt) << key;
        EXPECT_EQ(defaults->dataForKey(key), std::nullopt) << key;
        EXPECT_EQ(defaults->dateForKey(key), std::nullopt) << key;
        EXPECT_EQ(defaults->dictionaryForKey(key), std::nullopt) << key;
    }
    EXPECT_TRUE(defaults->object("absent").isNull());
    EXPECT_EQ(defaults->arrayForKey("absent"), std::nullopt);
}

TEST_F(UserDefaultsTest, LooseReadingOfNumbersAndText) {
    auto defaults = UserDefaults::standard();
    struct Case {
        Value stored;
        bool asBool;
        std::int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    const Case cases[] = {
        {Value("YES"), true, 0, 0, "YES"},
        {Value("yes"), true, 0, 0, "yes"},
        {Value("true"), true, 0, 0, "true"},
        {Value("1"), true, 1, 1, "1"},
        {Value("NO"), false, 0, 0, "NO"},
        {Value("0"), false, 0, 0, "0"},
        {Value(""), false, 0, 0, ""},
        {Value(" 42abc"), true, 42, 42, " 42abc"},
        {Value("2.5"), true, 2, 2.5, "2.5"},
        {Value(true), true, 1, 1, "1"},
        {Value(false), false, 0, 0, "0"},
        {Value(7), true, 7, 7, "7"},
        {Value(0), false, 0, 0, "0"},
        {Value(2.75), true, 2, 2.75, "2.75"},
        {Value(0.1), true, 0, 0.1, "0.1"},
        {Value(std::uint64_t{18446744073709551615ULL}), true, INT64_MAX, 18446744073709551615.0, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(defaults->setObject("k", c.stored).ok());
        EXPECT_EQ(defaults->boolForKey("k"), c.asBool) << c.asString.value_or("?");
        EXPECT_EQ(defaults->integerForKey("k"), c.asInteger) << c.asString.value_or("?");
        EXPECT_DOUBLE_EQ(defaults->doubleForKey("k"), c.asDouble) << c.asString.value_or("?");
        EXPECT_EQ(defaults->stringForKey("k"), c.asString);
    }
}

TEST_F(UserDefaultsTest, RemovingAndSettingNull) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setString("a", "1").ok());
    ASSERT_TRUE(defaults->setString("b", "2").ok());
    ASSERT_TRUE(defaults->removeObject("a").ok());
    ASSERT_TRUE(defaults->setObject("b", Value()).ok());
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    EXPECT_TRUE(onDisk(defaults->path()).empty());
    EXPECT_TRUE(defaults->removeObject("never there").ok());
}

TEST_F(UserDefaultsTest, EverySetIsOnDiskAtOnce) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setBool("firstLaunch", true).ok());
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"firstLaunch", true}}));
    ASSERT_TRUE(defaults->setString("versions", "1.0").ok());
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"firstLaunch", true}, {"versions", "1.0"}}));
    // No temporary files stay in the folder.
    EXPECT_EQ(*listDirectory(Home::preferences()), std::vector<std::string>{"com.avatar.maker.plist"});
}

TEST_F(UserDefaultsTest, ValuesAPropertyListCannotHoldAreRefused) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setInteger("kept", 1).ok());
    Status status = defaults->setArray("bad", Array{1, Value()});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().domain, "Defaults");
    EXPECT_TRUE(defaults->object("bad").isNull());
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"kept", 1}}));
}

TEST_F(UserDefaultsTest, ChangesOfAnotherProcessAreSeenAfterSynchronizeAndKeptOnWrite) {
    auto mine = UserDefaults::standard();
    ASSERT_TRUE(mine->setString("mine", "1").ok());

    // A second store on the same file stands for another process.
    UserDefaults theirs(mine->path());
    EXPECT_EQ(theirs.stringForKey("mine"), "1");
    ASSERT_TRUE(theirs.setString("theirs", "2").ok());

    EXPECT_FALSE(mine->stringForKey("theirs"));  // reading is from memory...
    ASSERT_TRUE(mine->synchronize().ok());       // ...until synchronize
    EXPECT_EQ(mine->stringForKey("theirs"), "2");

    // A set picks up the other's changes first instead of writing over them.
    ASSERT_TRUE(theirs.setString("theirs2", "3").ok());
    ASSERT_TRUE(mine->setString("mine2", "4").ok());
    EXPECT_EQ(onDisk(mine->path()), (Dictionary{{"mine", "1"}, {"theirs", "2"}, {"theirs2", "3"}, {"mine2", "4"}}));

    // A removed file empties the store on synchronize.
    ASSERT_TRUE(removeItem(mine->path()).ok());
    ASSERT_TRUE(mine->synchronize().ok());
    EXPECT_TRUE(mine->dictionaryRepresentation().empty());
}

TEST_F(UserDefaultsTest, SettingTheSameValueWritesNothing) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setInteger("n", 5).ok());
    LogCapture log;
    ASSERT_TRUE(defaults->setInteger("n", 5).ok());
    ASSERT_TRUE(defaults->synchronize().ok());
    EXPECT_TRUE(log.messages("file").empty());
    ASSERT_TRUE(defaults->setInteger("n", 6).ok());
    EXPECT_EQ(log.messages("file").size(), 1u);
}

TEST_F(UserDefaultsTest, SeveralKeysAtOnceAreOneWrite) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setString("gone", "x").ok());
    LogCapture log;
    ASSERT_TRUE(defaults->setObjects({{"count", 2}, {"gone", Value()}, {"counts", Dictionary{{"a", "1"}}}}).ok());
    EXPECT_EQ(log.messages("file").size(), 1u);
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"count", 2}, {"counts", Dictionary{{"a", "1"}}}}));
    // The same values again write nothing; a value a property list cannot hold refuses the whole change.
    log.clear();
    ASSERT_TRUE(defaults->setObjects({{"count", 2}}).ok());
    EXPECT_TRUE(log.messages("file").empty());
    EXPECT_FALSE(defaults->setObjects({{"count", 3}, {"bad", Array{1, Value()}}}).ok());
    EXPECT_EQ(defaults->integerForKey("count"), 2);
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"count", 2}, {"counts", Dictionary{{"a", "1"}}}}));
}

TEST_F(UserDefaultsTest, AFailedWriteStaysPendingUntilSynchronizeSucceeds) {
    auto defaults = UserDefaults::standard();
    ASSERT_TRUE(defaults->setInteger("before", 1).ok());
    const Bytes big(std::string(8192, 'x'));

    // A file size limit makes the writes fail (with EFBIG instead of a signal) while the file stays in place.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Status failed = defaults->setData("during", big);
    Status stillFailing = defaults->synchronize();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, kFileErrorDomain);
    EXPECT_EQ(failed.error().code, EFBIG);
    EXPECT_FALSE(stillFailing.ok());
    EXPECT_EQ(defaults->dataForKey("during"), big);  // kept in memory
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"before", 1}}));
    EXPECT_EQ(*listDirectory(Home::preferences()), std::vector<std::string>{"com.avatar.maker.plist"});

    ASSERT_TRUE(defaults->synchronize().ok());
    EXPECT_EQ(onDisk(defaults->path()), (Dictionary{{"before", 1}, {"during", big}}));
}

// A store that could not read its file for a reason of the process's own (out of descriptors, here for every read)
// says so, runs on its values in memory and never writes over the file, which stays byte for byte as it was and is
// not kept aside; a change answers that it was not written, and readState() says why.
TEST_F(UserDefaultsTest, WithoutAFreeDescriptorTheFileIsNeitherWrittenNorKeptAside) {
    const fs::path path = UserDefaults::standardPath();
    {
        UserDefaults stored(path);
        ASSERT_TRUE(stored.setBool("everLaunched", true).ok());
    }
    const std::string before = testsupport::readFile(path);
    plantFileFault(path, FileFaultAt::Open, EMFILE, 1000);
    LogCapture log;
    UserDefaults store(path);
    const Status changed = store.setBool("firstLaunch", false);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().message, "the user defaults are kept in memory only: " + path.string() +
                                           " could not be read and is left as it is");
    EXPECT_EQ(store.object("firstLaunch"), Value(false));  // in memory
    EXPECT_FALSE(store.boolForKey("everLaunched"));         // the file's values are not known
    const Status state = store.readState();
    ASSERT_FALSE(state.ok());
    EXPECT_NE(state.error().message.find("cannot read " + path.string() + ": Too many open files"), std::string::npos)
        << state.error().message;
    EXPECT_FALSE(store.synchronize().ok());
    const auto lines = log.messages("defaults");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("cannot read " + path.string() + ": Too many open files"), std::string::npos)
        << lines.front();
    EXPECT_EQ(testsupport::readFile(path), before);
    EXPECT_EQ(*listDirectory(Home::preferences()), std::vector<std::string>{"com.avatar.maker.plist"});
}

// A read the process could not make is made again at the store's next use: a read that fails once and then succeeds
// gives the file's values, with the changes made meanwhile applied over them, and they are written with the next
// change. Any use reads again: a getter, a change, synchronize(), readState().
TEST_F(UserDefaultsTest, AReadThatFailedOnceIsMadeAgainAtTheNextUse) {
    const fs::path path = UserDefaults::standardPath();
    {
        UserDefaults stored(path);
        ASSERT_TRUE(stored.setObjects({{"everLaunched", Value(true)}, {"versions", Value("1.0")},
                                       {"gone", Value(1)}}).ok());
    }
    const std::function<void(UserDefaults&)> uses[] = {
        [](UserDefaults& s) { EXPECT_TRUE(s.boolForKey("everLaunched")); },
        [](UserDefaults& s) { EXPECT_EQ(s.dictionaryRepresentation().size(), 3u); },
        [](UserDefaults& s) { EXPECT_TRUE(s.readState().ok()); },
        [](UserDefaults& s) { EXPECT_TRUE(s.synchronize().ok()); },
        [](UserDefaults& s) { EXPECT_TRUE(s.setInteger("count", 1).ok()); },
    };
    for (const auto& use : uses) {
        plantFileFault(path, FileFaultAt::Open, EMFILE);
        UserDefaults store(path);
        use(store);  // the next use: read now
        EXPECT_EQ(store.object("versions"), Value("1.0"));
    }

    // Changes made while the file could not be read wait for it, then apply over its values and are written.
    plantFileFault(path, FileFaultAt::Read, ENOMEM, 4);
    LogCapture log;
    UserDefaults store(path);
    EXPECT_FALSE(store.setString("chosen", "{'id':3").ok());
    EXPECT_FALSE(store.removeObject("gone").ok());
    ASSERT_FALSE(store.readState().ok());  // the fourth failure
    EXPECT_EQ(onDisk(path).get("chosen"), Value());
    ASSERT_TRUE(store.readState().ok());  // read at last
    EXPECT_TRUE(store.boolForKey("everLaunched"));
    EXPECT_EQ(store.object("chosen"), Value("{'id':3"));
    EXPECT_TRUE(store.object("gone").isNull());
    ASSERT_TRUE(store.setBool("firstLaunch", false).ok());
    const Dictionary written = onDisk(path);
    EXPECT_EQ(written.get("everLaunched"), Value(true));
    EXPECT_EQ(written.get("versions"), Value("1.0"));
    EXPECT_EQ(written.get("chosen"), Value("{'id':3"));
    EXPECT_EQ(written.get("firstLaunch"), Value(false));
    EXPECT_FALSE(written.contains("gone"));
    const auto lines = log.messages("defaults");
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "the user defaults " + path.string() + " are read now") !=
                lines.end());
    EXPECT_EQ(*listDirectory(Home::preferences()), std::vector<std::string>{"com.avatar.maker.plist"});
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsideOnTheFirstChange) {
    const fs::path path = UserDefaults::standardPath();
    testsupport::writeFile(path, "not a property list");
    LogCapture log;
    auto defaults = UserDefaults::standard();
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
    EXPECT_EQ(log.messages("defaults").size(), 1u);
    EXPECT_EQ(testsupport::readFile(path), "not a property list");  // nothing touched yet

    ASSERT_TRUE(defaults->setBool("firstLaunch", true).ok());
    EXPECT_EQ(onDisk(path), (Dictionary{{"firstLaunch", true}}));
    EXPECT_EQ(testsupport::readFile(path.string() + ".unreadable-1"), "not a property list");
    bool logged = false;
    for (const auto& line : log.messages("defaults")) logged = logged || line.find(path.string() + ".unreadable-1") != std::string::npos;
    EXPECT_TRUE(logged);
}

// Anything at the store's name that can never be the defaults (no permission, a folder, a pipe, a socket, a device, a
// link in a loop, a file over the limit) is logged with what it is, and the first change keeps it aside, with
// everything in it, and writes the defaults anew: the next store (the next launch) reads them.
TEST_F(UserDefaultsTest, AFileThatCannotBeUsedIsKeptAsideAtTheFirstChange) {
    const fs::path path = UserDefaults::standardPath();
    const std::string saved = writePropertyList(Value(Dictionary{{"kept", 1}}), PlistFormat::Binary)->str();
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string said;  // in the log line
        fs::file_type kept;
    };
    const std::vector<Case> cases = {
        {"mode 000",
         [&] {
             testsupport::writeFile(path, saved);
             fs::permissions(path, fs::perms::none);
         },
         "Permission denied", fs::file_type::regular},
        {"a folder", [&] { fs::create_directories(path / "inside"); }, "Is a directory", fs::file_type::directory},
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file (a named pipe)",
         fs::file_type::fifo},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", path); }, "not a regular file (a device)",
         fs::file_type::symlink},
        {"a link in a loop", [&] { fs::create_symlink(path, path); }, "Too many levels of symbolic links",
         fs::file_type::symlink},
        {"a sparse file of 2 GiB", [&] { ASSERT_TRUE(testsupport::writeSparseFile(path, std::uint64_t(2) << 30)); },
         "2147483648 bytes, over the limit of 16777216 bytes", fs::file_type::regular},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "mode 000" && ::geteuid() == 0) continue;  // root reads it anyway
        fs::remove_all(Home::preferences());
        fs::create_directories(Home::preferences());
        UserDefaults::resetStandard();
        c.plant();
        LogCapture log;
        auto defaults = UserDefaults::standard();
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        ASSERT_EQ(log.messages("defaults").size(), 1u);
        EXPECT_NE(log.messages("defaults")[0].find(c.said), std::string::npos) << log.messages("defaults")[0];
        ASSERT_TRUE(defaults->setInteger("launches", 3).ok());
        EXPECT_EQ(fs::symlink_status(path.string() + ".unreadable-1").type(), c.kept);
        const auto lines = log.messages("defaults");
        EXPECT_EQ(lines.back(), "the user defaults moved aside to " + path.string() + ".unreadable-1");
        UserDefaults::resetStandard();
        EXPECT_EQ(UserDefaults::standard()->integerForKey("launches"), 3);
    }
}

TEST_F(UserDefaultsTest, AFileHoldingSomethingOtherThanADictionaryIsUnreadable) {
    const fs::path path = UserDefaults::standardPath();
    ASSERT_TRUE(writeFileAtomically(path, *writePropertyList(Value(Array{1, 2}), PlistFormat::Xml)).ok());
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    Status status = defaults.synchronize();  // nothing changed since: no new complaint
    EXPECT_TRUE(status.ok());
}

// The application's store: every change of a main-loop turn reaches the file in one write when the turn ends, where
// other processes (which read between turns) see all of them; what still waits when the store goes is written then.
TEST_F(UserDefaultsTest, ChangesOfOneTurnAreWrittenOnceAtItsEnd) {
    auto defaults = endOfTurnStore();
    const fs::path path = defaults->path();
    LogCapture log;
    for (int i = 1; i <= 8; ++i) ASSERT_TRUE(defaults->setInteger("shares", i).ok());
    ASSERT_TRUE(defaults->setObjects({{"name", "x"}, {"gone", Value()}}).ok());
    EXPECT_FALSE(defaults->setObject("bad", Array{1, Value()}).ok());  // refused at once, as before
    EXPECT_FALSE(defaults->setString("bad", std::string("a\0b", 3)).ok());
    EXPECT_FALSE(defaults->setObject(std::string("b\0ad", 4), 1).ok());
    EXPECT_EQ(defaults->integerForKey("shares"), 8);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(log.messages("file").empty());
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.messages("file").size(), 1u);
    EXPECT_EQ(onDisk(path), (Dictionary{{"name", "x"}, {"shares", 8}}));
    EXPECT_EQ(UserDefaults(path).integerForKey("shares"), 8);  // what another process reads

    // A turn with no change, or only changes that change nothing, writes nothing.
    log.clear();
    ASSERT_TRUE(defaults->setInteger("shares", 8).ok());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(log.messages("file").empty());

    // Setting and synchronizing, again and again in one turn, still writes once, at the turn's end.
    log.clear();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(defaults->setInteger("shares", 9 + i % 2).ok());
        ASSERT_TRUE(defaults->synchronize().ok());
    }
    EXPECT_EQ(onDisk(path).get("shares").toInt64(), 8);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(log.messages("file").size(), 1u);
    EXPECT_EQ(onDisk(path).get("shares").toInt64(), 10);

    // The store's end writes what waits.
    ASSERT_TRUE(defaults->setInteger("shares", 9).ok());
    defaults.reset();
    UserDefaults::resetStandard();
    EXPECT_EQ(onDisk(path).get("shares").toInt64(), 9);
    log.clear();
    RunLoop::main().runUntilIdle();  // the posted write finds nothing left to do
    EXPECT_TRUE(log.messages("file").empty());

    // Tools keep writing through.
    UserDefaults::setStandardWritesAtEndOfTurn(false);
    ASSERT_TRUE(UserDefaults::standard()->setInteger("shares", 11).ok());
    EXPECT_EQ(onDisk(path).get("shares").toInt64(), 11);
}

// While the host holds the turns' writes (as it settles a command's work), the changes of all the turns reach the file
// in one write when the hold ends; a hold past its time bound no longer holds the turns that end then.
TEST_F(UserDefaultsTest, HeldTurnsAreWrittenOnceWhenTheHoldEnds) {
    auto defaults = endOfTurnStore();
    const fs::path path = defaults->path();
    LogCapture log;
    {
        const UserDefaults::TurnWriteHold hold(3600);  // far longer than the test
        ASSERT_TRUE(defaults->setInteger("shares", 1).ok());
        RunLoop::main().runUntilIdle();
        RunLoop::main().post([&] {
            ASSERT_TRUE(defaults->setString("name", "x").ok());
            ASSERT_TRUE(defaults->synchronize().ok());  // leaves it to the end of the hold
        });
        RunLoop::main().runUntilIdle();
        {
            const UserDefaults::TurnWriteHold nested;
        }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(defaults->integerForKey("shares"), 1);
    }
    EXPECT_EQ(log.messages("file").size(), 1u);
    EXPECT_EQ(onDisk(path), (Dictionary{{"name", "x"}, {"shares", 1}}));

    log.clear();
    {
        const UserDefaults::TurnWriteHold expired(0);
        ASSERT_TRUE(defaults->setInteger("shares", 2).ok());
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(onDisk(path).get("shares").toInt64(), 2);
    }
    EXPECT_EQ(log.messages("file").size(), 1u);

    // A store that goes while its write is held writes it then.
    {
        const UserDefaults::TurnWriteHold hold(3600);
        ASSERT_TRUE(defaults->setInteger("shares", 3).ok());
        RunLoop::main().runUntilIdle();
        defaults.reset();
        UserDefaults::resetStandard();
        EXPECT_EQ(onDisk(path).get("shares").toInt64(), 3);
    }
    UserDefaults::setStandardWritesAtEndOfTurn(false);
}

// A writer killed in the middle of its writes never leaves a file that cannot be read: a writer of its own
// (tests/support/file_write_probe_main.cpp) stores a growing counter (with a large payload, so that a write takes a
// while) until the test kills it.
TEST_F(UserDefaultsTest, KillingAWriterNeverLeavesAnUnreadableFile) {
    const fs::path path = UserDefaults::standardPath();
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(testsupport::killWriterDuringWrites(testsupport::siblingProgram("file_write_probe"),
                                                      {"defaults", path.string(), "2"}),
                  "");

        UserDefaults reader(path);
        Dictionary values = onDisk(path);
        EXPECT_GE(values.get("counter").toInt64(), 3) << "round " << round;
        EXPECT_EQ(reader.integerForKey("counter"), values.get("counter").toInt64());
        EXPECT_EQ(reader.dataForKey("payload")->size(), std::size_t{1} << 20);
    }
}

}  // namespace
}  // namespace platform
