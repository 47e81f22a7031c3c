// The engine's calls into the country rules. Until a country's rules are
// built each hook gives its neutral answer: status 0 and nothing changed
// (the edit distances are the plain ones, CharMatch compares plainly).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"

namespace kt::engine {

// 1 when the country rules treat the token as an N-token (a token whose
// number belongs to no premise of its own), else 0.
uint32_t IsNToken(const EngineToken &token);

// Per-candidate checks of the country rules, run by the candidate scoring
// once the total is known. standardBlock: kMatrixBlockSize codes; map and
// *mapCount may be changed (entries removed).
StatusCode AUSMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount);
// Fills the USA words of the record (USASubPremiseExpected ... USAOrganisationExact)
// and, in search mode 5, collects the candidate for plus-four retention;
// dataPosition is the candidate's position. 0 or the status of the store or
// list call that failed.
StatusCode USAMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount, uint64_t dataPosition);
StatusCode FRXMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount);
// Fills the German rule word of the record (DEUPremiseExact: premise number
// exact); always 0.
StatusCode DEUMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount);

// Australian text standardisation for the rule text tests; each edits its
// texts in place.
void StandardiseAUSPrems(char *dataText, char *inputText, uint32_t level, uint32_t tag, uint32_t stage);
void StandardiseAUSStreetNames(uint32_t certified, char *dataText, char *inputText);
void StandardiseAUSLocalities(uint32_t certified, char *dataText, char *inputText);
void StandardiseAUSLocality(uint32_t certified, char *text);
// Edit distance of a and b; a length of 0xffff means the text's own length.
uint32_t AUSStreetNameED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB);
uint32_t AUSLocalityED(const char *a, const char *b, uint32_t lengthA, uint32_t lengthB);
// 1 when the two characters count as equal in the given mode.
uint32_t CharMatch(uint32_t streetMode, uint32_t localityMode, char a, char b);
// Expands one abbreviation of text (buffer of size bytes) in place; 1 when
// the text changed.
uint32_t ExpandAUSLocPrefixSuffix(char *text, size_t size);
// Whether two locality words are one word in full and abbreviated form
// (SAINT and ST, MOUNT and MT, PORT and PT, NORTH and NTH, SOUTH and STH),
// either way round, letter case aside.
bool AusLocalityWordsAbbreviated(std::string_view a, std::string_view b);
// The mapped input text (size bytes) that an Australian exact-text check or
// item constraint compares with the data: a street type typed as a declared
// form of the data's takes the data's form, and full stops ending typed
// words go.
void AusRuleInputText(EngineInstance *instance, const LLD *lld, const MapEntry *map, uint32_t mapCount,
                      const MapElement &element, char *input, size_t size);

}  // namespace kt::engine
