// Input terms: in-place normalisation of typed terms, and the batch scan
// input with its element headers, collected elements, buffer growth and
// running out of memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "support/kernel_fixture.h"
#include "support/map_settings.h"

namespace {

// Drives the cleaning of typed terms and the building of one batch string from them. Building
// cleans the terms in the caller's own memory, puts an element header before a term that lists
// elements, and joins the terms with spaces in a buffer held by the instance. That buffer survives
// from call to call and is enlarged on demand, so the fixture keeps one instance for a whole test.
// The elements met on the way go to a separate array of the caller, up to its capacity.
class MatchBatchTest : public kt::test::KernelTest {
protected:
    void TearDown() override {
        // The buffer outlives the call that made it, so it is released here, ahead of the base
        // class teardown.
        KTFreeFixed(instance_.pbyBatchInput);
        instance_.pbyBatchInput = nullptr;
        KernelTest::TearDown();
    }
    // Reads up to the first zero byte and needs a buffer, so a build must have succeeded before.
    std::string Batch() const { return reinterpret_cast<const char *>(instance_.pbyBatchInput); }

    kt::store::StoreInstance instance_;
};

struct PreprocessCase {
    const char *text;
    uint32_t kind;
    const char *expected;
};

TEST_F(MatchBatchTest, PreprocessingNormalisesInPlace) {
    // Kind 0 folds punctuation and spaces into one space, so ",, " gives a single one; kinds 2 and
    // 3 keep ? and * and leave ". " as two spaces. Kind 1 keeps a hyphen between digits but not
    // between letters. The bytes 05 and 0b end the term.
    const PreprocessCase cases[] = {
        {"  high-street,, \xE9toile!", 0, "HIGH STREET ETOILE "},
        {"12-14 a-b", 1, "12-14 A B"},
        {"st. j?hn*  x", 2, "ST  J?HN*  X"},
        {"st. j?hn*", 3, "ST  J?HN*"},
        {"st. j?hn*", 0, "ST J HN "},
        {"high\x05street", 2, "HIGH"},
        {"high\x0bstreet", 0, "HIGH"},
        {"", 2, ""},
    };
    for (const PreprocessCase &c : cases) {
        std::string text = c.text;
        const size_t size = text.size();
        KTLL2_PreprocessInputTerms(text.data(), c.kind);
        // The cleaned term can be shorter than the string object's size, so the comparison stops
        // at the first zero byte.
        EXPECT_EQ(std::string(text.c_str()), c.expected) << c.text << " / " << c.kind;
        EXPECT_EQ(text.size(), size);  // never written beyond the term
    }
    KTLL2_PreprocessInputTerms(nullptr, 0);
}

TEST_F(MatchBatchTest, NoTermsGiveTheTerminatorAndTheNullElement) {
    OLT elements[4] = {};
    uint32_t count = 99;
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, nullptr, 0, elements, 4, &count), KT_OK);
    ASSERT_NE(instance_.pbyBatchInput, nullptr);
    EXPECT_EQ(instance_.pbyBatchInput[0], 0);
    EXPECT_EQ(instance_.qwBatchInputCapacity, 256u);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(elements[0].wObjectCode, KT_OBJ_NULL);
    EXPECT_EQ(elements[0].wLevel, 0xffffu);
    EXPECT_EQ(elements[0].wTag, 0xffffu);
}

TEST_F(MatchBatchTest, TermsCarryElementHeadersAndCollectEachElementOnce) {
    OLT streetElements[] = {{KT_OBJ_STREET, 0, 0}, {KT_OBJ_STREET, 0xffff, 0xffff}};
    // The street element repeats one of the first term, and level 45 is too large for its header
    // byte.
    OLT postcodeElements[] = {{KT_OBJ_POSTCODE, 0, 2}, {KT_OBJ_STREET, 0, 0}, {KT_OBJ_PREMISE, 45, 1}};
    std::string street = "high st.";
    std::string place = "l\xF6ndon";
    // The literal is split because the hex escape would otherwise take in the 6 and the a as
    // digits.
    std::string postcode = "e1\x07" "6an";
    LL2InputTerm terms[] = {{street.data(), streetElements, 2},
                            {place.data(), nullptr, 0},
                            {postcode.data(), postcodeElements, 3}};
    OLT elements[8] = {};
    uint32_t count = 0;
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, terms, 3, elements, 8, &count), KT_OK);

    EXPECT_STREQ(street.c_str(), "HIGH ST ");
    EXPECT_STREQ(place.c_str(), "LONDON");
    // A header is a count byte, then object, level and tag bytes per element. Level and tag are
    // stored plus one, so tag 2 becomes 03 and 0 does not end the string early; 45 and 0xffff both
    // become 1f.
    const std::string expected = std::string("\x02\x04\x01\x01\x04\x1f\x1f") + "HIGH ST " + " " + "LONDON" + " " +
                                 "\x03\x05\x01\x03\x04\x01\x01\x01\x1f\x02" + "E1 6AN";
    EXPECT_EQ(Batch(), expected);

    // The null element stands for the place, which lists no elements, yet it comes first. Level 45
    // is collected uncapped.
    const OLT wanted[] = {{KT_OBJ_NULL, 0xffff, 0xffff},
                          {KT_OBJ_STREET, 0, 0},
                          {KT_OBJ_STREET, 0xffff, 0xffff},
                          {KT_OBJ_POSTCODE, 0, 2},
                          {KT_OBJ_PREMISE, 45, 1}};
    ASSERT_EQ(count, std::size(wanted));
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(elements[i].wObjectCode, wanted[i].wObjectCode) << i;
        EXPECT_EQ(elements[i].wLevel, wanted[i].wLevel) << i;
        EXPECT_EQ(elements[i].wTag, wanted[i].wTag) << i;
    }

    // A full element array drops further elements; the string is unchanged.
    count = 0;
    // The terms are already clean from the first call, and cleaning them again changes nothing.
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, terms, 3, elements, 2, &count), KT_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(elements[1].wObjectCode, KT_OBJ_STREET);
    EXPECT_EQ(Batch(), expected);
}

TEST_F(MatchBatchTest, BufferGrowsInStepsOf256) {
    std::string words(300, 'A');
    LL2InputTerm term{words.data(), nullptr, 0};
    uint32_t count = 0;
    // 300 characters and the terminator need 301 bytes, hence two steps of 256.
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, &term, 1, nullptr, 0, &count), KT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(instance_.qwBatchInputCapacity, 512u);
    EXPECT_EQ(Batch(), words);
    // A shorter string reuses the buffer.
    uint8_t *const buffer = instance_.pbyBatchInput;
    words.resize(10);
    term.psText = words.data();
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, &term, 1, nullptr, 0, &count), KT_OK);
    EXPECT_EQ(instance_.pbyBatchInput, buffer);
    EXPECT_EQ(Batch(), words);
}

// The library started with the plain allocator with statistics, so that a
// memory limit applies.
class MatchBatchMemoryTest : public MatchBatchTest {
protected:
    MatchBatchMemoryTest() { settings_.Set("MemAllocator", "Plain"); }
    void TearDown() override {
        // The limit is a global, so it is lifted before the base teardown and cannot reach later
        // tests.
        gdwMaxMemBytes = 0xFFFFFFFFu;
        MatchBatchTest::TearDown();
    }
    kt::test::MapSettings settings_;
};

TEST_F(MatchBatchMemoryTest, RunningOutKeepsTheBufferAndReports) {
    std::string small = "abc";
    LL2InputTerm term{small.data(), nullptr, 0};
    uint32_t count = 0;
    ASSERT_EQ(KTLL2_CreateBatchScanInput(&instance_, &term, 1, nullptr, 0, &count), KT_OK);
    uint8_t *const buffer = instance_.pbyBatchInput;

    std::string large(600, 'x');
    term.psText = large.data();
    // With the limit at the present usage, the growth needed for 600 characters must fail.
    gdwMaxMemBytes = gdwUsedMemBytes;
    EXPECT_EQ(KTLL2_CreateBatchScanInput(&instance_, &term, 1, nullptr, 0, &count), KT_ERR_NO_MEMORY);
    gdwMaxMemBytes = 0xFFFFFFFFu;
    EXPECT_EQ(instance_.pbyBatchInput, buffer);
    EXPECT_EQ(instance_.qwBatchInputCapacity, 256u);
    EXPECT_EQ(Batch(), "ABC");
    const char *recorded = LowErrorLogGet(0, 0);
    ASSERT_NE(recorded, nullptr);
    EXPECT_NE(std::string(recorded).find("LLD: Unable to enlarge residual string buffer"), std::string::npos);
}

}  // namespace

namespace {

// The unchanged text and count show that the instance is checked before terms are cleaned or
// results written.
TEST(MatchBatchArguments, NoInstanceIsRefusedBeforeAnythingIsTouched) {
    char text[] = "high st";
    OLT elements[2] = {};
    LL2InputTerm term{text, nullptr, 0};
    uint32_t count = 7;
    EXPECT_EQ(KTLL2_CreateBatchScanInput(nullptr, &term, 1, elements, 2, &count), KT_ERR_LL2_NO_OBJECT);
    EXPECT_STREQ(text, "high st");
    EXPECT_EQ(count, 7u);
}

}  // namespace
