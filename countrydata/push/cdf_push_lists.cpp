// Loading the push lists: PushInvalidAlpha, PushInvalidNumeric and
// HighlightUnknownPremise, each a list of elements written as three
// characters (object letter, level digit, item digit) separated by blanks.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/push/cdf_push.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_general.h"
#include "kt_status_countrydata.h"

namespace kt::cdf {
namespace {

constexpr size_t kPushLineSize = 128;  // at most 127 characters a line
constexpr size_t kElementLength = 3;

// Reads up to room - *count elements of the line into list from *count on.
// An element that does not begin with an object letter, or is shorter than
// three characters, gives KT_ERR_CDF_ORDER "Invalid push string".
StatusCode ReadElements(const char *line, PushElement *list, uint32_t room, uint32_t *count) {
    const char *p = line;
    while (*count < room) {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        size_t length = 0;
        while (p[length] != '\0' && p[length] != ' ') ++length;
        const uint32_t object = ParseObjectCode(p);
        if (object == kNone || length < kElementLength) {
            return _ErrorSignal(KT_ERR_CDF_ORDER, "Invalid push string", 1);
        }
        list[(*count)++] = PushElement{object, static_cast<uint32_t>(p[1] - '1'), static_cast<uint32_t>(p[2] - '1')};
        p += length;
    }
    return KT_OK;
}

// PushInvalidAlpha or PushInvalidNumeric: every line of the key replaces
// the list, so the last line counts.
StatusCode LoadPushList(CountryData *cd, HINI cdf, const char *section, const char *key, uint32_t list) {
    PushBlock &block = cd->tPush;
    char line[kPushLineSize];
    if (GetCDFStr(cd, cdf, section, key, "", line, sizeof line, 0) == 0 || line[0] == '\0') return KT_OK;
    do {
        uint32_t count = 0;
        block.aiPushCount[list] = 0;
        const StatusCode status = ReadElements(line, block.aatPush[list], kPushListSize, &count);
        block.aiPushCount[list] = static_cast<int32_t>(count);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return KT_OK;
}

// HighlightUnknownPremise: the elements of all lines, up to 8 in all.
StatusCode LoadHighlightList(CountryData *cd, HINI cdf, const char *section) {
    PushBlock &block = cd->tPush;
    char line[kPushLineSize];
    block.dwHighlightCount = 0;
    if (GetCDFStr(cd, cdf, section, "HighlightUnknownPremise", "", line, sizeof line, 0) == 0) return KT_OK;
    do {
        const StatusCode status = ReadElements(line, block.atHighlight, kHighlightListSize, &block.dwHighlightCount);
        if (status != KT_OK) return status;
    } while (block.dwHighlightCount < kHighlightListSize && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return KT_OK;
}

}  // namespace

StatusCode LoadPushInvalid(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadPushList(cd, cdf, section, "PushInvalidAlpha", kPushListAlpha);
    if (status == KT_OK) status = LoadPushList(cd, cdf, section, "PushInvalidNumeric", kPushListNumeric);
    if (status == KT_OK) status = LoadHighlightList(cd, cdf, section);
    return status;
}

}  // namespace kt::cdf
