// The French accreditation comparison: two scored addresses reduced to
// French score records, classified into strength bits and judged by a
// fixed list of rules, then by two premise rules and a weighted score; a
// closeness test says whether they are close. The commune check keeps the
// best commune of the search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// The nineteen words of a French score record, in order.
struct FrenchScoreRecord {
    uint32_t place;
    uint32_t postcode;
    uint32_t commune;              // (6,1,0)
    uint32_t place611;
    uint32_t place612;
    uint32_t place613;
    uint32_t place620;
    uint32_t place631;
    uint32_t street;               // lowered between 55 and 98
    uint32_t rawStreet;
    uint32_t premise;
    uint32_t premiseSuffix;
    uint32_t organisation;
    uint32_t poBox;
    uint32_t place630;
    uint32_t streetInstance0;
    uint32_t communeAlias;
    uint32_t place611Alias;
    uint32_t streetInstance2;
};
static_assert(sizeof(FrenchScoreRecord) == 19 * sizeof(uint32_t));

// Strength bits of the classification.
enum FrenchStrength : uint32_t {
    kFrStrCommune = 0x1, kFrStrPostcode = 0x4, kFrStrStreet = 0x8, kFrStr620 = 0x10, kFrStrPremise = 0x20,
    kFrStrPremiseSuffix = 0x40, kFrStrOrganisation = 0x80, kFrStr611 = 0x100, kFrStrPoBox = 0x200,
    kFrStr612 = 0x800, kFrStr613 = 0x1000
};

// The outcome of one accreditation comparison of X against Y.
struct FrenchVerdict {
    uint32_t better;
    uint32_t worse;
    uint32_t close;
};

// Builds the record of a category record.
FrenchScoreRecord BuildFrenchScoreRecord(const CategoryRecord &categories);
// The strength bits the classification gives X and Y in mode (mode 1
// leaves the organisation out).
void FrenchStrengthBits(const FrenchScoreRecord &x, const FrenchScoreRecord &y, uint32_t mode, uint32_t *xBits,
                        uint32_t *yBits);
// The French weighted score of a record in mode (0 full, 1-3 partial level).
uint32_t FrenchWeightedScore(const FrenchScoreRecord &record, uint32_t mode);
// Compares X with Y in mode; may raise either street word (partial
// characters), so rebuild a record before comparing it again.
FrenchVerdict FrenchAccreditCompare(const EngineInstance *instance, FrenchScoreRecord *x, FrenchScoreRecord *y,
                                    int32_t xPartialChars, int32_t yPartialChars, uint32_t mode);
// The commune check of a candidate's record against the search's commune
// state (updated when the candidate is better).
FrenchVerdict FrenchCommuneCheck(EngineInstance *instance, const FrenchScoreRecord &candidate, const MapEntry *map,
                                 uint32_t mapCount, const LLD *lld);

// The FRX certified country rule of the best-match comparison. bestWins and
// candidateWins are only ever set to 1; ambiguous and slightlyWorse are set
// to 0 first. candidateRecord/bestRecord are left as the last comparison
// leaves them.
void FRXCertifiedRule(EngineInstance *instance, MatchRecord *candidate, MatchRecord *best, LLD *lld,
                      const MapEntry *map, uint32_t mapCount, uint32_t partialLevel, uint32_t premiseMode,
                      uint32_t *bestWins, uint32_t *candidateWins, uint32_t *ambiguous, uint32_t *slightlyWorse,
                      FrenchScoreRecord *candidateRecord, FrenchScoreRecord *bestRecord);

// 1 when the step candidate is to become the best interim record; *commune
// receives 1 when the commune check found the candidate's commune best.
uint32_t FRXCompareInterimScores(EngineInstance *instance, const CategoryRecord &candidate, int32_t candidateScore,
                                 const CategoryRecord &interim, int32_t interimScore, int32_t candidatePartialChars,
                                 int32_t interimPartialChars, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                                 uint32_t *commune);
// 1 when the instance's best match is not worse than the best interim record.
uint32_t FRXCompareBestAgainstInterim(EngineInstance *instance);

}  // namespace kt::engine
