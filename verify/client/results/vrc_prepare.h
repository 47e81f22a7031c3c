// Preparation of the verification client's returned matches for the
// capture framework: after each rebuild of the match list every match gets
// its postcode action, its stored extended-barcode and suppression data,
// its formatted address, its unused lines, its match information values,
// its Overlay formatting details, its score and its pick-list text; an
// interactive search gets its verify level.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_engine_protocol.h"
#include "kt_lld.h"
#include "verify/client/results/vrc_match.h"

struct VRCInstance;

namespace kt::vrc {

// Postcode actions of a match.
constexpr uint32_t kPostcodeNotApplicable = 0;
constexpr uint32_t kPostcodeUnchanged = 1;
constexpr uint32_t kPostcodeNoInput = 2;
constexpr uint32_t kPostcodeChanged = 3;

// Country information bits of the extended-barcode customer text (AUS).
constexpr uint64_t kBarcodeInfoNoContent = 0x100000;
constexpr uint64_t kBarcodeInfoInvalid = 0x200000;
constexpr uint64_t kBarcodeInfoLong = 0x400000;      // more than 5 characters
constexpr uint64_t kBarcodeInfoTooLong = 0x800000;   // more than 10: not stored

// Match information ids that readers go by.
constexpr uint64_t kMatchInfoVerifyLevel = 21;       // the one entry of an interactive search
constexpr uint32_t kBatchMatchInfoCount = 21;

// Runs after every successful rebuild of the match list (Search and
// SetLayout): prepares each match in turn through the instance's current
// layout, asking the engine for ZIP-to-DTS data positions (2804) where a
// single certified USA match needs them. Stops at the first failure and
// returns its status (-1001 for an allocation, or the status of the AFNOR
// layout update, the layout's Overlay set list, the 2804 transaction, the
// tokeniser, the data combination or the formatting); later matches stay
// unprepared.
StatusCode PrepareMatches(VRCInstance *ptInstance);

// The postcode action of a match against the input's postcode text
// (kPostcode*): NLD and USA compare by their own rules, others exactly.
uint32_t PostcodeInfo(uint32_t dwEngineCountry, const VRCMatch *ptMatch, const char *psInputPostcode);

// With a non-empty barcode specifier: removes enclosing double quotes of
// the customer text in place; for AUS checks its characters and length,
// empties a text that cannot be stored and ORs kBarcodeInfo* bits into
// *pqwInfo (when given).
void ValidateExtBarcodeInfo(uint32_t dwEngineCountry, const char *psSpecifier, char *psCustomerText,
                            uint64_t *pqwInfo);

// AUS with a non-empty specifier and a customer text of 1 to 10
// characters: stores the text as tag 0 of level 0 of object 15 of the
// data. 0 or the status of AddItemToData.
StatusCode StoreExtBarcodeInfo(LLD *ptData, uint32_t dwEngineCountry, const char *psSpecifier,
                               const char *psCustomerText);

// Combines the match's data with the result data of every searched
// suppression set of the winning priority (the highest among the sets
// with a rule that held); the combined data replaces the match's. 0 or the
// combination's status (the match keeps the data it had).
StatusCode StoreSuppressionMatch(VRCInstance *ptInstance, VRCMatch *ptMatch);

// The values of an UnusedLine from an UnusedComponent's flags.
void ConvertUnusedInfo(uint32_t dwFlags, uint64_t *pqwPartFlag, uint64_t *pqwCompleteness, uint64_t *pqwType,
                       uint64_t *pqwPosition, uint32_t *pdwCareOf, uint32_t *pdwPremiseSuffix);

// The match's unused lines, one per unused component (their texts point
// into the components); none when it has no components. 0 or -1001 "VRC:
// Unable to allocate match unused lines".
StatusCode BuildUnusedLines(VRCMatch *ptMatch);

// The match's information values: the 21 entries of a batch search, or
// the verify level entry of an interactive one (texts point into the
// match). 0 or -1001 "VRC: Unable to allocate match information".
StatusCode BuildMatchInfoValues(const VRCInstance *ptInstance, VRCMatch *ptMatch);

}  // namespace kt::vrc
