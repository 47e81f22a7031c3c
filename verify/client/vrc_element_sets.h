// Element sets of the verification settings and of the search requests: an
// owned array of OLT kept ascending by object, level and item (ElementCmp),
// its count and a mask with bit n set while the set holds an element of
// object code n (object codes from 64 on have no bit).
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_lld.h"

namespace kt::vrc {

// Inserts the element at its sorted place unless present (then nothing
// changes), growing the array by one slot, and sets its object's bit.
// 0, or -1001 "Inserting address item" with the set unchanged.
StatusCode InsertElement(OLT **pptElems, uint32_t *pdwCount, uint64_t *pqwMask, const OLT &element);

// Removes the element when present; its object's bit is cleared when no
// other element of that object remains. Nothing when absent.
void RemoveElement(OLT *ptElems, uint32_t *pdwCount, uint64_t *pqwMask, const OLT &element);

// Sorts the set by ElementCmp, keeping equal elements in their order.
// True when it moved anything.
bool SortElements(OLT *ptElems, uint32_t dwCount);

// Fills one element set (*pptElems, *pdwCount; empty on entry) with every
// item of every level of the object in the country's address model, except
// the INSEE code (FRA and FRP: postcode level 0 item 1; FRX: place level 1
// item 6), sorted. 0, or the status of a failed insertion, signalled again
// at level 0 with "VRC: Failed to set up <country> address items"; the
// elements inserted before stay in the set for DestroySettings.
StatusCode SetCountryElems(CountryData *ptCountry, uint32_t dwEngineCountry, uint32_t *pdwCount, OLT **pptElems,
                           uint32_t dwObjectCode);

}  // namespace kt::vrc
