// A data set of places, streets and numbered premises, each premise with
// its postcode as its leaf, written with the tree, drill-down index and
// fuzzy dictionary index writers; the realistic SGP and DEU sets lay their
// names out in it:
//   root
//     place <NAME>                 L11, and below it further place levels
//       place <NAME>               (L21, L31: a place's level is its depth)
//         street <NAME>            S11 (below any place)
//           premise <NUMBER>       P11 its number, P12 its building name
//             postcode <CODE>      C11
// Drill-down index keys: every place name {a street step table of the
// streets below it, the place}, every street key {its streets}, every
// postcode {a street step table of its streets, its premises' leaves}.
// Fuzzy dictionary entries (GbrIndexEntry, written by WriteTreeIndexFiles):
// every street's name and keys, every place (its level its depth), every
// postcode with its leaves. No GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/datasets/gbr_installation.h"
#include "support/datasets/sieve_dataset.h"

namespace kt::test {

struct StreetTreePlace {
    std::string name;
    int32_t parent = -1;  // an earlier place, or -1 below the root
};

struct StreetTreeStreet {
    std::string name;               // the tag's text
    std::vector<std::string> keys;  // its drill-down keys and further dictionary entries
    uint32_t place = 0;
};

struct StreetTreePremise {
    uint32_t street = 0;  // premises come street by street, in street order
    std::string number;   // may be empty when name is not
    std::string name;     // building name, may be empty
    std::string postcode;
};

struct StreetTreeSet {
    std::vector<StreetTreePlace> places;
    std::vector<StreetTreeStreet> streets;
    std::vector<StreetTreePremise> premises;
};

// Writes the tree and the dictionary with its drill-down index into set,
// and appends the fuzzy dictionary entries to words. Throws
// std::invalid_argument when a street holds no premise, premises are out of
// street order or a place's parent does not come before it.
void WriteStreetTreeSet(SieveDataSet &set, const StreetTreeSet &names, std::vector<GbrIndexEntry> &words);

// Writes a whole installation of the tree into files.dir: the data set, its
// dictionary index files (postcodeTemplates as WriteTreeIndexFiles takes
// them) and the configuration files describes. Throws as the writers it
// calls do.
void WriteStreetTreeInstallation(const InstallationFiles &files, const StreetTreeSet &names,
                                 const std::vector<std::string> &postcodeTemplates);

}  // namespace kt::test
