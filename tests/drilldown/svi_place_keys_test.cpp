// Stage-one keys of real place names, written by the index writer into a
// data set on disk and searched through KTSVIAccess beside a store instance
// as a host does: names that differ only in blanks, hyphens, dots and
// apostrophes (NEW MILTON and NEWENT, SOUTH SHIELDS and SOUTHAMPTON, ST IVES
// and ST10 and STATION), a name held by two towns, and prefixes shared by
// many names. Every key written is found whole, and a prefix finds every
// name beginning with it, in a tree of small nodes and in a single node.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "kt_sieve.h"
#include "support/datasets/sieve_dataset.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using kt::test::SieveDataSet;
using kt::test::SieveDictionaryPlace;
using kt::test::SieveHost;

// Town names; NEWCASTLE is two towns (Staffordshire and County Down).
const char *const kPlaceNames[] = {
    "NEWCASTLE",     "NEWCASTLE",      "NEWCASTLE EMLYN", "NEWCASTLE UPON TYNE", "NEWCASTLETON",   "NEWENT",
    "NEWPORT",       "NEWPORT PAGNELL", "NEW MILTON",     "NEW MILLS",           "NEW ROMNEY",     "NEWBURY",
    "SOUTHAMPTON",   "SOUTH SHIELDS",  "SOUTHEND-ON-SEA", "SOUTHPORT",           "SOUTH MOLTON",   "NORTHAMPTON",
    "NORTHAM",       "NORTH TAWTON",   "NORTHFLEET",      "NORTH FERRIBY",       "HIGH WYCOMBE",   "HIGHAM FERRERS",
    "HIGHWORTH",     "ST HELENS",      "ST IVES",         "ST. ALBANS",          "STAFFORD",       "KING'S LYNN",
    "KINGS LANGLEY", "KINGSBRIDGE",    "GLASGOW",         "PORT GLASGOW",        "RYTON",          "SALE",
    "EPSOM",         "BANGOR",         "HEDGE END",       "EAST LINTON",
};
// A street's key word and postcode districts, beside the towns as in a
// real index.
const char *const kOtherKeys[] = {"STATION", "ST10", "ST5", "NE1", "SO14"};

using Positions = std::map<std::string, std::vector<uint32_t>>;

// Writes the set: a place node per town and per other key, each key with
// one link per node of its text (its object that node), into a key tree of
// the node capacity. Gives the nodes' positions by text.
Positions WritePlaceKeys(SieveDataSet &set, uint16_t capacity) {
    kt::test::DictionaryWriter dict;
    kt::test::TreeWriter tree(dict);
    std::vector<std::pair<std::string, kt::test::TreeWriter::Node>> nodes;
    for (const char *name : kPlaceNames) nodes.emplace_back(name, tree.Root().Child(KT_OBJ_PLACE).Tag(0, {name}));
    for (const char *name : kOtherKeys) nodes.emplace_back(name, tree.Root().Child(KT_OBJ_PLACE).Tag(0, {name}));
    set.WriteTree(tree);
    Positions positions;
    std::map<std::string, std::vector<kt::test::SieveLinkSpec>> links;
    for (const auto &[name, node] : nodes) {
        const auto position = static_cast<uint32_t>(node.Position());
        positions[name].push_back(position);
        links[name].push_back({kt::test::kSieveNone, kt::test::kSieveNone, kt::test::kSieveNone, {{position}}});
    }
    std::vector<kt::test::SieveKeySpec> keys;
    for (auto &[text, textLinks] : links) keys.push_back({text, std::move(textLinks)});
    kt::test::SieveIndexWriter index;
    index.AddKeys(std::move(keys), capacity);
    set.WriteDictionary(dict, &index);
    return positions;
}

class SviPlaceKeysTest : public kt::test::KernelTest {
protected:
    // The results of a search: key text and object position of each.
    static std::vector<std::pair<std::string, uint32_t>> Search(SieveReader *reader, const std::string &text,
                                                                uint32_t *exactCount = nullptr) {
        SviSearchRequest request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_SVI_SEARCH;
        request.ptReader = reader;
        request.dwRestart = 1;
        request.pszText = text.c_str();
        request.dwMaxResults = 50;
        KTSVIAccess(&request);
        EXPECT_EQ(request.iStatus, KT_OK);
        EXPECT_EQ(request.qwCount, request.qwTotal);
        std::vector<std::pair<std::string, uint32_t>> found;
        if (exactCount != nullptr) *exactCount = 0;
        for (uint64_t i = 0; request.ptResults != nullptr && i < request.qwCount; ++i) {
            const SieveResult &result = request.ptResults[i];
            EXPECT_EQ(result.dwRefCount, 1u);
            if (result.dwRefCount == 0 || result.ptRefs == nullptr) continue;
            found.emplace_back(result.szKey, static_cast<uint32_t>(result.ptRefs[0].qwDataPosition));
            if (exactCount != nullptr && result.dwExact != 0) ++*exactCount;
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // What a search of the names should give: each name with its towns.
    static std::vector<std::pair<std::string, uint32_t>> Expected(const Positions &positions,
                                                                  const std::vector<std::string> &names) {
        std::vector<std::pair<std::string, uint32_t>> expected;
        for (const std::string &name : names)
            for (uint32_t position : positions.at(name)) expected.emplace_back(name, position);
        std::sort(expected.begin(), expected.end());
        return expected;
    }
};

// Capacity 3 makes a tree four levels deep, 64 one node holding every key.
constexpr uint16_t kCapacities[] = {3, 64};

TEST_F(SviPlaceKeysTest, EveryKeyWrittenIsFoundWhole) {
    for (uint16_t capacity : kCapacities) {
        SCOPED_TRACE(capacity);
        kt::test::TempDir dir;
        SieveDataSet set(dir.path());
        Positions positions;
        ASSERT_NO_THROW(positions = WritePlaceKeys(set, capacity));
        SieveHost host(set, SieveDictionaryPlace::kFile);
        ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();
        for (const auto &[name, towns] : positions) {
            SCOPED_TRACE(name);
            // The name found among the keys it begins (NEWCASTLE also
            // begins NEWCASTLETON), exact in each of its towns.
            uint32_t exact = 0;
            const auto found = Search(host.Reader(), name, &exact);
            std::vector<std::pair<std::string, uint32_t>> whole;
            for (const auto &result : found)
                if (result.first == name) whole.push_back(result);
            EXPECT_EQ(whole, Expected(positions, {name}));
            EXPECT_EQ(exact, towns.size());
        }
    }
}

TEST_F(SviPlaceKeysTest, APrefixFindsEveryNameBeginningWithIt) {
    // Blanks, hyphens, dots and apostrophes are passed over in the typed
    // text and in the keys alike.
    const struct {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        {"NEWCASTLE", {"NEWCASTLE", "NEWCASTLE EMLYN", "NEWCASTLE UPON TYNE", "NEWCASTLETON"}},
        {"NEW M", {"NEW MILLS", "NEW MILTON"}},
        {"NEWP", {"NEWPORT", "NEWPORT PAGNELL"}},
        {"SOUTH", {"SOUTH MOLTON", "SOUTH SHIELDS", "SOUTHAMPTON", "SOUTHEND-ON-SEA", "SOUTHPORT"}},
        {"NORTHAM", {"NORTHAM", "NORTHAMPTON"}},
        {"HIGH", {"HIGH WYCOMBE", "HIGHAM FERRERS", "HIGHWORTH"}},
        {"ST", {"ST HELENS", "ST IVES", "ST. ALBANS", "STAFFORD", "STATION", "ST10", "ST5"}},
        {"ST1", {"ST10"}},
        {"STA", {"ST. ALBANS", "STAFFORD", "STATION"}},
        {"KINGS", {"KING'S LYNN", "KINGS LANGLEY", "KINGSBRIDGE"}},
        {"kings la", {"KINGS LANGLEY"}},
        {"SOUTHENDONSEA", {"SOUTHEND-ON-SEA"}},
        {"GLASGOW", {"GLASGOW"}},
        {"NEWCASTLE UPON TYNF", {}},
    };
    for (uint16_t capacity : kCapacities) {
        SCOPED_TRACE(capacity);
        kt::test::TempDir dir;
        SieveDataSet set(dir.path());
        Positions positions;
        ASSERT_NO_THROW(positions = WritePlaceKeys(set, capacity));
        SieveHost host(set, SieveDictionaryPlace::kFile);
        ASSERT_TRUE(host.Ok()) << host.StoreStatus() << " " << host.ReaderStatus();
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(Search(host.Reader(), c.text), Expected(positions, c.names));
        }
    }
}

}  // namespace
