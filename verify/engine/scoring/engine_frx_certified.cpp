// The three users of the French accreditation comparison in a certified
// French search: the country rule of the best-match comparison, the choice
// of the best interim record by the tree scoring, and the final check of
// the best match against the best interim record.
#include <cstdint>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/scoring/engine_frx_accredit.h"

namespace kt::engine {

namespace {

// Writes only while bit 2 of the tracing mask is set and the instance has a log. The result of the
// write is dropped, so a failing log cannot change a verdict.
void FrxCertifiedTrace(const EngineInstance *instance, const char *text) {
    if ((gdwTracing & 0x2u) == 0 || instance->log == nullptr) return;
    (void)WriteLogging(instance->log, text);
}

// Makes the flag outputs of the rule optional: a null pointer is passed over.
void FrxCertifiedSet(uint32_t *flag, uint32_t value) {
    if (flag != nullptr) *flag = value;
}

}  // namespace

void FRXCertifiedRule(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                      const MapEntry *map, uint32_t mapCount, uint32_t partialLevel, uint32_t premiseMode,
                      uint32_t *bestWins, uint32_t *candidateWins, uint32_t *ambiguous, uint32_t *slightlyWorse,
                      FrenchScoreRecord *candidateRecord, FrenchScoreRecord *bestRecord) {
    // Cleared ahead of the null test, so an early return still leaves both flags at 0. The two win
    // flags are not cleared, so the caller has to initialise them.
    FrxCertifiedSet(ambiguous, 0);
    FrxCertifiedSet(slightlyWorse, 0);
    if (instance == nullptr || candidate == nullptr || best == nullptr) return;

    // Both records are local copies, so a street word raised by a comparison does not reach the
    // match records.
    FrenchScoreRecord c = BuildFrenchScoreRecord(candidate->categories);
    FrenchScoreRecord b = BuildFrenchScoreRecord(best->categories);
    bool rejectedByInterim = false;
    // Ends as 1 only when this call compared the candidate with the interim record; a non-zero
    // premiseMode or partial level 3 leaves it 0.
    candidate->frxComparison.interimCompared = 0;

    // The commune check is called for its update of the search's commune state, so its verdict is
    // dropped and it runs at partial level 3 too. It must see c before the comparison below can
    // raise its street.
    if (premiseMode == 0) {
        (void)FrenchCommuneCheck(instance, c, map, mapCount, lld);
        if (partialLevel != 3) {
            FrenchScoreRecord interim = BuildFrenchScoreRecord(instance->search.interimBest);
            const FrenchVerdict verdict = FrenchAccreditCompare(instance, &c, &interim, candidate->frxPartialChars,
                                                                instance->search.interimFrxPartialChars, partialLevel);
            candidate->frxComparison.interimCompared = 1;
            if (verdict.worse != 0) {
                // Worse but close only raises slightlyWorse, and the candidate still goes on to
                // meet the best match, so slightlyWorse and candidateWins can both end as 1. Worse
                // and not close settles it for the best match and skips the second comparison.
                if (verdict.close != 0) {
                    FrxCertifiedSet(slightlyWorse, 1);
                    FrxCertifiedTrace(instance, "\nSlightly worse than best interim match seen. Will reject if this "
                                                "is the best match overall\n");
                } else {
                    FrxCertifiedSet(bestWins, 1);
                    rejectedByInterim = true;
                    FrxCertifiedTrace(instance,
                                      "\nRejecting as worse than best interim match seen, due to accreditation rules\n\n");
                }
            }
        }
    }

    if (!rejectedByInterim) {
        // The interim comparison may have raised the candidate's street.
        if (premiseMode == 0) c = BuildFrenchScoreRecord(candidate->categories);
        const FrenchVerdict verdict =
            FrenchAccreditCompare(instance, &c, &b, candidate->frxPartialChars, best->frxPartialChars, 0);
        if (verdict.better != 0) FrxCertifiedSet(candidateWins, 1);
        if (verdict.worse != 0) FrxCertifiedSet(bestWins, 1);
        if (verdict.close != 0) {
            // A close pair counts as ambiguous unless its streets differ, and the streets are
            // compared only while frxSecondStreet is 0.
            uint32_t isAmbiguous = 1;
            if (instance->search.frxSecondStreet == 0 && FRXDifferentStreets(best, candidate, lld, map, mapCount) != 0)
                isAmbiguous = 0;
            FrxCertifiedSet(ambiguous, isAmbiguous);
        }
        if (premiseMode == 0) {
            // Reads the output flags, not the verdict, so a flag that was already 1 on entry
            // counts as well; bestWins is looked at first.
            if (bestWins != nullptr && *bestWins == 1) {
                FrxCertifiedTrace(instance, "\nRejecting as worse than best match so far, due to accreditation rules\n\n");
            } else if (candidateWins != nullptr && *candidateWins == 1) {
                FrxCertifiedTrace(instance,
                                  "\nAccepting as better than best match so far, due to accreditation rules\n\n");
            }
        }
    }

    if (candidateRecord != nullptr) *candidateRecord = c;
    if (bestRecord != nullptr) *bestRecord = b;
}

uint32_t FRXCompareInterimScores(EngineInstance *instance, const CategoryRecord &candidate, int32_t candidateScore,
                                 const CategoryRecord &interim, int32_t interimScore, int32_t candidatePartialChars,
                                 int32_t interimPartialChars, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                                 uint32_t *commune) {
    if (instance == nullptr) return 0;
    FrenchScoreRecord c = BuildFrenchScoreRecord(candidate);
    FrenchScoreRecord i = BuildFrenchScoreRecord(interim);
    // Runs before FrenchAccreditCompare, which may raise the street in c. *commune is never reset
    // to 0 here, so the caller has to clear it.
    const FrenchVerdict communeVerdict = FrenchCommuneCheck(instance, c, map, mapCount, lld);
    if (communeVerdict.better != 0 && commune != nullptr) *commune = 1;
    const FrenchVerdict verdict = FrenchAccreditCompare(instance, &c, &i, candidatePartialChars, interimPartialChars, 0);
    if (verdict.better != 0) return 1;
    // Scores decide only when the rules find neither side better nor worse: 81 against 80 gives 1,
    // 80 against 80 gives 0 and keeps the interim record, and a worse candidate gets 0 even with
    // 95 against 80.
    return verdict.worse == 0 && candidateScore > interimScore ? 1 : 0;
}

uint32_t FRXCompareBestAgainstInterim(EngineInstance *instance) {
    if (instance == nullptr) return 0;
    const MatchRecord &best = instance->matches.best;
    FrenchScoreRecord b = BuildFrenchScoreRecord(best.categories);
    FrenchScoreRecord i = BuildFrenchScoreRecord(instance->search.interimBest);
    const FrenchVerdict verdict =
        FrenchAccreditCompare(instance, &b, &i, best.frxPartialChars, instance->search.interimFrxPartialChars, 0);
    // A tie counts in favour of the best match, since only a worse verdict gives 0.
    return verdict.worse == 0 ? 1 : 0;
}

}  // namespace kt::engine
