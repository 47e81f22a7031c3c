// Value forms and lookup modes of the verification settings keys.
#include "verify/client/settings/vrc_settings_lookup.h"

#include "kt_string.h"

namespace kt::vrc {

// Wraps one ini environment and section: the lookup methods set which key forms are tried, and the
// value methods then read under that mode. The mode and prefix live in the environment, so they
// hold for later reads until changed.
void SettingsSource::LookupPlain() const {
    KTIniModeEx(hIni_, 0);
    KTIniKeyPrefixEx(hIni_, nullptr);
}

void SettingsSource::LookupBoth(const char *psPrefix) const {
    KTIniModeEx(hIni_, KT_INI_PLAIN_KEY);
    KTIniKeyPrefixEx(hIni_, psPrefix);
}

// Keeps the prefix already set, so LookupBoth must have supplied it before.
void SettingsSource::LookupPrefixed() const { KTIniModeEx(hIni_, 0); }

uint32_t SettingsSource::YesNo(const char *psKey, uint32_t bDefault) const {
    return KTIniGetBoolEx(hIni_, psSection_, psKey, bDefault != 0 ? 1 : 0) != 0 ? 1u : 0u;
}

int64_t SettingsSource::Number(const char *psKey, int64_t iDefault) const {
    return KTIniGetLongEx(hIni_, psSection_, psKey, static_cast<long>(iDefault));
}

char SettingsSource::Letter(const char *psKey, const char *psDefault) const {
    // Two bytes cut the value to its first character; an empty value returns NUL.
    char value[2] = {};
    KTIniGetStrEx(hIni_, psSection_, psKey, psDefault, value, sizeof value);
    return static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(value[0])]);
}

int SettingsSource::Text(const char *psKey, const char *psDefault, char *psBuffer, size_t nSize) const {
    return KTIniGetStrEx(hIni_, psSection_, psKey, psDefault, psBuffer, nSize);
}

}  // namespace kt::vrc
