// Real French communes, street names and lieux-dits for realistic data sets,
// read from the lists in tests/support/datasets/frx_places/ (how they were
// made: its ATTRIBUTION.md):
//   communes.txt    COMMUNE|DEPARTEMENT CODE|DEPARTEMENT|POSTCODES
//                   POSTCODES: five-digit codes, comma-separated
//   streets.txt     NAME|WEIGHT   WEIGHT: how often the name repeats (> 0)
//   lieux_dits.txt  NAME
// Empty lines and lines beginning '#' are skipped. Used by tests and
// benchmarks; no GoogleTest here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

struct FrxCommune {
    std::string name;
    std::string departementCode;  // "75", "2A", "974"
    std::string departement;
    std::vector<std::string> postcodes;
};

struct FrxStreetName {
    std::string name;
    uint32_t weight = 0;
};

struct FrxPlaceList {
    std::vector<FrxCommune> communes;
    std::vector<FrxStreetName> streets;
    std::vector<std::string> lieuxDits;
};

// Reads the three lists in dir into list (replacing what it held). Names
// are upper-case ASCII letters, blanks and hyphens without a blank at either
// end; a postcode is five digits; a weight a decimal number from 1 to
// 999999; a commune (name and departement) and a street name appear once.
// False, with error "<file>:<line>: <reason>" (or the file that cannot be
// read), on the first line that breaks a rule; list is then left empty.
bool LoadFrxPlaceList(const std::string &dir, FrxPlaceList &list, std::string &error);

// The lists' directory in the source tree.
std::string FrxPlacesDir();

}  // namespace kt::test
