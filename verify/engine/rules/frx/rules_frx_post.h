// The French post-processing of a finished search, step by step: the
// second street of a match, the retained input texts written into the
// match's data, the exchange of street and lieu-dit with the premise
// rescan that follows it, the lieu-dit that repeats the street, partial
// matches made full, and the reliability of a certified address.
// FRXPostProcess (rules_extinfo_post.h) runs them in order for the best
// match and every further equivalent match.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// Bits of a French match's CountryInfo word.
inline constexpr uint64_t kFrxInfoPremiseNumber = 0x1;      // P11 text taken from the input
inline constexpr uint64_t kFrxInfoPremiseSuffix = 0x2;      // P12
inline constexpr uint64_t kFrxInfoStreet = 0x10;            // S11
inline constexpr uint64_t kFrxInfoL31 = 0x20;
inline constexpr uint64_t kFrxInfoPoBox = 0x40;
inline constexpr uint64_t kFrxInfoOrganisation = 0x80;
inline constexpr uint64_t kFrxInfoSecondNumber = 0x100;     // P21
inline constexpr uint64_t kFrxInfoSecondSuffix = 0x200;     // P22
inline constexpr uint64_t kFrxInfoLieuDit = 0x1000;         // L42
inline constexpr uint64_t kFrxInfoReliable = 0x10000000;    // certified: reliable address
inline constexpr uint64_t kFrxInfoNotReliable = 0x40000000; // certified: address not reliable
inline constexpr uint64_t kFrxInfoAmbiguous = 0x80000000;

// MatchFlags bits the engine sets.
inline constexpr uint64_t kFrxMatchPartial = 0x1;
inline constexpr uint64_t kFrxMatchStandsForSeveral = 0x2;

// Texts of the match's data are read at most this long (95 characters).
inline constexpr size_t kFrxPostTextSize = 96;

// What is known of one match between its match information and the
// reliability decision.
struct FRXPostMatchState {
    int32_t swap = 0;                  // street and lieu-dit were classified the wrong way round
    int32_t streetGroupAmbiguous = 0;  // the street-group pass found the match ambiguous
    uint32_t streetMapped = 0;         // the map holds a street entry
    uint32_t poBoxMapped = 0;          // the map holds a PO box entry
};

// The street and PO box marks of the match's map.
void FRXSurveyMap(const EngineInstance *instance, const MatchRecord *match, FRXPostMatchState *state);

// Tidies a retained text in place: within each part (parts are separated
// by byte 17, which stays) letters and digits are kept and every run of
// other characters between two of them becomes one blank.
void FRXNormaliseRetainedText(char *text);

// Writes each element item of the match's retained texts into its data
// (normalised, match number 0) and sets its CountryInfo bit. The status of
// the first failing data call (the caller does not pass it on).
StatusCode FRXWriteRetainedElements(EngineInstance *instance, MatchRecord *match);

// Exchanges street and lieu-dit in the match's data, map and CountryInfo
// bits (the premise pairs too when both were given). 0 or the data call's
// failure.
StatusCode FRXSwapStreetAndLieuDit(MatchRecord *match);

// Looks below the match's street for the premise number (and suffix) of
// its data and re-reads the data at what it finds (or at the street when
// nothing single is found). 0, a store failure or -1001.
StatusCode FRXRescanPremise(EngineInstance *instance, MatchRecord *match);

// Looks below the match's street for the premise of the match's number
// with the given suffix; when exactly one leaf holds both, the data is
// re-read there and found is set; otherwise the match is left as it was.
// 0 or a store failure.
StatusCode FRXRescanPremiseSuffix(EngineInstance *instance, MatchRecord *match, const char *suffix, bool *found);

// A premise suffix written from the input as a lone letter (12 B) that
// begins exactly one premise suffix form (B: BIS) names that suffix: when
// the match's street has the premise with it, the match becomes that
// premise. 0 or a store failure.
StatusCode FRXTakeLetterSuffix(EngineInstance *instance, MatchRecord *match);

// The match has no postcode and its commune's name is carried by more than
// one commune whose data holds the matched street (by the dictionary
// feedback of the street's and the commune's input tokens).
bool FRXSameNamedCommunesShareStreet(const EngineInstance *instance, const MatchRecord &match);

// A number typed at the start of the street's component, or of an unmapped
// component just before it on its line, that no map entry covers while the
// match's premise number is another (or none): the premise typed with the
// street is not the one returned.
bool FRXStreetNumberLeftUnused(const EngineInstance *instance, const MatchRecord &match);

// When FRXStreetNumberLeftUnused holds: the match has input text it cannot
// account for (never a reliable address) and a confidence of at most 5.
void FRXMarkStreetNumberUnused(const EngineInstance *instance, MatchRecord *match);

// A departement number typed on its own (a component whose only element is
// the departement: 82 VALENCE) that the match leaves unmapped while the
// match's postcode lies in another departement (26000): the input names a
// place the match contradicts.
bool FRXDepartementContradicted(const EngineInstance *instance, const MatchRecord &match);

// When FRXDepartementContradicted holds: the match has input text it cannot
// account for (never a reliable address) and a confidence of at most 5.
void FRXMarkDepartementContradicted(const EngineInstance *instance, MatchRecord *match);

// Removes a lieu-dit (L42, L43, P21, P22) that repeats the street.
void FRXDropDuplicateLieuDit(MatchRecord *match, int32_t streetGroupAmbiguous);

// Makes a partial match full when its data accounts for the address.
void FRXPartialToFull(MatchRecord *match);

// A premise suffix (BIS, TER, a lone letter) typed right after the premise
// number of the match's data that is not the data's suffix (the data's
// premise has none, or another): the input names a premise the data lacks.
// A lone letter names the suffix it begins (B for BIS).
bool FRXTypedSuffixUnconfirmed(const EngineInstance *instance, const MatchRecord &match);

// When FRXTypedSuffixUnconfirmed holds: the match has input text it cannot
// account for (never a reliable address) and a confidence of at most 5.
void FRXMarkUnconfirmedSuffix(const EngineInstance *instance, MatchRecord *match);

// The certified reliability decision: the reliability bits of CountryInfo
// and the confidence.
void FRXSettleReliability(EngineInstance *instance, MatchRecord *match, const FRXPostMatchState &state);

// Looks for a second street in the input of match (a lieu-dit named beside
// its street) and adds the best one as L42 of the match. map: the search's
// map work array. The instance's best match is used for the candidates and
// put back afterwards; on failure it is left empty. 0 or the failure.
StatusCode FRXSearchSecondStreet(EngineInstance *instance, MatchRecord *match, MapEntry *map);

// Adds the second street found (second, the candidate best match) to
// match: nothing when its street stands at firstStreetPosition; else L42,
// L43 and C11 texts, its ambiguity and its street map entries as L42
// entries while match's map has room (the rest are dropped with a trace).
// 0 or the data call's failure.
StatusCode FRXAddSecondStreet(EngineInstance *instance, MatchRecord *match, uint64_t firstStreetPosition,
                              const MatchRecord &second);

}  // namespace kt::engine
