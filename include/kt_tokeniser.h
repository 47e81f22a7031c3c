/* The tokeniser KTTOKAccess: an input address text into at most 32 tokens,
 * each with the address elements it may stand for, the country it belongs
 * to, its postcode and PO box, the input line specification of the
 * caller's layout and the rebuilt input lines. Beside the dispatcher the
 * component exports its country table gatTokCountry with its lookups, the
 * data set maps, the extended barcode specifiers and TOKDestroyInputSpec.
 * Status codes in kt_status_tokeniser.h.
 *
 * Request blocks: every code's block begins with the RequestBlockIS header
 * (instance before status; neither size nor version is read), then the
 * code's fields in order, naturally aligned (two u32 fields share an
 * 8-byte slot). "in" fields the caller fills, "out" fields the tokeniser
 * fills. */
#ifndef KT_TOKENISER_H
#define KT_TOKENISER_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_engine_countries.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_request.h"
#include "kt_status_tokeniser.h"

KT_BEGIN_DECLS

struct EngineLog;
struct FormattedAddress;

/* ---- Limits --------------------------------------------------------------- */

#define KT_TOK_MAX_TOKENS      32u     /* tokens of one address */
#define KT_TOK_MAX_SKIPPED     32u     /* skipped parts of one address */
#define KT_TOK_RUN_COUNT       33u     /* one run per token position and one after the last */
#define KT_TOK_TEXT_SIZE       96u     /* a part or token text, at most 95 characters */
#define KT_TOK_MAX_ELEMENTS    624u    /* elements of one token list */
#define KT_TOK_ADDRESS_SIZE    1025u   /* the joined address text, at most 1024 characters */
#define KT_TOK_SPECIFIER_SIZE  31u     /* the barcode specifier of an address, at most 30 characters */
#define KT_TOK_EURO_PREFIX_SIZE 32u
#define KT_TOK_COUNTRY_COUNT   KT_ENGINE_COUNTRY_COUNT /* EngineCountry 0 to 14 */
#define KT_TOK_MAX_INPUT_LINES 100u    /* InputLineCount */
#define KT_TOK_LINE_TEXT_SIZE  256u    /* an InputLine%d value, at most 255 characters */
#define KT_TOK_EURO_SEPARATORS_SIZE 16u

/* engineMask value meaning "any element" (no list yet). */
#define KT_TOK_ANY_ELEMENT     0xffffu
/* postcodeToken value meaning "no postcode token". */
#define KT_TOK_NO_TOKEN        0xffffu

/* Object bits of masks. */
#define KT_TOK_BIT_POSTCODE    0x10u
#define KT_TOK_BIT_COUNTRY     0x80u

/* Kind of a token list: KT_TOK_KIND_ENGINE selects the engine elements,
 * any other value the fixed elements. */
#define KT_TOK_KIND_FIXED      0u
#define KT_TOK_KIND_ENGINE     1u

/* SkippedRun flags. */
#define KT_TOK_RUN_BEFORE      0x1u    /* skipped parts lie before the token */
#define KT_TOK_RUN_AFTER       0x2u    /* skipped parts lie after it inside its open quoted group */

/* ---- Country table ---------------------------------------------------------- */

/* One row of gatTokCountry: the data id equals the row number. */
typedef struct TokCountry {
    uint32_t dwDataId;
    char     sCode[4];          /* three letters and NUL */
    uint32_t dwEngineCountry;
} TokCountry;

/* A variant data set's country and the base country whose knowledge it uses. */
typedef struct DataSetMap {
    uint32_t dwVariant;
    uint32_t dwBase;
} DataSetMap;

#define KT_TOK_COUNTRY_ROWS     17u
#define KT_TOK_DATA_SET_MAPS    3u
#define KT_TOK_EXT_BARCODE_SPECIFIERS 3u

KT_API extern const TokCountry  gatTokCountry[KT_TOK_COUNTRY_ROWS];
KT_API extern const TokCountry  gtTokCountryNone;
KT_API extern const DataSetMap  gatDataSetMaps[KT_TOK_DATA_SET_MAPS];
KT_API extern const char *const gapsExtBarcodeSpecifier[KT_TOK_EXT_BARCODE_SPECIFIERS];

/* The row whose code equals the text (at most 4 characters compared,
 * case-insensitive), first in row order; row 0 when none (also for NULL). */
KT_API TokCountry TOKIsoVal(const char *psCode);
/* Rows with that EngineCountry: 3 for 9, 1 for 0 to 14 otherwise, else 0. */
KT_API uint32_t TOKCountryValCount(uint32_t dwEngineCountry);
/* The n-th row (from 0, in row order) with that EngineCountry; row 0 when none. */
KT_API TokCountry TOKCountryVal(uint32_t dwEngineCountry, uint32_t dwIndex);
/* The code of the first row with that EngineCountry; NULL when none. */
KT_API const char *TOKCountryStr(uint32_t dwEngineCountry);
/* The code of the row with that data id; NULL when none. */
KT_API const char *TOKDataIdStr(uint32_t dwDataId);
/* 1 when the text equals an extended barcode specifier, case-insensitive;
 * the specifier as stored is then copied into the buffer when one is given
 * (cut to nSize - 1 characters, terminated when nSize is not 0). Else 0. */
KT_API int TOKIsExtBarcodeSpecifier(const char *psText, char *psBuffer, size_t nSize);

/* ---- Tokens ------------------------------------------------------------------ */

/* Elements to give a token; with dwUse 0 in a split the elements it names
 * are taken away from the token being split. */
typedef struct ElementSet {
    uint32_t dwUse;
    uint32_t dwCount;
    OLT     *ptElements;
} ElementSet;

/* One token. Element lists are sorted by object, then level, then item.
 * The tail from sWordRule1 on belongs to the verification client: the
 * tokeniser never reads it, a full parse zeroes it in every slot it fills,
 * moves carry it and the second half of a split starts with it zeroed. */
typedef struct Token {
    char     sText[KT_TOK_TEXT_SIZE];                  /* the part as typed */
    char     sNormalised[KT_TOK_TEXT_SIZE];
    char     sPreRemovalNormalised[KT_TOK_TEXT_SIZE];
    char     sPreRemovalText[KT_TOK_TEXT_SIZE];
    int32_t  iConsumed;                                /* taken out of play */
    int32_t  iPoBoxFlag;
    uint32_t dwRangeSkip;
    int32_t  iInQuote;                                 /* left a double-quoted group open */
    uint32_t dwInputLine;                              /* counting blank lines */
    uint32_t dwTokenNumber;
    uint32_t dwGroup;                                  /* among the lines that hold tokens */
    uint64_t qwEngineMask;                             /* KT_TOK_ANY_ELEMENT: any element */
    OLT      atEngineElements[KT_TOK_MAX_ELEMENTS];
    uint32_t dwEngineCount;
    uint64_t qwFixedMask;
    OLT      atFixedElements[KT_TOK_MAX_ELEMENTS];
    uint32_t dwFixedCount;
    int32_t  iWasSplit;
    uint32_t dwPreFlags;
    /* The verification client's tail. */
    char     sWordRule1[KT_TOK_TEXT_SIZE];
    char     sWordRule2[KT_TOK_TEXT_SIZE];
    char     sUnfiltered[KT_TOK_TEXT_SIZE];
    uint32_t dwUnfilteredValue;
    uint32_t dwSetAside2;
    uint32_t dwPreProcessed;
    uint32_t dwPostcodeState;
    uint32_t dwPostcodeFlag;
    uint32_t dwSendFlag;
} Token;

/* A comma-separated part that became no token. */
typedef struct SkippedPart {
    char    sText[KT_TOK_TEXT_SIZE];
    int32_t iNewLine;          /* starts a new input line when the address is rebuilt */
    int32_t iQuoteOpened;      /* opened a quoted group that continues into the next token */
    int32_t iSeparatorBefore;  /* follows another skipped part of the same quoted group */
} SkippedPart;

/* The skipped parts around one token position. */
typedef struct SkippedRun {
    uint32_t dwFlags;          /* KT_TOK_RUN_BEFORE, KT_TOK_RUN_AFTER */
    uint32_t dwFirstBefore;
    uint32_t dwLastBefore;
    uint32_t dwFirstAfter;
    uint32_t dwLastAfter;
} SkippedRun;

/* The tokens and every per-address result of one tokenising. */
typedef struct TokenisedAddress {
    uint32_t    dwBaseCountry;      /* a spotter's home EngineCountry; 0 in a tokeniser instance */
    uint32_t    dwCountry;          /* the current EngineCountry */
    char        sSpottedCode[4];
    uint32_t    dwTrace;
    Token       atTokens[KT_TOK_MAX_TOKENS];
    SkippedRun  atRuns[KT_TOK_RUN_COUNT];
    SkippedPart atSkipped[KT_TOK_MAX_SKIPPED];
    char        sAddressText[KT_TOK_ADDRESS_SIZE];
    char        sBarcodeText[KT_TOK_TEXT_SIZE];
    char        sBarcodeSpecifier[KT_TOK_SPECIFIER_SIZE];
    char        sEuroPrefix[KT_TOK_EURO_PREFIX_SIZE];
    uint32_t    dwTokenCount;
    uint32_t    dwSkippedCount;
    uint32_t    dwLineCount;
    uint32_t    dwBlankLineCount;
    uint32_t    dwPostcodeToken;    /* KT_TOK_NO_TOKEN: none */
    uint32_t    dwPostcodePartial;
    uint32_t    dwPostcodeReformatted;
    char        sPostcodeText[KT_TOK_TEXT_SIZE];
    uint32_t    dwPostcodeSplit;
    uint32_t    dwPostcodeFlags;
    uint32_t    adwSplitBeforeTokens[KT_TOK_MAX_TOKENS];
    uint32_t    dwSplitBeforeCount;
    uint32_t    adwSplitAfterTokens[KT_TOK_MAX_TOKENS];
    uint32_t    dwSplitAfterCount;
    uint32_t    dwLineCountDiffers;
    uint32_t    dwAllRestricted;
    uint32_t    dwPoBoxTypes;
} TokenisedAddress;

/* ---- Input line specifications --------------------------------------------- */

typedef struct InputSpecLine {
    uint64_t qwObjectMask;                  /* bit n for ObjectCode n */
    char     sText[KT_TOK_LINE_TEXT_SIZE];  /* the key's value as read */
    int32_t  iRestricted;
    uint32_t dwElementCount;
    OLT     *ptElements;                    /* sorted, no duplicates */
    char     sBarcodeSpecifier[32];         /* empty when none */
} InputSpecLine;

typedef struct InputLineSpec {
    uint32_t       dwResolved;
    uint32_t       dwLineCount;
    InputSpecLine *ptLines;
    uint32_t       dwHasRestrictions;
} InputLineSpec;

/* ---- Per-country postcode and PO box settings ------------------------------ */

/* A look-alike character: kind 0 stands for a letter, 1 for a digit. */
typedef struct PostcodeSubstitution {
    uint32_t dwKind;
    char     chFound;
    char     chReplacement;
} PostcodeSubstitution;

/* One postcode format. */
typedef struct PostcodeFormat {
    char     sPattern[256];
    uint32_t dwFull;
    char     sOutput[256];
    uint32_t dwMaxSubstitutions;
    uint32_t dwMaxMistakes;
    uint32_t dwMarkerLength;
    uint32_t dwElementCount;      /* 1 to 32 */
    OLT      atElements[32];
    uint32_t dwCertified;
    uint32_t dwNonCertified;
    uint32_t dwMerged;
} PostcodeFormat;

/* One PO box descriptor variant of a PO box format. */
typedef struct POBoxSpecifier {
    char     sDescriptor[256];
    char     sPattern[256];
    OLT      atElements[32];
    uint32_t dwLastElement;
    uint32_t dwAnyWord;
    uint32_t dwCts;
    uint32_t dwOptionalNumber;
} POBoxSpecifier;

typedef struct POBoxSetting {
    uint64_t qwSpecifierCount;
    HLIST    hSpecifiers;         /* of POBoxSpecifier */
} POBoxSetting;

/* The settings record of one EngineCountry: postcode settings followed by
 * the PO box settings. A zeroed record is an empty one (what a spotter
 * uses: no substitutions, no extra spacing characters). */
typedef struct PostcodeSetting {
    uint32_t     dwMade;
    HLIST        hFormats;        /* of PostcodeFormat, in order of trial */
    HLIST        hSubstitutions;  /* of PostcodeSubstitution */
    char         sAlphaSubstitutes[32];
    char         sNumericSubstitutes[32];
    char         sSpacing[16];
    uint32_t     dwFindMultiples;
    uint32_t     dwScanning;
    uint32_t     dwScanAllTokensExact;
    POBoxSetting tPOBox;
} PostcodeSetting;

/* ---- Keyword lists ------------------------------------------------------------ */

/* Marker bits of a keyword: the marker characters that directly follow it
 * in its field. */
#define KT_TOK_KEYWORD_STAR     0x01u  /* * */
#define KT_TOK_KEYWORD_QUERY    0x02u  /* ? */
#define KT_TOK_KEYWORD_BANG     0x04u  /* ! */
#define KT_TOK_KEYWORD_HASH     0x08u  /* # */
#define KT_TOK_KEYWORD_CARET    0x10u  /* ^ */
#define KT_TOK_KEYWORD_DOLLAR   0x20u  /* $ */
#define KT_TOK_KEYWORD_AMP      0x40u  /* & */
#define KT_TOK_KEYWORD_TILDE    0x80u  /* ~ */

/* 1 when the text begins with the keyword of an entry of the string list
 * (its field dwColumn, counted from 1, of comma-separated fields; the
 * keyword ends at a comma, the end of the entry or its first marker
 * character), compared case-insensitively and ending at the end of the
 * text or a character that is not a letter or digit (or at a digit when
 * dwDigitEnds is not 0); the first such entry in list order wins. A blank
 * followed by a control character in the text is passed over and counted.
 * Then *pdwMarkers (may be NULL) receives the keyword's marker bits and
 * *pdwLength (may be NULL) the number of text characters covered. 0 (the
 * outputs untouched) for no match, an empty or NULL text, or a list
 * without entries. dwReserved is not read. */
KT_API int ScanKeywordList(HLIST hList, uint32_t dwColumn, const char *psText, uint32_t dwReserved,
                           uint32_t *pdwMarkers, uint32_t *pdwLength, uint32_t dwDigitEnds);

/* ---- The dispatcher ----------------------------------------------------------- */

/* The instance of KTTOKAccess (opaque). */
typedef struct TokeniserInstance TokeniserInstance;

/* The header of every request; pvInstance holds the TokeniserInstance. */
typedef RequestBlockIS TokRequest;

#define KT_TOK_OPEN               1u
#define KT_TOK_CLOSE              2u
#define KT_TOK_TOKENISE           4u
#define KT_TOK_SET_TOKEN          5u
#define KT_TOK_SPLIT_TOKEN        6u
#define KT_TOK_MOVE_TOKEN_TO_END  7u
#define KT_TOK_TOKEN_ARRAYS       8u
#define KT_TOK_RECREATE_ADDRESS   9u
#define KT_TOK_PARSE_RESULTS      10u
#define KT_TOK_USA_LINE_INFO      11u
#define KT_TOK_SPLIT_POSTCODE     13u
#define KT_TOK_APPLY_EXCLUSIONS   14u
#define KT_TOK_INPUT_LINE_TEXTS   15u
#define KT_TOK_SPLIT_PO_BOX       16u
#define KT_TOK_GBR_PREPROCESS     32u
#define KT_TOK_DNK_PREPROCESS     34u
#define KT_TOK_SGP_PREPROCESS     35u
#define KT_TOK_USA_PREPROCESS     36u
#define KT_TOK_FRA_PREPROCESS     37u
#define KT_TOK_FRENCH_PREMISE_SPLIT 38u
#define KT_TOK_EURO_SETTINGS      48u
#define KT_TOK_SPOT_COUNTRY       49u
#define KT_TOK_READ_INPUT_SPEC    50u
#define KT_TOK_EXTRA_STRINGS      64u
#define KT_TOK_FORGET_EXTRA_STRINGS 65u
#define KT_TOK_FRENCH_PREMISE_LINES 66u

/* Code 1: the new instance is left in the header (also when a later step
 * fails: the caller closes it; when the allocation fails the slot is NULL). */
typedef struct TokOpenRequest {
    TokRequest         tHeader;
    HINI               hSettingsIni;       /* euro postcode, postcode and PO box keys */
    const char        *psSettingsSection;
    HINI               hLineSpecIni;       /* input line specification */
    const char        *psLineSpecSection;
    CountryData       *ptCountryData;      /* not owned */
    uint32_t           dwEngineCountry;
    struct EngineLog  *ptEngineLog;        /* may be NULL */
    uint32_t           dwCertified;
} TokOpenRequest;

/* Code 2 (close), 34-37 (pre-processing) and 65 (forget extra strings)
 * take the header alone. */

/* Code 4: tokenise. Buffers are written only on success, each cut to its
 * size and terminated. */
typedef struct TokTokeniseRequest {
    TokRequest  tHeader;
    const char *psAddress;
    uint32_t    dwKeepParts;        /* 1: a single-letter part is not joined to the token before it */
    uint32_t    dwTrace;            /* 1: spotting and postcode recognition trace to the engine log */
    uint32_t    dwLineCountDiffers; /* out */
    uint32_t    dwAllRestricted;    /* out */
    char       *psAddressBuffer;
    uint32_t    dwAddressSize;
    char       *psBarcodeBuffer;
    uint32_t    dwBarcodeSize;
    char       *psSpecifierBuffer;
    uint32_t    dwSpecifierSize;
    uint32_t    dwPostcodePartial;  /* out */
    uint32_t    dwHasRestrictions;  /* out */
} TokTokeniseRequest;

/* Code 5: set token dwIndex's list of the kind to the set. */
typedef struct TokSetTokenRequest {
    TokRequest tHeader;
    uint32_t   dwIndex;
    uint32_t   dwKind;
    ElementSet tSet;
} TokSetTokenRequest;

/* Code 6: split token dwIndex at dwPosition of its normalised text. */
typedef struct TokSplitTokenRequest {
    TokRequest tHeader;
    uint32_t   dwIndex;
    uint32_t   dwPosition;
    uint32_t   dwKind;
    ElementSet tFirst;
    ElementSet tSecond;
    uint32_t   dwDone;        /* out */
    uint32_t   dwTokenCount;  /* out */
} TokSplitTokenRequest;

/* Code 7: move token dwIndex to the end. */
typedef struct TokMoveTokenRequest {
    TokRequest tHeader;
    uint32_t   dwIndex;
} TokMoveTokenRequest;

/* Code 8: pointers into the instance, valid until close; their contents
 * until the next tokenising. */
typedef struct TokTokenArraysRequest {
    TokRequest   tHeader;
    uint32_t     dwTokenCount;
    Token       *ptTokens;
    uint32_t     dwBlankLineCount;
    SkippedRun  *ptRuns;
    uint32_t     dwSkippedCount;
    SkippedPart *ptSkipped;
    uint32_t     dwLineCount;
} TokTokenArraysRequest;

/* Code 9: rebuild the input lines; the caller owns the address. */
typedef struct TokRecreateRequest {
    TokRequest               tHeader;
    const char              *psPostcode;      /* NULL or empty keeps the stored one */
    uint32_t                 dwUsePostcode;
    uint32_t                 dwWritePostcode;
    struct FormattedAddress *ptAddress;       /* out */
} TokRecreateRequest;

/* Code 10: what postcode splitting left. */
typedef struct TokParseResultsRequest {
    TokRequest tHeader;
    uint32_t   dwPostcodeToken;
    uint32_t   dwPostcodePartial;
    uint32_t   dwPostcodeReformatted;
    uint32_t   dwSplitBeforeCount;
    uint32_t  *pdwSplitBeforeTokens;
    uint32_t   dwSplitAfterCount;
    uint32_t  *pdwSplitAfterTokens;
    uint32_t   dwPostcodeSplit;
    uint32_t   dwPostcodeFlags;
} TokParseResultsRequest;

/* Code 11: USA input line information. */
typedef struct TokUsaLineInfoRequest {
    TokRequest tHeader;
    uint32_t   adwInfo[7];
} TokUsaLineInfoRequest;

/* Code 13: split the postcode; its text is copied into the buffer (cut,
 * always terminated), the token count stored through the pointer. */
typedef struct TokSplitPostcodeRequest {
    TokRequest tHeader;
    char      *psBuffer;
    uint32_t   dwSize;
    uint32_t  *pdwTokenCount;
} TokSplitPostcodeRequest;

/* Code 14: both pointers go to KTCDF_ApplyExclusions. */
typedef struct TokApplyExclusionsRequest {
    TokRequest         tHeader;
    struct FormatSpec *ptLayout;
    LLD               *ptElements;
} TokApplyExclusionsRequest;

/* Code 15: one text per input line (NULL for a line without text); freed
 * with TOKDestroyInputSpec. */
typedef struct TokInputTextsRequest {
    TokRequest tHeader;
    uint32_t   dwLineCount;
    char     **ppsTexts;
} TokInputTextsRequest;

/* Code 16: split the PO box. */
typedef struct TokSplitPOBoxRequest {
    TokRequest tHeader;
    uint32_t   dwTokenCount;  /* out */
    uint32_t   dwPoBoxTypes;  /* out */
} TokSplitPOBoxRequest;

/* Code 32: the pointer goes to the GBR pre-processing. */
typedef struct TokGbrPreProcessRequest {
    TokRequest tHeader;
    void      *pvArgument;
} TokGbrPreProcessRequest;

/* Code 38: French premise split. */
typedef struct TokPremiseSplitRequest {
    TokRequest tHeader;
    uint32_t   dwTokenCount;  /* out */
} TokPremiseSplitRequest;

/* Code 48: read the euro postcode settings of an ini (no instance). */
typedef struct TokEuroSettingsRequest {
    TokRequest  tHeader;
    HINI        hIni;
    const char *psSection;
    uint32_t   *pdwRestrict;    /* out: EuroPostcodeRestrict */
    char       *psSeparators;   /* out: EuroPostcodeSeperators */
    uint32_t    dwSize;
} TokEuroSettingsRequest;

/* Code 49: spot the country of a text (no instance). */
typedef struct TokSpotRequest {
    TokRequest        tHeader;
    const char       *psAddress;
    TokenisedAddress *ptAddress;        /* the caller's; its base country set */
    const char       *psEuroSeparators;
    uint32_t          dwEuroRestrict;
    InputLineSpec    *ptLineSpec;
    PostcodeSetting  *ptSettings;
    uint32_t         *pdwForeignListsLoaded;
    HLIST            *phForeignCities;
    HLIST            *phConflicts;
    uint32_t          dwSpotCity;
} TokSpotRequest;

/* Code 50: read an input line specification (no instance). */
typedef struct TokReadInputSpecRequest {
    TokRequest     tHeader;
    HINI           hIni;
    const char    *psSection;
    InputLineSpec *ptLineSpec;
} TokReadInputSpecRequest;

/* Code 64: where the extra-string array and its count are stored. */
typedef struct TokExtraStringsRequest {
    TokRequest tHeader;
    char    ***pppsStrings;
    uint32_t  *pdwCount;
} TokExtraStringsRequest;

/* Code 66: the instance's three French premise line numbers. */
typedef struct TokPremiseLinesRequest {
    TokRequest tHeader;
    uint32_t  *pdwPremiseLines;   /* out */
} TokPremiseLinesRequest;

/* Runs the function code of the block; the status is left in the block.
 * -12002 while the library is not started, -12001 for an unassigned code. */
KT_API void KTTOKAccess(TokRequest *ptRequest);

/* Frees every text of a code 15 block and its array; does nothing for NULL
 * or a NULL array. The block's pointer is not cleared. */
KT_API void TOKDestroyInputSpec(TokInputTextsRequest *ptRequest);

KT_END_DECLS

#endif
