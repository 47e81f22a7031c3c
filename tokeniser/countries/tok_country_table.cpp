// The tokeniser's exported country table, data set maps and extended
// barcode specifiers, and their lookups.
#include <cstring>

#include "kt_engine_countries.h"
#include "kt_string.h"
#include "kt_tokeniser.h"

extern "C" {

// Holds constant country rows and finds them by code, engine country or row position; it also
// recognises the extended barcode specifiers. The searches scan from the top, so row order decides
// which row wins when several share an engine country, as GBR, GBN and GBB do. TOKDataIdStr
// indexes the rows directly, so moving one changes the code its id gives.
const TokCountry gatTokCountry[KT_TOK_COUNTRY_ROWS] = {
    {0, "^_^", KT_ENGINE_COUNTRY_NONE}, {1, "NUL", KT_ENGINE_COUNTRY_NUL},  {2, "AUS", KT_ENGINE_COUNTRY_AUS},
    {3, "DEU", KT_ENGINE_COUNTRY_DEU},  {4, "DNK", KT_ENGINE_COUNTRY_DNK},  {5, "ESP", KT_ENGINE_COUNTRY_ESP},
    {6, "FRA", KT_ENGINE_COUNTRY_FRA},  {7, "FRP", KT_ENGINE_COUNTRY_FRP},  {8, "FRX", KT_ENGINE_COUNTRY_FRX},
    {9, "GBR", KT_ENGINE_COUNTRY_GBR},  {10, "GBN", KT_ENGINE_COUNTRY_GBR}, {11, "GBB", KT_ENGINE_COUNTRY_GBR},
    {12, "LUX", KT_ENGINE_COUNTRY_LUX}, {13, "NLD", KT_ENGINE_COUNTRY_NLD}, {14, "SGP", KT_ENGINE_COUNTRY_SGP},
    {15, "SGF", KT_ENGINE_COUNTRY_SGF}, {16, "USA", KT_ENGINE_COUNTRY_USA},
};

const TokCountry gtTokCountryNone = {0, "^_^", KT_ENGINE_COUNTRY_NONE};

const DataSetMap gatDataSetMaps[KT_TOK_DATA_SET_MAPS] = {{13, 12}, {7, 6}, {8, 6}};

const char *const gapsExtBarcodeSpecifier[KT_TOK_EXT_BARCODE_SPECIFIERS] = {"AUSBAR.", "AUSBAR.Ext52",
                                                                            "AUSBAR.Ext67"};

TokCountry TOKIsoVal(const char *psCode) {
    if (psCode == nullptr) return gatTokCountry[0];
    for (const TokCountry &tRow : gatTokCountry) {
        // Comparing four characters takes in the NUL of a three-letter code, so "gbr" finds GBR
        // but "GBRX" does not.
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

// Indexes from 0 to TOKCountryValCount - 1 walk the rows of one engine country: for
// KT_ENGINE_COUNTRY_GBR, index 1 skips GBR and gives GBN. Past the last match the result is row 0,
// not an error.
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
    // Unlike TOKCountryVal, no match gives NULL here, so callers must check before using the text.
    return nullptr;
}

const char *TOKDataIdStr(uint32_t dwDataId) {
    if (dwDataId >= KT_TOK_COUNTRY_ROWS) return nullptr;
    return gatTokCountry[dwDataId].sCode;
}

int TOKIsExtBarcodeSpecifier(const char *psText, char *psBuffer, size_t nSize) {
    if (psText == nullptr) return 0;
    for (const char *psSpecifier : gapsExtBarcodeSpecifier) {
        if (_StrICmp(psSpecifier, psText) != 0) continue;
        // The buffer gets the table's spelling, so "ausbar.ext52" comes back as "AUSBAR.Ext52";
        // without a match it stays untouched.
        if (psBuffer != nullptr && nSize != 0) KTStrCpyMax(psBuffer, psSpecifier, nSize);
        return 1;
    }
    return 0;
}

}  // extern "C"
