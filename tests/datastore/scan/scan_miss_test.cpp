// Term scans (request code 21) that meet records they matched nothing of
// before: streets whose premises carry the same numbers, scanned one after
// the other with the same input and with other inputs, in and out of the
// inputs the store holds, must find exactly the premise each input names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datastore/store_instance.h"
#include "kt_match.h"
#include "kt_status_store.h"
#include "support/store_fixture.h"

namespace {

using kt::test::DictionaryWriter;
using kt::test::TreeWriter;

// The premises a term scan matched: the positions of the premise items
// delivered as matched (in full, approximately or by a number range).
StatusCode OnMissTestMatch(void *user, MatchItem *items, uint32_t count, const char *, int, LLD *) {
    auto *matched = static_cast<std::vector<uint64_t> *>(user);
    for (uint32_t i = 0; i < count; ++i) {
        if (items[i].tElement.wObjectCode == KT_OBJ_PREMISE && (items[i].dwFlags & (KT_MATCH_FULL | KT_MATCH_APPROX | KT_MATCH_NUMBER_RANGE)) != 0)
            matched->push_back(items[i].dwPos);
    }
    return KT_OK;
}

// root
//   place LONDON
//     street HIGH, ELM, OAK: premises 1 to 4, each with its postcode
class ScanMissTest : public kt::test::StoreTest {
protected:
    static constexpr int kPremises = 4;

    void SetUp() override {
        StoreTest::SetUp();
        for (const char *name : {"HIGH", "ELM", "OAK"}) {
            TreeWriter::Node street = london_.Child(KT_OBJ_STREET).Tag(0, {name});
            streets_.push_back(street);
            std::vector<TreeWriter::Node> premises;
            for (int p = 1; p <= kPremises; ++p) {
                TreeWriter::Node premise = street.Child(KT_OBJ_PREMISE).Tag(0, {std::to_string(p)});
                premise.Child(KT_OBJ_POSTCODE).Tag(0, {std::string(name) + " " + std::to_string(p) + "AA"});
                premises.push_back(premise);
            }
            premises_.push_back(premises);
        }
        WriteDataSet(tree_, dict_);
        instance_ = OpenOk();
    }

    // The premises a term scan below street s matches with text as its one
    // premise term; approximate: an approximate term of the scan, or none.
    std::vector<uint64_t> Scan(size_t s, const char *text, const char *approximate = nullptr) {
        char term[32];
        std::strcpy(term, text);
        // A premise term as the engine makes it: the premise or a null object.
        OLT elements[2] = {{KT_OBJ_PREMISE, 0xffff, 0xffff}, {KT_OBJ_NULL, 0xffff, 0xffff}};
        LL2InputTerm input{term, elements, 2};
        LL2ApproxTerm approx{approximate, 1};
        std::vector<uint64_t> matched;
        LL2Request request = Request(
            KT_LL2_TERM_SCAN, instance_,
            {streets_[s].Position(), 0, 0, reinterpret_cast<uint64_t>(&input), 1, reinterpret_cast<uint64_t>(&matched),
             reinterpret_cast<uint64_t>(&OnMissTestMatch), 0, 0, reinterpret_cast<uint64_t>(elements), 2, 0, 0, 0, 0,
             reinterpret_cast<uint64_t>(&approx), approximate != nullptr ? 1u : 0u});
        EXPECT_EQ(Run(request), KT_OK);
        std::sort(matched.begin(), matched.end());
        matched.erase(std::unique(matched.begin(), matched.end()), matched.end());
        return matched;
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    TreeWriter::Node london_ = tree_.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
    std::vector<TreeWriter::Node> streets_;
    std::vector<std::vector<TreeWriter::Node>> premises_;
    kt::store::StoreInstance *instance_ = nullptr;
};

TEST_F(ScanMissTest, EachScanFindsThePremiseItsInputNamesWhateverEarlierScansMatchedNothingOf) {
    struct Case {
        size_t street;
        const char *text;
        const char *approximate;
        int premise;  // 1-based, 0: none
    };
    // One instance runs every scan in order: the same input on the next
    // street, inputs that were misses of earlier scans, more inputs than the
    // store holds at once, and back to the first ones.
    const Case cases[] = {
        {0, "2", nullptr, 2}, {1, "2", nullptr, 2}, {2, "2", nullptr, 2}, {0, "3", nullptr, 3},
        {1, "3", nullptr, 3}, {0, "2", nullptr, 2}, {1, "1", nullptr, 1}, {2, "4", nullptr, 4},
        {0, "5", nullptr, 0}, {1, "3", nullptr, 3}, {2, "1", nullptr, 1}, {2, "2", nullptr, 2},
        {1, "2", "LONDON", 2}, {1, "4", "LONDON", 4}, {1, "2", nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "street " << c.street << " \"" << c.text << "\" approximate "
                                        << (c.approximate != nullptr ? c.approximate : "-"));
        std::vector<uint64_t> expected;
        if (c.premise != 0) expected.push_back(premises_[c.street][c.premise - 1].Position());
        EXPECT_EQ(Scan(c.street, c.text, c.approximate), expected);
    }
}

}  // namespace
