// The single-valued verification settings: association codes, scan modes,
// postcode switches, the close-match suppression sets, the Morvane
// thresholds, the preferred address code and the AdjustScore and
// RangeMatching bit sets, and the French and postcode thresholds and
// switches read late in the order. A key that is present counts even when
// its value is empty; the default applies only to an absent key.
#include <cstdint>
#include <cstring>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Serves both as the buffer size in SettingsFirstChar and as the line size that LoadScoreCodes
// passes to ForEachSettingsLine.
constexpr size_t kSettingsCodeTextSize = 1024;  // association and scan texts

// The first character of the key's value ('\0' when absent or empty).
char SettingsFirstChar(CountryData *cd, HINI cdf, const char *section, const char *key) {
    // Not initialised here: the character returned below depends on GetCDFStr writing the value or
    // the "" default into the buffer.
    char text[kSettingsCodeTextSize];
    GetCDFStr(cd, cdf, section, key, "", text, sizeof text, kSettingsLookup);
    return text[0];
}

// Folds any non-zero answer into 1, so the switch fields hold exactly 0 or 1.
uint32_t SettingsSwitch(CountryData *cd, HINI cdf, const char *section, const char *key, int defaultValue) {
    return GetCDFBool(cd, cdf, section, key, defaultValue, kSettingsLookup) != 0 ? 1u : 0u;
}

// The default passes through a long, which is 32 bits wide on Windows, so it has to fit there. The
// defaults given in this file are small constants or a number that came from this same function.
int64_t SettingsNumber(CountryData *cd, HINI cdf, const char *section, const char *key, int64_t defaultValue) {
    return static_cast<int64_t>(GetCDFLong(cd, cdf, section, key, static_cast<long>(defaultValue), kSettingsLookup));
}

// Keeps the low 32 bits only: a setting of -1 is stored as 4294967295, not as a negative number or
// 0.
uint32_t SettingsNumber32(CountryData *cd, HINI cdf, const char *section, const char *key, uint32_t defaultValue) {
    return static_cast<uint32_t>(SettingsNumber(cd, cdf, section, key, defaultValue));
}

// The codes of two letters: first gives firstCode, second secondCode,
// anything else 0.
uint32_t SettingsLetterCode(char c, char first, uint32_t firstCode, char second, uint32_t secondCode) {
    // The comparison is case-sensitive, and the '\0' of an absent or empty value equals neither
    // letter, so it ends at 0 like an unknown one.
    if (c == first) return firstCode;
    if (c == second) return secondCode;
    return 0;
}

// Absent: 1; a value beginning with 'R': 0; any other value (empty too): 1.
uint32_t SettingsScanMode(CountryData *cd, HINI cdf, const char *section, const char *key) {
    // Only a capital 'R' in first place gives 0; "r" gives 1, just as a missing key does.
    return SettingsFirstChar(cd, cdf, section, key) == 'R' ? 0u : 1u;
}

// Each letter owns a bit of its own so that LoadScoreCodes can OR the lines together: lines "P"
// and "C" give 1 | 8 = 9. An unknown letter or an empty text adds nothing.
uint64_t AdjustScoreBit(char c) {
    switch (c) {
    case 'P': return 1;
    case 'H': return 2;
    case 'A': return 4;
    case 'C': return 8;
    default: return 0;
    }
}

// The first letter decides (case-sensitive), else the whole line names a
// mode without regard to case.
uint64_t RangeMatchingBit(const char *line) {
    // The letters are tested before the names, so "Inbetween" gives 2 whatever follows the I. The
    // three names below are reachable because none starts with a capital I, N, P or A; a new name
    // that did would be caught here first.
    switch (line[0]) {
    case 'I': return 2;
    case 'N': return 4;
    case 'P': return 1;
    case 'A': return 8;
    default: break;
    }
    if (_StrICmp(line, "EndPointMatching") == 0) return 16;
    if (_StrICmp(line, "CreateAllInbetween") == 0) return 32;
    if (_StrICmp(line, "SubItemIntoInput") == 0) return 64;
    return 0;
}

}  // namespace

// Has to run before LoadScoreCodes, because it clears the RangeMatching bits that LoadScoreCodes
// then sets. No read here can stop the load: each one has a default, and the status is KT_OK in
// every case.
StatusCode LoadMatchingSwitches(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    // The two association settings number their letters in opposite ways: F is 2 and P is 1 here,
    // while the street setting below has F as 1 and P as 2. Swapping the arguments to make the
    // lines look alike would change the stored codes.
    s.dwNumberAssociation = SettingsLetterCode(SettingsFirstChar(cd, cdf, section, "NumberAssociation"), 'F', 2, 'P', 1);
    s.dwStreetAssociation = SettingsLetterCode(SettingsFirstChar(cd, cdf, section, "StreetAssociation"), 'F', 1, 'P', 2);
    s.dwPlaceScan = SettingsScanMode(cd, cdf, section, "PlaceScan");
    s.dwTokenScore = SettingsScanMode(cd, cdf, section, "TokenScore");

    // This switch is on when the key is absent; the other switches read in this function start
    // off.
    s.bPrioritisePostcode = SettingsSwitch(cd, cdf, section, "PrioritisePostcode", 1);
    s.bHighResPostcode = SettingsSwitch(cd, cdf, section, "HighResPostcode", 0);
    GetCDFStr(cd, cdf, section, "RangeItems", "", s.sRangeItems, sizeof s.sRangeItems, kSettingsLookup);
    // Cleared here because LoadScoreCodes only ORs bits in; without this, bits from an earlier
    // load of the same record would stay set.
    s.qwRangeMatching = 0;
    s.bAllowInputRangeRetention = SettingsSwitch(cd, cdf, section, "AllowInputRangeRetention", 0);

    s.iSuppressCloseMatches = SettingsNumber(cd, cdf, section, "SuppressCloseMatches", 0);
    s.iExtSuppressCloseMatches = SettingsNumber(cd, cdf, section, "ExtSuppressCloseMatches", 0);
    s.iExt2SuppressCloseMatches = SettingsNumber(cd, cdf, section, "Ext2SuppressCloseMatches", 0);
    // The general value is the default for the three part settings below, so it must be read
    // first. With SuppressCloseMatches at 3 and only StreetPartSuppressCloseMatches given, as 7,
    // the premise, street and place parts become 3, 7 and 3. The Ext and Ext2 values do not
    // inherit it and default to 0.
    const int64_t suppress = s.iSuppressCloseMatches;
    s.iPremPartSuppressCloseMatches = SettingsNumber(cd, cdf, section, "PremPartSuppressCloseMatches", suppress);
    s.iStreetPartSuppressCloseMatches = SettingsNumber(cd, cdf, section, "StreetPartSuppressCloseMatches", suppress);
    s.iPlacePartSuppressCloseMatches = SettingsNumber(cd, cdf, section, "PlacePartSuppressCloseMatches", suppress);

    // Each side has its own key and its own default: a missing NonCert key does not take over the
    // certified value.
    s.aiMorvaneThreshold[kSideCertified] = SettingsNumber(cd, cdf, section, "MorvaneThreshold", 500);
    s.aiMorvaneThreshold[kSideNonCertified] = SettingsNumber(cd, cdf, section, "NonCertMorvaneThreshold", 500);
    s.abMorvaneConsiderAll[kSideCertified] = SettingsSwitch(cd, cdf, section, "MorvaneConsiderAll", 0);
    s.abMorvaneConsiderAll[kSideNonCertified] = SettingsSwitch(cd, cdf, section, "NonCertMorvaneConsiderAll", 0);
    s.adwMorvaneMinProcess[kSideCertified] = SettingsNumber32(cd, cdf, section, "MorvaneMinProcess", 0);
    // The default differs by side: 2 here, 0 for the certified side.
    s.adwMorvaneMinProcess[kSideNonCertified] = SettingsNumber32(cd, cdf, section, "NonCertMorvaneMinProcess", 2);
    s.bMorvanePostcodeAsPlace = SettingsSwitch(cd, cdf, section, "MorvanePostcodeAsPlace", 0);
    GetCDFStr(cd, cdf, section, "ScoreSkipChars", "", s.sScoreSkipChars, sizeof s.sScoreSkipChars, kSettingsLookup);
    // Read as a signed number and stored unsigned, so a negative value turns into a very large
    // level.
    s.qwGenericMismatchLevel = static_cast<uint64_t>(SettingsNumber(cd, cdf, section, "GenericMismatchLevel", 0));
    return KT_OK;
}

// Collects bits over several lines, and so relies on LoadMatchingSwitches having cleared
// qwRangeMatching. LoadRangeScanRule tests the result, so it must come after this function.
StatusCode LoadScoreCodes(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    s.dwPreferredAddress = SettingsLetterCode(SettingsFirstChar(cd, cdf, section, "PreferredAddress"), 'P', 1, 'S', 2);
    ForEachSettingsLine(cd, cdf, section, "AdjustScore", kSettingsLookup, kSettingsCodeTextSize, EmptyLine::kPassOn,
                        [&s](const char *text) {
                            // OR makes the order of the lines irrelevant and a repeated letter
                            // harmless.
                            s.qwAdjustScore |= AdjustScoreBit(text[0]);
                            return KT_OK;
                        });
    ForEachSettingsLine(cd, cdf, section, "RangeMatching", kSettingsLookup, kSettingsCodeTextSize, EmptyLine::kPassOn,
                        [&s](const char *text) {
                            // Takes the whole line, not just its first letter, since some modes
                            // are named in full. Lines "N" and "SubItemIntoInput" give 4 | 64 =
                            // 68, and the 4 in it lets LoadRangeScanRule read its key.
                            s.qwRangeMatching |= RangeMatchingBit(text);
                            return KT_OK;
                        });
    return KT_OK;
}

// Returns nothing because an absent key simply leaves its threshold at 0.
void LoadFrenchThresholds(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    s.dwTownCheckedThreshold = SettingsNumber32(cd, cdf, section, "TownCheckedThreshold", 0);
    s.dwMinStreetScoreClose = SettingsNumber32(cd, cdf, section, "MinStreetScoreClose", 0);
    s.dwMinStreetScoreExact = SettingsNumber32(cd, cdf, section, "MinStreetScoreExact", 0);
}

void LoadPostcodeSwitches(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    s.bPostcodeScanning = SettingsSwitch(cd, cdf, section, "PostcodeScanning", 0);
    s.bPostcodeFindMultiples = SettingsSwitch(cd, cdf, section, "PostcodeFindMultiples", 0);
    s.bAllowNullMatches = SettingsSwitch(cd, cdf, section, "AllowNullMatches", 0);
    s.bForcePartialEval = SettingsSwitch(cd, cdf, section, "ForcePartialEval", 0);
}

// An absent key means 3 here, unlike the thresholds of LoadFrenchThresholds, which fall back to 0.
void LoadSmallStringLength(CountryData *cd, HINI cdf, const char *section) {
    cd->tSettings.dwScoreExactSmallStringLength = SettingsNumber32(cd, cdf, section, "ScoreExactSmallStringLength", 3);
}

}  // namespace kt::cdf
