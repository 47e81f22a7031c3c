// The CountryData record: one zero-filled allocation per handle, owned by
// its creator and freed only by KTCDF_Delete. Its identity and lookup state,
// the data description switches, the housekeeping ini-cache record that
// carries the country data (CDF) while the handle is created, and the table
// of the ten variations, and the loaded blocks of the country model.
//
// Folder dependencies: countrydata uses the kernel, the housekeeping
// client's ini cache (kt_ini_cache.h), the address records of the store
// (datastore/lld/lld_build.h) and the Overlay client (kt_overlay.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/model/cdf_model.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/settings/cdf_settings.h"
#include "countrydata/words/cdf_words.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_ini_cache.h"
#include "kt_list.h"

struct FormatSpec;

namespace kt::cdf {

struct KeyIndex;
struct OrderEntry;    // an entry of a default item order (24 bytes)
struct OrderCopy;     // object, level and item of an order entry (12 bytes)
struct Conditional;   // a conditional of a variation (64 bytes)

constexpr uint32_t kVariationCount = 10;
constexpr size_t kDataIdSize = 4;        // at most 3 characters
constexpr size_t kCountryNameSize = 64;
constexpr size_t kCountryCodeSize = 4;
constexpr size_t kLongIsoSize = 4;
constexpr size_t kShortIsoSize = 3;
constexpr size_t kLanguageSize = 4;      // three digits
constexpr long kDefaultDataLanguage = 44;

// One variation of the country data: variation 0 is the country itself,
// 1 to 9 are read from the sections named by the data id and the number.
struct Variation {
    char sCountryAddressElement[64];   // CountryAddressElement (default: CountryName)
    char sName[80];                    // Comment
    FormatSpec *ptPartialTemplate;     // single-line template of the "Partial" keys
    FormatSpec *ptPicklistTemplate;    // single-line template of the "Picklist" keys
    uint32_t dwOrderCount;             // entries of the default item order
    OrderEntry *ptOrder;
    OrderCopy *ptOrderCopy;
    HLIST hLocalConstructs;
    HLIST hBreaks;
    uint32_t bBiasElements;
    uint32_t bAbbreviatePicklist;
    char sElementSeparator[128];
    char sLineTerminator[128];
    Conditional *ptConditionals;
    uint32_t dwConditionalCount;
};

}  // namespace kt::cdf

struct CountryData {
    // Identity and state.
    uint64_t qwCreateFlags;            // the creation flags as given
    void *pvConnection;                // the caller's messaging connection; not owned
    void *pvOverlayClient;             // the Overlay client instance; owned, null when none
    uint32_t dwCDFVersion;
    char sDataId[kt::cdf::kDataIdSize];
    char sCountryName[kt::cdf::kCountryNameSize];
    char sCountryCode[kt::cdf::kCountryCodeSize];   // the base country
    char sLongISOCode[kt::cdf::kLongIsoSize];
    char sShortISOCode[kt::cdf::kShortIsoSize];
    char sCallerLanguage[kt::cdf::kLanguageSize];   // three digits, or empty
    uint32_t bCallerLanguageOff;       // creation flag 0x1: the caller's language is never tried
    uint32_t dwVariationCount;         // variations loaded, 1 to 10
    uint32_t dwCurrentVariation;       // 0 to 9

    // Data description switches.
    uint32_t dwDataLanguage;           // DataLanguage (default 44)
    uint32_t bExpandableRanges;        // ExpandableRanges (default 1)
    uint32_t bPartialCoverage;         // PartialCoverage (default 0)
    uint32_t bDataAbbreviated;         // DataAbbreviated (default 0)
    char sAbbreviateItem[128];         // the AbbreviateItem text last read by a layout

    void *pvHouseClient;               // the housekeeping client; valid only during creation

    // Ancillary data conversion and search prompts.
    char sAncillaryReplacement[32];    // AncillaryDataConversion: the text put in place ...
    char sAncillaryReplaced[32];       // ... of this one
    char asSearchPrompts[5][80];       // Stage1Prompt, Stage2StreetPrompt, Stage2OrgPrompt,
                                       // Stage2POBoxPrompt, Stage2MergedSVPrompt
    int32_t aiSingleLineDistances[4];
    uint32_t bSingleLineDistancesSet;  // the key SingleLineDistances was present
    char sSingleLineTermSeparators[24];
    uint32_t bLayoutOption;            // creation flag 0x2, for the layout line parser
    uint32_t bMorvaneOutOfOrderScoring;

    // The country data while the handle is created: the housekeeping
    // ini-cache record with its environment, the environment being read
    // (that one, or the one handed to the creation core) and the index of
    // its key names. All three are released before creation returns.
    IniCacheInfo tCdfCache;
    HINI hCdf;
    kt::cdf::KeyIndex *ptKeyIndex;

    kt::cdf::Variation atVariations[kt::cdf::kVariationCount];

    // The loaded blocks of the country model.
    kt::cdf::ModelBlock tModel;      // levels, Overlay and suppression sets, PO boxes, global elements
    kt::cdf::PushBlock tPush;        // examples, push lists and rules
    kt::cdf::WordBlock tWords;       // abbreviations, filters, postcode templates
    kt::cdf::PromptBlock tPrompts;   // prompt sets, picklist settings, sort orders

    // The verification settings (creation flags 0x100 and 0x200).
    kt::cdf::SettingsBlock tSettings;  // switches, result rules, lists, stage scripts
    kt::cdf::ScoringBlock tScoring;    // scoring and recognition settings
    KTCDFResources tResources;         // read in place through KTCDF_GetHandleToResources
};
