// Element and text checks of the French classifier and rules: the
// classifier's element rows, element comparison, mapped-street and block
// look-ups, and small character counts over tag and block texts.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

namespace {

// Lies above every field range used in FRXElementClassOf, so a row holding it accepts any value
// there.
constexpr uint32_t kFrxOpsAny = 0xffff;
constexpr char kFrxOpsWordMark = 17;

bool FrxOpsIsSpace(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_SPACE) != 0; }

// A row value above its field's range fits any element value.
bool FrxOpsRowFits(uint32_t row, uint32_t value, uint32_t range) { return row > range || row == value; }

}  // namespace

// A row's index is its class number, and the first fitting row wins. The rows with instances 0 to
// 2 must therefore stay before the row with 255, which would otherwise take their elements.
const BlockElement kClassifierElements[kClassifierElementCount] = {
    {4, 0, 0, 255},                       // C11
    {6, 0, 0, 255},                       // L11
    {6, 1, 0, 255}, {6, 1, 1, 255}, {6, 1, 2, 255}, {6, 1, 3, 255},  // L21-L24
    {6, 2, 0, 255},                       // L31
    {6, 3, 1, 0},   {6, 3, 1, 1},   {6, 3, 1, 2}, {6, 3, 1, 255},     // L42/0-2, L42
    {5, kFrxOpsAny, kFrxOpsAny, 255},     // B
    {3, 0, 0, 0},   {3, 0, 0, 1},   {3, 0, 0, 2}, {3, 0, 0, 255},     // S11/0-2, S11
    {0, 0, 0, 255}, {0, 0, 1, 255},       // P11, P12
    {0, 1, 0, 255}, {0, 1, 1, 255},       // P21, P22
    {0, 2, 1, 255}, {0, 2, 2, 255},       // P32, P33
    {2, 0, 0, 255}, {2, 1, 0, 255},       // O11, O21
};

// Element 3/0/0 with instance 1 gives row 13, while instance 4 or 255 falls through to row 15.
// Only the row can hold a wildcard: an element's own 255 does not fit a row with instance 0.
uint32_t FRXElementClassOf(const BlockElement &element) {
    for (uint32_t row = 0; row < kClassifierElementCount; ++row) {
        const BlockElement &r = kClassifierElements[row];
        if (FrxOpsRowFits(r.objectCode, element.objectCode, 12) && FrxOpsRowFits(r.level, element.level, 4) &&
            FrxOpsRowFits(r.tag, element.tag, 13) && FrxOpsRowFits(r.instance, element.instance, 5))
            return row;
    }
    return kClassNone;
}

uint32_t FRXElementsMatch(const BlockElement &a, const BlockElement &b) {
    const ItemOrderRecord x{a.objectCode, a.level, a.tag, a.instance, 0};
    const ItemOrderRecord y{b.objectCode, b.level, b.tag, b.instance, 0};
    return ElementsMatch(x, y);
}

uint32_t FRXIsL42(const BlockElement &element) {
    return element.objectCode == 6 && element.level == 3 && element.tag == 1 ? 1u : 0u;
}

// Parts are separated by byte 5 or 11 and counted from 0; 0xffff means the first. For part 1 of
// "A", 5, 17, 17, "B" the result is 2.
uint32_t FRXCountLeadingMarks(const char *text, uint32_t part) {
    if (text == nullptr) return 0;
    if (part == 0xffff) part = 0;
    const char *p = text;
    for (uint32_t n = 0; n < part; ++n) {
        while (*p != '\0' && *p != 5 && *p != 11) ++p;
        if (*p == '\0') return 0;  // the part is missing
        ++p;
    }
    uint32_t marks = 0;
    while (p[marks] == kFrxOpsWordMark) ++marks;
    return marks;
}

// The number of marks leading the matched alternative of the street text is the instance that the
// map entry must carry. A text left null counts as instance 0.
uint32_t FRXStreetInstanceMapped(const LLD *lld, const MapEntry *map, uint32_t mapCount) {
    if (lld == nullptr || map == nullptr) return 0;
    // The marks are counted in the tag's own text: a copy could cut off
    // the matched alternative of a long text.
    const char *text = nullptr;
    uint32_t matchNumber = 0;
    GetTagTextEx(lld, 3, 0, 0, &text, nullptr, 0, 1, &matchNumber, nullptr);
    const uint32_t instance = FRXCountLeadingMarks(text, matchNumber);
    for (uint32_t i = 0; i < mapCount; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode == 3 && e.level == 0 && e.tag == 0 && e.instance == instance) return 1;
    }
    return 0;
}

// A matching retained element settles the question. Otherwise all candidates must match, which is
// stricter than FRXBlockMayBe, where one suffices; a valid empty list gives 1.
uint32_t FRXBlockMayBeElement(const TextBlock &block, const BlockElement &element) {
    if (block.retain != 0 && block.retainAsText == 0 && FRXElementsMatch(block.retainElement, element) != 0) return 1;
    if (block.candidatesValid == 0) return 0;
    const uint32_t n = block.candidateCount < kTextBlockCandidates ? block.candidateCount : kTextBlockCandidates;
    for (uint32_t k = 0; k < n; ++k)
        if (FRXElementsMatch(block.candidates[k], element) == 0) return 0;
    return 1;
}

// Blocks between first and last need not match. Without a match both are 0, the same as a hit on
// block 0 alone, so found must be tested. Each output pointer may be null.
void FRXFindElementBlocks(const TextBlock *blocks, uint32_t count, const BlockElement &element, uint32_t *found,
                          uint32_t *first, uint32_t *last) {
    uint32_t isFound = 0, lo = 0, hi = 0;
    for (uint32_t i = 0; blocks != nullptr && i < count; ++i) {
        if (FRXBlockMayBeElement(blocks[i], element) == 0) continue;
        if (isFound == 0) lo = i;
        hi = i;
        isFound = 1;
    }
    if (found != nullptr) *found = isFound;
    if (first != nullptr) *first = lo;
    if (last != nullptr) *last = hi;
}

// Each byte goes through gachAsciiCodePage before its attributes are read, unlike in the other
// checks here, which look up the raw byte.
uint32_t TextHasAlnum(const char *text) {
    if (text == nullptr) return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p)
        if ((gabyAsciiAttr[gachAsciiCodePage[*p]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0) return 1;
    return 0;
}

// Looks only at the part that text points to: word marks followed by a separator or the end count
// as empty, as does null.
uint32_t IsEmptyTagPart(const char *text) {
    if (text == nullptr) return 1;
    while (*text == kFrxOpsWordMark) ++text;
    return *text == '\0' || *text == 5 || *text == 11 ? 1u : 0u;
}

// Counts bytes, not characters of a multi-byte encoding; null gives 0.
uint32_t CountNonBlank(const char *text) {
    uint32_t n = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); p != nullptr && *p != 0; ++p)
        if (!FrxOpsIsSpace(*p)) ++n;
    return n;
}

// "B12A" becomes "12A", and a text without digits becomes empty.
void StripToFirstDigit(char *text) {
    if (text == nullptr) return;
    size_t i = 0;
    while (text[i] != '\0' && (gabyAsciiAttr[static_cast<unsigned char>(text[i])] & KT_ATTR_DIGIT) == 0) ++i;
    // Source and target overlap, hence memmove; the extra byte moves the terminator along.
    std::memmove(text, text + i, std::strlen(text + i) + 1);
}

}  // namespace kt::engine
