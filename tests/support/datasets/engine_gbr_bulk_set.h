// A large synthetic GBR data set for the batch road's benchmark, written
// with the same writers and in the same shape as the small set of
// engine_gbr_set.h (gbr.dts, gbr.tpx with its drill-down index):
//   root
//     place (a few, e.g. KELMSTON)
//       street "<WORD> <TYPE>"         (WORD three syllables of two to four
//                                       letters, distinct over the whole set;
//                                       TYPE STREET, ROAD, ...)
//         premise 1 .. premisesPerStreet
//           postcode "AANA NAA"        (one postcode per ten premises; with
//                                       oneLetterAreas every other outward
//                                       code has a one-letter area: "AN NAA",
//                                       "ANN NAA", then "ANA NAA")
// Streets go to the places in turn (street s to place s % places).
// Index keys: each place {its street step table: the street bitmap over the
// street table, the place as object}, each street's WORD {the street}, each
// outward code {every postcode object carrying it: the postcodes of
// streetsPerOutward consecutive streets, and a street step table of those
// streets}.
// The names are made by EngineGbrBulkNames alone (deterministic for the
// options), so a reader of a set written earlier knows them without
// writing it again; or they are given (EngineGbrBulkNamesOf: real towns,
// streets of one word or several, each street in the town given).
// No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

struct EngineGbrBulkOptions {
    uint32_t places = 5;
    uint32_t streets = 50000;
    uint32_t premisesPerStreet = 40;
    uint32_t premisesPerPostcode = 10;
    uint32_t streetsPerOutward = 5;
    uint32_t seed = 56;
    // Every odd outward code of a one-letter area (as B, E, M or W), the
    // others of two letters; off, the set is the one written without it.
    bool oneLetterAreas = false;
};

struct EngineGbrBulkStreet {
    std::string word;  // the street's first word, its index key
    std::string name;  // word, blank, type
    uint32_t place = 0;
};

struct EngineGbrBulkNames {
    EngineGbrBulkOptions options;
    std::vector<std::string> places;
    std::vector<EngineGbrBulkStreet> streets;

    // The postcode of premise number premise (1-based) of street s, and its
    // outward code.
    std::string Postcode(uint32_t street, uint32_t premise) const;
    std::string Outward(uint32_t street) const;
};

// The names for the options (throws std::invalid_argument when the
// syllables cannot give that many distinct street words or the premises
// exceed what a postcode's inward code can number).
EngineGbrBulkNames MakeEngineGbrBulkNames(const EngineGbrBulkOptions &options);

// Names given instead of made up (real towns and streets, one-word streets
// among them): places in order, streets as {name, index into places}; a
// street's first word is its index key. options.places and options.streets
// are set to the counts given. Throws std::invalid_argument when a place is
// out of range, two streets share their first word, a first word or a
// street name is also a place name (the indexes hold each key once), or the
// premises exceed what a postcode's inward code can number.
EngineGbrBulkNames EngineGbrBulkNamesOf(EngineGbrBulkOptions options, const std::vector<std::string> &places,
                                        const std::vector<std::pair<std::string, uint32_t>> &streets);

// Writes the set of the names into set (tree, then dictionary with index);
// when words is not null, fills it with the fuzzy dictionary index entries
// of the set's streets, places and postcodes (gbr_installation.h).
void WriteEngineGbrBulkSet(SieveDataSet &set, const EngineGbrBulkNames &names,
                           std::vector<GbrIndexEntry> *words = nullptr);

// Writes the set of the names into dir (which must exist) as a whole GBR
// installation (gbr_installation.h): the set, its fuzzy dictionary index of
// street words and places, the country data and the configuration files; a
// batch host opens dir + "/ktfarol.ini", section kGbrBatchSection. Throws
// std::runtime_error or std::invalid_argument when it cannot.
void WriteEngineGbrBulkInstallation(const std::string &dir, const EngineGbrBulkNames &names);

}  // namespace kt::test
