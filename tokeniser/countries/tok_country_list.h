// The country list: what the country file says about how countries are
// written in free text (descriptors, foreign cities, conflict words, euro
// postcode rules, codes), its loader, the descriptor comparison, and the
// process-wide sharing of one list through the shared-object registry.
//
// Depends on the kernel only (lists, ini, files, registry); the spotter
// (tok_spot*.cpp) and the tokeniser instance read the list.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

namespace kt::tok {
inline constexpr uint32_t kCountryCodeSize = 4;     // three characters and NUL
inline constexpr uint32_t kDescriptorSize = 128;    // 127 characters and NUL
inline constexpr uint32_t kEuroPrefixSize = 16;     // 15 characters and NUL
inline constexpr uint32_t kEuroFormatSize = 64;     // 63 characters and NUL
}  // namespace kt::tok

// The records are declared at namespace scope, as the tokeniser's internal
// header names the list.

// A text that names a country. Only the first descriptor of a country holds
// the home country's foreign-city and conflict lists; the others hold NULL.
struct CountryDescriptor {
    uint32_t dwEngineCountry;
    char sCode[kt::tok::kCountryCodeSize];
    char sDescriptor[kt::tok::kDescriptorSize];
    HLIST hForeignCities;   // ForeignCity records, sorted by DescriptorCompare
    HLIST hConflicts;       // strings, sorted ignoring case
};

// A city of another country: the same layout, the city in sDescriptor, the
// two list handles NULL.
using ForeignCity = CountryDescriptor;

struct EuroPostcodeRule {
    uint32_t dwEngineCountry;   // of the code the rule is listed under
    char sCode[kt::tok::kCountryCodeSize];
    char sPrefix[kt::tok::kEuroPrefixSize];
    char sFormat[kt::tok::kEuroFormatSize];
};

struct CountryCode {
    uint32_t dwEngineCountry;
    char sCode[kt::tok::kCountryCodeSize];
};

// Read only while it exists; the registry entry owns it.
struct CountryList {
    HLIST hDescriptors;   // CountryDescriptor, sorted by DescriptorCompare
    HLIST hEuroRules;     // EuroPostcodeRule, in file order
    HLIST hCodes;         // CountryCode, sorted by code ignoring case
};

namespace kt::tok {

// The key under which the list is shared in its pool.
inline constexpr const char kCountryListKey[] = "(=^_^=)";

// Compares two texts letter by letter, passing over every character that is
// no letter or digit (after folding to ASCII) and ignoring case: "New-York",
// "new york" and "NEWYORK" are equal; accents count.
int DescriptorCompare(const char *psA, const char *psB);

// List compare callback over records that begin with the descriptor layout
// (CountryDescriptor, ForeignCity): compares their sDescriptor texts.
int DescriptorRecordCompare(const void *pvKey, const void *pvEntry, void *pvUser);

// The EngineCountry of a country code: the first row of the country table
// whose code equals it ignoring case, 1 when no row does.
uint32_t EngineCountryOfCode(const char *psCode);

// Builds a country list from a loaded ini text (ini mode and key prefix are
// changed). 0 and the new list; or a status (-1001, -12004) and NULL with
// nothing left allocated.
StatusCode BuildCountryList(HINI hIni, CountryList **pptList);

// Loads the country file "country.ini" of the program directory. 0 and the
// new list; or -12003 (no file), -1031 (unreadable), -1001, -12004 and NULL.
StatusCode LoadCountryFile(CountryList **pptList);

// Frees a list and everything it holds; NULL does nothing.
void FreeCountryList(CountryList *ptList);

}  // namespace kt::tok

// The shared list (declared in tok_internal.h): acquire counts one user in
// (loading the file for the first user), release counts it out (the last
// user frees the list). An acquisition that fails gives its status and
// NULL and leaves nothing to release; releasing NULL does nothing and
// gives 0.
StatusCode TOKAcquireCountryList(CountryList **pptList);
StatusCode TOKReleaseCountryList(CountryList *ptList);
