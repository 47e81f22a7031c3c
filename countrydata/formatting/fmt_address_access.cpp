// Reading a FormattedAddress: lines, visible elements and the pick-list
// line.
#include <cstring>

#include "countrydata/formatting/fmt_address.h"
#include "kt_lld.h"
#include "kt_string.h"

// Reads a finished FormattedAddress without changing it: callers take the line count, then each
// line with its flags, or walk the visible elements by index. dwLine must be below
// KTFAddr_LineCount, while an element index past the end gives NULL. The pick-list line is put
// together from the same two arrays, the lines for its text and the visible elements to find the
// postcode.
extern "C" KT_API uint64_t KTFAddr_GetLine(FormattedAddress *ptAddress, uint32_t dwLine, char *psBuffer,
                                           size_t nSize) {
    const FormattedLine &line = ptAddress->ptLines[dwLine];
    KTStrCpyMax(psBuffer, line.psText != nullptr ? line.psText : "", nSize);
    return line.qwFlags;
}

extern "C" KT_API uint32_t KTFAddr_LineCount(FormattedAddress *ptAddress) { return ptAddress->dwLineCount; }

extern "C" KT_API uint32_t KTFAddr_VisibleElementCount(FormattedAddress *ptAddress) {
    return ptAddress->dwVisibleCount;
}

extern "C" KT_API const char *KTFAddr_GetVisibleElement(FormattedAddress *ptAddress, uint32_t dwIndex,
                                                        uint32_t *pdwObject, uint32_t *pdwLevel, uint32_t *pdwItem) {
    // Past the end the three outputs keep whatever the caller had in them, so test the result
    // before reading them.
    if (dwIndex >= ptAddress->dwVisibleCount) return nullptr;
    const VisibleElement &el = ptAddress->ptVisible[dwIndex];
    *pdwObject = el.dwObject;
    *pdwLevel = el.dwLevel;
    *pdwItem = el.dwItem;
    // The text still belongs to the address and ends with KTFAddr_Delete.
    return el.psText;
}

// The non-empty lines, each followed by ", ", with the last two characters
// removed; with bTab the ", " before the last occurrence of each visible
// first-level postcode becomes one tab.
extern "C" KT_API char *KTFAddr_GetPicklistLine(FormattedAddress *ptAddress, char *psBuffer, size_t nSize,
                                                int bTab) {
    if (nSize == 0) return psBuffer;
    psBuffer[0] = '\0';
    for (uint32_t i = 0; i < ptAddress->dwLineCount; ++i) {
        const char *text = ptAddress->ptLines[i].psText;
        if (text == nullptr || text[0] == '\0') continue;
        KTStrCatMax(psBuffer, text, nSize);
        KTStrCatMax(psBuffer, ", ", nSize);
    }
    size_t length = std::strlen(psBuffer);
    // Lines "A", "" and "B" have given "A, B, ", which becomes "A, B"; with no text at all the
    // length stays 0.
    length = length >= 2 ? length - 2 : 0;
    psBuffer[length] = '\0';
    if (bTab == 0) return psBuffer;
    for (uint32_t v = 0; v < ptAddress->dwVisibleCount; ++v) {
        const VisibleElement &el = ptAddress->ptVisible[v];
        if (el.dwObject != KT_OBJ_POSTCODE || el.dwLevel != 0 || el.psText == nullptr || el.psText[0] == '\0') {
            continue;
        }
        char *last = nullptr;
        // Stepping on by one character finds overlapping matches too, and the last match is kept
        // because the same text may also occur earlier in the line.
        for (char *at = std::strstr(psBuffer, el.psText); at != nullptr; at = std::strstr(at + 1, el.psText)) {
            last = at;
        }
        // A postcode that starts the line, or follows something other than ", ", stays as it is.
        if (last == nullptr || last - psBuffer < 2 || last[-2] != ',' || last[-1] != ' ') continue;
        last[-2] = '\t';
        // In "Town, AB1" the comma at 4 becomes the tab and the text from 6 moves to 5, giving
        // "Town\tAB1"; the + 1 carries the terminator along.
        std::memmove(last - 1, last, std::strlen(last) + 1);
    }
    return psBuffer;
}
