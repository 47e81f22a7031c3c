// Pushing an unknown premise text into an address before it is formatted:
// the country data's push lists (PushInvalidNumeric, PushInvalidAlpha) or
// its push-invalid rules choose the element that receives the text, and the
// tag's previous text is given back so that the caller can restore it.
//
// Folder dependencies: the country data record and its push block
// (cdf_record.h, cdf_push.h), the store's LLD records (kt_lld.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

struct CountryData;

namespace kt::cdf {

// Where a pushed text went and what the tag held before.
struct PushedPremise {
    uint32_t dwObjectIndex;  // indexes into the address's arrays
    uint32_t dwLevelIndex;
    uint32_t dwTagIndex;
    char *psPrevious;        // the tag's previous text (none for a new tag); owned while pushed
    int bPushed;             // 1 when the text was put into the address
};

// Pushes text into address through the country's push-invalid rules when
// it has any, else through its push lists: a text holding a digit goes to
// the first PushInvalidNumeric target that the address lacks or whose tag
// text is empty or does not begin with a letter or digit; any other text to
// the PushInvalidAlpha targets likewise. pushedText (size bytes, may be
// none) receives the text as a rule pushed it; the push lists and a text
// that was not pushed leave it empty.
// Without result (none) only the answer is given: through the rules,
// result-less calls are what KTCDF_CanPushInvalid asks; through the lists
// nothing happens. 0 (a text with no place is silently not pushed), or
// KT_ERR_NO_MEMORY "PushInvalidPremise" (nothing pushed).
// With a result, result->bPushed tells whether the address changed; the
// caller then restores it with RestorePushedPremise after formatting.
StatusCode PushInvalidItem(CountryData *cd, LLD *address, const char *text, PushedPremise *result, char *pushedText,
                           size_t size);

// The rules alone: the first rule whose condition holds and whose target is
// missing or holds no text beginning with a letter or digit receives the
// text, changed by the rule's action letters ("c" capitalises the first
// character, "l" lower-cases all of it), cut at its first byte 5 for
// pushedText. Without result, *answer (may be none) becomes 1 when some
// rule applies and nothing changes. Statuses as PushInvalidItem.
StatusCode PushInvalidRule(CountryData *cd, LLD *address, const char *text, PushedPremise *result, char *pushedText,
                           size_t size, int *answer);

// What an address holds at a push target.
enum class PushTarget {
    kMissing,  // no such tag: the indexes point where PopulateItem appends it
    kFree,     // a tag whose text is empty or does not begin with a letter or digit
    kTaken,    // a tag with a text, or a range that stands for the element
};

// Looks for the element (object code, level number, tag number; level and
// item KT_CDF_NONE: any) in the address: a range object whose range items
// stand for the element makes it kTaken; else the first level of that
// number of an object of that code with a tag of that number. where gets
// the object, level and tag indexes of the tag found; when it is missing,
// those of the first object of the code and its first level of the number
// as far as they exist, each missing index being its array's count (for
// PopulateItem). psPrevious and bPushed are not touched.
PushTarget FindPushTarget(const LLD *address, uint32_t object, uint32_t level, uint32_t item, PushedPremise *where);

// Frees the pushed text and gives the tag its previous text back; objects,
// levels and tags the push appended stay in the address. Nothing happens
// when nothing was pushed; the record is cleared.
void RestorePushedPremise(LLD *address, PushedPremise *pushed);

}  // namespace kt::cdf
