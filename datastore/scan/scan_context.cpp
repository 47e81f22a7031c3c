// Element lists of the match and term scans: which objects and tags are
// read for matching, and which may take part in callouts.
#include "datastore/scan/scan_context.h"

namespace kt::store {
namespace {

// The wildcard counts only on the list's side: wanted comes from the element, actual from the
// object being tested.
bool FieldFits(uint32_t wanted, uint32_t actual) { return wanted == kAnyElementField || wanted == actual; }

bool ListHolds(const OLT *list, uint32_t count, uint32_t objectCode, uint32_t level) {
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i].wObjectCode == objectCode && FieldFits(list[i].wLevel, level)) return true;
    }
    return false;
}

}  // namespace

int IsObjectLevelEligible(const ScanContext *context, uint32_t objectCode, uint32_t level) {
    if (context->dwEligibleCount == 0 || context->ptEligible == nullptr) return 1;
    return ListHolds(context->ptEligible, context->dwEligibleCount, objectCode, level) ? 1 : 0;
}

// The list works in reverse here: a matching element forbids the callout, and a missing or empty
// list allows it.
int CanObjectCallout(const ScanContext *context, uint32_t objectCode, uint32_t level) {
    if (context->ptCalloutExcluded == nullptr) return 1;
    return ListHolds(context->ptCalloutExcluded, context->dwCalloutExcludedCount, objectCode, level) ? 0 : 1;
}

// One element must fit in all three fields. With elements (5, 1, 2) and (5, 3, any), tag 2 of
// level 1 passes and tag 4 of level 1 does not, although level 3 admits it. The object code has no
// wildcard.
int IsTagEligible(const ScanContext *context, uint32_t objectCode, uint32_t level, uint32_t tagNumber) {
    if (context->dwEligibleCount == 0 || context->ptEligible == nullptr) return 1;
    for (uint32_t i = 0; i < context->dwEligibleCount; ++i) {
        const OLT &element = context->ptEligible[i];
        if (element.wObjectCode == objectCode && FieldFits(element.wLevel, level) &&
            FieldFits(element.wTag, tagNumber)) {
            return 1;
        }
    }
    return 0;
}

}  // namespace kt::store
