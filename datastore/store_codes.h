// The operations behind the function codes of KTLL2Access that live in
// their own files (ranges, combining and merging, the incremental wire
// form, additional data sets, scans). The dispatcher writes the status of
// the StatusCode operations; the void ones leave it in the request
// themselves.
#pragma once

#include "kt_store.h"

namespace kt::store {

struct StoreInstance;

// Codes 8, 13 and 21: the leaf scans below the request's start position.
StatusCode ScanFromRequest(StoreInstance *instance, LL2Request *request);
// Code 11: which items of a range object (slot 4) an input text fits.
StatusCode TestRangeItems(LL2Request *request);
// Code 14: combines two LLDs into a new one.
void CombineLLDRequest(LL2Request *request);
// Code 15: packs an LLD incrementally; code 16 starts a new run.
StatusCode PackNextLLDRequest(StoreInstance *instance, LL2Request *request);
StatusCode ClearPacking(StoreInstance *instance);
// Codes 17 to 20, 23 and 26: additional data sets.
void AdsAdd(LL2Request *request);
void AdsDelete(LL2Request *request);
void AdsInfo(LL2Request *request);
void AdsObjectInfo(LL2Request *request);
void AdsFlags(LL2Request *request);
void AdsChildSetInfo(LL2Request *request);
// Code 24: the merged LLD of the current position.
void ReadMerged(LL2Request *request);

}  // namespace kt::store
