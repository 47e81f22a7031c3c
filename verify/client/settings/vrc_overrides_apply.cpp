// The order in which the prefixed overrides are applied, and the
// character-set keys with the punctuation substitutes that close the
// overrides.
#include <cstring>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_settings.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_overrides.h"
#include "verify/client/settings/vrc_overrides_steps.h"
#include "verify/client/settings/vrc_settings_keys.h"

namespace kt::vrc {
namespace {

OverrideScope ScopeOf(VRCInstance &instance, const SettingsSource &source, char *userChars, size_t userCharsSize) {
    return OverrideScope{instance.ptCountryData, source, instance.tSettings,
                         _StrICmp(DataIdOf(instance), "FRX") == 0, userChars, userCharsSize};
}

// Reads a character-set key and reduces it to the punctuation characters
// not in exclusions, noting them in the user characters. True when the key
// is present and a character remains (in value).
bool ReadCharacterSet(const SettingsSource &source, const char *key, const char *exclusions, char *userChars,
                      size_t userCharsSize, char (&value)[kOverrideLineSize]) {
    if (source.Text(key, nullptr, value, sizeof value) == 0 || value[0] == '\0') return false;
    return ProcessUserChars(userChars, userCharsSize, value, exclusions) != 0;
}

// One character set of the record: the Replace key's characters replace
// it; when it did not apply, the Add key's characters are appended. The set
// holds at most its field's size - 1 characters.
void EditCharacterSet(const SettingsSource &source, const char *replaceKey, const char *replaceExclusions,
                      const char *addKey, const kt::String &addExclusions, char *set, size_t setSize,
                      char *userChars, size_t userCharsSize) {
    char value[kOverrideLineSize];
    if (ReadCharacterSet(source, replaceKey, replaceExclusions, userChars, userCharsSize, value)) {
        KTStrCpyMax(set, value, setSize);
        return;
    }
    if (ReadCharacterSet(source, addKey, addExclusions.c_str(), userChars, userCharsSize, value)) {
        KTStrCatMax(set, value, setSize);
    }
}

}  // namespace

StatusCode ApplyPrefixedOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection, char *psUserChars,
                                  size_t nUserCharsSize) {
    const SettingsSource source(hSettings, psSection);
    const OverrideScope scope = ScopeOf(*ptInstance, source, psUserChars, nUserCharsSize);
    ApplyCountryCloseOverrides(scope);
    StatusCode status = ApplyRuleOverrides(scope);
    if (status == KT_OK) status = ApplyScoringOverrides(scope);
    if (status == KT_OK) status = ApplyEquivRuleOverrides(scope);
    if (status == KT_OK) status = ApplyFilterOverrides(scope);
    if (status == KT_OK) status = ApplyUnfilteredAndPartialOverrides(scope);
    if (status == KT_OK) status = ApplyWordListOverrides(scope);
    return status;
}

StatusCode ApplyCharacterSetOverrides(VRCInstance *ptInstance, HINI hSettings, const char *psSection,
                                      char *psUserChars, size_t nUserCharsSize) {
    const SettingsSource source(hSettings, psSection);
    VerifySettings &s = ptInstance->tSettings;
    const bool australia = _StrICmp(DataIdOf(*ptInstance), "AUS") == 0;
    const bool certified = s.bCertification != 0;
    if (!(australia && certified)) {
        EditCharacterSet(source, "ReplaceRangeItems", nullptr, "AddRangeItems", s.sDataRangeItems, s.sRangeItems,
                         sizeof s.sRangeItems, psUserChars, nUserCharsSize);
    }
    if (australia && !certified) {
        // Range items are dropped from the added flat-unit characters
        // before anything is noted.
        EditCharacterSet(source, "ReplaceFlatUnitItems", s.sRangeItems, "AddFlatUnitItems",
                         kt::String(s.sRangeItems) + s.sFlatUnitItems, s.sFlatUnitItems, sizeof s.sFlatUnitItems,
                         psUserChars, nUserCharsSize);
    }
    if (australia) {
        EditCharacterSet(source, "ReplaceInputElementSeperators", nullptr, "AddInputElementSeperators",
                         s.sInputElementSeperators, s.sInputElementSeperators, sizeof s.sInputElementSeperators,
                         psUserChars, nUserCharsSize);
    }
    // Every punctuation character a user entry or set named stands for
    // itself in the country data.
    const size_t count = strnlen(psUserChars, nUserCharsSize);
    for (size_t i = 0; i < count; ++i) {
        const char text[2] = {psUserChars[i], '\0'};
        const StatusCode status =
            KTCDF_AddSubstitute(ptInstance->ptCountryData, static_cast<unsigned char>(psUserChars[i]), text);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::vrc
