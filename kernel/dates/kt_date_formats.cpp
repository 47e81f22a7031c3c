// The three configured date formats (short, long and build date), read from
// the application section at start-up, and the functions that format and
// parse by format type.
#include <cstring>
#include <ctime>
#include <string>

#include "kernel/dates/kt_date_internal.h"
#include "kernel/ini/kt_settings.h"
#include "kt_date.h"

namespace {

// Written only by DateAndTimeStartup, which the library start-up runs before
// any other thread uses the kernel; read freely afterwards.
char gsShortDateFormat[KT_DATE_FORMAT_SIZE] = "dd/mm/yy";
char gsLongDateFormat[KT_DATE_FORMAT_SIZE] = "dddd, dd MMMM yyyy";
char gsBuildDateFormat[KT_DATE_FORMAT_SIZE] = "dd MMMM yyyy";

// Reads the key into the format, cut to its size. The default stands when the
// key is missing, and also when it is empty unless an empty value is allowed.
void ReadFormat(const char *psKey, const char *psDefault, bool bEmptyAllowed, char (&sFormat)[KT_DATE_FORMAT_SIZE]) {
    std::string value;
    if (!kt::SettingText(psKey, value) || (value.empty() && !bEmptyAllowed)) value = psDefault;
    const size_t length = value.size() < sizeof sFormat ? value.size() : sizeof sFormat - 1;
    std::memcpy(sFormat, value.data(), length);
    sFormat[length] = '\0';
}

}  // namespace

namespace kt {

const char *DateFormatOfType(int iType) {
    switch (iType) {
        case KT_DATE_FORMAT_LONG: return gsLongDateFormat;
        case KT_DATE_FORMAT_BUILD: return gsBuildDateFormat;
        default: return gsShortDateFormat;
    }
}

}  // namespace kt

extern "C" KT_API void DateAndTimeStartup(void) {
    tzset();
    ReadFormat("ShortDate", "dd/mm/yy", false, gsShortDateFormat);
    ReadFormat("LongDate", "dddd, dd MMMM yyyy", false, gsLongDateFormat);
    ReadFormat("BuildDate", "dd MMMM yyyy", true, gsBuildDateFormat);
}

extern "C" KT_API int KTDateFormatEx(char *psBuffer, int iType, CalendarDate *ptDate) {
    return KTDateFormatStrEx(psBuffer, KT_DATE_FORMAT_SIZE, kt::DateFormatOfType(iType), ptDate);
}

extern "C" KT_API int KTDateFormat(char *psBuffer, int iType, uint32_t dwDay, uint32_t dwMonth, uint32_t dwYear) {
    CalendarDate date{dwDay, dwMonth, dwYear};
    return KTDateFormatEx(psBuffer, iType, &date);
}

extern "C" KT_API StatusCode KTDateFormatParse(const char *psText, int iType, CalendarDate *ptDate,
                                               uint32_t *pdwWeekday, uint32_t dwPivot, const char **ppsNext) {
    return KTDateFormatParseStr(psText, kt::DateFormatOfType(iType), ptDate, pdwWeekday, dwPivot, ppsNext);
}
