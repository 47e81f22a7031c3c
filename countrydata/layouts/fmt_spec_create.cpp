// Building layouts: named layouts from a layout section (or the country
// data's own keys) and the per-variation "Partial" and "Picklist"
// templates. The key prefix and mode of the ini environment are set while
// the keys are read and put back afterwards, whatever happened.
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/layouts/fmt_line.h"
#include "countrydata/layouts/fmt_spec_steps.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Turns layout keys into a finished FormatSpec. KTFormat_CreateSpecEx first compares the
// configuration's version with the country data, then _Format_CreateSpecExtra allocates the
// layout, reads its identity, has its lines parsed and applies the settings in a fixed order.
// CreateSingleLineTemplate is a shorter route that reads the keys without a section. Each step
// returns a status, and a failure frees the partial layout, so the caller gets either a complete
// layout or null. Building a named layout may also change the current variation of the country
// data.
constexpr size_t kShortValueSize = 16;
constexpr size_t kTextValueSize = 128;   // Comment, ConditionalFormat: at most 127 characters
constexpr uint32_t kSpecialAbbrevWidth32 = 32;

// Key prefix and mode bit 4 set on an environment for one build, put back
// when the scope ends.
class LayoutKeyScope {
public:
    LayoutKeyScope(HINI ini, const char *prefix) : ini_(ini) {
        // Without an environment there is nothing to set or restore; the destructor makes the same
        // test.
        if (ini_ == nullptr) return;
        // The mode is saved before it is changed, and the flag is added to it, so the other mode
        // bits stay in force during the build.
        mode_ = ini_->dwMode;
        KTIniKeyPrefixEx(ini_, prefix);
        KTIniModeEx(ini_, mode_ | KT_INI_PLAIN_KEY);
    }
    ~LayoutKeyScope() {
        if (ini_ == nullptr) return;
        // The prefix is cleared, not returned to an earlier value; only the mode gets its saved
        // value back.
        KTIniKeyPrefixEx(ini_, nullptr);
        KTIniModeEx(ini_, mode_);
    }
    // A copy would reset the environment a second time, possibly while another build is using it.
    LayoutKeyScope(const LayoutKeyScope &) = delete;
    LayoutKeyScope &operator=(const LayoutKeyScope &) = delete;

private:
    HINI ini_;
    uint32_t mode_ = 0;
};

// A copy of the text on the heap; null when memory is exhausted.
char *CopyText(const char *text) {
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

// The layout applies to the country: CountryBase is empty or holds the
// first three characters of the data id (both upper-cased).
bool AppliesToCountry(FormatSpec *spec, HINI ini, const char *section) {
    char base[256];
    FormatGetKey(spec, ini, section, "CountryBase", "", base, sizeof base);
    // An empty CountryBase means the layout is not tied to a country.
    if (base[0] == '\0') return true;
    KTStrUpper(base, base);
    char id[4];
    KTStrCpyMax(id, spec->ptCountry->sDataId, sizeof id);
    KTStrUpper(id, id);
    // A substring search lets the key name several countries: with "abc def" and a data id
    // starting "def", the upper-cased "DEF" is found.
    return std::strstr(base, id) != nullptr;
}

// The line count: 0 when no layout is built, or -3802.
StatusCode ReadLineCount(FormatSpec *spec, HINI ini, const char *section, const char *key, uint32_t *count) {
    // A missing key and a negative number both end as a count of 0. What 0 means is left to the
    // caller: _Format_CreateSpecExtra builds no layout, CreateSingleLineTemplate fails.
    const long value = FormatGetLong(spec, ini, section, key, 0);
    *count = 0;
    if (value > static_cast<long>(KT_FMT_MAX_LINES))
        return _ErrorSignal(KT_ERR_FMT_TOO_MANY_LINES, "Too many address lines", 1);
    if (value > 0) *count = static_cast<uint32_t>(value);
    return KT_OK;
}

// Selects the variation and reads the texts that depend on it. It needs the layout's country data,
// and it changes that country's current variation, which stays changed after the build.
StatusCode ReadIdentity(FormatSpec *spec, HINI ini, const char *section) {
    CountryData *cd = spec->ptCountry;
    // The key counts from 1 and the country data from 0: with three variations loaded, 2 selects
    // index 1, while 4 is ignored.
    const long variation = FormatGetLong(spec, ini, section, "CDFVariation", 1);
    // A variation outside those loaded leaves the current one selected.
    if (variation >= 1 && variation <= static_cast<long>(cd->dwVariationCount))
        KTCDF_SetVariation(cd, static_cast<uint32_t>(variation - 1));
    // Taken after the selection, so the layout records the variation really in use, even when the
    // key was out of range. Later steps index atVariations with it.
    spec->dwVariation = cd->dwCurrentVariation;
    spec->pvConnection = cd->pvConnection;
    const Variation &v = cd->atVariations[spec->dwVariation];
    // The variation supplies the defaults here, so a layout needs these keys only to deviate from
    // it.
    FormatGetKey(spec, ini, section, "LocalCountryName", v.sCountryAddressElement, spec->sLocalCountryName,
                 sizeof spec->sLocalCountryName);
    spec->bBiasElements = FormatGetBool(spec, ini, section, "BiasElements", static_cast<int>(v.bBiasElements)) != 0;
    char text[kTextValueSize];
    FormatGetKey(spec, ini, section, "Comment", "", text, sizeof text);
    spec->psComment = CopyText(text);
    if (spec->psComment == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating formatting comment", 1);
    FormatGetKey(spec, ini, section, "ConditionalFormat", "", text, sizeof text);
    // Only the conditional format is upper-cased; the comment keeps its case.
    KTStrUpper(text, text);
    spec->psConditionalFormat = CopyText(text);
    if (spec->psConditionalFormat == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating conditional formatting", 1);
    return KT_OK;
}

StatusCode ReadAbbreviationList(FormatSpec *spec, HINI ini, const char *section) {
    const StatusCode status = AbbrevCreateList(spec->ptCountry, &spec->hAbbreviations, ini, section);
    // The reference is taken before the status is looked at, because a failed build also ends in
    // FormatFreeSpec, which releases one. FormatHoldList accepts a null list.
    FormatHoldList(spec->hAbbreviations);
    return status;
}

// The element settings after the lines, each only while none has failed.
StatusCode ReadSettings(FormatSpec *spec, HINI ini, const char *section) {
    StatusCode status = ProcessExclusions(spec, ini, section);
    if (status == KT_OK) status = ProcessAbbreviations(spec, ini, section);
    if (status == KT_OK) {
        // KT_FMT_DEFAULT_AFNOR_WIDTH, already set by FormatAllocSpec, is also the default for the
        // missing key.
        const long width = FormatGetLong(spec, ini, section, "AfnorCompliantLineWidth", KT_FMT_DEFAULT_AFNOR_WIDTH);
        spec->qwAfnorLineWidth = static_cast<uint64_t>(width);
    }
    if (status == KT_OK) status = ProcessCapitalisation(spec, ini, section);
    if (status == KT_OK && FormatGetBool(spec, ini, section, "CapitaliseUnused", 0) != 0)
        spec->qwOptions |= KT_FMT_OPTION_CAPITALISE_UNUSED;
    if (status == KT_OK) status = ReadAbbreviationList(spec, ini, section);
    if (status == KT_OK) status = CreateCharacterSubstitutions(spec, ini, section);
    if (status == KT_OK) status = HandleElementAdditions(spec, ini, section);
    if (status == KT_OK && FormatGetBool(spec, ini, section, "SeparateElements", 0) != 0)
        status = HandleElementSeparators(spec, ini, section);
    if (status == KT_OK) {
        const long width = FormatGetLong(spec, ini, section, "AfnorWidthOverride", 0);
        // Zero stands for "no override", and negative values are folded into it.
        // ApplySpecialSettings relies on this to tell whether it may fill in its own width.
        spec->dwSpecialAbbrevWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
        spec->bFlattenDiacritics = FormatGetBool(spec, ini, section, "FlattenDiacritics", 0) != 0;
        // This setting comes from the variation; the layout has no key for it here.
        spec->bAbbreviatePicklist = spec->ptCountry->atVariations[spec->dwVariation].bAbbreviatePicklist;
    }
    if (status == KT_OK && FormatGetBool(spec, ini, section, "TerminateLines", 0) != 0)
        status = HandleLineTerminators(spec, ini, section);
    return status;
}

// SpecialAbbreviations and SpecialAbbreviations32, and the AFNOR check of
// the French data.
StatusCode ApplySpecialSettings(FormatSpec *spec, HINI ini, const char *section) {
    StatusCode status = KT_OK;
    // The enabling calls report failure by returning 0, which is turned into a status here.
    if (FormatGetBool(spec, ini, section, "SpecialAbbreviations", 0) != 0 && KTFormat_EnableSpecialAbbrevs(spec) == 0)
        status = _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Cannot enable AFNOR formatting", 1);
    // The 32-character form needs both calls to succeed, the ordinary one first. It is tested
    // separately from the plain key, so a failure here does not replace one already recorded.
    if (FormatGetBool(spec, ini, section, "SpecialAbbreviations32", 0) != 0) {
        if (KTFormat_EnableSpecialAbbrevs(spec) == 0 || KTFormat_EnableSpecialAbbrevs2(spec) == 0) {
            const StatusCode failed =
                _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Cannot enable 32-character AFNOR formatting", 1);
            if (status == KT_OK) status = failed;
        } else if (spec->dwSpecialAbbrevWidth == 0) {
            spec->dwSpecialAbbrevWidth = kSpecialAbbrevWidth32;
        }
    }
    if (_StrICmp(spec->ptCountry->sCountryCode, "FRX") == 0) {
        // The check runs after the abbreviations are enabled, and its result counts only if
        // nothing failed earlier.
        const StatusCode checked = CheckLayoutIsAfnorCompliant(spec);
        if (status == KT_OK) status = checked;
    }
    return status;
}

// The section name, or the data id for the country data's own keys.
const char *LayoutName(const CountryData *cd, const char *section) {
    return section != nullptr && section[0] != '\0' ? section : cd->sDataId;
}

}  // namespace

// Builds with the standard names for the line count key and the line keys; _Format_CreateSpecExtra
// lets the caller choose others.
StatusCode _Format_CreateSpec(FormatSpec **out, CountryData *cd, HINI ini, const char *section, const char *prefix) {
    return _Format_CreateSpecExtra(out, cd, ini, section, prefix, kLineCountKey, kLineKeyStem);
}

// KT_OK does not promise a layout: when the country does not match or the line count is 0, the
// result is KT_OK with *out null. Callers must check both.
StatusCode _Format_CreateSpecExtra(FormatSpec **out, CountryData *cd, HINI ini, const char *section,
                                   const char *prefix, const char *lineCountKey, const char *lineKeyStem) {
    *out = nullptr;
    if (ini == nullptr) ini = cd->hCdf;
    // The scope restores the key prefix and mode on every way out, a
    // failing allocation included.
    LayoutKeyScope scope(ini, prefix);
    FormatSpec *spec = nullptr;
    StatusCode status = FormatAllocSpec(cd, &spec);
    if (status != KT_OK) return status;
    // Set before any path that can free the layout, since FormatFreeSpec releases the comment
    // texts and the lists only when this flag is on.
    spec->bOwnsSharedParts = 1;

    // Tested before ReadIdentity, so a layout meant for another country does not switch the
    // current variation.
    if (!AppliesToCountry(spec, ini, section)) {
        FormatFreeSpec(spec);
        return KT_OK;
    }
    uint32_t lines = 0;
    status = ReadLineCount(spec, ini, section, lineCountKey, &lines);
    if (status == KT_OK && lines == 0) {
        FormatFreeSpec(spec);
        return KT_OK;
    }
    // The line records must exist before the address lines are parsed into them.
    if (status == KT_OK) status = FormatAllocLines(spec, lines);
    if (status == KT_OK) status = ReadIdentity(spec, ini, section);
    // Whatever the parser returned, callers see the one line definition error, signalled with the
    // layout's name.
    if (status == KT_OK && ParseAddressLines(spec, ini, section, lineKeyStem) != KT_OK)
        status = _ErrorSignal(KT_ERR_FMT_LINE_DEFINITION, LayoutName(cd, section), 1);
    if (status == KT_OK) status = ReadSettings(spec, ini, section);
    // Kept apart from the chain because it has its own status; an earlier error takes precedence
    // over it. It follows ReadSettings so that the width override is already known.
    const StatusCode special = ApplySpecialSettings(spec, ini, section);
    if (status == KT_OK) status = special;

    if (status != KT_OK) {
        // Two further messages give the country and the layout, because the failing step does not
        // know which layout it was working on.
        _ErrorSignal(status, cd->sCountryName, 1);
        char detail[KT_INI_SECTION_SIZE + 32];
        std::snprintf(detail, sizeof detail, "Layout %s is invalid, removing", LayoutName(cd, section));
        _ErrorSignal(status, detail, 1);
        FormatFreeSpec(spec);
        return status;
    }
    *out = spec;
    return KT_OK;
}

// Builds a template from the keys found without a section, for the variation already selected.
// Unlike _Format_CreateSpecExtra it opens no key scope, so the caller's prefix and mode apply, and
// it reads no abbreviations, exceptions for country or comment.
StatusCode CreateSingleLineTemplate(CountryData *cd, HINI ini, FormatSpec **out) {
    *out = nullptr;
    FormatSpec *spec = nullptr;
    StatusCode status = FormatAllocSpec(cd, &spec);
    if (status != KT_OK) return status;
    spec->bOwnsSharedParts = 1;
    spec->dwVariation = cd->dwCurrentVariation;
    uint32_t lines = 0;
    status = ReadLineCount(spec, ini, "", kLineCountKey, &lines);
    // A template without lines is an error here, where a named layout would simply not be built.
    if (status == KT_OK && lines == 0) status = _ErrorSignal(KT_ERR_FMT_NO_SPEC, cd->sDataId, 1);
    if (status == KT_OK) status = FormatAllocLines(spec, lines);
    if (status == KT_OK) {
        // An empty string is stored so that the field is not null, as in a named layout.
        spec->psConditionalFormat = CopyText("");
        if (spec->psConditionalFormat == nullptr)
            status = _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating conditional formatting", 1);
    }
    if (status == KT_OK) status = ParseAddressLines(spec, ini, "", kLineKeyStem);
    if (status == KT_OK) status = ProcessExclusions(spec, ini, "");
    if (status == KT_OK) status = ProcessCapitalisation(spec, ini, "");
    if (status == KT_OK) status = CreateCharacterSubstitutions(spec, ini, "");
    if (status == KT_OK) status = HandleElementAdditions(spec, ini, "");
    // Separators are read unconditionally, while ReadSettings asks the SeparateElements key first.
    if (status == KT_OK) status = HandleElementSeparators(spec, ini, "");
    if (status != KT_OK) {
        FormatFreeSpec(spec);
        return status;
    }
    *out = spec;
    return KT_OK;
}

}  // namespace kt::cdf

extern "C" KT_API StatusCode KTFormat_CreateSpecEx(FormatSpec **pptSpec, CountryData *ptCountry, HINI hIni,
                                                   const char *psSection, const char *psPrefix) {
    *pptSpec = nullptr;
    HINI ini = hIni != nullptr ? hIni : ptCountry->hCdf;
    // The prefix is needed already for the version lookup. On success the scope in
    // _Format_CreateSpecExtra sets it again and clears it at the end.
    if (ini != nullptr) KTIniKeyPrefixEx(ini, psPrefix);
    char version[kt::cdf::kShortValueSize];
    const int found = kt::cdf::GetCDFStr(ptCountry, ini, psSection, "CDFVersion", "0", version, sizeof version, 0);
    const int64_t wanted = KTStrVal(version, nullptr);
    // The build is refused only when the key was found, is not 0 and differs from the country
    // data's version. Without a version key, or with 0, the layout is accepted.
    if (found != 0 && wanted != 0 && wanted != static_cast<int64_t>(KTCDF_Version(ptCountry))) {
        // No scope exists yet on this path, so the prefix has to be cleared by hand or it would
        // affect later reads.
        if (ini != nullptr) KTIniKeyPrefixEx(ini, nullptr);
        return _ErrorSignal(KT_ERR_FMT_OUT_OF_DATE, "Configuration out of date", 1);
    }
    return kt::cdf::_Format_CreateSpec(pptSpec, ptCountry, ini, psSection, psPrefix);
}

// Uses the global ini environment gtIniEnv in place of one passed by the caller.
extern "C" KT_API StatusCode KTFormat_CreateSpec(FormatSpec **pptSpec, CountryData *ptCountry,
                                                 const char *psSection, const char *psPrefix) {
    return KTFormat_CreateSpecEx(pptSpec, ptCountry, &gtIniEnv, psSection, psPrefix);
}
