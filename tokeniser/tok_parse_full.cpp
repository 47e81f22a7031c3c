// The full parse: an address text into tokens, skipped parts and their
// runs, the joined address and barcode texts, under the resolved input
// line specification of the country. Only what is named below is cleared:
// token slots are reused from one address to the next.
#include <cstddef>
#include <cstring>

#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace kt::tokeniser {
namespace {

// Marks that no barcode line has been met; input lines count up from 0 and stay far below this
// value within the part limit.
constexpr uint32_t kTokNoLine = 0xffffffffu;
constexpr size_t kTokBarcodeSpecifierMax = 30;

size_t CountQuotes(const char *psText) { return KTCountChar(psText, '"'); }

// Appends "," (after the first part) and the part, within nSize bytes.
void AppendJoined(char *psText, size_t nSize, uint32_t &parts, const char *psPart) {
    // The part counter decides on the comma, not the text, so empty parts keep their place: "1
    // High St", "" and "Leeds" give "1 High St,,Leeds".
    if (parts++ != 0) KTStrCatMax(psText, ",", nSize);
    KTStrCatMax(psText, psPart, nSize);
}

bool IsSingleLetter(const char *psText) {
    const auto c = static_cast<unsigned char>(psText[0]);
    return c != '\0' && psText[1] == '\0' && (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0;
}

void ClearClientTail(Token &token) {
    // Wipes everything declared from sWordRule1 to the end of Token, so moving a member across
    // that point changes whether it survives slot reuse.
    std::memset(token.sWordRule1, 0, sizeof(Token) - offsetof(Token, sWordRule1));
}

struct FullParseState {
    TokenisedAddress &address;
    const InputLineSpec *spec;
    uint32_t keepParts;
    // Stays 1 until a part falls on an unrestricted line or beyond the specification's lines.
    uint32_t allRestricted = 1;
    uint32_t barcodeLine = kTokNoLine;
    // True while a quote opened in a token is still open; the input line number then stands still,
    // so commas inside the quotes start no new line.
    bool tokenQuote = false;
    bool skippedQuote = false;
    uint32_t addressParts = 0;
    uint32_t barcodeParts = 0;
};

// Gives the slot its element lists from the specification line of its input line.
void SetSlotLists(FullParseState &state, Token &slot, uint32_t inputLine) {
    TokenisedAddress &a = state.address;
    const InputSpecLine *line =
        (state.spec != nullptr && inputLine < state.spec->dwLineCount) ? &state.spec->ptLines[inputLine] : nullptr;
    // Returns before the slot's lists are set and before allRestricted can be cleared: the part on
    // this line becomes a skipped part, and the same slot is prepared again for the next part.
    if (line != nullptr && line->sBarcodeSpecifier[0] != '\0' && a.sBarcodeText[0] == '\0') {
        // At most kTokBarcodeSpecifierMax characters, the rest of the field zeroed.
        std::memset(a.sBarcodeSpecifier, 0, sizeof a.sBarcodeSpecifier);
        std::memcpy(a.sBarcodeSpecifier, line->sBarcodeSpecifier,
                    strnlen(line->sBarcodeSpecifier, kTokBarcodeSpecifierMax));
        state.barcodeLine = inputLine;
        return;
    }
    if (line == nullptr || !line->iRestricted) {
        state.allRestricted = 0;
        SetToken(&slot, KT_TOK_KIND_ENGINE, nullptr);
        slot.qwEngineMask = KT_TOK_ANY_ELEMENT;
        return;
    }
    const ElementSet set{1, line->dwElementCount, line->ptElements};
    SetToken(&slot, KT_TOK_KIND_FIXED, &set);
}

void AddSkippedPart(FullParseState &state, const char *psPart, bool textRemains) {
    TokenisedAddress &a = state.address;
    const uint32_t index = a.dwSkippedCount;
    SkippedPart &part = a.atSkipped[index];
    // An open token quote means a token was already added, so the index cannot fall below 0. Such
    // a part belongs behind that token; otherwise it goes before the next one.
    SkippedRun &run = a.atRuns[state.tokenQuote ? a.dwTokenCount - 1 : a.dwTokenCount];
    KTStrCpyMax(part.sText, psPart, sizeof part.sText);
    if (!state.tokenQuote) {
        if ((run.dwFlags & KT_TOK_RUN_BEFORE) == 0) {
            run.dwFlags |= KT_TOK_RUN_BEFORE;
            run.dwFirstBefore = index;
        } else if (!state.skippedQuote) {
            // skippedQuote still describes the earlier parts here, since this part's quotes are
            // counted further down. For ",,Leeds" the second empty part gets iNewLine, the first
            // only opens the run.
            part.iNewLine = 1;
        }
        run.dwLastBefore = index;
    } else {
        if ((run.dwFlags & KT_TOK_RUN_AFTER) == 0) {
            run.dwFlags |= KT_TOK_RUN_AFTER;
            run.dwFirstAfter = index;
        } else {
            part.iSeparatorBefore = 1;
        }
        run.dwLastAfter = index;
    }
    if (CountQuotes(psPart) % 2 != 0) state.skippedQuote = !state.skippedQuote;
    if (state.skippedQuote && textRemains && state.tokenQuote) {
        state.skippedQuote = state.tokenQuote = false;
        ++a.dwLineCount;
    } else if (!state.tokenQuote) {
        ++a.dwBlankLineCount;
    }
    ++a.dwSkippedCount;
}

void AddToken(FullParseState &state, Token &slot, const char *psPart, const char *psNormalised, bool textRemains) {
    TokenisedAddress &a = state.address;
    if (CountQuotes(psPart) % 2 != 0) state.tokenQuote = !state.tokenQuote;
    // Set when the quoted field goes on after this part: of "Flat 1,High St" in quotes, the first
    // token gets 1 and the second 0, and both share one dwGroup.
    slot.iInQuote = state.tokenQuote ? 1 : 0;
    a.atRuns[a.dwTokenCount + 1].dwFlags = 0;
    if (state.skippedQuote) {
        if (a.dwSkippedCount != 0) a.atSkipped[a.dwSkippedCount - 1].iQuoteOpened = 1;
        if (state.tokenQuote) state.skippedQuote = state.tokenQuote = false;
    }
    Token *previous = a.dwTokenCount != 0 ? &a.atTokens[a.dwTokenCount - 1] : nullptr;
    if (state.keepParts == 0 && previous != nullptr && !previous->iConsumed && previous->qwEngineMask != 0 &&
        slot.qwEngineMask != 0 && IsSingleLetter(psNormalised)) {
        KTStrCatMax(previous->sNormalised, " ", sizeof previous->sNormalised);
        KTStrCatMax(previous->sNormalised, psNormalised, sizeof previous->sNormalised);
        KTStrCatMax(previous->sText, " ", sizeof previous->sText);
        KTStrCatMax(previous->sText, psPart, sizeof previous->sText);
    } else {
        KTStrCpyMax(slot.sNormalised, psNormalised, sizeof slot.sNormalised);
        KTStrCpyMax(slot.sText, psPart, sizeof slot.sText);
        slot.iConsumed = 0;
        slot.iPoBoxFlag = 0;
        slot.iWasSplit = 0;
        slot.dwRangeSkip = 0;
        slot.dwTokenNumber = a.dwTokenCount;
        slot.dwGroup = a.dwLineCount;
        ++a.dwTokenCount;
    }
    if (!state.tokenQuote || !textRemains) ++a.dwLineCount;
}

}  // namespace

// Clears what every parse sets before it starts.
void ClearParseResults(TokenisedAddress &a) {
    a.sBarcodeSpecifier[0] = '\0';
    a.sEuroPrefix[0] = '\0';
    a.sBarcodeText[0] = '\0';
    a.sAddressText[0] = '\0';
    a.sPostcodeText[0] = '\0';
    a.dwSkippedCount = a.dwLineCount = a.dwBlankLineCount = a.dwTokenCount = 0;
    a.dwPostcodeReformatted = a.dwPostcodePartial = a.dwPostcodeSplit = a.dwPostcodeFlags = 0;
    a.dwSplitBeforeCount = a.dwSplitAfterCount = 0;
    a.dwLineCountDiffers = a.dwAllRestricted = 0;
    a.dwPostcodeToken = KT_TOK_NO_TOKEN;
    // AddSkippedPart tests the run flags and only ever sets the part flags, so values from an
    // earlier address would corrupt the runs.
    std::memset(a.atRuns, 0, sizeof a.atRuns);
    std::memset(a.atSkipped, 0, sizeof a.atSkipped);
}

}  // namespace kt::tokeniser

// Each comma-separated part takes the element lists of its input line, is appended to the barcode
// or address text, and ends as a token or a skipped part.
StatusCode TOKFullParse(TokenisedAddress *ptAddress, const InputLineSpec *ptSpec, const char *psText,
                        uint32_t dwKeepParts) {
    using namespace kt::tokeniser;
    TokenisedAddress &a = *ptAddress;
    ClearParseResults(a);
    FullParseState state{a, ptSpec, dwKeepParts};

    const char *cursor = (psText != nullptr && psText[0] != '\0') ? psText : nullptr;
    // Tokens and skipped parts share one limit; text beyond it reaches neither the tokens nor the
    // joined texts.
    while (cursor != nullptr && a.dwTokenCount + a.dwSkippedCount < KT_TOK_MAX_TOKENS) {
        char part[KT_TOK_TEXT_SIZE];
        cursor = KTStrCpyDelim(part, cursor, sizeof part, ',');
        const bool textRemains = cursor != nullptr;
        Token &slot = a.atTokens[a.dwTokenCount];

        slot.dwPreFlags = 0;
        slot.sPreRemovalNormalised[0] = '\0';
        slot.sPreRemovalText[0] = '\0';
        ClearClientTail(slot);
        // Must be read before the part is added, because AddToken and AddSkippedPart advance these
        // counters.
        const uint32_t inputLine = a.dwBlankLineCount + a.dwLineCount;
        slot.dwInputLine = inputLine;
        SetSlotLists(state, slot, inputLine);

        char normalised[KT_TOK_TEXT_SIZE];
        const bool content = NormalisePart(part, normalised);
        const bool onBarcodeLine = inputLine == state.barcodeLine;
        if (onBarcodeLine) {
            AppendJoined(a.sBarcodeText, sizeof a.sBarcodeText, state.barcodeParts, part);
        } else {
            AppendJoined(a.sAddressText, sizeof a.sAddressText, state.addressParts, part);
        }
        if (content && !onBarcodeLine) {
            AddToken(state, slot, part, normalised, textRemains);
        } else {
            AddSkippedPart(state, part, textRemains);
        }
    }

    if (ptSpec != nullptr && ptSpec->dwHasRestrictions) {
        // At the part limit some text may be unread, so the line counts are not compared.
        // Otherwise two lines against a specification of five set the flag to 1.
        a.dwLineCountDiffers = (a.dwTokenCount + a.dwSkippedCount != KT_TOK_MAX_TOKENS &&
                                a.dwLineCount + a.dwBlankLineCount != ptSpec->dwLineCount)
                                   ? 1
                                   : 0;
        a.dwAllRestricted = state.allRestricted;
    }
    // Comes after the comparison, so this extra line does not affect dwLineCountDiffers.
    if (dwKeepParts != 0 && state.tokenQuote) ++a.dwLineCount;
    return KT_OK;
}
