// The AFNOR check of a layout: each element of the AFNOR table must be
// named explicitly on its own line (counted from the line of the table's
// first element), with the flags and "#" state its row asks for, single
// blanks around it, six address lines of the AFNOR width. A layout with
// faults only in flags, widths, line count and separators is
// pseudo-compliant.
#include <cstdint>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/layouts/fmt_afnor.h"
#include "countrydata/layouts/fmt_spec.h"
#include "kt_lld.h"

namespace kt::cdf {
namespace {

constexpr uint32_t kAfnorLines = 6;
constexpr uint64_t kAfnorAllowedFlags = KT_FMT_ELEM_OWN_SEPARATORS | KT_FMT_ELEM_CAPITALISE | KT_FMT_ELEM_MATCHED_WORDS;
constexpr uint64_t kExplicit = KT_FMT_ELEM_EXPLICIT;
constexpr uint64_t kExplicitCapitalised = KT_FMT_ELEM_EXPLICIT | KT_FMT_ELEM_CAPITALISE;
constexpr uint64_t kAllOnes = ~static_cast<uint64_t>(0);

// One row of the AFNOR table: the element (item kNone: any item; any
// sub-item always), its line counted from 1 at the first row's line, the
// flags it must have and its "#" state.
struct AfnorRow {
    uint32_t object;
    uint32_t level;
    uint32_t item;
    uint32_t line;
    uint64_t required;
    bool matchedWords;
};

constexpr AfnorRow kAfnorRows[] = {
    {KT_OBJ_PREMISE, 2, 0, 1, kExplicit, false},               // P31
    {KT_OBJ_PREMISE, 2, 1, 2, kExplicit, false},               // P32
    {KT_OBJ_PREMISE, 2, 2, 3, kExplicit, false},               // P33
    {KT_OBJ_PREMISE, 0, 0, 4, kExplicit, false},               // P11
    {KT_OBJ_PREMISE, 0, 1, 4, kExplicit, false},               // P12
    {KT_OBJ_STREET, 0, 0, 4, kExplicit, false},                // S11
    {KT_OBJ_POBOX, 0, kNone, 5, kExplicitCapitalised, false},  // B1, any item
    {KT_OBJ_PLACE, 2, 0, 5, kExplicitCapitalised, true},       // L31#
    {KT_OBJ_POSTCODE, 0, 0, 6, kExplicit, false},              // C11
    {KT_OBJ_PLACE, 1, 0, 6, kExplicitCapitalised, false},      // L21
    {KT_OBJ_PLACE, 1, 1, 6, kExplicitCapitalised, false},      // L22
};
constexpr uint32_t kAfnorRowCount = sizeof kAfnorRows / sizeof kAfnorRows[0];

bool IsBlankOrEmpty(const char *text) { return text[0] == '\0' || (text[0] == ' ' && text[1] == '\0'); }

// The row of the element, or kAfnorRowCount.
uint32_t FindRow(const FormatElement &el) {
    for (uint32_t r = 0; r < kAfnorRowCount; ++r) {
        const AfnorRow &row = kAfnorRows[r];
        if (el.dwObject == row.object && el.dwLevel == row.level && (row.item == kNone || el.dwItem == row.item))
            return r;
    }
    return kAfnorRowCount;
}

// The line of the first row's element, named explicitly and confined to
// it; 0 when there is none.
uint32_t FirstAfnorLine(FormatSpec *spec) {
    const AfnorRow &row = kAfnorRows[0];
    for (uint32_t line = 0; line < spec->dwLineCount; ++line) {
        if (KTFormat_IsFixedElement(spec, row.object, row.level, row.item, line) != 0) return line;
    }
    return 0;
}

uint32_t ElementFaults(const FormatElement &el, const AfnorRow &row, uint32_t firstLine) {
    uint32_t faults = 0;
    const uint64_t line = static_cast<uint64_t>(firstLine) + row.line - 1;
    if (el.dwFirstLine != line || el.dwLastLine != line) faults |= kAfnorWrongLine;
    if (((el.qwFlags & KT_FMT_ELEM_MATCHED_WORDS) != 0) != row.matchedWords) faults |= kAfnorMatchedWords;
    if ((el.qwFlags & row.required) != row.required) faults |= kAfnorMissingFlags;
    if ((el.qwFlags & ~(row.required | kAfnorAllowedFlags)) != 0) faults |= kAfnorExtraFlags;
    const char *texts[] = {el.sSeparatorBefore, el.sSeparatorAfter, el.sTerminatorIfFollowed,
                           el.sTerminator,      el.sPrefix,         el.sSuffix};
    for (const char *text : texts) {
        if (!IsBlankOrEmpty(text)) faults |= kAfnorSeparators;
    }
    return faults;
}

}  // namespace

uint32_t AfnorLayoutFaults(FormatSpec *spec) {
    uint32_t faults = 0;
    bool seen[kAfnorRowCount] = {};
    const uint32_t firstLine = FirstAfnorLine(spec);
    if (spec->qwAfnorLineWidth != kAllOnes) {
        for (uint32_t line = firstLine; line < spec->dwLineCount; ++line) {
            if (spec->ptLines[line].dwNominalWidth != spec->qwAfnorLineWidth) faults |= kAfnorLineWidth;
        }
    }
    if (!IsBlankOrEmpty(spec->sDefaultSeparator)) faults |= kAfnorSeparators;
    for (uint32_t e = 0; e < spec->dwElementCount; ++e) {
        const FormatElement &el = spec->ptElements[e];
        const uint32_t row = FindRow(el);
        if (row == kAfnorRowCount) {
            if (el.dwObject != kOverlayObject) faults |= kAfnorUnknownElement;
        } else if (seen[row]) {
            faults |= kAfnorDuplicate;
        } else {
            seen[row] = true;
            faults |= ElementFaults(el, kAfnorRows[row], firstLine);
        }
    }
    uint32_t addressLines = 0;
    for (uint32_t line = 0; line < spec->dwLineCount; ++line) {
        if (spec->ptLines[line].dwType == KT_FMT_LINE_ADDRESS) ++addressLines;
    }
    if (addressLines != kAfnorLines) faults |= kAfnorLineCount;
    for (bool rowSeen : seen) {
        if (!rowSeen) faults |= kAfnorMissingElement;
    }
    return faults;
}

StatusCode CheckLayoutIsAfnorCompliant(FormatSpec *spec) {
    const uint32_t faults = AfnorLayoutFaults(spec);
    spec->bAfnorCompliant = faults == 0 ? 1 : 0;
    spec->bPseudoAfnorCompliant = (faults & ~kAfnorPseudoFaults) == 0 ? 1 : 0;
    return KT_OK;
}

}  // namespace kt::cdf
