// Input word pre-processing: the word-substitution pass over one input
// component, the element checks it makes against the caller's candidates,
// PO box word recognition, and the punctuation normalising of its outputs.
// The exported entries (KTCDF_RemoveWords, KTCDF_PreprocessWords,
// KTCDF_IsPostcode, CleanInputString, ReverseString) are in kt_cdf_words.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/words/cdf_words.h"
#include "kt_base.h"
#include "kt_cdf_words.h"
#include "kt_lld.h"

struct CountryData;

namespace kt::cdf {

constexpr size_t kPrepTextSize = 256;          // a work text holds at most 255 characters
constexpr uint32_t kPrepNone = KT_CDF_WORDS_NONE;
constexpr uint32_t kPrepObjectPOBox = 5;
constexpr uint32_t kPrepObjectPlace = 6;
constexpr uint32_t kPrepObjectPerson = 11;
constexpr uint64_t kPrepKindPlaceOnly = 64;    // input kind that admits place filters only
constexpr uint64_t kPrepPOBoxBit = uint64_t{1} << kPrepObjectPOBox;
constexpr uint32_t kPrepSubstitutionGrowth = 10;

// 1 when the object's bit is in candidateMask and one of the candidates has
// that object, a level whose bit is in levelMask and an item whose bit is
// in itemMask (a level or item of 0xffff is any); else 0.
int CheckTypeValid(uint32_t object, uint32_t levelMask, uint32_t itemMask, uint64_t candidateMask,
                   uint32_t candidateCount, const OLT *candidates);

// One pass of the filters (count records, longest words first) over input
// (at most 255 characters are read). Each accepted match is replaced in
// place; a match whose replacement would take the text past 255 characters
// is not replaced and counts as rejected. When *object is still 0xffff the
// first replacing filter gives object and masks (a PO box filter of an FRX
// country gives none). Outputs, each size bytes or null: trimmed the
// substituted text trimmed; normalised the whole text punctuation-normalised
// and without diacritics; remainder the characters no replacement wrote,
// trimmed, punctuation-normalised and without diacritics. input may be one
// of the outputs. object, levelMask, itemMask and list may be null. Returns
// 0, or -1001 when list cannot grow (no output is written then).
StatusCode PerformWordSubstitutions(CountryData *cd, const char *input, char *trimmed, char *normalised,
                                    char *remainder, const FilterRecord *filters, uint64_t count, size_t size,
                                    uint64_t inputKind, uint64_t candidateMask, uint32_t candidateCount,
                                    const OLT *candidates, uint32_t *object, uint32_t *levelMask,
                                    uint32_t *itemMask, KTCDFSubstitutionList *list);

// Recognises the first PO box name of the country that text begins with.
// On a match *index is the name's position and *typeMask its type bit
// or-ed with its match value, and text (in and out) is replaced by what
// follows the name (leading zeros and blanks and all punctuation left out),
// trimmed; when nothing follows a name that is not plain, *bareAlias is the
// name's alias flag and *bareName its negation, else both are 0. Without a
// match *index and *typeMask are 0xffff, both flags 0 and text unchanged.
void ProcessPOBox(CountryData *cd, char *text, uint32_t *index, uint32_t *typeMask, int *bareName, int *bareAlias);

// Keeps (in place, in order) the candidates that are PO box elements of
// level 0 whose item bit is in typeMask; *candidateMask becomes 0x20 when
// any remains, else 0.
void ValidPOBoxTypesOnly(uint32_t typeMask, uint64_t *candidateMask, uint32_t *candidateCount, OLT *candidates);

// The settings that punctuation normalising reads, taken from the handle
// once per call: the ItemSeparator character, the RetainPunctuation
// characters and the DataLanguage.
struct PunctuationRules {
    unsigned char bySeparator;
    uint64_t aqwRetained[4];   // bit c: character c is kept
    int iLanguage;

    bool Retained(unsigned char c) const { return ((aqwRetained[c >> 6] >> (c & 63)) & 1) != 0; }
};
void ReadPunctuationRules(CountryData *cd, PunctuationRules *rules);

// Punctuation normalising and removal of diacritics (mode 16, the
// DataLanguage) of source into destination (size bytes): letters and
// digits stay; the separator stays, replacing a blank or separator just
// before it; retained punctuation stays; any other character becomes one
// blank, never two in a row; trailing blanks and commas go.
void NormaliseAndFold(const PunctuationRules &rules, const char *source, char *destination, size_t size);

// Letters (accented ones folded first) and digits of the ANSI text.
bool PrepIsLetter(unsigned char c);
bool PrepIsDigit(unsigned char c);

}  // namespace kt::cdf
