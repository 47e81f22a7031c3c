// The suppression client plugin: it completes the result that the server
// gave for a suppression set with what the verification engine recorded
// in the matched address.
//
// Steps of a compute call (request 1):
// 1. A result without an item gets one (item count 1).
// 2. An item with fewer values than the set has fields is extended to the
//    field count; the new values refer to no field and hold empty texts.
// 3. Each value i whose field i has client flag 1 refers to field i and
//    its text becomes empty.
// 4. The values come from the first level numbered by the set's index in
//    the first object of code 15; without one the call ends here.
// 5. Each value j that refers to a field takes a copy of the text of that
//    level's first tag numbered j, when there is one.
// Running out of memory reports -1001 with the text of the step and stops;
// what was built stays in the result, consistent, for the client to free.
#include <cstring>
#include <string_view>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "overlay/client/dcp_client.h"
#include "overlay/client/dcp_suppress.h"

namespace kt::overlay::dcp {
namespace {

constexpr uint32_t kSuppressEngineObject = 15;

// Replaces the value's text with a copy of text; the old text stays when
// there is no memory.
bool SuppressReplaceText(OverlayValue *value, std::string_view text) {
    char *copy = StoreText(text);
    if (copy == nullptr) return false;
    KTFreeFixed(value->psValue);
    value->psValue = copy;
    return true;
}

StatusCode SuppressEnsureItem(OverlayResult *result) {
    if (result->qwItemCount > 0 && result->ptItems != nullptr) return KT_OK;
    FreeResultItems(result);
    auto *item = static_cast<OverlayItem *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayItem)));
    if (item == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to create suppression result", 1);
    result->ptItems = item;
    result->qwItemCount = 1;
    return KT_OK;
}

// Grows the item's values to count, the new ones with empty texts; the item
// is unchanged on failure.
StatusCode SuppressExtendValues(OverlayItem *item, uint64_t count) {
    if (item->qwValueCount >= count) return KT_OK;
    auto *values = static_cast<OverlayValue *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(OverlayValue)));
    bool ok = values != nullptr;
    for (uint64_t v = item->qwValueCount; ok && v < count; ++v) ok = SuppressReplaceText(&values[v], "");
    if (!ok) {
        if (values != nullptr) {
            for (uint64_t v = item->qwValueCount; v < count; ++v) KTFreeFixed(values[v].psValue);
            KTFreeFixed(values);
        }
        return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to create suppression fields", 1);
    }
    if (item->qwValueCount > 0) std::memcpy(values, item->ptValues, item->qwValueCount * sizeof(OverlayValue));
    KTFreeFixed(item->ptValues);
    item->ptValues = values;
    item->qwValueCount = count;
    return KT_OK;
}

// The first level numbered index in the first object of code 15; NULL when
// there is none.
const LLDLevel *SuppressEngineLevel(const LLD *lld, uint64_t index) {
    if (lld == nullptr || lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != kSuppressEngineObject) continue;
        for (uint32_t l = 0; l < object->wLevelCount && object->pptLevel != nullptr; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->wLevelNum == index) return level;
        }
        return nullptr;
    }
    return nullptr;
}

// The text of the level's first tag numbered number; NULL when none.
const char *SuppressTagText(const LLDLevel *level, uint64_t number) {
    for (uint32_t t = 0; t < level->wTagCount && level->ptTag != nullptr; ++t) {
        const LLDTag &tag = level->ptTag[t];
        if (tag.wTagNum == number && tag.sTagData != nullptr) return tag.sTagData;
    }
    return nullptr;
}

StatusCode SuppressCompute(OverlayLookupRequest *lookup) {
    const OverlaySetInfo *set = lookup->ptSet;
    OverlayResult *result = lookup->ptResult;
    StatusCode status = SuppressEnsureItem(result);
    if (status != KT_OK) return status;
    OverlayItem *item = &result->ptItems[0];
    const uint64_t fieldCount = set->ptFields != nullptr ? set->qwFieldCount : 0;
    status = SuppressExtendValues(item, fieldCount);
    if (status != KT_OK) return status;

    for (uint64_t i = 0; i < fieldCount; ++i) {
        if (set->ptFields[i].bClient != 1) continue;
        OverlayValue &value = item->ptValues[i];
        value.uField.ptInfo = &set->ptFields[i];
        if (!SuppressReplaceText(&value, "")) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate suppression result", 1);
        }
    }

    const LLDLevel *level = SuppressEngineLevel(lookup->ptLLD, lookup->qwSetIndex);
    if (level == nullptr) return KT_OK;
    for (uint64_t j = 0; j < item->qwValueCount; ++j) {
        OverlayValue &value = item->ptValues[j];
        if (value.uField.ptInfo == nullptr) continue;
        const char *text = SuppressTagText(level, j);
        if (text != nullptr && !SuppressReplaceText(&value, text)) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "DC2: Unable to allocate suppression result value", 1);
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode GBRSuppressPlugin(uint64_t request, void *record, void *) {
    if (request == KT_DCP_PLUGIN_COMPUTE) return SuppressCompute(static_cast<OverlayLookupRequest *>(record));
    return KT_OK;
}

}  // namespace kt::overlay::dcp
