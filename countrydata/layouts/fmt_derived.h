// Derived layouts: single-line and pick-list layouts made on request from
// a variation's "Partial" and "Picklist" templates, and the shared step
// that copies a template into a new derived layout.
//
// Folder dependencies: the layouts (fmt_spec.h) and the country data record.
#pragma once

#include <cstdint>

#include "kt_format.h"

namespace kt::cdf {

// Object codes the derived layouts treat specially.
inline constexpr uint32_t kDerivedPostcodeObject = 4;   // C
inline constexpr uint32_t kDerivedPlaceObject = 6;      // L

// Which template of a variation a derived layout starts from.
enum class TemplateKind { kPartial, kPicklist };

// The variation's template of that kind; NULL when the variation is not
// loaded (not below the number of variations) or has no template (the
// generic model).
FormatSpec *FindTemplate(CountryData *cd, uint32_t variation, TemplateKind kind);

// A new derived layout copied from the template: bound to cd and the
// variation, single-line output on with the given mode, its own lines (all
// widths set to width, labels, types and flags empty), its own element
// array (abbreviate marks cleared, the single-line mark left to the caller)
// and its own copy of the Overlay set codes, no Overlay handle; element
// texts, Overlay item records and the shared parts stay the template's.
// 0 and the layout in *out; or -1001 (the country name when the lines
// cannot be allocated, an empty text for the elements) with *out NULL and
// nothing left allocated.
StatusCode CopyTemplate(CountryData *cd, const FormatSpec *source, uint32_t width, uint32_t variation, uint32_t mode,
                        FormatSpec **out);

// Moves the first postcode element to the end of the element array unless
// the last element already is a postcode element; only that one element
// moves, the others keep their order.
void MoveFirstPostcodeLast(FormatSpec *spec);

}  // namespace kt::cdf
