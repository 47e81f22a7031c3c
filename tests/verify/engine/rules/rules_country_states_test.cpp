// The state the country rules keep for an engine instance (names, French,
// Australian): made by its accessor on first use, its per-search words
// cleared for each search with the storage kept, freed with the instance's
// contents (nothing left allocated, every pointer null), and a state that
// cannot be allocated answers -1001 where a rule needs it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "support/memory_fixture.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_state_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_state.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace {

using kt::engine::EngineInstance;

class RulesCountryStates : public kt::test::LimitedMemoryTest<uint64_t{16} << 20> {
protected:
    void TearDown() override {
        kt::engine::ReleaseEngineInstance(instance_.get());
        LimitedMemoryTest::TearDown();
    }
    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
};

TEST_F(RulesCountryStates, MadeOnFirstUseAndFreedWithTheInstance) {
    EngineInstance *in = instance_.get();
    const uint64_t blocksBefore = kt::test::Usage().qwDataCount;
    // A zeroed instance has none, and a reader or the per-search clearing
    // makes none.
    EXPECT_EQ(kt::engine::FrxStateOf(static_cast<const EngineInstance *>(in)), nullptr);
    kt::engine::ResetCountryRuleSearch(in);
    EXPECT_EQ(in->countryRules.names, nullptr);
    EXPECT_EQ(in->countryRules.frx, nullptr);
    EXPECT_EQ(in->countryRules.aus, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore);

    kt::engine::NameState *names = kt::engine::NameStateOf(in);
    kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(in);
    kt::engine::AusSearchState *aus = kt::engine::AusStateOf(in);
    ASSERT_NE(names, nullptr);
    ASSERT_NE(frx, nullptr);
    ASSERT_NE(aus, nullptr);
    // Made empty, once: later calls give the same state.
    EXPECT_EQ(names->elements[kt::engine::kNameWhole].objectCode, 0u);
    EXPECT_EQ(frx->textBlocks, nullptr);
    EXPECT_EQ(frx->communeConflictCount, 0u);
    EXPECT_EQ(aus->backup[kt::engine::kAusBackupExact].groupDids, nullptr);
    EXPECT_EQ(kt::engine::NameStateOf(in), names);
    EXPECT_EQ(kt::engine::FrxStateOf(in), frx);
    EXPECT_EQ(kt::engine::FrxStateOf(static_cast<const EngineInstance *>(in)), frx);
    EXPECT_EQ(kt::engine::AusStateOf(in), aus);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore + 3);

    // With arrays of their own as well, the release frees everything.
    ASSERT_EQ(kt::engine::FRXAddCommuneConflict(in, 1, 2, 5), KT_OK);
    ASSERT_EQ(kt::engine::AusAddDidOnce(&aus->backup[0].groupDids, &aus->backup[0].groupDidCount,
                                        &aus->backup[0].groupDidCapacity, 77, "test"),
              KT_OK);
    kt::engine::ReleaseEngineInstance(in);
    EXPECT_EQ(in->countryRules.names, nullptr);
    EXPECT_EQ(in->countryRules.frx, nullptr);
    EXPECT_EQ(in->countryRules.aus, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore);
}

TEST_F(RulesCountryStates, ASearchClearsTheConflictsInUseAndKeepsTheirList) {
    EngineInstance *in = instance_.get();
    ASSERT_EQ(kt::engine::FRXAddCommuneConflict(in, 0, 0, 4), KT_OK);
    ASSERT_EQ(kt::engine::FRXAddCommuneConflict(in, 1, 3, 8), KT_OK);
    ASSERT_EQ(kt::engine::FRXAddCommuneConflict(in, 0, 0, 4), KT_OK);  // already listed
    kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(in);
    ASSERT_NE(frx, nullptr);
    frx->communeConflictSeen = 1;
    ASSERT_EQ(frx->communeConflictCount, 2u);
    const kt::engine::CommuneConflict *list = frx->communeConflicts;
    const uint32_t capacity = frx->communeConflictCapacity;
    ASSERT_NE(list, nullptr);

    kt::engine::ResetCountryRuleSearch(in);
    EXPECT_EQ(kt::engine::FrxStateOf(in), frx);
    EXPECT_EQ(frx->communeConflictCount, 0u);
    EXPECT_EQ(frx->communeConflictSeen, 0u);
    EXPECT_EQ(frx->communeConflicts, list);
    EXPECT_EQ(frx->communeConflictCapacity, capacity);
    // The next search lists its own conflicts in the storage kept.
    ASSERT_EQ(kt::engine::FRXAddCommuneConflict(in, 1, 3, 8), KT_OK);
    EXPECT_EQ(frx->communeConflictCount, 1u);
    EXPECT_EQ(frx->communeConflicts, list);
    EXPECT_EQ(frx->communeConflicts[0].token, 1u);
    EXPECT_EQ(frx->communeConflicts[0].first, 3u);
    EXPECT_EQ(frx->communeConflicts[0].last, 8u);
}

// With no memory left a state cannot be made: the accessors answer null,
// the rules that need one -1001, and nothing is left half made.
TEST_F(RulesCountryStates, AStateThatCannotBeMadeIsANoMemoryStatus) {
    EngineInstance *in = instance_.get();
    in->settings.country = kt::engine::kCountryGbr;
    const uint64_t blocksBefore = kt::test::Usage().qwDataCount;
    // The least room a filler block leaves (the allocator's own overhead).
    void *filler = nullptr;
    for (uint64_t room = 0; filler == nullptr && room < 4096; room += 8) filler = FillAllBut(room);
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(kt::engine::NameStateOf(in), nullptr);
    EXPECT_EQ(kt::engine::FrxStateOf(in), nullptr);
    EXPECT_EQ(kt::engine::AusStateOf(in), nullptr);
    EXPECT_EQ(kt::engine::CreateNameSettings(in), KT_ERR_NO_MEMORY);
    EXPECT_EQ(kt::engine::FRXAddCommuneConflict(in, 0, 0, 4), KT_ERR_NO_MEMORY);
    KTFreeFixed(filler);
    EXPECT_EQ(in->countryRules.names, nullptr);
    EXPECT_EQ(in->countryRules.frx, nullptr);
    EXPECT_EQ(in->countryRules.aus, nullptr);
    EXPECT_EQ(kt::test::Usage().qwDataCount, blocksBefore);

    // Once memory is back the same calls succeed.
    ASSERT_EQ(kt::engine::CreateNameSettings(in), KT_OK);
    const kt::engine::NameState *names = kt::engine::NameStateOf(in);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->elements[kt::engine::kNameWhole].objectCode, static_cast<uint32_t>(KT_OBJ_PERSON));
    EXPECT_EQ(kt::engine::FRXAddCommuneConflict(in, 0, 0, 4), KT_OK);
}

}  // namespace
