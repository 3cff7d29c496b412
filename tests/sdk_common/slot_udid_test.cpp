// The shared SlotUDID: fresh identities, adoption through the slots, votes, discrepancy, opt-out, the repair of a
// damaged local record, and one identity when two libraries ask at once.

#include "sdk_common/slot_udid.h"

#include "platform/core/format.h"
#include "platform/foundation/files.h"
#include "platform/foundation/file_faults.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plist/keyed_archive.h"
#include "platform/runloop/clock.h"
#include "platform/system/pasteboard.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <thread>

using platform::Dictionary;
using platform::Pasteboard;
using platform::Value;
using sdk::SlotUDID;

namespace {

class SlotUDIDTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::VirtualClock::installNew(1000);
        Pasteboard::resetForTesting();
        Pasteboard::setStoreFolder(dir_ / "pasteboards");
        useHome("A");
        auto counter = std::make_shared<int>(0);
        sdk::setSlotUDIDSources({[counter] {
                                     return platform::format("00000000-0000-0000-0000-%012d", (*counter)++);
                                 },
                                 [] { return std::uint32_t{7}; }});
    }
    void TearDown() override {
        sdk::resetSlotUDIDSources();
        platform::UserDefaults::resetStandard();
        platform::Home::clear();
        Pasteboard::resetForTesting();
    }
    // A process of another app: its own home, the same pasteboard store.
    void useHome(const std::string& name) {
        ASSERT_TRUE(platform::Home::set(dir_ / name).ok());
        platform::UserDefaults::resetStandard();
    }
    void putSlot(int n, Dictionary record) {
        auto pb = Pasteboard::withName(sdk::slotUDIDSlotName(n), true);
        ASSERT_TRUE(pb->setPersistent(true).ok());
        ASSERT_TRUE(SlotUDID::setDictForPasteboard(record, *pb).ok());
    }
    Dictionary slot(int n) {
        auto pb = Pasteboard::withName(sdk::slotUDIDSlotName(n), false);
        return pb ? SlotUDID::getDictFromPasteboard(*pb) : Dictionary{};
    }
    Dictionary localRecord() {
        return platform::UserDefaults::standard()->dictionaryForKey("SlotUDID").value_or(Dictionary{});
    }

    testsupport::TempDir dir_;
};

const std::string kA(40, 'a');
const std::string kB(40, 'b');

}  // namespace

TEST(SlotUDIDIdentity, FreshIdentityFromUuidAndRandom) {
    EXPECT_EQ(sdk::slotUDIDFromParts("00000000-0000-0000-0000-000000000000", 0),
              "9f89c84a559f573636a47ff8daed0d3300000000");
    // The random number is taken modulo 4294967295.
    EXPECT_EQ(sdk::slotUDIDFromParts("00000000-0000-0000-0000-000000000000", 0xFFFFFFFFu).substr(32), "00000000");
    EXPECT_EQ(sdk::slotUDIDFromParts("x", 0xFFFFFFFEu).substr(32), "fffffffe");
    sdk::resetSlotUDIDSources();
    const std::string fresh = SlotUDID::generateFreshSlotUDID();
    EXPECT_EQ(fresh.size(), 40u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(SlotUDIDTest, FirstAppWritesSlotZeroSecondAppAdoptsIntoSlotOne) {
    SlotUDID first;
    platform::Error error;
    const std::string id = first.valueWithError(&error);
    EXPECT_EQ(id, sdk::slotUDIDFromParts("00000000-0000-0000-0000-000000000001", 7));
    EXPECT_EQ(error, (platform::Error{"org.SlotUDID", 0, "SlotUDID succesfully retrieved"}));
    EXPECT_EQ(slot(0).get("SlotUDID"), Value(id));
    EXPECT_EQ(slot(0).get("SlotUDID_slot"), Value("org.SlotUDID.slot.0"));
    EXPECT_EQ(localRecord().get("SlotUDID"), Value(id));
    EXPECT_EQ(localRecord().get("SlotUDID_createdTS"), Value(platform::Date{1000}));
    EXPECT_EQ(first.valueWithError(&error), id);
    EXPECT_EQ(error.message, "SlotUDID in cache from first call");

    useHome("B");
    SlotUDID second;
    EXPECT_EQ(second.valueWithError(&error), id);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(slot(1).get("SlotUDID"), Value(id));
    EXPECT_EQ(localRecord().get("SlotUDID_slot"), Value("org.SlotUDID.slot.1"));

    // The first app again in a new process: its record names slot 0, which is taken, so no slot is written.
    useHome("A");
    SlotUDID again;
    EXPECT_EQ(again.value(), id);
    EXPECT_FALSE(Pasteboard::withName(sdk::slotUDIDSlotName(2), false));
}

// User defaults the process could not read (out of descriptors at the preferences) decide nothing: the identity is
// the one the slots vote for, no slot is taken and no record stored, and the next call, once the record can be read,
// answers from the record that was there all along.
TEST_F(SlotUDIDTest, ARecordThatCouldNotBeReadTakesNoSlot) {
    SlotUDID first;
    const std::string id = first.value();
    useHome("B");
    SlotUDID other;
    ASSERT_EQ(other.value(), id);  // slot 1, and B's own record
    const auto prefs = platform::UserDefaults::standardPath();
    const std::string stored = testsupport::readFile(prefs);
    platform::UserDefaults::resetStandard();
    platform::plantFileFault(prefs, platform::FileFaultAt::Open, EMFILE, 1000);
    SlotUDID unread;
    EXPECT_EQ(unread.value(), id);  // the vote of slots 0 and 1
    platform::clearFileFaults();
    EXPECT_FALSE(Pasteboard::withName(sdk::slotUDIDSlotName(2), false));
    EXPECT_EQ(testsupport::readFile(prefs), stored);
    platform::Error error;
    EXPECT_EQ(unread.valueWithError(&error), id);
    EXPECT_NE(error.message, "SlotUDID in cache from first call");  // asked again, now from the record
    EXPECT_EQ(localRecord().get("SlotUDID_slot"), Value("org.SlotUDID.slot.1"));
    EXPECT_FALSE(Pasteboard::withName(sdk::slotUDIDSlotName(2), false));
}

TEST_F(SlotUDIDTest, VotesDecideForANewAppAndALocalIdentityWinsWithCodeTwo) {
    putSlot(0, {{"SlotUDID", Value(kA)}});
    putSlot(1, {{"SlotUDID", Value(kA)}});
    putSlot(2, {{"SlotUDID", Value(kB)}});
    SlotUDID fresh;
    EXPECT_EQ(fresh.value(), kA);
    EXPECT_EQ(slot(3).get("SlotUDID"), Value(kA));

    useHome("B");
    ASSERT_TRUE(platform::UserDefaults::standard()
                    ->setDictionary("SlotUDID", {{"SlotUDID", Value(kB)}, {"SlotUDID_slot", Value("org.SlotUDID.slot.2")}})
                    .ok());
    SlotUDID local;
    platform::Error error;
    EXPECT_EQ(local.valueWithError(&error), kB);
    EXPECT_EQ(error.code, 2);
    EXPECT_NE(error.message.find("Found a discrepancy"), std::string::npos);
}

TEST_F(SlotUDIDTest, OptOutGivesZerosWithCodeOneAndOptInBringsTheIdentityBack) {
    SlotUDID slotUdid;
    const std::string id = slotUdid.value();
    platform::VirtualClock::installNew(2000);
    slotUdid.setOptOut(true);
    platform::Error error;
    EXPECT_EQ(slotUdid.valueWithError(&error), std::string(40, '0'));
    EXPECT_EQ(error.code, 1);
    EXPECT_NE(error.message.find("is opted-out from SlotUDID as of 2001-01-01 00:33:20 +0000"), std::string::npos);
    slotUdid.setOptOut(false);
    EXPECT_EQ(slotUdid.valueWithError(&error), id);
    EXPECT_EQ(error.code, 0);
}

TEST_F(SlotUDIDTest, ASlotOfThisAppWithoutOptOutOverridesTheLocalOptOut) {
    ASSERT_TRUE(platform::UserDefaults::standard()->setString("SlotUDID_appUID", "APP-1").ok());
    SlotUDID slotUdid;
    const std::string id = slotUdid.value();
    EXPECT_EQ(slot(0).get("SlotUDID_appUID"), Value("APP-1"));
    slotUdid.setOptOut(true);
    EXPECT_EQ(slotUdid.value(), id);  // slot 0 carries this app's identifier and no opt-out date
}

TEST_F(SlotUDIDTest, DamagedLocalRecordAndForeignSlotDataAreReplaced) {
    ASSERT_TRUE(platform::UserDefaults::standard()->setString("SlotUDID", "not a record").ok());
    auto pb = Pasteboard::withName(sdk::slotUDIDSlotName(0), true);
    ASSERT_TRUE(pb->setPersistent(true).ok());
    ASSERT_TRUE(pb->setData(platform::Bytes("garbage"), "org.SlotUDID").ok());
    putSlot(1, {{"SlotUDID_appUID", Value("someone")}});  // a record without an identity: free too

    SlotUDID slotUdid;
    const std::string id = slotUdid.value();
    EXPECT_EQ(localRecord().get("SlotUDID"), Value(id));
    EXPECT_EQ(slot(0).get("SlotUDID"), Value(id));  // the lowest free slot was the one with foreign data
    slotUdid.clearCache();
    EXPECT_EQ(slotUdid.value(), id);
}

TEST_F(SlotUDIDTest, TwoLibrariesOnTwoThreadsAtFirstLaunchAgree) {
    sdk::resetSlotUDIDSources();  // real random identities: two computations would differ
    for (int round = 0; round < 5; ++round) {
        useHome("round" + std::to_string(round));
        for (int n = 0; n < 3; ++n) Pasteboard::remove(sdk::slotUDIDSlotName(n));
        SlotUDID shareClient, analytics;
        std::string a, b;
        std::thread t1([&] { a = shareClient.value(); });
        std::thread t2([&] { b = analytics.value(); });
        t1.join();
        t2.join();
        EXPECT_EQ(a, b);
        EXPECT_EQ(localRecord().get("SlotUDID"), Value(a));
    }
}
