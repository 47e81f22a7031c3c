// DNK pre-processing: separates further premise numbers ("VESTERGADE 12 2"
// into "VESTERGADE 12" and "2") and narrows the elements of the first token
// that holds a bare number.
#include <array>
#include <cstring>

#include "tokeniser/prep/tok_prep_shared.h"

namespace kt::tokeniser {
namespace {

constexpr uint32_t kDnkNoToken = KT_TOK_NO_TOKEN;

// What carries over from token to token.
struct DnkMarks {
    uint32_t firstDigitToken = kDnkNoToken;
    uint32_t firstSplitToken = kDnkNoToken;
};

// A token "has engine elements" when its engine mask is not 0 (an "any"
// mask counts: the split builds its sets from the country data).
bool DnkHasEngineElements(const Token &t) { return t.qwEngineMask != 0; }

// The position to split the text at for the candidate blank at k (a number,
// optionally with a letter, before it and a digit after it), or -1 when this
// candidate gives no split.
long DnkSplitPoint(const char *s, size_t k, bool previousWasFirstSplit) {
    size_t end = k;  // one past the number before the blank
    if (PrepIsLetter(s[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && PrepIsDigit(s[begin - 1])) --begin;
    if (begin == 0) return previousWasFirstSplit ? static_cast<long>(k) : -1;
    if (begin >= 2 && PrepIsBlank(s[begin - 1])) {
        if (PrepIsLetter(s[begin - 2])) return static_cast<long>(k);
        if (PrepIsDigit(s[begin - 2])) return static_cast<long>(begin - 1);
    }
    return -1;
}

// True when the text ends in a number, optionally followed by one letter,
// that is a word of its own or the whole text.
bool DnkEndsInNumber(const char *s) {
    size_t end = std::strlen(s);
    if (end > 0 && PrepIsLetter(s[end - 1])) --end;
    size_t begin = end;
    while (begin > 0 && PrepIsDigit(s[begin - 1])) --begin;
    if (begin == end) return false;
    return begin == 0 || PrepIsBlank(s[begin - 1]);
}

// Splits token i at p. E is the element the first half loses.
StatusCode DnkSplit(TokeniserInstance &inst, uint32_t i, size_t p, const OLT &e, uint32_t &done) {
    TokenisedAddress &a = inst.tAddress;
    Token &t = a.atTokens[i];
    if (DnkHasEngineElements(t)) {
        std::array<OLT, KT_TOK_MAX_ELEMENTS> whole{};
        uint32_t wholeCount = 0;
        if (inst.ptCountryData != nullptr) {
            const uint32_t objects = (1u << KT_OBJ_PREMISE) | (1u << KT_OBJ_STREET) | (1u << KT_OBJ_POBOX);
            TOKPopulateElementArray(inst.ptCountryData, whole.data(), KT_TOK_MAX_ELEMENTS, &wholeCount, objects,
                                    0xffffffffu, 0xffffffffu);
        }
        std::array<OLT, KT_TOK_MAX_ELEMENTS> less{};
        uint32_t lessCount = 0;
        for (uint32_t n = 0; n < wholeCount; ++n) {
            if (!ElementEquals(whole[n], e)) less[lessCount++] = whole[n];
        }
        const ElementSet first{1, lessCount, less.data()};
        const ElementSet second{1, wholeCount, whole.data()};
        return SplitToken(&a, i, static_cast<uint32_t>(p), KT_TOK_KIND_ENGINE, &first, &second, &done);
    }
    OLT lose = e;
    const ElementSet keep{0, 0, nullptr};
    const ElementSet first{0, t.dwFixedCount < 2 ? 0u : 1u, &lose};
    return SplitToken(&a, i, static_cast<uint32_t>(p), KT_TOK_KIND_FIXED, &first, &keep, &done);
}

// Removes (premise, 1, 0) from the token's engine elements, or, without
// engine elements, from its fixed elements when it has more than one.
void DnkDropFirstLevel(Token &t) {
    const OLT e{KT_OBJ_PREMISE, 1, 0};
    if (DnkHasEngineElements(t)) {
        TOKRemoveElement(t.atEngineElements, &t.dwEngineCount, &t.qwEngineMask, &e);
    } else if (t.dwFixedCount > 1) {
        TOKRemoveElement(t.atFixedElements, &t.dwFixedCount, &t.qwFixedMask, &e);
    }
}

// Examines one premise token; sets split when it was split.
StatusCode DnkExamineToken(TokeniserInstance &inst, uint32_t i, DnkMarks &marks, bool &split) {
    Token &t = inst.tAddress.atTokens[i];
    const char *s = t.sNormalised;
    const bool previousWasFirstSplit = i > 0 && marks.firstSplitToken == i - 1;
    bool digitSeen = false;
    bool walkEnded = false;
    for (size_t k = 0; k < KT_TOK_TEXT_SIZE && s[k] != '\0'; ++k) {
        if (PrepIsDigit(s[k]) && !digitSeen) {
            digitSeen = true;
            if (marks.firstDigitToken == kDnkNoToken) marks.firstDigitToken = i;
        }
        const bool candidate = digitSeen && k >= 1 && PrepIsBlank(s[k]) && PrepIsDigit(s[k + 1]) &&
                               (PrepIsDigit(s[k - 1]) || (k >= 2 && PrepIsLetter(s[k - 1]) && PrepIsDigit(s[k - 2])));
        if (!candidate) continue;
        const long p = DnkSplitPoint(s, k, previousWasFirstSplit);
        if (p < 0) continue;
        const OLT e{KT_OBJ_PREMISE, previousWasFirstSplit ? 2u : 1u, 0};
        uint32_t done = 0;
        const StatusCode status = DnkSplit(inst, i, static_cast<size_t>(p), e, done);
        if (status != KT_OK) return status;
        split = done != 0;
        if (split && marks.firstSplitToken == kDnkNoToken) marks.firstSplitToken = i;
        walkEnded = true;
        break;
    }
    if (!split && !walkEnded && marks.firstDigitToken == i && DnkEndsInNumber(s)) DnkDropFirstLevel(t);
    return KT_OK;
}

}  // namespace
}  // namespace kt::tokeniser

// Every token but the last that is not consumed: blanks collapsed; premise
// tokens split between a number and a further number. 0, or the status of
// the first failing split (what changed before it stays).
StatusCode DNKPreProcess(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser;
    TokenisedAddress &a = ptInstance->tAddress;
    DnkMarks marks;
    for (uint32_t i = 0; i + 1 < a.dwTokenCount && i < KT_TOK_MAX_TOKENS; ++i) {
        Token &t = a.atTokens[i];
        if (t.iConsumed) continue;
        PrepCollapseToken(t);
        if (!PrepHasObject(t, KT_OBJ_PREMISE)) continue;
        bool split = false;
        const StatusCode status = DnkExamineToken(*ptInstance, i, marks, split);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}
