// Whether a scored candidate beats the best match held so far, and the
// French best premise records kept beside the best match.
#include "verify/engine/scoring/engine_better_match.h"

#include <algorithm>

#include "kt_general.h"
#include "kt_status_engine.h"
#include "verify/engine/scoring/engine_better_match_rules.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/scoring/engine_frx_accredit.h"
#include "verify/engine/scoring/engine_scoring.h"
#include "verify/engine/engine_store.h"

namespace kt::engine {
namespace {

// Decides whether a scored candidate replaces the best match held so far. BetterMatch bundles its
// arguments into a BetterCall for BetterCompare, which works on copies of both records. Confidence
// and country rules first set the bestWins and candidateWins flags; then the preferred address,
// the scores, those flags and the tie-breaks give the answer. For France the copies are levelled
// beforehand by RemoveFromMatch, and marks go back into the real records. A French candidate with
// a premise score may afterwards be stored in one of two premise records on the instance.
constexpr uint32_t kBetterConfident = 9;
// Bit of the engine's flagWord. While it is set, RemoveFromMatch leaves coverage and exact
// mappings alone when it takes out a premise.
constexpr uint32_t kBetterUnknownPremiseFlag = 0x10000;
constexpr uint32_t kBetterPreferPoBox = 1;
constexpr uint32_t kBetterPreferStreet = 2;
// A confident best match holds off a less confident candidate that leads by up to this many
// points; see the confidence step in BetterCompare.
constexpr uint32_t kBetterConfidenceMargin = 10;
// Two data coverages are close when they differ by at most this spread, or when the lower is at
// least kBetterAmbiguousPercent of the higher.
constexpr uint32_t kBetterAmbiguousSpread = 3;
constexpr uint32_t kBetterAmbiguousPercent = 90;
constexpr uint32_t kBetterPremiseIndex = 0;        // premise element (0,0,0) in the category block
constexpr uint32_t kBetterPremiseSuffixIndex = 1;  // premise element (0,0,1)

bool BetterHas(const MatchRecord &record, uint32_t objectCode) {
    // The 64-bit one matters, because object codes index a 64-bit mask; a code of 64 or more would
    // make the shift undefined.
    return (record.objectsPresent & (uint64_t{1} << objectCode)) != 0;
}

// Subtraction that stops at zero, so taking 8 from 5 gives 0 and not a huge unsigned number.
uint32_t BetterSub(uint32_t value, uint32_t amount) { return value > amount ? value - amount : 0; }

// x has one of the tie-breaking advantages over y.
bool BetterAdvantage(const MatchRecord &x, const MatchRecord &y, uint64_t adjustScore, bool france) {
    // With this setting a difference in confidence settles the tie alone, and no later counter is
    // looked at.
    if ((adjustScore & kAdjustHigherConfidence) != 0 && x.confidence != y.confidence)
        return x.confidence > y.confidence;
    // Either counter is enough by itself, so this is not a strict ordering: with one record lower
    // in mismatches and the other lower in deficit, the test holds both ways round. The order in
    // which a caller asks therefore matters.
    if (x.mismatch < y.mismatch || x.elementDeficit < y.elementDeficit) return true;
    const bool equalInput = x.inputCoverage == y.inputCoverage;
    if (x.elementDeficit == y.elementDeficit) {
        if (x.inputCoverage > y.inputCoverage) return true;
        // These finer counters mean something only between records that cover the same amount of
        // input, hence the equalInput guard.
        if (equalInput && (x.dataCoverage > y.dataCoverage || x.exactMappings > y.exactMappings ||
                           x.subItemDistance < y.subItemDistance ||
                           ((adjustScore & kAdjustFewerAliases) != 0 && x.alias < y.alias)))
            return true;
    }
    if (equalInput && x.nameScore > y.nameScore) return true;
    return france && equalInput && x.categories.frxPlaceAliasNotDigit == 0 && y.categories.frxPlaceAliasNotDigit != 0;
}

// With names in the input, an equal-score candidate must not lose on names.
bool BetterNamesConfirm(const EngineInstance *instance, const MatchRecord &cand, const MatchRecord &best) {
    if (instance->input.namesPresent == 0) return true;
    // Names were given but neither record scored on them, so they cannot speak against the
    // candidate.
    if (cand.nameScore == 0 && best.nameScore == 0) return true;
    // A better name score still needs at least as many exact mappings; a worse one is accepted
    // only with strictly more. For equal nonzero name scores, fewer mismatches must decide.
    if (cand.nameScore > best.nameScore) return cand.exactMappings >= best.exactMappings;
    if (cand.nameScore < best.nameScore) return cand.exactMappings > best.exactMappings;
    return cand.mismatch < best.mismatch;
}

// Equal in every counter but the data coverage, whose values lie close.
bool BetterCloseCoverage(const MatchRecord &c, const MatchRecord &b) {
    if (!(c.confidence == b.confidence && c.mismatch == b.mismatch && c.elementDeficit == b.elementDeficit &&
          c.exactMappings == b.exactMappings && c.subItemDistance == b.subItemDistance && c.alias == b.alias &&
          c.nameScore == b.nameScore &&
          c.categories.frxPlaceAliasNotDigit == b.categories.frxPlaceAliasNotDigit &&
          c.inputCoverage == b.inputCoverage))
        return false;
    const uint32_t low = std::min(c.dataCoverage, b.dataCoverage);
    const uint32_t high = std::max(c.dataCoverage, b.dataCoverage);
    // Also catches two zero coverages, so the division below is not reached with high at 0.
    if (high - low <= kBetterAmbiguousSpread) return true;
    // Coverages 45 and 50 differ by 5 but give 90 percent and count as close; 44 and 50 give 88
    // and do not. The product is taken in 64 bits so that it cannot wrap.
    return uint64_t{low} * 100 / high >= kBetterAmbiguousPercent;
}

// France: takes the premise and street contributions out of the working
// copies where only one of the two records has such an object.
void BetterFrenchLevel(const EngineInstance *instance, MatchRecord *cand, const MapEntry *candMap,
                       uint32_t candMapCount, MatchRecord *best, uint32_t premiseMode) {
    // An organisation or PO box on either side turns levelling off, and both copies keep their
    // full scores.
    if (BetterHas(*cand, KT_OBJ_ORGANISATION) || BetterHas(*cand, KT_OBJ_POBOX) ||
        BetterHas(*best, KT_OBJ_ORGANISATION) || BetterHas(*best, KT_OBJ_POBOX))
        return;
    auto level = [&](uint32_t objectCode) {
        const bool c = BetterHas(*cand, objectCode);
        const bool b = BetterHas(*best, objectCode);
        // A record with no objects at all is an empty one, not one that lacks this object, so
        // nothing is taken out against it. The candidate's entries come from the caller's map,
        // while the best record brings its own.
        if (c && !b && best->objectsPresent != 0) RemoveFromMatch(instance, cand, candMap, candMapCount, objectCode);
        if (b && !c && cand->objectsPresent != 0) RemoveFromMatch(instance, best, best->map, best->mapCount, objectCode);
    };
    // Comparisons with a premise record keep the premise contribution, since that is what those
    // records are held for.
    if (premiseMode == 0) level(KT_OBJ_PREMISE);
    level(KT_OBJ_STREET);
}

// The arguments that stay the same for both comparisons of one BetterMatch call and for the store.
// It only borrows its pointers.
struct BetterCall {
    EngineInstance *instance;
    LLD *lld;
    const MapEntry *map;
    uint32_t mapCount;
    uint32_t preferredAddress;
    uint64_t adjustScore;
    uint32_t suppressionUsed;
    uint32_t partialLevel;
};

// Compares cand with best (premise mode 0: the best match; 1: a French best
// premise record); writes the marks of the comparison into both. 1 when
// cand is better.
uint32_t BetterCompare(const BetterCall &call, MatchRecord *candRecord, MatchRecord *bestRecord,
                       uint32_t maybeBetter, uint32_t premiseMode) {
    EngineInstance *instance = call.instance;
    const uint32_t country = instance->settings.country;
    const bool france = country == kCountryFrx;
    const uint64_t adjust = call.adjustScore;

    // France compares working copies whose premise or street contribution
    // may be taken out; the records themselves only receive the marks.
    MatchRecord cand = *candRecord;
    // Levelling and the country rules work on these copies, so scores and counters taken out here
    // do not reach the stored records.
    MatchRecord best = *bestRecord;
    if (france) BetterFrenchLevel(instance, &cand, call.map, call.mapCount, &best, premiseMode);

    uint32_t bestWins = 0;
    uint32_t candidateWins = 0;
    if (cand.poBoxFlag == 0 && best.poBoxFlag == 0 && (adjust & kAdjustConfidence) != 0) {
        // The caller's maybeBetter alone is not enough; the candidate must also have the top
        // confidence.
        candidateWins = maybeBetter != 0 && cand.confidence == kBetterConfident ? 1 : 0;
        // With a best match of confidence 9 and score 500, a candidate of confidence 8 is held off
        // at 510 but not at 511. The sum is 64-bit so that a high score cannot wrap.
        bestWins = best.confidence == kBetterConfident && cand.confidence < kBetterConfident &&
                           uint64_t{cand.score} <= uint64_t{best.score} + kBetterConfidenceMargin
                       ? 1
                       : 0;
    }

    uint32_t frenchAmbiguous = 0;
    uint32_t slightlyWorse = 0;
    bool frenchScores = false;
    FrenchScoreRecord candFrench{};
    FrenchScoreRecord bestFrench{};
    if ((adjust & kAdjustCountryRules) != 0) {
        if (france && instance->settings.certified != 0) {
            // The accreditation rule receives both flags by pointer and fills the two French score
            // records, which then replace the total scores below.
            FRXCertifiedRule(instance, &cand, &best, call.lld, call.map, call.mapCount, call.partialLevel,
                             premiseMode, &bestWins, &candidateWins, &frenchAmbiguous, &slightlyWorse, &candFrench,
                             &bestFrench);
            frenchScores = true;
        } else {
            // The flags go in with what the confidence step set and come back after the table has
            // run, so a flag already set is kept.
            BetterMatchRuleArgs args{instance, &cand, &best, call.lld, best.lld, &instance->search.interimBest,
                                     bestWins, candidateWins};
            ApplyBetterMatchCountryRules(&args);
            bestWins = args.bestWins;
            candidateWins = args.candidateWins;
        }
    }

    // Without accreditation records an FRX search compares the totals.
    const uint32_t cs = frenchScores ? FrenchWeightedScore(candFrench, call.partialLevel) : cand.score;
    // Both sides must be weighted the same way, so cs and bs switch together between weighted
    // French scores and plain totals.
    const uint32_t bs = frenchScores ? FrenchWeightedScore(bestFrench, call.partialLevel) : best.score;

    const bool candPoBox = cand.poBoxFlag != 0;
    const bool bestPoBox = best.poBoxFlag != 0;
    const bool onePoBox = candPoBox != bestPoBox;
    bool better = false;
    // With exactly one PO box among the two, a PO box of top confidence wins whatever the scores
    // are. A less confident one falls through to the ordinary comparison.
    if (call.preferredAddress == kBetterPreferPoBox && onePoBox &&
        (candPoBox ? cand.confidence : best.confidence) == kBetterConfident) {
        better = candPoBox;
        if (better && best.score != 0)
            BetterMatchTrace(instance, "\n[High confidence PO Box match preferred to stored street address]\n\n");
        if (!better) BetterMatchTrace(instance, "\n[Stored high confidence PO Box match preferred to street address]\n\n");
    } else if (call.preferredAddress == kBetterPreferStreet && onePoBox &&
               (candPoBox ? best.confidence : cand.confidence) == kBetterConfident) {
        // The mirror case: here the street address must have the top confidence, and the PO box
        // record loses to it.
        better = !candPoBox;
        if (better) BetterMatchTrace(instance, "\n[High confidence street address match preferred to stored PO Box]\n\n");
        if (!better && best.score != 0)
            BetterMatchTrace(instance, "\n[Stored high confidence street address match preferred to PO Box]\n\n");
    } else {
        // A higher score wins unless bestWins is set, and a lower one only with candidateWins. A
        // tie needs an advantage that the names confirm or, outside France, equal confidence and a
        // nearer postcode.
        better = (cs > bs && bestWins == 0) || (cs < bs && candidateWins != 0) ||
                 (cs == bs && BetterAdvantage(cand, best, adjust, france) &&
                  BetterNamesConfirm(instance, cand, best)) ||
                 (cs == bs && !france && cand.confidence == best.confidence && NearerPostcode(cand, best));
        if (better && cs < bs) BetterMatchTrace(instance, "\nBUT adjusted score superior to best so far\n\n");
        if (!better && cs > bs) BetterMatchTrace(instance, "\nBUT adjusted score inferior to best so far\n\n");
    }

    // On equal scores the rule flags have the last word in these countries, even over the
    // tie-breaks above. When both are set, candidateWins goes first.
    if ((adjust & kAdjustCountryRules) != 0 && cs == bs &&
        (country == kCountryUsa || france || country == kCountryDeu)) {
        if (candidateWins != 0) {
            better = true;
        } else if (france && bestWins != 0) {
            better = false;
        }
    }

    // Marks the accreditation comparison wrote belong to the records, not
    // to the working copies.
    candRecord->frxComparison = cand.frxComparison;
    bestRecord->frxComparison = best.frxComparison;

    bool ambiguous = false;
    bool equivalent = false;
    if (france) {
        // The roles are swapped to ask whether the best match has the advantage. When neither side
        // comes out ahead, the records are equivalent.
        const bool worse = !better && (bestWins != 0 || cs < bs || (cs == bs && BetterAdvantage(best, cand, adjust, true)));
        equivalent = !better && !worse;
        // Ambiguous means that only a tie-break separated the two. With no names in the input and
        // all else equal, data coverages 12 and 10 make the candidate better yet ambiguous; a rule
        // flag or a score difference rules the mark out.
        ambiguous = (better || worse) && frenchAmbiguous == 0 && candidateWins == 0 && bestWins == 0 && cs == bs &&
                    BetterCloseCoverage(cand, best);
    }

    // Comes after the marks are worked out, so equivalent and ambiguous still describe the
    // comparison before this veto.
    if (call.suppressionUsed != 0 && better && cand.confidence != kBetterConfident) {
        better = false;
        BetterMatchTrace(instance, "\nSuppression match rejected as not high confidence\n\n");
    }

    if (france) {
        if (premiseMode == 0) {
            if (ambiguous)
                BetterMatchTrace(instance, "\nCurrent match is ambiguous when compared to overall best match\n\n");
            // The mark goes on whichever record is kept. A winning candidate has its mark
            // overwritten, which also clears an old one, while a losing candidate's is left as it
            // was.
            if (!better && ambiguous) bestRecord->ambiguous = 1;
            if (better) candRecord->ambiguous = ambiguous ? 1 : 0;
            candRecord->frxComparison.equivalent = equivalent ? 1 : 0;
            candRecord->frxComparison.slightlyWorse = slightlyWorse;
        } else if (ambiguous) {
            // Only sets the mark, so one given by the comparison with the overall best match
            // survives. It is set before the candidate is copied into a premise record.
            candRecord->ambiguous = 1;
            BetterMatchTrace(instance, "\nCurrent match is ambiguous when compared to best premise match\n\n");
        }
    }
    return better ? 1 : 0;
}

// Makes record R a copy of the candidate owning its own map, second map
// and LLD. 0 or the status of the failing store or copy.
StatusCode BetterStorePremiseRecord(const BetterCall &call, const MatchRecord &candidate, MatchRecord *record) {
    // The copy comes first because the maps and LLD stored next are attached to this record. On a
    // failure the caller resets it.
    CopyVOVMatch(record, &candidate, 1, 0);
    StatusCode status = StoreMap(call.instance, record, call.mapCount, call.map, 0);
    if (status != KT_OK) return status;
    if (candidate.secondMap != nullptr && candidate.secondMapCount != 0) {
        status = StoreMap(call.instance, record, candidate.secondMapCount, candidate.secondMap, 1);
        if (status != KT_OK) return status;
    }
    if (call.lld != nullptr) {
        status = CopyLLData(call.lld, &record->lld);
        // Keeps the record from holding on to an LLD whose copy failed.
        if (status != KT_OK) record->lld = nullptr;
        return status;
    }
    return KT_OK;
}

}  // namespace

bool NearerPostcode(const MatchRecord &x, const MatchRecord &y) {
    // A distance of 0 means not measured, so measured ones are stored one higher than the number
    // of differing characters, and the limit is 3. Distances 2 against 4 pass; 4 against 5 fail
    // because x itself is too far off.
    if (x.postcodeDistance == 0 || y.postcodeDistance == 0 || x.postcodeDistance >= y.postcodeDistance ||
        x.postcodeDistance > kNearPostcodeEdits + 1)
        return false;
    return x.score == y.score && x.nameScore == y.nameScore && x.mismatch == y.mismatch &&
           x.elementDeficit == y.elementDeficit && x.alias == y.alias && x.inputCoverage == y.inputCoverage &&
           x.dataCoverage == y.dataCoverage && x.exactMappings == y.exactMappings &&
           x.subItemDistance == y.subItemDistance && x.endPoints == y.endPoints &&
           x.orderOverride == y.orderOverride;
}

// Clears the category block on the record, then lowers its coverage and exact mappings by what the
// matching map entries contributed. Returns 0 without a record or map, or for an object code other
// than premise and street.
uint32_t RemoveFromMatch(const EngineInstance *instance, MatchRecord *record, const MapEntry *map, uint32_t mapCount,
                         uint32_t objectCode) {
    if (record == nullptr) return 0;
    MatchCategory category;
    if (objectCode == KT_OBJ_PREMISE) {
        category = kCategoryPremise;
    } else if (objectCode == KT_OBJ_STREET) {
        category = kCategoryStreet;
    } else {
        return 0;
    }
    CategoryBlock &block = record->categories.blocks[category];
    // Must run before the block is cleared, as it needs the block's score. The total is lowered
    // only when streetAdded is set, but the block is emptied either way.
    if (record->categories.streetAdded != 0) record->score = BetterSub(record->score, block.score);
    block = CategoryBlock{};
    if (category == kCategoryStreet) record->frxPartialChars = 0;

    if (map == nullptr) return 0;
    const bool skipEntries =
        objectCode == KT_OBJ_PREMISE && instance != nullptr && (instance->settings.flagWord & kBetterUnknownPremiseFlag) != 0;
    for (uint32_t i = 0; i < mapCount; ++i) {
        const MapEntry &entry = map[i];
        if (skipEntries || entry.objectCode != objectCode) continue;
        // Both ends count, so items 2 to 4 take off 3. A range whose end lies before its start
        // takes off nothing.
        if (entry.lastItem >= entry.firstItem)
            record->dataCoverage = BetterSub(record->dataCoverage, static_cast<uint32_t>(entry.lastItem - entry.firstItem) + 1);
        if (entry.lastWord >= entry.firstWord)
            record->inputCoverage =
                BetterSub(record->inputCoverage, static_cast<uint32_t>(entry.lastWord - entry.firstWord) + 1);
        // Takes off an exact mapping only for an entry of quality 1, without a variant, whose
        // score passes the threshold.
        if (entry.quality == 1 && entry.variant == 0 &&
            CheckThresholdScore(instance, entry.objectCode, entry.level, entry.tag, entry.instance, entry.score, 0) != 0)
            record->exactMappings = BetterSub(record->exactMappings, 1);
    }
    return mapCount;
}

StatusCode BetterMatch(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                       const MapEntry *map, uint32_t mapCount, uint32_t preferredAddress, uint64_t adjustScore,
                       uint32_t maybeBetter, uint32_t suppressionUsed, uint32_t partialLevel, uint32_t *better) {
    // Set before the checks, so a caller that ignores an error status reads "not better".
    if (better != nullptr) *better = 0;
    if (instance == nullptr || candidate == nullptr || best == nullptr || better == nullptr)
        return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Invalid best match comparison", 1);
    const BetterCall call{instance, lld, map, mapCount, preferredAddress,
                          adjustScore, suppressionUsed, partialLevel};
    const uint32_t result = BetterCompare(call, candidate, best, maybeBetter, 0);
    *better = result;

    // Read from the candidate itself and not from the levelled copy, so a premise taken out for
    // the comparison still counts here.
    const CategoryBlock &premise = candidate->categories.blocks[kCategoryPremise];
    if (instance->settings.country != kCountryFrx || premise.elementScores[kBetterPremiseIndex] == 0) return KT_OK;
    const bool withSuffix = premise.elementScores[kBetterPremiseSuffixIndex] != 0;
    // A premise with a suffix and one without compete separately, each for its own record.
    MatchRecord *record = withSuffix ? &instance->matches.frxBestWithSuffix : &instance->matches.frxBestWithoutSuffix;
    const uint32_t *bestScores = best->categories.blocks[kCategoryPremise].elementScores;
    // True when the best match has no premise score or is of the other suffix kind; its result
    // then says nothing about this premise record.
    const bool differs =
        bestScores[kBetterPremiseIndex] == 0 || (bestScores[kBetterPremiseSuffixIndex] != 0) != withSuffix;
    // A second comparison runs only in that case, with maybeBetter forced to 1. Otherwise the
    // first result is used again.
    const uint32_t premiseBetter = differs ? BetterCompare(call, candidate, record, 1, 1) : result;
    if (premiseBetter == 0) return KT_OK;
    BetterMatchTrace(instance, withSuffix ? "\n[Match stored as best PREMISE WITH SUFFIX match to date]\n\n"
                                          : "\n[Match stored as best PREMISE WITHOUT SUFFIX match to date]\n\n");
    // *better is already written, so a failed store changes the returned status but not the
    // outcome of the comparison.
    const StatusCode status = BetterStorePremiseRecord(call, *candidate, record);
    if (status == KT_OK) return KT_OK;
    // A half-stored record would be taken for a complete one.
    ResetMatch(record);
    return _ErrorSignal(status, "VOV: Unable to store best premise match", 0);
}

}  // namespace kt::engine
