/* The country data of a data set: the CountryData handle, the lookup of its
 * country data keys by section, variation, language prefix and version tag,
 * and the element specifiers (object letter, level, item) that the country
 * data, the layouts and the settings write. Status codes are in
 * kt_status_countrydata.h; the object letters "PROSCBLXIUTNADZE" are the
 * exported table gacObjectCodes (kt_store.h).
 *
 * The KTCDF_ functions check neither the handle nor array indexes unless
 * they say so. */
#ifndef KT_COUNTRYDATA_H
#define KT_COUNTRYDATA_H

#include "kt_base.h"
#include "kt_ini.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* The handle of one data set's country data (opaque). */
typedef struct CountryData CountryData;

/* Creation flags kept in the handle. */
#define KT_CDF_CREATE_NO_CALLER_LANGUAGE 0x1u /* the caller's language prefix is never tried */
#define KT_CDF_CREATE_LAYOUT_OPTION      0x2u /* kept for the layout line parser */

/* Lookup flags of KTCDF_GetCDFStr. */
#define KT_CDF_LOOKUP_LANGUAGES      0x1u /* try the language prefixes first */
#define KT_CDF_LOOKUP_VERSIONS       0x2u /* try the version-tagged names first */
#define KT_CDF_LOOKUP_VARIATION_ONLY 0x4u /* in a variation other than 0 only its own section;
                                             never the base country's section */

/* "None" for an object, level, item or sub-item. */
#define KT_CDF_NONE 0xffffu

struct FormatSpec;
struct CommsConnection;

/* Creation flags that choose what is read (KTCDF_Create). */
#define KT_CDF_CREATE_SEARCH_PROMPTS 0x10u  /* housekeeping delivers the search prompt keys */
#define KT_CDF_CREATE_VERIFY         0x100u /* the verification settings are loaded */
#define KT_CDF_CREATE_VERIFY_ALT     0x200u /* the same; and an item's '%' clears its '*' */

/* Creates the handle of the data set psDataId's country data, which
 * housekeeping delivers on the caller's messaging connection (the Overlay
 * client of the model uses the same connection), and its default layout.
 * psLanguage: the caller's three-digit language, or NULL. Without either
 * KT_CDF_CREATE_VERIFY bit housekeeping is asked to leave the verification
 * keys out, and it keeps them out for that data set on that connection.
 * 0, the handle in *pptCountry and the default layout in *pptDefaultLayout
 * (the caller deletes it with KTFormat_DeleteSpec before the handle). A
 * NULL or empty data id gives the generic model, reads nothing and gives a
 * NULL layout. Failures (both outputs NULL, nothing left allocated): -3707
 * without CountryName or variation 0's Comment, -3804 without a default
 * layout, the housekeeping client's and the loaders' statuses, -1001. Both
 * pointers are required. */
KT_API StatusCode KTCDF_Create(CountryData **pptCountry, struct FormatSpec **pptDefaultLayout,
                               struct CommsConnection *ptConnection, const char *psDataId, const char *psLanguage,
                               uint64_t qwFlags);

/* Frees the handle and everything hung on it; gives NULL. NULL is accepted. */
KT_API CountryData *KTCDF_Delete(CountryData *ptCountry);

/* Looks a country data key up in the ini environment. A section that is
 * given and not empty is read exactly as KTIniGetStrEx reads it. Otherwise
 * the sections are tried in this order, the first hit ending the lookup:
 * the data id followed by the current variation, when that is not 0; the
 * data id (not with KT_CDF_LOOKUP_VARIATION_ONLY in a variation other
 * than 0); the base country, when it differs from the data id (not with
 * KT_CDF_LOOKUP_VARIATION_ONLY). In each section, with
 * KT_CDF_LOOKUP_LANGUAGES, the name with the caller's three-digit language
 * (unless the handle dropped it) and then with the country data's own
 * language in front; last the name without prefix. For each prefix, with
 * KT_CDF_LOOKUP_VERSIONS, the name with the version tags V470, V435, V5,
 * V420, V450, V410, V403, V401, V4, V3 between prefix and key comes before
 * the untagged one. Names are cut to 39 characters.
 * Found: 1, the value (up to its line end, at most nSize - 1 characters,
 * trailing blanks removed) in the buffer, and KTIniGetNextEx then walks the
 * key's continuation lines. Not found: 0 and the default (NULL: empty)
 * copied, cut to nSize - 1 characters; the default may be the buffer
 * itself. A NULL handle finds nothing outside an explicit section. */
KT_API int KTCDF_GetCDFStr(CountryData *ptCountry, HINI hIni, const char *psSection, const char *psKey,
                           const char *psDefault, char *psBuffer, size_t nSize, uint32_t dwFlags);

/* The value of one specifier digit: '1' to '9' give 0 to 8, 'A' to 'F' give
 * 9 to 14; '0', any other letter (small letters included) and any other
 * character give KT_CDF_NONE. */
KT_API uint32_t KTCDF_ParseSpecifierDigit(char chDigit);
/* The object code of the first character of the text: A, B, C, H, L, N, O,
 * P, S and X in either case (H and N both give the person, 11); anything
 * else, and a NULL text, gives KT_CDF_NONE. */
KT_API uint32_t KTCDF_ParseObjectCode(const char *psText);
/* Parses an element specifier (object letter, level digit, item digit) into
 * the object, level and item, each KT_CDF_NONE where the text does not give
 * it. A level or item position ends the specifier unless it holds a letter
 * or a decimal digit. */
KT_API void KTCDF_ParseSpecifier(const char *psText, uint32_t *pdwObject, uint32_t *pdwLevel, uint32_t *pdwItem);

/* ---- Identity and address model ------------------------------------------ */

/* Item attributes (KTCDF_GetItemName). */
#define KT_CDF_ITEM_STAR          0x10u   /* '*' */
#define KT_CDF_ITEM_DASH          0x20u   /* '-' */
#define KT_CDF_ITEM_EQUALS        0x40u   /* '='; the ISO-code items of the country */
#define KT_CDF_ITEM_HASH          0x80u   /* '#' */
#define KT_CDF_ITEM_BANG          0x100u  /* '!' */
#define KT_CDF_ITEM_OVERLAY_FLAG  0x200u  /* Overlay field flag 1 */
#define KT_CDF_ITEM_AFTER_WHOLE   0x400u  /* written after the whole-level item */
/* Order entry flags (KTCDF_GetOrderItem). */
#define KT_CDF_ORDER_JOIN_NEXT    0x1u    /* concatenated with the next element */
#define KT_CDF_ORDER_JOIN_PREV    0x2u    /* concatenated with the previous element */
#define KT_CDF_ORDER_HASH         0x4u    /* the specifier's '#' */

/* Texts are copied cut to nSize - 1 characters and terminated. Objects,
 * levels, items and variations are not range-tested unless a failure is
 * listed. */
KT_API int KTCDF_GetDataTitle(CountryData *ptCountry, char *psBuffer, size_t nSize);          /* CountryName */
KT_API int KTCDF_GetDataLanguage(CountryData *ptCountry, char *psBuffer, size_t nSize);       /* caller's */
KT_API int KTCDF_GetBaseDataID(CountryData *ptCountry, char *psBuffer, size_t nSize);         /* CountryCode */
/* The current variation's CountryAddressElement, LongISOCode (psIso3: at
 * least 4 bytes) and ShortISOCode (psIso2: at least 3 bytes); each buffer
 * may be NULL. Gives 0. */
KT_API int KTCDF_GetCountryAddressElements(CountryData *ptCountry, char *psBuffer, size_t nSize, char *psIso3,
                                           char *psIso2);
KT_API uint32_t KTCDF_Version(CountryData *ptCountry);                                         /* CDFVersion */
/* DataLanguage; DataAbbreviated and ExpandableRanges into the pointers given. */
KT_API uint32_t KTCDF_DataInfo(CountryData *ptCountry, int *pbAbbreviated, int *pbExpandable);
KT_API uint32_t KTCDF_ExpandableRanges(CountryData *ptCountry);
KT_API uint32_t KTCDF_OutOfOrderScoring(CountryData *ptCountry);                               /* MorvaneOutOfOrderScoring */

/* Variations: the number loaded (1 to 10); SetVariation makes a variation
 * below that number current and otherwise does nothing. GetVariationName
 * copies the Comment; -3708 for a variation not below the number. */
KT_API int KTCDF_GetVariations(CountryData *ptCountry, int *piCount);
KT_API int KTCDF_SetVariation(CountryData *ptCountry, uint32_t dwVariation);
KT_API StatusCode KTCDF_GetVariationName(CountryData *ptCountry, uint32_t dwVariation, char *psBuffer, size_t nSize);
/* That variation's ElementSeparator and LineTerminator and the default
 * layout's AbbreviateItem text. Gives 0. */
KT_API int KTCDF_GetCachedValues(CountryData *ptCountry, uint32_t dwVariation, char *psSeparator, size_t nSeparatorSize,
                                 char *psTerminator, size_t nTerminatorSize, char *psAbbreviate, size_t nAbbreviateSize);

/* Levels of an object (0 to 13) and counted items of a level (the
 * whole-level item is not counted). */
KT_API uint32_t KTCDF_GetLevels(CountryData *ptCountry, uint32_t dwObject);
KT_API uint32_t KTCDF_GetItemCount(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel);
/* The item's name and attributes (KT_CDF_ITEM_*); item KT_CDF_NONE names
 * the level's whole-level item when it has one. -3703 "Object/level out of
 * range" or "Item out of range" with the outputs empty. Name and attributes
 * may be NULL. */
KT_API StatusCode KTCDF_GetItemName(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                    char *psName, size_t nSize, uint64_t *pqwAttributes);
/* The sub-item's name; the checks of KTCDF_GetItemName, then -3703
 * "SubItem out of range". */
KT_API StatusCode KTCDF_GetSubItemName(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                       uint32_t dwSubItem, char *psName, size_t nSize);
/* The item's number of sub-items (item KT_CDF_NONE: the whole-level item);
 * the element must exist. */
KT_API uint32_t KTCDF_GetSubItemCount(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem);
/* KTCDF_GetItemName, then the specifier text ("%c%X%X", with a sub-item
 * "%c%X%X%X"; for object 13 the item's Overlay item code), the sub-item's
 * name appended as " (name)" when a sub-item is given (-3703 "SubItem out
 * of range" when it does not exist), and the level's description up to its
 * first byte 0x01. Specifier and level text buffers may be NULL. */
KT_API StatusCode KTCDF_GetItemNameEx(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                      uint32_t dwSubItem, char *psName, size_t nSize, char *psSpecifier,
                                      size_t nSpecifierSize, char *psLevelText, size_t nLevelTextSize,
                                      uint64_t *pqwAttributes);

/* The current variation's default item order. GetOrderItem copies an entry
 * (sub-item and flags may be NULL; flags KT_CDF_ORDER_*) and gives 0.
 * FindOrderItem gives the index of the first entry equal in all four, or
 * KT_CDF_NONE (always for objects 13 and up). */
KT_API uint32_t KTCDF_GetOrderCount(CountryData *ptCountry);
KT_API int KTCDF_GetOrderItem(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwObject, uint32_t *pdwLevel,
                              uint32_t *pdwItem, uint32_t *pdwSubItem, uint64_t *pqwFlags);
KT_API uint32_t KTCDF_FindOrderItem(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                    uint32_t dwSubItem);
/* Parses the specifier into the four element pointers and the flags (all
 * required). When its level and item exist in the model, the position is
 * the index of the first order entry equal in object, level, item and
 * sub-item (the flags then that entry's), or the number of entries when
 * none is; otherwise KT_CDF_NONE. Gives 0; -3703 with the specifier as
 * detail when it names no object. */
KT_API StatusCode KTCDF_GetItemPosition(CountryData *ptCountry, const char *psSpecifier, uint32_t *pdwPosition,
                                        uint32_t *pdwObject, uint32_t *pdwLevel, uint32_t *pdwItem,
                                        uint32_t *pdwSubItem, uint64_t *pqwFlags);
struct RangeItem;
struct RangeObject;
/* The text of range item ptItem of the range ptRange (a range level's
 * range data): the member the address matched, else the whole range
 * (first member, " ... ", last member), through the item's first tag text
 * as template (the member alone when it has no tags). For an item standing
 * for a PO box (object 5) the PO box name is added as for a printed PO box.
 * At most nSize - 1 characters. 0, or the first failing status. */
KT_API StatusCode KTCDF_FormatRangeItem(CountryData *ptCountry, const struct RangeItem *ptItem,
                                        const struct RangeObject *ptRange, char *psBuffer, size_t nSize);
/* The item that the current variation's "Picklist" template prefers for
 * level *pdwLevel of the object: when a conditional that the template
 * enables replaces the template's first element of that object and level,
 * for an address holding only that level without tags, by an element of
 * the same object and level, that element's item; else KT_CDF_NONE (also
 * without a template). */
KT_API uint32_t KTCDF_GetPreferredTag(CountryData *ptCountry, uint32_t *pdwLevel, uint32_t dwObject);
/* KTFormat_IsInDefaultItemOrder on the current variation's "Partial"
 * template; with bAllVariations 1 when it answers 1 for the template of
 * any variation (the position then that template's). 0 and KT_CDF_NONE
 * when no template answers or none exists (the generic model).
 * pdwPosition is required. */
KT_API int KTCDF_IsInDefaultItemOrder(CountryData *ptCountry, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                      uint32_t *pdwPosition, int bAllVariations);

/* The current variation's local constructs: the two elements, the text
 * (psText: at least 13 bytes) and the NotSec flag; the list's status for a
 * bad index. */
KT_API uint32_t KTCDF_GetOutOfOrderCount(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetOutOfOrderItem(CountryData *ptCountry, uint32_t dwIndex, uint32_t *pdwObject1,
                                          uint32_t *pdwLevel1, uint32_t *pdwItem1, uint32_t *pdwObject2,
                                          uint32_t *pdwLevel2, uint32_t *pdwItem2, char *psText, uint32_t *pbNotSec);
/* 1 when the pair is in the current variation's break list, else 0. */
KT_API int KTCDF_ElementBreak(CountryData *ptCountry, uint32_t dwObject1, uint32_t dwLevel1, uint32_t dwItem1,
                              uint32_t dwObject2, uint32_t dwLevel2, uint32_t dwItem2);

/* PO box names: the name and its alias flag; the list's status for a bad
 * index. */
KT_API uint32_t KTCDF_GetPOBoxCount(CountryData *ptCountry);
KT_API StatusCode KTCDF_GetPOBoxInfo(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer, size_t nSize,
                                     int *pbAlias);

/* The element constraint of the key character (any case): its element
 * count byte, followed by (object, level, 0xFF) triples and a zero byte;
 * NULL when there is none. The bytes belong to the handle. */
KT_API const uint8_t *KTCDF_ConvertConstraint(CountryData *ptCountry, char chKey);

/* The global element of that name (first four characters, any case): the
 * label (up to the first comma) into psLabel when given; the element list
 * after the comma up to '|', or with bAlternative the list after '|' when
 * there is one; an empty buffer without a comma. 0 with *pbFound 0 when
 * the name is not in the list. */
KT_API StatusCode KTCDF_GlobalFormat(CountryData *ptCountry, const char *psName, int bAlternative, char *psLabel,
                                     size_t nLabelSize, char *psBuffer, size_t nSize, int *pbFound);

/* The five search prompts (Stage1Prompt, Stage2StreetPrompt,
 * Stage2OrgPrompt, Stage2POBoxPrompt, Stage2MergedSVPrompt). Give 0. */
KT_API int KTCDF_GetStage1Prompt(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API int KTCDF_GetStreetPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API int KTCDF_GetOrgPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API int KTCDF_GetPOBoxPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize);
KT_API int KTCDF_GetMergedSVPrompt(CountryData *ptCountry, char *psBuffer, size_t nSize);
/* The four SingleLineDistances numbers; 1 when the key was present, else 0. */
KT_API int KTCDF_GetSLDistances(CountryData *ptCountry, int *piFirst, int *piSecond, int *piThird, int *piFourth);
/* SingleLineTermSeparators (default ","), inside the handle. */
KT_API const char *KTCDF_GetSLTermSeps(CountryData *ptCountry);


/* ---- Examples and premise push -------------------------------------------- */

struct LLD;

/* The number of example addresses: at least 1 once the handle is loaded,
 * example 0 being the blank address. */
KT_API uint32_t KTCDF_GetExampleCount(CountryData *ptCountry);
/* Gives example dwIndex's address record, owned by the handle and valid
 * until KTCDF_Delete. 0; or KT_ERR_CDF_NO_EXAMPLE "Address example not
 * defined" (signalled at level 0, *pptAddress untouched) when dwIndex is not
 * below the count. */
KT_API StatusCode KTCDF_GetExample(CountryData *ptCountry, uint32_t dwIndex, struct LLD **pptAddress);
/* Copies example dwIndex's description (at most nSize - 1 characters). 0;
 * or KT_ERR_CDF_NO_EXAMPLE as KTCDF_GetExample, the buffer then empty. */
KT_API StatusCode KTCDF_GetExampleDescription(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer,
                                              size_t nSize);
/* 0 when the country configures no HighlightUnknownPremise element or the
 * address has one of them (object, level and tag numbers equal); otherwise
 * 1 when the address has a tag of street level 0, else 0. */
KT_API int KTCDF_DataMissing(CountryData *ptCountry, const struct LLD *ptAddress);
/* Gives DataLanguage; *pqwDetails gets 1 when the data is abbreviated
 * (DataAbbreviated), 2 with ExpandableRanges, 4 when a
 * HighlightUnknownPremise element is configured, 8 with PartialCoverage. */
KT_API uint32_t KTCDF_DataDetails(CountryData *ptCountry, uint64_t *pqwDetails);
/* 1 when one of the country's push-invalid rules (PushInvalidRule) would
 * receive psText as an unknown premise of the address, else 0 (always 0
 * without rules; the push lists are not consulted). The address is not
 * changed. */
KT_API int KTCDF_CanPushInvalid(CountryData *ptCountry, struct LLD *ptAddress, const char *psText);
/* Writes the text of the address's ancillary data into the buffer (nSize
 * bytes, empty when there is none) through the country's ancillary
 * formatter, for level dwLevel and item dwItem of the ancillary element
 * (object A). Gives 0. */
KT_API StatusCode KTCDF_DecodeAncillaryData(CountryData *ptCountry, const struct LLD *ptAddress, char *psBuffer,
                                            size_t nSize, uint32_t dwLevel, uint32_t dwItem);

/* ---- Word rules ------------------------------------------------------------ */

/* The number of postcode spotting templates (SpotPostcode). */
KT_API uint32_t KTCDF_GetPostcodeTemplateCount(CountryData *ptCountry);
/* Copies template dwIndex whole into the buffer, which holds at least 256
 * characters. 0, or -1040 with an empty buffer past the last template. */
KT_API StatusCode KTCDF_GetPostcodeTemplate(CountryData *ptCountry, uint32_t dwIndex, char *psBuffer);

/* ---- Search prompts, picklists and sort orders ----------------------------- */

/* Flag bit of a search prompt line: a pre-processor filter line. */
#define KT_CDF_PROMPT_FILTER_LINE 0x1u

/* One record of the element sort order (ElementSortOrder): the element it
 * applies to and the text operations run in order when sorting. */
#define KT_CDF_SORT_OP_LOWER       0u
#define KT_CDF_SORT_OP_UPPER       1u
#define KT_CDF_SORT_OP_TITLE       2u
#define KT_CDF_SORT_OP_WORDS       3u
#define KT_CDF_SORT_OP_SEPS        4u
#define KT_CDF_SORT_OP_STRINGS_INC 5u
#define KT_CDF_SORT_OP_STRINGS_EXC 6u
#define KT_CDF_SORT_OP_MAX         7u  /* operations of one record */
typedef struct ElementSortOrder {
    uint32_t dwVersion;                          /* 0, 1 or 2 */
    uint32_t dwObject;
    uint32_t dwLevel;                            /* KT_CDF_NONE when not given */
    uint32_t dwItem;                             /* KT_CDF_NONE when not given */
    uint32_t bLevelGiven;
    uint32_t bItemGiven;
    uint32_t adwOperations[KT_CDF_SORT_OP_MAX];  /* KT_CDF_SORT_OP_..., in the order written */
    uint32_t dwOperationCount;
    uint32_t bLower;
    uint32_t bUpper;
    uint32_t bTitle;
    uint32_t dwWords;                            /* the number of Words{n} */
    uint32_t dwSeparators;                       /* the number of Seps{n} */
    char sStringsInc[256];                       /* "{..." of StringsInc, brace included */
    char sStringsExc[256];                       /* "{..." of StringsExc, brace included */
} ElementSortOrder;

/* The number of search prompt sets (set 0 generic, 1 and up alternative). */
KT_API uint32_t KTCDF_GetPromptSetCount(CountryData *ptCountry);
KT_API uint32_t KTCDF_SearchPromptSets(CountryData *ptCountry);
/* The number of lines of the set; 0 for a set that does not exist. */
KT_API uint32_t KTCDF_SearchPromptLines(CountryData *ptCountry, uint32_t dwSet);
/* Gives the addresses (inside the handle, valid until KTCDF_Delete) of the
 * line's description and example (256-byte texts) and element codes (three
 * characters per element: object letter, level and item counted from 1;
 * NULL when none), and its length; the flags (KT_CDF_PROMPT_FILTER_LINE)
 * and filter codes (groups joined by commas, NULL when none) only when both
 * of the last two pointers are given. 0, or -1040 with every output cleared
 * for a set or line that does not exist. */
KT_API StatusCode KTCDF_SearchPromptGetEx(CountryData *ptCountry, uint32_t dwSet, uint32_t dwLine,
                                          const char **ppsDescription, uint32_t *pdwLength, const char **ppsCodes,
                                          const char **ppsExample, uint32_t *pdwFlags, const char **ppsFilterCodes);
KT_API StatusCode KTCDF_SearchPromptGet(CountryData *ptCountry, uint32_t dwSet, uint32_t dwLine,
                                        const char **ppsDescription, uint32_t *pdwLength, const char **ppsCodes,
                                        const char **ppsExample);
/* Reads the prompt keys again, from section psSection of hIni (NULL or
 * empty: the country data's own keys) with the key prefix psPrefix, and
 * merges them into the sets: set counts only grow, a set's lines change
 * through its "<prefix>SearchPromptSet<n>Lines" key. 0 or the status. */
KT_API StatusCode KTCDF_SearchPromptMerge(CountryData *ptCountry, HINI hIni, const char *psSection,
                                          const char *psPrefix);

/* 1 when the object (0 to 15) always appears in pick lists; 0 otherwise and
 * for any other value. */
KT_API uint32_t KTCDF_ShowInPicklists(CountryData *ptCountry, uint32_t dwObject);
KT_API uint32_t KTCDF_GetPicklistConfiguration(CountryData *ptCountry);
KT_API uint32_t KTCDF_GetPicklistNameDisplay(CountryData *ptCountry);
KT_API uint32_t KTCDF_SortPremisesByLevelCount(CountryData *ptCountry);
KT_API uint32_t KTCDF_SortSubPremisesToTop(CountryData *ptCountry);
/* Reads "<prefix>PicklistConfiguration" (default 2), and when that is
 * neither 0 nor 1 PicklistConfiguration (default 2); stores the value when
 * it is 0 or 1. Returns the value read. */
KT_API long KTCDF_SetPicklistConfiguration(CountryData *ptCountry, HINI hIni, const char *psSection,
                                           const char *psPrefix);
/* Reads "<prefix>SubPremisesFirst", or SubPremisesFirst when that is
 * missing, and stores the switch when one is found. Returns 0. */
KT_API StatusCode KTCDF_LoadSortSubPremisesToTop(CountryData *ptCountry, HINI hIni, const char *psSection,
                                                 const char *psPrefix);
/* Gives the address of the sort order (object codes) and returns its count. */
KT_API uint32_t KTCDF_GetSortOrder(CountryData *ptCountry, const uint32_t **ppdwCodes);
/* Reads "<prefix>SortOrder" again: missing keeps the order, empty restores
 * the default "N,P,B,O,S,L,C". 0 or -1001. */
KT_API StatusCode KTCDF_SetSortOrder(CountryData *ptCountry, HINI hIni, const char *psSection, const char *psPrefix);
/* Gives the address of the table of record addresses and the count. */
KT_API void KTCDF_GetElementSortOrder(CountryData *ptCountry, ElementSortOrder *const **ppptTable,
                                      uint32_t *pdwCount);
/* The levels not shown at the first drill-down stage (NoShowSV1Levels):
 * their count, and their table (NULL without the key). */
KT_API uint32_t KTCDF_SV1NoShowCount(CountryData *ptCountry);
KT_API const int32_t *KTCDF_SV1NoShowLevels(CountryData *ptCountry);
/* Gives the addresses of the list handles of JXTPreProStreetDesc and
 * JXTPreProSubPremDesc (string lists, one entry per line). */
KT_API void KTCDF_GetUsaPreProcessorLists(CountryData *ptCountry, HLIST **pphStreetDesc, HLIST **pphSubPremDesc);

/* ---- Verification settings: records read in place -------------------------- */

/* One filter record of a filter block (152 bytes). */
typedef struct KTCDFFilterRecord {
    char sReplacement[64];
    char sWord[64];
    uint32_t dwObject;     /* object code */
    uint32_t dwLevelMask;  /* bit n: level n */
    uint32_t dwItemMask;   /* bit n: item n */
    uint64_t qwFlags;      /* position flags */
} KTCDFFilterRecord;

/* One item constraint row (10 bytes, packed one after another). The object,
 * level, item and sub-item are low bytes (0xff for none); the two digits are
 * stored as their distance from '0'; the number is little-endian. */
typedef struct KTCDFItemConstraint {
    uint8_t byObject;
    uint8_t byLevel;
    uint8_t byItem;
    uint8_t bySubItem;
    uint8_t byEditDistance;  /* second field */
    uint8_t abyFlags[4];     /* third field, 32 bits little-endian */
    uint8_t byCeiling;       /* fourth field */
} KTCDFItemConstraint;

/* One mistake check row (9 bytes, packed one after another). */
typedef struct KTCDFMistakeCheck {
    uint8_t byObject;
    uint8_t byLevel;
    uint8_t byItem;
    uint8_t bySubItem;
    uint8_t byDigit;         /* second field */
    uint8_t abyNumber[4];    /* third field, 32 bits little-endian */
} KTCDFMistakeCheck;

/* An entry of the US capitalisation lists: the element it applies to
 * (KT_CDF_NONE: any) and the pattern (at most 7 characters; '*' ends the
 * comparison and matches any rest of the word). */
typedef struct KTCDFCasePattern {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
    char sPattern[8];
} KTCDFCasePattern;

/* The fourteen handles that KTCDF_GetHandleToResources hands out, side by
 * side in this order; a handle is NULL where its list was not loaded. */
typedef struct KTCDFResources {
    HLIST hUSCounties;               /* text: "state,number,name" */
    HLIST hUSStates;                 /* text: "code,name" */
    HLIST hLieuDitDesc;              /* text */
    HLIST hIndustrialArea;           /* text */
    HLIST hNonPAFDesc;               /* text */
    HLIST hLine2SubPremKeywords;     /* text */
    HLIST hLine3SubPremKeywords;     /* text */
    struct FormatSpec *ptAFNORLayout;
    HLIST hUSUpperAfter;             /* KTCDFCasePattern */
    HLIST hUSLowerAfter;
    HLIST hUSFirstAfter;
    HLIST hUSLowerInMiddle;
    HLIST hUSLowerAfterDigits;
    HLIST hUSDependantCap;
} KTCDFResources;

KT_END_DECLS

#endif
