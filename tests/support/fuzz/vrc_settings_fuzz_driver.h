// The fuzz driver of the verification settings, shared by the fuzz target
// and the replay of its seed corpus. Input: one control byte, then ini text.
// Control byte: bits 0-1 the data id (0 GBR, 1 USA, 2 AUS, 3 FRX), bit 2
// interactive verification, bit 3 a separate layout ini, bit 4 no data
// language (the item-name check runs for batch cleaning). The text is the
// session's ini; with a separate layout ini, the text after its first NUL
// byte is the layout ini. The section of the session is "Layout1"; the
// country data is a fixed small model per data id with premise retention
// rules, premise patterns, range items, the word lists the overrides edit
// (the French ones for FRX), NonCertifiedMode (USA), secondary-information
// definitions (AUS) and one suppression set "SUP" with subset "MV".
// Checked: the status is one CreateSettings may answer (-4343 only for USA
// batch cleaning; country data statuses from the overrides); mapped values
// stay in their ranges; texts end within their fields; the character sets
// hold at most 95 characters, each of the user punctuation set or of the
// data set's range items; every forced conversion is a source and a target; the
// buffers match their counts; both environments are left in mode 0 with the
// data id as key prefix; DestroySettings leaves the record's owned pointers
// null (leaks are the sanitizer's to find).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "support/datasets/vrc_suppression_sets.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_settings.h"

namespace kt::test {
namespace vrc_settings_fuzz {

inline constexpr const char *kDataIds[] = {"GBR", "USA", "AUS", "FRX"};

// The fixed country data of a data id.
inline std::string SettingsFuzzCountry(const char *dataId) {
    std::string text = std::string("[") + dataId +
                       "]\nCountryName=Test\nComment=Standard\nDefaultItemOrder=S11 S12 L11\nAddressLineCount=1\n"
                       "StreetLevels=1,2\n+Name,Type\nPlaceLevels=1,1\n+Town\n"
                       "PremiseRetentionCount=2\nPremiseRetention1=PAT:<N><A>\n+OUT:x\n"
                       "PremiseRetention2=PAT:<N>\n+SPL:x\n+CAP:1,2\nPremisePatterns=N*A\n+NA\n"
                       "RangeItems=-\nStreetDesc=ROAD,RD\nPremise=FLAT,FLT\nPremiseSuffix=A,A\nTitle=MR,M\n"
                       "CareOf=CO\nSurnamePrefix=VAN\nPostfix=JR\nScoreAbbreviations=S11\nEquivalences=A,B\n";
    if (std::strcmp(dataId, "FRX") == 0) {
        text += "LieuDitDesc=CHEMIN,CHE\nIndustrialArea=ZONE,ZI\nNonPAFDesc=X,Y\nLine2SubPremKeywords=BAT,BAT\n"
                "Line3SubPremKeywords=ESC,ESC\n";
    }
    if (std::strcmp(dataId, "USA") == 0) text += "NonCertifiedMode=Y\n";
    if (std::strcmp(dataId, "AUS") == 0) text += "SecondaryInfo=F,N,UNIT,FLAT\n+L,O,LEVEL,LVL\n+L,S,GROUND FLOOR\n";
    return text;
}

// An ini environment over a text, closed with its scope.
class FuzzIni {
public:
    explicit FuzzIni(std::string_view text) {
        kt::ini::ResetEnv(&env_);
        ok_ = kt::ini::LoadText(&env_, text) == KT_OK;
    }
    ~FuzzIni() { KTIniCloseEx(&env_); }
    FuzzIni(const FuzzIni &) = delete;
    FuzzIni &operator=(const FuzzIni &) = delete;
    bool ok() const { return ok_; }
    HINI get() { return &env_; }

private:
    IniEnv env_{};
    bool ok_ = false;
};

inline bool Ends(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

inline bool LeftInModeZero(HINI ini, const char *dataId) {
    return ini->dwMode == 0 && std::strcmp(ini->sKeyPrefix, dataId) == 0;
}

inline bool StatusIsKnown(StatusCode status, const char *dataId, bool interactive) {
    if (status == KT_ERR_VRC_DPV_COMPATIBILITY) return std::strcmp(dataId, "USA") == 0 && !interactive;
    // The country data's setters and lists, passed on by the overrides.
    if (status <= KT_ERR_CDF_SPECIAL_ABBREV && status >= KT_ERR_CDF_RULE_LIST) return true;
    if (status == KT_ERR_INDEX_PAST_END || status == KT_ERR_LIST_DUPLICATE) return true;
    // -8709: a bad Suppression value in suppression mode.
    return status == KT_OK || status == KT_ERR_NO_MEMORY || status == KT_ERR_VRC_COUNTRY_NOT_SUPPORTED ||
           status == KT_ERR_VRC_SETTING_INVALID;
}

// At most 95 characters, each of the user punctuation set or of the data
// set's range items.
inline bool CharacterSetValid(const char *set, size_t size, const char *dataRangeItems) {
    if (!Ends(set, size) || std::strlen(set) > 95) return false;
    for (const char *p = set; *p != '\0'; ++p) {
        if (std::strchr("%&()+'-./:;@\\^_|~#", *p) == nullptr && std::strchr(dataRangeItems, *p) == nullptr) {
            return false;
        }
    }
    return true;
}

inline bool ValuesInRange(const VerifySettings &s) {
    if (s.dwCleaningAction > KT_VRC_CLEAN_SUPPRESS || s.dwRuleEval > 2 || s.dwSearchLevel > 2 ||
        s.dwRetainPremise > 3) {
        return false;
    }
    if (!Ends(s.sDPVLibName, sizeof s.sDPVLibName) ||
        !Ends(s.sStandardizedOutputFile, sizeof s.sStandardizedOutputFile) ||
        !Ends(s.sDataRangeItems, sizeof s.sDataRangeItems) ||
        !CharacterSetValid(s.sRangeItems, sizeof s.sRangeItems, s.sDataRangeItems) ||
        !CharacterSetValid(s.sFlatUnitItems, sizeof s.sFlatUnitItems, "") ||
        !CharacterSetValid(s.sInputElementSeperators, sizeof s.sInputElementSeperators, "")) {
        return false;
    }
    if ((s.dwForceConversionCount == 0) != (s.ppsForceConversion == nullptr)) return false;
    for (uint32_t i = 0; i < s.dwForceConversionCount; ++i) {
        const char *entry = s.ppsForceConversion[i];
        if (entry == nullptr || std::strlen(entry) > 255 || std::strlen(entry + std::strlen(entry) + 1) > 255) {
            return false;
        }
    }
    for (uint32_t i = 0; i < s.dwPremisePatternCount; ++i) {
        if (s.ppsPremisePatterns == nullptr || !Ends(s.ppsPremisePatterns[i], kVrcItemTextSize)) return false;
    }
    return true;
}

inline bool Released(const VerifySettings &s) {
    return s.ppsForceConversion == nullptr && s.ptSecInfoResources == nullptr && s.ptPremiseRetention == nullptr &&
           s.ppsPremisePatterns == nullptr && s.tRetentionState.ppsCaptures == nullptr &&
           s.tRetentionState.ppsSubTokenTexts == nullptr && s.ptResourceLists == nullptr;
}

}  // namespace vrc_settings_fuzz

// True when CreateSettings over the input kept the invariants. The library
// must be started.
inline bool DriveVrcSettings(const uint8_t *data, size_t size) {
    using namespace vrc_settings_fuzz;
    if (size == 0) return true;
    const uint8_t control = data[0];
    const char *dataId = kDataIds[control & 3u];
    const bool interactive = (control & 4u) != 0;
    const bool separate = (control & 8u) != 0;
    const char *language = (control & 16u) != 0 ? nullptr : "ENG";
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    std::string_view layoutText;
    if (separate) {
        const size_t nul = text.find('\0');
        if (nul != std::string_view::npos) {
            layoutText = text.substr(nul + 1);
            text = text.substr(0, nul);
        }
    }

    CountryData *country = nullptr;
    {
        FuzzIni cdf(SettingsFuzzCountry(dataId));
        if (!cdf.ok() || kt::cdf::CreateCountryData(&country, cdf.get(), dataId, language, KT_CDF_CREATE_VERIFY,
                                                    nullptr) != KT_OK) {
            return false;
        }
        if (kt::cdf::LoadBatchSpecials(country, cdf.get(), "") != KT_OK ||
            StoreVrcSupprSets(country, {VrcSupprSetWithRules("SUP", 1, {"MV"})}) != KT_OK) {
            KTCDF_Delete(country);
            return false;
        }
    }
    bool ok = false;
    {
        FuzzIni settings(text);
        FuzzIni layout(layoutText);
        auto instance = std::make_unique<VRCInstance>();
        if (settings.ok() && layout.ok()) {
            instance->ptCountryData = country;
            instance->hIni = settings.get();
            instance->hSettingsIni = separate ? layout.get() : nullptr;
            instance->psSection = "Layout1";
            instance->psCountryCode = dataId;
            KTStrCpyMax(instance->sDataId, dataId, sizeof instance->sDataId);
            instance->bInteractive = interactive ? 1 : 0;
            const uint32_t tracing = gdwTracing;
            const StatusCode status = kt::vrc::CreateSettings(instance.get());
            gdwTracing = tracing;
            ok = StatusIsKnown(status, dataId, interactive) && ValuesInRange(instance->tSettings);
            // The item-name check fails before any environment is touched,
            // a bad Suppression value before the data id becomes the prefix.
            if (status != KT_ERR_VRC_COUNTRY_NOT_SUPPORTED && status != KT_ERR_VRC_SETTING_INVALID) {
                ok = ok && LeftInModeZero(settings.get(), dataId) &&
                     (!separate || LeftInModeZero(layout.get(), dataId));
            }
            kt::vrc::DestroySettings(&instance->tSettings);
            ok = ok && Released(instance->tSettings);
        }
    }
    KTCDF_Delete(country);
    return ok;
}

}  // namespace kt::test
