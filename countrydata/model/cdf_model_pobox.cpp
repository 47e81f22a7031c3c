// The PO box names (POBoxName) with their match values (POBoxMatch), and
// their accessors.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Reads the PO box names of a country into a list of records, adds their match values, and hands
// count and entries to callers. LoadPOBoxData goes through the names first, one record per line,
// and then through the match values, which belong to the names purely by their order. The
// accessors read the same list, so loading has to come before them.
constexpr size_t kPoBoxLineSize = 1024;

// One record from a line: the text up to '#', or the text after it when
// that is not empty (an alias); '@' without '#' marks a prefix, neither a
// plain name. The name is trimmed of blanks at both ends.
PoBoxName ParsePoBoxLine(const char *line) {
    PoBoxName record{};
    char text[kPoBoxLineSize];
    const char *hash = std::strchr(line, '#');
    // "Box#PF" gives the alias "PF". "Box#" has nothing after the mark, so it takes the other
    // branch and gives "Box" with no flag set.
    if (hash != nullptr && hash[1] != '\0') {
        KTStrCpyMax(text, hash + 1, sizeof text);
        record.bAlias = 1;
    } else {
        // The size counts the terminator: for "Box#" the mark is at offset 3, so size 4 copies
        // just "Box".
        KTStrCpyMax(text, line, hash != nullptr ? static_cast<size_t>(hash - line) + 1 : sizeof text);
        if (hash == nullptr && std::strchr(line, '@') != nullptr) {
            record.bPrefix = 1;
        } else if (hash == nullptr) {
            record.bPlain = 1;
        }
    }
    char trimmed[kPoBoxLineSize];
    // Trimming comes before the copy into sName, so leading blanks do not use up room in the
    // shorter field.
    KTStrTrim(trimmed, text);
    KTStrCpyMax(record.sName, trimmed, sizeof record.sName);
    return record;
}

}  // namespace

StatusCode LoadPOBoxData(CountryData *cd, HINI cdf, const char *section) {
    ModelBlock &model = cd->tModel;
    // The list is unsorted because the match values below are assigned by position.
    model.hPoBoxNames = _ListCreate(KT_LIST_UNSORTED, nullptr, sizeof(PoBoxName), nullptr);
    if (model.hPoBoxNames == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate PO Box list", 1);
    char line[kPoBoxLineSize];
    StatusCode status = ForEachSettingLine(cd, cdf, section, "POBoxName", KT_CDF_LOOKUP_LANGUAGES, line, sizeof line,
                                           [&](const char *text) {
                                               const PoBoxName record = ParsePoBoxLine(text);
                                               return _ListAdd(model.hPoBoxNames, &record, nullptr);
                                           });
    if (status != KT_OK) return status;
    uint64_t names = 0;
    KTListEntries(model.hPoBoxNames, &names);
    // Without names there is nothing a match value could belong to.
    if (names == 0) return KT_OK;

    uint64_t next = 0;
    return ForEachSettingLine(cd, cdf, section, "POBoxMatch", 0, line, sizeof line, [&](const char *text) {
        // Surplus match values are skipped without an error. With three names and two values, the
        // third name keeps the dwMatch of 0 it was created with.
        if (next >= names) return KT_OK;
        auto *record = static_cast<PoBoxName *>(KTListLock(model.hPoBoxNames, next));
        if (record == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "POBoxMatch list lock", 1);
        record->dwMatch = static_cast<uint32_t>(KTStrVal(text, nullptr));
        // Unlocks the index that was locked, and only then moves on to the next name.
        KTListUnLock(model.hPoBoxNames, next++);
        return KT_OK;
    });
}

}  // namespace kt::cdf

extern "C" KT_API uint32_t KTCDF_GetPOBoxCount(CountryData *ptCountry) {
    uint64_t count = 0;
    KTListEntries(ptCountry->tModel.hPoBoxNames, &count);
    return static_cast<uint32_t>(count);
}

// On a failed lookup the status is returned and neither psBuffer nor *pbAlias is written. pbAlias
// may be null.
extern "C" KT_API StatusCode KTCDF_GetPOBoxInfo(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer, size_t nSize,
                                                int *pbAlias) {
    kt::cdf::PoBoxName record{};
    const StatusCode status = KTListGet(ptCountry->tModel.hPoBoxNames, dwIndex, &record);
    if (status != KT_OK) return status;
    KTStrCpyMax(psBuffer, record.sName, nSize);
    if (pbAlias != nullptr) *pbAlias = static_cast<int>(record.bAlias);
    return KT_OK;
}
