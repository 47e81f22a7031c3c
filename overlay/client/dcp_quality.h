// The match-quality client plugins of the Overlay client: "USAKTL" and
// "GBRKTL" grade how well the matched address (LLD) agrees with the input,
// one code for the address as a whole and one for the postcode (ZIP), and
// what they share: describing a quality set, reading the levels of the
// matched address and storing the item of two codes.
//
// Depends on the kernel (memory, errors) and the client's records
// (overlay/client/dcp_client.h, overlay/client/dcp_barcode.h for the item builder) only.
#pragma once

#include <cstdint>
#include <string_view>

#include "kt_lld.h"
#include "kt_overlay.h"

namespace kt::overlay::dcp {

// ---- Plugins (OverlayClientPluginFn) ----------------------------------------------
// Request 0 describes the set (two fields of length 1, flags 0), request 1
// computes one item of two values (a one-digit code or the empty text);
// any other request gives 0. Out of memory: -1001 without a detail text
// and no item in the result.

StatusCode USAKTLCodePlugin(uint64_t request, void *record, void *third);
StatusCode GBRPAFCodePlugin(uint64_t request, void *record, void *third);

// ---- Reading the matched address -----------------------------------------------------

// A level's flag bits that the quality codes read.
constexpr uint32_t kQualityMatchBit0 = 0x1;
constexpr uint32_t kQualityMatchBit1 = 0x2;
constexpr uint32_t kQualityMarked = KT_LLD_FLAG_TO_MERGE;   // 0x8000
constexpr uint32_t kQualityAbsorbed = KT_LLD_FLAG_UNMATCHED;  // 0x2000

// Any tag number, for the has-a-tag questions below.
constexpr uint32_t kQualityAnyTag = 0xffffffffu;

// A tag counts only when its text is not empty. True when the level (or
// the range item) has such a tag numbered number (any number for
// kQualityAnyTag).
bool QualityHasTag(const LLDLevel *level, uint32_t number);
bool QualityItemHasTag(const RangeItem *item, uint32_t number);
// The text of the level's first non-empty tag numbered number; "" when none.
std::string_view QualityTagText(const LLDLevel *level, uint32_t number);

// Calls visit(objectCode, level) for every level of every object of the
// record, objects and levels in record order (nothing for a NULL record).
template <typename Visit>
void ForEachQualityLevel(const LLD *lld, Visit &&visit) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) visit(object->wObjectCode, *object->pptLevel[l]);
        }
    }
}

// Calls visit(item) for every item of the level's range (none without one).
template <typename Visit>
void ForEachQualityRangeItem(const LLDLevel &level, Visit &&visit) {
    if (level.ptRange == nullptr) return;
    for (const RangeItem *item = &level.ptRange->tFirst; item != nullptr; item = item->ptNext) visit(*item);
}

// ---- Sets and items --------------------------------------------------------------------

struct QualityFieldSpec {
    const char *code;
    const char *name;
};

// Fills the zeroed set description: code, name and the two fields (length
// 1, flags 0, no format text, client flag 0). 0 or -1001; what was stored
// stays for the caller to free.
StatusCode DescribeQualitySet(OverlaySetInfo *set, const char *code, const char *name, QualityFieldSpec address,
                              QualityFieldSpec postcode);

// Stores the one item of the lookup's result: the address code and the
// postcode code as the set's two values. 0, or -1001 with no item.
StatusCode StoreQualityCodes(OverlayLookupRequest *lookup, std::string_view address, std::string_view postcode);

}  // namespace kt::overlay::dcp
