// Building the postcode part of a country's settings record: look-alike
// substitutions, spacing characters, the postcode formats and the scanning
// switches, from the instance's country data and from tokeniser keys that
// carry the country's three-letter code as a prefix ("GBRPostcodeSpacing"),
// looked up in the instance's section and then in "KTDefault".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kt_cdf_settings.h"
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_ini.h"
#include "kt_lld.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_status_tokeniser.h"
#include "kt_string.h"
#include "tokeniser/tok_format_match.h"
#include "tokeniser/tok_internal.h"

namespace {

// One line of a key or of the country data: a format line holds a keyword,
// a colon and a value of up to 255 characters.
constexpr size_t kPcSetLineSize = 512;
constexpr size_t kPcSetKeywordMax = 15;
constexpr size_t kPcSetSpecifierMax = 15;
constexpr uint32_t kPcSetMaxElements = 32;
constexpr uint32_t kPcSetKindAlpha = 0;
constexpr uint32_t kPcSetKindNumeric = 1;

// Puts the settings environment in the lookup state of the postcode keys
// (mode 0, the country's prefix) and gives it back as it was at the end:
// the environment is the host's, and its other readers (the euro postcode
// keys) look keys up without a prefix.
class PcSetIniScope {
public:
    PcSetIniScope(HINI ini, const char *prefix) : ini_(ini) {
        if (ini_ == nullptr) return;
        KTStrCpyMax(savedPrefix_, ini_->sKeyPrefix, sizeof savedPrefix_);
        savedMode_ = KTIniModeEx(ini_, 0);
        KTIniKeyPrefixEx(ini_, prefix);
    }
    ~PcSetIniScope() {
        if (ini_ == nullptr) return;
        KTIniKeyPrefixEx(ini_, savedPrefix_[0] != '\0' ? savedPrefix_ : nullptr);
        KTIniModeEx(ini_, savedMode_);
    }
    PcSetIniScope(const PcSetIniScope &) = delete;
    PcSetIniScope &operator=(const PcSetIniScope &) = delete;

private:
    HINI ini_;
    char savedPrefix_[KT_INI_PREFIX_SIZE] = {};
    uint32_t savedMode_ = 0;
};

// Where the keys are read.
struct PcSetSource {
    HINI ini;
    const char *section;
    CountryData *country;   // may be NULL: no country data values
};

// Runs onLine on the key's first line and each continuation line, each
// converted to Windows-1252. *present says whether the key exists; a key
// whose first line is empty gives no lines. onLine must not look keys up
// (the continuation lines are read from the lookup's position).
template <class OnLine>
StatusCode PcSetForEachKeyLine(const PcSetSource &source, const char *key, bool *present, OnLine &&onLine) {
    char line[kPcSetLineSize];
    *present = KTIniGetStrEx(source.ini, source.section, key, nullptr, line, sizeof line) != 0;
    if (!*present || line[0] == '\0') return KT_OK;
    do {
        KTNativeToAnsi(line, line, KT_STR_WHOLE);
        const StatusCode status = onLine(line);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(source.ini, line, sizeof line) != 0);
    return KT_OK;
}

// Appends the substitution of one entry ("found,replacement"; only the
// first character of each side counts). An entry without a comma or with
// an empty side says nothing and is passed over.
StatusCode PcSetAddSubstitution(PostcodeSetting &setting, uint32_t kind, const char *entry) {
    const char *comma = std::strchr(entry, ',');
    if (comma == nullptr || comma == entry || comma[1] == '\0') return KT_OK;
    const PostcodeSubstitution substitution{kind, entry[0], comma[1]};
    char *set = kind == kPcSetKindAlpha ? setting.sAlphaSubstitutes : setting.sNumericSubstitutes;
    const size_t size = kind == kPcSetKindAlpha ? sizeof setting.sAlphaSubstitutes : sizeof setting.sNumericSubstitutes;
    const size_t length = strnlen(set, size);
    if (length + 1 < size) {
        set[length] = entry[0];
        set[length + 1] = '\0';
    }
    return _ListAdd(setting.hSubstitutions, &substitution, nullptr);
}

using PcSetCountFn = StatusCode (*)(CountryData *, uint64_t *);
using PcSetEntryFn = StatusCode (*)(CountryData *, uint64_t, char *, size_t);

// The substitutions of one kind: the key's lines when the key exists, else
// the country data's entries.
StatusCode PcSetReadSubstitutions(const PcSetSource &source, PostcodeSetting &setting, uint32_t kind, const char *key,
                                  PcSetCountFn countFn, PcSetEntryFn entryFn) {
    bool present = false;
    StatusCode status = PcSetForEachKeyLine(
        source, key, &present, [&](const char *line) { return PcSetAddSubstitution(setting, kind, line); });
    if (present || status != KT_OK || source.country == nullptr) return status;
    uint64_t count = 0;
    status = countFn(source.country, &count);
    for (uint64_t n = 0; status == KT_OK && n < count; ++n) {
        char entry[256];
        status = entryFn(source.country, n, entry, sizeof entry);
        if (status == KT_OK) status = PcSetAddSubstitution(setting, kind, entry);
    }
    return status;
}

// A format as the build assembles it: the record and its two texts.
struct PcSetFormatDraft {
    PostcodeFormat format;
    char lengthText[64];
    char elementText[kPcSetLineSize];
};

void PcSetStartDraft(PcSetFormatDraft &draft) {
    std::memset(&draft, 0, sizeof draft);
    draft.format.dwFull = 1;
    draft.format.dwElementCount = 1;
    draft.format.atElements[0] = OLT{KT_OBJ_POSTCODE, 0, 0};
    draft.format.dwCertified = 1;
    draft.format.dwNonCertified = 1;
}

StatusCode PcSetDraftFromCountry(CountryData *country, uint64_t index, PcSetFormatDraft &draft) {
    PostcodeFormat &f = draft.format;
    return KTCDF_GetPostcodeFormat(country, index, f.sPattern, sizeof f.sPattern, draft.lengthText,
                                   sizeof draft.lengthText, &f.dwMaxSubstitutions, &f.dwMaxMistakes,
                                   &f.dwMarkerLength, draft.elementText, sizeof draft.elementText, f.sOutput,
                                   sizeof f.sOutput, &f.dwCertified, &f.dwNonCertified, &f.dwMerged);
}

// One "keyword:value" line of a format key. Lines without a colon and
// unknown keywords change nothing.
void PcSetApplyFormatLine(PcSetFormatDraft &draft, const char *line) {
    const char *colon = std::strchr(line, ':');
    if (colon == nullptr) return;
    const std::string_view keyword(line, std::min<size_t>(static_cast<size_t>(colon - line), kPcSetKeywordMax));
    const char *value = colon + 1;
    PostcodeFormat &f = draft.format;
    if (keyword == "PAT") {
        KTStrCpyMax(f.sPattern, value, sizeof f.sPattern);
    } else if (keyword == "LEN") {
        KTStrCpyMax(draft.lengthText, value, sizeof draft.lengthText);
    } else if (keyword == "OLT") {
        KTStrCpyMax(draft.elementText, value, sizeof draft.elementText);
    } else if (keyword == "OUT") {
        KTStrCpyMax(f.sOutput, value, sizeof f.sOutput);
    } else if (keyword == "SUB") {
        f.dwMaxSubstitutions = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (keyword == "MIS") {
        f.dwMaxMistakes = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (keyword == "LOC") {
        f.dwMarkerLength = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (keyword == "MRG") {
        if (_StrICmp(value, "YES") == 0) f.dwMerged = 1;
    } else if (keyword == "CER") {
        if (_StrICmp(value, "CERTONLY") == 0) {
            f.dwCertified = 1;
            f.dwNonCertified = 0;
        } else if (_StrICmp(value, "NONCERTONLY") == 0) {
            f.dwCertified = 0;
            f.dwNonCertified = 1;
        }
    }
}

// The elements of the element text: its blank-separated specifiers, the
// first 32 kept. A text without specifiers keeps the default element.
StatusCode PcSetParseElements(const char *text, PostcodeFormat &format) {
    OLT elements[kPcSetMaxElements];
    uint32_t count = 0;
    const char *p = text;
    while (count < kPcSetMaxElements) {
        while (*p != '\0' && (gabyAsciiAttr[static_cast<unsigned char>(*p)] & KT_ATTR_SPACE) != 0) ++p;
        if (*p == '\0') break;
        const char *start = p;
        while (*p != '\0' && (gabyAsciiAttr[static_cast<unsigned char>(*p)] & KT_ATTR_SPACE) == 0) ++p;
        char specifier[kPcSetSpecifierMax + 1];
        const size_t length = std::min<size_t>(static_cast<size_t>(p - start), kPcSetSpecifierMax);
        std::memcpy(specifier, start, length);
        specifier[length] = '\0';
        uint32_t object = KT_CDF_NONE, level = KT_CDF_NONE, item = KT_CDF_NONE;
        KTCDF_ParseSpecifier(specifier, &object, &level, &item);
        if (object == KT_CDF_NONE || level == KT_CDF_NONE || item == KT_CDF_NONE) {
            return _ErrorSignal(KT_ERR_CDF_ELEMENT_RANGE, "TOK: Bad OLT restriction on postcode", 1);
        }
        elements[count++] = OLT{object, level, item};
    }
    if (count != 0) {
        std::memcpy(format.atElements, elements, count * sizeof(OLT));
        format.dwElementCount = count;
    }
    return KT_OK;
}

// Format i (from 0): the country data's format i when it has one, then
// what the key "PostcodeFormat<i+1>" names, field by field.
StatusCode PcSetBuildFormat(const PcSetSource &source, uint64_t index, uint64_t countryCount,
                            PcSetFormatDraft &draft) {
    PcSetStartDraft(draft);
    if (index < countryCount) {
        const StatusCode status = PcSetDraftFromCountry(source.country, index, draft);
        if (status != KT_OK) return status;
    }
    // "PostcodeFormat" and up to 20 digits.
    char key[40];
    std::snprintf(key, sizeof key, "PostcodeFormat%llu", static_cast<unsigned long long>(index + 1));
    bool present = false;
    bool started = false;
    const StatusCode status = PcSetForEachKeyLine(source, key, &present, [&](const char *line) {
        if (!started) {
            // A key that describes the format resets the mode switches.
            draft.format.dwCertified = draft.format.dwNonCertified = 1;
            draft.format.dwMerged = 0;
            started = true;
        }
        PcSetApplyFormatLine(draft, line);
        return KT_OK;
    });
    if (status != KT_OK) return status;
    if (!started && index >= countryCount) {
        return _ErrorSignal(KT_ERR_TOK_POSTCODE, "TOK: Custom postcode pattern doesn't exist", 1);
    }
    if (_StrICmp(draft.lengthText, "Partial") == 0) draft.format.dwFull = 0;
    else draft.format.dwFull = 1;
    if (draft.elementText[0] != '\0') return PcSetParseElements(draft.elementText, draft.format);
    return KT_OK;
}

StatusCode PcSetReadFormats(const PcSetSource &source, PostcodeSetting &setting) {
    uint64_t countryCount = 0;
    if (source.country != nullptr) {
        const StatusCode status = KTCDF_GetPostcodeFormatCount(source.country, &countryCount);
        if (status != KT_OK) return status;
    }
    const long wanted = KTIniGetLongEx(source.ini, source.section, "PostcodeFormats", static_cast<long>(countryCount));
    PcSetFormatDraft draft;
    for (long n = 0; n < wanted; ++n) {
        StatusCode status = PcSetBuildFormat(source, static_cast<uint64_t>(n), countryCount, draft);
        if (status == KT_OK) status = _ListAdd(setting.hFormats, &draft.format, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

using PcSetSwitchFn = StatusCode (*)(CountryData *, uint32_t *);

// A switch: the country data's value, then the key with that default.
StatusCode PcSetReadSwitch(const PcSetSource &source, const char *key, PcSetSwitchFn countryFn, uint32_t *out) {
    uint32_t value = 0;
    if (source.country != nullptr) {
        const StatusCode status = countryFn(source.country, &value);
        if (status != KT_OK) return status;
    }
    *out = KTIniGetBoolEx(source.ini, source.section, key, value != 0 ? 1 : 0) != 0 ? 1 : 0;
    return KT_OK;
}

// FRX: the premise suffixes that the four-character postcode rule looks
// for, copied once per instance so that the matcher scans them in place.
StatusCode PcSetCopyPremiseSuffixes(TokeniserInstance *instance) {
    if (instance->dwCountry != KT_ENGINE_COUNTRY_FRX || instance->hFrxPremiseSuffixes != nullptr ||
        instance->ptCountryData == nullptr) {
        return KT_OK;
    }
    uint64_t count = 0;
    StatusCode status = KTCDF_PremiseSuffixCount(instance->ptCountryData, &count);
    if (status != KT_OK) return status;
    HLIST list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create premise suffix list", 1);
    for (uint64_t n = 0; status == KT_OK && n < count; ++n) {
        char entry[257];
        status = KTCDF_GetPremiseSuffix(instance->ptCountryData, n, entry, sizeof entry);
        if (status == KT_OK) status = _ListAdd(list, entry, nullptr);
    }
    if (status != KT_OK) {
        KTListDelete(list);
        return status;
    }
    instance->hFrxPremiseSuffixes = list;
    return KT_OK;
}

StatusCode PcSetBuild(TokeniserInstance *instance, PostcodeSetting &setting) {
    const PcSetSource source{instance->hSettingsIni, instance->psSettingsSection, instance->ptCountryData};
    const PcSetIniScope scope(source.ini, TOKCountryStr(instance->dwCountry));

    setting.hSubstitutions = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(PostcodeSubstitution), nullptr);
    if (setting.hSubstitutions == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create postcode substitution list", 1);
    }
    StatusCode status = PcSetReadSubstitutions(source, setting, kPcSetKindAlpha, "PostcodeAlphaSubs",
                                               &KTCDF_GetPostcodeAlphaSubCount, &KTCDF_GetPostcodeAlphaSub);
    if (status != KT_OK) return status;
    status = PcSetReadSubstitutions(source, setting, kPcSetKindNumeric, "PostcodeNumericSubs",
                                    &KTCDF_GetPostcodeNumSubCount, &KTCDF_GetPostcodeNumSub);
    if (status != KT_OK) return status;

    if (KTIniGetStrEx(source.ini, source.section, "PostcodeSpacing", nullptr, setting.sSpacing,
                      sizeof setting.sSpacing) != 0) {
        KTNativeToAnsi(setting.sSpacing, setting.sSpacing, KT_STR_WHOLE);
    } else if (source.country != nullptr) {
        status = KTCDF_GetPostcodeSpacers(source.country, setting.sSpacing, sizeof setting.sSpacing);
        if (status != KT_OK) return status;
    }

    setting.hFormats = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(PostcodeFormat), nullptr);
    if (setting.hFormats == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to create postcode format list", 1);
    }
    status = PcSetReadFormats(source, setting);
    if (status == KT_OK) {
        status = PcSetReadSwitch(source, "PostcodeScanning", &KTCDF_GetPostcodeScanning, &setting.dwScanning);
    }
    if (status == KT_OK) {
        status = PcSetReadSwitch(source, "PostcodeFindMultiples", &KTCDF_GetPostcodeFindMultiples,
                                 &setting.dwFindMultiples);
    }
    if (status == KT_OK) {
        status = PcSetReadSwitch(source, "PostcodeScanAllTokensExact", &KTCDF_GetPostcodeScanAllTokens,
                                 &setting.dwScanAllTokensExact);
    }
    if (status == KT_OK) status = PcSetCopyPremiseSuffixes(instance);
    return status;
}

}  // namespace

StatusCode CreatePostcodeSettings(TokeniserInstance *ptInstance, PostcodeSetting *ptSetting) {
    DestroyPostcodeSetting(ptSetting);
    std::memset(ptSetting->sSpacing, 0, sizeof ptSetting->sSpacing);
    const StatusCode status = PcSetBuild(ptInstance, *ptSetting);
    if (status != KT_OK) DestroyPostcodeSetting(ptSetting);
    return status;
}

void DestroyPostcodeSetting(PostcodeSetting *ptSetting) {
    ptSetting->hFormats = KTListDelete(ptSetting->hFormats);
    ptSetting->hSubstitutions = KTListDelete(ptSetting->hSubstitutions);
    ptSetting->dwMade = 0;
    ptSetting->dwFindMultiples = ptSetting->dwScanning = ptSetting->dwScanAllTokensExact = 0;
    std::memset(ptSetting->sAlphaSubstitutes, 0, sizeof ptSetting->sAlphaSubstitutes);
    std::memset(ptSetting->sNumericSubstitutes, 0, sizeof ptSetting->sNumericSubstitutes);
}
