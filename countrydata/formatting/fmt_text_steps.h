// The steps of building an element's tag text (fmt_text_item.cpp): the
// abbreviations of the layout or the country data, sub-item joining and
// selection, and the bounded in-place text edit they share. Every text here
// lives in a buffer of kElementTextSize bytes (at most 255 characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kt_format.h"

namespace kt::cdf {

// Tag texts separate sub-items with this byte (and words with 5 and 11).
constexpr char kSubItemSeparator = '\x11';
constexpr char kWordSeparator = '\x05';
constexpr char kWordSeparatorAlt = '\x0b';

// Replaces text[pos, pos + length) by `with`, keeping the text within
// `limit` characters (what would pass the limit is cut off the end) and
// terminated. pos + length must lie within the text. Gives the position
// just after the inserted text (at most the new length).
size_t ReplaceSpan(char *text, size_t limit, size_t pos, size_t length, std::string_view with);

// Applies the abbreviation list of the layout (the country data's when the
// layout has none) to the text of an element of object, level and item:
// start (S), whole-text cut (X), then word matches (M, E, T, D), comparing
// without regard to case; the text is trimmed at the end.
void ApplyAbbreviations(const FormatSpec *spec, uint32_t object, uint32_t level, uint32_t item, char *text);

// With subItem KT_CDF_NONE: every control character of the text (bytes 1
// to 31 and 127, counted from 1) is removed when it starts the text or
// follows another one, else becomes the key character of the item's
// sub-item with that count (object, level and item all given and the
// sub-item existing), else a blank. With a sub-item s: the text becomes its
// part after the s-th byte 17 up to the next one (empty when it has none).
void JoinSubItems(const CountryData *cd, uint32_t object, uint32_t level, uint32_t item, uint32_t subItem,
                  char *text);

}  // namespace kt::cdf
