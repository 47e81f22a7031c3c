// Storing a text as the text of an element's tag, creating the element's
// object, level and tag (or the range node's tag) on the way.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/client/support/vrh_lld_seek.h"

// The tag that SeekElement found is the one written, also for a range node
// other than the first. The text is replaced first and the match number set
// after it, so that a failed reallocation leaves the tag as it was.
extern "C" KT_API StatusCode AddItemToDataPosEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel,
                                                uint32_t wTag, const char *psText, int bSetMatch,
                                                uint32_t wMatchNum, uint64_t qwPos) {
    if (psText == nullptr) return KT_OK;
    kt::vrh::ElementPlace place;
    const StatusCode status = kt::vrh::SeekElement(ptData, bRange != 0, wObject, wLevel, wTag, qwPos, &place);
    if (status != KT_OK) return _ErrorSignal(status, "VRH: Couldn't add address element to data structure", 0);
    // The new text may lie inside the tag's own text: it is copied into a
    // new block before the old one is freed.
    const size_t length = std::strlen(psText);
    auto *text = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{length} + 1));
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRH: Couldn't add tag data into data structure", 1);
    std::memcpy(text, psText, length + 1);
    KTFreeFixed(place.tag->sTagData);
    place.tag->sTagData = text;
    if (bSetMatch != 0) place.tag->wMatchNum = wMatchNum;
    return KT_OK;
}

extern "C" KT_API StatusCode AddItemToDataEx(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel,
                                             uint32_t wTag, const char *psText, int bSetMatch, uint32_t wMatchNum) {
    return AddItemToDataPosEx(ptData, bRange, wObject, wLevel, wTag, psText, bSetMatch, wMatchNum, 0);
}

extern "C" KT_API StatusCode AddItemToData(LLD *ptData, int bRange, uint32_t wObject, uint32_t wLevel,
                                           uint32_t wTag, const char *psText) {
    return AddItemToDataPosEx(ptData, bRange, wObject, wLevel, wTag, psText, 0, 0, 0);
}
