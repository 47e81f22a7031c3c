// Key lookup through a CountryData handle: the order of sections, language
// prefixes and version tags in which a country data key is probed.
#include "countrydata/cdf_lookup.h"

#include <cstdio>
#include <cstring>

#include "countrydata/cdf_key_index.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr const char *kVersionTags[] = {"V470", "V435", "V5", "V420", "V450", "V410", "V403", "V401", "V4", "V3"};

// Room for a key name as the ini layer looks it up (39 characters).
constexpr size_t kNameSize = KT_INI_PREFIX_SIZE;
constexpr size_t kSectionSize = KT_INI_SECTION_SIZE;

// One lookup in progress: the handle, the environment and the destination.
struct Probe {
    const CountryData *cd;
    HINI ini;
    char *buffer;
    size_t size;
};

// Reads one name from the section: true with the value in the destination,
// false with the destination untouched. A name the key index rules out is
// not looked for.
bool Read(const Probe &probe, const char *section, const char *name) {
    if (probe.cd != nullptr && probe.cd->ptKeyIndex != nullptr &&
        !MayHoldKey(probe.cd->ptKeyIndex, probe.ini, name)) {
        return false;
    }
    // The destination as its own default leaves it untouched on a miss.
    return KTIniGetStrEx(probe.ini, section, name, probe.buffer, probe.buffer, probe.size) == 1;
}

bool Versioned(const Probe &probe, const char *section, const char *prefix, const char *key, uint32_t flags) {
    char name[kNameSize];
    if ((flags & KT_CDF_LOOKUP_VERSIONS) != 0) {
        for (const char *tag : kVersionTags) {
            KTStrCpyMax(name, prefix, sizeof name);
            KTStrCatMax(name, tag, sizeof name);
            KTStrCatMax(name, key, sizeof name);
            if (Read(probe, section, name)) return true;
        }
    }
    KTStrCpyMax(name, prefix, sizeof name);
    KTStrCatMax(name, key, sizeof name);
    return Read(probe, section, name);
}

bool Multilingual(const Probe &probe, const char *section, const char *key, uint32_t flags) {
    const CountryData *cd = probe.cd;
    if ((flags & KT_CDF_LOOKUP_LANGUAGES) != 0) {
        // A caller without a language of its own (none, "044" or "001") has
        // an empty one: probing it would put the plain name before the
        // country data's own language.
        if (cd->bCallerLanguageOff == 0 && cd->sCallerLanguage[0] != '\0' &&
            Versioned(probe, section, cd->sCallerLanguage, key, flags)) {
            return true;
        }
        char language[16];
        std::snprintf(language, sizeof language, "%03d", static_cast<int>(cd->dwDataLanguage));
        if (Versioned(probe, section, language, key, flags)) return true;
    }
    return Versioned(probe, section, "", key, flags);
}

bool Sections(const Probe &probe, const char *key, uint32_t flags) {
    const CountryData *cd = probe.cd;
    const uint32_t variation = cd->dwCurrentVariation;
    if (variation != 0) {
        char section[kSectionSize];
        std::snprintf(section, sizeof section, "%s%u", cd->sDataId, variation);
        if (Multilingual(probe, section, key, flags)) return true;
    }
    if (!((flags & KT_CDF_LOOKUP_VARIATION_ONLY) != 0 && variation != 0) &&
        Multilingual(probe, cd->sDataId, key, flags)) {
        return true;
    }
    return (flags & KT_CDF_LOOKUP_VARIATION_ONLY) == 0 && std::strcmp(cd->sCountryCode, cd->sDataId) != 0 &&
           Multilingual(probe, cd->sCountryCode, key, flags);
}

// After a miss: the lookups passed over by the index would have failed and
// ended the walk over continuation lines, so end it as they would. A lookup
// without a key fails without scanning the text.
void EndMiss(HINI ini) {
    if (ini != nullptr) KTIniGetStrEx(ini, nullptr, nullptr, nullptr, nullptr, 0);
}

// After a miss of an inner step: the destination empty, as the ini layer's
// reads with an empty default leave it.
int InnerMiss(HINI ini, char *buffer, size_t size) {
    EndMiss(ini);
    if (buffer != nullptr && size != 0) buffer[0] = '\0';
    return 0;
}

}  // namespace

int GetCDFStr(const CountryData *cd, HINI ini, const char *section, const char *key, const char *defaultText,
              char *buffer, size_t size, uint32_t flags) {
    if (section != nullptr && section[0] != '\0') return KTIniGetStrEx(ini, section, key, defaultText, buffer, size);
    if (cd != nullptr && key != nullptr && Sections(Probe{cd, ini, buffer, size}, key, flags)) return 1;
    EndMiss(ini);
    if (buffer != nullptr && size != 0 && defaultText != buffer) {
        const size_t length = defaultText != nullptr ? strnlen(defaultText, size - 1) : 0;
        if (length != 0) std::memmove(buffer, defaultText, length);
        buffer[length] = '\0';
    }
    return 0;
}

int GetCDFStrMultilingual(const CountryData *cd, HINI ini, const char *section, const char *key, char *buffer,
                          size_t size, uint32_t flags) {
    if (cd != nullptr && key != nullptr && Multilingual(Probe{cd, ini, buffer, size}, section, key, flags)) return 1;
    return InnerMiss(ini, buffer, size);
}

int GetCDFStrVersioned(const CountryData *cd, HINI ini, const char *section, const char *prefix, const char *key,
                       char *buffer, size_t size, uint32_t flags) {
    if (key != nullptr && Versioned(Probe{cd, ini, buffer, size}, section, prefix != nullptr ? prefix : "", key, flags)) {
        return 1;
    }
    return InnerMiss(ini, buffer, size);
}

}  // namespace kt::cdf
