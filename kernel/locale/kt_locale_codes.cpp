// Locale codes: three-digit language numbers, matching a code such as "fr",
// "fr-CA" or "fra_CAN" against the locale table, and the texts of a locale
// (its code, language name and country name).
#include <cstring>

#include "kernel/locale/kt_locale_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kt_locale.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::locale {
namespace {

// Pairs a number, written as text, with the locale code it stands for; the code may name a
// language alone or a language with its country.
struct LanguageNumber {
    const char *number;
    const char *code;
};

// Numbers are compared as whole strings, so the leading zeros count: "033" becomes "fr", while
// "33" is not found and goes on unchanged as a code.
constexpr LanguageNumber kLanguageNumbers[] = {
    {"044", "en-gb"}, {"001", "en-us"}, {"031", "nl"}, {"033", "fr"}, {"034", "es"},
    {"039", "it"},    {"045", "da"},    {"046", "sv"}, {"047", "no"}, {"049", "de"},
    {"351", "pt"},    {"354", "is"},    {"358", "fi"},
};

// The rest of code after a language code that it begins with (ignoring case
// and accents), or NULL. An empty code in the file matches nothing.
const char *AfterCode(const char *code, const char *fileCode) {
    const size_t n = std::strlen(fileCode);
    // Without the test for n == 0 an empty table code would count as a prefix of every code.
    if (n == 0 || KTStrNICmpAnsi(code, fileCode, n) != 0) return nullptr;
    return code + n;
}

bool SameCode(const char *code, const char *fileCode) {
    // Unlike AfterCode this compares whole texts, so "CA" does not accept "CAN". The test for an
    // empty table code keeps "fr-", whose rest is empty, from matching a country without a code.
    return fileCode[0] != '\0' && KTStrICmpAnsi(code, fileCode) == 0;
}

// Copies text, cut to the buffer; nothing for a size of 0.
void CopyOut(char *buffer, size_t size, const char *text) {
    if (buffer != nullptr && size != 0) KTStrCpyMax(buffer, text, size);
}

// The record that code names, or a status: KT_ERR_LOCALE_UNKNOWN when none.
StatusCode NamedLocale(const char *code, const LocaleRecord **record, const LocaleTables **tables) {
    // FindLocale takes ghLocaleLock again while the callers here already hold it, so the lock must
    // let one thread enter it more than once. After success the tables are loaded, which
    // LoadedTables relies on.
    StatusCode status = FindLocale(code, record);
    if (status != KT_OK) return status;
    if (*record == nullptr) return KT_ERR_LOCALE_UNKNOWN;
    *tables = LoadedTables();
    return KT_OK;
}

}  // namespace

// Gives either a constant from the table or the caller's own pointer, so the result lives no
// longer than code does. code must not be NULL.
const char *LanguageNumberCode(const char *code) {
    for (const LanguageNumber &entry : kLanguageNumbers) {
        if (std::strcmp(code, entry.number) == 0) return entry.code;
    }
    return code;
}

// The record's indexes are used unchecked: ParseLocaleTables has verified them for real records,
// but the end record with its kNoIndex indexes must not be passed.
bool MatchLocaleCode(const LocaleTables &tables, const LocaleRecord &record, const char *code) {
    const LocaleLanguage &language = tables.languages[record.language];
    const LocaleCountry &country = tables.countries[record.country];
    // The longer code goes first: for "fra_CAN" the prefix "fr" would leave "a_CAN", which has no
    // separator and fails, while "fra" leaves "_CAN". For "fr-CA" the three-letter try fails and
    // "fr" leaves "-CA".
    const char *rest = AfterCode(code, language.code3);
    if (rest == nullptr) rest = AfterCode(code, language.code2);
    if (rest == nullptr) return false;
    // A language alone matches each of its locales, so the order of the file decides which one
    // FindLocale gives.
    if (*rest == '\0') return true;
    if (*rest != '-' && *rest != '_') return false;
    ++rest;
    return SameCode(rest, country.code3) || SameCode(rest, country.code2);
}

StatusCode FindLocale(const char *code, const LocaleRecord **out) {
    *out = nullptr;
    char cut[kCodeMax + 1];
    // The number is translated before the cut to kCodeMax characters, so "fra_CANADA" is looked up
    // as "fra_CAN". NULL becomes an empty code, which matches nothing and ends as KT_OK with *out
    // NULL.
    KTStrCpyMax(cut, LanguageNumberCode(code != nullptr ? code : ""), sizeof cut);
    LibraryLockGuard guard(&ghLocaleLock);
    const LocaleTables *tables = nullptr;
    StatusCode status = AcquireTables(&tables);
    if (status != KT_OK) return status;
    // The bound is localeCount and not the end record, whose indexes would reach outside the
    // tables.
    for (uint16_t i = 0; i < tables->localeCount; ++i) {
        if (MatchLocaleCode(*tables, tables->locales[i], cut)) {
            *out = &tables->locales[i];
            break;
        }
    }
    return KT_OK;
}

}  // namespace kt::locale

using namespace kt::locale;

extern "C" KT_API StatusCode _LocaleGetLang(const Locale *ptLocale, uint32_t dwWhich, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return KT_OK;
    // Emptied before dwWhich is checked, so an unknown selector still leaves a terminated text.
    psBuffer[0] = '\0';
    if (dwWhich != KT_LOCALE_LANGUAGE && dwWhich != KT_LOCALE_COLLATION) return KT_OK;
    const LocaleTable *entry = nullptr;
    if (ptLocale != nullptr) entry = dwWhich == KT_LOCALE_LANGUAGE ? ptLocale->ptLanguage : ptLocale->ptCollation;
    kt::LibraryLockGuard guard(&ghLocaleLock);
    const LocaleTables *tables = LoadedTables();
    const LocaleRecord *record = entry != nullptr ? entry->ptLocale : nullptr;
    // The name "C" stands for no Locale, an entry without a record, and tables that are not
    // loaded.
    if (record == nullptr || tables == nullptr) {
        CopyOut(psBuffer, nSize, "C");
        return KT_OK;
    }
    const char *language = tables->languages[record->language].code2;
    const char *country = tables->countries[record->country].code2;
    size_t at = 0;
    // For "fr-CA" a size of 6 holds everything, 4 or 5 gives "fr-", 3 gives "fr", and less leaves
    // the text empty; a country code is never cut in half.
    if (nSize > 2) {
        KTStrCpyMax(psBuffer, language, nSize);
        at = std::strlen(psBuffer);
        if (at + 1 < nSize) {
            psBuffer[at++] = '-';
            psBuffer[at] = '\0';
            if (at + std::strlen(country) < nSize) KTStrCpyMax(psBuffer + at, country, nSize - at);
        }
    }
    return KT_OK;
}

extern "C" KT_API StatusCode _LanguageName(const char *psCode, char *psBuffer, size_t nSize) {
    // Cleared first, so that a failed lookup leaves an empty name beside its status.
    CopyOut(psBuffer, nSize, "");
    kt::LibraryLockGuard guard(&ghLocaleLock);
    const LocaleRecord *record = nullptr;
    const LocaleTables *tables = nullptr;
    StatusCode status = NamedLocale(psCode, &record, &tables);
    if (status == KT_OK) CopyOut(psBuffer, nSize, tables->languages[record->language].name);
    return status;
}

extern "C" KT_API StatusCode _CountryName(const char *psCode, char *psBuffer, size_t nSize) {
    CopyOut(psBuffer, nSize, "");
    kt::LibraryLockGuard guard(&ghLocaleLock);
    const LocaleRecord *record = nullptr;
    const LocaleTables *tables = nullptr;
    StatusCode status = NamedLocale(psCode, &record, &tables);
    // The name comes from the locale record, not the country table; for a language alone it is the
    // country of the first matching locale.
    if (status == KT_OK) CopyOut(psBuffer, nSize, record->countryName);
    return status;
}
