// The lookup state of an ini environment: key prefix, mode bits, the
// current section, and pushing a whole environment aside and back.
#include <algorithm>
#include <cstring>

#include "kernel/ini/kt_ini_internal.h"

extern "C" KT_API void KTIniKeyPrefixEx(HINI hIni, const char *psPrefix) {
    if (hIni == nullptr) return;
    const size_t length = psPrefix != nullptr ? strnlen(psPrefix, kt::ini::kKeyMax) : 0;
    if (length != 0) std::memcpy(hIni->sKeyPrefix, psPrefix, length);
    hIni->sKeyPrefix[length] = '\0';
}

// A change of the section-matching bit drops the current section, which was
// found under the other rule.
extern "C" KT_API uint32_t KTIniModeEx(HINI hIni, uint32_t dwMode) {
    if (hIni == nullptr) return 0;
    const uint32_t previous = hIni->dwMode;
    if (((previous ^ dwMode) & KT_INI_EXACT_SECTIONS) != 0) kt::ini::DropSection(hIni);
    hIni->dwMode = dwMode;
    return previous;
}

extern "C" KT_API int KTIniFindSectionEx(HINI hIni, const char *psSection) {
    return hIni != nullptr && kt::ini::FindSection(hIni, psSection) ? 1 : 0;
}

extern "C" KT_API int KTIniCurrentSectionEx(HINI hIni, char *psBuffer, size_t nSize) {
    if (hIni == nullptr || hIni->psSection == nullptr) {
        if (psBuffer != nullptr && nSize != 0) psBuffer[0] = '\0';
        return 0;
    }
    const std::string_view header(hIni->psSection, static_cast<size_t>(hIni->psHeaderEnd - hIni->psSection));
    if (psBuffer != nullptr && nSize != 0) {
        const size_t length = std::min(header.size(), nSize - 1);
        std::memcpy(psBuffer, header.data(), length);
        psBuffer[length] = '\0';
    }
    return 1;
}

extern "C" KT_API void KTIniPushEnvEx(IniEnv *ptRecord, HINI hIni, int bClear) {
    if (ptRecord == nullptr || hIni == nullptr) return;
    kt::ini::DropSection(hIni);
    std::memcpy(ptRecord, hIni, sizeof *ptRecord);
    if (bClear) std::memset(hIni, 0, sizeof *hIni);
}

extern "C" KT_API void KTIniPopEnvEx(const IniEnv *ptRecord, HINI hIni) {
    if (ptRecord == nullptr || hIni == nullptr || ptRecord == hIni) return;
    std::memcpy(hIni, ptRecord, sizeof *hIni);
    kt::ini::DropSection(hIni);
}
