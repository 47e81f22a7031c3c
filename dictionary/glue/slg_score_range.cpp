// The premise text of one member of a house-number range: the member's
// number (or letter) with its fraction or suffix, hung on the range's first
// item as its match text so that the result names the member.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "dictionary/glue/slg_glue.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::slg {
namespace {

// Longest premise text, without its terminator.
constexpr size_t kSlgRangeTextMax = 254;

// Takes the first non-null range in object and level order, the same walk as SlgMemberCount, so
// the member count and the member text refer to one range.
RangeObject *SlgFirstRangeObject(LLD *data) {
    if (data == nullptr) return nullptr;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr && object->pptLevel[l]->ptRange != nullptr) {
                return object->pptLevel[l]->ptRange;
            }
        }
    }
    return nullptr;
}

// Appends formatted text, cutting at the buffer's end.
template <typename... Args>
void SlgAppendText(char (&buffer)[kSlgRangeTextMax + 1], size_t &used, const char *format, Args... args) {
    if (used >= kSlgRangeTextMax) return;
    // snprintf gives the length it wanted, not what fitted, so used is clamped to 254 and stays a
    // valid index of the terminator.
    const int written = std::snprintf(buffer + used, sizeof buffer - used, format, args...);
    if (written > 0) used = std::min(kSlgRangeTextMax, used + static_cast<size_t>(written));
}

}  // namespace

// Member numbers start at 0. The text belongs to the range's first item; the pointer given back
// through text is only an alias, which the next call on the same record frees. A caller that frees
// it itself must first clear psMatch, as SlgDropPremiseText does. Data without a range gives KT_OK
// and a null text.
StatusCode SetRangeMemberText(LLD *data, uint64_t member, char **text) {
    if (text != nullptr) *text = nullptr;
    RangeObject *range = SlgFirstRangeObject(data);
    if (range == nullptr) return KT_OK;
    RangeItem &item = range->tFirst;

    char buffer[kSlgRangeTextMax + 1] = {};
    size_t used = 0;
    const uint64_t offset = member * item.dwStep;
    if (item.bIsNumeric != 0) {
        // With dwNum 8, dwStep 2, bySize 3 and member 3 the offset is 6 and the text is "014".
        SlgAppendText(buffer, used, "%0*" PRIu64, static_cast<int>(item.bySize), item.dwNum + offset);
    } else {
        // Letters advance by character code: 'A' with step 1 and member 2 gives 'C'. A zero
        // character leaves the text empty.
        buffer[0] = static_cast<char>(static_cast<uint8_t>(KT_RANGE_ITEM_LETTER(&item)) + offset);
        used = buffer[0] != '\0' ? 1 : 0;
        buffer[used] = '\0';
    }
    // A count of 0 makes no member the last one.
    const bool last = range->dwCount != 0 && member + 1 == range->dwCount;
    if (range->dwType == 1) {
        if (member == 0 && item.wStartDenominator != 0) {
            // Only the end members carry fractions; in a range of one member the start fraction is
            // used and the end fraction is not.
            SlgAppendText(buffer, used, " %u/%u", item.wStartNumerator, item.wStartDenominator);
        } else if (last && member != 0 && item.wEndDenominator != 0) {
            SlgAppendText(buffer, used, " %u/%u", item.wEndNumerator, item.wEndDenominator);
        }
    } else if (range->dwType == 2 && member == 0 && item.psStartSuffix != nullptr) {
        SlgAppendText(buffer, used, "%s", item.psStartSuffix);
    }

    // Allocated before the old text is freed, so a failure leaves the item's earlier match text in
    // place.
    auto *copy = static_cast<char *>(_AllocFixed(0, used + 1));
    if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to allocate range match", 1);
    std::memcpy(copy, buffer, used + 1);
    KTFreeFixed(item.psMatch);
    item.psMatch = copy;
    item.wPsMatchMax = 0xffff;
    if (text != nullptr) *text = copy;
    return KT_OK;
}

// One item with a text is enough for its range to count as matched, so a range already named by
// SetRangeMemberText is not expanded again by SlgDeliver.
bool SlgHasUnmatchedRange(const LLD *data) {
    if (data == nullptr) return false;
    for (uint32_t o = 0; o < data->wObjCount; ++o) {
        const LLDObject *object = data->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const RangeObject *range = object->pptLevel[l] != nullptr ? object->pptLevel[l]->ptRange : nullptr;
            if (range == nullptr) continue;
            bool matched = false;
            for (const RangeItem *item = &range->tFirst; item != nullptr; item = item->ptNext) {
                if (item->psMatch != nullptr) matched = true;
            }
            if (!matched) return true;
        }
    }
    return false;
}

}  // namespace kt::slg
