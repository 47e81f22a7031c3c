// The equivalence trie's compact node: an entry made for a character is
// found again for that character, at the place its rank among the node's
// characters gives, whatever order the characters came in (letters lie
// above 64 in the character map, digits and signs below), and a character
// never added finds nothing. Judged against the set of characters the test
// itself added, on a table of orders and a seeded sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "support/kernel_fixture.h"
#include "verify/engine/equiv/engine_equiv_node.h"

namespace {

using kt::engine::EquivEntry;
using kt::engine::EquivNode;

class EngineEquivNode : public kt::test::KernelTest {
protected:
    // Adds the keys in order to a fresh node, marking each entry made with
    // its key, and after every addition expects each of the 128 characters
    // to find its own entry, at its rank among the keys added so far, or
    // nothing when not added. An added key added again keeps its entry.
    void ExpectFoundAsAdded(const std::vector<uint32_t> &keys) {
        EquivNode *node = kt::engine::EquivNewNode();
        ASSERT_NE(node, nullptr);
        std::set<uint32_t> added;
        for (const uint32_t key : keys) {
            EquivEntry *entry = kt::engine::EquivFindOrAddEntry(node, key);
            ASSERT_NE(entry, nullptr);
            if (added.insert(key).second) {
                EXPECT_EQ(entry->formNumber, 0u) << "key " << key;
                entry->formNumber = key + 1;
            } else {
                EXPECT_EQ(entry->formNumber, key + 1) << "key " << key;
            }
            for (uint32_t c = 0; c < kt::engine::kEquivNodeMaxKeys; ++c) {
                const EquivEntry *found = kt::engine::EquivFindEntry(node, c);
                if (added.count(c) == 0) {
                    EXPECT_EQ(found, nullptr) << "key " << c;
                    continue;
                }
                const auto rank = static_cast<size_t>(std::distance(added.begin(), added.find(c)));
                ASSERT_EQ(found, &node->entries[rank]) << "key " << c << " after adding " << key;
                EXPECT_EQ(found->formNumber, c + 1);
            }
            if (HasFailure()) break;
        }
        EXPECT_EQ(node->count, added.size());
        // Past the map, and without a node, nothing is found.
        EXPECT_EQ(kt::engine::EquivFindEntry(node, kt::engine::kEquivNodeMaxKeys), nullptr);
        EXPECT_EQ(kt::engine::EquivFindEntry(node, 255), nullptr);
        EXPECT_EQ(kt::engine::EquivFindEntry(nullptr, 'A'), nullptr);
        kt::engine::EquivFreeNode(node);
    }
};

TEST_F(EngineEquivNode, EntriesFoundByRankInAnyOrder) {
    const std::vector<std::vector<uint32_t>> orders = {
        {},
        {'A'},
        {'7'},
        {0, 63, 64, 127},
        {127, 64, 63, 0},
        {'Z', 'A', '5', '-', 'M', '0', 'A', '9'},
        {'1', '2', '3', 'S', 'T', 'R', '4', 'E', 'E', 'T'},
    };
    for (const auto &keys : orders) {
        ExpectFoundAsAdded(keys);
        if (HasFailure()) break;
    }
}

// Seeded: every character once in a shuffled order (the node's capacity
// grows to its limit), and random mixes of repeated characters.
TEST_F(EngineEquivNode, RandomOrdersFindTheirEntries) {
    std::mt19937 random(20261217);
    std::vector<uint32_t> all(kt::engine::kEquivNodeMaxKeys);
    for (uint32_t c = 0; c < all.size(); ++c) all[c] = c;
    for (int round = 0; round < 20 && !HasFailure(); ++round) {
        std::shuffle(all.begin(), all.end(), random);
        ExpectFoundAsAdded(all);
    }
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        std::vector<uint32_t> keys(1 + random() % 40);
        for (uint32_t &key : keys) key = static_cast<uint32_t>(random() % kt::engine::kEquivNodeMaxKeys);
        ExpectFoundAsAdded(keys);
    }
}

}  // namespace
