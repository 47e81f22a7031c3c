// Writing a text into an element of an address record, appending the
// object, level and tag it needs.
#include <cstring>

#include "countrydata/push/cdf_push.h"
#include "datastore/lld/lld_build.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::cdf {
namespace {

constexpr char kPopulateSubItemSeparator = '\x11';
constexpr const char *kPopulateFailure = "PushInvalidPremise";

// separators bytes 0x11 (none for KT_CDF_NONE) followed by text, or none.
char *NewTagText(const char *text, uint32_t separators) {
    const uint64_t lead = separators == KT_CDF_NONE ? 0 : separators;
    const size_t length = std::strlen(text);
    auto *out = static_cast<char *>(_AllocFixed(0, lead + length + 1));
    if (out == nullptr) return nullptr;
    std::memset(out, kPopulateSubItemSeparator, lead);
    std::memcpy(out + lead, text, length + 1);
    return out;
}

}  // namespace

StatusCode PopulateItem(LLD *address, const char *text, uint32_t objectIndex, uint32_t *levelIndex,
                        uint32_t *tagIndex, char **previous, int *pushed, uint32_t object, uint32_t level,
                        uint32_t item, uint32_t separators) {
    // The text comes first, so that a tag is appended only with its text.
    char *newText = NewTagText(text, separators);
    if (newText == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kPopulateFailure, 1);

    StatusCode status = KT_OK;
    LLDObject *obj = nullptr;
    if (objectIndex == address->wObjCount) {
        status = kt::store::AppendObject(address, object, &obj, kPopulateFailure, kPopulateFailure);
        *levelIndex = 0;
    } else {
        obj = address->pptObj[objectIndex];
    }
    LLDLevel *lvl = nullptr;
    if (status == KT_OK && *levelIndex == obj->wLevelCount) {
        status = kt::store::AppendLevel(obj, level, &lvl, kPopulateFailure, kPopulateFailure);
        *tagIndex = 0;
    } else if (status == KT_OK) {
        lvl = obj->pptLevel[*levelIndex];
    }
    if (status == KT_OK && *tagIndex == lvl->wTagCount) {
        status = kt::store::AppendTag(lvl, item, nullptr, kPopulateFailure);
    }
    if (status != KT_OK) {
        KTFreeFixed(newText);
        return status;
    }
    LLDTag &tag = lvl->ptTag[*tagIndex];
    *previous = tag.sTagData;
    tag.sTagData = newText;
    *pushed = 1;
    return KT_OK;
}

}  // namespace kt::cdf
