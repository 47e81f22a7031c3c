// The process-wide locale state: the loaded locale tables, the list of
// LocaleTable entries (one per loaded collation), the default locale built at
// start-up, and choosing a Locale's collation by code. All of it is guarded
// by ghLocaleLock; a loaded table never changes until LocaleShutdown.
#include <cstring>
#include <string>

#include "kernel/locale/kt_locale_internal.h"
#include "kernel/log/kt_log_internal.h"
#include "kernel/ini/kt_settings.h"
#include "kt_locale.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

// Keeps one linked entry per collation, which Locales point at instead of each loading its own.
// LocaleStartup and _LocaleSetLang look an entry up with FindEntry, load the collation on a miss
// and link it with AddCollationEntry. They hold ghLocaleLock from lookup to link, so two threads
// cannot add the same collation twice. "C" has an entry as well, with neither record nor table.
KT_API Locale gtDefaultLocale;

namespace kt::locale {
namespace {

LocaleTables *g_tables = nullptr;
LocaleTable *g_entries = nullptr;

// Compares record addresses, not codes. A null record is a valid argument: it matches the "C"
// entry.
LocaleTable *FindEntry(const LocaleRecord *record, uint32_t kind) {
    for (LocaleTable *entry = g_entries; entry != nullptr; entry = entry->ptNext) {
        if ((entry->dwKinds & kind) != 0 && entry->ptLocale == record) return entry;
    }
    return nullptr;
}

// Links a new collation entry owning table; NULL without memory (the caller
// still owns the table then).
LocaleTable *AddCollationEntry(const LocaleRecord *record, CollationTable *table) {
    auto *entry = static_cast<LocaleTable *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(LocaleTable)));
    if (entry == nullptr) return nullptr;
    entry->dwKinds = kKindCollation;
    entry->ptLocale = record;
    entry->ptCollation = table;
    entry->ptNext = g_entries;
    g_entries = entry;
    return entry;
}

// The value of a locale key cut to kCodeMax characters, or fallback.
std::string CodeSetting(const char *key, const std::string &fallback) {
    std::string value;
    if (!kt::SettingText(key, value)) return fallback;
    return value.substr(0, kCodeMax);
}

}  // namespace

// Loads the tables at the first call and hands out the same pointer afterwards. While g_tables is
// still null, the next call tries the load again.
StatusCode AcquireTables(const LocaleTables **out) {
    LibraryLockGuard guard(&ghLocaleLock);
    if (g_tables == nullptr) {
        StatusCode status = LoadLocaleTables(&g_tables);
        if (status != KT_OK) {
            *out = nullptr;
            return status;
        }
    }
    *out = g_tables;
    return KT_OK;
}

const LocaleTables *LoadedTables() {
    LibraryLockGuard guard(&ghLocaleLock);
    return g_tables;
}

}  // namespace kt::locale

using namespace kt::locale;

extern "C" KT_API StatusCode LocaleStartup(void) {
    const std::string language = CodeSetting("Locale", "C");
    // The language is the fallback here, so setting Locale alone also chooses the collation; with
    // neither key set both are "C" and no locale file is read.
    const std::string collation = CodeSetting("LocaleCollation", language);

    kt::LibraryLockGuard guard(&ghLocaleLock);
    StatusCode status = KT_OK;
    const LocaleRecord *record = nullptr;
    CollationTable *table = nullptr;
    LocaleTable *entry = nullptr;
    if (collation != "C") {
        status = FindLocale(collation.c_str(), &record);
        entry = record != nullptr ? FindEntry(record, kKindCollation) : nullptr;
        if (status == KT_OK && record != nullptr && entry == nullptr) {
            status = LoadCollation(*record, &table);
            // Falls back to "C" after a failed load, while status still carries the error to the
            // caller.
            if (status != KT_OK) record = nullptr;
        }
    }
    // Record is null here for "C", for an unknown code and after a failed load, so all three share
    // the "C" entry. After a successful load this finds nothing, and the new table is linked
    // below.
    if (entry == nullptr) entry = FindEntry(record, kKindCollation);
    if (entry == nullptr) {
        entry = AddCollationEntry(record, table);
        if (entry == nullptr) {
            FreeCollation(table);
            status = KT_ERR_NO_MEMORY;
        }
    }
    // Set on failure too: without memory for an entry the default locale has a null collation.
    gtDefaultLocale = Locale{nullptr, entry, gdwOemCodePageId};
    return status;
}

extern "C" KT_API void LocaleShutdown(void) {
    kt::LibraryLockGuard guard(&ghLocaleLock);
    while (g_entries != nullptr) {
        LocaleTable *entry = g_entries;
        // The next pointer lies inside the entry, so it must be read before the entry is freed.
        g_entries = entry->ptNext;
        FreeCollation(entry->ptCollation);
        KTFreeFixed(entry);
    }
    FreeLocaleTables(g_tables);
    g_tables = nullptr;
    // The default locale pointed at an entry freed above. Other Locales are not reset, so none may
    // use its entries after this call.
    gtDefaultLocale = Locale{};
}

// An unknown code is an error here, whereas LocaleStartup quietly settles for "C". The code is
// resolved before either field is touched, so a failed lookup leaves the Locale as it was; a
// failure while loading or linking a collation sets ptCollation to null.
extern "C" KT_API StatusCode _LocaleSetLang(Locale *ptLocale, uint32_t dwFlags, const char *psCode) {
    if (ptLocale == nullptr) return KT_OK;
    if (psCode == nullptr) psCode = "";
    kt::LibraryLockGuard guard(&ghLocaleLock);
    const LocaleRecord *record = nullptr;
    // "C" names no locale and needs no file.
    if (_StrICmp(psCode, "C") != 0) {
        StatusCode status = FindLocale(psCode, &record);
        if (status != KT_OK) return status;
        if (record == nullptr) return KT_ERR_LOCALE_UNKNOWN;
    }
    if ((dwFlags & KT_LOCALE_LANGUAGE) != 0) {
        LocaleTable *entry = FindEntry(record, kKindLanguage);
        if (entry != nullptr) ptLocale->ptLanguage = entry;
    }
    if ((dwFlags & KT_LOCALE_COLLATION) != 0) {
        LocaleTable *entry = FindEntry(record, kKindCollation);
        if (entry == nullptr) {
            CollationTable *table = nullptr;
            if (record != nullptr) {
                StatusCode status = LoadCollation(*record, &table);
                if (status != KT_OK) {
                    ptLocale->ptCollation = nullptr;
                    return status;
                }
            }
            entry = AddCollationEntry(record, table);
            if (entry == nullptr) {
                FreeCollation(table);
                ptLocale->ptCollation = nullptr;
                return _ErrorSignal(KT_ERR_NO_MEMORY, "_LocaleSetLang", 1);
            }
        }
        ptLocale->ptCollation = entry;
    }
    return KT_OK;
}
