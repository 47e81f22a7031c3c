// Requests to the tokeniser's entry, KTTOKAccess, as a host makes them:
// code 1 (open an instance), code 13 (split the postcode) and code 64 (the
// extra strings). Shared by the tokeniser's tests, its fuzz drivers and
// benchmarks; free of the test framework.
#pragma once

#include <cstdint>

#include "kt_ini.h"
#include "kt_tokeniser.h"

namespace kt::test {

// Code 1 on the "Settings" section of settings and the "Layout" section of
// layout. Fills *open (all but tHeader.pvInstance, which a caller may
// preset to see the open overwrite it) and sends it; the status and the
// instance are left in open->tHeader.
inline void TokCallOpen(TokOpenRequest *open, HINI settings, HINI layout, CountryData *countryData,
                        uint32_t engineCountry, EngineLog *log = nullptr) {
    open->tHeader.dwFunction = KT_TOK_OPEN;
    open->hSettingsIni = settings;
    open->psSettingsSection = "Settings";
    open->hLineSpecIni = layout;
    open->psLineSpecSection = "Layout";
    open->ptCountryData = countryData;
    open->dwEngineCountry = engineCountry;
    open->ptEngineLog = log;
    KTTOKAccess(&open->tHeader);
}

// Code 13 into buffer (size bytes); the status, the located postcode's
// token count in *tokenCount.
inline StatusCode TokCallSplitPostcode(void *instance, char *buffer, uint32_t size, uint32_t *tokenCount) {
    TokSplitPostcodeRequest request{};
    request.tHeader.dwFunction = KT_TOK_SPLIT_POSTCODE;
    request.tHeader.pvInstance = instance;
    request.psBuffer = buffer;
    request.dwSize = size;
    request.pdwTokenCount = tokenCount;
    KTTOKAccess(&request.tHeader);
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

// Code 64; the status, the instance's extra strings in *strings and their
// number in *count (owned by the instance).
inline StatusCode TokCallExtraStrings(void *instance, char ***strings, uint32_t *count) {
    TokExtraStringsRequest request{};
    request.tHeader.dwFunction = KT_TOK_EXTRA_STRINGS;
    request.tHeader.pvInstance = instance;
    request.pppsStrings = strings;
    request.pdwCount = count;
    KTTOKAccess(&request.tHeader);
    return static_cast<StatusCode>(request.tHeader.iStatus);
}

}  // namespace kt::test
