// The AFNOR commune short forms (Afnor32Communes): commune names longer
// than 26 characters with the short form that replaces them.
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/words/cdf_words.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kCommuneLineSize = 256;  // at most 255 characters
constexpr const char *kCommuneKey = "Afnor32Communes";

// The number of lines of the key (value and continuation lines); 0 when it
// is missing.
uint64_t CountLines(CountryData *cd, HINI cdf, const char *section) {
    char line[kCommuneLineSize];
    // The lookup yields the first line and KTIniGetNextEx the rest, so a key with two further
    // lines gives 3.
    if (GetCDFStr(cd, cdf, section, kCommuneKey, "", line, sizeof line, 0) == 0) return 0;
    uint64_t count = 1;
    while (KTIniGetNextEx(cdf, line, sizeof line) != 0) ++count;
    return count;
}

// Pointer and count are reset together, so that no count remains without a table.
StatusCode ReadingFailed(WordBlock *words) {
    KTFreeFixed(words->ptCommunes);
    words->ptCommunes = nullptr;
    words->dwCommuneCount = 0;
    return kt::DataCorruptSignal(KT_ERR_CDF_RULE_LIST, "CDF: Reading 32-character commune mappings list", 1);
}

}  // namespace

StatusCode Afnor32CommuneCreateList(CountryData *cd, HINI cdf, const char *section) {
    WordBlock *words = &cd->tWords;
    const uint64_t count = CountLines(cd, cdf, section);
    if (count == 0) return KT_OK;
    // The record keeps the count in 32 bits, so a larger one is refused before the narrowing cast
    // below could cut it.
    if (count > UINT32_MAX) return ReadingFailed(words);
    words->ptCommunes = static_cast<AfnorCommune *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(AfnorCommune)));
    if (words->ptCommunes == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "CDF: Creating 32-character commune mappings list", 1);
    }
    char line[kCommuneLineSize];
    uint64_t read = 0;
    // Looking the key up again restarts the reading at its first line, since counting has used up
    // the continuation lines.
    bool more = GetCDFStr(cd, cdf, section, kCommuneKey, "", line, sizeof line, 0) != 0;
    for (; more; more = KTIniGetNextEx(cdf, line, sizeof line) != 0) {
        // The comma must exist because the short form is taken from the text after it; read ==
        // count stops a line that would land beyond the allocated table.
        if (std::strchr(line, ',') == nullptr || read == count) return ReadingFailed(words);
        AfnorCommune &commune = words->ptCommunes[read++];
        // The split is at the first comma: "A,B,C" gives the name "A" and the short form "B,C".
        const char *shortForm = KTStrCpyDelim(commune.sName, line, sizeof commune.sName, ',');
        KTStrCpyMax(commune.sShortForm, shortForm, sizeof commune.sShortForm);
    }
    if (read != count) return ReadingFailed(words);
    words->dwCommuneCount = static_cast<uint32_t>(count);
    return KT_OK;
}

}  // namespace kt::cdf
