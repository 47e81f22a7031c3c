// The tokeniser's exported country table, data set maps and extended
// barcode specifiers, and their lookups.
#include <cstring>

#include "kt_string.h"
#include "kt_tokeniser.h"

extern "C" {

// Row order carries meaning. The first field equals the row's position, because TOKDataIdStr
// indexes by it. Searches take the first match, so GBR must stay ahead of GBN and GBB, which share
// engine country 9. Row 0 is the fallback for failed lookups.
const TokCountry gatTokCountry[KT_TOK_COUNTRY_ROWS] = {
    {0, "^_^", 0},  {1, "NUL", 1},  {2, "AUS", 2},  {3, "DEU", 3},  {4, "DNK", 4},  {5, "ESP", 5},
    {6, "FRA", 6},  {7, "FRP", 7},  {8, "FRX", 8},  {9, "GBR", 9},  {10, "GBN", 9}, {11, "GBB", 9},
    {12, "LUX", 10}, {13, "NLD", 11}, {14, "SGP", 12}, {15, "SGF", 13}, {16, "USA", 14},
};

const TokCountry gtTokCountryNone = {0, "^_^", 0};

const DataSetMap gatDataSetMaps[KT_TOK_DATA_SET_MAPS] = {{13, 12}, {7, 6}, {8, 6}};

const char *const gapsExtBarcodeSpecifier[KT_TOK_EXT_BARCODE_SPECIFIERS] = {"AUSBAR.", "AUSBAR.Ext52",
                                                                            "AUSBAR.Ext67"};

// Comparing four characters takes in the terminator of the three-letter codes, so "GBRX" does not
// pass for GBR. Null and unknown codes both give row 0.
TokCountry TOKIsoVal(const char *psCode) {
    if (psCode == nullptr) return gatTokCountry[0];
    for (const TokCountry &tRow : gatTokCountry) {
        if (_StrNICmp(tRow.sCode, psCode, 4) == 0) return tRow;
    }
    return gatTokCountry[0];
}

uint32_t TOKCountryValCount(uint32_t dwEngineCountry) {
    uint32_t dwCount = 0;
    for (const TokCountry &tRow : gatTokCountry) {
        if (tRow.dwEngineCountry == dwEngineCountry) ++dwCount;
    }
    return dwCount;
}

// dwIndex runs below TOKCountryValCount for the same country: 9 counts 3, so index 1 gives GBN and
// index 3 falls back to row 0.
TokCountry TOKCountryVal(uint32_t dwEngineCountry, uint32_t dwIndex) {
    uint32_t dwSeen = 0;
    for (const TokCountry &tRow : gatTokCountry) {
        if (tRow.dwEngineCountry != dwEngineCountry) continue;
        if (dwSeen == dwIndex) return tRow;
        ++dwSeen;
    }
    return gatTokCountry[0];
}

const char *TOKCountryStr(uint32_t dwEngineCountry) {
    for (const TokCountry &tRow : gatTokCountry) {
        if (tRow.dwEngineCountry == dwEngineCountry) return tRow.sCode;
    }
    return nullptr;
}

// Takes a row number, not an engine country: 10 gives GBN here but LUX from TOKCountryStr.
const char *TOKDataIdStr(uint32_t dwDataId) {
    if (dwDataId >= KT_TOK_COUNTRY_ROWS) return nullptr;
    return gatTokCountry[dwDataId].sCode;
}

int TOKIsExtBarcodeSpecifier(const char *psText, char *psBuffer, size_t nSize) {
    if (psText == nullptr) return 0;
    for (const char *psSpecifier : gapsExtBarcodeSpecifier) {
        if (_StrICmp(psSpecifier, psText) != 0) continue;
        // The copy has the table's spelling, not the caller's.
        if (psBuffer != nullptr && nSize != 0) KTStrCpyMax(psBuffer, psSpecifier, nSize);
        return 1;
    }
    return 0;
}

}  // extern "C"
