// The steps of the scoring half of the initialise request (sections 46 to
// the end): the scoring tables, the word lists, the country blocks, and the
// element-list readers they share. Each step fills its part of the
// InitialiseRecord and stops at the first failure with its status; the
// conditional sections (FRX, USA certified) are filled only when they are
// sent, so a decoded body compares equal to the record that made it.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_lld.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/client/settings/vrc_settings.h"

namespace kt::vrc {

// What the scoring steps read besides the country data accessors.
struct ScoringSource {
    CountryData *country;
    const VerifySettings &settings;
    uint16_t engineCountry;
    int certified;                  // Certification: 1 selects the certified keys
    int32_t filtersAsEquivalences;  // the country data's FiltersAsEquivalences switch
    bool frx() const { return engineCountry == kInitCountryFRX; }
    bool usaCertified() const { return engineCountry == kInitCountryUSA && certified != 0; }
};

// Sections 46 to 73: scan and no-score elements, scoring tables, cache.
StatusCode CollectScoringTables(const ScoringSource &source, InitialiseRecord &record);
// Sections 74 to 104: word lists, secondary information, name lists.
StatusCode CollectWordLists(const ScoringSource &source, InitialiseRecord &record);
// Sections 105 to 129: filters, equivalence rules, comparison rules,
// switches, the USA certified block and the equivalence texts.
StatusCode CollectCountryBlocks(const ScoringSource &source, InitialiseRecord &record);

// ---- Element lists ----------------------------------------------------------

// The two shapes of the country data's element accessors: arrays (count
// returned, index below it) and lists (count and get give a status).
using ElementArrayCountFn = uint32_t (*)(CountryData *);
using ElementArrayGetFn = void (*)(CountryData *, uint32_t, OLT *);
using ElementListCountFn = StatusCode (*)(CountryData *, uint64_t *);
using ElementListGetFn = StatusCode (*)(CountryData *, uint64_t, OLT *);

// Reads every element of the array or list named psWhat (the country
// data's key, used in the limit's detail), in the country data's order.
// 0; -8619 when it holds more than the engine's 624 (nothing is read); or
// the accessor's status.
StatusCode ReadElementArray(CountryData *ptCountry, ElementArrayCountFn count, ElementArrayGetFn get,
                            const char *psWhat, InitElementList &out);
StatusCode ReadElementList(CountryData *ptCountry, ElementListCountFn count, ElementListGetFn get,
                           const char *psWhat, InitElementList &out);

// Sorts ascending by object, then level, then item as unsigned numbers, so
// that 0xffff fields follow every concrete value with the same leading
// fields.
void SortInitElements(InitElementList &elements);

// An expanded element list: the array's elements, the concrete elements of
// its generic ones appended (up to 624 in all; more are cut), sorted.
StatusCode ReadExpandedElementArray(CountryData *ptCountry, ElementArrayCountFn count, ElementArrayGetFn get,
                                    const char *psWhat, InitElementList &out);

}  // namespace kt::vrc
