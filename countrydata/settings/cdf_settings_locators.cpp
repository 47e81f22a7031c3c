// The Locators list: one entry per line "flags,text,context", the text and
// the context each stored between two blanks, the flag letters E (4) and
// S (1) summed.
#include <cstddef>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_status_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

static_assert(sizeof(LocatorEntry) == 152 && offsetof(LocatorEntry, sContext) == 64 &&
              offsetof(LocatorEntry, qwFlags) == 144);

constexpr size_t kLocatorFlagFieldSize = 16;                               // at most 15 characters
constexpr size_t kLocatorTextFieldSize = sizeof(LocatorEntry::sText) - 2;     // at most 61 characters
constexpr size_t kLocatorContextFieldSize = sizeof(LocatorEntry::sContext) - 2;  // at most 77 characters

// " field " into area, the field already cut to fit.
void PutBetweenBlanks(char *area, size_t size, const char *field) {
    KTStrCpyMax(area, " ", size);
    KTStrCatMax(area, field, size);
    KTStrCatMax(area, " ", size);
}

// The sum of the flag letters; false for any letter other than E and S.
bool ReadLocatorFlags(const char *field, uint64_t *flags) {
    *flags = 0;
    for (const char *p = field; *p != '\0'; ++p) {
        if (*p == 'E') {
            *flags += 4;
        } else if (*p == 'S') {
            *flags += 1;
        } else {
            return false;
        }
    }
    return true;
}

// A context longer than the area holds is cut to its first 77 characters,
// as the text field is cut to 61. *badFlags tells a flag letter other than
// E and S from the other failures; the letters are checked before the
// number of fields, so a line wrong in both ways is a bad-letter line.
StatusCode ParseLocatorLine(const char *line, LocatorEntry *entry, bool *badFlags) {
    *badFlags = false;
    char flags[kLocatorFlagFieldSize];
    const char *next = KTStrCpyDelim(flags, line, sizeof flags, ',');
    if (next == nullptr) return _ErrorSignal(KT_ERR_CDF_SYNTAX, "Bad locator found", 1);
    if (!ReadLocatorFlags(flags, &entry->qwFlags)) {
        *badFlags = true;
        return KT_ERR_CDF_SYNTAX;
    }
    char text[kLocatorTextFieldSize];
    next = KTStrCpyDelim(text, next, sizeof text, ',');
    if (next == nullptr) return SettingMalformed("Locator line needs three fields: flags,text,context");
    char context[kLocatorContextFieldSize];
    KTStrCpyMax(context, next, sizeof context);
    PutBetweenBlanks(entry->sText, sizeof entry->sText, text);
    PutBetweenBlanks(entry->sContext, sizeof entry->sContext, context);
    return KT_OK;
}

}  // namespace

StatusCode LoadLocators(CountryData *cd, HINI cdf, const char *section) {
    HLIST &locators = cd->tSettings.hLocators;
    StatusCode status = CreateSettingsList(&locators, KT_LIST_UNSORTED, nullptr, sizeof(LocatorEntry),
                                           "Failed to create locator list");
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "Locators", kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
                               [&locators](const char *text) {
                                   LocatorEntry entry{};
                                   bool badFlags = false;
                                   const StatusCode parsed = ParseLocatorLine(text, &entry, &badFlags);
                                   if (badFlags) {
                                       // A flag letter other than E and S: the whole list goes.
                                       locators = KTListDelete(locators);
                                       return _ErrorSignal(KT_ERR_CDF_SYNTAX, "Invalid locator syntax", 1);
                                   }
                                   if (parsed != KT_OK) return parsed;
                                   return _ListAdd(locators, &entry, nullptr);
                               });
}

}  // namespace kt::cdf
