// Country and city spotting inside the tokeniser: the searches that
// SpotCountry makes over the tokens (country codes, euro postcodes,
// descriptors by suffixes and as a whole), the foreign-city lists of a
// home country, city spotting, spotting without an instance, and the
// CountrySpotter record of KTCSPAccess.
#pragma once

#include <cstdint>

#include "tokeniser/countries/tok_country_list.h"
#include "tokeniser/tok_internal.h"

// The instance of KTCSPAccess. It holds the shared country list from its
// first successful spot to its close, so the foreign-city and conflict
// handles it keeps stay valid.
struct CountrySpotter {
    TokenisedAddress tAddress;           // reused for every address spotted
    HINI             hLineSpecIni;
    const char      *psLineSpecSection;
    char             sEuroSeparators[KT_TOK_EURO_SEPARATORS_SIZE];
    uint32_t         dwEuroRestrict;
    InputLineSpec    tLineSpec;          // generic, never resolved
    PostcodeSetting  tSettings;          // stays empty
    uint32_t         dwForeignListsLoaded;
    HLIST            hForeignCities;     // into ptCountryList, or NULL
    HLIST            hConflicts;         // into ptCountryList, or NULL
    CountryList     *ptCountryList;      // held until close; NULL before the first good spot
};

namespace kt::tok {

// Elements that spotting gives tokens.
inline constexpr OLT kSpotCountryElement{7, 0, 0};
inline constexpr OLT kSpotPlaceElement{6, 0, 0};
inline constexpr OLT kSpotGenericPlaceElement{6, 0xffff, 0xffff};

// What a search found: an EngineCountry (0: nothing) and its code.
struct SpotFind {
    uint32_t country = 0;
    char code[kCountryCodeSize] = {};
};

// The settings of one descriptor search.
struct DescriptorSearch {
    HLIST descriptors = nullptr;     // the descriptor or foreign-city list
    HLIST conflicts = nullptr;       // NULL: none
    uint32_t currentCountry = 0;     // 0 or 1: every country counts
    uint32_t baseCountry = 0;        // the spotter's home country
};

// Looks the text up: in the conflict list (the home country), then in the
// descriptor list. On a find, *found holds the country and code and, when
// given, descriptor the descriptor as written in the file. 0 or a list
// status.
StatusCode LookupDescriptor(const DescriptorSearch &search, const char *text, SpotFind *found,
                            char (*descriptor)[kDescriptorSize]);

// Searches token i by suffixes of its normalised text (the key from each
// word start to the end). firstSearch: the first descriptor search of its
// pass; tokenising: cut out and mark the name in the tokens.
StatusCode SearchTokenBySuffixes(TokenisedAddress *address, uint32_t index, const DescriptorSearch &search,
                                 bool firstSearch, bool tokenising, SpotFind *found);

// Searches token i as a whole (up to its first digit), dropping last words
// while at most a third of the words are dropped.
StatusCode SearchTokenWhole(const TokenisedAddress &address, uint32_t index, const DescriptorSearch &search,
                            SpotFind *found);

// The settings of a euro postcode search.
struct EuroSearch {
    const PostcodeSetting *settings = nullptr;
    uint32_t currentCountry = 0;
    const char *separators = "";
    bool restrict = true;
    EngineLog *log = nullptr;
};

// Searches token i for a euro postcode of the list's rules; on a find the
// prefix and separator are cut from the token's texts and kept in the
// address's euroPrefix. 0 or the status of FormatMatch.
StatusCode SearchTokenEuroPostcode(TokenisedAddress *address, uint32_t index, const CountryList &list,
                                   const EuroSearch &search, SpotFind *found);

// The base of a variant EngineCountry, else the country itself.
uint32_t SpotBaseCountry(uint32_t engineCountry);
// The code of an EngineCountry (first row of the table); "" when none.
const char *SpotCountryCode(uint32_t engineCountry);
// Whether a find for ruleCountry counts for the current country: gives the
// found country and code (the rule's, or the current one's for a variant).
bool SpotCountsFor(uint32_t currentCountry, uint32_t ruleCountry, const char *ruleCode, SpotFind *found);

// Sets the address's country and spotted code.
void SpotSetCountry(TokenisedAddress *address, const SpotFind &found);

// Gives the foreign-city and conflict lists of the home country (its base
// for a variant): those of its first descriptor that has either. 0; the
// outs are left as they were when there is none.
StatusCode LoadForeignCities(const CountryList &list, uint32_t homeCountry, HLIST *foreignCities, HLIST *conflicts);

// Searches the last eligible token in the foreign-city list; a find sets
// the address's country and code. 0 or a list status.
StatusCode SpotCity(TokenisedAddress *address, HLIST foreignCities);

// Function code 49 with a country list the caller holds: the light parse,
// the foreign lists (once per flag), SpotCountry in spotting mode and, when
// asked for, SpotCity.
StatusCode SpotWithCountryList(TokSpotRequest *request, CountryList *list);

}  // namespace kt::tok
