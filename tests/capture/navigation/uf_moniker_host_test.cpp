// Monikers as a host meets them through VODIZED on the GBR sample set: a
// list's moniker from Count searched again gives the list back with the
// flags its entries had (the leaf flags of their addresses too), and Count
// with a moniker buffer on an engine whose lists have no moniker gives an
// empty text of length 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_single_line.h"
#include "support/capture/capture_host_fixture.h"

namespace kt::test {
namespace {

// The single-line search the lists come from: each address of the written
// set in HIGH STREET, one entry each.
constexpr uint64_t kMonikerHostFlags =
    KT_UF_SEARCH_NO_TAB | KT_UF_FUZZY_EXPAND_MATCHES | KT_UF_FUZZY_BEST_ONLY;
constexpr const char *kMonikerHostText = "HIGH*";
constexpr uint32_t kMonikerHostBuffer = 256;

class UfMonikerHost : public CaptureHostTest {
protected:
    // Count with a moniker buffer: the entries held, the moniker text and
    // the length Count gave back.
    uint64_t CountMoniker(std::string *moniker, uint32_t *length) {
        std::vector<char> buffer(kMonikerHostBuffer, 'x');
        UFCountRequest count = Block<UFCountRequest>(KT_UF_FN_COUNT, KT_UF_COUNT_SIZE, 6);
        count.psMoniker = buffer.data();
        count.dwMonikerSize = kMonikerHostBuffer;
        EXPECT_EQ(Call(count), KT_OK);
        *moniker = std::string(buffer.data());
        *length = count.dwMonikerSize;
        return count.qwResultCount;
    }
};

TEST_F(UfMonikerHost, RestoredListKeepsItsEntriesFlags) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_FUZZY));
    ASSERT_EQ(Search(kMonikerHostText, kMonikerHostFlags), KT_OK);
    std::string moniker;
    uint32_t length = 0;
    const uint64_t entries = CountMoniker(&moniker, &length);
    size_t written = 0;
    for (const EngineGbrAddress &a : gbr_.addresses) written += a.street == "HIGH STREET" ? 1 : 0;
    ASSERT_EQ(entries, written);
    ASSERT_FALSE(moniker.empty());
    EXPECT_NE(length, 0u);
    std::vector<HostItem> listed;
    for (uint64_t i = 0; i < entries; ++i) listed.push_back(Item(i));
    ASSERT_EQ(EndSearch(), KT_OK);

    ASSERT_EQ(Search(moniker.c_str(), KT_UF_SEARCH_MONIKER | kMonikerHostFlags), KT_OK);
    ASSERT_EQ(Count(), entries);
    for (uint64_t i = 0; i < entries; ++i) {
        SCOPED_TRACE(listed[i].text);
        const HostItem restored = Item(i);
        EXPECT_EQ(restored.text, listed[i].text);
        EXPECT_EQ(restored.flags, listed[i].flags);
        // Each is a premise of the set: a complete address at a leaf.
        EXPECT_NE(restored.flags & KT_UF_ITEM_BOTTOM, 0u);
        EXPECT_NE(restored.flags & KT_UF_ITEM_ADDRESS_LEAF, 0u);
    }
}

TEST_F(UfMonikerHost, ListWithoutAMonikerGivesLengthZero) {
    ASSERT_NO_FATAL_FAILURE(UseEngine(KT_UF_ENGINE_VERIFY));
    ASSERT_EQ(Search("10 DOWNING STREET, LONDON"), KT_OK);
    std::string moniker;
    uint32_t length = kMonikerHostBuffer;
    EXPECT_EQ(CountMoniker(&moniker, &length), 1u);
    EXPECT_EQ(moniker, "");
    EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace kt::test
