// Reading the verification settings keys from one ini environment and
// section: the value forms (yes/no, number, letter, text) and the switch of
// the environment between plain, "both" and prefixed key lookup.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_ini.h"

namespace kt::vrc {

// An environment and the section its keys are read from. Every lookup falls
// back to section "KTDefault" when the key is missing (the kernel's rule).
class SettingsSource {
public:
    SettingsSource(HINI hIni, const char *psSection) : hIni_(hIni), psSection_(psSection) {}

    HINI Ini() const { return hIni_; }
    const char *Section() const { return psSection_; }

    // Plain keys: mode 0, no key prefix.
    void LookupPlain() const;
    // The key behind the prefix, then the key as named (mode 4).
    void LookupBoth(const char *psPrefix) const;
    // Only the key behind the prefix already set (mode 0, prefix kept).
    void LookupPrefixed() const;

    // 1 for a value beginning 1, T, Y or "On"; the default when missing.
    uint32_t YesNo(const char *psKey, uint32_t bDefault) const;
    // Decimal, 0x hexadecimal or 'c; a value that does not parse is 0.
    int64_t Number(const char *psKey, int64_t iDefault) const;
    // The first character of the value (default when missing) upper-cased
    // through the ANSI table; 0 for an empty value.
    char Letter(const char *psKey, const char *psDefault) const;
    // The value cut to nSize - 1 characters, or the default. Gives 1 when
    // the key was found.
    int Text(const char *psKey, const char *psDefault, char *psBuffer, size_t nSize) const;

private:
    HINI hIni_;
    const char *psSection_;
};

}  // namespace kt::vrc
