// French premise splitting: cutting a token's segments out into tokens of
// their own, each marked with its segment's flags. The call's record of
// which token every piece was cut from moves with the splits.
#include <cstring>

#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {
namespace {

// Splits token i at position p (letter-or-digit check on, both halves
// keeping their elements) and keeps the origin record in step. A failed
// split leaves its status in the work record, which ends the steps.
bool PremSplit(PremWork &work, uint32_t i, size_t p, uint32_t kind) {
    TokenisedAddress &a = work.address;
    const ElementSet keep{0, 0, nullptr};
    uint32_t done = 0;
    const StatusCode status = SplitToken(&a, i, static_cast<uint32_t>(p), kind, &keep, &keep, &done);
    if (status != KT_OK) {
        work.lists.status = status;
        return false;
    }
    if (done == 0) return false;
    const uint32_t count = a.dwTokenCount;
    std::memmove(&work.origin[i + 2], &work.origin[i + 1], (count - i - 2) * sizeof(uint32_t));
    work.origin[i + 1] = work.origin[i];
    return true;
}

// Where the second half of a split at p begins in the text that was cut:
// the split trims the blanks at its start.
size_t PremAfterSplit(const char *original, size_t p) {
    while (original[p] == ' ') ++p;
    return p;
}

}  // namespace

uint32_t PremCutSegments(PremWork &work, uint32_t t, const PremSegments &segments) {
    if (segments.count == 0) return 0;
    Token &first = work.address.atTokens[t];
    const uint32_t kind = first.qwEngineMask != 0 ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED;
    char original[KT_TOK_TEXT_SIZE];
    std::memcpy(original, first.sNormalised, sizeof original);
    original[kPremTextMax] = '\0';

    uint32_t current = t;
    size_t cutOff = 0;   // where the current token's text begins in the original
    for (uint32_t n = 0; n < segments.count; ++n) {
        const PremSegment &segment = segments.items[n];
        if (segment.end <= cutOff) continue;
        if (segment.start > cutOff) {
            // A segment that cannot get a token of its own is not marked:
            // the mark would fall on the text before it.
            if (!PremSplit(work, current, segment.start - cutOff, kind)) break;
            cutOff = PremAfterSplit(original, segment.start);
            ++current;
        }
        const bool cut = PremSplit(work, current, segment.end - cutOff, kind);
        work.address.atTokens[current].dwPreFlags |= segment.flags;
        if (!cut) break;
        cutOff = PremAfterSplit(original, segment.end);
        ++current;
    }
    return current - t;
}

}  // namespace kt::tokeniser::prem
