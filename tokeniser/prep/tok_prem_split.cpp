// French premise splitting (function code 38): the order of the steps,
// the elements each segment token gets and the duplicated numero tokens.
// The word marking, the segments and the cutting live in the other
// tok_prem_split_*.cpp files.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "tokeniser/prep/tok_prem_split.h"

namespace kt::tokeniser::prem {
namespace {

constexpr OLT kPremPremise00{KT_OBJ_PREMISE, 0, 0};
constexpr OLT kPremPremise01{KT_OBJ_PREMISE, 0, 1};
constexpr OLT kPremPremise21{KT_OBJ_PREMISE, 2, 1};
constexpr OLT kPremPremise22{KT_OBJ_PREMISE, 2, 2};
constexpr OLT kPremStreet00{KT_OBJ_STREET, 0, 0};
constexpr OLT kPremPlace15{KT_OBJ_PLACE, 1, 5};
constexpr OLT kPremPlace30{KT_OBJ_PLACE, 3, 0};
constexpr OLT kPremPlace31{KT_OBJ_PLACE, 3, 1};

uint32_t PremListKind(const Token &t) { return t.qwEngineMask != 0 ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED; }

// The token's list (engine when its engine mask is not 0) becomes exactly
// these elements.
StatusCode PremSetElements(Token &t, std::initializer_list<OLT> elements) {
    OLT list[8];
    uint32_t count = 0;
    for (const OLT &e : elements) {
        if (count < std::size(list)) list[count++] = e;
    }
    const ElementSet set{1, count, list};
    return SetToken(&t, PremListKind(t), &set);
}

bool PremHasDigit(const char *text) {
    for (; *text != '\0'; ++text) {
        if (PremIsDigit(*text)) return true;
    }
    return false;
}

// Steps 2 and 3 with their cutting: segments of every token that the
// filter lets through; the tokens a cutting made are passed over.
template <typename FindFn>
void PremSegmentStep(PremWork &work, bool (*walked)(const Token &), FindFn find) {
    for (uint32_t t = 0; t < work.address.dwTokenCount && work.lists.status == KT_OK;) {
        if (!walked(work.address.atTokens[t])) {
            ++t;
            continue;
        }
        PremSegments segments;
        find(work, t, segments);
        if (work.lists.status != KT_OK) return;
        t += PremCutSegments(work, t, segments) + 1;
    }
}

bool PremWalkedForKeywords(const Token &) { return true; }
bool PremWalkedForNumbers(const Token &t) { return (t.dwPreFlags & (kPremKeyword | kPremLeftOut)) == 0; }

// Step 5: the elements of each segment token; the earlier-street switch
// starts at 0. Stops at the first failure.
StatusCode PremElementsByFlags(TokenisedAddress &a) {
    bool earlierStreet = false;
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) {
        Token &t = a.atTokens[n];
        const uint32_t flags = t.dwPreFlags;
        StatusCode status = KT_OK;
        if ((flags & (kPremKeyword | kPremNumber)) == 0) {
            if ((flags & (kPremList2 | kPremList3)) == 0 && !PremHasDigit(t.sNormalised)) t.dwPreFlags |= kPremPlain;
        } else if ((flags & kPremNumber) != 0) {
            status = earlierStreet ? PremSetElements(t, {kPremPremise00, kPremPremise01, kPremStreet00})
                                   : PremSetElements(t, {kPremPremise00, kPremPremise01});
        } else if ((flags & kPremCallerSet) != 0) {
            // The caller's set already holds the street.
            status = PremSetElements(t, {kPremPremise21, kPremPlace30, kPremStreet00, kPremPremise00, kPremPremise22});
        } else {
            const OLT premise = (flags & kPremList2) != 0 ? kPremPremise21 : kPremPremise22;
            status = earlierStreet ? PremSetElements(t, {premise, kPremPlace30, kPremStreet00})
                                   : PremSetElements(t, {premise, kPremPlace30});
        }
        if (status != KT_OK) return status;
        if ((flags & kPremStreet) != 0) earlierStreet = true;
    }
    return KT_OK;
}

// Step 7: a copy of every numero token goes before the token before it,
// as a premise number; the numero token itself stays for the street.
// Stops at the first failure.
StatusCode PremDuplicateNumeros(TokenisedAddress &a) {
    if (a.dwTokenCount < 2) return KT_OK;
    for (uint32_t t = 1; t < a.dwTokenCount && a.dwTokenCount < KT_TOK_MAX_TOKENS; ++t) {
        if ((a.atTokens[t].dwPreFlags & kPremNumero) == 0) continue;
        const ElementSet keep{0, 0, nullptr};
        uint32_t done = 0;
        const StatusCode split = SplitTokenEx(&a, t - 1, 0, PremListKind(a.atTokens[t - 1]), &keep, &keep, &done, 0);
        if (split != KT_OK) return split;
        if (done == 0) return KT_OK;
        // The split left the previous token's text in its second half.
        if (a.dwPostcodeToken == t - 1) a.dwPostcodeToken = t;
        Token &copy = a.atTokens[t - 1];
        Token &numero = a.atTokens[t + 1];
        std::memcpy(&copy, &numero, sizeof(Token));
        const char *digit = copy.sNormalised;
        while (*digit != '\0' && !PremIsDigit(*digit)) ++digit;
        std::memmove(copy.sNormalised, digit, std::strlen(digit) + 1);
        StatusCode status = PremSetElements(copy, {kPremPremise00, kPremPremise01, kPremPlace15});
        if (status == KT_OK) status = PremSetElements(numero, {kPremPlace31, kPremStreet00});
        if (status != KT_OK) return status;
        ++t;
    }
    return KT_OK;
}

}  // namespace
}  // namespace kt::tokeniser::prem

StatusCode FRXPremSplit(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser::prem;
    TokeniserInstance &inst = *ptInstance;
    TokenisedAddress &a = inst.tAddress;
    a.dwTokenCount = std::min(a.dwTokenCount, KT_TOK_MAX_TOKENS);
    PremWork work{inst, a, PremLists{inst.ptCountryData, inst.ptWordResources, KT_OK}, {}};
    for (uint32_t n = 0; n < KT_TOK_MAX_TOKENS; ++n) work.origin[n] = n;

    PremMarkAndApplyWordRules(work);
    PremSegmentStep(work, PremWalkedForKeywords, PremKeywordSegments);
    PremSegmentStep(work, PremWalkedForNumbers, PremNumberSegments);
    if (work.lists.status != KT_OK) return work.lists.status;
    StatusCode status = PremElementsByFlags(a);
    if (status != KT_OK) return status;
    PremRestoreWording(work);
    status = PremDuplicateNumeros(a);
    if (status != KT_OK) return status;
    for (uint32_t n = 0; n < a.dwTokenCount; ++n) a.atTokens[n].dwPreProcessed = 1;
    return KT_OK;
}
