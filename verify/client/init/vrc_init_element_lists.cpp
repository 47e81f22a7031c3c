// The element lists of the initialise request's scoring half: reading the
// country data's element arrays and lists within the engine's limit,
// sorting them, and expanding generic elements into the concrete elements
// they stand for.
#include <algorithm>
#include <tuple>

#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_scoring_steps.h"

namespace kt::vrc {
namespace {

// Object codes of the address model (0 to 13); KTCDF_GetLevels indexes by them.
constexpr uint32_t kModelObjects = 14;
constexpr uint16_t kAny = 0xffff;

}  // namespace

StatusCode ReadElementArray(CountryData *ptCountry, ElementArrayCountFn count, ElementArrayGetFn get,
                            const char *psWhat, InitElementList &out) {
    out.clear();
    const uint32_t n = count(ptCountry);
    const StatusCode status = CheckElementLimit(n, psWhat);
    if (status != KT_OK) return status;
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        OLT element{};
        get(ptCountry, i, &element);
        out.push_back(ToInitElement(element));
    }
    return KT_OK;
}

StatusCode ReadElementList(CountryData *ptCountry, ElementListCountFn count, ElementListGetFn get,
                           const char *psWhat, InitElementList &out) {
    out.clear();
    uint64_t n = 0;
    StatusCode status = count(ptCountry, &n);
    if (status == KT_OK) status = CheckElementLimit(n, psWhat);
    if (status != KT_OK) return status;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        OLT element{};
        status = get(ptCountry, i, &element);
        if (status != KT_OK) return status;
        out.push_back(ToInitElement(element));
    }
    return KT_OK;
}

void SortInitElements(InitElementList &elements) {
    std::sort(elements.begin(), elements.end(), [](const InitElement &a, const InitElement &b) {
        return std::tie(a.object, a.level, a.item) < std::tie(b.object, b.level, b.item);
    });
}

StatusCode ExpandGenericElements(CountryData *ptCountry, InitElement *ptElements, uint32_t *pdwCount,
                                 uint32_t dwCapacity) {
    const uint32_t present = *pdwCount;
    uint32_t used = present;
    for (uint32_t i = 0; i < present && used < dwCapacity; ++i) {
        const InitElement generic = ptElements[i];
        // An element of no known object stands for nothing the model holds.
        if (generic.object >= kModelObjects) continue;
        const uint32_t levels = KTCDF_GetLevels(ptCountry, generic.object);
        uint32_t first = 0;
        uint32_t end = levels;  // every level of the object
        if (generic.level != kAny) {
            // Concrete, or a level the object does not have: nothing to add.
            if (generic.item != kAny || generic.level >= levels) continue;
            first = generic.level;
            end = first + 1;
        }
        for (uint32_t level = first; level < end && used < dwCapacity; ++level) {
            const uint32_t items = KTCDF_GetItemCount(ptCountry, generic.object, level);
            for (uint32_t item = 0; item < items && used < dwCapacity; ++item) {
                ptElements[used++] = {generic.object, static_cast<uint16_t>(level), static_cast<uint16_t>(item)};
            }
        }
    }
    *pdwCount = used;
    return KT_OK;
}

StatusCode ReadExpandedElementArray(CountryData *ptCountry, ElementArrayCountFn count, ElementArrayGetFn get,
                                    const char *psWhat, InitElementList &out) {
    StatusCode status = ReadElementArray(ptCountry, count, get, psWhat, out);
    if (status != KT_OK) return status;
    uint32_t used = static_cast<uint32_t>(out.size());
    out.resize(kInitMaxElements);
    status = ExpandGenericElements(ptCountry, out.data(), &used, kInitMaxElements);
    out.resize(used);
    if (status != KT_OK) return status;
    SortInitElements(out);
    return KT_OK;
}

}  // namespace kt::vrc
