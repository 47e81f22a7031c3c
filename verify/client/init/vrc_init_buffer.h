// The writer of the initialise request (message 2802): CreateInitialiseBuffer
// gathers every section of the body into an InitialiseRecord from the
// instance's VerifySettings, the lists it owns and the country data, checks
// what the engine can hold, and encodes the record into the send buffer.
// The gathering runs in two halves: the search sections (1 to 45: header,
// suppression set, result rules, search settings, item order, element sets
// and stage scripts) and the scoring sections (46 to the end: scoring
// tables, word lists, country blocks and equivalence texts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_lld.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/init/vrc_send_buffer.h"

struct VRCInstance;

namespace kt::vrc {

// Writes the body of message 2802 for the instance into the buffer and
// keeps the combined search flags in ptInstance->dwSearchFlags. 0, or the
// first failing step's status (-1001 for a list, a lock or the buffer;
// -8619 when the country data exceeds what the engine holds; a rule
// compiler's or country data accessor's status). On failure nothing of
// the body is left in the buffer (its position is where it was).
StatusCode CreateInitialiseBuffer(VRCInstance *ptInstance, SendBuffer &buffer);

// Counts the items of object codes 0 to 11 over all their levels
// (*pdwItems) and, for each, its sub-items plus one (*pdwItemsWithSub).
// 0; -8619 "VRC: <country> data / product vintage mismatch" when items
// exceed 624 or items with sub-items 3120 (the counts are given in any
// case); or a country data accessor's status.
StatusCode CountItems(CountryData *ptCountry, uint32_t dwEngineCountry, uint32_t *pdwItems,
                      uint32_t *pdwItemsWithSub);

// Appends, for each element present on entry (in array order), the
// concrete elements it stands for: every item of every level of its object
// when its level is 0xffff, else every item of its level when its item is
// 0xffff. Appending stops when *pdwCount reaches dwCapacity; the generic
// elements keep their places and the caller sorts. 0 or a country data
// accessor's status.
StatusCode ExpandGenericElements(CountryData *ptCountry, InitElement *ptElements, uint32_t *pdwCount,
                                 uint32_t dwCapacity);

// ---- The two halves and what they share ------------------------------------

// Sections 1 to 45 (also sets ptInstance->dwSearchFlags). *piFiltersAsEquivalences
// receives the country data's FiltersAsEquivalences switch (section 106).
StatusCode CollectSearchSections(VRCInstance *ptInstance, InitialiseRecord &record,
                                 int32_t *piFiltersAsEquivalences);

// Sections 46 to 129.
StatusCode CollectScoringSections(VRCInstance *ptInstance, int32_t iFiltersAsEquivalences,
                                  InitialiseRecord &record);

// The element as sent: the low 16 bits of each field.
InitElement ToInitElement(const OLT &element);

// Compiles the rule text (NULL or empty: no code) with the country data's
// element specifiers. 0 or the compiler's status.
StatusCode CompileInitRule(CountryData *ptCountry, const char *psRule, InitRule &out);

// 0 when the list's element count is at most 624; else -8619 signalled with
// "VRC: <what> holds <count> elements, more than the engine's 624".
StatusCode CheckElementLimit(size_t count, const char *psWhat);

}  // namespace kt::vrc
