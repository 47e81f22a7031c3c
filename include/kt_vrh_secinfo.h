/* Verification support library: Classification of secondary-address text.
 * Shared by the verification client and the verification engine.
 *
 * Secondary information (flat, unit, floor and level designators with their
 * numbers and letters, ordinals, "LOT", care-of prefixes) is read in three
 * steps: two word lists describe the designator words (SecInfoLists),
 * ClassifyItems splits one line into typed SecInfoItems, GroupLineItems (or
 * GroupUnusedItems for many lines) joins a line's items into SecInfoGroups. */
#ifndef KT_VRH_SECINFO_H
#define KT_VRH_SECINFO_H

#include "kt_base.h"
#include "kt_list.h"

KT_BEGIN_DECLS

/* A line record holds this many items; a group array needs room for this
 * many groups per line (every item gives at most one group). */
#define KT_SECINFO_LINE_ITEMS 48u

/* Item types (SecInfoItem.byType, byAltType). */
#define KT_SECINFO_ITEM_NUMBER     0u /* digits */
#define KT_SECINFO_ITEM_NUMBER_LTR 1u /* digits and one letter */
#define KT_SECINFO_ITEM_LETTER     2u /* a single letter */
#define KT_SECINFO_ITEM_ORDINAL    3u /* digits and ST, ND, RD or TH */
#define KT_SECINFO_ITEM_DESIGNATOR 4u /* a word of the complete list */
#define KT_SECINFO_ITEM_LOT        5u /* "LOT" */
#define KT_SECINFO_ITEM_OTHER      6u /* any other token */
#define KT_SECINFO_ITEM_CARE_OF    7u /* a care-of prefix (stored by the caller) */

/* Designator kinds (SecInfoItem.byKind): the letter F or L of the definition. */
#define KT_SECINFO_KIND_FLAT  0u
#define KT_SECINFO_KIND_LEVEL 1u
/* Designator classes (SecInfoItem.byClass): how a number relates to it. */
#define KT_SECINFO_CLASS_NUMBER   0u /* N: takes a number */
#define KT_SECINFO_CLASS_SINGLE   1u /* S: stands alone */
#define KT_SECINFO_CLASS_OPTIONAL 2u /* O: a number may follow */

/* "None" of the byte fields and of the two values. */
#define KT_SECINFO_NONE     0xffu
#define KT_SECINFO_NO_VALUE 0xffffu

/* Group kinds (SecInfoGroup.byKind). */
#define KT_SECINFO_GROUP_FLAT   0u /* a designator of kind F with what belongs to it */
#define KT_SECINFO_GROUP_LEVEL  1u /* a designator of kind L with what belongs to it */
#define KT_SECINFO_GROUP_NUMBER 2u /* a number without designator */
#define KT_SECINFO_GROUP_TEXT   3u /* unclassified text */

/* Modes of GroupLineItems. */
#define KT_SECINFO_MODE_ONE_LINE  0u /* the client's pre-processing of one line */
#define KT_SECINFO_MODE_ALL_LINES 1u /* the grouping of all lines: class O takes a number */

/* The two word lists, both lists of texts, owned by whoever created them
 * and deleted with KTListDelete.
 * Full list (unsorted): per definition its kind letter (F or L), its class
 *   letter (N, S or O) and its first word, e.g. "FNFLAT".
 * Complete list (sorted by first word, case-insensitively): per word of
 *   every definition the definition's full-list index as three characters
 *   ("%-3lu") and the word, which may hold blanks, e.g. "0  FLAT". */
typedef struct SecInfoLists {
    HLIST hFullList;
    HLIST hCompleteList;
} SecInfoLists;

/* One classified piece of a line. Positions are bytes counted from the
 * start of the text given to ClassifyItems. 48 bytes. */
typedef struct SecInfoItem {
    uint8_t  byType;        /* KT_SECINFO_ITEM_... */
    uint8_t  byStart;       /* position of the first character */
    uint8_t  byEnd;         /* position after the last character */
    uint8_t  byDefinition;  /* designator: low 8 bits of its full-list index; else 255 */
    uint8_t  byKind;        /* designator: KT_SECINFO_KIND_...; else 255 */
    uint8_t  byClass;       /* designator: KT_SECINFO_CLASS_...; else 255 */
    uint64_t qwValue;       /* number, number with letter, ordinal: the number; letter: 0; else 0xffff */
    uint8_t  byLetter;      /* number with letter, letter: the letter; else 0 */
    uint8_t  byCareOf;      /* care-of: the number of the care-of form; else 255 */
    uint8_t  byAltType;     /* 2 for a designator of one character (it may be a letter), else 6 */
    uint64_t qwAltValue;    /* 0 with alternative type 2, else 0xffff */
    uint8_t  byAltLetter;   /* with alternative type 2 the character itself, else 0 */
    uint8_t  abyReserved[15];
} SecInfoItem;

/* The items of one line and their count. Zero it before classifying a line
 * into it. */
typedef struct SecInfoLine {
    SecInfoItem atItems[KT_SECINFO_LINE_ITEMS];
    uint8_t     byItemCount;
} SecInfoLine;

/* One group of a line. 24 bytes. */
typedef struct SecInfoGroup {
    uint8_t  byKind;        /* KT_SECINFO_GROUP_... */
    uint8_t  byLine;        /* the line number given to GroupLineItems (low 8 bits) */
    uint8_t  byStart;       /* start of the first item; 0 after a care-of prefix */
    uint8_t  byEnd;         /* end of the last item */
    uint8_t  byDefinition;  /* flat and level groups: the designator's definition byte; else 0 */
    uint64_t qwNumber;      /* the group's number; 0 when none */
    uint8_t  byLetter;      /* the group's letter; 0 when none */
    uint8_t  byCareOf;      /* the care-of form of a prefix before the group; 255 when none */
} SecInfoGroup;

/* Creates the two lists, empty: the complete list (sorted by first word)
 * and then the full list (unsorted), into *phFullList and *phCompleteList.
 * Returns 0, or -1001 with "VRH: Couldn't create complete secondary info
 * list" or "VRH: Couldn't create full secondary info list"; on failure both
 * places are NULL and nothing is left allocated. */
KT_API StatusCode CreateSecInfoLists(HLIST *phFullList, HLIST *phCompleteList);

/* Classifies the text of one line into items appended to *ptLine.
 * psNumberEnds1 and psNumberEnds2 are characters that may end a number
 * (or number with letter); psTokenEnds characters that may end every kind
 * of token (NULL is an empty set). dwSkip characters of the text are passed
 * over first (stopping at its end); positions still count from psText.
 * Classification ends, with the items so far kept, when the record is full
 * (48 items) or before a token that would end past position 255: status 0.
 * A failing list search gives its status; a list entry that cannot be read
 * gives -1040 with "VRH: Couldn't get complete secondary info list entry" or
 * "VRH: Couldn't get full secondary info list entry". */
KT_API StatusCode ClassifyItems(HLIST hFullList, HLIST hCompleteList, const char *psNumberEnds1,
                                const char *psNumberEnds2, const char *psTokenEnds, SecInfoLine *ptLine,
                                const char *psText, uint32_t dwSkip);

/* Appends a copy of *ptItem to the line and counts it. Returns 1, or 0 with
 * nothing changed when the line already holds 48 items. */
KT_API uint32_t StoreItem(SecInfoLine *ptLine, const SecInfoItem *ptItem);

/* Groups the first dwItemCount items of a line (at most 48 are read) and
 * appends the groups at ptGroups[*pdwGroupCount], raising the count: the
 * array must have room for 48 more. dwMode is KT_SECINFO_MODE_...; dwLine
 * goes into each group; dwLineCount is not used. */
KT_API void GroupLineItems(uint32_t dwMode, SecInfoGroup *ptGroups, uint32_t *pdwGroupCount, uint32_t dwLineCount,
                           uint32_t dwLine, const SecInfoItem *ptItems, uint32_t dwItemCount);

/* Sets *pdwGroupCount to 0 and groups every line with items in mode 1, in
 * line order, the line's index as its line number. ptGroups must have room
 * for 48 groups per line. Returns dwLineCount. */
KT_API uint32_t GroupUnusedItems(SecInfoGroup *ptGroups, uint32_t *pdwGroupCount, const SecInfoLine *ptLines,
                                 uint32_t dwLineCount);

KT_END_DECLS

#endif
