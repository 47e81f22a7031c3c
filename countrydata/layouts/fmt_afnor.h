// The AFNOR check of a layout: the fault bits that tell how a layout
// departs from the French layout rules (six address lines, each element of
// the AFNOR table on its own line, lines of the AFNOR width, single blanks
// between elements). CheckLayoutIsAfnorCompliant (fmt_spec.h) stores the
// two results in the layout.
//
// Folder dependencies: the layouts (kt_format.h).
#pragma once

#include <cstdint>

#include "kt_format.h"

namespace kt::cdf {

// Fault bits of the AFNOR check.
constexpr uint32_t kAfnorWrongLine = 0x1;         // an element is not confined to its row's line
constexpr uint32_t kAfnorExtraFlags = 0x2;        // flags outside the required and allowed ones
constexpr uint32_t kAfnorMissingFlags = 0x4;      // a required flag is missing
constexpr uint32_t kAfnorMatchedWords = 0x8;      // the "#" state differs from the row's
constexpr uint32_t kAfnorMissingElement = 0x10;   // a row's element is missing
constexpr uint32_t kAfnorDuplicate = 0x20;        // a row's element occurs twice
constexpr uint32_t kAfnorLineWidth = 0x40;        // a line's nominal width is not the AFNOR width
constexpr uint32_t kAfnorLineCount = 0x80;        // not exactly 6 address lines
constexpr uint32_t kAfnorSeparators = 0x100;      // a separator or addition other than one blank
constexpr uint32_t kAfnorUnknownElement = 0x400;  // an element outside the table (Overlay items aside)

// The faults that still leave a layout pseudo-compliant.
constexpr uint32_t kAfnorPseudoFaults =
    kAfnorExtraFlags | kAfnorMissingFlags | kAfnorLineWidth | kAfnorLineCount | kAfnorSeparators;

// The fault bits of the layout (0: AFNOR-compliant).
uint32_t AfnorLayoutFaults(FormatSpec *spec);

}  // namespace kt::cdf
