// Suppression sets: Overlay set lists fed to the set-list callback the way
// the Overlay client hands them over, read back through the accessors, and
// activated as further Overlay levels of object D, also when memory runs
// out on the way.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/countrydata/model/cdf_model_fixture.h"
#include "countrydata/cdf_create.h"
#include "countrydata/model/cdf_model.h"
#include "kt_cdf_us.h"
#include "kt_overlay.h"
#include "kt_status_kernel.h"
#include "support/cdf_fixture.h"
#include "support/memory_fixture.h"

namespace cdf_suppression_sets_test {

using kt::test::CdfModelCountry;

constexpr uint32_t kOverlayObject = 13;

// One Overlay set as a test describes it.
struct SupprSetSpec {
    std::string code, name;
    std::vector<std::string> fields;   // field codes; a field's name is "Name" + its code
    // One entry is enough to make the set a suppression set; with none it becomes an ordinary
    // level.
    std::vector<std::string> rules;
    std::vector<std::pair<std::string, std::string>> subsets;   // name, code
    std::string subsetFile;                                      // empty: none
};

// The OverlaySetInfo records of the sets, with the storage they point into.
class SupprSetList {
public:
    // The specs are copied first and the loop below runs over the copy by reference, because the
    // records keep pointers into these strings. Pointers into the caller's argument would dangle
    // when a temporary list is passed.
    explicit SupprSetList(const std::vector<SupprSetSpec> &specs) : specs_(specs) {
        for (SupprSetSpec &spec : specs_) {
            OverlaySetInfo info{};
            info.psCode = spec.code.data();
            info.psName = spec.name.data();
            // A deque keeps references to its elements valid when it grows at the end, so the
            // vectors of earlier sets stay where their records point.
            auto &fields = fields_.emplace_back();
            for (std::string &code : spec.fields) {
                // The names sit in a deque for the same reason. In a growing vector the strings
                // would move, and a short text held inside the string object would move with them,
                // leaving earlier records with stale pointers.
                names_.push_back("Name" + code);
                // The code "F" is special: that field alone gets the format text, so a test can
                // tell a field with an extra text from one without.
                fields.push_back(
                    {code.data(), names_.back().data(), 8, 0x1, code == "F" ? formatText_.data() : nullptr, 0});
            }
            info.qwFieldCount = fields.size();
            // Taken after the last push_back, since the inner vector may reallocate while it is
            // being filled. The rules and subsets below follow the same order.
            info.ptFields = fields.empty() ? nullptr : fields.data();
            auto &rules = rules_.emplace_back();
            for (std::string &rule : spec.rules) rules.push_back(rule.data());
            info.qwRuleCount = rules.size();
            info.ppsRules = rules.empty() ? nullptr : rules.data();
            auto &subsets = subsets_.emplace_back();
            for (auto &[name, code] : spec.subsets) subsets.push_back({name.data(), code.data()});
            info.qwSubsetCount = subsets.size();
            info.ptSubsets = subsets.empty() ? nullptr : subsets.data();
            info.psSubsetFile = spec.subsetFile.empty() ? nullptr : spec.subsetFile.data();
            // Sets with rules carry an identity text, which the accessors later give back as the
            // store name.
            info.psIdentity = spec.rules.empty() ? nullptr : storeName_.data();
            infos_.push_back(info);
        }
    }
    // The records point into this object's own members, so it has to be used in place and must
    // outlive the call that reads them.
    OverlaySetInfo *data() { return infos_.data(); }
    uint64_t size() const { return infos_.size(); }

private:
    std::vector<SupprSetSpec> specs_;
    std::deque<std::string> names_;
    std::deque<std::vector<OverlayFieldInfo>> fields_;
    std::deque<std::vector<char *>> rules_;
    std::deque<std::vector<OverlaySubset>> subsets_;
    std::vector<OverlaySetInfo> infos_;
    std::string formatText_ = "%08d";
    std::string storeName_ = "STORE";
};

class CdfSuppressionSets : public kt::test::CdfModelTest {
protected:
    // Returns null when no handle could be made, which each test checks first. The set list is
    // destroyed on return, so the texts the tests read afterwards have to be the model's own
    // copies.
    CountryData *WithSets(const std::vector<SupprSetSpec> &specs) {
        CountryData *cd = Make(CdfModelCountry(""));
        if (cd == nullptr) return nullptr;
        SupprSetList list(specs);
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and do
        // not compile in a function that returns a pointer.
        EXPECT_EQ(kt::cdf::StoreOverlaySets(cd, list.data(), list.size()), KT_OK);
        return cd;
    }
};

// The longest lengths count the terminator, so they can serve as buffer sizes: "S=MOVED" gives 7 +
// 1 = 8 and "SUP.S" gives 5 + 1 = 6. Subsets are measured by code and not by name: GONE gives 5,
// where the name Movers would have given 7.
TEST_F(CdfSuppressionSets, SetsAndTheirDescriptions) {
    const SupprSetSpec plainA{"GRID", "Grid", {"E", "N"}, {}, {}, ""};
    const SupprSetSpec plainB{"MQC", "Quality", {"Q"}, {}, {}, ""};
    const SupprSetSpec ruled{"SUP", "Suppression", {"S", "F"}, {"S=Y", "S=MOVED"}, {{"Movers", "MV"}, {"Gone", "GONE"}},
                             "subsets"};
    const SupprSetSpec bare{"BARE", "Bare", {}, {"R"}, {}, ""};
    const SupprSetSpec codes{"A", "Codes", {"C", "CDE"}, {"X=1"}, {}, ""};
    const struct {
        const char *what;
        std::vector<SupprSetSpec> sets;
        uint64_t suppressionSets;
        uint32_t overlayLevels;
        uint64_t position, subsets, longestSubset, rules, longestRule;
        const char *file;
        uint32_t items;
        uint64_t longestItem;
    } cases[] = {
        {"no set with rules", {plainA, plainB}, 0, 2, 0, 0, 0, 0, 0, "", 0, 0},
        {"second of three with rules", {plainA, ruled, plainB}, 1, 2, 1, 2, 5, 2, 8, "subsets", 2, 6},
        {"no subset file", {bare}, 1, 0, 0, 0, 0, 1, 2, "", 0, 0},
        {"codes A.C and A.CDE", {codes, plainA}, 1, 1, 0, 0, 0, 1, 4, "", 2, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CountryData *cd = WithSets(c.sets);
        ASSERT_NE(cd, nullptr);
        ASSERT_EQ(KTCDF_GetSuppressionSetCount(cd), c.suppressionSets);
        EXPECT_EQ(KTCDF_GetLevels(cd, kOverlayObject), c.overlayLevels);
        // Without a suppression set there is no index 0 to ask about.
        if (c.suppressionSets == 0) continue;
        // Neither the 99s nor the text "unchanged" is an expected result, so an output left
        // unwritten fails its check, also where zero or an empty text is expected.
        uint64_t subsets = 99, longestSubset = 99, rules = 99, longestRule = 99, position = 99;
        char file[32] = "unchanged";
        EXPECT_EQ(KTCDF_GetSuppressionSetInfo(cd, 0, &subsets, &longestSubset, &rules, &longestRule, &position, file,
                                              sizeof file),
                  KT_OK);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(subsets, c.subsets);
        EXPECT_EQ(longestSubset, c.longestSubset);
        EXPECT_EQ(rules, c.rules);
        EXPECT_EQ(longestRule, c.longestRule);
        EXPECT_STREQ(file, c.file);
        uint64_t longestItem = 99;
        EXPECT_EQ(KTCDF_GetSupprOVCodeCount(cd, 0, &longestItem), c.items);
        EXPECT_EQ(longestItem, c.longestItem);
        // The longest length may be left out; the count stays the same.
        EXPECT_EQ(KTCDF_GetSupprOVCodeCount(cd, 0, nullptr), c.items);
    }
}

TEST_F(CdfSuppressionSets, TextsAreCopiedCutToTheBuffer) {
    CountryData *cd = WithSets({{"SUP", "Suppression", {"S", "F"}, {"S=Y", "S=MOVED"}, {{"Movers", "MV"}}, "subsets"}});
    ASSERT_NE(cd, nullptr);
    char name[32], code[32], store[32], text[32];
    EXPECT_EQ(KTCDF_GetSuppressionSetName(cd, 0, name, sizeof name, code, sizeof code, store, sizeof store), KT_OK);
    EXPECT_STREQ(name, "Suppression");
    EXPECT_STREQ(code, "SUP");
    EXPECT_STREQ(store, "STORE");
    // Each text is cut to its own size less one and still terminated: 5 gives "Supp", 2 gives "S"
    // and 1 gives an empty text. Cutting is not an error, so the status remains KT_OK.
    EXPECT_EQ(KTCDF_GetSuppressionSetName(cd, 0, name, 5, code, 2, store, 1), KT_OK);
    EXPECT_STREQ(name, "Supp");
    EXPECT_STREQ(code, "S");
    EXPECT_STREQ(store, "");
    EXPECT_EQ(KTCDF_GetSuppressionSetRule(cd, 0, 1, text, sizeof text), KT_OK);
    EXPECT_STREQ(text, "S=MOVED");
    EXPECT_EQ(KTCDF_GetSuppressionSetRule(cd, 0, 1, text, 4), KT_OK);
    EXPECT_STREQ(text, "S=M");
    EXPECT_EQ(KTCDF_GetSuppressionSetSubset(cd, 0, 0, text, sizeof text), KT_OK);
    // The subset is given by its code; the name "Movers" does not come back through this call.
    EXPECT_STREQ(text, "MV");
    EXPECT_EQ(KTCDF_GetSupprOVCode(cd, 0, 1, text, sizeof text), KT_OK);
    // The item code is put together from the set's code, a dot and the field's code, and it is the
    // joined text that gets cut.
    EXPECT_STREQ(text, "SUP.F");
    EXPECT_EQ(KTCDF_GetSupprOVCode(cd, 0, 1, text, 3), KT_OK);
    EXPECT_STREQ(text, "SU");
}

TEST_F(CdfSuppressionSets, ActivationAddsTheItemsAsTheLastOverlayLevel) {
    CountryData *cd = WithSets({{"GRID", "Grid", {"E"}, {}, {}, ""},
                                {"SUP", "Suppression", {"S", "F"}, {"S=Y"}, {}, ""},
                                {"OTHER", "Other", {"O"}, {"O=1"}, {}, ""}});
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(KTCDF_GetLevels(cd, kOverlayObject), 1u);
    // Index 0 counts suppression sets alone, so it means SUP, which was second in the list. GRID
    // already holds level 0, and the new level therefore gets index 1.
    ASSERT_EQ(KTCDF_ActivateSuppressionSet(cd, 0), KT_OK);
    ASSERT_EQ(KTCDF_GetLevels(cd, kOverlayObject), 2u);
    EXPECT_EQ(cd->tModel.ptSuppressionSets[0].bActive, 1u);
    EXPECT_EQ(cd->tModel.ptSuppressionSets[1].bActive, 0u);
    ASSERT_EQ(KTCDF_GetItemCount(cd, kOverlayObject, 1), 2u);
    const struct {
        uint32_t item;
        const char *name, *code;
    } items[] = {{0, "NameS", "SUP.S"}, {1, "NameF", "SUP.F"}};
    for (const auto &i : items) {
        char name[32], specifier[32], level[32];
        uint64_t attributes = 0;
        ASSERT_EQ(KTCDF_GetItemNameEx(cd, kOverlayObject, 1, i.item, KT_CDF_NONE, name, sizeof name, specifier,
                                      sizeof specifier, level, sizeof level, &attributes),
                  KT_OK);
        EXPECT_STREQ(name, i.name);
        EXPECT_STREQ(specifier, i.code);
        EXPECT_STREQ(level, "Suppression");
        EXPECT_EQ(attributes, 0x200u);
    }
    // Copies, not the set's own texts.
    const kt::cdf::Level &added = cd->tModel.aptLevels[kOverlayObject][1];
    const kt::cdf::Level &own = cd->tModel.ptSuppressionSets[0].tLevel;
    // EXPECT_NE on two char pointers compares addresses, which is what is wanted here: equal texts
    // in separate storage.
    EXPECT_NE(added.ptItems[1].psOverlayCode, own.ptItems[1].psOverlayCode);
    EXPECT_NE(added.psDescription, own.psDescription);
    ASSERT_NE(added.ptItems[1].psOverlayExtra, nullptr);
    EXPECT_STREQ(added.ptItems[1].psOverlayExtra, "%08d");
    EXPECT_EQ(added.ptItems[0].psOverlayExtra, nullptr);

    // A second activation adds a second level; the levels grow past the
    // array's first allocation.
    for (uint32_t n = 0; n < 9; ++n) ASSERT_EQ(KTCDF_ActivateSuppressionSet(cd, n % 2), KT_OK);
    // One level from GRID, one from the first activation and nine from the loop. The loop ends
    // with n = 8, an even number, so the last level, index 10, comes from SUP again.
    ASSERT_EQ(KTCDF_GetLevels(cd, kOverlayObject), 11u);
    char level[32];
    ASSERT_EQ(KTCDF_GetItemNameEx(cd, kOverlayObject, 10, 0, KT_CDF_NONE, nullptr, 0, nullptr, 0, level, sizeof level,
                                  nullptr),
              KT_OK);
    EXPECT_STREQ(level, "Suppression");
    EXPECT_EQ(cd->tModel.ptSuppressionSets[1].bActive, 1u);
}

// Every allocation of an activation may fail: the status is -1001, the set
// is marked active once the level was added, and deleting the handle frees
// whatever was copied.
class CdfSuppressionMemory : public kt::test::MemoryTest {
protected:
    void SetUp() override { BeginWith("Plain"); }
};

TEST_F(CdfSuppressionMemory, EveryFailureLeavesAHandleThatFreesCleanly) {
    // Three items give the activation several texts to copy, and so several places where memory
    // can run out.
    const std::vector<SupprSetSpec> specs = {{"SUP", "Suppression", {"S", "F", "G"}, {"S=Y"}, {}, ""}};
    kt::test::IniText cdf(CdfModelCountry(""));
    ASSERT_TRUE(cdf.ok());
    // A first handle made and deleted, so that what the library sets up
    // once is in place before blocks are counted.
    CountryData *warm = nullptr;
    ASSERT_EQ(kt::cdf::CreateCountryData(&warm, cdf.get(), "GBR", nullptr, 0, nullptr), KT_OK);
    KTCDF_Delete(warm);
    const uint64_t saved = gdwMaxMemBytes;
    StatusCode status = KT_ERR_NO_MEMORY;
    int failures = 0;
    // Each round starts with a fresh handle and allows eight bytes more than the last, so the
    // point of failure moves through the activation. The loop ends at the first success; the upper
    // bound keeps it from running on if none comes.
    for (uint64_t extra = 0; status == KT_ERR_NO_MEMORY && extra < 65536; extra += 8) {
        // Counted before the handle exists, so the check after the delete covers the handle, the
        // stored sets and anything a failed activation had copied.
        const uint64_t blocks = kt::test::Usage().qwDataCount;
        CountryData *cd = nullptr;
        ASSERT_EQ(kt::cdf::CreateCountryData(&cd, cdf.get(), "GBR", nullptr, 0, nullptr), KT_OK);
        SupprSetList list(specs);
        ASSERT_EQ(kt::cdf::StoreOverlaySets(cd, list.data(), list.size()), KT_OK);
        // Lowered after the sets are stored, so creating and storing cannot fail for lack of room
        // and the activation alone meets the limit.
        gdwMaxMemBytes = gdwUsedMemBytes + extra;
        status = KTCDF_ActivateSuppressionSet(cd, 0);
        // Restored before any check, because a failing ASSERT leaves the test at once and would
        // otherwise leave the lowered limit to the tests that follow.
        gdwMaxMemBytes = saved;
        const uint32_t levels = KTCDF_GetLevels(cd, kOverlayObject);
        if (status == KT_ERR_NO_MEMORY) {
            ++failures;
            // Compares the mark with the number of levels, which was zero before the call. A
            // failure before the level was added must give 0 and 0, a later one 1 and 1.
            EXPECT_EQ(cd->tModel.ptSuppressionSets[0].bActive, levels) << "room " << extra;
        } else {
            EXPECT_EQ(status, KT_OK);
            EXPECT_EQ(levels, 1u);
            EXPECT_EQ(KTCDF_GetItemCount(cd, kOverlayObject, 0), 3u);
        }
        KTCDF_Delete(cd);
        ASSERT_EQ(kt::test::Usage().qwDataCount, blocks) << "room " << extra;
    }
    // Shows that the loop ended with a success and not at its upper bound.
    EXPECT_EQ(status, KT_OK);
    // Guards against a limit that has no effect: the rounds with 0, 8, 16, 24 and 32 bytes of room
    // at least must all have failed.
    EXPECT_GE(failures, 5);
}

}  // namespace cdf_suppression_sets_test
