/* Locales and locale collation: a Locale names the collation by which a
 * component orders texts for users of one language and country, and the
 * OEM code page in which the host works. Locales are found by codes such as
 * "fr", "fr-CA", "fra_CAN" or a three-digit language number ("033") in the
 * locale data file "ktlcl.dat" of the program directory.
 *
 * Collation entries are loaded once per locale and shared by every Locale
 * that uses them; they live until LocaleShutdown. A Locale is used by one
 * thread at a time; KTLocaleStringCompare takes no lock. */
#ifndef KT_LOCALE_H
#define KT_LOCALE_H

#include "kt_base.h"
#include "kt_resource.h"
#include "kt_string.h"

KT_BEGIN_DECLS

/* One entry of the process-wide list of loaded locales (opaque). */
typedef struct LocaleTable LocaleTable;

/* A component's locale, owned by its creator. A NULL collation entry, or
 * one without a table, compares plainly (the locale "C"). */
typedef struct Locale {
    LocaleTable *ptLanguage;     /* language entry, or NULL */
    LocaleTable *ptCollation;    /* collation entry, or NULL */
    CodePageId   dwOemCodePage;  /* the host's OEM code page */
} Locale;

/* Parts of a locale: flags of _LocaleSetLang, `which` of _LocaleGetLang. */
#define KT_LOCALE_LANGUAGE   0x1u
#define KT_LOCALE_COLLATION  0x2u

/* Flags of KTLocaleStringCompare. */
#define KT_LOCALE_CMP_IGNORE_CASE 0x1u /* plain: case-insensitive; collated: level 2 left out */
#define KT_LOCALE_CMP_NO_LEVEL1   0x2u /* collated: level 1 (accents) left out */

/* The default locale, built by LocaleStartup; new Locales copy it. */
KT_API extern Locale gtDefaultLocale;

/* Builds gtDefaultLocale from the application-section keys "Locale" and
 * "LocaleCollation" (default "C") and gdwOemCodePageId. A collation that
 * cannot be found or loaded leaves the default comparing plainly; its
 * status is still returned: 0, KT_ERR_LOCALE_FILE_OPEN,
 * KT_ERR_LOCALE_FILE_BAD, KT_ERR_READ_SEEK or KT_ERR_NO_MEMORY. */
KT_API StatusCode LocaleStartup(void);
/* Frees every loaded collation and the locale tables; gtDefaultLocale is
 * cleared. Locales made before are no longer usable. */
KT_API void LocaleShutdown(void);

/* A new Locale copied from gtDefaultLocale in *pptLocale: 0, or NULL stored
 * and KT_ERR_NO_MEMORY signalled. */
KT_API StatusCode _LocaleCreate(Locale **pptLocale);
/* Frees the Locale (NULL is ignored) and clears the pointer. */
KT_API void _LocaleDestroy(Locale **pptLocale);

/* Chooses the parts named by dwFlags (KT_LOCALE_LANGUAGE,
 * KT_LOCALE_COLLATION) by locale code; "C" (any case) stands for no locale.
 * Gives 0, KT_ERR_LOCALE_UNKNOWN (not signalled) for a code that names no
 * locale, or the status of loading the file; a collation that fails to
 * load leaves the Locale comparing plainly. */
KT_API StatusCode _LocaleSetLang(Locale *ptLocale, uint32_t dwFlags, const char *psCode);
/* Writes the code of part dwWhich into psBuffer (nSize bytes): the
 * two-letter language code when nSize exceeds 2, then '-' and the
 * two-letter country code as far as room remains; "C" for a part without a
 * locale; an empty text for any other dwWhich. Gives 0. */
KT_API StatusCode _LocaleGetLang(const Locale *ptLocale, uint32_t dwWhich, char *psBuffer, size_t nSize);
/* The language name or the country name of the locale that psCode names,
 * cut to nSize - 1 characters. 0, KT_ERR_LOCALE_UNKNOWN, or the status of
 * loading the file. */
KT_API StatusCode _LanguageName(const char *psCode, char *psBuffer, size_t nSize);
KT_API StatusCode _CountryName(const char *psCode, char *psBuffer, size_t nSize);

KT_API void _LocaleSetOemCodePage(Locale *ptLocale, CodePageId dwCodePage);
KT_API CodePageId _LocaleGetOemCodePage(const Locale *ptLocale);
/* 1 when the Locale's OEM code page has KT_CP_STRIP_DIACRITICS, else 0. */
KT_API int _LocaleGetOemStripDiacritics(const Locale *ptLocale);

/* Texts of the language resource file for a Locale (the Locale does not
 * change them): _ResStringX, _ResStringConcat and _ResLookupX into psBuffer
 * (nSize bytes). 0, or KT_ERR_LOCALE_TEXT (not signalled) when those give
 * NULL. */
KT_API StatusCode _LocaleResString(const Locale *ptLocale, ResModuleHandle xModule, uint32_t dwNumber,
                                   char *psBuffer, size_t nSize);
KT_API StatusCode _LocaleResStringConcat(const Locale *ptLocale, ResModuleHandle xModule, uint32_t dwNumber,
                                         char *psBuffer, size_t nSize);
KT_API StatusCode _LocaleResLookup(const Locale *ptLocale, ResModuleHandle xModule, int iCode, char *psBuffer,
                                   size_t nSize);

/* Orders text a against text b by the Locale's collation: negative, 0 or
 * positive. dwLength bounds both texts (KT_STR_WHOLE: whole texts). An
 * empty text orders before any other. Without a collation (or a NULL
 * Locale) the texts compare byte by byte as unsigned codes, or with
 * _StrICmp / _StrNICmp under KT_LOCALE_CMP_IGNORE_CASE, and that
 * comparison's result is given; with one the result is -1, 0 or 1. */
KT_API int KTLocaleStringCompare(const Locale *ptLocale, uint32_t dwFlags, const char *psA, const char *psB,
                                 uint32_t dwLength);

KT_END_DECLS

#endif
