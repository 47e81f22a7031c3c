// Example addresses: the blank entry, the element lines with their
// sub-items, the descriptions one number up, the ancillary data encoded by
// the country's plugin, the accessors, and memory failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/cdf_create.h"
#include "countrydata/push/cdf_push.h"
#include "tests/countrydata/push/cdf_push_fixture.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"

namespace cdf_push_example_test {

using kt::test::CdfPushTest;
using kt::test::IniText;
using kt::test::PushTestBytes;
using kt::test::PushTestLevel;
using kt::test::PushTestTagCount;
using kt::test::PushTestText;

// Small country data texts go through Handle, SetAncillaryPlugins and LoadExampleAddresses, and
// the finished records are read back through the KTCDF accessors and the PushTest readers. Slot 0
// is the blank address, so ExampleAddressN is read at index N. An element key counts level and
// item from one while the record counts from zero: +L21 is object 6, level 1, tag 0. The memory
// test drives the same loader by hand under a growing limit. The constants are object codes
// expected in the records.
constexpr uint32_t kStreet = 3;
constexpr uint32_t kPlace = 6;
constexpr uint32_t kAncillary = 12;

class CdfPushExample : public CdfPushTest {
protected:
    // A handle of the data id over the text with its examples loaded.
    CountryData *Loaded(IniText &cdf, const char *dataId = "GBR") {
        // Handle also queues the result for TearDown, which frees its push block, so tests on this
        // fixture free nothing themselves.
        CountryData *cd = Handle(cdf, dataId);
        if (cd == nullptr) return nullptr;
        // Must come before the load, which encodes the +A values with the plugin set here.
        kt::cdf::SetAncillaryPlugins(cd);
        // EXPECT, because a fatal assertion returns without a value and cannot be used in a
        // function that has a result.
        EXPECT_EQ(kt::cdf::LoadExampleAddresses(cd, cdf.get(), ""), KT_OK);
        return cd;
    }
    static const LLD *Example(CountryData *cd, uint32_t index) {
        LLD *lld = nullptr;
        EXPECT_EQ(KTCDF_GetExample(cd, index, &lld), KT_OK);
        return lld;
    }
    static std::string Description(CountryData *cd, uint32_t index) {
        char buffer[128];
        EXPECT_EQ(KTCDF_GetExampleDescription(cd, index, buffer, sizeof buffer), KT_OK);
        // Copied into the returned string before the buffer goes out of scope.
        return buffer;
    }
};

TEST_F(CdfPushExample, WithoutExampleAddress1ThereIsOnlyTheBlankAddress) {
    IniText cdf("[GBR]\nCountryName=Britain\nExampleAddress2=Second\n+S11:High Street\n");
    CountryData *cd = Loaded(cdf);
    ASSERT_NE(cd, nullptr);
    // Numbering has to start at 1: key 2 is there with an element, but the missing key 1 ends the
    // search, so the count stays 1.
    EXPECT_EQ(KTCDF_GetExampleCount(cd), 1u);
    const LLD *blank = Example(cd, 0);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->wObjCount, 0u);
    EXPECT_EQ(Description(cd, 0), "A blank address");
}

TEST_F(CdfPushExample, ElementLinesBuildTheAddress) {
    // A third digit is the sub-item, also counted from one: 111 is sub-item 0 and 112 sub-item 1
    // of the same tag. Sub-items share that tag's text, divided by the byte 0x11, so the order of
    // the lines decides what is appended and what is replaced.
    IniText cdf(
        "[GBR]\n"
        "ExampleAddress1=Town house\n"
        "+S111:High\n"
        "+S112:Street\n"          // sub-item 1 of the same element
        "+L21:Sometown\n"
        "+no colon here\n"        // passed over
        "+Q11:not an object\n"    // passed over
        "+S1:no item\n"           // passed over
        "+C11:AB1 2CD\n"
        "+C11:XY9 8ZZ\n"          // the same element again replaces its text
        "ExampleAddress2=Sub-items out of order\n"
        "+S112:Road\n"            // sub-item 1 first: one separator is added
        "+S114:Far\n"             // sub-item 3: separators up to it
        "ExampleAddress3=Sub-item 0 again\n"
        "+S111:One\n"
        "+S112:Two\n"
        "+S111:Again\n"           // sub-item 0 replaces the whole text
        "ExampleAddress4=\n"      // an empty key ends the examples
        "ExampleAddress5=Never\n");
    CountryData *cd = Loaded(cdf);
    ASSERT_NE(cd, nullptr);
    // The blank address plus examples 1 to 3.
    ASSERT_EQ(KTCDF_GetExampleCount(cd), 4u);

    const LLD *first = Example(cd, 1);
    EXPECT_EQ(PushTestText(first, kStreet, 0, 0), "High\x11Street");
    EXPECT_EQ(PushTestText(first, kPlace, 1, 0), "Sometown");
    EXPECT_EQ(PushTestText(first, 4, 0, 0), "XY9 8ZZ");
    // Five usable lines fold into three tags: the two +S lines share one, and the second +C11
    // overwrites the first.
    EXPECT_EQ(PushTestTagCount(first), 3u);
    EXPECT_EQ(first->wObjCount, 3u);
    EXPECT_EQ(Description(cd, 1), "Town house");

    // Sub-item 3 needs three separators before it; one already stands ahead of Road, so two more
    // follow it. The literal is split before Far because F and a are hex digits and would be taken
    // into the \x11 escape.
    EXPECT_EQ(PushTestText(Example(cd, 2), kStreet, 0, 0), "\x11Road\x11\x11" "Far");
    EXPECT_EQ(PushTestText(Example(cd, 3), kStreet, 0, 0), "Again");

    LLD *none = nullptr;
    // Index 4 equals the count, the first one out of range. The description call there also
    // empties the buffer instead of leaving the old text.
    EXPECT_EQ(KTCDF_GetExample(cd, 4, &none), KT_ERR_CDF_NO_EXAMPLE);
    EXPECT_EQ(none, nullptr);
    char buffer[16] = "untouched";
    EXPECT_EQ(KTCDF_GetExampleDescription(cd, 4, buffer, sizeof buffer), KT_ERR_CDF_NO_EXAMPLE);
    EXPECT_STREQ(buffer, "");
}

TEST_F(CdfPushExample, DescriptionComesFromTheKeyOneNumberUp) {
    IniText cdf(
        "[GBR]\n"
        "ExampleAddress1=First\n+S11:A\n"
        "ExampleAddress2=Second\n+S11:B\n"
        "ExampleAddressDescription1=Never used\n"
        "ExampleAddressDescription2=Described first\n"
        "044ExampleAddressDescription3=Described second\n");  // read with the language prefixes
    CountryData *cd = Loaded(cdf);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(KTCDF_GetExampleCount(cd), 3u);
    EXPECT_EQ(Description(cd, 0), "A blank address");
    // Index 1 takes key 2 and index 2 takes key 3, each in place of the example's own value
    // (First, Second). Key 1 would fall to index 0, whose text is fixed.
    EXPECT_EQ(Description(cd, 1), "Described first");
    EXPECT_EQ(Description(cd, 2), "Described second");
    char small[5];
    // A short buffer is no error: five bytes take four characters and the terminating zero.
    EXPECT_EQ(KTCDF_GetExampleDescription(cd, 1, small, sizeof small), KT_OK);
    EXPECT_STREQ(small, "Desc");
}

struct AncillaryCase {
    const char *dataId;
    const char *lines;
    std::vector<uint8_t> bytes;
};

TEST_F(CdfPushExample, AncillaryValuesAreEncodedByTheCountrysPlugin) {
    // 12345678 is 0x00BC614E, stored high byte first in four bytes; the second value, B, goes
    // ahead of it as 0x42. For GBR a digit and a letter make one number, (digit - 1) * 26 + place
    // of the letter, so 2A gives 26 + 1 = 27.
    const AncillaryCase cases[] = {
        {"AUS", "+S11:Street\n+A11:12345678\n+A12:B\n", {0x42, 0x00, 0xBC, 0x61, 0x4E}},
        {"AUS", "+S11:Street\n+A11:12345678\n", {0x00, 0xBC, 0x61, 0x4E}},
        {"GBR", "+S11:Street\n+A11:2A\n", {27}},
        // Other countries keep the text's bytes, values joined by 0x01.
        {"DEU", "+S11:Street\n+A11:xy\n+A12:z\n", {'x', 'y', 0x01, 'z'}},
    };
    for (const AncillaryCase &c : cases) {
        IniText cdf("[" + std::string(c.dataId) + "]\nExampleAddress1=With data\n" + c.lines);
        CountryData *cd = Loaded(cdf, c.dataId);
        ASSERT_NE(cd, nullptr);
        const LLD *lld = Example(cd, 1);
        ASSERT_NE(lld, nullptr);
        ASSERT_GE(lld->wObjCount, 1u);
        // When the address has an element, the data hangs on the first level of its first object
        // and the +A lines add no object.
        EXPECT_EQ(lld->pptObj[0]->wObjectCode, kStreet) << c.dataId << ": no object of its own";
        EXPECT_EQ(PushTestBytes(lld->pptObj[0]->pptLevel[0]), c.bytes) << c.dataId << " " << c.lines;
    }
}

TEST_F(CdfPushExample, AncillaryDataWithoutElementsGetsAnAncillaryLevel) {
    IniText cdf("[GBR]\nExampleAddress1=Only data\n+A11:1B\n");
    CountryData *cd = Loaded(cdf);
    ASSERT_NE(cd, nullptr);
    const LLD *lld = Example(cd, 1);
    // With no element to carry the data, an object of code 12 is made whose level 0 holds the byte
    // and no tags. 1B gives 0 * 26 + 2 = 2.
    ASSERT_EQ(lld->wObjCount, 1u);
    EXPECT_EQ(lld->pptObj[0]->wObjectCode, kAncillary);
    EXPECT_EQ(PushTestBytes(PushTestLevel(lld, kAncillary, 0)), std::vector<uint8_t>{2});
    EXPECT_EQ(PushTestTagCount(lld), 0u);
}

// ---- Memory: every failure gives -1001 and leaves the block freeable ------

class CdfPushExampleMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(CdfPushExampleMemory, EveryFailureIsReportedAndLeavesNothingBehind) {
    // The first example has elements and data, the second data alone, and one has a description
    // key, so the load under the limit covers each of these paths.
    IniText cdf(
        "[AUS]\n"
        "ExampleAddress1=First\n+S111:High\n+S112:Street\n+L21:Town\n+A11:12345678\n+A12:B\n"
        "ExampleAddressDescription2=Described\n"
        "ExampleAddress2=Second\n+A11:87654321\n");
    ASSERT_TRUE(cdf.ok());
    CountryData *cd = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryHandle(&cd, cdf.get(), "AUS", nullptr, 0, nullptr), KT_OK);
    kt::cdf::SetAncillaryPlugins(cd);
    const uint64_t saved = gdwMaxMemBytes;
    // Counted after the plugins are set, so whatever they hold is included; each round has to come
    // back to this number.
    const uint64_t blocks = kt::test::Usage().qwDataCount;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // Each round allows 8 bytes more, which moves the point of failure through the load until it
    // fits. The upper bound ends the loop if it never does.
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 65536; extra += 8) {
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        status = kt::cdf::LoadExampleAddresses(cd, cdf.get(), "");
        // Restored at once, so that the limit touches the load alone and not the checks and the
        // cleanup.
        gdwMaxMemBytes = saved;
        if (status == KT_ERR_NO_MEMORY) ++failures;
        else EXPECT_EQ(KTCDF_GetExampleCount(cd), 3u);
        kt::cdf::DeletePushBlock(cd);
        // The next load needs the plugins, and the baseline was counted with them in place.
        kt::cdf::SetAncillaryPlugins(cd);
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks) << "room " << extra;
    }
    EXPECT_EQ(status, KT_OK);
    // Guards against a limit that has no effect, where the first round would succeed with no
    // failure tested.
    EXPECT_GT(failures, 8);
    KTCDF_Delete(cd);
}

}  // namespace cdf_push_example_test
