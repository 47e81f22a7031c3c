// The creation core of a CountryData handle: what it keeps of its
// arguments, what it reads from the country data, the state in which it
// leaves the environment, and its failures, which leave nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"

namespace {

using kt::test::CountryDataTest;
using kt::test::IniText;

// The newest entries of the calling thread's error history, joined.
std::string CreationErrors() {
    std::string all;
    // Index 0 is the newest entry. Slots without text are skipped, so a history shorter than eight
    // entries just gives a shorter string.
    for (uint32_t n = 0; n < 8; ++n) {
        const char *text = LowErrorLogGet(KT_ERRQUERY_ALL, n);
        if (text != nullptr) all += std::string(text) + "\n";
    }
    return all;
}

class CdfCreate : public CountryDataTest {};

TEST_F(CdfCreate, KeepsItsArgumentsAndReadsTheIdentity) {
    // Both sections hold both keys with different values, so 49 or XXX in the handle would show
    // that the wrong section was read.
    IniText cdf("[KTDefault]\nDataLanguage=49\nCountryCode=XXX\n[GBR]\nDataLanguage=33\nCountryCode=UKXX\n");
    // Only the address of this int is compared later, so creating the handle must not use it as a
    // real connection.
    int connection = 0;
    CountryData *cd = nullptr;
    // Data id, caller language and country code each keep three characters: "GBRX" becomes "GBR",
    // "0331" becomes "033", and "UKXX" from the text becomes "UKX".
    ASSERT_EQ(kt::cdf::CreateCountryHandle(&cd, cdf.get(), "GBRX", "0331", 0x113, &connection), KT_OK);
    ASSERT_NE(cd, nullptr);
    EXPECT_STREQ(cd->sDataId, "GBR");
    EXPECT_STREQ(cd->sCallerLanguage, "033");
    EXPECT_EQ(cd->qwCreateFlags, 0x113u);
    EXPECT_EQ(cd->pvConnection, &connection);
    EXPECT_EQ(cd->bCallerLanguageOff, 1u);
    EXPECT_EQ(cd->bLayoutOption, 1u);
    EXPECT_EQ(cd->dwDataLanguage, 33u);
    EXPECT_STREQ(cd->sCountryCode, "UKX");
    EXPECT_EQ(cd->dwCurrentVariation, 0u);
    // The handle keeps nothing of the environment, which stays the caller's.
    EXPECT_EQ(cd->hCdf, nullptr);
    EXPECT_EQ(cd->ptKeyIndex, nullptr);
    // This handle came straight from CreateCountryHandle, so the test deletes it itself.
    KTCDF_Delete(cd);
}

TEST_F(CdfCreate, DefaultsComeFromTheDataIdsSectionOnly) {
    // Read after the environment lost its "KTDefault" fallback.
    IniText cdf("[KTDefault]\nDataLanguage=49\nCountryCode=XXX\n[GBR]\nCountryName=Britain\n");
    CountryData *cd = Create(cdf, "GBR");
    ASSERT_NE(cd, nullptr);
    // The section [GBR] has neither key, so the built-in values show: 44 for the language and the
    // data id itself as country code. 49 and XXX would mean that "KTDefault" still answered.
    EXPECT_EQ(cd->dwDataLanguage, 44u);
    EXPECT_STREQ(cd->sCountryCode, "GBR");
    EXPECT_EQ(cd->bCallerLanguageOff, 0u);
    EXPECT_EQ(cd->bLayoutOption, 0u);
}

// The language is cut to three characters before it is judged: "0441" becomes "044" and "0011"
// becomes "001", which are both kept as empty, while "0335" becomes "033" and stays. A shorter
// text such as "49" is kept as it is.
TEST_F(CdfCreate, CallerLanguagesWithoutALanguageOfTheirOwn) {
    IniText cdf("[GBR]\n");
    const struct {
        const char *language;
        const char *kept;
    } cases[] = {{nullptr, ""}, {"044", ""}, {"001", ""}, {"", ""},       {"033", "033"},
                 {"49", "49"}, {"0011", ""}, {"0441", ""}, {"0335", "033"}};
    for (const auto &c : cases) {
        CountryData *cd = Create(cdf, "GBR", c.language);
        ASSERT_NE(cd, nullptr);
        EXPECT_STREQ(cd->sCallerLanguage, c.kept) << (c.language != nullptr ? c.language : "null");
    }
}

TEST_F(CdfCreate, LeavesTheEnvironmentInModeThreeWithoutKeyPrefix) {
    IniText cdf("[GBR]\nKey=1\n");
    // Prefix and mode are set beforehand to values that creation has to replace; on a fresh
    // environment an empty prefix would prove nothing.
    KTIniKeyPrefixEx(cdf.get(), "Picklist");
    KTIniModeEx(cdf.get(), KT_INI_PLAIN_KEY);
    ASSERT_NE(Create(cdf, "GBR"), nullptr);
    // The call is made for its return value, the mode that creation left behind. Comparing for
    // equality also shows that KT_INI_PLAIN_KEY is gone.
    EXPECT_EQ(KTIniModeEx(cdf.get(), 0), KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS);
    EXPECT_STREQ(cdf.get()->sKeyPrefix, "");
}

TEST_F(CdfCreate, WithoutDataIdNothingIsRead) {
    // The section with the empty name is bait: if an empty data id were looked up like any other,
    // DataLanguage would come out as 7 instead of 44.
    const std::string text = "[KTDefault]\nDate=1/1/2003\n[]\nDataLanguage=7\n";
    IniText cdf(text);
    for (const char *dataId : {static_cast<const char *>(nullptr), ""}) {
        CountryData *cd = Create(cdf, dataId);
        ASSERT_NE(cd, nullptr);
        EXPECT_STREQ(cd->sDataId, "");
        EXPECT_EQ(cd->dwDataLanguage, 44u);
        // The environment must come back untouched, in its text as well as in its mode. Both
        // rounds share it, so a change made in the first would also show in the second.
        EXPECT_EQ(cdf.Text(), text);
        EXPECT_EQ(KTIniModeEx(cdf.get(), 0), 0u);
    }
    // With no data id there is nothing to read, so even a null environment is accepted.
    CountryData *cd = nullptr;
    EXPECT_EQ(kt::cdf::CreateCountryData(&cd, nullptr, "", nullptr, 0, nullptr), KT_OK);
    EXPECT_NE(cd, nullptr);
    KTCDF_Delete(cd);
}

TEST_F(CdfCreate, WithoutEnvironmentTheDataIdFails) {
    // The pointer starts as a non-null value, so finding null afterwards proves that the failing
    // call cleared it.
    CountryData *cd = reinterpret_cast<CountryData *>(this);
    EXPECT_EQ(kt::cdf::CreateCountryData(&cd, nullptr, "GBR", nullptr, 0, nullptr), KT_ERR_CDF_CONFIG_ENTRY);
    EXPECT_EQ(cd, nullptr);
    EXPECT_NE(CreationErrors().find("Check configuration entry for data ID : GBR"), std::string::npos)
        << CreationErrors();
}

TEST_F(CdfCreate, DeleteAcceptsNull) { EXPECT_EQ(KTCDF_Delete(nullptr), nullptr); }

// ---- Memory: every failure gives -1001 and leaves nothing allocated ------

class CdfCreateMemory : public kt::test::LimitedMemoryTest<4000000> {
protected:
    // Takes all but about `room` bytes of what the limit leaves.
    void LeaveRoom(uint64_t room) {
        // With 3,900,000 bytes left and a room of 512, the filler takes 3,899,488 bytes. Rounding
        // down to a multiple of 8 can leave up to 7 bytes more than asked for.
        const uint64_t left = kLimit - kt::test::Usage().qwHeapBytes;
        // The sizes are unsigned, so without this check a room larger than what is left would wrap
        // around to a huge filler.
        ASSERT_GT(left, room + 1024);
        filler_ = _AllocFixed(0, (left - room) & ~uint64_t{7});
        ASSERT_NE(filler_, nullptr);
    }
    void TearDown() override {
        KTFreeFixed(filler_);
        MemoryTest::TearDown();
    }

    void *filler_ = nullptr;
};

// A country data text of many keys, so that its index needs far more room
// than the handle.
std::string ManyKeys() {
    // The 20,000 lines make about 278,000 bytes of text, far below the limit, so the environment
    // can be built before the memory is filled.
    std::string text = "[GBR]\n";
    for (int i = 0; i < 20000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    return text;
}

TEST_F(CdfCreateMemory, NoRoomForTheHandle) {
    // The environment is built before LeaveRoom, which would leave too little for it. The block
    // count is taken after the filler, so that the filler belongs to the baseline.
    IniText cdf("[GBR]\n");
    LeaveRoom(512);
    const uint64_t blocks = kt::test::Usage().qwDataCount;
    CountryData *cd = reinterpret_cast<CountryData *>(this);
    EXPECT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), "GBR", nullptr, 0, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(cd, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
    EXPECT_NE(CreationErrors().find("Failed to lock specification"), std::string::npos) << CreationErrors();
}

TEST_F(CdfCreateMemory, NoRoomForTheKeyIndex) {
    IniText cdf(ManyKeys());
    // Here the handle fits, but the index over 20,000 keys does not. The failure therefore comes
    // with the handle already allocated, and the equal block count shows that it was freed again.
    LeaveRoom(sizeof(CountryData) + 8192);
    const uint64_t blocks = kt::test::Usage().qwDataCount;
    CountryData *cd = reinterpret_cast<CountryData *>(this);
    EXPECT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), "GBR", nullptr, 0, nullptr), KT_ERR_NO_MEMORY);
    EXPECT_EQ(cd, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocks);
    const std::string errors = CreationErrors();
    EXPECT_NE(errors.find("CDF: Indexing country data keys"), std::string::npos) << errors;
    EXPECT_NE(errors.find("GBR"), std::string::npos) << errors;  // repeated with the data id
}

}  // namespace
