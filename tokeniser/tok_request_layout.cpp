// The byte layout of the tokeniser's public records and request blocks,
// fixed here so that a change to kt_tokeniser.h that moves a field fails
// to compile.
#include <cstddef>

#include "kt_tokeniser.h"

namespace {

// The type and field names become the failure text, so a moved field reports itself as, say,
// "Token.sNormalised". Both macro arguments must be plain names for that and for offsetof.
#define KT_TOK_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

KT_TOK_AT(TokCountry, dwDataId, 0);
KT_TOK_AT(TokCountry, sCode, 4);
KT_TOK_AT(TokCountry, dwEngineCountry, 8);
// The size is checked beside the offsets because a field added at the end would move none of the
// fields before it.
static_assert(sizeof(TokCountry) == 12);
// Just this one offset is fixed for DataSetMap: growth after dwBase passes unnoticed here, while a
// change in what precedes it does not.
KT_TOK_AT(DataSetMap, dwBase, 4);

// Two 4-byte fields fill the first 8 bytes and the pointer the next 8. The total of 16 holds with
// 8-byte pointers, so a build with 4-byte pointers stops here.
KT_TOK_AT(ElementSet, dwUse, 0);
KT_TOK_AT(ElementSet, dwCount, 4);
KT_TOK_AT(ElementSet, ptElements, 8);
static_assert(sizeof(ElementSet) == 16);

// The four leading texts lie 96 bytes apart (0, 96, 192, 288), which leaves room for 95 characters
// and the terminator.
KT_TOK_AT(Token, sText, 0);
KT_TOK_AT(Token, sNormalised, 96);
KT_TOK_AT(Token, sPreRemovalNormalised, 192);
KT_TOK_AT(Token, sPreRemovalText, 288);
KT_TOK_AT(Token, iConsumed, 384);
KT_TOK_AT(Token, iPoBoxFlag, 388);
KT_TOK_AT(Token, dwRangeSkip, 392);
KT_TOK_AT(Token, iInQuote, 396);
KT_TOK_AT(Token, dwInputLine, 400);
KT_TOK_AT(Token, dwTokenNumber, 404);
KT_TOK_AT(Token, dwGroup, 408);
// dwGroup ends at 412; four bytes of padding bring the 64-bit mask to a multiple of 8.
KT_TOK_AT(Token, qwEngineMask, 416);
// MakeSecondHalf clears a new token from its start up to this array, 424 bytes. A field moved from
// before the array to behind it would no longer be cleared by that step.
KT_TOK_AT(Token, atEngineElements, 424);
KT_TOK_AT(Token, dwEngineCount, 7912);
KT_TOK_AT(Token, qwFixedMask, 7920);
// The fixed list has the same room as the engine list: 15416 - 7928 and 7912 - 424 are both 7488
// bytes.
KT_TOK_AT(Token, atFixedElements, 7928);
KT_TOK_AT(Token, dwFixedCount, 15416);
KT_TOK_AT(Token, iWasSplit, 15420);
KT_TOK_AT(Token, dwPreFlags, 15424);
// From here to the end of the record, 15744 - 15428 = 316 bytes, MakeSecondHalf clears the new
// token in one step. dwFixedCount, iWasSplit and dwPreFlags lie before this point and are set
// there one by one.
KT_TOK_AT(Token, sWordRule1, 15428);
KT_TOK_AT(Token, sWordRule2, 15524);
KT_TOK_AT(Token, sUnfiltered, 15620);
KT_TOK_AT(Token, dwUnfilteredValue, 15716);
KT_TOK_AT(Token, dwSetAside2, 15720);
KT_TOK_AT(Token, dwPreProcessed, 15724);
KT_TOK_AT(Token, dwPostcodeState, 15728);
KT_TOK_AT(Token, dwPostcodeFlag, 15732);
KT_TOK_AT(Token, dwSendFlag, 15736);
// The last field ends at 15740 and the 64-bit masks round the size up to 15744. This is also the
// distance from one token to the next when tokens are moved within their array.
static_assert(sizeof(Token) == 15744);

// Three 4-byte flags starting at 96 end at 108, which is the whole size, so the record has no
// padding at its end.
KT_TOK_AT(SkippedPart, iNewLine, 96);
KT_TOK_AT(SkippedPart, iQuoteOpened, 100);
KT_TOK_AT(SkippedPart, iSeparatorBefore, 104);
static_assert(sizeof(SkippedPart) == 108);
// dwFlags has no check of its own, but the four indexes from 4 to 20 fill the rest of the record
// and leave it the first four bytes.
KT_TOK_AT(SkippedRun, dwFirstBefore, 4);
KT_TOK_AT(SkippedRun, dwLastBefore, 8);
KT_TOK_AT(SkippedRun, dwFirstAfter, 12);
KT_TOK_AT(SkippedRun, dwLastAfter, 16);
static_assert(sizeof(SkippedRun) == 20);

// The offsets leave 264 - 8 = 256 bytes for sText and 312 - 280 = 32 bytes for sBarcodeSpecifier.
KT_TOK_AT(InputSpecLine, qwObjectMask, 0);
KT_TOK_AT(InputSpecLine, sText, 8);
KT_TOK_AT(InputSpecLine, iRestricted, 264);
KT_TOK_AT(InputSpecLine, dwElementCount, 268);
KT_TOK_AT(InputSpecLine, ptElements, 272);
KT_TOK_AT(InputSpecLine, sBarcodeSpecifier, 280);
static_assert(sizeof(InputSpecLine) == 312);
KT_TOK_AT(InputLineSpec, dwResolved, 0);
KT_TOK_AT(InputLineSpec, dwLineCount, 4);
KT_TOK_AT(InputLineSpec, ptLines, 8);
KT_TOK_AT(InputLineSpec, dwHasRestrictions, 16);
static_assert(sizeof(InputLineSpec) == 24);

// The common head of the request blocks. Those below put their first own field at 32, so a change
// to the head shifts them all and fails here first.
KT_TOK_AT(TokRequest, pvInstance, 16);
KT_TOK_AT(TokRequest, iStatus, 24);
static_assert(sizeof(TokRequest) == KT_REQUEST_HEADER_SIZE);

// dwEngineCountry ends at 76 and the next pointer starts at 80. The four bytes between are
// padding, as are the last four of the block.
KT_TOK_AT(TokOpenRequest, hSettingsIni, 32);
KT_TOK_AT(TokOpenRequest, psSettingsSection, 40);
KT_TOK_AT(TokOpenRequest, hLineSpecIni, 48);
KT_TOK_AT(TokOpenRequest, psLineSpecSection, 56);
KT_TOK_AT(TokOpenRequest, ptCountryData, 64);
KT_TOK_AT(TokOpenRequest, dwEngineCountry, 72);
KT_TOK_AT(TokOpenRequest, ptEngineLog, 80);
KT_TOK_AT(TokOpenRequest, dwCertified, 88);
static_assert(sizeof(TokOpenRequest) == 96);

// Each buffer pointer is followed by its size: 56 and 64, 72 and 80, 88 and 96. Padding follows
// the first two sizes, but dwPostcodePartial comes directly after the third, at 100.
KT_TOK_AT(TokTokeniseRequest, psAddress, 32);
KT_TOK_AT(TokTokeniseRequest, dwKeepParts, 40);
KT_TOK_AT(TokTokeniseRequest, dwTrace, 44);
KT_TOK_AT(TokTokeniseRequest, dwLineCountDiffers, 48);
KT_TOK_AT(TokTokeniseRequest, dwAllRestricted, 52);
KT_TOK_AT(TokTokeniseRequest, psAddressBuffer, 56);
KT_TOK_AT(TokTokeniseRequest, dwAddressSize, 64);
KT_TOK_AT(TokTokeniseRequest, psBarcodeBuffer, 72);
KT_TOK_AT(TokTokeniseRequest, dwBarcodeSize, 80);
KT_TOK_AT(TokTokeniseRequest, psSpecifierBuffer, 88);
KT_TOK_AT(TokTokeniseRequest, dwSpecifierSize, 96);
KT_TOK_AT(TokTokeniseRequest, dwPostcodePartial, 100);
KT_TOK_AT(TokTokeniseRequest, dwHasRestrictions, 104);
static_assert(sizeof(TokTokeniseRequest) == 112);

// tSet is held in the block itself and takes the last 16 bytes, as many as an ElementSet.
KT_TOK_AT(TokSetTokenRequest, dwIndex, 32);
KT_TOK_AT(TokSetTokenRequest, dwKind, 36);
KT_TOK_AT(TokSetTokenRequest, tSet, 40);
static_assert(sizeof(TokSetTokenRequest) == 56);

// The two sets take 16 bytes each, from 48 and from 64, with padding after dwKind; dwDone and
// dwTokenCount follow them at 80 and 84.
KT_TOK_AT(TokSplitTokenRequest, dwIndex, 32);
KT_TOK_AT(TokSplitTokenRequest, dwPosition, 36);
KT_TOK_AT(TokSplitTokenRequest, dwKind, 40);
KT_TOK_AT(TokSplitTokenRequest, tFirst, 48);
KT_TOK_AT(TokSplitTokenRequest, tSecond, 64);
KT_TOK_AT(TokSplitTokenRequest, dwDone, 80);
KT_TOK_AT(TokSplitTokenRequest, dwTokenCount, 84);
static_assert(sizeof(TokSplitTokenRequest) == 88);

// The single 4-byte field ends at 36; the pointer in the request head makes the size a multiple of
// 8, hence 40.
KT_TOK_AT(TokMoveTokenRequest, dwIndex, 32);
static_assert(sizeof(TokMoveTokenRequest) == 40);

// Counts and pointers alternate, so four bytes of padding follow each of the four counts.
KT_TOK_AT(TokTokenArraysRequest, dwTokenCount, 32);
KT_TOK_AT(TokTokenArraysRequest, ptTokens, 40);
KT_TOK_AT(TokTokenArraysRequest, dwBlankLineCount, 48);
KT_TOK_AT(TokTokenArraysRequest, ptRuns, 56);
KT_TOK_AT(TokTokenArraysRequest, dwSkippedCount, 64);
KT_TOK_AT(TokTokenArraysRequest, ptSkipped, 72);
KT_TOK_AT(TokTokenArraysRequest, dwLineCount, 80);
static_assert(sizeof(TokTokenArraysRequest) == 88);

// The two 4-byte flags share one 8-byte slot, so ptAddress follows at 48 without padding.
KT_TOK_AT(TokRecreateRequest, psPostcode, 32);
KT_TOK_AT(TokRecreateRequest, dwUsePostcode, 40);
KT_TOK_AT(TokRecreateRequest, dwWritePostcode, 44);
KT_TOK_AT(TokRecreateRequest, ptAddress, 48);
static_assert(sizeof(TokRecreateRequest) == 56);

// dwSplitBeforeCount fills the slot before its pointer, whereas dwSplitAfterCount at 56 is
// followed by padding up to 64.
KT_TOK_AT(TokParseResultsRequest, dwPostcodeToken, 32);
KT_TOK_AT(TokParseResultsRequest, dwPostcodePartial, 36);
KT_TOK_AT(TokParseResultsRequest, dwPostcodeReformatted, 40);
KT_TOK_AT(TokParseResultsRequest, dwSplitBeforeCount, 44);
KT_TOK_AT(TokParseResultsRequest, pdwSplitBeforeTokens, 48);
KT_TOK_AT(TokParseResultsRequest, dwSplitAfterCount, 56);
KT_TOK_AT(TokParseResultsRequest, pdwSplitAfterTokens, 64);
KT_TOK_AT(TokParseResultsRequest, dwPostcodeSplit, 72);
KT_TOK_AT(TokParseResultsRequest, dwPostcodeFlags, 76);
static_assert(sizeof(TokParseResultsRequest) == 80);

// The 32 bytes after the request head have room for eight 32-bit values.
KT_TOK_AT(TokUsaLineInfoRequest, adwInfo, 32);
static_assert(sizeof(TokUsaLineInfoRequest) == 64);

KT_TOK_AT(TokSplitPostcodeRequest, psBuffer, 32);
KT_TOK_AT(TokSplitPostcodeRequest, dwSize, 40);
KT_TOK_AT(TokSplitPostcodeRequest, pdwTokenCount, 48);
static_assert(sizeof(TokSplitPostcodeRequest) == 56);

KT_TOK_AT(TokApplyExclusionsRequest, ptLayout, 32);
KT_TOK_AT(TokApplyExclusionsRequest, ptElements, 40);
static_assert(sizeof(TokApplyExclusionsRequest) == 48);

KT_TOK_AT(TokInputTextsRequest, dwLineCount, 32);
KT_TOK_AT(TokInputTextsRequest, ppsTexts, 40);
static_assert(sizeof(TokInputTextsRequest) == 48);

KT_TOK_AT(TokSplitPOBoxRequest, dwTokenCount, 32);
KT_TOK_AT(TokSplitPOBoxRequest, dwPoBoxTypes, 36);
static_assert(sizeof(TokSplitPOBoxRequest) == 40);

KT_TOK_AT(TokGbrPreProcessRequest, pvArgument, 32);
static_assert(sizeof(TokGbrPreProcessRequest) == 40);
// This block has the same size as the one above although its field is half as wide; padding makes
// up the difference.
KT_TOK_AT(TokPremiseSplitRequest, dwTokenCount, 32);
static_assert(sizeof(TokPremiseSplitRequest) == 40);

KT_TOK_AT(TokEuroSettingsRequest, hIni, 32);
KT_TOK_AT(TokEuroSettingsRequest, psSection, 40);
KT_TOK_AT(TokEuroSettingsRequest, pdwRestrict, 48);
KT_TOK_AT(TokEuroSettingsRequest, psSeparators, 56);
KT_TOK_AT(TokEuroSettingsRequest, dwSize, 64);
static_assert(sizeof(TokEuroSettingsRequest) == 72);

// dwEuroRestrict and dwSpotCity are 4-byte fields in 8-byte slots: the first is padded up to
// ptLineSpec at 64, the second up to the end at 112.
KT_TOK_AT(TokSpotRequest, psAddress, 32);
KT_TOK_AT(TokSpotRequest, ptAddress, 40);
KT_TOK_AT(TokSpotRequest, psEuroSeparators, 48);
KT_TOK_AT(TokSpotRequest, dwEuroRestrict, 56);
KT_TOK_AT(TokSpotRequest, ptLineSpec, 64);
KT_TOK_AT(TokSpotRequest, ptSettings, 72);
KT_TOK_AT(TokSpotRequest, pdwForeignListsLoaded, 80);
KT_TOK_AT(TokSpotRequest, phForeignCities, 88);
KT_TOK_AT(TokSpotRequest, phConflicts, 96);
KT_TOK_AT(TokSpotRequest, dwSpotCity, 104);
static_assert(sizeof(TokSpotRequest) == 112);

KT_TOK_AT(TokReadInputSpecRequest, hIni, 32);
KT_TOK_AT(TokReadInputSpecRequest, psSection, 40);
KT_TOK_AT(TokReadInputSpecRequest, ptLineSpec, 48);
static_assert(sizeof(TokReadInputSpecRequest) == 56);

KT_TOK_AT(TokExtraStringsRequest, pppsStrings, 32);
KT_TOK_AT(TokExtraStringsRequest, pdwCount, 40);
static_assert(sizeof(TokExtraStringsRequest) == 48);

KT_TOK_AT(TokPremiseLinesRequest, pdwPremiseLines, 32);
static_assert(sizeof(TokPremiseLinesRequest) == 40);

#undef KT_TOK_AT

}  // namespace
