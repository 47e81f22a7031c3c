// KTTOKAccess: the tokeniser's dispatcher. Every handler leaves its status
// in the block; codes 1 and 2 also write the instance slot.
#include <algorithm>
#include <cstring>

#include "kernel/kt_started.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_string.h"
#include "tokeniser/tok_instance.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

// Takes one request block, picks a handler by its function code and stores the handler's status
// back in the block. Dispatch first checks that the library has started, then offers the code to
// RunWithoutInstance, and only when that declines does it read the instance pointer and go on to
// RunWithInstance. The handlers there work on the one TokenisedAddress inside the instance, so
// each call sees the tokens as earlier calls left them. Results go back through the same block,
// some as copied numbers and some as pointers into the instance.
constexpr const char *kTokRefused = "TOK: Cannot perform API request";

// The function code alone tells which layout the block has. The caller must therefore pass the
// full structure belonging to its code, since the cast checks neither type nor size.
template <typename Request>
Request &As(TokRequest *ptRequest) {
    return *reinterpret_cast<Request *>(ptRequest);
}

StatusCode Refuse() { return _ErrorSignal(KT_ERR_TOK_BAD_FUNCTION, kTokRefused, 1); }

// The codes that need no instance.
StatusCode RunWithoutInstance(TokRequest *ptRequest, bool &handled) {
    // Set in advance so that every case can return directly. Only the default clears it, and
    // Dispatch then ignores the KT_OK returned with it.
    handled = true;
    switch (ptRequest->dwFunction) {
    case KT_TOK_OPEN: return OpenInstance(&As<TokOpenRequest>(ptRequest));
    case KT_TOK_CLOSE: return CloseInstance(ptRequest);
    case KT_TOK_EURO_SETTINGS: {
        auto &r = As<TokEuroSettingsRequest>(ptRequest);
        return TOKReadEuroSettings(r.hIni, r.psSection, r.pdwRestrict, r.psSeparators, r.dwSize);
    }
    case KT_TOK_SPOT_COUNTRY: return TOKSpotWithoutInstance(&As<TokSpotRequest>(ptRequest));
    case KT_TOK_READ_INPUT_SPEC: {
        auto &r = As<TokReadInputSpecRequest>(ptRequest);
        if (r.ptLineSpec == nullptr) return Refuse();
        return TOKCreateInputLineSpec(r.ptLineSpec, r.hIni, r.psSection);
    }
    default: handled = false; return KT_OK;
    }
}

// Hands out the live arrays, not copies: what the caller writes through these pointers changes the
// instance's tokens. The counts are snapshots, so they must be asked for again after a call that
// splits tokens.
StatusCode TokenArrays(TokeniserInstance &inst, TokTokenArraysRequest &r) {
    TokenisedAddress &a = inst.tAddress;
    r.dwTokenCount = a.dwTokenCount;
    r.ptTokens = a.atTokens;
    r.dwBlankLineCount = a.dwBlankLineCount;
    r.ptRuns = a.atRuns;
    r.dwSkippedCount = a.dwSkippedCount;
    r.ptSkipped = a.atSkipped;
    r.dwLineCount = a.dwLineCount;
    return KT_OK;
}

// The two split lists are given as pointers into the instance, each with its count; everything
// else is copied and does not follow later changes.
StatusCode ParseResults(TokeniserInstance &inst, TokParseResultsRequest &r) {
    TokenisedAddress &a = inst.tAddress;
    r.dwPostcodeToken = a.dwPostcodeToken;
    r.dwPostcodePartial = a.dwPostcodePartial;
    r.dwPostcodeReformatted = a.dwPostcodeReformatted;
    r.dwSplitBeforeCount = a.dwSplitBeforeCount;
    r.pdwSplitBeforeTokens = a.adwSplitBeforeTokens;
    r.dwSplitAfterCount = a.dwSplitAfterCount;
    r.pdwSplitAfterTokens = a.adwSplitAfterTokens;
    r.dwPostcodeSplit = a.dwPostcodeSplit;
    r.dwPostcodeFlags = a.dwPostcodeFlags;
    return KT_OK;
}

// The token texts a caller can write through code 8's pointers, each cut
// at its last byte: the pre-processing routines read them as C strings.
void CutTokenTexts(TokenisedAddress &a) {
    // The second bound keeps the loop inside the array whatever the count says. A shorter text is
    // unchanged, as the byte written lies behind its terminator.
    for (uint32_t n = 0; n < a.dwTokenCount && n < KT_TOK_MAX_TOKENS; ++n) {
        a.atTokens[n].sNormalised[KT_TOK_TEXT_SIZE - 1] = '\0';
        a.atTokens[n].sText[KT_TOK_TEXT_SIZE - 1] = '\0';
    }
}

// The text and the count are given also after a failure: the splits made
// before it stay, and the caller must see the tokens as they are.
StatusCode SplitPostcodeCode(TokeniserInstance &inst, TokSplitPostcodeRequest &r) {
    const StatusCode status = SplitPostcode(&inst);
    if (r.psBuffer != nullptr && r.dwSize != 0) KTStrCpyMax(r.psBuffer, inst.tAddress.sPostcodeText, r.dwSize);
    if (r.pdwTokenCount != nullptr) *r.pdwTokenCount = inst.tAddress.dwTokenCount;
    return status;
}

StatusCode RunWithInstance(TokeniserInstance &inst, TokRequest *ptRequest) {
    TokenisedAddress &a = inst.tAddress;
    switch (ptRequest->dwFunction) {
    case KT_TOK_TOKENISE: return Tokenise(&inst, &As<TokTokeniseRequest>(ptRequest));
    case KT_TOK_SET_TOKEN: {
        auto &r = As<TokSetTokenRequest>(ptRequest);
        // The limit is the capacity of the array, not the current token count, so a slot beyond
        // the last token in use can be set too.
        if (r.dwIndex >= KT_TOK_MAX_TOKENS) return Refuse();
        return SetToken(&a.atTokens[r.dwIndex], r.dwKind, &r.tSet);
    }
    case KT_TOK_SPLIT_TOKEN: {
        auto &r = As<TokSplitTokenRequest>(ptRequest);
        // The status is kept so that the count can be read after the split, whether or not it
        // succeeded. When a split is done, the second half stands at dwIndex + 1, which country
        // spotting also relies on.
        const StatusCode status =
            SplitToken(&a, r.dwIndex, r.dwPosition, r.dwKind, &r.tFirst, &r.tSecond, &r.dwDone);
        r.dwTokenCount = a.dwTokenCount;
        return status;
    }
    case KT_TOK_MOVE_TOKEN_TO_END: return SwapToken(&inst, As<TokMoveTokenRequest>(ptRequest).dwIndex);
    case KT_TOK_TOKEN_ARRAYS: return TokenArrays(inst, As<TokTokenArraysRequest>(ptRequest));
    case KT_TOK_RECREATE_ADDRESS: {
        auto &r = As<TokRecreateRequest>(ptRequest);
        return RecreateAddress(&inst, &r.ptAddress, r.dwUsePostcode, r.psPostcode, r.dwWritePostcode);
    }
    case KT_TOK_PARSE_RESULTS: return ParseResults(inst, As<TokParseResultsRequest>(ptRequest));
    case KT_TOK_USA_LINE_INFO: {
        uint32_t *v = As<TokUsaLineInfoRequest>(ptRequest).adwInfo;
        return UsaSpecInfo(&inst, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    }
    case KT_TOK_SPLIT_POSTCODE: return SplitPostcodeCode(inst, As<TokSplitPostcodeRequest>(ptRequest));
    case KT_TOK_APPLY_EXCLUSIONS: {
        auto &r = As<TokApplyExclusionsRequest>(ptRequest);
        // The country data comes from the instance; only the layout and the elements are the
        // caller's.
        return TOKApplyExclusions(&inst, inst.ptCountryData, r.ptLayout, r.ptElements);
    }
    case KT_TOK_INPUT_LINE_TEXTS: return TOKInputLineTexts(&inst, &As<TokInputTextsRequest>(ptRequest));
    case KT_TOK_SPLIT_PO_BOX: {
        auto &r = As<TokSplitPOBoxRequest>(ptRequest);
        const StatusCode status = SplitPOBox(&inst);
        r.dwTokenCount = a.dwTokenCount;
        r.dwPoBoxTypes = a.dwPoBoxTypes;
        return status;
    }
    case KT_TOK_GBR_PREPROCESS:
        // The cut has to come before the routine runs. All six codes that start pre-processing or
        // the premise split do this, and a new one of that sort needs it too.
        CutTokenTexts(a);
        return GBRPreProcess(&inst, As<TokGbrPreProcessRequest>(ptRequest).pvArgument);
    case KT_TOK_DNK_PREPROCESS: CutTokenTexts(a); return DNKPreProcess(&inst);
    case KT_TOK_SGP_PREPROCESS: CutTokenTexts(a); return SGPPreProcess(&inst);
    case KT_TOK_USA_PREPROCESS: CutTokenTexts(a); return USAPreProcess(&inst);
    case KT_TOK_FRA_PREPROCESS: CutTokenTexts(a); return FRAPreProcess(&inst);
    case KT_TOK_FRENCH_PREMISE_SPLIT: {
        CutTokenTexts(a);
        const StatusCode status = FRXPremSplit(&inst);
        As<TokPremiseSplitRequest>(ptRequest).dwTokenCount = a.dwTokenCount;
        return status;
    }
    case KT_TOK_EXTRA_STRINGS: {
        auto &r = As<TokExtraStringsRequest>(ptRequest);
        // Either out pointer may be null, so a caller can ask for the strings or the count alone.
        if (r.pppsStrings != nullptr) *r.pppsStrings = inst.ppsExtra;
        if (r.pdwCount != nullptr) *r.pdwCount = inst.dwExtraCount;
        return KT_OK;
    }
    // Only the count is reset. ppsExtra keeps its value, and no memory is released here.
    case KT_TOK_FORGET_EXTRA_STRINGS: inst.dwExtraCount = 0; return KT_OK;
    case KT_TOK_FRENCH_PREMISE_LINES:
        As<TokPremiseLinesRequest>(ptRequest).pdwPremiseLines = inst.adwPremiseLines;
        return KT_OK;
    // Dispatch lets through only the codes it lists, so a new case here must be added to that list
    // as well, or it is refused before it gets this far.
    default: return Refuse();
    }
}

StatusCode Dispatch(TokRequest *ptRequest) {
    // Comes before every handler, so even opening or closing an instance is refused until the
    // library has started.
    if (!kt::LibraryStarted()) return _ErrorSignal(KT_ERR_TOK_NOT_STARTED, kTokRefused, 1);
    bool handled = false;
    // Must run before the instance is looked at: opening, for one, is called when there is no
    // instance yet.
    const StatusCode status = RunWithoutInstance(ptRequest, handled);
    if (handled) return status;
    auto *inst = static_cast<TokeniserInstance *>(ptRequest->pvInstance);
    // An unassigned code is refused before the instance is looked at; an
    // assigned one needs an instance.
    switch (ptRequest->dwFunction) {
    case KT_TOK_TOKENISE: case KT_TOK_SET_TOKEN: case KT_TOK_SPLIT_TOKEN: case KT_TOK_MOVE_TOKEN_TO_END:
    case KT_TOK_TOKEN_ARRAYS: case KT_TOK_RECREATE_ADDRESS: case KT_TOK_PARSE_RESULTS: case KT_TOK_USA_LINE_INFO:
    case KT_TOK_SPLIT_POSTCODE: case KT_TOK_APPLY_EXCLUSIONS: case KT_TOK_INPUT_LINE_TEXTS: case KT_TOK_SPLIT_PO_BOX:
    case KT_TOK_GBR_PREPROCESS: case KT_TOK_DNK_PREPROCESS: case KT_TOK_SGP_PREPROCESS: case KT_TOK_USA_PREPROCESS:
    case KT_TOK_FRA_PREPROCESS: case KT_TOK_FRENCH_PREMISE_SPLIT: case KT_TOK_EXTRA_STRINGS:
    case KT_TOK_FORGET_EXTRA_STRINGS: case KT_TOK_FRENCH_PREMISE_LINES:
        // A missing instance gives the same error code and text as an unknown function code, so
        // the caller cannot tell the two apart by status.
        if (inst == nullptr) return Refuse();
        return RunWithInstance(*inst, ptRequest);
    default: return Refuse();
    }
}

}  // namespace
}  // namespace kt::tokeniser

extern "C" KT_API void KTTOKAccess(TokRequest *ptRequest) {
    // Without a block there is nowhere to put a status, so the call returns silently.
    if (ptRequest == nullptr) return;
    ptRequest->iStatus = kt::tokeniser::Dispatch(ptRequest);
}
