// A component's Locale: made as a copy of the default locale, freed by its
// owner, and its OEM code page.
#include "kt_general.h"
#include "kt_locale.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

// Hands out heap copies of gtDefaultLocale and reads or sets the code page in them. A copy shares
// the LocaleTable entries it points to, so destroying it frees the structure alone. Without a
// Locale the code page is gdwOemCodePageId, and the diacritics flag is then tested in that global
// value.
extern "C" KT_API StatusCode _LocaleCreate(Locale **pptLocale) {
    if (pptLocale == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "_LocaleCreate", 1);
    auto *locale = static_cast<Locale *>(_AllocFixed(0, sizeof(Locale)));
    *pptLocale = locale;
    // The null is already stored in *pptLocale, so the caller keeps no stale pointer.
    if (locale == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "_LocaleCreate", 1);
    *locale = gtDefaultLocale;
    return KT_OK;
}

extern "C" KT_API void _LocaleDestroy(Locale **pptLocale) {
    if (pptLocale == nullptr) return;
    KTFreeFixed(*pptLocale);
    *pptLocale = nullptr;
}

extern "C" KT_API void _LocaleSetOemCodePage(Locale *ptLocale, CodePageId dwCodePage) {
    if (ptLocale != nullptr) ptLocale->dwOemCodePage = dwCodePage;
}

extern "C" KT_API CodePageId _LocaleGetOemCodePage(const Locale *ptLocale) {
    return ptLocale != nullptr ? ptLocale->dwOemCodePage : gdwOemCodePageId;
}

extern "C" KT_API int _LocaleGetOemStripDiacritics(const Locale *ptLocale) {
    return (_LocaleGetOemCodePage(ptLocale) & KT_CP_STRIP_DIACRITICS) != 0 ? 1 : 0;
}
