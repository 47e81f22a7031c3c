// The element names the client expects at its fixed element positions, per
// EngineCountry, and which rows apply to a data set.
#include <cstring>
#include <string_view>

#include "kt_engine_countries.h"
#include "verify/client/settings/vrc_item_names.h"

namespace kt::vrc {
namespace {

// EngineCountry values with rows of their own, short for the rows below.
constexpr uint32_t kAus = KT_ENGINE_COUNTRY_AUS, kDnk = KT_ENGINE_COUNTRY_DNK, kFra = KT_ENGINE_COUNTRY_FRA,
                   kFrp = KT_ENGINE_COUNTRY_FRP, kFrx = KT_ENGINE_COUNTRY_FRX, kGbr = KT_ENGINE_COUNTRY_GBR,
                   kNld = KT_ENGINE_COUNTRY_NLD, kSgp = KT_ENGINE_COUNTRY_SGP, kSgf = KT_ENGINE_COUNTRY_SGF,
                   kUsa = KT_ENGINE_COUNTRY_USA;

// The code becomes a bit number, so country 5 gives 0x20, and masks built this way are joined with
// |. The code has to stay below 32, because shifting a 32-bit 1 by its full width or more is
// undefined; in the constexpr masks here such a code would stop the build.
constexpr uint32_t Only(uint32_t country) { return 1u << country; }
// For rows that hold for all three French codes. Where the codes differ, a row lists its own bits:
// "INSEE" under the postcode object is for kFra and kFrp, while kFrx has "INSEE code" under the
// place object at 1, 6.
constexpr uint32_t kFrench = Only(kFra) | Only(kFrp) | Only(kFrx);
// The rows shared by both codes use this mask; "Floor" and "Unit" name kSgf alone, so they do not
// apply to kSgp.
constexpr uint32_t kSingapore = Only(kSgp) | Only(kSgf);

// Object codes.
constexpr uint8_t kPremise = 0, kOrganisation = 2, kStreet = 3, kPostcode = 4, kPoBox = 5, kPlace = 6,
                  kCountry = 7, kPerson = 11, kAncillary = 12;
// Marks a row that names the item as a whole rather than one part of it. Parts count from 0, so 0
// cannot stand for "no part": for kAus, street 0, 0 has "Street" as the whole, then "Name" as part
// 0, "Type" as part 1 and "Type Suffix" as part 2.
constexpr uint8_t kWhole = kExpectedWholeItem;

// The data ids of the Great Britain data sets with person names, and of the
// one with business names.
constexpr const char *kGbPersonIds = "GBN GBC GBF";
// A list of one id, in the same form as the longer list above. Further ids would be added after a
// single blank, without a comma.
constexpr const char *kGbBusinessIds = "GBB";

// Each row gives the name, the object code, two position numbers, the part, the country mask and
// the data id list, where nullptr means no limit by data id. Within a country no two rows share
// object, positions and part, and a new row has to keep that. The name alone is no key: kGbr has
// "Name" for both street 0, 0 and street 1, 0. Names use one byte per character, with \xE9 for the
// accented e, so a UTF-8 spelling would not compare equal.
constexpr ExpectedItemName kRows[] = {
    {"Country", kCountry, 0, 0, kWhole, kExpectedAllCountries, nullptr},

    {"Postcode", kPostcode, 0, 0, kWhole, Only(kAus), nullptr},
    {"Bordering locality postcode", kPostcode, 0, 1, kWhole, Only(kAus), nullptr},
    {"State code", kPlace, 0, 0, kWhole, Only(kAus), nullptr},
    {"State name", kPlace, 0, 1, kWhole, Only(kAus), nullptr},
    {"Locality", kPlace, 1, 0, kWhole, Only(kAus), nullptr},
    {"Non-returnable locality", kPlace, 1, 1, kWhole, Only(kAus), nullptr},
    {"Bordering locality", kPlace, 1, 2, kWhole, Only(kAus), nullptr},
    {"PO Box", kPoBox, 0, 0, kWhole, Only(kAus), nullptr},
    {"GPO Box", kPoBox, 0, 1, kWhole, Only(kAus), nullptr},
    {"Care PO", kPoBox, 0, 2, kWhole, Only(kAus), nullptr},
    {"Roadside Mail Box", kPoBox, 0, 3, kWhole, Only(kAus), nullptr},
    {"Roadside Delivery", kPoBox, 0, 4, kWhole, Only(kAus), nullptr},
    {"Community Mail Agent", kPoBox, 0, 5, kWhole, Only(kAus), nullptr},
    {"Community Postal Agent", kPoBox, 0, 6, kWhole, Only(kAus), nullptr},
    {"Private Bag", kPoBox, 0, 7, kWhole, Only(kAus), nullptr},
    {"Locked Bag", kPoBox, 0, 8, kWhole, Only(kAus), nullptr},
    {"Mail Service", kPoBox, 0, 9, kWhole, Only(kAus), nullptr},
    {"Community Mail Bag", kPoBox, 0, 10, kWhole, Only(kAus), nullptr},
    {"Street", kStreet, 0, 0, kWhole, Only(kAus), nullptr},
    {"Name", kStreet, 0, 0, 0, Only(kAus), nullptr},
    {"Type", kStreet, 0, 0, 1, Only(kAus), nullptr},
    {"Type Suffix", kStreet, 0, 0, 2, Only(kAus), nullptr},
    {"Building name", kPremise, 0, 1, kWhole, Only(kAus), nullptr},
    {"Building name 2", kPremise, 1, 0, kWhole, Only(kAus), nullptr},
    {"Building level", kPremise, 2, 0, kWhole, Only(kAus), nullptr},
    {"Building number", kPremise, 0, 0, kWhole, Only(kAus), nullptr},
    {"Flat/Unit", kPremise, 3, 0, kWhole, Only(kAus), nullptr},
    {"Sub-building number", kPremise, 3, 1, kWhole, Only(kAus), nullptr},
    {"Allotment", kPremise, 0, 2, kWhole, Only(kAus), nullptr},
    {"DPID/DID", kAncillary, 0, 0, kWhole, Only(kAus), nullptr},
    {"Primary point", kAncillary, 0, 1, kWhole, Only(kAus), nullptr},

    {"Floor", kPremise, 1, 0, kWhole, Only(kDnk), nullptr},
    {"Apartment", kPremise, 2, 0, kWhole, Only(kDnk), nullptr},

    {"INSEE code", kPlace, 1, 6, kWhole, Only(kFrx), nullptr},
    {"INSEE", kPostcode, 0, 1, kWhole, Only(kFra) | Only(kFrp), nullptr},
    {"D\xE9" "partement", kPlace, 0, 0, kWhole, kFrench, nullptr},
    {"Town", kPlace, 1, 0, kWhole, kFrench, nullptr},
    {"Locality", kPlace, 2, 0, kWhole, Only(kFra) | Only(kFrp), nullptr},
    {"Additional geographic data", kPlace, 3, 0, kWhole, kFrench, nullptr},
    {"Street name", kStreet, 0, 0, kWhole, Only(kFra) | Only(kFrp), nullptr},
    {"Company name", kOrganisation, 0, 0, kWhole, kFrench, nullptr},
    {"Department", kOrganisation, 1, 0, kWhole, kFrench, nullptr},
    {"Number", kPremise, 0, 0, kWhole, Only(kFrp) | Only(kFrx), nullptr},
    {"Number Extension", kPremise, 0, 1, kWhole, Only(kFrp) | Only(kFrx), nullptr},

    {"Postcode", kPostcode, 0, 0, kWhole, Only(kGbr), nullptr},
    {"County", kPlace, 0, 0, kWhole, Only(kGbr), nullptr},
    {"PNR county", kPlace, 0, 1, kWhole, Only(kGbr), nullptr},
    {"Town", kPlace, 1, 0, kWhole, Only(kGbr), nullptr},
    {"Dependent locality", kPlace, 2, 0, kWhole, Only(kGbr), nullptr},
    {"PNR locality", kPlace, 2, 1, kWhole, Only(kGbr), nullptr},
    {"Double dependent locality", kPlace, 3, 0, kWhole, Only(kGbr), nullptr},
    {"Thoroughfare", kStreet, 0, 0, kWhole, Only(kGbr), nullptr},
    {"Name", kStreet, 0, 0, 0, Only(kGbr), nullptr},
    {"Descriptor", kStreet, 0, 0, 1, Only(kGbr), nullptr},
    {"Dependent thoroughfare", kStreet, 1, 0, kWhole, Only(kGbr), nullptr},
    {"Name", kStreet, 1, 0, 0, Only(kGbr), nullptr},
    {"Descriptor", kStreet, 1, 0, 1, Only(kGbr), nullptr},
    {"Building number", kPremise, 0, 0, kWhole, Only(kGbr), nullptr},
    {"Building name", kPremise, 0, 1, kWhole, Only(kGbr), nullptr},
    {"Sub-building number", kPremise, 1, 0, kWhole, Only(kGbr), nullptr},
    {"Sub-building name", kPremise, 1, 1, kWhole, Only(kGbr), nullptr},
    {"Organisation", kOrganisation, 0, 0, kWhole, Only(kGbr), nullptr},
    {"Department", kOrganisation, 1, 0, kWhole, Only(kGbr), nullptr},
    {"Surname", kPerson, 0, 0, kWhole, Only(kGbr), kGbPersonIds},
    {"Forename", kPerson, 1, 0, kWhole, Only(kGbr), kGbPersonIds},
    {"Middle initial", kPerson, 1, 1, kWhole, Only(kGbr), kGbPersonIds},
    {"Title", kPerson, 1, 2, kWhole, Only(kGbr), kGbPersonIds},
    {"D&B Organisation", kOrganisation, 0, 1, kWhole, Only(kGbr), kGbBusinessIds},
    {"D&B Indexed Organisation", kOrganisation, 0, 2, kWhole, Only(kGbr), kGbBusinessIds},

    {"House number", kPremise, 0, 0, kWhole, Only(kNld), nullptr},
    {"Number", kPremise, 0, 0, 0, Only(kNld), nullptr},
    {"Extension", kPremise, 0, 0, 1, Only(kNld), nullptr},
    {"NEN street", kStreet, 0, 0, kWhole, Only(kNld), nullptr},
    {"TPG street", kStreet, 0, 1, kWhole, Only(kNld), nullptr},
    {"Official street", kStreet, 0, 2, kWhole, Only(kNld), nullptr},
    {"NEN town/city", kPlace, 1, 0, kWhole, Only(kNld), nullptr},
    {"TPG town/city", kPlace, 1, 1, kWhole, Only(kNld), nullptr},
    {"Unofficial town/city", kPlace, 1, 2, kWhole, Only(kNld), nullptr},

    {"Locality", kPlace, 0, 0, kWhole, kSingapore, nullptr},
    {"Post Office", kPlace, 1, 0, kWhole, kSingapore, nullptr},
    {"Building name", kPremise, 0, 1, kWhole, kSingapore, nullptr},
    {"Building number", kPremise, 0, 0, kWhole, kSingapore, nullptr},
    {"Floor", kPremise, 1, 0, kWhole, Only(kSgf), nullptr},
    {"Unit", kPremise, 2, 0, kWhole, Only(kSgf), nullptr},

    {"ZIP Code", kPostcode, 0, 0, kWhole, Only(kUsa), nullptr},
    {"+4 code", kPostcode, 1, 0, kWhole, Only(kUsa), nullptr},
    {"State code", kPlace, 0, 0, kWhole, Only(kUsa), nullptr},
    {"State name", kPlace, 0, 1, kWhole, Only(kUsa), nullptr},
    {"County name", kPlace, 1, 0, kWhole, Only(kUsa), nullptr},
    {"City name", kPlace, 2, 0, kWhole, Only(kUsa), nullptr},
    {"Non-returnable city name", kPlace, 2, 1, kWhole, Only(kUsa), nullptr},
    {"Urbanization", kPlace, 3, 0, kWhole, Only(kUsa), nullptr},
    {"PO Box", kPoBox, 0, 0, kWhole, Only(kUsa), nullptr},
    {"General Delivery", kPoBox, 0, 1, kWhole, Only(kUsa), nullptr},
    {"PMB", kPoBox, 0, 2, kWhole, Only(kUsa), nullptr},
    {"Street", kStreet, 0, 0, kWhole, Only(kUsa), nullptr},
    {"RR/HC", kStreet, 0, 1, kWhole, Only(kUsa), nullptr},
    {"Primary number", kPremise, 0, 0, kWhole, Only(kUsa), nullptr},
    {"Building/firm name", kOrganisation, 0, 0, kWhole, Only(kUsa), nullptr},
};

// Whether the blank-separated list holds the whole data id.
bool ListsDataId(std::string_view list, std::string_view dataId) {
    // Takes one word off the front per pass. With the list "GBN GBC GBF" and the id "GBC", the
    // first pass compares "GBN" and drops four characters, and the second finds "GBC". An empty
    // list matches nothing.
    while (!list.empty()) {
        const size_t blank = list.find(' ');
        // For the last word blank is npos, and substr then yields the whole rest, so that word
        // needs no case of its own. The comparison is exact: "GB" and "gbn" both fail against
        // "GBN".
        if (list.substr(0, blank) == dataId) return true;
        // Has to come before the cut below: npos + 1 wraps to 0, so nothing would be removed and
        // the loop would not end.
        if (blank == std::string_view::npos) break;
        // Skips exactly one blank. Two blanks in a row would leave an empty word, which an empty
        // data id would match, so the lists keep single blanks.
        list.remove_prefix(blank + 1);
    }
    return false;
}

}  // namespace

// The span views a constant array with static storage, so it stays valid and needs no release. It
// holds the rows of all countries together; ExpectedItemApplies picks out those for one data set.
std::span<const ExpectedItemName> ExpectedItemNames() { return kRows; }

bool ExpectedItemApplies(const ExpectedItemName &row, uint32_t engineCountry, const char *dataId) {
    // The all-countries value is tested first, so the "Country" row applies even for a code of 32
    // or more. For other rows the range test has to precede the shift, which would be undefined
    // for such a code; they simply do not apply.
    const bool country = row.countries == kExpectedAllCountries ||
                         (engineCountry < 32 && ((row.countries >> engineCountry) & 1u) != 0);
    if (!country) return false;
    // A string_view must not be built from a null pointer, so a missing data id is looked up as an
    // empty one. That matches no word of the lists here: "Surname" then does not apply, while
    // "Postcode" for kGbr still does.
    return row.dataIds == nullptr || ListsDataId(row.dataIds, dataId != nullptr ? dataId : "");
}

}  // namespace kt::vrc
