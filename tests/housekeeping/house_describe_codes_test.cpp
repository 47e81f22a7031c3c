// The describing codes around a data set: code 12 (the data set object for
// server glues), code 7 (the older description into buffers), code 20 (one
// data file or external data module) and the shorter details records of
// request versions 9 and 10.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "support/dataset_fixture.h"

namespace kt::test {
namespace {

// The tests send requests by code and version and look at the slots, which serve as input and
// output alike. The data set written here supplies the texts they expect back.
class HouseDescribeCodes : public DataSetTest {
protected:
    void SetUp() override {
        DataSetTest::SetUp();
        WriteServerIni("[KTDefault]\nInstalledCountries=GBR,x,gbr/gbr\n");
        DataFileBlock block;
        block.keys = "CountryName=Britain\nCountryCode=GB\nADSFiles=gbrads\nFileDescription=Streets\nFileType=Full\n";
        WriteDataSet(prog_.path(), "gbr/gbr", block);
    }

    // A details record filled with a marker byte, to see what a request
    // writes.
    static DataFileDetails Marked() {
        // The whole record is filled, padding included, so that Untouched can compare it byte by
        // byte.
        DataFileDetails details;
        std::memset(&details, kMark, sizeof details);
        return details;
    }
    static bool Untouched(const void *from, size_t length) {
        const auto *bytes = static_cast<const unsigned char *>(from);
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] != kMark) return false;
        }
        return true;
    }
    // The mark is not zero, so a request that clears too much is noticed as well as one that
    // writes text there.
    static constexpr unsigned char kMark = 0x5a;
};

// The same request code acts in three ways here: with flags 0 it returns what the instance already
// holds, without a details record it returns the path, and with flag 4 it reads the data set
// again.
TEST_F(HouseDescribeCodes, DataSetGetHandsOutTheInstancesDataSetWithoutReading) {
    HouseInstance *instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    DataSetInfo info{};
    // Describing the entry first is what gives the instance a data set; the later requests name no
    // entry and depend on it.
    HouseRequest describe = Request(KT_HOUSE_DATA_SET_INFO_A, 11, {F("GBR,x,gbr/gbr"), 0, F(&info), 0}, instance);
    ASSERT_EQ(Run(describe), KT_OK);
    DataSetRecord *const current = instance->ptDataSet;
    ASSERT_NE(current, nullptr);

    // Version 11, flags 0: nothing is read (the files may even be gone).
    ASSERT_EQ(std::remove(prog_.Join("gbr/gbr.dts").c_str()), 0);
    DataFileDetails details{};
    // Slots 0 and 1 start with arbitrary values to show that the request writes both: the object
    // into slot 0, and 0 into slot 1 because a details record was given.
    HouseRequest get = Request(KT_HOUSE_DATA_SET_GET, 11, {0x1111, 0x2222, 0, F(&details), 0}, instance);
    EXPECT_EQ(Run(get), KT_OK);
    EXPECT_EQ(get.aSlot[0], F(current));
    EXPECT_EQ(get.aSlot[1], 0u);
    EXPECT_EQ(std::memcmp(&details, &instance->tDetails, sizeof details), 0);

    // Without a details record the data path is handed out.
    HouseRequest path = Request(KT_HOUSE_DATA_SET_GET, 11, {0, 0, 0, 0, 0}, instance);
    EXPECT_EQ(Run(path), KT_OK);
    EXPECT_EQ(std::string(TextField(path, 1)), prog_.Join("gbr/gbr"));

    // Flag 4 reads the instance's data set again: now it is missing.
    HouseRequest reread = Request(KT_HOUSE_DATA_SET_GET, 11, {0, 0, 4, 0, 0}, instance);
    EXPECT_EQ(Run(reread), KT_ERR_FILE_NOT_FOUND);
    // After the failed reading neither the caller nor the instance is left with an object, so code
    // that asks again must be ready for null.
    EXPECT_EQ(reread.aSlot[0], 0u);
    EXPECT_EQ(instance->ptDataSet, nullptr);
}

// Flag 1 with an entry in slot 4 reads that entry into a separate object. The request is sent
// without an instance, and the caller has to delete the object with KTDataSetDelete.
TEST_F(HouseDescribeCodes, DataSetGetGivesTheCallerAnObjectOfItsOwn) {
    HouseInstance *instance = NewInstance();
    ASSERT_NE(instance, nullptr);
    DataFileDetails details{};
    HouseRequest get = Request(KT_HOUSE_DATA_SET_GET, 11, {0, 0x2222, 1, F(&details), F("GBR,x,gbr/gbr")}, instance);
    ASSERT_EQ(Run(get), KT_OK);
    auto *dataSet = reinterpret_cast<DataSetRecord *>(get.aSlot[0]);
    ASSERT_NE(dataSet, nullptr);
    EXPECT_NE(dataSet, instance->ptDataSet);
    EXPECT_EQ(get.aSlot[1], 0u);
    EXPECT_STREQ(details.sAdsFiles, "gbrads");
    // The file name is the last part of the entry's path, without directory or extension.
    EXPECT_STREQ(details.sFileName, "gbr");
    KTDataSetDelete(dataSet);

    // Without an instance only this form works.
    HouseRequest orphan = Request(KT_HOUSE_DATA_SET_GET, 11, {0, 0, 0, 0, 0});
    // Flags 0 ask for the instance's own data set, so this form fails when there is no instance.
    EXPECT_EQ(Run(orphan), KT_ERR_HOUSE_NO_INSTANCE);
}

// A caller built for an older version passes a shorter record, so writing past the end that its
// version knows would overwrite the caller's memory. The test passes a full record and checks that
// the tail keeps its marks.
TEST_F(HouseDescribeCodes, OlderVersionsSeeTheShorterDetailsRecord) {
    struct Case {
        uint32_t version;
        uint32_t code;
        size_t written;  // bytes of the record that the version holds
    };
    // Version 9 ends before qwReserved and version 10 before sOtherAds. The lengths follow from
    // the field order, so a new field may only be added behind the existing ones.
    const size_t shortLength = offsetof(DataFileDetails, qwReserved);
    const size_t withReserved = offsetof(DataFileDetails, sOtherAds);
    const Case cases[] = {
        {9, KT_HOUSE_DATA_SET_INFO_A, shortLength},
        {10, KT_HOUSE_DATA_SET_INFO_A, withReserved},
        {9, KT_HOUSE_DATA_SET_GET, shortLength},
        {10, KT_HOUSE_DATA_SET_GET, withReserved},
    };
    for (const Case &c : cases) {
        // A fresh record for each case keeps bytes written by one request from passing as the work
        // of the next.
        DataFileDetails details = Marked();
        DataSetInfo info{};
        // The two codes take the same inputs in different slots: the entry is in slot 0 or 4 and
        // flag 1 in slot 1 or 2, while the details record is in slot 3 for both.
        HouseRequest request =
            c.code == KT_HOUSE_DATA_SET_INFO_A
                ? Request(c.code, c.version, {F("GBR,x,gbr/gbr"), 1, F(&info), F(&details)})
                : Request(c.code, c.version, {0, 0, 1, F(&details), F("GBR,x,gbr/gbr")});
        ASSERT_EQ(Run(request), KT_OK) << c.code << " v" << c.version;
        EXPECT_STREQ(details.sDataId, "GBR");
        EXPECT_EQ(std::string(details.sDirectory), prog_.Join("gbr"));
        EXPECT_STREQ(details.sFileName, "gbr");
        EXPECT_STREQ(details.sAdsFiles, "gbrads");
        // The data set names no overlays, yet the field must be written as an empty text;
        // otherwise the marks would remain.
        EXPECT_STREQ(details.sOverlayFiles, "");
        // In version 9 this field already belongs to the tail that must stay untouched, so it is
        // checked for 0 in version 10 only.
        if (c.written == withReserved) {
            EXPECT_EQ(details.qwReserved, 0u);
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(&details);
        EXPECT_TRUE(Untouched(bytes + c.written, sizeof details - c.written)) << c.code << " v" << c.version;
        // Of the two codes, this one hands the caller an object to delete.
        if (c.code == KT_HOUSE_DATA_SET_GET) KTDataSetDelete(reinterpret_cast<DataSetRecord *>(request.aSlot[0]));
    }
}

TEST_F(HouseDescribeCodes, OlderDescriptionFillsTheBuffersOfItsVersion) {
    // The name buffer is short on purpose: five bytes hold four letters and the terminator, so
    // Britain becomes Brit.
    char version[80] = "x", copyright[80] = "x", name[5] = "x", spec[256] = "x", description[64] = "x",
         type[64] = "x", country[4] = "x";
    // Buffers and their sizes go in pairs. Slots 8 and 9 are left at 0 for the date to come back
    // in, slot 16 holds the flags, and slot 1 returns the data set object.
    HouseRequest request = Request(KT_HOUSE_DATA_SET_INFO, 6,
                                   {F("GBR,x,gbr/gbr"), 0, F(version), sizeof version, F(copyright), sizeof copyright,
                                    F(name), sizeof name, 0, 0, F(spec), sizeof spec, F(description),
                                    sizeof description, F(type), sizeof type, 1, F(country), sizeof country});
    ASSERT_EQ(Run(request), KT_OK);
    EXPECT_NE(version[0], '\0');
    EXPECT_STREQ(copyright, "(c) Mapping One");
    EXPECT_STREQ(name, "Brit");  // cut to the buffer
    EXPECT_EQ(std::string(spec), prog_.Join("gbr/gbr.dts"));
    EXPECT_STREQ(description, "Streets");
    EXPECT_STREQ(type, "Full");
    EXPECT_STREQ(country, "GB");
    CalendarDate date{};
    // The date comes back by value inside the slots, so its bytes are copied out instead of
    // following a pointer.
    std::memcpy(&date, &request.aSlot[8], sizeof date);
    EXPECT_EQ(date.dwYear, 2024u);
    // Flag 1 without an instance: no data set object is handed out.
    EXPECT_EQ(request.aSlot[1], 0u);

    // Version 1 knows no file texts and no country code.
    char onlyName[64] = "", untouched[64] = "keep";
    // The same buffer stands in the slots for the file path and the country code, so one check
    // covers both. The buffers not wanted are passed as null with size 0.
    HouseRequest older = Request(KT_HOUSE_DATA_SET_INFO, 1,
                                 {F("GBR,x,gbr/gbr"), 0, 0, 0, 0, 0, F(onlyName), sizeof onlyName, 0, 0,
                                  F(untouched), sizeof untouched, 0, 0, 0, 0, 1, F(untouched), sizeof untouched});
    HouseInstance *instance = NewInstance();
    // The instance is needed here because slot 16 again holds flag 1, which version 1 does not
    // honour; the object returned must be the instance's own.
    older.pvInstance = instance;
    ASSERT_EQ(Run(older), KT_OK);
    EXPECT_STREQ(onlyName, "Britain");
    EXPECT_STREQ(untouched, "keep");
    // Before version 4 the flags are 0: the instance's object is handed out.
    EXPECT_EQ(older.aSlot[1], F(instance->ptDataSet));
}

StatusCode DescribeCodesTestModule(HINI env) {
    return KTIniAddSectionEx(env, "TESTMOD", "Date=01/02/2024\nName=Test Module\nCopyright=(c) Module\n");
}

// Both kinds of file go through one request code: the kind decides whether the name is looked up
// as an .ovd file beside the data set or among the registered modules.
TEST_F(HouseDescribeCodes, DataFileDetailsOfOverlaysAndExternalModules) {
    DataFileBlock overlay;
    overlay.section = "gbrov1";
    overlay.copyright = {"(c) Overlay", "(c) Second"};
    overlay.keys = "Name=Overlay One\n";
    WriteDataFile(prog_.path(), "gbr/gbrov1.ovd", overlay);
    overlay.section = "gbrov2";
    overlay.keys.clear();
    WriteDataFile(prog_.path(), "gbr/gbrov2.ovd", overlay);
    ExternalDataModule module{};
    // Registered in mixed case but requested below as TESTMOD, so the lookup must not depend on
    // case.
    std::strcpy(module.sName, "TestMod");
    module.pfnDescribe = &DescribeCodesTestModule;
    KTHsv_Register3rdParty(&module);

    struct Case {
        const char *file;
        // Besides choosing the lookup, the kind is expected back in qwFlags, for failed requests
        // too.
        uint64_t kind;
        StatusCode status;
        const char *id;
        const char *name;
        const char *copyright;
    };
    const Case cases[] = {
        {"gbrov1", KT_HOUSE_KIND_OVERLAY, KT_OK, "gbrov1", "Overlay One", "(c) Overlay,(c) Second"},
        {"gbrov2", KT_HOUSE_KIND_OVERLAY, KT_OK, "gbrov2", "gbrov2", "(c) Overlay,(c) Second"},
        {"gbrov3", KT_HOUSE_KIND_OVERLAY, KT_ERR_FILE_NOT_FOUND, "gbrov3", "", ""},
        {"TESTMOD", KT_HOUSE_KIND_EXTERNAL, KT_OK, "TESTMOD", "Test Module", "(c) Module"},
        {"NOMODULE", KT_HOUSE_KIND_EXTERNAL, KT_ERR_FILE_NOT_FOUND, "NOMODULE", "", ""},
    };
    for (const Case &c : cases) {
        DataFileDescription description;
        std::memset(&description, 0x5a, sizeof description);
        HouseRequest request =
            Request(KT_HOUSE_DATA_FILE_DETAILS, 11, {F("GBR,x,gbr/gbr"), F(c.file), c.kind, F(&description)});
        EXPECT_EQ(Run(request), c.status) << c.file;
        EXPECT_STREQ(description.sId, c.id) << c.file;
        EXPECT_STREQ(description.sName, c.name) << c.file;
        EXPECT_STREQ(description.sCopyright, c.copyright) << c.file;
        EXPECT_EQ(description.qwFlags, c.kind) << c.file;
    }
}

}  // namespace
}  // namespace kt::test
