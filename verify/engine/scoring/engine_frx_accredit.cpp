// The French accreditation comparison: the French score record of a
// category record, its weighted score, the classification into strength
// bits, the rule list that judges two records, the closeness test and the
// commune check that keeps the best commune of a search.
#include "verify/engine/scoring/engine_frx_accredit.h"

#include <algorithm>
#include <cstdint>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/stages/engine_search_words.h"

namespace kt::engine {

namespace {

// Element score indexes of the category record (level * 13 + tag).
constexpr size_t FrxAccreditIndex(uint32_t level, uint32_t tag) { return level * 13u + tag; }

constexpr uint32_t kFrxAccreditPlaceObject = 6;
constexpr uint32_t kFrxAccreditAnyInstance = kLastInstance + 1;
constexpr uint32_t kFrxAccreditExact = 99;  // scores from here on count as exact

// The log call's result is dropped, so a failed write has no effect on a comparison.
void FrxAccreditTrace(const EngineInstance *instance, const char *text) {
    if ((gdwTracing & 0x2u) == 0 || instance == nullptr || instance->log == nullptr) return;
    (void)WriteLogging(instance->log, text);
}

// The street lowering: scores above 54 and up to 98 are pulled down so that
// a middling street counts less than its raw score.
uint32_t FrxAccreditLowerStreet(uint32_t score) {
    // The curve meets the unchanged scores at both ends: 55 becomes 54 (16200 / 300) and 98
    // becomes 97 (29358 / 300), while 75 drops furthest, to 71. Scores of 99 and 100 stay as they
    // are, so the tests for an exact street still see them.
    if (score <= 54 || score > 98) return score;
    return (2u * score * score + 10150u) / 300u;
}

// Strength bits of both records.
struct FrxAccreditBits {
    uint32_t x;
    uint32_t y;
};

// Classifies one field into bit b of x's and y's words.
void FrxAccreditClassify(uint32_t xv, uint32_t yv, uint32_t threshold, uint32_t bit, bool exactRule,
                         FrxAccreditBits *bits) {
    // Once either value is exact, the threshold and the 20-point margin no longer count: 99
    // against 95 gives the bit to the 99 alone.
    if (exactRule && (xv >= kFrxAccreditExact || yv >= kFrxAccreditExact)) {
        if (xv >= kFrxAccreditExact) bits->x |= bit;
        if (yv >= kFrxAccreditExact) bits->y |= bit;
        return;
    }
    // Two values above the threshold share the bit while they are less than 20 apart. With
    // threshold 70, 90 and 75 both get it, but 95 and 72 are 23 apart, so the branches below give
    // it to the 95 alone.
    if (xv > threshold && yv > threshold && std::max(xv, yv) - std::min(xv, yv) < 20u) {
        bits->x |= bit;
        bits->y |= bit;
    } else if (xv > threshold && xv > yv) {
        bits->x |= bit;
    } else if (yv > threshold && yv > xv) {
        bits->y |= bit;
    }
}

// The street is the one field classified without the exact rule, so a street of 100 and one of 85
// both get the bit. In mode 1 the organisation bit stays clear for both records, and rules that
// need it cannot hold.
FrxAccreditBits FrxAccreditClassifyAll(const FrenchScoreRecord &x, const FrenchScoreRecord &y, uint32_t mode) {
    FrxAccreditBits bits{0, 0};
    FrxAccreditClassify(x.commune, y.commune, 70, kFrStrCommune, true, &bits);
    FrxAccreditClassify(x.postcode, y.postcode, 55, kFrStrPostcode, true, &bits);
    FrxAccreditClassify(x.street, y.street, 45, kFrStrStreet, false, &bits);
    FrxAccreditClassify(x.place620, y.place620, 70, kFrStr620, true, &bits);
    FrxAccreditClassify(x.premise, y.premise, 45, kFrStrPremise, true, &bits);
    FrxAccreditClassify(x.premiseSuffix, y.premiseSuffix, 45, kFrStrPremiseSuffix, true, &bits);
    if (mode != 1) FrxAccreditClassify(x.organisation, y.organisation, 45, kFrStrOrganisation, true, &bits);
    FrxAccreditClassify(x.place611, y.place611, 70, kFrStr611, true, &bits);
    FrxAccreditClassify(x.poBox, y.poBox, 45, kFrStrPoBox, true, &bits);
    FrxAccreditClassify(x.place612, y.place612, 70, kFrStr612, true, &bits);
    FrxAccreditClassify(x.place613, y.place613, 70, kFrStr613, true, &bits);
    return bits;
}

// One side of the rule list: S's bits and record against T's.
struct FrxAccreditSide {
    // The rules are written from S's point of view. The caller builds one side per record with the
    // words and record pointers swapped, so each rule needs writing just once.
    uint32_t s;
    uint32_t t;
    const FrenchScoreRecord *sRecord;
    const FrenchScoreRecord *tRecord;

    // With several bits combined in the argument this is true when at least one is set, so a
    // negated call means that none of them is.
    bool Has(uint32_t bit) const { return (s & bit) != 0; }
    bool THas(uint32_t bit) const { return (t & bit) != 0; }
    bool Both(uint32_t bit) const { return Has(bit) && THas(bit); }
    bool Alone(uint32_t bit) const { return Has(bit) && !THas(bit); }
    bool TAlone(uint32_t bit) const { return THas(bit) && !Has(bit); }
    // Compares the street scores themselves, not the strength bits, and holds for both sides when
    // the scores are equal.
    bool StreetAtLeast() const { return sRecord->street >= tRecord->street; }
};

// Rules 1-5, 7 and 9-22 for side S; the number of the point's receiver: 1
// S, 2 T, 0 nobody.
enum FrxAccreditReceiver { kFrxToNobody = 0, kFrxToS = 1, kFrxToT = 2 };

// Judges a single rule from one side. Rule numbers handled elsewhere (6 and 8) fall to the default
// and give nobody a point.
FrxAccreditReceiver FrxAccreditRule(uint32_t rule, const FrxAccreditSide &q, uint32_t uniquePostcode) {
    // Either bit is enough, even when T alone holds the other one. With the commune bit only in x
    // and the 611 bit only in y, this is true for both sides.
    const bool communeAlone = q.Alone(kFrStrCommune) || q.Alone(kFrStr611);
    bool holds = false;
    switch (rule) {
        case 1:
            holds = q.Alone(kFrStrOrganisation) && q.Alone(kFrStrPoBox) && q.TAlone(kFrStrStreet) &&
                    (q.Has(kFrStrPostcode) || q.Has(kFrStr611));
            break;
        case 2: holds = q.Alone(kFrStr611) && q.TAlone(kFrStrPostcode); break;
        case 3: holds = q.Alone(kFrStr611) && q.Alone(kFrStrPostcode) && q.TAlone(kFrStrStreet); break;
        case 4: holds = q.Alone(kFrStr611) && q.TAlone(kFrStr612) && !q.THas(kFrStrPostcode); break;
        case 5: holds = q.Alone(kFrStrPostcode) && q.Alone(kFrStr620) && q.TAlone(kFrStrCommune); break;
        case 7:
            // The one rule here that rewards the other side: S's lone postcode and 620 bits lose
            // to T's lone street, so it returns directly instead of setting holds.
            if (q.Alone(kFrStrPostcode) && q.Alone(kFrStr620) && q.TAlone(kFrStrStreet)) return kFrxToT;
            break;
        case 9: holds = q.Alone(kFrStrPostcode) && communeAlone; break;
        case 10:
            // Can hold for both sides at once, for example when x alone has the commune bit, y
            // alone has the 611 bit and neither has a postcode. Both then gain a point and the
            // difference stays the same.
            holds = communeAlone && !q.Has(kFrStrPostcode) && !q.THas(kFrStrPostcode) &&
                    !(q.TAlone(kFrStr620) && (q.THas(kFrStrPoBox) || q.THas(kFrStrOrganisation)));
            break;
        case 11: holds = q.Alone(kFrStrPostcode) && !q.THas(kFrStrCommune | kFrStr611 | kFrStr620); break;
        case 12:
            holds = q.Alone(kFrStrStreet) && q.TAlone(kFrStrPostcode) &&
                    (q.Both(kFrStrCommune) || q.Both(kFrStr611));
            break;
        case 13: holds = q.Both(kFrStrStreet) && q.Both(kFrStrPostcode) && communeAlone && q.StreetAtLeast(); break;
        case 14:
            holds = q.Alone(kFrStrPremise) && q.TAlone(kFrStrPostcode) && q.StreetAtLeast() &&
                    (q.Both(kFrStrCommune) || q.Both(kFrStr611)) && q.Both(kFrStrStreet);
            break;
        case 15: holds = q.Alone(kFrStrOrganisation) && q.TAlone(kFrStrPremise); break;
        case 16:
            holds = q.Alone(kFrStr620) && (q.Alone(kFrStr611) || q.Alone(kFrStr613)) && q.TAlone(kFrStrCommune);
            break;
        case 17:
            holds = q.Alone(kFrStrPoBox) && q.Alone(kFrStr620) && q.TAlone(kFrStrCommune) && !q.THas(kFrStrPostcode);
            break;
        case 18:
            holds = q.Alone(kFrStrOrganisation) && q.Alone(kFrStr620) && q.TAlone(kFrStrCommune) &&
                    !q.THas(kFrStrPostcode);
            break;
        case 19:
            // Needs the search's unique postcode value to be exactly 1; without an instance the
            // caller passes 0 and this rule cannot hold.
            holds = q.Alone(kFrStrOrganisation) && q.Alone(kFrStrPostcode) && uniquePostcode == 1 &&
                    (q.TAlone(kFrStrCommune) || q.TAlone(kFrStr611));
            break;
        case 20:
            holds = q.Alone(kFrStrOrganisation) && q.Has(kFrStrStreet) && q.Both(kFrStr611) &&
                    !q.TAlone(kFrStrPremise) && !q.TAlone(kFrStrPoBox);
            break;
        case 21: holds = q.Alone(kFrStrPremise) && q.Both(kFrStrStreet) && q.StreetAtLeast(); break;
        case 22: holds = q.Alone(kFrStrPremiseSuffix) && q.Both(kFrStrPremise) && q.StreetAtLeast(); break;
        default: break;
    }
    return holds ? kFrxToS : kFrxToNobody;
}

// Rule 8's three conditions for side S (a, b, c: 0, 1, 2).
bool FrxAccreditRule8(uint32_t variant, const FrxAccreditSide &q) {
    // Each variant needs a bit that S has and T lacks, so no single variant can hold for both
    // sides.
    switch (variant) {
        case 0: return q.Alone(kFrStrStreet) && q.Alone(kFrStr620) && q.TAlone(kFrStrPostcode);
        case 1:
            return q.Both(kFrStrStreet) && q.Alone(kFrStr620) &&
                   !q.THas(kFrStrCommune | kFrStr611 | kFrStr612 | kFrStr613);
        default: return q.Alone(kFrStrPostcode) && q.TAlone(kFrStr620);
    }
}

// Points of the two records.
struct FrxAccreditPoints {
    // Wide counters because the same two fields first count rule points and are later overwritten
    // with the weighted scores.
    uint64_t x = 0;
    uint64_t y = 0;
};

// Tries the rule from both sides. The receiver is relative to the side asked, so kFrxToT from x's
// side is a point for y, and the second switch is the mirror of the first.
void FrxAccreditApply(uint32_t rule, const FrxAccreditSide &xSide, const FrxAccreditSide &ySide,
                      uint32_t uniquePostcode, FrxAccreditPoints *points) {
    switch (FrxAccreditRule(rule, xSide, uniquePostcode)) {
        case kFrxToS: ++points->x; break;
        case kFrxToT: ++points->y; break;
        default: break;
    }
    switch (FrxAccreditRule(rule, ySide, uniquePostcode)) {
        case kFrxToS: ++points->y; break;
        case kFrxToT: ++points->x; break;
        default: break;
    }
}

// Rule 6, which differs between the two sides; sets close as it says.
void FrxAccreditRule6(const FrxAccreditBits &bits, FrxAccreditPoints *points, uint32_t *close) {
    // Kept apart from FrxAccreditRule because its halves are not mirror images: the 611 term asks
    // for y's lone bit in both of them.
    const auto has = [](uint32_t word, uint32_t bit) { return (word & bit) != 0; };
    const auto alone = [&](uint32_t word, uint32_t other, uint32_t bit) { return has(word, bit) && !has(other, bit); };
    const uint32_t x = bits.x, y = bits.y;
    // Each half needs a street bit the other record lacks, so at most one of the two can give a
    // point.
    if (has(x, kFrStrPostcode) && alone(x, y, kFrStrStreet) &&
        (alone(y, x, kFrStrCommune) || alone(y, x, kFrStr611) || !has(y, kFrStrPostcode))) {
        ++points->x;
        // Marks the verdict close when both records have the postcode bit and the loser alone has
        // the commune bit. Nothing later clears the flag, so it stands however the remaining rules
        // turn out.
        if (has(y, kFrStrPostcode) && alone(y, x, kFrStrCommune)) *close = 1;
    }
    if (has(y, kFrStrPostcode) && alone(y, x, kFrStrStreet) &&
        (alone(x, y, kFrStrCommune) || alone(y, x, kFrStr611) || !has(x, kFrStrPostcode))) {
        ++points->y;
        if (has(x, kFrStrPostcode) && alone(x, y, kFrStrCommune)) *close = 1;
    }
}

// The street instance rules; true when they decided.
bool FrxAccreditStreetInstances(const FrenchScoreRecord &x, const FrenchScoreRecord &y, const FrxAccreditBits &bits,
                                FrenchVerdict *verdict) {
    // These rules apply when exactly one record has a nonzero streetInstance2. That record is h
    // below and the other is g, whichever of x and y they are.
    if ((x.streetInstance2 != 0) == (y.streetInstance2 != 0)) return false;
    const bool xIsH = x.streetInstance2 != 0;
    const uint32_t h = xIsH ? bits.x : bits.y;
    const uint32_t g = xIsH ? bits.y : bits.x;
    uint32_t hPoints = 0, gPoints = 0;
    if ((h & kFrStr611) != 0 && (g & (kFrStr612 | kFrStrPostcode)) == 0) ++hPoints;
    // The alias may belong to either record, as long as that same record lacks the postcode bit.
    const bool aliasWithoutPostcode = (x.communeAlias != 0 && (bits.x & kFrStrPostcode) == 0) ||
                                      (y.communeAlias != 0 && (bits.y & kFrStrPostcode) == 0);
    if ((h & kFrStr611) != 0 && aliasWithoutPostcode) ++hPoints;
    // h's points need its 611 bit and g's point needs that bit clear, so the two counts are never
    // both above zero.
    if ((g & kFrStrCommune) != 0 && (h & (kFrStr613 | kFrStr611 | kFrStr620 | kFrStrPostcode)) == 0) ++gPoints;
    // Equality therefore means that both counts are 0; the decision is left to the numbered rules.
    if (hPoints == gPoints) return false;
    const bool xBetter = xIsH ? hPoints > gPoints : gPoints > hPoints;
    verdict->better = xBetter ? 1 : 0;
    verdict->worse = xBetter ? 0 : 1;
    return true;
}

// The commune terms of a record's weighted score.
uint64_t FrxAccreditCommuneTerms(const FrenchScoreRecord &r) {
    // An alias costs a tenth of its term: a commune score of 100 adds 900 instead of 1000.
    const uint64_t c1 = r.communeAlias != 0 ? 9 : 10;
    const uint64_t c2 = r.place611Alias != 0 ? 9 : 10;
    return c1 * r.commune + c2 * r.place611 + 8ull * r.place612 + 8ull * r.place613;
}

uint64_t FrxAccreditWeighted(const FrenchScoreRecord &r, uint32_t mode) {
    // With every score at 100, no alias and a mode other than 1, the total is 7400. The place,
    // premise and premise suffix scores carry no weight.
    uint64_t total = 16ull * r.postcode + FrxAccreditCommuneTerms(r) + 7ull * r.street + 6ull * r.poBox +
                     4ull * r.place620 + 3ull * r.place630;
    if (mode != 1) total += 2ull * r.organisation;
    return total;
}

bool FrxAccreditNear(uint32_t a, uint32_t b, uint32_t within) {
    // Equal values are near at any height, but otherwise an exact score is near nothing else: 98
    // and 79 are near within 20, 99 and 98 are not.
    if (a == b) return true;
    const uint32_t high = std::max(a, b), low = std::min(a, b);
    return high <= 98 && high - low < within;
}

bool FrxAccreditClearlyBelow(uint32_t high, uint32_t low, uint32_t within) {
    // Here high is the value from the record with the higher weighted score, not the larger
    // number. Within 20, 60 is clearly below 80 and 61 is not, while 98 is clearly below 99
    // because the latter is exact.
    return high < low && (low > 98 || static_cast<uint64_t>(low) >= static_cast<uint64_t>(high) + within);
}

// The closeness test of two records with weighted scores wx and wy.
bool FrxAccreditClose(const FrenchScoreRecord &x, const FrenchScoreRecord &y, const FrxAccreditBits &bits,
                      uint64_t wx, uint64_t wy) {
    const auto both = [&](uint32_t bit) { return (bits.x & bit) != 0 && (bits.y & bit) != 0; };
    bool postcodeAside = false, communeAside = false;
    // When both streets are strong and at least one is not exact, agreement on a commune-type bit
    // sets the postcode aside. Failing that, agreement on the postcode sets the commune terms
    // aside.
    if ((x.street < 99 || y.street < 99) && both(kFrStrStreet)) {
        if (both(kFrStrCommune) || both(kFrStr611) || both(kFrStr612) || both(kFrStr613)) {
            postcodeAside = true;
        } else if (both(kFrStrPostcode)) {
            communeAside = true;
        }
    }
    const auto reduced = [&](const FrenchScoreRecord &r, uint64_t w) {
        // The subtraction cannot wrap as long as w is this record's own FrxAccreditWeighted total,
        // which contains the same terms.
        if (communeAside) w -= FrxAccreditCommuneTerms(r);
        if (postcodeAside) w -= 16ull * r.postcode;
        return w;
    };
    const uint64_t ex = reduced(x, wx), ey = reduced(y, wy);
    // A postcode difference of 10 weighs 160 and is already too much on its own, unless the
    // postcode was set aside.
    if (std::max(ex, ey) - std::min(ex, ey) > 150) return false;

    if (wx == wy) {
        // Equal totals are close when they come from different scores. Records that agree in all
        // these fields are not reported as close.
        return !(x.place == y.place && x.postcode == y.postcode && x.commune == y.commune &&
                 x.place611 == y.place611 && x.place612 == y.place612 && x.place613 == y.place613 &&
                 x.poBox == y.poBox && x.place620 == y.place620 && x.place630 == y.place630 &&
                 x.street == y.street && x.rawStreet == y.rawStreet && x.place631 == y.place631 &&
                 x.organisation == y.organisation);
    }

    // The field-by-field test is skipped when the alias flags differ and neither record has a
    // streetInstance2; the last test can still find them close.
    if (x.communeAlias == y.communeAlias || x.streetInstance2 != 0 || y.streetInstance2 != 0) {
        const bool near = FrxAccreditNear(x.place, y.place, 20) &&
                          (postcodeAside || FrxAccreditNear(x.postcode, y.postcode, 20)) &&
                          (communeAside || (FrxAccreditNear(x.commune, y.commune, 20) &&
                                            FrxAccreditNear(x.place611, y.place611, 20) &&
                                            FrxAccreditNear(x.place612, y.place612, 20) &&
                                            FrxAccreditNear(x.place613, y.place613, 20))) &&
                          FrxAccreditNear(x.poBox, y.poBox, 20) && FrxAccreditNear(x.place620, y.place620, 20) &&
                          FrxAccreditNear(x.place630, y.place630, 20) && FrxAccreditNear(x.street, y.street, 20) &&
                          FrxAccreditNear(x.organisation, y.organisation, 20) &&
                          FrxAccreditNear(x.streetInstance0, y.streetInstance0, 10);
        if (near) return true;
    }

    // Equal totals have already returned, so one record is strictly heavier here.
    const FrenchScoreRecord &h = wx > wy ? x : y;
    const FrenchScoreRecord &l = wx > wy ? y : x;
    const auto below = [](uint32_t hv, uint32_t lv) { return FrxAccreditClearlyBelow(hv, lv, 20); };
    // The lead is doubtful, and the records close, if the heavier record is clearly beaten in at
    // least one field or has a commune alias that the lighter one lacks.
    return below(h.place, l.place) || below(h.postcode, l.postcode) || below(h.commune, l.commune) ||
           below(h.place611, l.place611) || below(h.place612, l.place612) || below(h.place613, l.place613) ||
           below(h.poBox, l.poBox) || below(h.place620, l.place620) || below(h.place630, l.place630) ||
           below(h.organisation, l.organisation) || below(h.streetInstance0, l.streetInstance0) ||
           FrxAccreditClearlyBelow(h.street, l.street, 10) || (h.communeAlias != 0 && l.communeAlias == 0);
}

// Raises the street of the record with more partial characters by three per
// character more, never above 100.
void FrxAccreditPartialChars(FrenchScoreRecord *x, FrenchScoreRecord *y, int32_t xChars, int32_t yChars) {
    // Taken in 64 bits because the difference of two int32_t counts can overflow 32 bits.
    const int64_t difference = static_cast<int64_t>(xChars) - static_cast<int64_t>(yChars);
    const auto raise = [](FrenchScoreRecord *r, int64_t by) {
        // Three more characters turn a street of 90 into 99, which counts as exact in the
        // closeness test; five more turn 88 into 103, cut to 100. The raw street is left alone.
        const int64_t street = static_cast<int64_t>(r->street) + 3 * by;
        r->street = static_cast<uint32_t>(std::min<int64_t>(street, 100));
    };
    if (difference > 0) raise(x, difference);
    if (difference < 0) raise(y, -difference);
    // Applies to both records even when the counts are equal and nothing was raised.
    x->street = std::min<uint32_t>(x->street, 100);
    y->street = std::min<uint32_t>(y->street, 100);
}

}  // namespace

FrenchScoreRecord BuildFrenchScoreRecord(const CategoryRecord &categories) {
    const CategoryBlock &place = categories.blocks[kCategoryPlace];
    const CategoryBlock &premise = categories.blocks[kCategoryPremise];
    FrenchScoreRecord r{};
    r.postcode = categories.blocks[kCategoryPostcode].score;
    r.place = place.elementScores[FrxAccreditIndex(0, 0)];
    // An exact postcode lifts a place score that is not exact: postcode 100 with place 80 gives
    // place 100. A place of 99 or more is kept.
    if (r.postcode > 98 && r.place <= 98) r.place = r.postcode;
    r.commune = place.elementScores[FrxAccreditIndex(1, 0)];
    r.place611 = place.elementScores[FrxAccreditIndex(1, 1)];
    r.place612 = place.elementScores[FrxAccreditIndex(1, 2)];
    r.place613 = place.elementScores[FrxAccreditIndex(1, 3)];
    r.place620 = place.elementScores[FrxAccreditIndex(2, 0)];
    r.place631 = place.elementScores[FrxAccreditIndex(3, 1)];
    r.rawStreet = categories.blocks[kCategoryStreet].score;
    // Both forms are kept: the lowered street feeds the bits, the weights and the rules, while the
    // raw one is read just to tell records of equal weight apart.
    r.street = FrxAccreditLowerStreet(r.rawStreet);
    r.premise = premise.elementScores[FrxAccreditIndex(0, 0)];
    r.premiseSuffix = premise.elementScores[FrxAccreditIndex(0, 1)];
    r.organisation = categories.blocks[kCategoryOrganisation].score;
    r.poBox = categories.blocks[kCategoryPoBox].score;
    r.place630 = place.elementScores[FrxAccreditIndex(3, 0)];
    r.streetInstance0 = categories.frxStreetScore0;
    r.communeAlias = categories.frxPlaceAliasNotDigit;
    r.place611Alias = categories.frxPlaceSecondAlias;
    r.streetInstance2 = categories.frxStreetScore2;
    return r;
}

void FrenchStrengthBits(const FrenchScoreRecord &x, const FrenchScoreRecord &y, uint32_t mode, uint32_t *xBits,
                        uint32_t *yBits) {
    // Classifies the records as they stand. The partial-character raise belongs to
    // FrenchAccreditCompare, so the bits can differ before and after that call.
    const FrxAccreditBits bits = FrxAccreditClassifyAll(x, y, mode);
    if (xBits != nullptr) *xBits = bits.x;
    if (yBits != nullptr) *yBits = bits.y;
}

uint32_t FrenchWeightedScore(const FrenchScoreRecord &record, uint32_t mode) {
    const uint64_t total = FrxAccreditWeighted(record, mode);
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// Decides in stages: the street instance rules, the points of rules 1 to 20, rules 21 and 22 on a
// tie, then the weighted scores on a further tie. With a null record all three flags stay 0.
FrenchVerdict FrenchAccreditCompare(const EngineInstance *instance, FrenchScoreRecord *x, FrenchScoreRecord *y,
                                    int32_t xPartialChars, int32_t yPartialChars, uint32_t mode) {
    FrenchVerdict verdict{0, 0, 0};
    if (x == nullptr || y == nullptr) return verdict;
    // Must come before the classification, which reads the raised streets. The caller's records
    // are changed, so comparing the same pair again with the same counts raises the street again.
    FrxAccreditPartialChars(x, y, xPartialChars, yPartialChars);
    const FrxAccreditBits bits = FrxAccreditClassifyAll(*x, *y, mode);
    if (FrxAccreditStreetInstances(*x, *y, bits, &verdict)) return verdict;

    const uint32_t uniquePostcode = instance != nullptr ? instance->search.frxUniquePostcode : 0;
    const FrxAccreditSide xSide{bits.x, bits.y, x, y};
    const FrxAccreditSide ySide{bits.y, bits.x, y, x};
    FrxAccreditPoints points;
    // All twenty rules run and their points add up; no single rule ends the comparison.
    for (uint32_t rule = 1; rule <= 20; ++rule) {
        if (rule == 6) {
            FrxAccreditRule6(bits, &points, &verdict.close);
        } else if (rule == 8) {
            bool given = false;
            // Rule 8 gives at most one point in total: the first variant that holds for either
            // record ends the loop.
            for (uint32_t variant = 0; variant < 3 && !given; ++variant) {
                if (FrxAccreditRule8(variant, xSide)) {
                    ++points.x;
                    given = true;
                } else if (FrxAccreditRule8(variant, ySide)) {
                    ++points.y;
                    given = true;
                }
            }
        } else {
            FrxAccreditApply(rule, xSide, ySide, uniquePostcode, &points);
        }
    }
    if (points.x == points.y) {
        FrxAccreditApply(21, xSide, ySide, uniquePostcode, &points);
        FrxAccreditApply(22, xSide, ySide, uniquePostcode, &points);
    }
    if (points.x == points.y) {
        // The points are equal here, so replacing them with the weighted scores loses nothing, and
        // the comparison below serves both cases.
        points.x = FrxAccreditWeighted(*x, mode);
        points.y = FrxAccreditWeighted(*y, mode);
        if (FrxAccreditClose(*x, *y, bits, points.x, points.y)) verdict.close = 1;
    }
    // Equal weighted scores leave both flags 0, so the caller must be ready for a verdict that
    // names no winner.
    verdict.better = points.x > points.y ? 1 : 0;
    verdict.worse = points.x < points.y ? 1 : 0;
    return verdict;
}

FrenchVerdict FrenchCommuneCheck(EngineInstance *instance, const FrenchScoreRecord &candidate, const MapEntry *map,
                                 uint32_t mapCount, const LLD *lld) {
    FrenchVerdict verdict{0, 0, 0};
    if (instance == nullptr) return verdict;
    // A reference into the search state, so a better candidate updates what later calls are
    // compared with.
    FrenchCommuneState &best = instance->search.frxCommune;
    // A candidate without a commune score never replaces the best; it is worse once a best commune
    // has been recorded and undecided before that.
    if (candidate.commune == 0) {
        verdict.worse = best.communeScore != 0 ? 1 : 0;
        return verdict;
    }

    // The candidate's commune entry. Without one (its score came from
    // elsewhere) its token and span count as equal to the best's.
    const MapEntry *entry = nullptr;
    const MapElement commune{kFrxAccreditPlaceObject, 1, 0, kFrxAccreditAnyInstance};
    for (uint32_t i = 0; map != nullptr && i < mapCount; ++i) {
        if (MapEntryMatches(map[i], commune)) {
            entry = &map[i];
            break;
        }
    }
    const uint64_t token = entry != nullptr ? entry->token : best.token;
    uint32_t span = best.span;
    if (entry != nullptr) {
        // Both ends are included, so items 2 to 4 give a span of 3; an entry whose last item lies
        // before its first is clamped to 0 or more.
        const int64_t width = static_cast<int64_t>(entry->lastItem) - entry->firstItem + 1;
        span = static_cast<uint32_t>(std::clamp<int64_t>(width, 0, UINT32_MAX));
    }

    // The first difference decides: +1 the candidate is better, -1 worse.
    const auto order = [](uint64_t mine, uint64_t theirs) { return mine > theirs ? 1 : (mine < theirs ? -1 : 0); };
    int decision = order(candidate.place, best.placeScore);
    if (decision == 0) decision = order(candidate.commune, best.communeScore);
    // The arguments are swapped on purpose: a candidate without an alias beats a best that has
    // one.
    if (decision == 0) decision = order(best.communeAlias != 0, candidate.communeAlias != 0);
    if (decision == 0) decision = order(token, best.token);
    // The span counts only for a full commune score of 100; below that a tie goes straight to the
    // postcode.
    if (decision == 0 && candidate.commune == 100) decision = order(span, best.span);
    if (decision == 0) decision = order(candidate.postcode, best.postcodeScore);

    uint32_t townChecked = 0;
    // The flag is fetched when the candidate has won and it must be stored, or when a complete tie
    // meets a best that is town checked.
    if (decision > 0 || (decision == 0 && best.townChecked != 0)) {
        townChecked = GetTownCheckedFlag(lld, instance->compare.townCheckedThreshold);
        // On a complete tie, a candidate that is not town checked replaces a best that is. Other
        // complete ties keep the stored best and leave the verdict at 0.
        if (decision == 0 && townChecked == 0) decision = 1;
    }

    if (decision > 0) {
        // All fields are replaced together so that the stored best describes one candidate;
        // without a map entry the token and span simply keep their old values.
        best.placeScore = candidate.place;
        best.postcodeScore = candidate.postcode;
        best.communeScore = candidate.commune;
        best.communeAlias = candidate.communeAlias;
        best.token = token;
        best.span = span;
        best.townChecked = townChecked;
        verdict.better = 1;
        FrxAccreditTrace(instance,
                         "\n[Commune identified as best match to input commune so far, for Town Checked purposes]\n\n");
    } else if (decision < 0) {
        verdict.worse = 1;
        FrxAccreditTrace(instance, "\n[Commune match worse than best so far]\n\n");
    }
    return verdict;
}

}  // namespace kt::engine
