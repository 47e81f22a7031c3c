/* Layouts of the country data: the FormatSpec record (how an address is
 * printed: its lines, their widths and labels, the address elements placed
 * on ranges of lines, the texts between and around them, the Overlay items
 * printed), its line, element and Overlay item records, and the KTFormat_
 * functions that build, copy, delete and read layouts. Status codes are in
 * kt_status_countrydata.h (-3810 to -3801).
 *
 * A FormatSpec belongs to one CountryData and one of its variations; it is
 * created after its CountryData and deleted before it. It holds no lock:
 * one caller at a time. */
#ifndef KT_FORMAT_H
#define KT_FORMAT_H

#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "kt_lld.h"
#include "kt_overlay.h"

KT_BEGIN_DECLS

#define KT_FMT_MAX_LINES          100u  /* lines of one layout */
#define KT_FMT_DEFAULT_LINE_WIDTH 60u
#define KT_FMT_DEFAULT_AFNOR_WIDTH 38u
#define KT_FMT_LITERAL_OBJECT     14u   /* the object of a literal text element */

/* Line types. */
#define KT_FMT_LINE_ADDRESS   0u
#define KT_FMT_LINE_NAME      1u   /* object N */
#define KT_FMT_LINE_OVERLAY   2u   /* object D, or an Overlay item token that named no usable item */
#define KT_FMT_LINE_ANCILLARY 3u   /* object A */

/* Line flags (copied into the formatted line). */
#define KT_FMT_LINE_HAS_NAME      0x10u
#define KT_FMT_LINE_HAS_ADDRESS   0x20u
#define KT_FMT_LINE_HAS_ANCILLARY 0x40u
#define KT_FMT_LINE_HAS_OVERLAY   0x80u
#define KT_FMT_LINE_BAD_OVERLAY   0x8000u  /* an Overlay item token named an unknown set or item */

/* Element flags. */
#define KT_FMT_ELEM_JOIN_NEXT     0x1u    /* concatenated with the next element (default order) */
#define KT_FMT_ELEM_JOIN_PREV     0x2u    /* concatenated with the previous element (default order) */
#define KT_FMT_ELEM_MATCHED_WORDS 0x4u    /* "#": only the matched words of the element */
#define KT_FMT_ELEM_CAPITALISE    0x10u
#define KT_FMT_ELEM_ABBREVIATE    0x20u
#define KT_FMT_ELEM_EXPLICIT      0x40u   /* named explicitly in a line definition */
#define KT_FMT_ELEM_OWN_SEPARATORS 0x80u
#define KT_FMT_ELEM_OWN_TERMINATOR 0x100u
#define KT_FMT_ELEM_SINGLE_LINE   0x200u  /* shown in single-line output */
#define KT_FMT_ELEM_NOT_IMPUTED   0x400u  /* Overlay mark N: only values that are not imputed */
#define KT_FMT_ELEM_IMPUTED_FLAG  0x800u  /* Overlay mark I: "Y" or "N" for imputed */

/* Layout options. */
#define KT_FMT_OPTION_CAPITALISE_UNUSED 0x10u

#define KT_FMT_SHORT_TEXT_SIZE    8u    /* separators, terminators, prefixes, suffixes */
#define KT_FMT_LABEL_SIZE         128u
#define KT_FMT_OVERLAY_TOKEN_SIZE 100u  /* an Overlay item token: at most 99 characters */
#define KT_FMT_OVERLAY_NAME_SIZE  256u

/* One layout line. */
typedef struct FormatLine {
    uint32_t dwNominalWidth;              /* the "W" token's width, default 60 */
    uint32_t dwWidth;                     /* current width; grows only during special formatting */
    char sLabel[KT_FMT_LABEL_SIZE];
    char sLabelTag[KT_FMT_LABEL_SIZE];    /* descriptions of the line's Overlay items, each followed by ';' */
    uint32_t dwType;                      /* KT_FMT_LINE_ADDRESS ... KT_FMT_LINE_ANCILLARY */
    uint64_t qwFlags;                     /* KT_FMT_LINE_HAS_... */
} FormatLine;

/* One address element placed on a range of lines. */
typedef struct FormatElement {
    uint32_t dwObject;                    /* object code; KT_FMT_LITERAL_OBJECT for literal text */
    uint32_t dwLevel;                     /* KT_CDF_NONE: any */
    uint32_t dwItem;                      /* KT_CDF_NONE: any */
    uint32_t dwSubItem;                   /* KT_CDF_NONE: all */
    uint64_t qwFlags;                     /* KT_FMT_ELEM_... */
    uint32_t dwSkipCount;                 /* lines left empty before the element ("@" marks) */
    uint32_t dwFirstLine;                 /* 0-based */
    uint32_t dwLastLine;
    char sSeparatorBefore[KT_FMT_SHORT_TEXT_SIZE];
    char sSeparatorAfter[KT_FMT_SHORT_TEXT_SIZE];
    char sTerminatorIfFollowed[KT_FMT_SHORT_TEXT_SIZE];
    char sTerminator[KT_FMT_SHORT_TEXT_SIZE];
    char sPrefix[KT_FMT_SHORT_TEXT_SIZE];
    char sSuffix[KT_FMT_SHORT_TEXT_SIZE];
    char *psText;                         /* literal text, or an Overlay item's output pattern; NULL when none */
} FormatElement;

/* One distinct Overlay item token placed by the layout. */
typedef struct FormatOverlayItem {
    char sToken[KT_FMT_OVERLAY_TOKEN_SIZE];   /* the whole token text */
    char sSetName[KT_FMT_OVERLAY_NAME_SIZE];
    char sItemName[KT_FMT_OVERLAY_NAME_SIZE];
} FormatOverlayItem;

/* An entry of a default item order (KTFormat_GetDefaultItemOrder). */
typedef struct FormatOrderEntry {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
    uint32_t dwSubItem;
    uint64_t qwFlags;                     /* KT_CDF_ORDER_... */
} FormatOrderEntry;

/* A layout. Ownership: a layout owns its lines, elements, element texts,
 * Overlay set codes, Overlay item records and Overlay handle; the
 * abbreviation list, the substitution list, the comment and the
 * conditional format text only while bOwnsSharedParts is 1. A derived
 * layout (bDerived 1: single-line or pick-list) owns its lines, its element
 * array, its own copy of the Overlay set codes and its Overlay handle; the
 * element texts, the Overlay item records and the shared parts belong to its
 * template. */
typedef struct FormatSpec {
    void *pvOverlayHandle;                /* client handle of the Overlay sets printed; opened when needed */
    void *pvConnection;                   /* copied from the CountryData; not used by the layout */
    CountryData *ptCountry;
    uint32_t dwVariation;                 /* 0-based */
    uint32_t dwLineCount;                 /* 1 to 100 */
    FormatLine *ptLines;
    uint32_t dwElementCount;
    FormatElement *ptElements;            /* in placement order */
    uint64_t qwOptions;                   /* KT_FMT_OPTION_... */
    uint32_t dwOverlaySetCount;
    char **ppsOverlaySets;                /* distinct set codes of the Overlay items placed */
    uint32_t dwOverlayItemCount;
    FormatOverlayItem *ptOverlayItems;
    char sLocalCountryName[64];           /* printed for the country element X11 */
    uint32_t bSingleLine;                 /* all elements joined into one line */
    uint32_t dwSingleLineMode;            /* 0 to 3 */
    uint32_t bAbbreviatePicklist;
    uint32_t bBiasElements;
    uint32_t bFlattenDiacritics;
    uint32_t bSpecialAbbrevs;
    uint32_t bSpecialAbbrevs32;
    uint32_t bAfnorCompliant;             /* result of the last AFNOR check */
    uint32_t bPseudoAfnorCompliant;
    uint64_t qwAfnorLineWidth;            /* default 38 */
    HLIST hAbbreviations;                 /* the layout's own Abbreviations; NULL: the country data's */
    HLIST hCharSubstitutions;             /* strings: the character replaced, then its replacement;
                                             sorted by the first character */
    char sDefaultTerminator[KT_FMT_SHORT_TEXT_SIZE];  /* empty: none */
    char sDefaultSeparator[KT_FMT_SHORT_TEXT_SIZE];   /* empty: one blank */
    char sSeparatorDefinition[128];       /* the ElementSeparator text as read */
    uint32_t bOwnsSharedParts;
    char *psComment;
    char *psConditionalFormat;            /* upper case */
    uint32_t dwSpecialAbbrevWidth;
    uint32_t bDerived;                    /* a derived layout; see the ownership above */
} FormatSpec;

/* ---- Creation and deletion ------------------------------------------------ */

/* A new layout is stored through the first argument, NULL on failure.
 * CreateSpecEx reads section psSection of hIni with the key prefix psPrefix
 * (an empty section: the country data's own keys, while the country data is
 * being created). A layout that does not apply to the country (CountryBase,
 * AddressLineCount 0 or missing) gives 0 and NULL. Failures: -3807
 * "Configuration out of date", -3802, -3801 with the section name, -3703,
 * -1001. CreateSpec reads the main configuration file. */
KT_API StatusCode KTFormat_CreateSpecEx(FormatSpec **pptSpec, CountryData *ptCountry, HINI hIni,
                                        const char *psSection, const char *psPrefix);
KT_API StatusCode KTFormat_CreateSpec(FormatSpec **pptSpec, CountryData *ptCountry, const char *psSection,
                                      const char *psPrefix);
/* A deep copy of ptSource bound to ptCountry; the copy owns every part of
 * its own. -1001 for a NULL source or no memory. */
KT_API StatusCode KTFormat_CloneSpecEx(FormatSpec **pptClone, FormatSpec *ptSource, CountryData *ptCountry);
/* Frees the layout (NULL accepted); gives NULL. */
KT_API FormatSpec *KTFormat_DeleteSpec(FormatSpec *ptSpec);

/* ---- Reading a layout ----------------------------------------------------- */

/* Texts are copied cut to nSize - 1 characters and terminated. */
KT_API StatusCode KTFormat_GetComment(FormatSpec *ptSpec, char *psBuffer, size_t nSize);
KT_API uint32_t KTFormat_GetLineCount(FormatSpec *ptSpec);
/* The current width; 0 for a line out of range. */
KT_API uint32_t KTFormat_GetLineWidth(FormatSpec *ptSpec, uint32_t dwLine);
/* The label and the line type (pdwType may be NULL); -3803 (not signalled,
 * buffer and type untouched) for a line out of range. */
KT_API StatusCode KTFormat_GetLineLabel(FormatSpec *ptSpec, uint32_t dwLine, char *psBuffer, size_t nSize,
                                        uint32_t *pdwType);
/* The label tag; -3803 signalled, with an empty buffer, out of range. */
KT_API StatusCode KTFormat_GetLineLabelTag(FormatSpec *ptSpec, uint32_t dwLine, char *psBuffer, size_t nSize);
/* The line type; 0 for a line out of range. */
KT_API uint32_t KTFormat_GetLineType(FormatSpec *ptSpec, uint32_t dwLine);
/* The first character of the default separator or terminator (0: none);
 * the separator text (NULL when empty). */
KT_API char KTFormat_GetDefaultSeparator(FormatSpec *ptSpec);
KT_API const char *KTFormat_GetDefaultSepString(FormatSpec *ptSpec);
KT_API char KTFormat_GetDefaultTerminator(FormatSpec *ptSpec);
/* Object, level and item of the one element confined to exactly that line;
 * object KT_CDF_NONE unless there is exactly one. Gives 0. */
KT_API StatusCode KTFormat_GetFixedElement(FormatSpec *ptSpec, uint32_t dwLine, uint32_t *pdwObject,
                                           uint32_t *pdwLevel, uint32_t *pdwItem);
/* *pbFixed 1 when some element is confined to exactly that line. Gives 0. */
KT_API StatusCode KTFormat_HasFixedElement(FormatSpec *ptSpec, uint32_t dwLine, int *pbFixed);
/* 1 when an element with exactly these values, named explicitly, is
 * confined to exactly that line; else 0. */
KT_API int KTFormat_IsFixedElement(FormatSpec *ptSpec, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                   uint32_t dwLine);
/* *pbHas 1 when the line range of some element covers the line. Gives 0. */
KT_API StatusCode KTFormat_LineHasElement(FormatSpec *ptSpec, uint32_t dwLine, int *pbHas);
/* The Overlay set count and the set codes (owned by the layout). Gives 0. */
KT_API StatusCode KTFormat_GetOVSetList(FormatSpec *ptSpec, uint32_t *pdwCount, char ***pppsSets);
/* 1 and the element's index when the layout carries the element with this
 * object and level (an item KT_CDF_NONE on either side matches any item),
 * or a conditional that the layout enables puts it in place of one of the
 * layout's elements; else 0 and KT_CDF_NONE. */
KT_API int KTFormat_IsInDefaultItemOrder(FormatSpec *ptSpec, uint32_t dwObject, uint32_t dwLevel, uint32_t dwItem,
                                         uint32_t *pdwPosition);
/* The current variation's default item order (owned by the country data)
 * and its length. */
KT_API uint32_t KTFormat_GetDefaultItemOrder(CountryData *ptCountry, const FormatOrderEntry **pptOrder);

/* ---- Switches ------------------------------------------------------------- */

/* 1 and special abbreviations on (every abbreviate mark cleared) when the
 * country data has special abbreviation rules and a list of that kind;
 * else 0. Enable2 is the 32-character list. */
KT_API int KTFormat_EnableSpecialAbbrevs(FormatSpec *ptSpec);
KT_API int KTFormat_EnableSpecialAbbrevs2(FormatSpec *ptSpec);
/* Both off and 1; nothing changed and 0 without rules or a first-kind list;
 * only the first kind off and 0 without a 32-character list. */
KT_API int KTFormat_DisableSpecialAbbrevs(FormatSpec *ptSpec);
/* Clears every abbreviate mark. Gives 0. */
KT_API StatusCode KTFormat_RemoveAbbreviations(FormatSpec *ptSpec);
KT_API StatusCode KTFormat_CapitaliseUnused(FormatSpec *ptSpec);
KT_API int KTFormat_UnusedIsCapitalised(FormatSpec *ptSpec);
/* The result of the last AFNOR check, checking again first with bRecheck. */
KT_API int KTFormat_IsLayoutAfnorCompliant(FormatSpec *ptSpec, int bRecheck);
KT_API int KTFormat_IsLayoutPseudoAfnorCompliant(FormatSpec *ptSpec, int bRecheck);
KT_API uint64_t KTFormat_GetAfnorLineWidth(FormatSpec *ptSpec);

/* ---- Derived layouts ------------------------------------------------------ */

/* A single-line layout of the given width from the 0-based variation's
 * "Partial" template, showing the elements of mode 0 to 3. */
KT_API StatusCode KTFormat_CreateSingleLine(FormatSpec **pptSpec, CountryData *ptCountry, uint32_t dwWidth,
                                            uint32_t dwVariation, uint32_t dwMode);
/* A pick-list layout from the 0-based variation's "Picklist" template;
 * padwHidden holds dwHiddenCount triples of object, level and item. */
KT_API StatusCode KTFormat_CreatePicklistSpec(FormatSpec **pptSpec, CountryData *ptCountry, uint32_t dwWidth,
                                              uint32_t dwVariation, uint32_t dwHiddenCount,
                                              const uint32_t *padwHidden, int bHideMergeable,
                                              int bPostcodeLast);
/* Sets the single-line mark on every element of the object; gives 1. */
KT_API int KTFormat_AddObjTypeToSpec(FormatSpec *ptSpec, uint32_t dwObject);
/* Clears it; gives the element count. */
KT_API uint32_t KTFormat_RemoveObjTypeFromSpec(FormatSpec *ptSpec, uint32_t dwObject);

/* ---- Formatted addresses -------------------------------------------------- */

/* Line flags added by formatting (beside the layout line's own flags). */
#define KT_FADDR_LINE_OVERFLOW      0x1000u   /* the line overflowed its width: text cut */
#define KT_FADDR_LINE_DROPPED       0x2000u   /* an element could not be printed */
#define KT_FADDR_LINE_UNKNOWN_RANGE 0x4000u   /* an element's text held "???" and was cut there */

/* Range offsets of KTFAddr_CreateV2 and KTFAddr_ResolveRangeV2; 0 or more
 * selects that member of a range (0 the first). */
#define KT_FADDR_RANGE_WHOLE          (-1)
#define KT_FADDR_RANGE_MATCHED        (-2)  /* the matched member, else the whole range */
#define KT_FADDR_RANGE_MATCHED_OR_MARK (-3) /* the matched member, else the first tag text and "???" */
#define KT_FADDR_RANGE_MATCHED_OR_ALL (-4)  /* the matched member, else the whole range */
#define KT_FADDR_RANGE_MATCHED_NO_NUMBERS (-5) /* the matched member, else the text around the number */
#define KT_FADDR_RANGE_NOTHING        (-6)

/* One printed line: its text (never longer than the line's width, special
 * formatting aside) and its flags. */
typedef struct FormattedLine {
    char *psText;
    uint64_t qwFlags;                     /* layout line flags | KT_FADDR_LINE_... | Overlay marks */
} FormattedLine;

/* One printed element, in printing order, with its text as printed (before
 * prefix and suffix). */
typedef struct VisibleElement {
    uint32_t dwObject;
    uint32_t dwLevel;
    uint32_t dwItem;
    char *psText;
} VisibleElement;

/* One configured Overlay item of the layout: hit is 1 once a text of it
 * was printed, else 0. */
typedef struct FormattedOverlayHit {
    uint32_t dwHit;
    const FormatOverlayItem *ptItem;      /* the layout's record */
} FormattedOverlayHit;

/* A formatted address; owned by its creator's caller, freed with
 * KTFAddr_Delete. */
typedef struct FormattedAddress {
    uint32_t dwLineCount;
    FormattedLine *ptLines;
    uint32_t dwVisibleCount;
    VisibleElement *ptVisible;
    uint32_t dwHitCount;
    FormattedOverlayHit *ptHits;
    uint32_t dwVisibleRoom;               /* slots allocated in ptVisible */
} FormattedAddress;

/* Formats ptLLD through ptSpec into a string list stored in *phList (one
 * entry per layout line, empty lines included); no Overlay items are
 * retrieved. The Extra form first pushes the unknown premise text
 * psUnknown (NULL or empty: none) and gives the tag its previous text back
 * afterwards. Status 0 or a warning (-3805, -3806) with a list; else an
 * error with NULL (-1001 "Failed to create address list"). */
KT_API StatusCode KTFormat_CreateAddress(FormatSpec *ptSpec, LLD *ptLLD, HLIST *phList);
KT_API StatusCode KTFormat_CreateAddressExtra(FormatSpec *ptSpec, LLD *ptLLD, const char *psUnknown,
                                              HLIST *phList);

/* Constructors: the result is stored through pptAddress (NULL on error);
 * status 0, a warning (-3805, -3806, address kept) or an error. psUnknown:
 * an unknown premise text pushed for the formatting (NULL: none);
 * ptEntries: the caller's Overlay lookup entries or NULL. Create uses one
 * lookup entry and a tab before a first-level postcode in single-line
 * layouts; CreateAddressV2 is CreateAddressV3 with one entry; V3 uses no
 * tab. */
KT_API StatusCode KTFAddr_Create(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                 const char *psUnknown, OverlayLookupEntry *ptEntries);
KT_API StatusCode KTFAddr_CreateAddressV2(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                          const char *psUnknown, OverlayLookupEntry *ptEntries);
KT_API StatusCode KTFAddr_CreateAddressV3(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                          const char *psUnknown, OverlayLookupEntry *ptEntries,
                                          uint32_t dwEntryCount);
/* Resolves the address's house-number ranges with iRangeOffset into a
 * private copy and formats the copy. psPushed (NULL: none) receives the
 * premise text as a push rule placed it (at most nPushedSize - 1
 * characters); it stays empty when the push lists placed it or nothing was
 * pushed.
 * bTab: tab before a first-level postcode in single-line layouts. */
KT_API StatusCode KTFAddr_CreateV2(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                   const char *psUnknown, OverlayLookupEntry *ptEntries, int32_t iRangeOffset,
                                   char *psPushed, size_t nPushedSize, int bTab);
/* Resolves the ranges of ptLLD into a new copy stored in *pptCopy (owned by
 * the caller, freed with KTLL2_DestroyLLData) and fills ptEntry. pvUnused
 * is not read. */
KT_API StatusCode KTFAddr_ResolveRangeV2(FormatSpec *ptSpec, LLD *ptLLD, void *pvUnused, LLD **pptCopy,
                                         OverlayLookupEntry *ptEntry, int32_t iRangeOffset);
/* Frees everything the address holds (NULL accepted); gives NULL. */
KT_API FormattedAddress *KTFAddr_Delete(FormattedAddress *ptAddress);
/* Copies line dwLine's text (cut to nSize - 1 characters) and gives its
 * flags. The caller keeps dwLine below the line count. */
KT_API uint64_t KTFAddr_GetLine(FormattedAddress *ptAddress, uint32_t dwLine, char *psBuffer, size_t nSize);
KT_API uint32_t KTFAddr_LineCount(FormattedAddress *ptAddress);
/* The non-empty lines joined with ", " into psBuffer (cut to nSize - 1
 * characters); with bTab a tab replaces the ", " before each visible
 * first-level postcode. Gives psBuffer. */
KT_API char *KTFAddr_GetPicklistLine(FormattedAddress *ptAddress, char *psBuffer, size_t nSize, int bTab);
KT_API uint32_t KTFAddr_VisibleElementCount(FormattedAddress *ptAddress);
/* The element's text (owned by the address) and its object, level and
 * item; NULL for an index out of range. */
KT_API const char *KTFAddr_GetVisibleElement(FormattedAddress *ptAddress, uint32_t dwIndex, uint32_t *pdwObject,
                                             uint32_t *pdwLevel, uint32_t *pdwItem);
/* A deep copy of the lines and visible elements (no Overlay hits) stored
 * in *pptCopy; a NULL source stores NULL and gives 0. On a memory failure
 * -1001 "KTFAddr_Copy", with the partial copy still stored for the caller
 * to delete. */
KT_API StatusCode KTFAddr_Copy(FormattedAddress **pptCopy, FormattedAddress *ptSource);

/* ---- Special abbreviations ------------------------------------------------ */

#define KT_FADDR_LINE_ABBREVIATED   0x40000u  /* special abbreviations shortened the line */

/* Shortens ptLine, a formatted line of layout line dwLine, when its text is
 * longer than the layout line's nominal width: the first special
 * abbreviation rule of the country data whose condition holds for the line
 * applies its 32-character actions (with SpecialAbbreviations32 on), then
 * its first-kind actions (with SpecialAbbreviations on), while the line is
 * too long; replaced words keep their case and mark the line 0x40000. A
 * line still too long is cut to the nominal width and marked 0x1000.
 * ptLine->psText must be an allocator block (_AllocFixed): a line that is
 * shortened gets a new block in its place; a line that already fits keeps
 * its block and flags. Either way ptLayoutLine->dwWidth is set back to the
 * nominal width. 0, or -1001 ("CDF: Applying special abbreviations" or "CDF:
 * Reallocating line while applying special abbreivations") with the line's
 * text, flags and width unchanged. */
KT_API StatusCode ApplySpecialAbbreviations(FormatSpec *ptSpec, FormattedLine *ptLine, FormatLine *ptLayoutLine,
                                            uint32_t dwLine);

/* ---- Overlay items in formatted addresses ---------------------------------- */

/* Line flags of Overlay elements (beside KT_FADDR_LINE_...). */
#define KT_FADDR_LINE_OVERLAY_FAILED 0x8000u   /* an element's set had no result, or a failing one */
#define KT_FADDR_LINE_OVERLAY_EMPTY  0x20000u  /* a record gave an element no text */

KT_END_DECLS

#endif
