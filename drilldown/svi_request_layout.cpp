// Compile-time checks of the drill-down reader's public records and request
// blocks: the server glue, the verification engine and hosts rely on these
// offsets and sizes.
#include <cstddef>

#include "kt_sieve.h"

// Fixes the layout of each record and request block at build time, so a field whose type, order or
// alignment changes stops the build instead of shifting data under callers compiled separately.
static_assert(sizeof(SieveObjectRef) == 48 && offsetof(SieveObjectRef, pszText) == 40);
// Widening or moving any field ahead of qwLinkNumber shifts it from 40. An array of links steps by
// 48 bytes.
static_assert(sizeof(SieveLink) == 48 && offsetof(SieveLink, qwStreetBitmap) == 8 &&
              offsetof(SieveLink, qwLinkNumber) == 40);
// dwExact at 184 and dwLinkCount at 188 fill the eight bytes before ptLinks at 192, so widening
// either one moves the pointer and changes the total of 208.
static_assert(sizeof(SieveResult) == 208 && offsetof(SieveResult, dwRefCount) == 160 &&
              offsetof(SieveResult, ptRefs) == 168 && offsetof(SieveResult, qwFlags) == 176 &&
              offsetof(SieveResult, dwExact) == 184 && offsetof(SieveResult, dwLinkCount) == 188 &&
              offsetof(SieveResult, ptLinks) == 192 && offsetof(SieveResult, qwDataPosition) == 200);
static_assert(sizeof(SieveStepResult) == 184 && offsetof(SieveStepResult, qwDataPosition) == 160 &&
              offsetof(SieveStepResult, qwKindFlags) == 168 && offsetof(SieveStepResult, dwMark) == 176);
// The reader's key array is sized in these units: its first block of 64 keys takes 64 * 176 =
// 11264 bytes.
static_assert(sizeof(StageOneKey) == 176 && offsetof(StageOneKey, qwLinkInfo) == 168);
static_assert(sizeof(StageLinkInfo) == 56 && offsetof(StageLinkInfo, ptRefs) == 48);

static_assert(offsetof(SviOpenRequest, iStatus) == 16 && offsetof(SviOpenRequest, ppReader) == 24 &&
              offsetof(SviOpenRequest, qwCapabilities) == 32 && offsetof(SviOpenRequest, pszDataDirectory) == 40 &&
              offsetof(SviOpenRequest, pszBaseName) == 48 && offsetof(SviOpenRequest, pvUnused) == 56 &&
              offsetof(SviOpenRequest, dwKept) == 64 && offsetof(SviOpenRequest, pvStore) == 72 &&
              sizeof(SviOpenRequest) == 80);
// A close request adds nothing to the common header: ptReader at 24 lies inside
// KT_REQUEST_HEADER_SIZE.
static_assert(offsetof(SviCloseRequest, ptReader) == 24 && sizeof(SviCloseRequest) == KT_REQUEST_HEADER_SIZE);
// The checked fields stand eight bytes apart from 32 to 80, which gives the size of 88. A field
// put in the middle would move those behind it.
static_assert(offsetof(SviSearchRequest, dwRestart) == 32 && offsetof(SviSearchRequest, pszText) == 40 &&
              offsetof(SviSearchRequest, dwMaxResults) == 48 && offsetof(SviSearchRequest, qwFlags) == 56 &&
              offsetof(SviSearchRequest, qwCount) == 64 && offsetof(SviSearchRequest, qwTotal) == 72 &&
              offsetof(SviSearchRequest, ptResults) == 80 && sizeof(SviSearchRequest) == 88);
static_assert(offsetof(SviStepRequest, dwRestart) == 32 && offsetof(SviStepRequest, iIndex) == 40 &&
              offsetof(SviStepRequest, wParentCount) == 48 && offsetof(SviStepRequest, pvParents) == 56 &&
              offsetof(SviStepRequest, pszText) == 64 && offsetof(SviStepRequest, dwMaxResults) == 72 &&
              offsetof(SviStepRequest, qwSplitLimit) == 80 && offsetof(SviStepRequest, qwStepFlags) == 88 &&
              offsetof(SviStepRequest, qwOptions) == 96 && offsetof(SviStepRequest, qwCount) == 104 &&
              offsetof(SviStepRequest, qwTotal) == 112 && offsetof(SviStepRequest, dwConsumed) == 120 &&
              offsetof(SviStepRequest, ptStepResults) == 128 && offsetof(SviStepRequest, ptSelected) == 136 &&
              sizeof(SviStepRequest) == 144);
static_assert(offsetof(SviLinksRequest, dwLinkCount) == 32 && offsetof(SviLinksRequest, ptLinks) == 40 &&
              offsetof(SviLinksRequest, ptResults) == 48 && sizeof(SviLinksRequest) == 56);
