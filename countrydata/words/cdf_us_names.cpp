// US state and county names: the entries "code,name" of USStateList and
// "state,number,name" of USCountyList, looked up by their leading fields.
#include <cstring>

#include "countrydata/cdf_record.h"
#include "kt_cdf_us.h"
#include "kt_list.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kUsStateFieldSize = 3;    // a state code: at most 2 characters
constexpr size_t kUsNumberFieldSize = 4;   // a county number: at most 3 digits

// Calls visit(entry) for each entry of the text list in order until it
// answers true. Entries are read in place.
template <typename Visit>
void UsForEachEntry(HLIST list, Visit visit) {
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t n = 0; n < count; ++n) {
        const auto *entry = static_cast<const char *>(KTListLock(list, n));
        if (entry == nullptr) continue;
        const bool done = visit(entry);
        KTListUnLock(list, n);
        if (done) return;
    }
}

// The field of the entry up to the delimiter, cut to size - 1 characters,
// and the text after the delimiter; null when the entry has none.
const char *UsField(const char *entry, char *field, size_t size) {
    const char *comma = std::strchr(entry, ',');
    if (comma == nullptr) return nullptr;
    const size_t length = static_cast<size_t>(comma - entry);
    KTStrCpyMax(field, entry, (length < size - 1 ? length : size - 1) + 1);
    return comma + 1;
}

}  // namespace
}  // namespace kt::cdf

extern "C" KT_API StatusCode KTCDF_GetUSStateName(CountryData *ptCountry, const char *psCode, char *psBuffer,
                                                  size_t nSize) {
    using namespace kt::cdf;
    const char *code = psCode != nullptr ? psCode : "";
    UsForEachEntry(ptCountry->tResources.hUSStates, [&](const char *entry) {
        char state[kUsStateFieldSize];
        const char *name = UsField(entry, state, sizeof state);
        if (name == nullptr || KTStrICmpAnsi(state, code) != 0) return false;
        KTStrCpyMax(psBuffer, name, nSize);
        return true;
    });
    return KT_OK;
}

extern "C" KT_API StatusCode KTCDF_GetUSCountyName(CountryData *ptCountry, const char *psState, uint32_t dwNumber,
                                                   char *psBuffer, size_t nSize) {
    using namespace kt::cdf;
    const char *wanted = psState != nullptr ? psState : "";
    UsForEachEntry(ptCountry->tResources.hUSCounties, [&](const char *entry) {
        char state[kUsStateFieldSize];
        char number[kUsNumberFieldSize];
        const char *rest = UsField(entry, state, sizeof state);
        const char *name = rest != nullptr ? UsField(rest, number, sizeof number) : nullptr;
        if (name == nullptr || std::strcmp(state, wanted) != 0) return false;
        if (KTStrIntMax(number, KT_STRINT_DECIMAL | KT_STRINT_SKIP_BLANKS, nullptr) != dwNumber) return false;
        KTStrCpyMax(psBuffer, name, nSize);
        return true;
    });
    return KT_OK;
}
