// The single-line mark of a layout's elements, set or cleared per object:
// which elements single-line output shows.
#include <span>

#include "kt_format.h"

extern "C" KT_API int KTFormat_AddObjTypeToSpec(FormatSpec *ptSpec, uint32_t dwObject) {
    for (FormatElement &element : std::span(ptSpec->ptElements, ptSpec->dwElementCount)) {
        if (element.dwObject == dwObject) element.qwFlags |= KT_FMT_ELEM_SINGLE_LINE;
    }
    return 1;
}

extern "C" KT_API uint32_t KTFormat_RemoveObjTypeFromSpec(FormatSpec *ptSpec, uint32_t dwObject) {
    for (FormatElement &element : std::span(ptSpec->ptElements, ptSpec->dwElementCount)) {
        if (element.dwObject == dwObject) element.qwFlags &= ~uint64_t{KT_FMT_ELEM_SINGLE_LINE};
    }
    return ptSpec->dwElementCount;
}
