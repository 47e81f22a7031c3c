// Writing a text into an element of an address (PopulateItem) and the
// ancillary parsers that turn an example's ancillary text into bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/push/cdf_push.h"
#include "kt_countrydata.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/memory_fixture.h"

namespace cdf_push_populate_test {

// PopulateItem takes the object by its position in the record, the level and tag as positions it
// may rewrite, and separately the code and numbers that a newly appended part receives. The first
// test walks through three outcomes on one record: a new object, a new tag on an existing level,
// and a replaced text whose old copy passes to the caller. The memory test repeats the first
// outcome under a growing limit. The parser test runs each country's plugin over a buffer that
// already holds the text, with guard bytes behind it.
class CdfPushPopulate : public kt::test::KernelTest {};

TEST_F(CdfPushPopulate, AppendsWhatIsMissing) {
    kt::test::LLDBuilder b("GBR");
    b.Object(KT_OBJ_STREET).Level(0, 1).Tag(0, "High Street");
    kt::test::LLDPtr lld = b.Build();

    // A new object: its level and tag follow.
    uint32_t level = 7, tag = 7;
    // Any non-null value will do, as it is never followed: it shows that the call clears previous
    // when there is no old text. The 7s likewise show that both positions are set to 0 for a new
    // object.
    char *previous = reinterpret_cast<char *>(&level);
    int pushed = 0;
    // Position 1 equals the object count, which means append. Level number 2 and tag number 1 are
    // stored as given, although both parts land at position 0.
    ASSERT_EQ(kt::cdf::PopulateItem(lld.get(), "12", 1, &level, &tag, &previous, &pushed, KT_OBJ_PREMISE, 2, 1,
                                    KT_CDF_NONE),
              KT_OK);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(previous, nullptr);
    ASSERT_EQ(lld->wObjCount, 2u);
    const LLDObject *premise = lld->pptObj[1];
    EXPECT_EQ(premise->wObjectCode, KT_OBJ_PREMISE);
    ASSERT_EQ(premise->wLevelCount, 1u);
    EXPECT_EQ(premise->pptLevel[0]->wLevelNum, 2u);
    EXPECT_EQ(premise->pptLevel[0]->dwMergedOvlPos, KT_LLD_NONE);
    ASSERT_EQ(premise->pptLevel[0]->wTagCount, 1u);
    EXPECT_EQ(premise->pptLevel[0]->ptTag[0].wTagNum, 1u);
    EXPECT_EQ(premise->pptLevel[0]->ptTag[0].wMatchNum, KT_LLD_UNMATCHED);
    EXPECT_STREQ(premise->pptLevel[0]->ptTag[0].sTagData, "12");
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(tag, 0u);

    // A new tag on the street's level, after two sub-item separators.
    level = 0;
    // One past the level's only tag, so a tag is appended. It gets number 4, since numbers need
    // not follow positions.
    tag = 1;
    ASSERT_EQ(kt::cdf::PopulateItem(lld.get(), "Rd", 0, &level, &tag, &previous, &pushed, KT_OBJ_STREET, 0, 4, 2),
              KT_OK);
    ASSERT_EQ(lld->pptObj[0]->pptLevel[0]->wTagCount, 2u);
    EXPECT_STREQ(lld->pptObj[0]->pptLevel[0]->ptTag[1].sTagData, "\x11\x11Rd");
    EXPECT_EQ(lld->pptObj[0]->pptLevel[0]->ptTag[1].wTagNum, 4u);

    // An existing tag: its old text is given back to the caller.
    tag = 0;
    ASSERT_EQ(kt::cdf::PopulateItem(lld.get(), "Low Road", 0, &level, &tag, &previous, &pushed, KT_OBJ_STREET, 0, 0,
                                    KT_CDF_NONE),
              KT_OK);
    ASSERT_NE(previous, nullptr);
    EXPECT_STREQ(previous, "High Street");
    EXPECT_STREQ(lld->pptObj[0]->pptLevel[0]->ptTag[0].sTagData, "Low Road");
    // The record now points at the new text only, so the old one is the caller's to free.
    KTFreeFixed(previous);
}

class CdfPushPopulateMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(CdfPushPopulateMemory, FailureLeavesNoTagWithoutText) {
    // A zeroed record has no objects, so the first round appends at position 0.
    kt::test::LLDPtr lld(static_cast<LLD *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LLD))));
    const uint64_t saved = gdwMaxMemBytes;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 4096; extra += 8) {
        uint32_t level = 0, tag = 0;
        char *previous = nullptr;
        int pushed = 0;
        // Based on the bytes in use now, so that parts left by earlier rounds do not eat into the
        // extra room.
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        // A failed round may leave parts in the record; passing the current object count makes
        // each round append a new object behind them.
        status = kt::cdf::PopulateItem(lld.get(), "12", lld->wObjCount, &level, &tag, &previous, &pushed,
                                       KT_OBJ_PREMISE, 0, 0, KT_CDF_NONE);
        gdwMaxMemBytes = saved;
        if (status == KT_ERR_NO_MEMORY) {
            ++failures;
            EXPECT_EQ(pushed, 0);
        }
        // Whatever was appended is whole: every tag has its text.
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            for (uint32_t l = 0; l < lld->pptObj[o]->wLevelCount; ++l) {
                const LLDLevel *lvl = lld->pptObj[o]->pptLevel[l];
                // An object without levels or a level without tags is accepted here; a tag without
                // text is not.
                for (uint32_t t = 0; t < lvl->wTagCount; ++t) EXPECT_NE(lvl->ptTag[t].sTagData, nullptr);
            }
        }
    }
    EXPECT_EQ(status, KT_OK);
    EXPECT_GT(failures, 2);
}

// ---- Ancillary parsers -------------------------------------------------------

struct ParseCase {
    const char *country;
    std::string text;
    uint64_t size;  // of the byte buffer; 0: the text's length
    std::vector<uint8_t> bytes;
};

TEST_F(CdfPushPopulate, AncillaryParsersEncodeTheText) {
    // For GBR, 9Z is 8 * 26 + 26 = 234. For AUS, eight digits alone shrink to four bytes; with XYZ
    // behind them only the first four bytes are overwritten and the length stays 11; with 0x01 and
    // B behind them, B goes in front and the length is 5. That literal is split because B is a hex
    // digit and would join the \x01 escape.
    const ParseCase cases[] = {
        {"GBR", "2A", 0, {27}},
        {"GBR", "1A", 0, {1}},
        {"GBR", "9Z", 0, {234}},
        {"GBR", "Q", 0, {'Q'}},
        {"GBR", "ab", 0, {'a'}},  // neither form: the first byte stays
        {"AUS", "12345678\x01" "B", 0, {0x42, 0x00, 0xBC, 0x61, 0x4E}},
        {"AUS", "12345678", 0, {0x00, 0xBC, 0x61, 0x4E}},
        {"AUS", "1234", 0, {'1', '2', '3', '4'}},
        {"AUS", "12345678XYZ", 0, {0x00, 0xBC, 0x61, 0x4E, '5', '6', '7', '8', 'X', 'Y', 'Z'}},
        // A buffer smaller than the record: nothing is written past it.
        {"AUS", "12345678\x01" "B", 3, {0x42, 0x00, 0xBC}},
        {"DEU", "12345678", 0, {'1', '2', '3', '4', '5', '6', '7', '8'}},
    };
    for (const ParseCase &c : cases) {
        const kt::cdf::AncillaryPlugin *plugin = kt::cdf::FindAncillaryPlugin(c.country);
        ASSERT_NE(plugin, nullptr);
        const uint64_t size = c.size != 0 ? c.size : c.text.size();
        // The parser is told only size; the four bytes behind it must keep their 0xEE.
        std::vector<uint8_t> buffer(size + 4, 0xEE);
        // Parsing works on this copy, so a text of no known form, or a country without a parser,
        // leaves the bytes as they are.
        std::memcpy(buffer.data(), c.text.data(), std::min<uint64_t>(size, c.text.size()));
        // Starts as the full text length, which is 10 in the case with a buffer of 3, so the
        // parser itself has to bring it down to the size.
        uint64_t length = c.text.size();
        if (plugin->pfnParser != nullptr) plugin->pfnParser(c.text.c_str(), buffer.data(), size, &length);
        // Fatal, because the next check builds a range of this many bytes from the buffer.
        ASSERT_LE(length, size) << c.country << " " << c.text;
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length)), c.bytes)
            << c.country << " " << c.text;
        for (uint64_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the buffer";
    }
    // DEU and a null country share one entry, which exists but has no parser, so a caller has to
    // test pfnParser and not just the entry.
    EXPECT_EQ(kt::cdf::FindAncillaryPlugin("DEU"), kt::cdf::FindAncillaryPlugin(nullptr));
    EXPECT_EQ(kt::cdf::FindAncillaryPlugin("DEU")->pfnParser, nullptr);
}

}  // namespace cdf_push_populate_test
