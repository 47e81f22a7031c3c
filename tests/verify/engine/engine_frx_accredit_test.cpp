// The French accreditation comparison on hand-set records: the score
// record, the weighted score, the classification, the rule list, the
// closeness test, the commune check and the three certified callers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/scoring/engine_frx_accredit.h"
#include "verify/engine/glue/engine_glue.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {
namespace {

// Strength bits, short.
constexpr uint32_t C = kFrStrCommune, P = kFrStrPostcode, St = kFrStrStreet, D = kFrStr620, Pr = kFrStrPremise,
                   Sx = kFrStrPremiseSuffix, O = kFrStrOrganisation, A = kFrStr611, B = kFrStrPoBox, E = kFrStr612,
                   F = kFrStr613;

// A record whose field of every given bit is 100 and every other field 0:
// against another such record each side gets exactly its own bits.
FrenchScoreRecord FrxTestStrong(uint32_t bits) {
    // Value-initialisation zeroes the whole record first, so the fields with no strength bit here
    // (place, place630, place631, the alias flags and the street instances) stay 0 for every
    // choice of bits.
    FrenchScoreRecord r{};
    const auto set = [&](uint32_t bit, uint32_t *field) {
        // 100 is above each threshold in kFrxTestFields and is also an exact score, so against a 0
        // on the other side it gives the bit whichever rule applies.
        if ((bits & bit) != 0) *field = 100;
    };
    set(C, &r.commune);
    set(P, &r.postcode);
    set(St, &r.street);
    set(St, &r.rawStreet);
    set(D, &r.place620);
    set(Pr, &r.premise);
    set(Sx, &r.premiseSuffix);
    set(O, &r.organisation);
    set(A, &r.place611);
    set(B, &r.poBox);
    set(E, &r.place612);
    set(F, &r.place613);
    return r;
}

// Adds weight without strength: every empty field except the street and
// the premises gets a value at (not above) its threshold.
void FrxTestCounterweight(FrenchScoreRecord *r) {
    // Only empty fields are filled, so a field that FrxTestStrong set to 100 keeps its value and
    // its bit. This must therefore run after the strong fields are set.
    const auto fill = [](uint32_t *field, uint32_t value) {
        if (*field == 0) *field = value;
    };
    // With the weights checked in WeightedScoreInModes0And1, an empty record filled this way
    // weighs 880 + 700 + 700 + 560 + 560 + 280 + 270 + 90 + 300 = 4340 in mode 0. A single strong
    // 611 place on the other side weighs only 1000.
    fill(&r->postcode, 55);
    fill(&r->commune, 70);
    fill(&r->place611, 70);
    fill(&r->place612, 70);
    fill(&r->place613, 70);
    fill(&r->place620, 70);
    fill(&r->poBox, 45);
    fill(&r->organisation, 45);
    // place630 has weight 3 but no strength bit, so it can be 100 and add 300 points without
    // disturbing the bits a row asks for.
    fill(&r->place630, 100);
}

// Gives each test its own engine instance that logs into a buffer owned by the fixture, so that a
// test can compare the exact trace text. What a test writes into the instance's search state lasts
// until that test ends, which is why the tests that loop over cases set the state they depend on
// again in each pass.
class FrxAccreditTest : public ::testing::Test {
protected:
    void SetUp() override {
        // gdwTracing outlives the fixture, so its value is kept here and put back in TearDown.
        // Without that the setting would leak into whatever test runs next in the same process.
        savedTracing_ = gdwTracing;
        gdwTracing = 0x2;
        instance_->log = &log_;
    }
    void TearDown() override {
        // The log buffer belongs to the fixture, not to the instance. The pointer is dropped
        // before the release, and it has to go in any case, because log_ is declared after
        // instance_ and is therefore destroyed first.
        instance_->log = nullptr;
        gdwTracing = savedTracing_;
        ReleaseEngineInstance(instance_.get());
    }
    // Returns a copy, so the text stays valid after a later ClearTrace.
    std::string Trace() const { return log_.sText; }
    // Ends the text at its first character, which is enough because Trace reads only up to the
    // terminator. Tests that check the trace in a loop call this in each pass, or the text of
    // earlier cases would still be there.
    void ClearTrace() { log_.sText[0] = '\0'; }

    std::unique_ptr<EngineInstance> instance_ = std::make_unique<EngineInstance>();
    RemoteLogBuffer log_{};
    uint32_t savedTracing_ = 0;
};

// ---- The score record and the weighted score ---------------------------------

TEST_F(FrxAccreditTest, RecordTakesEachWordFromItsPlace) {
    CategoryRecord c{};
    // The element scores of the place block lie in rows of 13: the element (6,a,b) is at index 13
    // * a + b, so (6,3,1) is at 13 * 3 + 1 = 40. FrxTestCategories uses the same indices.
    CategoryBlock &place = c.blocks[kCategoryPlace];
    place.elementScores[0] = 11;       // (6,0,0)
    place.elementScores[13] = 12;      // (6,1,0)
    place.elementScores[14] = 13;
    place.elementScores[15] = 14;
    place.elementScores[16] = 15;
    place.elementScores[26] = 16;      // (6,2,0)
    place.elementScores[39] = 17;      // (6,3,0)
    place.elementScores[40] = 18;      // (6,3,1)
    place.score = 99;                  // the place category score is not used
    // 21 is below 99, so the postcode does not replace the place word and word 1 stays 11.
    c.blocks[kCategoryPostcode].score = 21;
    // 40 lies below the range in which the street is lowered, so the street word and the raw
    // street word are both expected to be 40.
    c.blocks[kCategoryStreet].score = 40;
    c.blocks[kCategoryPremise].elementScores[0] = 22;
    c.blocks[kCategoryPremise].elementScores[1] = 23;
    c.blocks[kCategoryOrganisation].score = 24;
    c.blocks[kCategoryPoBox].score = 25;
    c.frxStreetScore0 = 26;
    c.frxStreetScore2 = 27;
    // All three flags are set together, so this shows that the two alias words become 1, but not
    // which flag feeds which word.
    c.frxPlaceAliasNotDigit = 1;
    c.frxPlaceSecondAlias = 1;
    c.frxPlaceMapped = 1;

    const FrenchScoreRecord r = BuildFrenchScoreRecord(c);
    // The values stand in the memory order of the record, not in element order: 18 from (6,3,1) is
    // word 8, while 17 from (6,3,0) is word 15. Every source score except the street has its own
    // value, so two swapped words would show.
    const uint32_t expected[19] = {11, 21, 12, 13, 14, 15, 16, 18, 40, 40, 22, 23, 24, 25, 17, 26, 1, 1, 27};
    uint32_t words[19];
    // Reads the record as 19 consecutive 32-bit words. Inserting or moving a field in
    // FrenchScoreRecord shifts the words after it and fails here, even if every field is still
    // filled correctly by name.
    std::memcpy(words, &r, sizeof(words));
    for (int i = 0; i < 19; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i + 1;
}

TEST_F(FrxAccreditTest, StreetIsLoweredOnlyBetween55And98) {
    // 54 and 99 are the first values outside the range on either side. 55 and 56 both become 54,
    // so two different raw scores can give the same street word;
    // Streets55And56AreEquivalentButClose depends on this.
    const struct {
        uint32_t raw, word;
    } cases[] = {{0, 0}, {54, 54}, {55, 54}, {56, 54}, {57, 55}, {80, 76}, {90, 87}, {98, 97}, {99, 99}, {100, 100}};
    for (const auto &k : cases) {
        CategoryRecord c{};
        c.blocks[kCategoryStreet].score = k.raw;
        const FrenchScoreRecord r = BuildFrenchScoreRecord(c);
        EXPECT_EQ(r.street, k.word) << k.raw;
        // The raw street keeps the score from before the lowering, so the original value can still
        // be told apart after two streets have become equal.
        EXPECT_EQ(r.rawStreet, k.raw);
    }
}

TEST_F(FrxAccreditTest, PlaceTakesAnExactPostcodeOnlyWhenNotExactItself) {
    // The limit is 99 on both sides. Place 98 takes postcode 99, but place 99 keeps its own value
    // against postcode 100, and place 50 is left alone by postcode 98.
    const struct {
        uint32_t place, postcode, word;
    } cases[] = {{98, 99, 99}, {0, 100, 100}, {99, 100, 99}, {50, 98, 50}, {100, 99, 100}};
    for (const auto &k : cases) {
        CategoryRecord c{};
        c.blocks[kCategoryPlace].elementScores[0] = k.place;
        c.blocks[kCategoryPostcode].score = k.postcode;
        EXPECT_EQ(BuildFrenchScoreRecord(c).place, k.word) << k.place << "/" << k.postcode;
    }
}

TEST_F(FrxAccreditTest, WeightedScoreInModes0And1) {
    FrenchScoreRecord r{};
    r.postcode = 10;       // 160
    r.commune = 20;        // 200, 180 with the alias
    r.place611 = 30;       // 300, 270 with the alias
    r.place612 = 5;        // 40
    r.place613 = 6;        // 48
    r.street = 40;         // 280
    r.poBox = 7;           // 42
    r.place620 = 8;        // 32
    r.place630 = 9;        // 27
    r.organisation = 50;   // 100 unless mode 1
    // Not counted:
    r.place = 77;
    // The uncounted fields get values of their own rather than 0, so that adding any of them to
    // the sum by mistake would change the result.
    r.rawStreet = 99;
    r.premise = 88;
    r.premiseSuffix = 66;
    r.place631 = 55;
    r.streetInstance0 = 44;
    r.streetInstance2 = 33;
    // The sum is 1129 without the organisation. The organisation adds 50 * 2 = 100 in modes 0 and
    // 2, and an alias takes off the field's own value once: 20 for the commune, 30 for place 611.
    // With both aliases in mode 1 that leaves 1129 - 50 = 1079.
    const uint32_t base = 160 + 200 + 300 + 40 + 48 + 280 + 42 + 32 + 27;
    const struct {
        uint32_t alias, alias611, mode, expected;
    } cases[] = {
        {0, 0, 0, base + 100}, {0, 0, 1, base},           {1, 0, 0, base + 100 - 20},
        {0, 1, 0, base + 70},  {1, 1, 1, base - 20 - 30}, {0, 0, 2, base + 100},
    };
    // The same record serves every case. Both alias flags are written each time, so nothing
    // carries over from the case before.
    for (const auto &k : cases) {
        r.communeAlias = k.alias;
        r.place611Alias = k.alias611;
        EXPECT_EQ(FrenchWeightedScore(r, k.mode), k.expected) << k.alias << k.alias611 << " mode " << k.mode;
    }
}

// ---- Classification ------------------------------------------------------------

// A field of the record with its bit and threshold.
struct FrxTestField {
    // A pointer to member lets one loop set the chosen field in either record, as in x.*f.field.
    uint32_t FrenchScoreRecord::*field;
    uint32_t bit;
    // The highest value that still gives no bit; the bit starts at threshold + 1.
    uint32_t threshold;
};
// There are three levels: 70 for the commune and the other places, 55 for the postcode, and 45 for
// the street, premise, suffix, organisation and PO box. A new strength bit needs a row here to
// have its threshold tested.
constexpr FrxTestField kFrxTestFields[] = {
    {&FrenchScoreRecord::commune, C, 70},       {&FrenchScoreRecord::postcode, P, 55},
    {&FrenchScoreRecord::street, St, 45},       {&FrenchScoreRecord::place620, D, 70},
    {&FrenchScoreRecord::premise, Pr, 45},      {&FrenchScoreRecord::premiseSuffix, Sx, 45},
    {&FrenchScoreRecord::organisation, O, 45},  {&FrenchScoreRecord::place611, A, 70},
    {&FrenchScoreRecord::poBox, B, 45},         {&FrenchScoreRecord::place612, E, 70},
    {&FrenchScoreRecord::place613, F, 70},
};

TEST_F(FrxAccreditTest, EachFieldGivesItsBitAboveItsThreshold) {
    for (const auto &f : kFrxTestFields) {
        // The second record is empty, so neither the gap between the two sides nor an exact score
        // on the other side can interfere, and the threshold alone decides.
        FrenchScoreRecord x{}, y{};
        uint32_t xb = 0, yb = 0;
        x.*f.field = f.threshold;
        FrenchStrengthBits(x, y, 0, &xb, &yb);
        EXPECT_EQ(xb, 0u) << "bit " << f.bit << " at the threshold";
        x.*f.field = f.threshold + 1;
        FrenchStrengthBits(x, y, 0, &xb, &yb);
        EXPECT_EQ(xb, f.bit);
        EXPECT_EQ(yb, 0u);
        // The two words are not cleared between the calls. xb still holds the bit from the call
        // before, so expecting 0 after the swap also shows that the function overwrites its
        // outputs instead of adding bits to them.
        FrenchStrengthBits(y, x, 0, &xb, &yb);
        EXPECT_EQ(xb, 0u);
        EXPECT_EQ(yb, f.bit);
    }
}

TEST_F(FrxAccreditTest, ClassificationCases) {
    // Besides the threshold, two rules compare the sides. Except for the street, a score of 99 or
    // more takes the bit alone from one below 99, even when they are close, as with 99 against 90.
    // Otherwise a lower score loses its bit when the gap is too wide: commune 75 keeps it against
    // 94 but loses it against 95, although 75 is above 70. The street has only the gap rule, so
    // 100 against 85 leaves both bits set, where the same postcodes leave one.
    const struct {
        const char *what;
        uint32_t FrenchScoreRecord::*field;
        // The mode matters only to the organisation rows: mode 1 drops the organisation bit, while
        // modes 0 and 2 keep it.
        uint32_t bit, x, y, mode;
        bool xHas, yHas;
    } cases[] = {
        {"exact postcode alone", &FrenchScoreRecord::postcode, P, 99, 90, 0, true, false},
        {"postcodes near", &FrenchScoreRecord::postcode, P, 97, 90, 0, true, true},
        {"two exact postcodes", &FrenchScoreRecord::postcode, P, 100, 99, 0, true, true},
        {"exact even below the other", &FrenchScoreRecord::commune, C, 60, 99, 0, false, true},
        {"differ by 19", &FrenchScoreRecord::commune, C, 75, 94, 0, true, true},
        {"differ by 20", &FrenchScoreRecord::commune, C, 75, 95, 0, false, true},
        {"equal below", &FrenchScoreRecord::place620, D, 70, 70, 0, false, false},
        {"equal above, one not above", &FrenchScoreRecord::place611, A, 71, 70, 0, true, false},
        {"streets 99 and 100", &FrenchScoreRecord::street, St, 99, 100, 0, true, true},
        {"streets 40 and 44", &FrenchScoreRecord::street, St, 40, 44, 0, false, false},
        {"streets 57 and 82", &FrenchScoreRecord::street, St, 57, 82, 0, false, true},
        {"street has no exact rule", &FrenchScoreRecord::street, St, 100, 85, 0, true, true},
        {"postcode's exact rule", &FrenchScoreRecord::postcode, P, 100, 85, 0, true, false},
        {"street 100 against 50", &FrenchScoreRecord::street, St, 100, 50, 0, true, false},
        {"organisation in mode 0", &FrenchScoreRecord::organisation, O, 100, 0, 0, true, false},
        {"organisation in mode 1", &FrenchScoreRecord::organisation, O, 100, 0, 1, false, false},
        {"organisation in mode 2", &FrenchScoreRecord::organisation, O, 100, 0, 2, true, false},
    };
    for (const auto &k : cases) {
        FrenchScoreRecord x{}, y{};
        x.*k.field = k.x;
        y.*k.field = k.y;
        uint32_t xb = 0, yb = 0;
        FrenchStrengthBits(x, y, k.mode, &xb, &yb);
        // The whole word is compared, so a row also fails if some other bit appears.
        EXPECT_EQ(xb, k.xHas ? k.bit : 0u) << k.what;
        EXPECT_EQ(yb, k.yHas ? k.bit : 0u) << k.what;
    }
}

// ---- The rule list ---------------------------------------------------------------

enum FrxTestOutcome { kXBetter, kXWorse, kEquivalent };

// Each row is built so that its rule decides: the points without it would be
// equal, and the weighted scores (the counterweight side is heavier) would
// give the other answer.
struct FrxTestRuleCase {
    const char *what;
    // The exact strength bits each side must end up with. The test checks them before it looks at
    // the verdict.
    uint32_t xBits, yBits;
    // The side that FrxTestCounterweight makes heavier: the one that should lose by the rule, so
    // that the weights cannot produce the expected answer by themselves.
    char counterweight;            // 'x' or 'y'
    uint32_t unique;               // the unique-postcode flag
    // Copied into streetInstance2 of each record. The street instance rows set it on X alone, and
    // the last row sets it on both sides to show that the rules then no longer apply.
    uint32_t xInstance2, yInstance2;
    uint32_t xAlias, yAlias;
    // Replaces only x.street and leaves rawStreet at 100. A value of 90 against 100 keeps the
    // strength bit, so the bits of the row stay the same while the street is no longer as high as
    // Y's.
    uint32_t xStreet;              // 0: as the bits give
    // Seen from X: kXWorse means that Y wins.
    FrxTestOutcome outcome;
    int close;                     // -1: not checked
    // True makes the test assert that the weights do not favour the expected winner. The rows with
    // false expect the side that the missing condition lets win, so that check is left out.
    bool byPoints;                 // the weighted scores would say otherwise
};

TEST_F(FrxAccreditTest, RulesDecide) {
    // In the row for rule 10, X has only place 611 and weighs 1000, while Y has no strength at all
    // but weighs 4340, so only the rule can make X better. The rows named "needs" repeat the bits
    // of a rule's row with one condition taken away and expect the opposite verdict: rule 13 with
    // street 90 instead of 100, rule 19 without the unique postcode, and street instance a with
    // both instances set.
    const FrxTestRuleCase cases[] = {
        {"rule 1", O | B | P, St | P, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 2", A, P, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 3", A | P, St | D, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 4", A, E | D | B, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 5", P | D, C, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 6 for X, close", P | St, P | C, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 1, true},
        {"rule 6 for Y on its own 0x100", P, P | St | A, 'x', 0, 0, 0, 0, 0, 0, kXWorse, 0, true},
        {"rule 6 for X not on Y's 0x100", P | St | A, P, 'y', 0, 0, 0, 0, 0, 0, kXWorse, -1, false},
        {"rule 7 gives T the point", P | D | O, St | A, 'x', 1, 0, 0, 0, 0, 0, kXWorse, 0, true},
        {"rule 8a (and not 8c for Y)", St | D, P, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 8b", St | D, St, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 8c", P, D, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 9", P | C | Pr, D | O, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 10", A, 0, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 11", P, 0, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 12", St | C, P | C, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 13", St | P | C, St | P, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 13 needs the higher street", St | P | C, St | P, 'y', 0, 0, 0, 0, 0, 90, kXWorse, -1, false},
        {"rule 14 (21 follows the tie it makes)", Pr | St | C, P | St | C | A, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 15", O, Pr, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 16", D | F | P, C | P, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 17 (10 blocked)", C, D | B, 'x', 0, 0, 0, 0, 0, 0, kXWorse, 0, true},
        {"rule 18", O | D, C, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 19", O | P, C, 'y', 1, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 19 needs the unique postcode", O | P, C, 'y', 0, 0, 0, 0, 0, 0, kXWorse, -1, false},
        {"rule 20", O | St | A, A, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 21 on a tie", Pr | St, St, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"rule 21 only on a tie", Pr | St, St | D, 'x', 0, 0, 0, 0, 0, 0, kXWorse, 0, true},
        {"rule 22", Sx | Pr, Pr, 'y', 0, 0, 0, 0, 0, 0, kXBetter, 0, true},
        {"street instance a", A, C, 'y', 0, 50, 0, 0, 0, 0, kXBetter, 0, true},
        {"street instance b", A, P | C, 'y', 0, 50, 0, 1, 0, 0, kXBetter, 0, true},
        {"street instance c", St | O, C | Pr, 'x', 0, 50, 0, 0, 0, 0, kXWorse, 0, true},
        {"street instance rules need one side", A, C, 'y', 0, 50, 50, 0, 0, 0, kXWorse, -1, false},
    };
    for (const auto &k : cases) {
        // The instance lives through the whole loop, so the flag is written for each row;
        // otherwise the 1 of one row would apply to those after it.
        instance_->search.frxUniquePostcode = k.unique;
        FrenchScoreRecord x = FrxTestStrong(k.xBits), y = FrxTestStrong(k.yBits);
        // The order matters: the strong fields come first because the fill skips fields that are
        // already set, and the overrides below come last so that they are in place when the bits
        // and weights are read.
        FrxTestCounterweight(k.counterweight == 'x' ? &x : &y);
        x.streetInstance2 = k.xInstance2;
        y.streetInstance2 = k.yInstance2;
        x.communeAlias = k.xAlias;
        y.communeAlias = k.yAlias;
        if (k.xStreet != 0) x.street = k.xStreet;

        uint32_t xb = 0, yb = 0;
        FrenchStrengthBits(x, y, 0, &xb, &yb);
        // If the records do not give the bits the row names, the verdict would say nothing about
        // its rule. ASSERT ends the whole test here, so the rows after a badly built one are not
        // run.
        ASSERT_EQ(xb, k.xBits) << k.what << ": the row's records";
        ASSERT_EQ(yb, k.yBits) << k.what;
        // The weights are taken before the comparison, because FrenchAccreditCompare gets the
        // records by pointer and can raise their streets.
        const uint32_t wx = FrenchWeightedScore(x, 0), wy = FrenchWeightedScore(y, 0);
        if (k.byPoints) {
            // Equal weights are accepted too: they would make the sides equivalent, which is still
            // not the expected answer.
            ASSERT_TRUE(k.outcome == kXBetter ? wx <= wy : wx >= wy) << k.what << ": weights " << wx << "/" << wy;
        }

        const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &x, &y, 0, 0, 0);
        // Better and worse are checked separately, so a verdict that sets both flags fails
        // whatever the expected outcome is.
        EXPECT_EQ(v.better, k.outcome == kXBetter ? 1u : 0u) << k.what;
        EXPECT_EQ(v.worse, k.outcome == kXWorse ? 1u : 0u) << k.what;
        if (k.close >= 0) {
            EXPECT_EQ(v.close, static_cast<uint32_t>(k.close)) << k.what;
        }
    }
}

// ---- Edge cases of the comparison --------------------------------------------------

TEST_F(FrxAccreditTest, Streets55And56AreEquivalentButClose) {
    CategoryRecord cx{}, cy{};
    // Both street words become 54, so strength and weight are equal and neither side wins. Only
    // rawStreet still differs, 55 against 56, and a difference between records of equal weight is
    // enough to make them close.
    cx.blocks[kCategoryStreet].score = 55;
    cy.blocks[kCategoryStreet].score = 56;
    cx.blocks[kCategoryPostcode].score = cy.blocks[kCategoryPostcode].score = 100;
    FrenchScoreRecord x = BuildFrenchScoreRecord(cx), y = BuildFrenchScoreRecord(cy);
    const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &x, &y, 0, 0, 0);
    EXPECT_EQ(v.better, 0u);
    EXPECT_EQ(v.worse, 0u);
    EXPECT_EQ(v.close, 1u);
}

TEST_F(FrxAccreditTest, IdenticalRecordsAreEquivalentAndNotClose) {
    FrenchScoreRecord x = FrxTestStrong(P | St | C | Pr);
    // Neither of these two fields has any weight, but a difference in either would make the
    // records close, as the first rows of ClosenessCases show. Here they are copied to both sides,
    // so nothing differs.
    x.place = 90;
    x.place631 = 40;
    FrenchScoreRecord y = x;
    // Equal numbers of partial characters raise neither street, so passing 3 on both sides must
    // not matter.
    const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &x, &y, 3, 3, 0);
    EXPECT_EQ(v.better + v.worse + v.close, 0u);
}

TEST_F(FrxAccreditTest, PartialCharactersRaiseTheStreetUpTo100) {
    const struct {
        uint32_t xStreet, yStreet;
        // The side with more partial characters gains three points for each one it has beyond the
        // other side, up to 100: 7 against 2 lifts 80 by 15 to 95, and 5 against 0 would lift 90
        // to 105 and stops at 100. Only the difference counts, so -2 against -4 gives 6. In the
        // last row the difference does not fit in 32 signed bits, and the result must still be
        // 100.
        int32_t xChars, yChars;
        uint32_t xAfter, yAfter;
    } cases[] = {
        {90, 90, 5, 0, 100, 90}, {80, 90, 7, 2, 95, 90}, {80, 90, 2, 7, 80, 100},
        {50, 50, 3, 3, 50, 50},  {10, 10, -2, -4, 16, 10}, {60, 0, INT32_MAX, INT32_MIN, 100, 0},
    };
    for (const auto &k : cases) {
        FrenchScoreRecord x{}, y{};
        x.street = k.xStreet;
        y.street = k.yStreet;
        (void)FrenchAccreditCompare(instance_.get(), &x, &y, k.xChars, k.yChars, 0);
        // The raise is written into the caller's records, so a record that is compared again
        // starts from the raised street.
        EXPECT_EQ(x.street, k.xAfter) << k.xChars << "/" << k.yChars;
        EXPECT_EQ(y.street, k.yAfter);
    }
    // The raise comes before the classification: 44 raised by 3 is a strong
    // street against 44.
    FrenchScoreRecord x{}, y{};
    x.street = 44;
    y.street = 44;
    // One more character lifts the street to 47, past the threshold of 45, while the other side
    // stays at 44 without the bit.
    const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &x, &y, 1, 0, 0);
    EXPECT_EQ(v.better, 1u);
}

TEST_F(FrxAccreditTest, Mode1IgnoresTheOrganisation) {
    FrenchScoreRecord base = FrxTestStrong(P | St);
    // The two passes differ in nothing but the mode. The organisation of 100 adds its bit and 200
    // points in mode 0, and neither in mode 1, so X wins only in mode 0.
    for (uint32_t mode : {0u, 1u}) {
        // Fresh copies in each pass, because the comparison may change the records it is given.
        FrenchScoreRecord x = base, y = base;
        x.organisation = 100;
        uint32_t xb = 0, yb = 0;
        FrenchStrengthBits(x, y, mode, &xb, &yb);
        EXPECT_EQ(xb, mode == 1 ? (P | St) : (P | St | O)) << mode;
        EXPECT_EQ(FrenchWeightedScore(x, mode) == FrenchWeightedScore(y, mode), mode == 1);
        const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &x, &y, 0, 0, mode);
        EXPECT_EQ(v.better, mode == 1 ? 0u : 1u) << mode;
        EXPECT_EQ(v.worse, 0u);
    }
}

// ---- The closeness test ---------------------------------------------------------

TEST_F(FrxAccreditTest, ClosenessCases) {
    struct Case {
        const char *what;
        // Whole records instead of bits, since most rows turn on exact scores or on fields that
        // have no strength bit.
        FrenchScoreRecord x, y;
        FrxTestOutcome outcome;
        uint32_t close;
    };
    // Builds the strong record first and then applies the change, so a row can replace one of the
    // 100s as well as fill an empty field.
    const auto make = [](uint32_t bits, auto change) {
        FrenchScoreRecord r = FrxTestStrong(bits);
        change(r);
        return r;
    };
    const auto same = [](FrenchScoreRecord &) {};
    // Closeness looks at the weight difference, with a limit of 150. Postcodes 90 and 85 differ by
    // 5 * 16 = 80 and are close; 90 and 80 differ by 160 and are not. The postcode is set aside
    // when the streets are strong but below 99, so 97 against 60 can still be close despite 592
    // points. Where place630 is 10 or 30, it adds 30 or 90 points, just to make X the heavier
    // side, because several tests depend on which side is higher. Street instance 0 is near at a
    // gap of 9 but not at 10.
    const Case cases[] = {
        {"equal weights, place differs", make(P, [](auto &r) { r.place = 90; }), make(P, same), kEquivalent, 1},
        {"equal weights, (6,3,1) differs", make(P, [](auto &r) { r.place631 = 9; }), make(P, same), kEquivalent, 1},
        {"postcodes near", make(0, [](auto &r) { r.postcode = 90; }), make(0, [](auto &r) { r.postcode = 85; }),
         kXBetter, 1},
        {"weights apart by more than 150", make(0, [](auto &r) { r.postcode = 90; }),
         make(0, [](auto &r) { r.postcode = 80; }), kXBetter, 0},
        {"postcode set aside below street 99",
         make(St | C, [](auto &r) { r.street = r.rawStreet = 90, r.postcode = 97; }),
         make(St | C, [](auto &r) { r.street = r.rawStreet = 90, r.postcode = 60; }), kXBetter, 1},
        {"postcode counts with exact streets", make(St | C, [](auto &r) { r.postcode = 97; }),
         make(St | C, [](auto &r) { r.postcode = 60; }), kXBetter, 0},
        {"commune terms set aside", make(St | P, [](auto &r) { r.street = 90, r.postcode = 90, r.commune = 70; }),
         make(St | P, [](auto &r) { r.street = 90, r.postcode = 90, r.commune = 40; }), kXBetter, 1},
        {"commune terms count without street", make(P, [](auto &r) { r.postcode = 90, r.commune = 70; }),
         make(P, [](auto &r) { r.postcode = 90, r.commune = 40; }), kXBetter, 0},
        {"higher one exact, lower near: not near", make(0, [](auto &r) { r.place = 99, r.place630 = 10; }),
         make(0, [](auto &r) { r.place = 90; }), kXBetter, 0},
        {"higher one clearly below an exact value", make(0, [](auto &r) { r.place = 90, r.place630 = 10; }),
         make(0, [](auto &r) { r.place = 99; }), kXBetter, 1},
        {"street instance 0 not near within 10", make(0, [](auto &r) { r.streetInstance0 = 50, r.place630 = 10; }),
         make(0, [](auto &r) { r.streetInstance0 = 60; }), kXBetter, 0},
        {"street instance 0 near within 10", make(0, [](auto &r) { r.streetInstance0 = 50, r.place630 = 10; }),
         make(0, [](auto &r) { r.streetInstance0 = 59; }), kXBetter, 1},
        {"higher has the alias the lower lacks",
         make(0, [](auto &r) { r.commune = 60, r.communeAlias = 1, r.place630 = 30; }),
         make(0, [](auto &r) { r.commune = 60; }), kXBetter, 1},
        {"lower has the alias", make(0, [](auto &r) { r.commune = 60, r.communeAlias = 1; }),
         make(0, [](auto &r) { r.commune = 60; }), kXWorse, 0},
    };
    // The row is copied on purpose: the comparison takes pointers to records it may change, and
    // the table is const.
    for (Case k : cases) {
        const FrenchVerdict v = FrenchAccreditCompare(instance_.get(), &k.x, &k.y, 0, 0, 0);
        EXPECT_EQ(v.better, k.outcome == kXBetter ? 1u : 0u) << k.what;
        EXPECT_EQ(v.worse, k.outcome == kXWorse ? 1u : 0u) << k.what;
        EXPECT_EQ(v.close, k.close) << k.what;
    }
}

// ---- The commune check -----------------------------------------------------------

MapEntry FrxTestCommuneEntry(uint32_t token, int32_t firstItem, int32_t lastItem) {
    MapEntry e{};
    e.token = token;
    // Object code 6, level 1 and tag 0 together make this a (6,1,0) entry, the one that the
    // commune check looks for.
    e.objectCode = 6;
    e.level = 1;
    e.tag = 0;
    e.firstItem = firstItem;
    // The last item is inclusive, so an entry covers lastItem - firstItem + 1 items: items 5 to 7
    // are a span of 3.
    e.lastItem = lastItem;
    return e;
}

TEST_F(FrxAccreditTest, CommuneCheckCases) {
    const char *kBetter =
        "\n[Commune identified as best match to input commune so far, for Town Checked purposes]\n\n";
    const char *kWorse = "\n[Commune match worse than best so far]\n\n";
    // The best commune so far in most rows: place score 80, postcode 90, commune 85, no alias,
    // token 2, span 2 and not town-checked.
    const FrenchCommuneState held{80, 90, 85, 0, 2, 2, 0};
    // The criteria apply in a fixed order: place, commune, no alias before alias, later token,
    // wider span (only when the commune is 100), postcode, and last whether the held best was
    // town-checked. In most deciding rows the later criteria point the other way, so a changed
    // order shows up: a commune of 86 wins although it has the alias and postcode 0.
    const struct {
        const char *what;
        uint32_t place, commune, alias, postcode;
        uint32_t token, span;      // of the (6,1,0) entry; token 99: no entry
        FrenchCommuneState state;
        FrxTestOutcome outcome;
    } cases[] = {
        {"no commune against one", 99, 0, 0, 99, 3, 1, held, kXWorse},
        {"no commune against none", 99, 0, 0, 99, 3, 1, FrenchCommuneState{}, kEquivalent},
        {"higher place", 81, 10, 1, 0, 0, 1, held, kXBetter},
        {"lower place", 79, 100, 0, 100, 9, 9, held, kXWorse},
        {"higher commune", 80, 86, 1, 0, 0, 1, held, kXBetter},
        {"without alias", 80, 85, 0, 0, 0, 1, FrenchCommuneState{80, 90, 85, 1, 2, 2, 0}, kXBetter},
        {"with alias", 80, 85, 1, 100, 9, 9, held, kXWorse},
        {"later token", 80, 85, 0, 0, 3, 1, held, kXBetter},
        {"earlier token", 80, 85, 0, 100, 1, 9, held, kXWorse},
        {"wider span at commune 100", 80, 100, 0, 0, 2, 3, FrenchCommuneState{80, 90, 100, 0, 2, 2, 0}, kXBetter},
        {"span ignored below 100", 80, 85, 0, 90, 2, 3, held, kEquivalent},
        {"higher postcode", 80, 85, 0, 91, 2, 1, held, kXBetter},
        {"lower postcode", 80, 85, 0, 89, 2, 5, held, kXWorse},
        {"all equal", 80, 85, 0, 90, 2, 2, held, kEquivalent},
        {"all equal, best town-checked", 80, 85, 0, 90, 2, 2, FrenchCommuneState{80, 90, 85, 0, 2, 2, 1}, kXBetter},
        {"no entry counts as equal", 80, 85, 0, 90, 99, 0, held, kEquivalent},
        {"no entry, decided by postcode", 80, 85, 0, 95, 99, 0, held, kXBetter},
    };
    for (const auto &k : cases) {
        // Set for each row, because a better verdict replaces the stored state and the next row
        // would otherwise be compared with this row's commune.
        instance_->search.frxCommune = k.state;
        FrenchScoreRecord r{};
        r.place = k.place;
        r.commune = k.commune;
        r.communeAlias = k.alias;
        r.postcode = k.postcode;
        // With token 99 the second entry is still built but is kept out by the count below, so its
        // odd range does not matter.
        MapEntry map[2] = {FrxTestCommuneEntry(0, 0, 0), FrxTestCommuneEntry(k.token, 5, 5 + int32_t(k.span) - 1)};
        map[0].objectCode = 3;  // a street entry first: not the commune's
        const uint32_t count = k.token == 99 ? 1 : 2;
        ClearTrace();
        const FrenchVerdict v = FrenchCommuneCheck(instance_.get(), r, map, count, nullptr);
        EXPECT_EQ(v.better, k.outcome == kXBetter ? 1u : 0u) << k.what;
        EXPECT_EQ(v.worse, k.outcome == kXWorse ? 1u : 0u) << k.what;
        const FrenchCommuneState &s = instance_->search.frxCommune;
        if (k.outcome == kXBetter) {
            EXPECT_EQ(Trace(), kBetter) << k.what;
            // Without a commune entry the scores are still taken over, but token and span keep the
            // values held before.
            const bool entry = k.token != 99;
            EXPECT_EQ(s.placeScore, k.place);
            EXPECT_EQ(s.postcodeScore, k.postcode);
            EXPECT_EQ(s.communeScore, k.commune);
            EXPECT_EQ(s.communeAlias, k.alias);
            EXPECT_EQ(s.token, entry ? k.token : k.state.token);
            EXPECT_EQ(s.span, entry ? k.span : k.state.span);
            EXPECT_EQ(s.townChecked, 0u);  // the neutral town-checked hook answers 0
        } else {
            // The message for a worse match appears only if the candidate has a commune score at
            // all. A candidate without one loses silently, and so does an equivalent one leave no
            // trace.
            EXPECT_EQ(Trace(), k.outcome == kXWorse && k.commune != 0 ? kWorse : "") << k.what;
            // The verdict and the update go together: unless the candidate is better, the stored
            // best must come back unchanged in every byte.
            EXPECT_EQ(std::memcmp(&s, &k.state, sizeof(s)), 0) << k.what << ": state unchanged";
        }
    }
}


// ---- The certified callers ----------------------------------------------------------

// A category record whose element of every given bit scores 100.
CategoryRecord FrxTestCategories(uint32_t bits) {
    CategoryRecord c{};
    // The place elements use the indices checked in RecordTakesEachWordFromItsPlace. Element 0 is
    // left at 0, but with the postcode bit the score record still gets place 100, because an exact
    // postcode replaces a place score below 99.
    uint32_t *place = c.blocks[kCategoryPlace].elementScores;
    const auto set = [&](uint32_t bit, uint32_t *score) {
        if ((bits & bit) != 0) *score = 100;
    };
    set(C, &place[13]);
    set(A, &place[14]);
    set(E, &place[15]);
    set(F, &place[16]);
    set(D, &place[26]);
    set(P, &c.blocks[kCategoryPostcode].score);
    set(St, &c.blocks[kCategoryStreet].score);
    set(Pr, &c.blocks[kCategoryPremise].elementScores[0]);
    set(Sx, &c.blocks[kCategoryPremise].elementScores[1]);
    set(O, &c.blocks[kCategoryOrganisation].score);
    set(B, &c.blocks[kCategoryPoBox].score);
    return c;
}

// These texts are compared as whole strings, joined in the order in which the steps run: the
// commune check, then the interim comparison, then the comparison with the best. A changed blank
// line or a changed order fails the test.
constexpr const char *kFrxTestSlightly =
    "\nSlightly worse than best interim match seen. Will reject if this is the best match overall\n";
constexpr const char *kFrxTestRejectInterim =
    "\nRejecting as worse than best interim match seen, due to accreditation rules\n\n";
constexpr const char *kFrxTestRejectBest = "\nRejecting as worse than best match so far, due to accreditation rules\n\n";
constexpr const char *kFrxTestAccept = "\nAccepting as better than best match so far, due to accreditation rules\n\n";
constexpr const char *kFrxTestCommune =
    "\n[Commune identified as best match to input commune so far, for Town Checked purposes]\n\n";

struct FrxTestRuleOut {
    // These are passed to FRXCertifiedRule by pointer, so what they hold before the call can
    // matter as well as what they hold after it.
    uint32_t bestWins, candidateWins, ambiguous, slightlyWorse;
};

TEST_F(FrxAccreditTest, CertifiedRuleCases) {
    // A std::string, because the rows join it with the other messages by +, which does not work on
    // two character pointers.
    const std::string commune = kFrxTestCommune;
    const struct {
        const char *what;
        uint32_t candidate, best, interim;
        // Scores from 55 to 98 are lowered on the way into the score record: 90 becomes 87 and 98
        // becomes 97. That gap of 10 is worth 70 points, within the limit of 150, which makes
        // those rows close.
        uint32_t cStreet, bStreet, iStreet;  // raw street scores (0: as the bits give)
        // Partial level 3 leaves out the interim comparison but keeps the commune check and the
        // trace. Premise mode 1 leaves out all three. At level 1 the organisation of the interim
        // is ignored, while at level 2 it can reject the candidate.
        uint32_t partialLevel, premiseMode;
        // The starting values show what is reset and what is kept. The 7s in ambiguous and
        // slightlyWorse must become 0, while a bestWins of 1 stays set even when the candidate
        // wins, and the trace then reports a rejection.
        FrxTestRuleOut before, after;
        std::string trace;
        // Read back from the candidate's own frxComparison. It is 1 even where the interim record
        // is empty, so it tells that the step ran, not that there was anything to compare with.
        uint32_t interimCompared;
        // Each candidate has an exact commune, so a stored commune score of 100 shows that the
        // check ran and 0 that it was skipped.
        bool communeChecked;
    } cases[] = {
        {"better than the best", C | P | St, C | P, 0, 0, 0, 0, 0, 0, {0, 0, 7, 7}, {0, 1, 0, 0},
         commune + kFrxTestAccept, 1, true},
        {"worse than the best", C | P, C | P | St, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0},
         commune + kFrxTestRejectBest, 1, true},
        {"worse than the best but close", C | P | St, C | P | St, 0, 90, 98, 0, 0, 0, {0, 0, 0, 0}, {1, 0, 1, 0},
         commune + kFrxTestRejectBest, 1, true},
        {"equivalent and close: ambiguous", C | P | St, C | P | St, 0, 55, 56, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 1, 0},
         commune, 1, true},
        {"identical: neither", C | P | St, C | P | St, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}, commune, 1, true},
        {"rejected by the interim", C | P, 0, C | P | St | D, 0, 0, 0, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0},
         commune + kFrxTestRejectInterim, 1, true},
        {"slightly worse than the interim", C | P | St, 0, C | P | St, 90, 0, 98, 0, 0, {0, 0, 0, 0}, {0, 1, 0, 1},
         commune + kFrxTestSlightly + kFrxTestAccept, 1, true},
        {"best-wins already set", C | P | St, C | P, 0, 0, 0, 0, 0, 0, {1, 0, 0, 0}, {1, 1, 0, 0},
         commune + kFrxTestRejectBest, 1, true},
        {"premise mode: no commune check, no interim, no trace", C | P, 0, C | P | St | D, 0, 0, 0, 0, 1,
         {0, 0, 0, 0}, {0, 1, 0, 0}, "", 0, false},
        {"partial level 3 skips only the interim", C | P, 0, C | P | St | D, 0, 0, 0, 3, 0, {0, 0, 0, 0},
         {0, 1, 0, 0}, commune + kFrxTestAccept, 0, true},
        {"the interim's organisation counts at level 2", C | P, 0, C | P | O, 0, 0, 0, 2, 0, {0, 0, 0, 0},
         {1, 0, 0, 0}, commune + kFrxTestRejectInterim, 1, true},
        {"... but not at level 1", C | P, 0, C | P | O, 0, 0, 0, 1, 0, {0, 0, 0, 0}, {0, 1, 0, 0},
         commune + kFrxTestAccept, 1, true},
    };
    for (const auto &k : cases) {
        // Clears the whole search state, including the commune held from the row before. With that
        // commune still there, an equal one would not be better and the commune message would be
        // missing from the trace.
        instance_->search = SearchState{};
        instance_->search.interimBest = FrxTestCategories(k.interim);
        MatchRecord candidate{}, best{};
        candidate.categories = FrxTestCategories(k.candidate);
        best.categories = FrxTestCategories(k.best);
        // The override comes after the bits, and 0 means keep what they gave, so a row cannot ask
        // for a street score of 0 this way.
        if (k.cStreet != 0) candidate.categories.blocks[kCategoryStreet].score = k.cStreet;
        if (k.bStreet != 0) best.categories.blocks[kCategoryStreet].score = k.bStreet;
        if (k.iStreet != 0) instance_->search.interimBest.blocks[kCategoryStreet].score = k.iStreet;
        const MapEntry map[1] = {FrxTestCommuneEntry(1, 0, 0)};
        // The table is const, so the outputs start from a copy of the row's values.
        FrxTestRuleOut out = k.before;
        FrenchScoreRecord cr{}, br{};
        ClearTrace();
        FRXCertifiedRule(instance_.get(), &candidate, &best, nullptr, map, 1, k.partialLevel, k.premiseMode,
                         &out.bestWins, &out.candidateWins, &out.ambiguous, &out.slightlyWorse, &cr, &br);
        EXPECT_EQ(out.bestWins, k.after.bestWins) << k.what;
        EXPECT_EQ(out.candidateWins, k.after.candidateWins) << k.what;
        EXPECT_EQ(out.ambiguous, k.after.ambiguous) << k.what;
        EXPECT_EQ(out.slightlyWorse, k.after.slightlyWorse) << k.what;
        EXPECT_EQ(Trace(), k.trace) << k.what;
        EXPECT_EQ(candidate.frxComparison.interimCompared, k.interimCompared) << k.what;
        EXPECT_EQ(instance_->search.frxCommune.communeScore, k.communeChecked ? 100u : 0u) << k.what;
        EXPECT_EQ(br.postcode, (k.best & P) != 0 ? 100u : 0u) << k.what << ": the best's record is given back";
    }
}

TEST_F(FrxAccreditTest, CertifiedRuleRebuildsTheCandidateAfterTheInterim) {
    // The interim comparison raises the candidate's street by its partial
    // characters; the comparison with the best (which has as many) must
    // start again from the unraised street.
    MatchRecord candidate{}, best{};
    candidate.categories = FrxTestCategories(C | P);
    candidate.categories.blocks[kCategoryStreet].score = 60;
    candidate.frxPartialChars = 5;
    best.categories = candidate.categories;
    best.frxPartialChars = 5;
    // The interim has no street, so the candidate is better than it and is not rejected; the
    // comparison with the best is therefore reached.
    instance_->search.interimBest = FrxTestCategories(C | P);
    FrxTestRuleOut out{};
    FrenchScoreRecord cr{}, br{};
    FRXCertifiedRule(instance_.get(), &candidate, &best, nullptr, nullptr, 0, 0, 0, &out.bestWins,
                     &out.candidateWins, &out.ambiguous, &out.slightlyWorse, &cr, &br);
    // Had the raised street been kept, the candidate would go on with 57 + 15 = 72 against 57.
    // That is 105 points more for the same strength bits, and it would win against a match
    // identical to itself.
    EXPECT_EQ(out.candidateWins, 0u);
    EXPECT_EQ(out.bestWins, 0u);
    EXPECT_EQ(cr.street, 57u);  // 60 lowered, not raised by 15
    EXPECT_EQ(br.street, 57u);
}

TEST_F(FrxAccreditTest, InterimScoresCases) {
    const struct {
        const char *what;
        uint32_t candidate, interim;
        // The total scores only settle an equivalence, where the candidate needs the strictly
        // higher one. A candidate that wins by the rules does so with 100 against 480, and one
        // that loses by them is not saved by 900.
        int32_t candidateScore, interimScore;
        uint32_t expected;
    } cases[] = {
        {"equal records, higher score", C | P | St, C | P | St, 500, 480, 1},
        {"equal records, equal score", C | P | St, C | P | St, 480, 480, 0},
        {"better with a lower score", C | P | St, C | P, 100, 480, 1},
        {"worse with a higher score", C | P, C | P | St, 900, 480, 0},
    };
    for (const auto &k : cases) {
        // Cleared for each row, so that the first call below meets no earlier commune.
        instance_->search.frxCommune = FrenchCommuneState{};
        // 7 is a marker that the function does not write by itself: it shows whether the output
        // was set to 1 or left untouched.
        uint32_t commune = 7;
        const MapEntry map[1] = {FrxTestCommuneEntry(1, 0, 0)};
        EXPECT_EQ(FRXCompareInterimScores(instance_.get(), FrxTestCategories(k.candidate), k.candidateScore,
                                          FrxTestCategories(k.interim), k.interimScore, 0, 0, nullptr, map, 1,
                                          &commune),
                  k.expected)
            << k.what;
        EXPECT_EQ(commune, 1u) << k.what << ": a first commune is the best so far";
        // The same commune again is not better: the out keeps its value.
        commune = 7;
        (void)FRXCompareInterimScores(instance_.get(), FrxTestCategories(k.candidate), k.candidateScore,
                                      FrxTestCategories(k.interim), k.interimScore, 0, 0, nullptr, map, 1, &commune);
        // The first call stored this commune in the instance, so the second one compares it with
        // itself. That is why the two calls must share the state and run in this order.
        EXPECT_EQ(commune, 7u) << k.what;
    }
}

TEST_F(FrxAccreditTest, InterimScoresUsePartialCharacters) {
    CategoryRecord c = FrxTestCategories(C | P);
    // 40 is below the range in which streets are lowered and also below the strength threshold of
    // 45, so only the raise to 49 can give the bit.
    c.blocks[kCategoryStreet].score = 40;
    uint32_t commune = 0;
    // Street 40 plus 3 x 3 is strong against 40: better even with a lower score.
    EXPECT_EQ(FRXCompareInterimScores(instance_.get(), c, 1, c, 2, 3, 0, nullptr, nullptr, 0, &commune), 1u);
    // With the characters on the interim's side, the interim gains the street bit and the
    // candidate loses.
    EXPECT_EQ(FRXCompareInterimScores(instance_.get(), c, 1, c, 2, 0, 3, nullptr, nullptr, 0, &commune), 0u);
}

TEST_F(FrxAccreditTest, BestAgainstInterim) {
    const struct {
        uint32_t best, interim;
        int32_t bestChars, interimChars;
        // 1 means that the interim is not better, so equal records also give 1.
        uint32_t expected;
    } cases[] = {
        {C | P | St, C | P | St, 0, 0, 1},
        {C | P, C | P | St, 0, 0, 0},
        {C | P | St, C | P, 0, 0, 1},
        {C | P, C | P, 0, 4, 0},  // the interim's street rises from 0 to 12: no strength, but weight
    };
    for (const auto &k : cases) {
        // The function takes only the instance, so both sides and their partial characters must be
        // stored there before the call. All four values are written in each pass for that reason.
        instance_->matches.best.categories = FrxTestCategories(k.best);
        instance_->matches.best.frxPartialChars = k.bestChars;
        instance_->search.interimBest = FrxTestCategories(k.interim);
        instance_->search.interimFrxPartialChars = k.interimChars;
        ClearTrace();
        // In the last row both sides have the same strength bits, but the street of 12 gives the
        // interim 12 * 7 = 84 more points, and that is enough to answer 0.
        EXPECT_EQ(FRXCompareBestAgainstInterim(instance_.get()), k.expected) << k.best << "/" << k.interim;
        EXPECT_EQ(Trace(), "");
        // Unlike the other two certified callers, this one must leave the stored commune alone, so
        // the score is still 0 after every row.
        EXPECT_EQ(instance_->search.frxCommune.communeScore, 0u) << "no commune check";
    }
}

}  // namespace
}  // namespace kt::engine
