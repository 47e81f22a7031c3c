// Rebuilding the caller's input lines from the tokens and skipped parts of
// the last tokenising (function code 9): a FormattedAddress of as many
// lines as the input had, each token and skipped part back on its line,
// the located postcode optionally written in place of its token.
#include <cstring>
#include <memory>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_internal.h"

namespace {

constexpr size_t kRecreateLineSize = KT_TOK_TEXT_SIZE;  // a line: at most 95 characters

struct RecreateAddressDeleter {
    void operator()(FormattedAddress *address) const { KTFAddr_Delete(address); }
};
using RecreateAddressPtr = std::unique_ptr<FormattedAddress, RecreateAddressDeleter>;

// An address of n empty lines (flags 0, no visible elements, no hits).
StatusCode RecreateAllocate(uint32_t n, RecreateAddressPtr *out) {
    RecreateAddressPtr address(static_cast<FormattedAddress *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedAddress))));
    if (address == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating address", 1);
    address->ptLines = static_cast<FormattedLine *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(FormattedLine) * n));
    if (address->ptLines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating address lines", 1);
    address->dwLineCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        address->ptLines[i].psText = static_cast<char *>(_AllocFixed(KT_ALLOC_ZERO, kRecreateLineSize));
        if (address->ptLines[i].psText == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating address line string", 1);
        }
    }
    *out = std::move(address);
    return KT_OK;
}

// Appends pieces to the lines of the address being rebuilt. A piece goes
// after a blank when the line is not empty, the piece is not empty and
// begins with neither ',' nor a double quote, and the line does not end
// with ',', a double quote, '/' or '-'. Lines keep at most 95 characters;
// a line number past the last line is passed over.
class RecreateWriter {
public:
    explicit RecreateWriter(FormattedAddress &address) : address_(address) {}

    void Append(uint32_t line, const char *piece) {
        if (line >= address_.dwLineCount) return;
        char *text = address_.ptLines[line].psText;
        const size_t length = std::strlen(text);
        if (length != 0 && piece[0] != '\0' && piece[0] != ',' && piece[0] != '"' &&
            std::strchr(",\"/-", text[length - 1]) == nullptr) {
            KTStrCatMax(text, " ", kRecreateLineSize);
        }
        KTStrCatMax(text, piece, kRecreateLineSize);
    }

private:
    FormattedAddress &address_;
};

// The state of one rebuild: the current line offset and the lines.
struct RecreateState {
    const TokenisedAddress &address;
    RecreateWriter writer;
    uint32_t offset;
};

// The parts before a token (or the trailing parts), onto line offset +
// group: a part that starts a new line first raises the offset; a part of a
// quoted group is followed by ','. After the last part the offset rises by
// one, unless that part opened a quoted group that goes on into the token.
void RecreatePartsBefore(RecreateState &state, const SkippedRun &run, uint32_t group) {
    const uint32_t last = run.dwLastBefore < KT_TOK_MAX_SKIPPED ? run.dwLastBefore : KT_TOK_MAX_SKIPPED - 1;
    for (uint32_t s = run.dwFirstBefore; s <= last; ++s) {
        const SkippedPart &part = state.address.atSkipped[s];
        if (part.iNewLine) ++state.offset;
        state.writer.Append(state.offset + group, part.sText);
        if (part.iSeparatorBefore) state.writer.Append(state.offset + group, ",");
    }
    if (run.dwFirstBefore <= last && state.address.atSkipped[last].iQuoteOpened) {
        state.writer.Append(state.offset + group, ",");
    } else {
        ++state.offset;
    }
}

// The parts after a token inside its open quoted group: a part that follows
// another part of the group is preceded by ','.
void RecreatePartsAfter(RecreateState &state, const SkippedRun &run, uint32_t group) {
    const uint32_t last = run.dwLastAfter < KT_TOK_MAX_SKIPPED ? run.dwLastAfter : KT_TOK_MAX_SKIPPED - 1;
    for (uint32_t s = run.dwFirstAfter; s <= last; ++s) {
        const SkippedPart &part = state.address.atSkipped[s];
        if (part.iSeparatorBefore) state.writer.Append(state.offset + group, ",");
        state.writer.Append(state.offset + group, part.sText);
    }
}

// Removes every double quote from the text.
void RecreateDropQuotes(char *text) {
    char *to = text;
    for (const char *from = text; *from != '\0'; ++from) {
        if (*from != '"') *to++ = *from;
    }
    *to = '\0';
}

}  // namespace

// Rebuilds the input lines of the instance's last tokenising into a new
// FormattedAddress stored through pptAddress (owned by the caller, freed
// with KTFAddr_Delete). A non-empty psPostcode replaces the stored postcode
// text. With dwUsePostcode the postcode token's text is left out (the
// postcode string "<euroPrefix>-<postcodeText>" is written in its place when
// dwWritePostcode is set too, else at the end of the address). 0 with NULL
// stored when the input had no lines; -1001 with *pptAddress unchanged.
StatusCode RecreateAddress(TokeniserInstance *ptInstance, FormattedAddress **pptAddress, uint32_t dwUsePostcode,
                           const char *psPostcode, uint32_t dwWritePostcode) {
    TokenisedAddress &address = ptInstance->tAddress;
    const uint32_t n = address.dwLineCount + address.dwBlankLineCount;
    const uint32_t postcodeToken = dwUsePostcode ? address.dwPostcodeToken : KT_TOK_NO_TOKEN;
    if (psPostcode != nullptr && psPostcode[0] != '\0') {
        KTStrCpyMax(address.sPostcodeText, psPostcode, sizeof address.sPostcodeText);
    }
    char postcode[KT_TOK_EURO_PREFIX_SIZE + 1 + KT_TOK_TEXT_SIZE] = "";
    if (address.sEuroPrefix[0] != '\0') {
        KTStrCpyMax(postcode, address.sEuroPrefix, sizeof postcode);
        KTStrCatMax(postcode, "-", sizeof postcode);
    }
    KTStrCatMax(postcode, address.sPostcodeText, sizeof postcode);
    if (n == 0) {
        *pptAddress = nullptr;
        return KT_OK;
    }
    RecreateAddressPtr made;
    const StatusCode status = RecreateAllocate(n, &made);
    if (status != KT_OK) return status;

    RecreateState state{address, RecreateWriter(*made), 0};
    bool postcodeWritten = false;
    const uint32_t tokens = address.dwTokenCount < KT_TOK_MAX_TOKENS ? address.dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t k = 0; k < tokens; ++k) {
        const Token &token = address.atTokens[k];
        const SkippedRun &run = address.atRuns[k];
        if (run.dwFlags & KT_TOK_RUN_BEFORE) RecreatePartsBefore(state, run, token.dwGroup);
        if (k == postcodeToken && ((token.qwFixedMask | token.qwEngineMask) & KT_TOK_BIT_POSTCODE) != 0) {
            if (dwWritePostcode) state.writer.Append(state.offset + token.dwGroup, postcode);
            postcodeWritten = true;
        } else {
            state.writer.Append(state.offset + token.dwGroup, token.sText);
        }
        if (token.iInQuote) state.writer.Append(state.offset + token.dwGroup, ",");
        if (run.dwFlags & KT_TOK_RUN_AFTER) RecreatePartsAfter(state, run, token.dwGroup);
    }
    if (tokens != 0 && (address.atRuns[tokens].dwFlags & KT_TOK_RUN_BEFORE) != 0) {
        ++state.offset;
        RecreatePartsBefore(state, address.atRuns[tokens], address.atTokens[tokens - 1].dwGroup);
    }

    uint32_t lastFilled = 0;
    for (uint32_t i = 0; i < n; ++i) {
        RecreateDropQuotes(made->ptLines[i].psText);
        if (made->ptLines[i].psText[0] != '\0') lastFilled = i;
    }
    if (dwUsePostcode && dwWritePostcode && !postcodeWritten) {
        state.writer.Append(lastFilled + 1 < n ? lastFilled + 1 : lastFilled, postcode);
    }
    *pptAddress = made.release();
    return KT_OK;
}
