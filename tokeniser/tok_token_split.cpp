// Token edits that move tokens: splitting a token in two and moving a
// token to the end, keeping the postcode token, the split-before and
// split-after indexes and the skipped-part runs pointing at the same
// tokens.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

// An empty text gives false, so a checked split at the very end of a token is not made.
bool HasLetterOrDigit(const char *psText) {
    for (; *psText != '\0'; ++psText) {
        // Without the cast a byte above 127 could become a negative index where char is signed.
        const auto c = static_cast<unsigned char>(*psText);
        if ((gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) return true;
    }
    return false;
}

// Relies on KTStrTrim accepting the same buffer as source and destination.
void TrimInPlace(char *psText) { KTStrTrim(psText, psText); }

// After a split of token i: indexes above i grow by one and i + 1 follows i.
void ShiftSplitList(uint32_t *padwList, uint32_t &count, uint32_t i) {
    // The new list is built aside because it can grow while the old one is still being read. With
    // i = 2, {1, 2, 4} becomes {1, 2, 3, 5}; entries beyond KT_TOK_MAX_TOKENS are dropped.
    uint32_t out[KT_TOK_MAX_TOKENS];
    uint32_t n = 0;
    const uint32_t known = std::min(count, KT_TOK_MAX_TOKENS);
    for (uint32_t k = 0; k < known && n < KT_TOK_MAX_TOKENS; ++k) {
        const uint32_t index = padwList[k];
        out[n++] = index > i ? index + 1 : index;
        if (index == i && n < KT_TOK_MAX_TOKENS) out[n++] = i + 1;
    }
    std::memcpy(padwList, out, n * sizeof(uint32_t));
    count = n;
}

// The token's list of the kind, with its count and mask.
struct TokenList {
    // The count and mask are references into the token, so assigning through a TokenList changes
    // the token itself.
    OLT *elements;
    uint32_t &count;
    uint64_t &mask;
};

TokenList ListOf(Token &token, uint32_t kind) {
    if (kind == KT_TOK_KIND_ENGINE) return {token.atEngineElements, token.dwEngineCount, token.qwEngineMask};
    return {token.atFixedElements, token.dwFixedCount, token.qwFixedMask};
}

void RemoveSetElements(Token &token, uint32_t kind, const ElementSet *set) {
    if (set == nullptr || set->ptElements == nullptr) return;
    TokenList list = ListOf(token, kind);
    for (uint32_t n = 0; n < set->dwCount; ++n) TOKRemoveElement(list.elements, &list.count, &list.mask, &set->ptElements[n]);
}

// Makes token i + 1 the second half of token i, cut at position p.
void MakeSecondHalf(TokenisedAddress &a, uint32_t i, size_t p) {
    // The count before the split. One run more than tokens has to move, since the run at index
    // count holds the parts after the last token: with count 5 and i 2, tokens 3 and 4 go to 4 and
    // 5, but runs 3 to 5 go to 4 to 6. The caller must have checked that there is room for another
    // token.
    const uint32_t count = a.dwTokenCount;
    Token *tokens = a.atTokens;
    if (i + 1 < count) std::memmove(&tokens[i + 2], &tokens[i + 1], (count - i - 1) * sizeof(Token));
    if (i + 1 < count) {
        // A postcode token equal to i stays with the first half.
        if (a.dwPostcodeToken != KT_TOK_NO_TOKEN && a.dwPostcodeToken > i) ++a.dwPostcodeToken;
        ShiftSplitList(a.adwSplitBeforeTokens, a.dwSplitBeforeCount, i);
        ShiftSplitList(a.adwSplitAfterTokens, a.dwSplitAfterCount, i);
    }

    // Runs i + 1 on move up; the parts after token i inside its open
    // quoted group now follow the second half.
    std::memmove(&a.atRuns[i + 2], &a.atRuns[i + 1], (count - i) * sizeof(SkippedRun));
    SkippedRun &runI = a.atRuns[i];
    SkippedRun &runN = a.atRuns[i + 1];
    // After the move this slot still holds a copy of the run that went up, so it is emptied first.
    // The parts before the token stay with run i.
    runN = SkippedRun{};
    if ((runI.dwFlags & KT_TOK_RUN_AFTER) != 0) {
        runN.dwFlags = KT_TOK_RUN_AFTER;
        runN.dwFirstAfter = runI.dwFirstAfter;
        runN.dwLastAfter = runI.dwLastAfter;
        runI.dwFlags &= ~KT_TOK_RUN_AFTER;
    }

    Token &t = tokens[i];
    Token &n = tokens[i + 1];
    // The two element arrays are not cleared; the zero counts and masks set next make their old
    // contents unused.
    std::memset(&n, 0, offsetof(Token, atEngineElements));
    n.dwEngineCount = n.dwFixedCount = 0;
    n.qwEngineMask = n.qwFixedMask = 0;
    n.iWasSplit = 0;
    std::memset(n.sWordRule1, 0, sizeof(Token) - offsetof(Token, sWordRule1));
    // The quote mark goes to the second half, because RecreateAddress writes a comma after a token
    // that has it and would otherwise put one between the halves.
    n.iInQuote = t.iInQuote;
    t.iInQuote = 0;
    t.iWasSplit = 1;
    KTStrTrim(n.sNormalised, t.sNormalised + p);

    // The text can hold quotes that the normalised form lacks, so p may not fit it. For text 12
    // "High and normalised 12 High with p = 3, the search from 3 finds High at 4 and cuts there.
    // When nothing is found, the cut is at p or the end of the text.
    const size_t textLength = std::strlen(t.sText);
    const size_t from = std::min(p, textLength);
    const char *found = std::strstr(t.sText + from, n.sNormalised);
    const size_t cut = found != nullptr ? static_cast<size_t>(found - t.sText) : from;
    KTStrTrim(n.sText, t.sText + cut);
    // Cut after the second half has been copied out, as the terminator overwrites its first
    // character.
    t.sText[cut] = '\0';
    n.dwTokenNumber = t.dwTokenNumber;
    n.dwGroup = t.dwGroup;
    n.dwInputLine = t.dwInputLine;
    n.dwPreFlags = t.dwPreFlags;
    t.sNormalised[p] = '\0';
    TrimInPlace(t.sText);
    TrimInPlace(t.sNormalised);
    ++a.dwTokenCount;
}

}  // namespace
}  // namespace kt::tokeniser

// KT_OK does not mean that a split was made; *pdwDone tells that. When the check refuses the
// split, ptFirst is still applied to the whole token.
StatusCode SplitTokenEx(TokenisedAddress *ptAddress, uint32_t dwIndex, uint32_t dwPosition, uint32_t dwKind,
                        const ElementSet *ptFirst, const ElementSet *ptSecond, uint32_t *pdwDone, uint32_t dwCheck) {
    using namespace kt::tokeniser;
    TokenisedAddress &a = *ptAddress;
    if (pdwDone != nullptr) *pdwDone = 0;
    if (a.dwTokenCount >= KT_TOK_MAX_TOKENS || dwIndex >= a.dwTokenCount) return KT_OK;

    Token &t = a.atTokens[dwIndex];
    const size_t p = std::min<size_t>(dwPosition, std::strlen(t.sNormalised));
    const bool split = dwCheck == 0 || HasLetterOrDigit(t.sNormalised + p);
    if (split) {
        MakeSecondHalf(a, dwIndex, p);
        Token &n = a.atTokens[dwIndex + 1];
        // Read before ptFirst is applied at the end, which can change this mask.
        const bool anyEngine = dwKind == KT_TOK_KIND_ENGINE && t.qwEngineMask == KT_TOK_ANY_ELEMENT;
        if (ptSecond == nullptr || ptSecond->dwUse == 0) {
            TokenList from = ListOf(t, dwKind);
            TokenList to = ListOf(n, dwKind);
            // The second half starts from the list of the unsplit token, so this copy must come
            // before the first half's own changes.
            std::memcpy(to.elements, from.elements, from.count * sizeof(OLT));
            to.count = from.count;
            to.mask = from.mask;
            RemoveSetElements(n, dwKind, ptSecond);
            // The removal also works on the mask, so the any-element value is put back afterwards.
            if (anyEngine) n.qwEngineMask = KT_TOK_ANY_ELEMENT;
        } else {
            SetToken(&n, dwKind, ptSecond);
            if (anyEngine && (ptSecond->dwCount == 0 || ptSecond->ptElements == nullptr)) {
                n.qwEngineMask = KT_TOK_ANY_ELEMENT;
            }
        }
        // The new half still has the first half's number, so it is raised along with those after
        // it: 1, 2, 2, 3 becomes 1, 2, 3, 4.
        for (uint32_t k = dwIndex + 1; k < a.dwTokenCount; ++k) ++a.atTokens[k].dwTokenNumber;
        if (pdwDone != nullptr) *pdwDone = 1;
    }
    // With dwUse 0 the set lists elements to take away, and a null set changes nothing; otherwise
    // the set is handed to SetToken.
    if (ptFirst == nullptr || ptFirst->dwUse == 0) {
        RemoveSetElements(t, dwKind, ptFirst);
    } else {
        SetToken(&t, dwKind, ptFirst);
    }
    return KT_OK;
}

StatusCode SplitToken(TokenisedAddress *ptAddress, uint32_t dwIndex, uint32_t dwPosition, uint32_t dwKind,
                      const ElementSet *ptFirst, const ElementSet *ptSecond, uint32_t *pdwDone) {
    return SplitTokenEx(ptAddress, dwIndex, dwPosition, dwKind, ptFirst, ptSecond, pdwDone, 1);
}

StatusCode SwapToken(TokeniserInstance *ptInstance, uint32_t dwIndex) {
    TokenisedAddress &a = ptInstance->tAddress;
    // The last token is already at the end, so nothing moves.
    if (a.dwTokenCount == 0 || dwIndex + 1 >= a.dwTokenCount) return KT_OK;
    const uint32_t last = a.dwTokenCount - 1;
    // The other tokens keep their order: with index 1, A B C D becomes A C D B. The function below
    // maps the old indexes the same way: 1 to 3, 2 to 1, 3 to 2, and 0 unchanged.
    std::rotate(&a.atTokens[dwIndex], &a.atTokens[dwIndex + 1], &a.atTokens[a.dwTokenCount]);
    const auto moved = [dwIndex, last](uint32_t index) {
        if (index == dwIndex) return last;
        return index > dwIndex ? index - 1 : index;
    };
    if (a.dwPostcodeToken != KT_TOK_NO_TOKEN) a.dwPostcodeToken = moved(a.dwPostcodeToken);
    for (uint32_t k = 0; k < a.dwSplitBeforeCount && k < KT_TOK_MAX_TOKENS; ++k) {
        a.adwSplitBeforeTokens[k] = moved(a.adwSplitBeforeTokens[k]);
    }
    for (uint32_t k = 0; k < a.dwSplitAfterCount && k < KT_TOK_MAX_TOKENS; ++k) {
        a.adwSplitAfterTokens[k] = moved(a.adwSplitAfterTokens[k]);
    }
    return KT_OK;
}
