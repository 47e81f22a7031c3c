// The glue's administration fields through the messaging layer's
// administration codes (8 describe, 9 get values, 10 set value, key 1):
// reporting the data, switching to new data and back, installing and
// purging unused data, and the reset of every connection's data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "house_glue_test_support.h"

namespace kt::test {
namespace {

using Texts = std::vector<std::string>;

// The fixture writes two complete data sets, gbr1 and gbr2, but leaves the server configuration to
// each test: which set counts as current, new, previous or unused depends only on the keys the
// test writes.
class HouseGlueAdmin : public HouseGlueTest {
protected:
    void SetUp() override {
        HouseGlueTest::SetUp();
        for (const char *base : {"gbr1", "gbr2"}) {
            DataFileBlock block;
            block.keys = "CountryName=" + std::string(base) + "\n";
            WriteDataSet(prog_.path(), base, block);
        }
        // The blocks keep their default date, so the version worked out from this date has to be
        // the one the glue reports for both sets.
        version_ = VersionOfDate("01/02/2024");
        // A further glue counts the resets of data (message 99).
        RegisterOther(
            1600, 1600, [](CommsConnection *, const ReceivedMessage &) { return KT_ERR_COMMS_NOT_SERVED; },
            [this](CommsConnection *, const ReceivedMessage &message) {
                // Every message except the reset is declined, so this extra glue only observes. It
                // runs once per connection in a broadcast, which makes the count a measure of how
                // many connections were reached.
                if (message.dwId != KT_COMMS_MSG_RESET) return KT_ERR_COMMS_NOT_SERVED;
                ++resets_;
                return KT_OK;
            });
    }

    // Continuation lines come back as further elements, so comparing with a single-element Texts
    // also proves that no second entry is left under the key.
    Texts List(const char *key) { return ReadIni(NewInstance(), "", key).values; }
    // The short status line of a data set written by SetUp.
    std::string Line(const char *base) const {
        // The fields follow the headings Name, Version, Status and Path. Status is empty, hence
        // the two tabs in a row, and the path carries no file extension.
        return std::string(base) + "\t" + version_ + "\t\t" + prog_.Join(base);
    }

    std::string version_;
    // Grows over the whole test and is not cleared between steps, so later expectations are
    // running totals.
    int resets_ = 0;
};

TEST_F(HouseGlueAdmin, DescribesFourStringValuesInShowingOrder) {
    CommsRequest request = CommsBlock(KT_COMMS_DESCRIBE);
    request.aSlot[0] = AsSlot(server_);
    request.aSlot[1] = kt::house::glue::kGlueServiceKey;
    ASSERT_EQ(KTComms(&request), KT_OK);
    // Slot 2 receives the number of values and slot 3 the address of an array of descriptor
    // pointers.
    ASSERT_EQ(request.aSlot[2], 4u);
    const auto *const *values = reinterpret_cast<const CommsValueDescriptor *const *>(request.aSlot[3]);
    // The position in the array is the showing order, while the index is the selector that
    // GetValues and SetValue take. The first value shown therefore has index 2, not 0.
    const struct {
        uint64_t index;
        const char *name;
        uint32_t attributes;
    } expected[] = {
        {2, "Report current data", 2},
        {0, "Change to new data", 2},
        {1, "Reset to old data", 2},
        {3, "Report unused data", 7},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i]->qwIndex, expected[i].index);
        EXPECT_STREQ(values[i]->sName, expected[i].name);
        EXPECT_EQ(values[i]->dwAttributes, expected[i].attributes);
        EXPECT_EQ(values[i]->dwType, static_cast<uint32_t>(KT_ACCVAL_STRING));
        // A string value has no range and no default, so the three fields add up to 0.
        EXPECT_EQ(values[i]->qwMaximum + values[i]->qwMinimum + values[i]->qwDefault, 0u);
        // The same column headings for all four, from the language file.
        EXPECT_STREQ(values[i]->sUnits, "Name\tVersion\tStatus\tPath");
    }
}

TEST_F(HouseGlueAdmin, ReportsTheDataInUse) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\n");
    // Starts at a value no check expects, so a status that was never stored would fail the
    // comparison with KT_OK.
    StatusCode status = 12345;
    uint32_t allocated = 0;
    const std::vector<ListedValue> values = GetValues(2, &status, &allocated);
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(allocated, 1u);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].text, Line("gbr1"));
    EXPECT_EQ(values[0].id, 0x1884Cu);
    // Data in use is read-only and not deletable; the unused data in a later test has the
    // deletable bit as well.
    EXPECT_EQ(values[0].attributes, static_cast<uint32_t>(KT_ACCVAL_READONLY));

    // A selector without values: nothing, and the answer 0.
    EXPECT_TRUE(GetValues(7, &status, &allocated).empty());
    EXPECT_EQ(status, KT_OK);
    EXPECT_EQ(allocated, 0u);

    // Setting the report changes nothing.
    EXPECT_EQ(SetValue(2, values[0].id, false), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,a,gbr1"});
    EXPECT_EQ(resets_, 0);
}

// A switch moves three keys together: the new entry becomes InstalledCountries, the one it
// replaces goes to PreviousInstalledCountries, and nothing stays pending. Selector 1 then brings
// the previous entry back.
TEST_F(HouseGlueAdmin, SwitchesToTheNewDataAndBack) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\nNewInstalledCountries=GBR,b,gbr2\n");
    Connect();  // two connections in all
    const std::vector<ListedValue> pending = GetValues(0);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].text, Line("gbr2"));

    // A blank value does nothing.
    EXPECT_EQ(SetValue(0, 0, true), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,a,gbr1"});

    EXPECT_EQ(SetValue(0, 0, false), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,b,gbr2"});
    EXPECT_EQ(List("PreviousInstalledCountries"), Texts{"GBR,a,gbr1"});
    // One switch resets both connections, giving 2; the switch back below brings the total to 4.
    EXPECT_EQ(resets_, 2);
    EXPECT_TRUE(GetValues(0).empty());

    const std::vector<ListedValue> previous = GetValues(1);
    ASSERT_EQ(previous.size(), 1u);
    EXPECT_EQ(previous[0].text, Line("gbr1"));
    EXPECT_EQ(SetValue(1, 0, false), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,a,gbr1"});
    EXPECT_EQ(resets_, 4);
}

TEST_F(HouseGlueAdmin, InstallsAndPurgesUnusedData) {
    // Unused means listed in AllInstalledCountries but not in InstalledCountries. gbr1 is in both,
    // so only gbr2 is reported.
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\nAllInstalledCountries=GBR,a,gbr1\n+GBR,b,gbr2\n");
    std::vector<ListedValue> unused = GetValues(3);
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].text, Line("gbr2"));
    EXPECT_EQ(unused[0].attributes, static_cast<uint32_t>(KT_ACCVAL_READONLY | KT_ACCVAL_DELETABLE));

    SetWords words;
    // For this selector the id picks the entry, and false installs it in place of the current
    // data. Both words staying 0 means there is no message to show.
    EXPECT_EQ(SetValue(3, unused[0].id, false, &words), KT_OK);
    EXPECT_EQ(words.dwWord1, 0u);
    EXPECT_EQ(words.qwWord5, 0u);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,b,gbr2"});
    // Only the fixture's own connection is open here, so one broadcast counts 1.
    EXPECT_EQ(resets_, 1);

    // The data in use before is unused now: purge it. An id that no entry
    // has deletes nothing.
    unused = GetValues(3);
    ASSERT_EQ(unused.size(), 1u);
    EXPECT_EQ(unused[0].text, Line("gbr1"));
    EXPECT_EQ(SetValue(3, 0x7777, true), KT_OK);
    EXPECT_TRUE(Exists(prog_.Join("gbr1.dts")));
    // With selector 3 the blank flag means purge, whereas for selectors 0 and 255 it means do
    // nothing. The purge removes the files and also the entry in AllInstalledCountries.
    EXPECT_EQ(SetValue(3, unused[0].id, true), KT_OK);
    EXPECT_FALSE(Exists(prog_.Join("gbr1.dts")));
    EXPECT_FALSE(Exists(prog_.Join("gbr1.tpx")));
    EXPECT_EQ(List("AllInstalledCountries"), Texts{"GBR,b,gbr2"});
    EXPECT_TRUE(GetValues(3).empty());
}

TEST_F(HouseGlueAdmin, AnInstallationRefusedWithAMessageAnswersWithItsText) {
    // No data set named none is written, yet its entry is still reported as unused; the refusal
    // comes only when it is to be installed.
    const std::string text = "[KTDefault]\nInstalledCountries=GBR,a,gbr1\nAllInstalledCountries=FRA,x,none\n";
    WriteServerIni(text);
    const std::vector<ListedValue> unused = GetValues(3);
    ASSERT_EQ(unused.size(), 1u);

    SetWords words;
    // The call itself answers KT_OK even though the installation is refused. The refusal shows in
    // dwWord1 and in the text whose address is in qwWord5.
    EXPECT_EQ(SetValue(3, unused[0].id, false, &words), KT_OK);
    EXPECT_EQ(words.dwWord1, 0x1001u);
    ASSERT_NE(words.qwWord5, 0u);
    auto *message = reinterpret_cast<char *>(words.qwWord5);
    EXPECT_STREQ(message, "Data FRA,x,none cannot be installed: it is not a data set of its own");
    // The text belongs to the caller, who must release it with KTFreeFixed, and only after the
    // last use of the pointer.
    KTFreeFixed(message);

    // No text wanted: none given.
    SetWords quiet;
    // With this word set, a refusal leaves the same zero words as a success, so the unchanged file
    // and reset count are what show that nothing was installed.
    quiet.dwWord4 = 1;
    EXPECT_EQ(SetValue(3, unused[0].id, false, &quiet), KT_OK);
    EXPECT_EQ(quiet.dwWord1, 0u);
    EXPECT_EQ(quiet.qwWord5, 0u);
    EXPECT_EQ(ServerIniText(), text);
    EXPECT_EQ(resets_, 0);
}

TEST_F(HouseGlueAdmin, TheResetValueResetsEveryConnectionOrIsQuiet) {
    Connect();
    EXPECT_EQ(SetValue(255, 1, true), KT_OK);
    EXPECT_EQ(resets_, 0);
    EXPECT_EQ(SetValue(255, 1, false), KT_OK);
    EXPECT_EQ(resets_, 2);

    // A reset that cannot be broadcast still answers 0. Here the glue's
    // handler gets the set-value message on a client connection inside its
    // transaction, where no broadcast can run.
    CommsSetValueRecord record{};
    record.qwSelector = 255;
    ACCVal_InitNumber(&record.tValue, 1, 0, 0, 0);
    // The message carries the 8 bytes of the record's address, not the record. That works because
    // both ends share this process, and the record must outlive the transaction.
    const uint64_t address = reinterpret_cast<uintptr_t>(&record);
    RegisterOther(1601, 1601, [&address](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        return SendReply(connection, KT_COMMS_MSG_SET_VALUE, std::string_view(reinterpret_cast<const char *>(&address), 8));
    });
    StatusCode answer = 12345;
    // The set-value message arrives as a reply, so the callback runs the glue's handler while the
    // transaction is still open. If the handler never ran, answer would keep 12345 and the check
    // below would fail.
    EXPECT_EQ(Transact(client_, 1601, "",
                       [&answer](CommsConnection *connection) {
                           if (connection != nullptr) answer = HousekeepingGlueHandler(connection);
                       }),
              KT_OK);
    EXPECT_EQ(answer, KT_OK);
    EXPECT_EQ(resets_, 2);
}

TEST_F(HouseGlueAdmin, AnInProcessRequesterMayChangeTheData) {
    WriteServerIni("[KTDefault]\nInstalledCountries=GBR,a,gbr1\nNewInstalledCountries=GBR,b,gbr2\n");
    CommsConnection *serverSide = nullptr;
    // The handler takes the request and keeps the server's end of the connection, so that SetValue
    // can later be called with it as the requester. client_ has to stay open until then.
    RegisterOther(1602, 1602, [&serverSide](CommsConnection *connection, const ReceivedMessage &) {
        ReceiveMessage(connection);
        serverSide = connection;
        return KT_OK;
    });
    ASSERT_EQ(Send(1602, "").status, KT_OK);
    ASSERT_NE(serverSide, nullptr);
    EXPECT_EQ(SetValue(0, 0, false, nullptr, serverSide), KT_OK);
    EXPECT_EQ(List("InstalledCountries"), Texts{"GBR,b,gbr2"});
}

}  // namespace
}  // namespace kt::test
