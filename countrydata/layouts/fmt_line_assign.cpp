// The element array of a layout: AssignItem appends one element.
#include <cstring>

#include "countrydata/model/cdf_model.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {

// Grows the layout's element array by one and fills in the new last slot. The text is copied
// before the array is touched, so a failed allocation leaves the elements and their count as they
// were, and the copy is freed when growing fails. A null or empty text leaves psText null.
StatusCode AssignItem(FormatSpec *spec, uint32_t firstLine, uint32_t lastLine, uint32_t object, uint32_t level,
                      uint32_t item, uint32_t subItem, uint64_t flags, const char *text) {
    char *copy = nullptr;
    if (text != nullptr && text[0] != '\0') {
        const size_t length = std::strlen(text);
        copy = static_cast<char *>(_AllocFixed(0, length + 1));
        if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating text tag", 1);
        std::memcpy(copy, text, length + 1);
    }
    const uint64_t size = sizeof(FormatElement) * (static_cast<uint64_t>(spec->dwElementCount) + 1);
    auto *grown = static_cast<FormatElement *>(_ReAllocFixed(spec->ptElements, 0, size));
    if (grown == nullptr) {
        KTFreeFixed(copy);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Extending element array", 1);
    }
    // Growing may move the array, so a pointer or reference to an element taken before a call must
    // not be used after it.
    spec->ptElements = grown;
    FormatElement &e = grown[spec->dwElementCount++];
    std::memset(&e, 0, sizeof e);
    e.dwObject = object;
    e.dwLevel = level;
    e.dwItem = item;
    e.dwSubItem = subItem;
    e.qwFlags = flags;
    e.dwFirstLine = firstLine;
    e.dwLastLine = lastLine;
    e.psText = copy;
    if (object == kOverlayObject) {
        KTStrCpyMax(e.sSeparatorBefore, " ", sizeof e.sSeparatorBefore);
        KTStrCpyMax(e.sSeparatorAfter, " ", sizeof e.sSeparatorAfter);
    }
    return KT_OK;
}

}  // namespace kt::cdf
