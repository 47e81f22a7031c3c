// The driver of the input line specification fuzz target: arbitrary layout
// text read as a specification (TOKCreateInputLineSpec), resolved against a
// small country data for an EngineCountry (TOKResolveInputSpec), described
// (the texts of function code 15), asked for the USA line information, and
// freed. The test run replays the seed corpus through it.
//
// Input: byte 0 chooses the EngineCountry (its value modulo 16; 15 is out
// of range and must be refused); the rest is the body of section "Layout",
// put after its header line "[Layout]".
//
// LinespecCountry is the country data text of the driver and of the input
// line specification tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_status_kernel.h"
#include "kt_tokeniser.h"
#include "tokeniser/tok_internal.h"

namespace kt::test {

// The country of the specification tests, data id "TST": premise with three
// levels (the third of three items), organisation, street of two levels,
// postcode, PO box, place of four levels, country; no person levels. X11 must
// be alone on its line, S11 refuses S11 and L11 after it, and the street
// exclusion rule removes S11. Keys are appended to its section.
inline std::string LinespecCountry(const std::string &keys = "") {
    return "[TST]\nCountryName=Testland\nComment=Standard\nDefaultItemOrder=S11 L11\n"
           "AddressLineCount=1\nAddressLine1=S11\n"
           "PremiseLevels=3,1,1,3\n+Number\n+Name\n+First,Second,Third\n"
           "OrganisationLevels=1,1\n+Name\n"
           "StreetLevels=2,2,1\n+Name,Type\n+Dependent\n"
           "PostcodeLevels=1,1\n+Postcode\n"
           "POBoxLevels=1,1\n+Box\n"
           "PlaceLevels=4,2,1,1,1\n+Town,Alias\n+Locality\n+District\n+Fourth\n"
           "CountryLevels=1,1\n+Country\n"
           "SingleInputLineElement=X11\n"
           "InputElementRestriction=S11:S11,L11\n"
           "BGXExcludeItem=S,S11\n" +
           keys;
}

namespace linespec_fuzz {

inline bool Terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// A specification as read or resolved: its lines are terminated texts of
// at most 255 characters, masks of object codes only, sorted element lists
// without duplicates that agree with the masks.
inline bool SpecIsWhole(const InputLineSpec &spec, bool resolved) {
    if (spec.dwLineCount > KT_TOK_MAX_INPUT_LINES) return false;
    if ((spec.dwLineCount == 0) != (spec.ptLines == nullptr)) return false;
    for (uint32_t n = 0; n < spec.dwLineCount; ++n) {
        const InputSpecLine &line = spec.ptLines[n];
        if (!Terminated(line.sText, sizeof line.sText) || !Terminated(line.sBarcodeSpecifier, 30)) return false;
        if ((line.qwObjectMask >> 14) != 0) return false;
        if (line.dwElementCount != 0 && line.ptElements == nullptr) return false;
        if (!resolved && (line.dwElementCount != 0 || line.sBarcodeSpecifier[0] != '\0')) return false;
        uint64_t mask = 0;
        for (uint32_t e = 0; e < line.dwElementCount; ++e) {
            const OLT &element = line.ptElements[e];
            mask |= uint64_t{1} << (element.wObjectCode % 64);
            if (e == 0) continue;
            const OLT &before = line.ptElements[e - 1];
            const bool ascending = before.wObjectCode != element.wObjectCode ? before.wObjectCode < element.wObjectCode
                                   : before.wLevel != element.wLevel         ? before.wLevel < element.wLevel
                                                                             : before.wTag < element.wTag;
            if (!ascending) return false;
        }
        if (resolved && mask != line.qwObjectMask) return false;
        if (line.dwElementCount != 0 && line.iRestricted == 0) return false;
    }
    return true;
}

struct InstanceDeleter {
    void operator()(TokeniserInstance *instance) const {
        DestroySpec(&instance->tGenericSpec);
        for (InputLineSpec &spec : instance->atLineSpecs) DestroySpec(&spec);
        delete instance;
    }
};

}  // namespace linespec_fuzz

// Runs one input; false when an invariant is broken. cd: the country data
// made from LinespecCountry (NULL: the specification is only read).
inline bool DriveLinespec(const uint8_t *data, size_t size, CountryData *cd) {
    using linespec_fuzz::SpecIsWhole;
    if (size == 0) return true;
    const uint32_t country = data[0] % 16u;
    const std::string text =
        "[Layout]\n" + std::string(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    if (kt::ini::LoadText(&env, text) != KT_OK) return true;

    std::unique_ptr<TokeniserInstance, linespec_fuzz::InstanceDeleter> instance(new TokeniserInstance{});
    instance->ptCountryData = cd;
    bool ok = true;
    const StatusCode read = TOKCreateInputLineSpec(&instance->tGenericSpec, &env, "Layout");
    KTIniCloseEx(&env);
    const InputLineSpec &generic = instance->tGenericSpec;
    ok = ok && (read == KT_OK || read == KT_ERR_TOK_INPUT_SPEC || read == KT_ERR_TOK_INPUT_LINES ||
                read == KT_ERR_NO_MEMORY);
    ok = ok && SpecIsWhole(generic, false);
    if (read != KT_OK) return ok && generic.dwLineCount == 0;

    TokInputTextsRequest texts{};
    if (TOKInputLineTexts(instance.get(), &texts) == KT_OK) {
        ok = ok && texts.dwLineCount == generic.dwLineCount;
        for (uint32_t n = 0; n < texts.dwLineCount; ++n) {
            ok = ok && (texts.ppsTexts[n] == nullptr || std::strlen(texts.ppsTexts[n]) < KT_TOK_LINE_TEXT_SIZE);
        }
        TOKDestroyInputSpec(&texts);
    }
    if (cd == nullptr) return ok;

    const StatusCode resolved = TOKResolveInputSpec(instance.get(), country);
    if (country >= KT_TOK_COUNTRY_COUNT) return ok && resolved == KT_ERR_TOK_INPUT_LINES;
    const InputLineSpec &slot = instance->atLineSpecs[country];
    if (resolved != KT_OK) {
        return ok && (resolved == KT_ERR_TOK_INPUT_LINES || resolved == KT_ERR_NO_MEMORY) && slot.dwResolved == 0 &&
               slot.ptLines == nullptr && slot.dwLineCount == 0;
    }
    ok = ok && slot.dwResolved == 1 && slot.dwLineCount == generic.dwLineCount && SpecIsWhole(slot, true);
    for (uint32_t n = 0; ok && n < slot.dwLineCount; ++n) {
        const InputSpecLine &line = slot.ptLines[n];
        for (uint32_t e = 0; e < line.dwElementCount; ++e) {
            const OLT &element = line.ptElements[e];
            ok = ok && KTCDF_GetItemName(cd, element.wObjectCode, element.wLevel, element.wTag, nullptr, 0,
                                         nullptr) == KT_OK;
        }
    }
    for (uint32_t premiseLine : instance->adwPremiseLines) ok = ok && premiseLine <= slot.dwLineCount;
    uint32_t info[7];
    UsaSpecInfo(instance.get(), &info[0], &info[1], &info[2], &info[3], &info[4], &info[5], &info[6]);
    return ok;
}

}  // namespace kt::test
