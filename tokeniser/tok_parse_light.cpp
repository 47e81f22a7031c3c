// The light parse of country spotting: tokens only, with the postcode and
// country bits of their input lines; no skipped parts, joined texts,
// barcode line or merged letters. The address's line counts stay 0.
#include "kt_string.h"
#include "tokeniser/tok_internal.h"

// Walks the comma-separated parts as TOKFullParse does, with the same quote rules for numbering
// input lines, but keeps the line counters local and stores only parts that NormalisePart accepts.
// Skipped parts do not count towards the token limit.
StatusCode TOKInitialParse(TokenisedAddress *ptAddress, const InputLineSpec *ptSpec, const char *psText) {
    using namespace kt::tokeniser;
    constexpr uint64_t kSpotBits = KT_TOK_BIT_POSTCODE | KT_TOK_BIT_COUNTRY;
    TokenisedAddress &a = *ptAddress;
    ClearParseResults(a);
    // ClearParseResults leaves these three alone, so a full parse keeps them while a light parse
    // starts them afresh.
    a.dwCountry = 0;
    a.sSpottedCode[0] = '\0';
    a.dwTrace = 0;

    uint32_t lines = 0;
    uint32_t blankLines = 0;
    bool tokenQuote = false;
    bool skippedQuote = false;
    const char *cursor = (psText != nullptr && psText[0] != '\0') ? psText : nullptr;
    while (cursor != nullptr && a.dwTokenCount < KT_TOK_MAX_TOKENS) {
        char part[KT_TOK_TEXT_SIZE];
        cursor = KTStrCpyDelim(part, cursor, sizeof part, ',');
        const bool textRemains = cursor != nullptr;
        Token &slot = a.atTokens[a.dwTokenCount];
        const uint32_t inputLine = blankLines + lines;
        slot.dwInputLine = inputLine;

        const InputSpecLine *line =
            (ptSpec != nullptr && inputLine < ptSpec->dwLineCount) ? &ptSpec->ptLines[inputLine] : nullptr;
        if (line != nullptr && (line->iRestricted || (line->qwObjectMask & kSpotBits) != 0)) {
            SetToken(&slot, KT_TOK_KIND_FIXED, nullptr);
            // Set after SetToken, which rewrites the lists. A restricted line with neither bit
            // adds none, so its token is not offered as postcode or country.
            slot.qwFixedMask |= line->qwObjectMask & kSpotBits;
        } else {
            SetToken(&slot, KT_TOK_KIND_ENGINE, nullptr);
            slot.qwEngineMask = KT_TOK_ANY_ELEMENT;
        }

        char normalised[KT_TOK_TEXT_SIZE];
        const bool odd = KTCountChar(part, '"') % 2 != 0;
        if (!NormalisePart(part, normalised)) {
            if (odd) skippedQuote = !skippedQuote;
            if (skippedQuote && textRemains && tokenQuote) {
                skippedQuote = tokenQuote = false;
                ++lines;
            } else if (!tokenQuote) {
                ++blankLines;
            }
            continue;
        }
        if (odd) tokenQuote = !tokenQuote;
        // The token closes a quote that a skipped part opened, as in ",Leeds" with its quotes;
        // without the reset the following parts would stay on this line.
        if (tokenQuote && skippedQuote) tokenQuote = skippedQuote = false;
        KTStrCpyMax(slot.sNormalised, normalised, sizeof slot.sNormalised);
        KTStrCpyMax(slot.sText, part, sizeof slot.sText);
        // iInQuote, iWasSplit and dwRangeSkip are not written in this function, so a reused slot
        // can still hold their earlier values.
        slot.iConsumed = 0;
        slot.iPoBoxFlag = 0;
        slot.dwTokenNumber = a.dwTokenCount;
        slot.dwGroup = lines;
        ++a.dwTokenCount;
        if (!tokenQuote || !textRemains) ++lines;
    }
    return KT_OK;
}
