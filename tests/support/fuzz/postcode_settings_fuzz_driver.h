// The driver of the postcode settings fuzz target: arbitrary text read as
// the tokeniser's settings section, from which a country's postcode
// settings are built (CreatePostcodeSettings) over a small country data,
// then used to choose the best format for a few texts and destroyed. The
// test run replays the seed corpus through it.
//
// Input: byte 0 chooses the EngineCountry (its value modulo 15); the rest
// is the body of section "Settings", put after its header line.
//
// PostcodeSettingsCountry is the country data text of the driver and of the
// postcode settings tests: two formats, look-alike substitutions of both
// kinds, a spacing character, the scanning switch and premise suffixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_tokeniser.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser/postcode/tok_postcode_search.h"

namespace kt::test {

inline const char *PostcodeSettingsCountry() {
    return "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\n"
           "StreetLevels=3,2,2,2\n+Name,Type\n+Dependent,Other\n+Third,Fourth\n"
           "PostcodeLevels=2,1,1\n+Postcode\n+Sector\n"
           "PlaceLevels=1,1\n+Town\n"
           "PostcodeSpacing=.\n"
           "PostcodeAlphaSubs=0,O\n+1,I\n"
           "PostcodeNumericSubs=O,0\n"
           "PostcodeScanning=1\n"
           "PremiseSuffix=B,BIS\n+T,TER\n"
           "PostcodeFormats=2\n"
           "PostcodeFormat1=PAT:aa?nn\n+LEN:Full\n+SUB:1\n+MIS:1\n+LOC:2\n+OLT:C11\n+OUT:{1}\n"
           "PostcodeFormat2=PAT:nnnnn\n+LEN:Partial\n+OLT:C11 C21\n+CER:CERTONLY\n+MRG:YES\n";
}

namespace postcode_settings_fuzz {

inline bool FieldTerminated(const char *field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// A built setting: every text terminated inside its field, every format
// with 1 to 32 elements; a failed build left nothing behind.
inline bool SettingIsWhole(const PostcodeSetting &s, StatusCode status) {
    if (status != KT_OK) {
        return s.hFormats == nullptr && s.hSubstitutions == nullptr && s.sAlphaSubstitutes[0] == '\0' &&
               s.sNumericSubstitutes[0] == '\0' && s.dwMade == 0;
    }
    if (!FieldTerminated(s.sAlphaSubstitutes, sizeof s.sAlphaSubstitutes) ||
        !FieldTerminated(s.sNumericSubstitutes, sizeof s.sNumericSubstitutes) ||
        !FieldTerminated(s.sSpacing, sizeof s.sSpacing) || s.hFormats == nullptr || s.hSubstitutions == nullptr) {
        return false;
    }
    uint64_t count = 0;
    if (KTListEntries(s.hFormats, &count) != KT_OK) return false;
    for (uint64_t n = 0; n < count; ++n) {
        PostcodeFormat f{};
        if (KTListGet(s.hFormats, n, &f) != KT_OK) return false;
        if (!FieldTerminated(f.sPattern, sizeof f.sPattern) || !FieldTerminated(f.sOutput, sizeof f.sOutput) ||
            f.dwElementCount < 1 || f.dwElementCount > 32 || f.dwFull > 1) {
            return false;
        }
    }
    return true;
}

// Whether every format's tolerance is small enough to try quickly.
inline bool FormatsAreQuick(const PostcodeSetting &s) {
    uint64_t count = 0;
    if (KTListEntries(s.hFormats, &count) != KT_OK || count > 16) return false;
    for (uint64_t n = 0; n < count; ++n) {
        PostcodeFormat f{};
        if (KTListGet(s.hFormats, n, &f) != KT_OK || f.dwMaxMistakes > 3 || std::strlen(f.sPattern) > 40) {
            return false;
        }
    }
    return true;
}

}  // namespace postcode_settings_fuzz

// True when every invariant held. country may be NULL.
inline bool DrivePostcodeSettings(const uint8_t *data, size_t size, CountryData *country) {
    using namespace postcode_settings_fuzz;
    if (size == 0) return true;
    const uint32_t engineCountry = data[0] % 15u;
    std::string text = "[Settings]\n";
    text.append(reinterpret_cast<const char *>(data + 1), size - 1);
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, text) != KT_OK) {
        KTIniCloseEx(&env);
        return true;
    }
    auto *instance = new TokeniserInstance{};
    instance->hSettingsIni = &env;
    instance->psSettingsSection = "Settings";
    instance->ptCountryData = country;
    instance->dwCountry = engineCountry;
    instance->dwCertified = data[0] >= 128 ? 1 : 0;
    PostcodeSetting &setting = instance->atSettings[engineCountry];
    const StatusCode status = CreatePostcodeSettings(instance, &setting);
    bool whole = SettingIsWhole(setting, status) && env.sKeyPrefix[0] == '\0';
    if (whole && status == KT_OK && FormatsAreQuick(setting)) {
        for (const char *sample : {"AB 12", "75001PARIS", "1234 BIS", "  (O1 23) X", ""}) {
            kt::tok::PostcodeFormatHit hit;
            const StatusCode chosen = kt::tok::ChoosePostcodeFormat(instance, setting, sample, &hit);
            if (chosen == KT_OK && hit.matched && (hit.start > hit.end || hit.end > std::strlen(sample))) {
                whole = false;
            }
        }
    }
    DestroyPostcodeSetting(&setting);
    instance->hFrxPremiseSuffixes = KTListDelete(instance->hFrxPremiseSuffixes);
    delete instance;
    KTIniCloseEx(&env);
    return whole;
}

}  // namespace kt::test
