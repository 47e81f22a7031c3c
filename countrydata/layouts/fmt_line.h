// The layout line parser's state and its parts: the line and token parser
// (fmt_line_parse.cpp), the Overlay item tokens (fmt_line_overlay.cpp) and
// the automatic line labels (fmt_line_label.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/layouts/fmt_spec.h"

namespace kt::cdf {

constexpr size_t kLayoutTokenSize = 128;      // a token: at most 127 characters
constexpr size_t kGlobalLabelSize = 64;
constexpr size_t kElementNameSize = 64;       // an item name for a label: at most 63 characters
constexpr uint32_t kOpenLine = 0xFFFFFFFFu;   // a last line not known yet

struct LineParser {
    FormatSpec *spec;
    HINI ini;
    const char *section;
    uint32_t line;            // current line, 0-based
    uint32_t rangeStart;      // first line of the range of filled-in elements
    uint32_t orderPos;        // next default-order position not placed
    uint32_t elementTokens;   // element tokens met on the current line
    bool labelFixed;
    bool fillMode;
    bool gs12Mode;
    bool dots;                // a "..." met earlier on the current line
    char globalLabel[kGlobalLabelSize];
};

// An Overlay item token resolved against the country data's Overlay sets.
struct OverlayToken {
    bool usable;              // the set and the item were found
    uint32_t level;           // the set's number
    uint32_t item;            // the item's number
    uint64_t marks;           // KT_FMT_ELEM_NOT_IMPUTED or KT_FMT_ELEM_IMPUTED_FLAG
    char token[KT_FMT_OVERLAY_TOKEN_SIZE];   // the cut set part and the rest of the token
    char setCode[16];         // the cut set part
};

// Resolves the token (which holds a '.'): fills *out. Never fails.
void ResolveOverlayToken(const CountryData *cd, const char *token, OverlayToken *out);

// The name of an Overlay set: its description up to the character 0x01.
void OverlaySetName(const char *description, char *out, size_t size);

// For a usable token: the element text (PatternDate or PatternBarcode, else
// the item's extra text) into text, the label tag of the current line, the
// layout's set codes and Overlay item records. 0 or -1001.
StatusCode RecordOverlayItem(LineParser *p, const OverlayToken &t, char *text, size_t textSize);

// Updates the current line's label after a token that did not fail; name is
// the element name ("" none, " " blank), isOverlay and setLevel/item for an
// Overlay element just added.
void UpdateLineLabel(LineParser *p, const char *name, bool isOverlay, uint32_t setLevel, uint32_t item);

}  // namespace kt::cdf
