// The abbreviation list (Abbreviations): one record per line, sorted for
// the formatting engine, which tries the longest texts first.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/words/cdf_words.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kAbbrevLineSize = 128;  // at most 127 characters

// Decreasing length of the text, then the text without regard to case,
// then increasing object; records with the same text and object are equal
// when their flags share a bit, else ordered by their flags.
int CompareAbbreviations(const void *key, const void *entry, void *) {
    const auto *a = static_cast<const AbbreviationRecord *>(key);
    const auto *b = static_cast<const AbbreviationRecord *>(entry);
    const size_t la = strnlen(a->sText, sizeof a->sText);
    const size_t lb = strnlen(b->sText, sizeof b->sText);
    if (la != lb) return la > lb ? -1 : 1;
    const int text = _StrICmp(a->sText, b->sText);
    if (text != 0) return text;
    if (a->dwObject != b->dwObject) return a->dwObject < b->dwObject ? -1 : 1;
    if ((a->qwFlags & b->qwFlags) != 0 || a->qwFlags == b->qwFlags) return 0;
    return a->qwFlags < b->qwFlags ? -1 : 1;
}

// "specifier,flags,text,abbreviation": false for a line that gives no
// complete record (fewer than four fields, no valid object, a bad flag).
bool ReadAbbreviation(const char *line, AbbreviationRecord *record) {
    char specifier[32];
    char letters[16];
    const char *next = KTStrCpyDelim(specifier, line, sizeof specifier, ',');
    if (next != nullptr) next = KTStrCpyDelim(letters, next, sizeof letters, ',');
    if (next != nullptr) next = KTStrCpyDelim(record->sText, next, sizeof record->sText, ',');
    if (next == nullptr) return false;
    KTStrCpyDelim(record->sAbbreviation, next, sizeof record->sAbbreviation, ',');
    ParseSpecifier(specifier, &record->dwObject, &record->dwLevel, &record->dwItem, &record->dwSubItem, nullptr);
    return record->dwObject != kNone && ReadWordFlags(letters, &record->qwFlags);
}

}  // namespace

bool ReadWordFlags(const char *letters, uint64_t *flags) {
    *flags = 0;
    for (const char *p = letters; *p != '\0'; ++p) {
        switch (gachAnsiUpperCase[static_cast<unsigned char>(*p)]) {
        case 'D': *flags |= kWordFlagSuffix; break;
        case 'E': *flags |= kWordFlagEnd; break;
        case 'M': *flags |= kWordFlagMiddle; break;
        case 'S': *flags |= kWordFlagStart; break;
        case 'T': *flags |= kWordFlagAfterBlank; break;
        case 'X': *flags |= kWordFlagWhole; break;
        default: return false;
        }
    }
    return true;
}

StatusCode AbbrevCreateList(CountryData *cd, HLIST *list, HINI cdf, const char *section) {
    char line[kAbbrevLineSize];
    if (GetCDFStr(cd, cdf, section, "Abbreviations", "", line, sizeof line, 0) == 0 || line[0] == '\0') {
        return KT_OK;
    }
    *list = _ListCreate(0, &CompareAbbreviations, sizeof(AbbreviationRecord), nullptr);
    if (*list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Failed to create abbreviation list", 1);
    StatusCode status = KT_OK;
    do {
        AbbreviationRecord record{};
        if (ReadAbbreviation(line, &record)) status = _ListAdd(*list, &record, nullptr);
    } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return status;
}

}  // namespace kt::cdf
