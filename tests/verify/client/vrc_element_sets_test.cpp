// Element sets: sorted insertion and removal with the object mask, the
// stable sort that reports whether it moved anything, and the sets that
// SetCountryElems builds from a country's address model (the French INSEE
// code left out), also when memory runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countrydata/cdf_create.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"
#include "support/datasets/vrc_item_models.h"
#include "verify/client/vrc_element_sets.h"

namespace vrc_element_sets_test {

// EngineCountry values.
constexpr uint32_t kFraCountry = 6, kFrpCountry = 7, kFrxCountry = 8, kGbrCountry = 9;
// Object codes, as they appear in first place in the expected texts below: "4.0.1" is a postcode
// element and "6.1.6" a place element.
constexpr uint32_t kPostcode = 4, kPlace = 6;

// Writes each element as object, level and tag with dots and separates elements with a blank, so
// {6, 1, 0} reads "6.1.0" and an empty set gives "". One comparison thus checks content, order and
// count.
std::string ElementSetText(const OLT *elems, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (!text.empty()) text += ' ';
        text += std::to_string(elems[i].wObjectCode) + "." + std::to_string(elems[i].wLevel) + "." +
                std::to_string(elems[i].wTag);
    }
    return text;
}

// An owned element set as the settings hold one.
struct OwnedElementSet {
    // The array is allocated by the functions under test and freed by the destructor, also when an
    // ASSERT leaves the test early. The struct must not be copied, as both copies would free the
    // same array.
    OLT *elems = nullptr;
    uint32_t count = 0;
    uint64_t mask = 0;
    ~OwnedElementSet() { KTFreeFixed(elems); }
    std::string Text() const { return ElementSetText(elems, count); }
};

class VrcElementSets : public kt::test::CountryDataTest {};

// Elements are ordered by object, then level, then tag, so 6.0.2 comes before 6.1.0. The mask has
// one bit for each object code present: objects 3 and 6 give 8 + 64 = 72.
TEST_F(VrcElementSets, InsertKeepsOrderAndRemoveClearsTheBitOfTheLastElement) {
    OwnedElementSet set;
    for (const OLT element : {OLT{6, 1, 0}, OLT{3, 0, 1}, OLT{6, 0, 2}, OLT{3, 0, 0}, OLT{6, 1, 0}}) {
        ASSERT_EQ(kt::vrc::InsertElement(&set.elems, &set.count, &set.mask, element), KT_OK);
    }
    EXPECT_EQ(set.Text(), "3.0.0 3.0.1 6.0.2 6.1.0");  // the second 6.1.0 changed nothing
    EXPECT_EQ(set.mask, (uint64_t{1} << 3) | (uint64_t{1} << 6));
    const struct {
        OLT element;
        const char *after;
        uint64_t mask;
    } steps[] = {
        {{6, 0, 2}, "3.0.0 3.0.1 6.1.0", (1u << 3) | (1u << 6)},  // one of two elements of object 6
        {{6, 9, 9}, "3.0.0 3.0.1 6.1.0", (1u << 3) | (1u << 6)},  // absent: nothing
        {{6, 1, 0}, "3.0.0 3.0.1", 1u << 3},                       // the last of object 6
        {{3, 0, 0}, "3.0.1", 1u << 3},
        {{3, 0, 1}, "", 0},
    };
    // The steps build on each other, each starting from the set the one before left. The bit of
    // object 6 therefore stays after 6.0.2 is removed, because 6.1.0 is still there, and goes with
    // 6.1.0.
    for (const auto &step : steps) {
        kt::vrc::RemoveElement(set.elems, &set.count, &set.mask, step.element);
        EXPECT_EQ(set.Text(), step.after);
        EXPECT_EQ(set.mask, step.mask) << step.after;
    }
}

// The last row compares tags as unsigned values: 0xFFFFFFFF has to sort behind 0, while a signed
// comparison would take it for -1 and move nothing.
TEST_F(VrcElementSets, SortReportsWhetherItMovedAndLeavesEqualElementsAlone) {
    const struct {
        std::vector<OLT> elems;
        const char *sorted;
        bool moved;
    } cases[] = {
        {{}, "", false},
        {{{3, 0, 0}, {3, 0, 0}}, "3.0.0 3.0.0", false},  // equal neighbours are not swapped
        {{{3, 0, 1}, {3, 1, 0}, {4, 0, 0}}, "3.0.1 3.1.0 4.0.0", false},
        {{{4, 0, 0}, {3, 0, 1}, {3, 0, 1}, {3, 0, 0}}, "3.0.0 3.0.1 3.0.1 4.0.0", true},
        {{{3, 0, 0xFFFFFFFF}, {3, 0, 0}}, "3.0.0 3.0.4294967295", true},
    };
    // Each case is copied, because the sort works in place and the table is const.
    for (auto c : cases) {
        const bool moved = kt::vrc::SortElements(c.elems.data(), static_cast<uint32_t>(c.elems.size()));
        EXPECT_EQ(ElementSetText(c.elems.data(), static_cast<uint32_t>(c.elems.size())), c.sorted);
        EXPECT_EQ(moved, c.moved) << c.sorted;
    }
}

// The element left out depends on the model: it is 4.0.1 for FRA and 6.1.6 for FRX, as the last
// two rows show by opening the same models with a country outside France.
TEST_F(VrcElementSets, CountrySetsHoldEveryItemButTheInseeCode) {
    const struct {
        const char *dataId;
        uint32_t country;
        uint32_t object;
        const char *expected;
    } cases[] = {
        {"FRA", kFraCountry, kPostcode, "4.0.0"},
        {"FRP", kFrpCountry, kPostcode, "4.0.0"},
        {"FRX", kFrxCountry, kPlace, "6.0.0 6.1.0 6.1.1 6.1.2 6.1.3 6.1.4 6.1.5 6.2.0 6.3.0"},
        {"FRX", kFrxCountry, kPostcode, "4.0.0"},
        {"FRA", kFraCountry, kPlace, "6.0.0 6.1.0 6.2.0 6.3.0"},
        // The same model outside France keeps the INSEE item.
        {"FRA", kGbrCountry, kPostcode, "4.0.0 4.0.1"},
        {"FRX", kGbrCountry, kPlace, "6.0.0 6.1.0 6.1.1 6.1.2 6.1.3 6.1.4 6.1.5 6.1.6 6.2.0 6.3.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dataId) + " object " + std::to_string(c.object));
        kt::test::IniText text(kt::test::VrcItemCountryText(c.dataId, kt::test::VrcItemModelKeys(c.dataId)));
        ASSERT_TRUE(text.ok());
        CountryData *cd = CreateLoaded(text, c.dataId, "ENG");
        ASSERT_NE(cd, nullptr);
        OwnedElementSet set;
        ASSERT_EQ(kt::vrc::SetCountryElems(cd, c.country, &set.count, &set.elems, c.object), KT_OK);
        EXPECT_EQ(set.Text(), c.expected);
    }
}

class VrcElementSetsMemory : public kt::test::LimitedMemoryTest<4000000> {};

// Gives the call 8 bytes more room in each round until it succeeds, so that memory runs out at
// different points of building the set.
TEST_F(VrcElementSetsMemory, FailedInsertionIsSignalledWithTheCountryAndKeepsTheSet) {
    kt::test::IniText text(kt::test::VrcItemCountryText("FRX", kt::test::VrcItemModelKeys("FRX")));
    ASSERT_TRUE(text.ok());
    CountryData *cd = nullptr;
    // The country data is created before memory is filled, so only the building of the set can
    // fail in the loop.
    ASSERT_EQ(kt::cdf::CreateCountryData(&cd, text.get(), "FRX", "ENG", 0, nullptr), KT_OK);
    bool failed = false, succeeded = false;
    for (uint64_t room = 0; room < 4096 && !succeeded; room += 8) {
        SCOPED_TRACE(room);
        void *filler = FillAllBut(room);
        if (filler == nullptr) continue;
        // A new set for each round frees whatever a failed call left in it, so the next round
        // starts with the same free memory.
        OwnedElementSet set;
        const StatusCode status = kt::vrc::SetCountryElems(cd, kFrxCountry, &set.count, &set.elems, kPlace);
        // Freed before any check, so that an ASSERT leaving the test does not leave memory filled.
        KTFreeFixed(filler);
        succeeded = status == KT_OK;
        if (!succeeded) {
            failed = true;
            ASSERT_EQ(status, KT_ERR_NO_MEMORY);
            const char *newest = LowErrorLogGet(KT_ERRQUERY_ALL, 0);
            ASSERT_NE(newest, nullptr);
            EXPECT_NE(std::string(newest).find("VRC: Failed to set up FRX address items"), std::string::npos)
                << newest;
            // What was inserted stays sorted in the set (freed by its owner).
            EXPECT_EQ(set.Text().rfind("6.0.0", 0) == 0, set.count != 0);
        }
    }
    // Both outcomes must have occurred. Otherwise the loop could pass without a single failed
    // insertion, or end at 4096 bytes without a success.
    EXPECT_TRUE(failed);
    EXPECT_TRUE(succeeded);
    KTCDF_Delete(cd);
}

}  // namespace vrc_element_sets_test
