// Month and weekday names: from the language resource file, English when it
// has none.
#include <cstring>

#include "kernel/dates/kt_date_internal.h"
#include "kernel/resources/kt_resource_text.h"

namespace {

const char *const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char *const kMonthShortNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kWeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char *const kWeekdayShortNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

struct NameSet {
    uint32_t firstText;  // number of the first name in the kernel's main module
    uint32_t count;
    const char *const *english;
};

NameSet SetOf(kt::DateName kind) {
    switch (kind) {
        case kt::DateName::kMonth: return {5, 12, kMonthNames};
        case kt::DateName::kMonthShort: return {17, 12, kMonthShortNames};
        case kt::DateName::kWeekday: return {29, 7, kWeekdayNames};
        case kt::DateName::kWeekdayShort: return {36, 7, kWeekdayShortNames};
    }
    return {0, 0, nullptr};
}

}  // namespace

namespace kt {

size_t DateNameText(DateName kind, uint32_t index, char *psBuffer, size_t nSize) {
    if (psBuffer == nullptr || nSize == 0) return 0;
    psBuffer[0] = '\0';
    const NameSet set = SetOf(kind);
    if (index >= set.count || nSize < 2) return 0;
    // An empty name would match any text when parsing: treat it as missing.
    if (KernelMainText(set.firstText + index, psBuffer, nSize) && psBuffer[0] != '\0') {
        return std::strlen(psBuffer);
    }
    const char *english = set.english[index];
    size_t length = std::strlen(english);
    if (length >= nSize) length = nSize - 1;
    std::memcpy(psBuffer, english, length);
    psBuffer[length] = '\0';
    return length;
}

}  // namespace kt
