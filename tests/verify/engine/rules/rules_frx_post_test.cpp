// The French post-processing of a finished search, as the glue runs it
// after a French search (GluePostProcess), and its steps on hand-built
// matches: the reliability decision, the second street joining a match,
// the exchange of street and lieu-dit and the tidying of retained texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kt_lld.h"
#include "support/datasets/engine_frx_set.h"
#include "support/engine/engine_store_setup.h"
#include "support/kernel_fixture.h"
#include "support/writers/lld_builder.h"
#include "support/datasets/sieve_dataset.h"
#include "support/temp_dir.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_driver_hooks.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/rules/frx/rules_frx_post.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace {

using kt::engine::EngineInstance;
using kt::engine::MapEntry;
using kt::engine::MatchRecord;

// Both outcomes of the reliability decision. Checks mask countryInfo with it, so that other
// information bits do not matter and a result of 0 means that no decision was recorded.
constexpr uint64_t kPostReliabilityBits = kt::engine::kFrxInfoReliable | kt::engine::kFrxInfoNotReliable;
// The names count from one and the codes from zero, so S11 is level 0, tag 0 and L42 is level 3,
// tag 1.
constexpr OLT kPostS11{KT_OBJ_STREET, 0, 0};
constexpr OLT kPostS12{KT_OBJ_STREET, 0, 1};
constexpr OLT kPostL42{KT_OBJ_PLACE, 3, 1};
constexpr OLT kPostL43{KT_OBJ_PLACE, 3, 2};
constexpr OLT kPostP11{KT_OBJ_PREMISE, 0, 0};
constexpr OLT kPostP21{KT_OBJ_PREMISE, 1, 0};
constexpr OLT kPostP22{KT_OBJ_PREMISE, 1, 1};
constexpr OLT kPostC11{KT_OBJ_POSTCODE, 0, 0};

MapEntry PostEntry(uint32_t token, int32_t first, int32_t last, const OLT &element) {
    MapEntry e{};
    e.token = token;
    e.first = first;
    e.last = last;
    e.objectCode = element.wObjectCode;
    e.level = element.wLevel;
    e.tag = element.wTag;
    e.score = 100;
    return e;
}

// What a French address record may hold; empty texts are left out.
struct PostData {
    bool commune = true;           // L11 and L21
    const char *street = "RUE DES LILAS";
    const char *lieuDit = "";
    // P21 and P22 are written whenever this is set, but L43 only if a lieu-dit text is given too,
    // because it shares the level that text opens.
    bool lieuDitExtras = false;    // L43, P21 and P22 beside the lieu-dit
    // The position identifies the street in the data: a second street with the same position is
    // taken for the same street, whatever its text.
    uint64_t streetPosition = 300;
};

class RulesFrxPost : public kt::test::KernelTest {
protected:
    std::unique_ptr<EngineInstance> instance = std::make_unique<EngineInstance>();

    void SetUp() override {
        KernelTest::SetUp();
        instance->settings.country = kt::engine::kCountryFrx;
        // The limit the room cases depend on: a match's map holds four entries, and the work map
        // in PostProcess has the same size.
        instance->settings.maxMapEntries = 4;
    }
    void TearDown() override {
        // The records and the instance are released before KernelTest::TearDown, because their
        // memory comes from the library's allocator and the library must still be running.
        kt::engine::ResetMatch(&second_);
        // The conflicts some cases lend the French state are not the state's to free.
        if (kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(instance.get())) frx->communeConflicts = nullptr;
        kt::engine::ReleaseEngineInstance(instance.get());
        KernelTest::TearDown();
    }

    // The postcode is always written, so even a record without commune and street is not empty.
    // The caller becomes the owner of the returned data; here it goes straight into a match
    // record, which releases it when reset.
    static LLD *BuildData(const PostData &d) {
        kt::test::LLDBuilder b("FRX");
        if (d.commune) {
            b.Object(KT_OBJ_PLACE).Level(0, 100).Tag(0, "75");
            b.Object(KT_OBJ_PLACE).Level(1, 110).Tag(0, "PARIS");
        }
        b.Object(KT_OBJ_POSTCODE).Level(0, 120).Tag(0, "75001");
        if (d.street[0] != '\0') b.Object(KT_OBJ_STREET).Level(0, d.streetPosition).Tag(0, d.street);
        if (d.lieuDit[0] != '\0') {
            // The level object is kept because L42 and L43 belong to the same level; the texts
            // start at tag 1, and tag 0 (L41) stays unset.
            auto level = b.Object(KT_OBJ_PLACE).Level(3, 130);
            level.Tag(1, d.lieuDit);
            if (d.lieuDitExtras) level.Tag(2, "HAMEAU");
        }
        if (d.lieuDitExtras) b.Object(KT_OBJ_PREMISE).Level(1, 0).Tag(0, "14").Tag(1, "B");
        return b.Build().release();
    }
    // Fills the instance's best match with a score of 90 and confidence 9, from which the cases
    // measure any change. The data pointer is overwritten without releasing the old one, so a test
    // that calls this in a loop has to reset the match first.
    MatchRecord &Best(const PostData &d, const std::vector<MapEntry> &map = {}) {
        MatchRecord &best = instance->matches.best;
        best.lld = BuildData(d);
        best.score = 90;
        best.confidence = 9;
        if (!map.empty()) {
            const auto count = static_cast<uint32_t>(map.size());
            // EXPECT is used because ASSERT returns without a value and cannot stand in a function
            // that returns a reference.
            EXPECT_EQ(kt::engine::StoreMap(instance.get(), &best, count, map.data(), 0), 0);
        }
        return best;
    }
    // An element that does not exist gives "<absent>", which keeps it apart from one that exists
    // with an empty text; the checks for removed elements depend on that difference.
    static std::string Text(const LLD *lld, const OLT &element) {
        if (kt::engine::ElementExists(lld, 0, element.wObjectCode, element.wLevel, element.wTag, 0) == 0)
            return "<absent>";
        char buffer[256] = {};
        kt::engine::GetTagText(lld, element.wObjectCode, element.wLevel, element.wTag, nullptr, buffer, sizeof buffer, 1);
        return buffer;
    }
    StatusCode PostProcess() {
        MapEntry work[4] = {};
        uint32_t workCount = 0;
        return kt::engine::GluePostProcess(instance.get(), work, &workCount);
    }

    MatchRecord second_{};
};

// ---- The whole post-processing as the glue runs it ---------------------------

struct PostFlowCase {
    const char *name;
    uint32_t certified;
    PostData data;
    // Runs after the match is built and before the post-processing, so it can override the score,
    // the confidence or the flags that Best() sets.
    std::function<void(MatchRecord &)> prepare;
    std::function<void(const MatchRecord &)> check;
};

// The untouched cases are built so that processing would show. Both are certified without a
// commune, which otherwise sets the confidence to 0, and the first also has a lieu-dit that
// repeats the street and would be removed. Score 0 or the flag for several matches must stop the
// work before either happens.
TEST_F(RulesFrxPost, PostProcessOfTheMatches) {
    const PostFlowCase cases[] = {
        {"best without score is untouched", 1, {.commune = false, .lieuDit = "rue des lilas", .lieuDitExtras = true},
         [](MatchRecord &m) { m.score = 0; m.countryInfo = 0x1000; },
         [](const MatchRecord &m) {
             EXPECT_EQ(m.confidence, 9u);
             EXPECT_EQ(m.countryInfo, 0x1000u);
             EXPECT_EQ(Text(m.lld, kPostL42), "rue des lilas");
         }},
        {"best standing for several matches is untouched", 1, {.commune = false},
         [](MatchRecord &m) { m.matchFlags = kt::engine::kFrxMatchStandsForSeveral; },
         [](const MatchRecord &m) {
             EXPECT_EQ(m.confidence, 9u);
             EXPECT_EQ(m.countryInfo, 0u);
         }},
        {"non-certified: no reliability bit, confidence kept", 0, {},
         [](MatchRecord &) {},
         [](const MatchRecord &m) {
             EXPECT_EQ(m.countryInfo & kPostReliabilityBits, 0u);
             EXPECT_NE(m.confidence, 0u);
         }},
        {"non-certified without commune keeps its confidence", 0, {.commune = false},
         [](MatchRecord &) {},
         [](const MatchRecord &m) {
             EXPECT_EQ(m.countryInfo & kPostReliabilityBits, 0u);
             EXPECT_NE(m.confidence, 0u);
         }},
        {"certified without L21 and L22: confidence 0, no reliability bit", 1, {.commune = false},
         [](MatchRecord &) {},
         [](const MatchRecord &m) {
             EXPECT_EQ(m.confidence, 0u);
             EXPECT_EQ(m.countryInfo & kPostReliabilityBits, 0u);
         }},
        {"lieu-dit repeating the street (other case) goes with its premise pair", 0,
         {.lieuDit = "Rue des Lilas", .lieuDitExtras = true},
         [](MatchRecord &m) { m.countryInfo = kt::engine::kFrxInfoStreet | 0x100 | 0x200 | 0x1000; },
         [](const MatchRecord &m) {
             // The lieu-dit equals the street except for case, so it goes together with what
             // depends on it: L43 and the second premise pair P21 and P22. The street stays, and
             // the bits 0x100, 0x200 and 0x1000 set beforehand are cleared, leaving only the
             // street bit.
             for (const OLT &gone : {kPostL42, kPostL43, kPostP21, kPostP22})
                 EXPECT_EQ(Text(m.lld, gone), "<absent>") << gone.wObjectCode << gone.wLevel << gone.wTag;
             EXPECT_EQ(Text(m.lld, kPostS11), "RUE DES LILAS");
             EXPECT_EQ(m.countryInfo, kt::engine::kFrxInfoStreet);
         }},
        {"a different lieu-dit stays", 0, {.lieuDit = "LE MOULIN", .lieuDitExtras = true},
         [](MatchRecord &m) { m.countryInfo = 0x1000; },
         [](const MatchRecord &m) {
             EXPECT_EQ(Text(m.lld, kPostL42), "LE MOULIN");
             EXPECT_EQ(Text(m.lld, kPostP21), "14");
             EXPECT_EQ(m.countryInfo & 0x1000, 0x1000u);
         }},
    };
    for (const PostFlowCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Releases the data of the previous case before Best() overwrites the pointer, and clears
        // the flags and country information that the case left.
        kt::engine::ResetMatch(&instance->matches.best);
        instance->settings.certified = c.certified;
        MatchRecord &best = Best(c.data);
        c.prepare(best);
        ASSERT_EQ(PostProcess(), 0);
        c.check(instance->matches.best);
    }
}

// ---- Reliability of a certified match -----------------------------------------

struct ReliabilityCase {
    const char *name;
    // Receives the instance, the match and the mapping state, since the decision draws on all
    // three: the unique postcode and conflicts from the instance, the rule result from the match,
    // the mapped street from the state.
    std::function<void(EngineInstance &, MatchRecord &, kt::engine::FRXPostMatchState &)> prepare;
    uint64_t bits;                 // reliability bits expected
    uint32_t confidence;
};

// The bit and the confidence are settled separately. An ambiguous match or unplaced text makes the
// match not reliable but leaves 9, while a town check or a wrongly named departement lowers 9 to 5
// and leaves it reliable. A missing street and an uncovered commune conflict do both.
TEST_F(RulesFrxPost, ReliabilityOfCertifiedMatches) {
    // Static, so that the lambdas can use the arrays without capturing them and so that the match
    // and the French state can point to them. Neither array is allocated, so neither may ever be
    // released by its borrower.
    static kt::engine::CommuneConflict conflicts[1];
    static kt::engine::FrenchListElement incorrect[1] = {{KT_OBJ_PLACE, 0, 0, 255}};
    const ReliabilityCase cases[] = {
        {"reliable rule holds", [](auto &, auto &m, auto &s) { s.streetMapped = 1; m.frx.reliableAddress = 1; },
         kt::engine::kFrxInfoReliable, 9},
        {"reliable rule fails", [](auto &, auto &m, auto &s) { s.streetMapped = 1; m.frx.reliableAddress = 0; },
         kt::engine::kFrxInfoNotReliable, 9},
        {"nothing of the street or PO box given", [](auto &, auto &m, auto &) { m.frx.reliableAddress = 1; },
         kt::engine::kFrxInfoNotReliable, 5},
        {"unique postcode stands for the street", [](auto &i, auto &m, auto &) {
             // streetMapped stays unset here, which alone would give not reliable and 5 as in the
             // case before; the unique postcode takes the place of the street.
             i.search.frxUniquePostcode = 1;
             m.frx.reliableAddress = 1;
         }, kt::engine::kFrxInfoReliable, 9},
        {"ambiguous match", [](auto &, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             m.countryInfo = kt::engine::kFrxInfoAmbiguous;
         }, kt::engine::kFrxInfoNotReliable, 9},
        {"unplaced input text", [](auto &, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             m.frx.unplacedText = 1;
         }, kt::engine::kFrxInfoNotReliable, 9},
        {"commune conflict no map entry touches", [](auto &i, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             conflicts[0] = {1, 3, 8};
             kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(&i);
             ASSERT_NE(frx, nullptr);
             frx->communeConflicts = conflicts;
             frx->communeConflictCount = 1;
             frx->communeConflictSeen = 1;
             // The entry is on the conflict's token but covers 10 to 12, outside 3 to 8, so
             // nothing accounts for the conflicting text and the match loses both its reliability
             // and its confidence.
             const MapEntry other = PostEntry(1, 10, 12, kPostS11);
             ASSERT_EQ(kt::engine::StoreMap(&i, &m, 1, &other, 0), 0);
         }, kt::engine::kFrxInfoNotReliable, 5},
        {"commune conflict a map entry touches", [](auto &i, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             conflicts[0] = {1, 3, 8};
             kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(&i);
             ASSERT_NE(frx, nullptr);
             frx->communeConflicts = conflicts;
             frx->communeConflictCount = 1;
             frx->communeConflictSeen = 1;
             // Here the entry starts at 8, the last character of the conflict 3 to 8. One shared
             // character is enough to settle the conflict.
             const MapEntry touching = PostEntry(1, 8, 12, kPostS11);
             ASSERT_EQ(kt::engine::StoreMap(&i, &m, 1, &touching, 0), 0);
         }, kt::engine::kFrxInfoReliable, 9},
        {"town checked with the street from the input", [](auto &, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             m.frx.townChecked = 1;
             m.countryInfo = kt::engine::kFrxInfoStreet;
         }, kt::engine::kFrxInfoReliable, 5},
        {"departement named as something else", [](auto &, auto &m, auto &s) {
             s.streetMapped = 1;
             m.frx.reliableAddress = 1;
             m.frx.incorrectElements = incorrect;
             m.frx.incorrectCount = 1;
         }, kt::engine::kFrxInfoReliable, 5},
    };
    for (const ReliabilityCase &c : cases) {
        SCOPED_TRACE(c.name);
        kt::engine::ResetMatch(&instance->matches.best);
        kt::engine::FrxRuleState *frx = kt::engine::FrxStateOf(instance.get());
        ASSERT_NE(frx, nullptr);
        // The conflicts and the unique postcode belong to the instance, so resetting the match
        // does not remove them. They are cleared by hand, or the conflict cases would influence
        // the ones after them.
        frx->communeConflicts = nullptr;
        frx->communeConflictSeen = 0;
        frx->communeConflictCount = 0;
        instance->search.frxUniquePostcode = 0;
        MatchRecord &best = Best({});
        kt::engine::FRXPostMatchState state;
        c.prepare(*instance, best, state);
        // Called directly rather than through PostProcess, so the state is exactly what the case
        // prepared and is not worked out from the map.
        kt::engine::FRXSettleReliability(instance.get(), &best, state);
        EXPECT_EQ(best.countryInfo & kPostReliabilityBits, c.bits);
        EXPECT_EQ(best.confidence, c.confidence);
        // Detaches the static array before the next reset of the match, which would otherwise
        // treat it as memory of its own.
        best.frx.incorrectElements = nullptr;
        best.frx.incorrectCount = 0;
    }
    // A covered conflict stays marked for the further matches.
    EXPECT_EQ(conflicts[0].first, 0xffffu);
}

// ---- The second street --------------------------------------------------------

TEST_F(RulesFrxPost, SecondStreetAtTheFirstStreetsPositionIsDiscarded) {
    MatchRecord &first = Best({.streetPosition = 300}, {PostEntry(0, 0, 12, kPostS11)});
    second_.lld = BuildData({.street = "RUE DES LILAS", .streetPosition = 300});
    second_.score = 80;
    const MapEntry secondMap = PostEntry(1, 0, 8, kPostS11);
    ASSERT_EQ(kt::engine::StoreMap(instance.get(), &second_, 1, &secondMap, 0), 0);
    // The number is the position of the first street, against which the second street's position
    // is compared.
    ASSERT_EQ(kt::engine::FRXAddSecondStreet(instance.get(), &first, 300, second_), 0);
    EXPECT_EQ(Text(first.lld, kPostL42), "<absent>");
    EXPECT_EQ(first.mapCount, 1u);
}

// The second street moves one object over: its S11 becomes L42 and its S12 becomes L43, with
// position 450 going to the lieu-dit level. Its postcode 75002 replaces 75001, and its ambiguity
// is noted in the first match's French part.
TEST_F(RulesFrxPost, SecondStreetJoinsAsLieuDit) {
    MatchRecord &first = Best({.streetPosition = 300}, {PostEntry(0, 0, 12, kPostS11)});
    kt::test::LLDBuilder b("FRX");
    b.Object(KT_OBJ_STREET).Level(0, 450).Tag(0, "CHEMIN DU MOULIN").Tag(1, "NORD");
    b.Object(KT_OBJ_POSTCODE).Level(0, 120).Tag(0, "75002");
    second_.lld = b.Build().release();
    second_.score = 80;
    second_.ambiguous = 1;
    const MapEntry secondMap[] = {PostEntry(1, 0, 5, kPostS11), PostEntry(1, 7, 8, kPostS12)};
    ASSERT_EQ(kt::engine::StoreMap(instance.get(), &second_, 2, secondMap, 0), 0);
    ASSERT_EQ(kt::engine::FRXAddSecondStreet(instance.get(), &first, 300, second_), 0);
    EXPECT_EQ(Text(first.lld, kPostL42), "CHEMIN DU MOULIN");
    EXPECT_EQ(Text(first.lld, kPostL43), "NORD");
    EXPECT_EQ(Text(first.lld, kPostC11), "75002");
    uint64_t position = 0;
    // The position is read back from the new lieu-dit level, because a text copied without it
    // would look right but no longer lead to the street in the data.
    kt::engine::GetTagTextEx(first.lld, KT_OBJ_PLACE, 3, 1, nullptr, nullptr, 0, 1, nullptr, &position);
    EXPECT_EQ(position, 450u);
    EXPECT_EQ(first.frx.ambiguous, 1u);
    // The second map has two entries, but the one for S12 is dropped although its text became L43.
    // One entry of the first street and one converted entry make 2.
    ASSERT_EQ(first.mapCount, 2u);  // the street entry only, as a lieu-dit entry
    EXPECT_EQ(first.map[1].objectCode, KT_OBJ_PLACE);
    EXPECT_EQ(first.map[1].level, 3u);
    EXPECT_EQ(first.map[1].tag, 1u);
    EXPECT_EQ(first.map[1].token, 1u);
}

// The match's map has room for maxMapEntries entries: the second street's
// entries beyond that are dropped, never written past the map.
TEST_F(RulesFrxPost, SecondStreetEntriesJoinOnlyWhileTheMapHasRoom) {
    // With a limit of 4, three entries leave room for the first of the three new ones, a full map
    // takes none and keeps its postcode entry last, and an empty map takes all 3. The object of
    // the last entry shows whether a new one got in.
    struct RoomCase {
        const char *name;
        std::vector<MapEntry> firstMap;
        uint32_t expected;
        uint32_t lastObject;
    };
    const RoomCase cases[] = {
        {"one place left", {PostEntry(0, 0, 1, kPostS11), PostEntry(0, 3, 4, kPostS11), PostEntry(2, 0, 4, kPostC11)}, 4, KT_OBJ_PLACE},
        {"map full", {PostEntry(0, 0, 1, kPostS11), PostEntry(0, 3, 4, kPostS11), PostEntry(0, 6, 7, kPostS11), PostEntry(2, 0, 4, kPostC11)}, 4, KT_OBJ_POSTCODE},
        {"no map yet", {}, 3, KT_OBJ_PLACE},
    };
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        kt::engine::ResetMatch(&instance->matches.best);
        // The second match is filled again in each pass as well, so its data and map from the pass
        // before have to be released here.
        kt::engine::ResetMatch(&second_);
        MatchRecord &first = Best({.streetPosition = 300}, c.firstMap);
        second_.lld = BuildData({.street = "IMPASSE VERTE", .streetPosition = 500});
        const MapEntry secondMap[] = {PostEntry(1, 0, 6, kPostS11), PostEntry(1, 8, 12, kPostS11),
                                      PostEntry(3, 0, 2, kPostS11)};
        ASSERT_EQ(kt::engine::StoreMap(instance.get(), &second_, 3, secondMap, 0), 0);
        ASSERT_EQ(kt::engine::FRXAddSecondStreet(instance.get(), &first, 300, second_), 0);
        // The text joins even if the map is full: the limit costs map entries, not the lieu-dit
        // itself.
        EXPECT_EQ(Text(first.lld, kPostL42), "IMPASSE VERTE");
        EXPECT_EQ(first.mapCount, c.expected);
        EXPECT_EQ(first.map[first.mapCount - 1].objectCode, c.lastObject);
    }
}

// ---- Street and lieu-dit exchanged --------------------------------------------

TEST_F(RulesFrxPost, SwapExchangesStreetLieuDitAndPremisePairs) {
    kt::test::LLDBuilder b("FRX");
    // The last argument of Tag is the match number. Street and lieu-dit get different numbers and
    // positions, so the checks can tell that these travel with the text: the street ends with 1
    // and 130, the lieu-dit with 2 and 300.
    b.Object(KT_OBJ_STREET).Level(0, 300).Tag(0, "LES CHENES", 2).Tag(1, "EST");
    b.Object(KT_OBJ_PLACE).Level(3, 130).Tag(1, "RUE BASSE", 1);
    b.Object(KT_OBJ_PREMISE).Level(0, 310).Tag(0, "3");
    b.Object(KT_OBJ_PREMISE).Level(1, 0).Tag(0, "14");
    MatchRecord &m = instance->matches.best;
    m.lld = b.Build().release();
    const MapEntry map[] = {PostEntry(0, 0, 8, kPostS11), PostEntry(1, 0, 9, kPostL42)};
    ASSERT_EQ(kt::engine::StoreMap(instance.get(), &m, 2, map, 0), 0);
    // Just one bit of each pair is set, so a correct exchange turns lieu-dit into street and first
    // number into second number; with both set, the swap would not show.
    m.countryInfo = kt::engine::kFrxInfoLieuDit | kt::engine::kFrxInfoPremiseNumber;

    ASSERT_EQ(kt::engine::FRXSwapStreetAndLieuDit(&m), 0);
    EXPECT_EQ(Text(m.lld, kPostS11), "RUE BASSE");
    EXPECT_EQ(Text(m.lld, kPostL42), "LES CHENES");
    EXPECT_EQ(Text(m.lld, kPostL43), "EST");
    EXPECT_EQ(Text(m.lld, kPostS12), "<absent>");
    EXPECT_EQ(Text(m.lld, kPostP11), "14");
    EXPECT_EQ(Text(m.lld, kPostP21), "3");
    uint32_t matchNumber = 0;
    uint64_t position = 0;
    kt::engine::GetTagTextEx(m.lld, KT_OBJ_STREET, 0, 0, nullptr, nullptr, 0, 1, &matchNumber, &position);
    EXPECT_EQ(matchNumber, 1u);
    EXPECT_EQ(position, 130u);
    kt::engine::GetTagTextEx(m.lld, KT_OBJ_PLACE, 3, 1, nullptr, nullptr, 0, 1, &matchNumber, &position);
    EXPECT_EQ(matchNumber, 2u);
    EXPECT_EQ(position, 300u);
    // The entries keep their order and only change their element, so each still points to the
    // typed text it was matched from.
    EXPECT_EQ(m.map[0].objectCode, KT_OBJ_PLACE);
    EXPECT_EQ(m.map[1].objectCode, KT_OBJ_STREET);
    EXPECT_EQ(m.countryInfo, kt::engine::kFrxInfoStreet | kt::engine::kFrxInfoSecondNumber);
}

// ---- Retained texts ------------------------------------------------------------

TEST_F(RulesFrxPost, RetainedTextsAreTidiedPartByPart) {
    struct TextCase {
        const char *in;
        const char *out;
    };
    // Some literals are split because a letter such as B or C would be read as a further hex digit
    // of the escape before it.
    const TextCase cases[] = {
        {"  RUE--DE  LA PAIX .", "RUE DE LA PAIX"},
        {"A, \x11 B-2", "A\x11" "B 2"},
        {"\xC9" "COLE / \xC9T\xC9", "\xC9" "COLE \xC9T\xC9"},
        {"--", ""},
    };
    for (const TextCase &c : cases) {
        // The text is changed in place, so each case needs a writable copy.
        char text[96];
        std::snprintf(text, sizeof text, "%s", c.in);
        kt::engine::FRXNormaliseRetainedText(text);
        EXPECT_EQ(std::string(text), c.out) << c.in;
    }
}

// ---- Premise rescan over a written data set -------------------------------------

class RulesFrxPostRescan : public kt::test::KernelTest {
protected:
    // Writes a real data set to the temporary directory and opens it, since the rescan and the
    // second-street search read from the store. The positions of the written records stay in set_,
    // which the tests use instead of fixed numbers.
    void SetUp() override {
        KernelTest::SetUp();
        kt::test::SieveDataSet set(dir_.path());
        set_ = kt::test::WriteEngineFrxSet(set);
        ASSERT_EQ(set_.status, KT_OK);
        ASSERT_EQ(kt::test::OpenEngineDataSet(engine_.get(), dir_), KT_OK);
        engine_->settings.country = kt::engine::kCountryFrx;
        engine_->settings.maxMapEntries = 8;
    }
    void TearDown() override {
        kt::engine::ReleaseEngineInstance(engine_.get());
        // The engine is released and destroyed while the library is running and the directory
        // still exists, as it has the data set in it open.
        engine_.reset();
        KernelTest::TearDown();
    }

    LLD *BuildFurther() const {
        kt::test::LLDBuilder b("FRX");
        b.Object(KT_OBJ_STREET).Level(0, set_.mail).Tag(0, "RUE DU MAIL");
        return b.Build().release();
    }

    // Declared first and therefore destroyed last, so the files outlive the other members.
    kt::test::TempDir dir_;
    kt::test::EngineFrxSet set_;
    std::unique_ptr<EngineInstance> engine_ = std::make_unique<EngineInstance>();
};

// After a swap the premise is sought below the new street: one leaf with
// the number (and suffix) gives the data its position; none, or a leaf
// whose level holds more than the number, leaves the street's.
TEST_F(RulesFrxPostRescan, PremiseIsSoughtBelowTheStreet) {
    using kt::test::EngineFrxSet;
    struct RescanCase {
        const char *name;
        const char *number;
        const char *suffix;
        // A pointer to a member, because the positions are known only once the data set has been
        // written, while the table can name the wanted record in advance.
        uint64_t EngineFrxSet::*premise;  // null: the premise keeps no data position
        // An information bit is cleared when the store confirms its part. A number found clears
        // the number bit even if no position is given, as for 14 without its suffix; 99 is not
        // found, so all the given bits stay.
        uint64_t infoLeft;
    };
    constexpr uint64_t kGiven = kt::engine::kFrxInfoPremiseNumber | kt::engine::kFrxInfoPremiseSuffix |
                                kt::engine::kFrxInfoStreet;
    const RescanCase cases[] = {
        {"number alone", "12", "", &EngineFrxSet::rivoli12, kGiven & ~kt::engine::kFrxInfoPremiseNumber},
        {"number and suffix", "14", "BIS", &EngineFrxSet::rivoli14, kt::engine::kFrxInfoStreet},
        {"suffix in another case", "14", "bis", &EngineFrxSet::rivoli14, kt::engine::kFrxInfoStreet},
        {"number whose level holds a suffix too", "14", "", nullptr, kGiven & ~kt::engine::kFrxInfoPremiseNumber},
        {"number not below the street", "99", "", nullptr, kGiven},
    };
    for (const RescanCase &c : cases) {
        SCOPED_TRACE(c.name);
        kt::test::LLDBuilder b("FRX");
        b.Object(KT_OBJ_STREET).Level(0, set_.rivoli).Tag(0, "RUE DE RIVOLI", 1);
        // The premise starts at position 0, so a case that expects no position checks that this 0
        // is still there.
        auto premise = b.Object(KT_OBJ_PREMISE).Level(0, 0);
        premise.Tag(0, c.number);
        if (c.suffix[0] != '\0') premise.Tag(1, c.suffix);
        MatchRecord match{};
        match.lld = b.Build().release();
        match.countryInfo = kGiven;
        ASSERT_EQ(kt::engine::FRXRescanPremise(engine_.get(), &match), 0);
        const uint64_t expected = c.premise != nullptr ? set_.*c.premise : 0;
        EXPECT_EQ(kt::engine::GetLevelPos(match.lld, KT_OBJ_PREMISE, 0), expected);
        // The data is read again from the store, so the street's own position and its match
        // number, checked below, must be carried through; a rescan that lost them would detach the
        // match from its street.
        EXPECT_EQ(kt::engine::GetLevelPos(match.lld, KT_OBJ_STREET, 0), set_.rivoli);
        uint32_t matchNumber = 0;
        kt::engine::GetTagTextEx(match.lld, KT_OBJ_STREET, 0, 0, nullptr, nullptr, 0, 1, &matchNumber, nullptr);
        EXPECT_EQ(matchNumber, 1u);
        EXPECT_NE(kt::engine::ElementExists(match.lld, 0, KT_OBJ_POSTCODE, 0, 0, 0), 0u);  // read from the store
        EXPECT_EQ(match.countryInfo, c.infoLeft);
        kt::engine::ResetMatch(&match);
    }
}

// The second-street search borrows the instance's best match for its
// candidates: whichever match it runs for, the best match comes back whole
// and the first-street record keeps nothing of it.
TEST_F(RulesFrxPostRescan, SecondStreetSearchGivesTheBestMatchBack) {
    for (const bool forBest : {true, false}) {
        SCOPED_TRACE(forBest ? "for the best match" : "for a further match");
        MatchRecord &best = engine_->matches.best;
        kt::test::LLDBuilder b("FRX");
        b.Object(KT_OBJ_POSTCODE).Level(0, set_.postcode1).Tag(0, "75001");
        b.Object(KT_OBJ_STREET).Level(0, set_.rivoli).Tag(0, "RUE DE RIVOLI");
        best.lld = b.Build().release();
        best.score = 90;
        // Kept to compare the pointer itself: the best match must get back the very same data, not
        // an equal copy.
        LLD *const bestData = best.lld;
        MatchRecord further{};
        further.lld = BuildFurther();
        // The further match is built in both passes but searched for in the second only; there the
        // best match is not the subject of the search and must still come back unchanged.
        MatchRecord *match = forBest ? &best : &further;
        MapEntry work[8] = {};
        ASSERT_EQ(kt::engine::FRXSearchSecondStreet(engine_.get(), match, work), 0);
        EXPECT_EQ(best.lld, bestData);
        EXPECT_EQ(best.score, 90u);
        EXPECT_EQ(engine_->search.frxSecondStreet, 0u);
        // A pointer left in this record would refer to data that the best match owns again, and
        // releasing both would free it twice.
        EXPECT_EQ(engine_->scan.frxFirstStreet.lld, nullptr);
        kt::engine::ResetMatch(&further);
        kt::engine::ResetMatch(&best);
    }
}

}  // namespace
