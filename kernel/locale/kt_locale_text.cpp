// Texts of the language resource file asked for through a Locale.
#include "kt_locale.h"
#include "kt_resource.h"
#include "kt_status_kernel.h"

namespace {

// Fetches resource texts by number or by code and turns the pointer that comes back into a status:
// null becomes KT_ERR_LOCALE_TEXT, anything else KT_OK. The pointer itself is not passed on to the
// caller. The Locale plays no part in the lookup, so a null one gives the same result.
StatusCode TextStatus(const char *text) { return text != nullptr ? KT_OK : KT_ERR_LOCALE_TEXT; }

}  // namespace

extern "C" KT_API StatusCode _LocaleResString(const Locale *ptLocale, ResModuleHandle xModule, uint32_t dwNumber,
                                              char *psBuffer, size_t nSize) {
    (void)ptLocale;
    return TextStatus(_ResStringX(xModule, dwNumber, psBuffer, nSize));
}

extern "C" KT_API StatusCode _LocaleResStringConcat(const Locale *ptLocale, ResModuleHandle xModule,
                                                    uint32_t dwNumber, char *psBuffer, size_t nSize) {
    (void)ptLocale;
    return TextStatus(_ResStringConcat(xModule, dwNumber, psBuffer, nSize));
}

extern "C" KT_API StatusCode _LocaleResLookup(const Locale *ptLocale, ResModuleHandle xModule, int iCode,
                                              char *psBuffer, size_t nSize) {
    (void)ptLocale;
    return TextStatus(_ResLookupX(xModule, iCode, psBuffer, nSize));
}
