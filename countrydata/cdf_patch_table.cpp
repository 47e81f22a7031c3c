// The table of built-in country data patches.
#include "countrydata/cdf_patch.h"

namespace kt::cdf {
namespace {

// Holds the patches as constant data: arrays of entries, which the table ties to a data id and a
// date range. An array can serve two countries, as kNoPushRule does for CAN and FIN and kLower for
// FRA and LUX, so editing it changes both.
constexpr CdfPatchEntry kAus[] = {{"SortPremisesByLevelCount", "1", 0}, {"PushInvalidRule", "", 0}};
constexpr CdfPatchEntry kNoPushRule[] = {{"PushInvalidRule", "", 0}};
// The 001 key is found before the plain one by lookups that try the language prefix 001.
constexpr CdfPatchEntry kGbr[] = {
    {"PushInvalidRule", "", 0},
    {"Stage2MergedSVPrompt", "Enter street name, organisation or PO Box", 0},
    {"001Stage2MergedSVPrompt", "Enter street name, organization or PO Box", 0},
};
constexpr CdfPatchEntry kSgp[] = {{"NoShowSV1Levels", "0", 0}, {"PushInvalidRule", "", 0}};
// The "+" entry must stay directly after ElementSortOrder, the key it continues.
constexpr CdfPatchEntry kBel[] = {{"ElementSortOrder", "2,S11,Lower", 0}, {"+", "2,S13,Lower", 0}};
constexpr CdfPatchEntry kEsp[] = {{"ElementSortOrder", "2,S11,Seps{1", 0}};
constexpr CdfPatchEntry kLower[] = {{"ElementSortOrder", "2,S11,Lower", 0}};

// Dates are day, month, year.
const CdfPatch kPatches[] = {
    {"AUS", {16, 7, 2001}, {16, 7, 2002}, kAus},
    {"CAN", {24, 7, 2002}, {24, 7, 2002}, kNoPushRule},
    {"GBR", {21, 6, 2002}, {21, 10, 2003}, kGbr},
    {"FIN", {30, 6, 2002}, {30, 6, 2002}, kNoPushRule},
    {"SGP", {16, 5, 2000}, {16, 7, 2002}, kSgp},
    {"USA", {6, 7, 2002}, {14, 1, 2004}, UsaPatchEntries()},
    {"BEL", {24, 7, 2002}, {24, 6, 2003}, kBel},
    {"ESP", {1, 1, 2001}, {24, 6, 2003}, kEsp},
    {"FRA", {1, 1, 2001}, {24, 6, 2003}, kLower},
    {"LUX", {1, 1, 2001}, {24, 6, 2003}, kLower},
};

}  // namespace

// The table and the entry arrays its spans point to have static storage, so the view does not
// expire.
std::span<const CdfPatch> BuiltInPatches() { return kPatches; }

}  // namespace kt::cdf
